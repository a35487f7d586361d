/*
 * Builds the start page: three picture buttons, each with a caption, one shared arrow, and a
 * heading and description per button, of which only the hovered button's pair is visible. Hover
 * reaches the page through EventButton::enterButton, wired to showBk, showRt and showTools, which
 * all go through ShowPair to move the arrow and switch visibility. Clicks and language picks leave
 * as the page's own signals, and the window answers a language change by calling Retranslate,
 * which reads every text again from the marked tables.
 */
#include "mainwidget.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

EventButton::EventButton(QWidget *parent)
    : QPushButton(parent)
{
}

// QPushButton has no hover signal; the start page swaps its description on
// hover, so the button reports the pointer coming in.
void EventButton::enterEvent(QEnterEvent *event)
{
    Q_UNUSED(event);
    // Emitted on every entry, so moving from one button straight to another switches the
    // description each time.
    emit enterButton();
}

namespace {

// Marked for the translation tools here, translated when shown, so that a
// language change only needs Retranslate().
const char *const kCaptions[3] = {QT_TRANSLATE_NOOP("MainWidget", "Backup"), QT_TRANSLATE_NOOP("MainWidget", "Restore"),
                                  QT_TRANSLATE_NOOP("MainWidget", "Tools")};
// Indexed like kCaptions, 0 Backup, 1 Restore, 2 Tools; ShowPair shows only the entry at the
// hovered index.
const char *const kHeadings[3] = {QT_TRANSLATE_NOOP("MainWidget", "Backup Partition"),
                                  QT_TRANSLATE_NOOP("MainWidget", "Restore Partition"),
                                  QT_TRANSLATE_NOOP("MainWidget", "Tools")};
const char *const kDescriptions[3] = {
    QT_TRANSLATE_NOOP("MainWidget",
                      "Backup your partition to an image, you can restore your partition from this image!"),
    QT_TRANSLATE_NOOP("MainWidget", "You can restore a partition from an image which you backup before!"),
    QT_TRANSLATE_NOOP("MainWidget", "There are log view tool and TamSor image explorer tool!")};
// Left edge of the arrow for each button, by the same index: button 0 spans x 110 to 220 at the
// 110-pixel fallback size, and a 28-pixel arrow at 150 ends at 178, under its middle.
const int kArrowX[3] = {150, 350, 550};

} // namespace

