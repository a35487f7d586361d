/*
 * Draws a frameless dialog from a background picture, with a title label and five picture buttons
 * along the top right, and moves it when the top band is dragged. A derived window sets m_bgImage
 * and its final size, then calls InitTitleButtons, which places the buttons against that width and
 * connects them to close, minimize and three information boxes. Each mouse press, move and release
 * goes to the WindowDrag helper.
 */
#include "basedlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <utility>

#include "appsettings.h"
#include "bmessagebox.h"

BaseDlg::BaseDlg(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint),
      m_width(0),
      m_height(0),
      m_closeButton(nullptr),
      m_minButton(nullptr),
      m_helpButton(nullptr),
      m_infoButton(nullptr),
      m_bigButton(nullptr)
{
    // Lets the transparent parts of the background picture show through.
    setAttribute(Qt::WA_TranslucentBackground);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); font: 900 20pt"));
    m_titleLabel->setText(tr("TamSor Recover 3.0"));
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setGeometry(15, 10, 600, 50);
}

void BaseDlg::InitTitleButtons()
{
    m_width = width();
    m_height = height();
    const QPixmap close(QStringLiteral(":images/close_n.png"));
    // Every button takes the close picture's size, or 30 by 31 when that picture does not load.
    const int w = close.isNull() ? 30 : close.width();
    const int h = close.isNull() ? 31 : close.height();
    const int W = m_width;

    struct Spec {
        QPushButton **member;
        const char *name;
        int x;
    };
    // The buttons sit right to left, one width apart. With W 800 and w 30 the x values are 735,
    // 703, 673, 643 and 613, and only the close button has a 2-pixel gap. A top of 40 - h puts
    // every bottom edge at y 40.
    const Spec specs[] = {
        {&m_closeButton, "m_closeButton", W - w - 35},
        {&m_minButton, "m_minButton", W - 2 * w - 37},
        {&m_helpButton, "m_helpButton", W - 3 * w - 37},
        {&m_infoButton, "m_infoButton", W - 4 * w - 37},
        {&m_bigButton, "m_bigButton", W - 5 * w - 37},
    };
    for (const Spec &spec : specs) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(spec.name));
        button->setGeometry(spec.x, 40 - h, w, h);
        button->show();
        *spec.member = button;
    }
    // RetranslateTitleButtons skips null buttons, so it can also run before this point.
    RetranslateTitleButtons();
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_minButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_helpButton, &QPushButton::clicked, this, &BaseDlg::helpBtnClicked);
    connect(m_infoButton, &QPushButton::clicked, this, &BaseDlg::infoBtnClicked);
    connect(m_bigButton, &QPushButton::clicked, this, &BaseDlg::homeBtnClicked);
}

void BaseDlg::RetranslateTitleButtons()
{
    const std::pair<QPushButton *, const char *> tips[] = {
        {m_closeButton, QT_TR_NOOP("Close Window")}, {m_minButton, QT_TR_NOOP("Minimized Window")},
        {m_helpButton, QT_TR_NOOP("About Software")}, {m_infoButton, QT_TR_NOOP("Infomation")},
        {m_bigButton, QT_TR_NOOP("Home Page")},
    };
    // QT_TR_NOOP only marks the texts; tr runs here, so a later call gives the current language.
    for (const auto &[button, tip] : tips) {
        if (!button)
            continue;
        // The buttons show only a picture: the tool tip is their name too.
        button->setToolTip(tr(tip));
        button->setAccessibleName(tr(tip));
    }
}

void BaseDlg::helpBtnClicked()
{
    ShowInformation(this, tr("About"),
                    tr("TamSor Recover, 2010-2012\nAuthor: the tamsor developers\nContact: see the README of tamsor"),
                    BOX_OK);
}

void BaseDlg::infoBtnClicked()
{
    ShowInformation(this, tr("Vesion"),
                    tr("Version:%1.%2.%3").arg(unsigned(g_Version[0])).arg(unsigned(g_Version[1])).arg(
                        unsigned(g_Version[2])),
                    BOX_OK);
}

void BaseDlg::homeBtnClicked()
{
    ShowInformation(this, tr("Author"), tr("Contact: see the README of tamsor\nAuthor: the tamsor developers"),
                    BOX_OK);
}

void BaseDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint local = event->position().toPoint();
    // A press counts toward dragging only above y 62; QDialog gets the press either way.
    m_drag.Press(event, local.y() < 62 && local.x() < width());
    QDialog::mousePressEvent(event);
}

void BaseDlg::mouseMoveEvent(QMouseEvent *event)
{
    // A move made while no drag is under way never reaches QDialog.
    if (m_drag.m_bDrag) {
        m_drag.Move(this, event);
        QDialog::mouseMoveEvent(event);
    }
}

void BaseDlg::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.Release();
    QDialog::mouseReleaseEvent(event);
}

void BaseDlg::closeEvent(QCloseEvent *event)
{
    // Hide only: no reject, so the main window's owner decides what a close means.
    event->accept();
}

void BaseDlg::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_width = width();
    m_height = height();
    // The picture is reloaded from m_bgImage on each paint and stretched over the whole dialog; an
    // empty or unloadable path draws nothing.
    const QPixmap image(m_bgImage);
    if (m_width >= 1 && m_height >= 1 && !image.isNull())
        painter.drawPixmap(QRect(0, 0, m_width, m_height), image);
    QDialog::paintEvent(event);
}
