/*
 * Builds the tools page and switches between its two views. The log view and the explorer sit at
 * the same spot, (190, 20), and ShowPage keeps one visible, colours the chosen title pair orange
 * and moves the arrow beside it. A press in the left column picks the page through that same call.
 * Retranslate refreshes every text of the page and of both views. Return is passed on as
 * SigRetruenBtnClicked and is disabled while the explorer reports itself busy.
 */
#include "toolwidget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "imagewidget.h"
#include "logwidget.h"

namespace {

// Orange for the chosen pair, grey for the other.
const char kTitleOn[] = "font: 900 18pt ;\ncolor: rgb(240, 141, 60);";
const char kTitleOff[] = "font: 900 18pt ;\ncolor: rgb(66, 66, 66);";
const char kCaptionOn[] = "font: bold 10pt;\ncolor: rgb(240, 141, 60);";
const char kCaptionOff[] = "font: bold 10pt ;\ncolor: rgb(66, 66, 66);";

// These strings are only marked for translation here; Retranslate passes each one through tr.
// Their order is the order of m_labels: log title, log caption, explorer title, explorer caption.
const char *const kTexts[4] = {QT_TRANSLATE_NOOP("ToolWidget", "Log"),
                               QT_TRANSLATE_NOOP("ToolWidget", "operation log"),
                               QT_TRANSLATE_NOOP("ToolWidget", "Explorer"),
                               QT_TRANSLATE_NOOP("ToolWidget", "extract file")};

// The areas a press chooses a page by (page coordinates, edges included).
bool InArea(const QPoint &p, int top, int bottom)
{
    // The log pair's labels span y 10 to 70 (title 10-60, caption 50-70) and the explorer's span
    // 100 to 160. So a press at (50, 65) chooses the log, and a press at (50, 80), between the
    // pairs, chooses nothing.
    return p.x() >= 18 && p.x() <= 118 && p.y() >= top && p.y() <= bottom;
}

} // namespace

ToolWidget::ToolWidget(QWidget *parent)
    : QWidget(parent)
{
    resize(760, 485);

    const QPixmap divider(QStringLiteral(":images/divider.png"));
    m_divider = new QLabel(this);
    // The image is stretched to 175 wide at its own height. Without the image the label keeps an
    // empty pixmap, and the resize below gives it no size.
    if (!divider.isNull())
        m_divider->setPixmap(divider.scaled(175, divider.height()));
    m_divider->move(3, 88);
    m_divider->resize(m_divider->pixmap().size());

    const QRect places[4] = {QRect(18, 10, 100, 50), QRect(18, 50, 150, 20), QRect(18, 100, 150, 50),
                             QRect(18, 140, 150, 20)};
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setGeometry(places[i]);
    }

    const QPixmap arrow(QStringLiteral(":images/arrow_Step.png"));
    m_arrow = new QLabel(this);
    m_arrow->setPixmap(arrow);
    // The fallback size keeps the arrow's geometry defined when the image is missing; ShowPage
    // moves the arrow between y 40 and 130.
    m_arrow->setGeometry(QRect(QPoint(167, 40), arrow.isNull() ? QSize(15, 28) : arrow.size()));

    m_returnBtn = new QPushButton(this);
    m_returnBtn->setObjectName(QStringLiteral("m_returnBtn"));
    m_returnBtn->setGeometry(19, 410, 140, 34);
    connect(m_returnBtn, &QPushButton::clicked, this, &ToolWidget::SigRetruenBtnClicked);

    m_logWidget = new LogWidget(this);
    m_logWidget->move(190, 20);
    m_imageWidget = new ImageWidget(this);
    m_imageWidget->move(190, 20);
    // Leaving the page while an extraction runs would let a backup or a
    // restore start beside it, and every job hears the same engine messages.
    connect(m_imageWidget, &ImageWidget::SigBusyChanged, m_returnBtn, &QWidget::setDisabled);

    // The texts are set first; ShowPage(0) then sets the styles, the arrow and the visible view,
    // so the page opens on the log.
    Retranslate();
    ShowPage(0);
}

void ToolWidget::Retranslate()
{
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText(tr(kTexts[i]));
    m_returnBtn->setText(tr("Return"));
    m_returnBtn->setStyleSheet(tr("font: 10pt;\ncolor: rgb(255, 255, 255);"));
    m_logWidget->Retranslate();
    m_imageWidget->Retranslate();
}

void ToolWidget::ShowPage(int page)
{
    // Any other value leaves the styles, the visibility and m_page as they were.
    if (page != 0 && page != 1)
        return;
    const bool log = page == 0;
    m_labels[0]->setStyleSheet(QLatin1String(log ? kTitleOn : kTitleOff));
    m_labels[1]->setStyleSheet(QLatin1String(log ? kCaptionOn : kCaptionOff));
    m_labels[2]->setStyleSheet(QLatin1String(log ? kTitleOff : kTitleOn));
    m_labels[3]->setStyleSheet(QLatin1String(log ? kCaptionOff : kCaptionOn));
    m_arrow->move(167, log ? 40 : 130);
    m_logWidget->setVisible(log);
    m_imageWidget->setVisible(!log);
    m_page = page;
}

bool ToolWidget::IsBusy() const
{
    return m_imageWidget->IsBusy();
}

void ToolWidget::CancelJobs()
{
    m_imageWidget->StopSave();
}

void ToolWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (InArea(p, 10, 70))
        ShowPage(0);
    else if (InArea(p, 100, 160))
        ShowPage(1);
    QWidget::mousePressEvent(event);
}

void ToolWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // The background is loaded and stretched over the whole widget on every paint.
    if (width() >= 1 && height() >= 1)
        painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/StepPage_BG.png")));
}