MainWidget::MainWidget(QWidget *parent)
    : QWidget(parent)
{
    resize(760, 485);

    // The buttons take the size of their normal picture so it fills them; if the resource cannot
    // be loaded, 110 by 110 is used.
    const QSize buttonSize = [] {
        const QPixmap picture(QStringLiteral(":images/Back_N.png"));
        return picture.isNull() ? QSize(110, 110) : picture.size();
    }();
    // Pointers to the members let one loop create and store all three buttons, each with its own
    // object name.
    EventButton **buttons[3] = {&m_bkButton, &m_rtButton, &m_toolButton};
    const char *const names[3] = {"m_bkButton", "m_rtButton", "m_toolButton"};
    const int buttonX[3] = {110, 315, 520};
    for (int i = 0; i < 3; ++i) {
        auto *button = new EventButton(this);
        button->setObjectName(QLatin1String(names[i]));
        button->setGeometry(QRect(QPoint(buttonX[i], 50), buttonSize));
        button->setStyleSheet(QStringLiteral("background-color:#181818"));
        *buttons[i] = button;
    }
    connect(m_bkButton, &EventButton::enterButton, this, &MainWidget::showBk);
    connect(m_rtButton, &EventButton::enterButton, this, &MainWidget::showRt);
    connect(m_toolButton, &EventButton::enterButton, this, &MainWidget::showTools);
    // A click goes out as the page's own signal, so the window never deals with EventButton
    // itself.
    connect(m_bkButton, &QPushButton::clicked, this, &MainWidget::SigBackBtnClicked);
    connect(m_rtButton, &QPushButton::clicked, this, &MainWidget::SigRestoreBtnClicked);
    connect(m_toolButton, &QPushButton::clicked, this, &MainWidget::SigToolBtnClicked);

    // Captions sit at y 185, 25 pixels under a 110-pixel button that starts at y 50.
    const QRect captionRects[3] = {QRect(140, 185, 120, 20), QRect(337, 185, 120, 20), QRect(550, 185, 150, 20)};
    for (int i = 0; i < 3; ++i) {
        m_captions[i] = new QLabel(this);
        m_captions[i]->setGeometry(captionRects[i]);
        m_captions[i]->setStyleSheet(QStringLiteral("font: bold 12pt ;\ncolor: rgb(255, 255, 255);"));
    }

    const QPixmap arrow(QStringLiteral(":images/arrow_AP_Desc.png"));
    const QSize arrowSize = arrow.isNull() ? QSize(28, 25) : arrow.size();
    m_arrowLabel = new QLabel(this);
    m_arrowLabel->setPixmap(arrow);
    // The arrow's bottom stays at y 259 whatever the picture's height: with the 28 by 25 fallback
    // its top is at 234.
    m_arrowLabel->setGeometry(QRect(QPoint(kArrowX[0], 259 - arrowSize.height()), arrowSize));

    // All three pairs share one place at (70, 310) and (70, 345) and overlap; ShowPair keeps just
    // one of them visible.
    for (int i = 0; i < 3; ++i) {
        m_headings[i] = new QLabel(this);
        m_headings[i]->setGeometry(70, 310, 150, 20);
        m_headings[i]->setStyleSheet(QStringLiteral("font: 12pt ;\ncolor: rgb(255, 255, 255);"));
        m_descriptions[i] = new QLabel(this);
        m_descriptions[i]->setGeometry(70, 345, 600, 60);
        m_descriptions[i]->setWordWrap(true);
        m_descriptions[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_descriptions[i]->setStyleSheet(QStringLiteral("font: bold 11pt ;\ncolor: rgb(255, 255, 255);"));
    }

    m_quitButton = new QPushButton(this);
    m_quitButton->setObjectName(QStringLiteral("m_quitButton"));
    m_quitButton->setGeometry(598, 450, 140, 34);
    m_quitButton->setStyleSheet(QStringLiteral("font: bold 12pt ;\ncolor: rgb(255, 255, 255);"));
    // Quit closes the whole top-level window, not just this page, so the window's close handling
    // can still ask about a running job.
    connect(m_quitButton, &QPushButton::clicked, this, [this] { window()->close(); });

    m_languageList = new QComboBox(this);
    m_languageList->setGeometry(25, 450, 100, 25);
    m_languageList->setStyleSheet(QStringLiteral(
        "font: 12pt;border-radius: 3px;color: rgb(255, 255, 255);background-color: rgb(96, 96, 96);"
        "selection-background-color:  rgb(46, 46, 46);down-arrow {border-radius: 3px;}"));
    // The item order is the language code order the window switches on;
    // their texts are set (translated) in Retranslate.
    m_languageList->addItems({QString(), QString(), QString()});
    // The raw index is passed on; the window maps it to a language and blocks this list's signals
    // while it sets it back, so no loop arises.
    connect(m_languageList, &QComboBox::currentIndexChanged, this, &MainWidget::SigLanguageChanged);

    // Texts must be set before the first pair is shown; showBk makes Backup's pair the one visible
    // before any hover.
    Retranslate();
    showBk();
}

void MainWidget::Retranslate()
{
    for (int i = 0; i < 3; ++i) {
        // tr() looks up the stored source text in the MainWidget context that the markers above
        // named.
        m_captions[i]->setText(tr(kCaptions[i]));
        m_headings[i]->setText(tr(kHeadings[i]));
        m_descriptions[i]->setText(tr(kDescriptions[i]));
    }
    m_quitButton->setText(tr("Quit"));
    m_quitButton->setToolTip(tr("Quit"));
    // Item texts are set by position, so this order must match the index that SigLanguageChanged
    // sends.
    const char *const languages[3] = {QT_TR_NOOP("Chinese"), QT_TR_NOOP("TaiWan"), QT_TR_NOOP("English")};
    for (int i = 0; i < 3; ++i)
        m_languageList->setItemText(i, tr(languages[i]));
    m_languageList->setAccessibleName(tr("Language"));
    RetranslateButtons();
}

void MainWidget::RetranslateButtons()
{
    // The picture buttons show no text: their captions name them.
    EventButton *const buttons[3] = {m_bkButton, m_rtButton, m_toolButton};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->setToolTip(tr(kCaptions[i]));
        buttons[i]->setAccessibleName(tr(kCaptions[i]));
    }
}

void MainWidget::ShowPair(int index, int arrowX)
{
    // Only x changes; the y set in the constructor keeps the arrow's bottom on its line.
    m_arrowLabel->move(arrowX, m_arrowLabel->y());
    for (int i = 0; i < 3; ++i) {
        // For index 0 to 2 exactly one pair shows; any other index hides all three while the arrow
        // still moves.
        m_headings[i]->setVisible(i == index);
        m_descriptions[i]->setVisible(i == index);
    }
}

void MainWidget::showBk()
{
    ShowPair(0, kArrowX[0]);
}

void MainWidget::showRt()
{
    ShowPair(1, kArrowX[1]);
}

void MainWidget::showTools()
{
    ShowPair(2, kArrowX[2]);
}

void MainWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // The background is loaded and stretched over the whole widget on each paint; an empty widget
    // is skipped.
    QPainter painter(this);
    if (width() >= 1 && height() >= 1)
        painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/MainPage_BG.png")));
}
