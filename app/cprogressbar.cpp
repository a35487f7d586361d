/*
 * Shows a 400×40 frameless panel that stretches its background image over the whole widget on
 * every paint. A child QProgressBar sits on top and holds the value; value() and setValue() pass
 * straight through to it.
 */
#include "cprogressbar.h"

#include <QPainter>
#include <QPixmap>
#include <QProgressBar>

CProgressBar::CProgressBar(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::FramelessWindowHint), m_background(QStringLiteral(":images/progress_BG.png"))
{
    resize(400, 40);
    m_bar = new QProgressBar(this);
    m_bar->setGeometry(18, 14, 364, 10);
    m_bar->setRange(0, 100);
    m_bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_bar->setFormat(QStringLiteral("%p%"));
    m_bar->setValue(0);
}

int CProgressBar::value() const
{
    return m_bar->value();
}

void CProgressBar::setValue(int value)
{
    m_bar->setValue(value);
}

void CProgressBar::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    if (width() >= 1 && height() >= 1)
        painter.drawPixmap(QRect(0, 0, width(), height()), m_background);
}
