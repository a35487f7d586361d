/*
 * Shows the program's message boxes. Each Show call goes through RunBox, which sends the box to
 * the auto-answer module when it is active, prints it to the error output when there is no
 * display, or else runs a modal, parentless BMessageBox; the result is 1 for accept and 0
 * otherwise. A box is laid out at 401 by 256, and FitContents then grows it for a long text or a
 * name list, moving the buttons with its bottom-right corner. AskAboutJob records its open boxes
 * so CloseJobQuestions can reject them from outside their event loops.
 */
#include "bmessagebox.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <qdrawutil.h>

#include <cstdio>

#include "appsettings.h"
#include "autoanswer.h"
#include "language.h"
#include "logfile.h"

namespace {

// One picture per button state, stretched by border-image over the 90 by 34 button.
const char kButtonStyle[] = "QPushButton{border-image: url(:images/Button_N.png);}"
                            "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                            "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                            "QPushButton:disabled{border-image: url(:images/Button_D.png);}";

// The box's place for its text: right of the icon, below the title band.
constexpr int kTextLeft = 110;
constexpr int kTextTop = 65;
// With the 401-pixel box these leave a text column of 401 - 110 - 41 = 250 pixels.
constexpr int kTextRightGap = 41;
constexpr int kTextHeight = 120;
// The background's title band (down to its orange line) and button band
// keep their height, and its rounded corners their shape, when it is drawn
// over a box larger than itself.
const QMargins kBackgroundBands(12, 60, 12, 70);
// The box's own size, that of its background picture.
const QSize kBoxSize(401, 256);
// A list of names: rows shown before it scrolls, the gap around it, and the
// widest a box grows for a long name.
constexpr int kListRows = 12;
constexpr int kListGap = 8;
constexpr int kMaxListBoxWidth = 720;

QString IconPath(int kind)
{
    switch (kind) {
    case BOX_KIND_QUESTION:
        return QStringLiteral(":/images/MsgIcon_Question.png");
    case BOX_KIND_WARNING:
        return QStringLiteral(":/images/MsgIcon_Warning.png");
    case BOX_KIND_STOP:
        return QStringLiteral(":/images/MsgIcon_Stop.png");
    // Any kind not listed above, the information kind included, gets the information icon.
    default:
        return QStringLiteral(":/images/MsgIcon_Info.png");
    }
}

// Without a display a box is a line on the error output. Nobody can answer
// it: a box with a No or Cancel button takes that one, so nothing starts
// unasked; any other box is acknowledged.
int HeadlessBox(const QString &title, const QString &text, int buttons)
{
    // Yes|No prints " -> No" and returns 0, and Ok|Cancel prints " -> Cancel" and returns 0. A
    // lone Ok prints the bare line and returns 1. No wins when both No and Cancel are set.
    const bool refuse = buttons & (BOX_NO | BOX_CANCEL);
    QString line = QStringLiteral("tamsor: %1: %2").arg(title, text);
    if (refuse)
        line += QStringLiteral(" -> ") + (buttons & BOX_NO ? QStringLiteral("No") : QStringLiteral("Cancel"));
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
    return refuse ? 0 : 1;
}

int RunBox(const char *kindName, int kind, const QString &title, const QString &text, int buttons,
           const QStringList &items = QStringList())
{
    // The auto-answer and headless paths have no list widget, so the names go into their text one
    // per line; the dialog gets them separately through SetList.
    const QString whole = items.isEmpty() ? text : text + QLatin1Char('\n') + items.join(QLatin1Char('\n'));
    if (autoanswer::Active())
        return autoanswer::AnswerBox(kindName, title, whole, buttons);
    if (g_Headless)
        return HeadlessBox(title, whole, buttons);
    BMessageBox box(kind, title, text, buttons, nullptr);
    if (!items.isEmpty())
        box.SetList(items);
    // Any ending but accept, Esc included, gives 0.
    return box.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace

BMessageBox::BMessageBox(int kind, const QString &title, const QString &text, int buttons, QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);

    // Every child position below assumes this starting size; FitContents changes it afterwards.
    setFixedSize(kBoxSize);
    resize(kBoxSize);
    setAttribute(Qt::WA_TranslucentBackground);

    m_icon = new QLabel(this);
    m_icon->move(10, 60);
    if (kind == BOX_KIND_NONE) {
        m_icon->setPixmap(QPixmap());
    } else {
        const QPixmap icon(IconPath(kind));
        m_icon->setFixedSize(icon.size());
        m_icon->setPixmap(icon);
    }

    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("font: bold 14pt ;\ncolor: rgb(255, 255, 255);"));
    // Wide and tall enough for a 14-point bold title in any of the three
    // languages, centred where the box's title band is.
    m_title->setGeometry(50, 12, 280, 26);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_title->setText(title);
    // The box is named by its visible title (window lists, screen readers).
    setWindowTitle(title);
    setAccessibleName(title);

    m_text = new QTextEdit(this);
    m_text->setGeometry(kTextLeft, kTextTop, width() - kTextLeft - kTextRightGap, kTextHeight);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setReadOnly(true);
    m_text->setStyleSheet(QStringLiteral("font: normal 10pt;color: rgb(255, 255, 255); border-style:none;"));
    QPalette palette = m_text->palette();
    // The base brush is fully transparent in every colour group, so the box picture shows behind
    // the text whether the box is active, inactive or disabled.
    const QBrush clear(QColor(255, 0, 0, 0));
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        palette.setBrush(QPalette::ColorGroup(group), QPalette::Base, clear);
    m_text->setPalette(palette);
    m_text->setText(text);

    setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);font:11pt"));

    m_first = new QPushButton(this);
    m_second = new QPushButton(this);
    for (QPushButton *button : {m_first, m_second}) {
        button->setFixedSize(90, 34);
        button->setStyleSheet(QLatin1String(kButtonStyle));
        button->hide();
    }
    // m_first always accepts and m_second always rejects, whatever their labels say.
    connect(m_first, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_second, &QPushButton::clicked, this, &QDialog::reject);
    m_first->move(280, 200);
    m_second->move(180, 200);

    // Yes/No labels are used when either bit is set, Ok/Cancel otherwise. A lone reject button
    // moves to the right-hand slot at x 280, so a value with none of the four bits shows only
    // Cancel.
    if (buttons & (BOX_YES | BOX_NO)) {
        m_first->setText(ByLanguage(QStringLiteral("是"), QStringLiteral("是"), tr("Yes")));
        m_second->setText(ByLanguage(QStringLiteral("否"), QStringLiteral("否"), tr("No")));
        if ((buttons & BOX_YES) && (buttons & BOX_NO)) {
            m_first->show();
            m_second->show();
        } else if (buttons & BOX_YES) {
            m_first->show();
        } else {
            m_second->move(280, 200);
            m_second->show();
        }
    } else {
        m_first->setText(ByLanguage(QStringLiteral("确定"), QStringLiteral("確定"), tr("Ok")));
        m_second->setText(ByLanguage(QStringLiteral("取消"), QStringLiteral("取消"), tr("Cancel")));
        if ((buttons & BOX_OK) && (buttons & BOX_CANCEL)) {
            m_first->show();
            m_second->show();
        } else if (buttons & BOX_OK) {
            m_first->show();
        } else {
            m_second->move(280, 200);
            m_second->show();
        }
    }
    // Runs here for a long text; SetList runs it again once the names are in.
    FitContents();
}

void BMessageBox::SetList(const QStringList &items)
{
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("nameList"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // White names on the box's dark ground, with scroll bars of the same dark.
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget{font: normal 10pt; color: rgb(255, 255, 255); background-color: rgba(0, 0, 0, 60);"
        "border: 1px solid rgb(70, 80, 95);}"
        "QScrollBar{background: rgb(24, 29, 36); border: none; margin: 0px;}"
        "QScrollBar:vertical{width: 12px;} QScrollBar:horizontal{height: 12px;}"
        "QScrollBar::handle{background: rgb(96, 104, 116); border-radius: 4px; margin: 2px;}"
        "QScrollBar::handle:vertical{min-height: 24px;} QScrollBar::handle:horizontal{min-width: 24px;}"
        "QScrollBar::handle:hover{background: rgb(240, 141, 60);}"
        "QScrollBar::add-line, QScrollBar::sub-line{width: 0px; height: 0px; border: none;}"
        "QScrollBar::add-page, QScrollBar::sub-page{background: none;}"));
    // Screen readers name the list by the box title, and each row's tool tip repeats its full
    // name.
    m_list->setAccessibleName(m_title->text());
    for (const QString &name : items) {
        auto *row = new QListWidgetItem(name, m_list);
        row->setToolTip(name);
    }
    m_list->show();
    FitContents();
}

void BMessageBox::FitContents()
{
    const QScreen *where = screen();
    // Without a screen, the area is taken as twice the box size so the limits below still get
    // numbers.
    const QRect screenArea = where ? where->availableGeometry() : QRect(QPoint(), kBoxSize * 2);
    const int maxHeight = qMax(kBoxSize.height(), screenArea.height() - 40);
    int boxWidth = kBoxSize.width();
    int widest = 0;
    int listChrome = 0;
    if (m_list) {
        // As wide as the longest name, within the screen.
        m_list->ensurePolished();
        const QFontMetrics metrics(m_list->font());
        for (int i = 0; i < m_list->count(); ++i)
            widest = qMax(widest, metrics.horizontalAdvance(m_list->item(i)->text()));
        listChrome = 2 * m_list->frameWidth() + m_list->verticalScrollBar()->sizeHint().width() + 12;
        // maxWidth is at least 401, so qBound's upper bound never falls below its lower one. A
        // widest name of 400 with a 1-pixel frame and a 12-pixel scroll bar gives 110 + 400 + 26 +
        // 41 = 577.
        const int maxWidth = qMax(boxWidth, qMin(kMaxListBoxWidth, screenArea.width() - 40));
        boxWidth = qBound(boxWidth, kTextLeft + widest + listChrome + kTextRightGap, maxWidth);
    }
    const int textWidth = boxWidth - kTextLeft - kTextRightGap;
    m_text->ensurePolished();
    // The document is laid out at the column width minus the frame to learn the height the text
    // really needs.
    m_text->document()->setTextWidth(textWidth - 2 * m_text->frameWidth());
    const int textNeeds = int(m_text->document()->size().height()) + 2 * m_text->frameWidth() + 2;
    const int foot = kBackgroundBands.bottom();

    int textHeight = kTextHeight;
    int boxHeight = kBoxSize.height();
    int listHeight = 0;
    if (m_list) {
        // The question above its names, as high as they are, up to
        // kListRows of them.
        textHeight = qBound(24, textNeeds, kTextHeight);
        // True when even the widest allowed box is too narrow for the longest name, so room is
        // kept for a horizontal scroll bar.
        const bool sideways = kTextLeft + widest + listChrome + kTextRightGap > boxWidth;
        listHeight = int(qMin(m_list->count(), kListRows)) * qMax(1, m_list->sizeHintForRow(0))
            + 2 * m_list->frameWidth() + (sideways ? m_list->horizontalScrollBar()->sizeHint().height() : 0);
        // Three 18-pixel rows with a 1-pixel frame and a 24-pixel question give 65 + 24 + 8 + 56 +
        // 8 + 70 = 231, so the box keeps its 256. When the sum passes the screen limit, only the
        // list gives up the difference.
        boxHeight = qMax(boxHeight, kTextTop + textHeight + kListGap + listHeight + kListGap + foot);
        if (boxHeight > maxHeight) {
            listHeight -= boxHeight - maxHeight;
            boxHeight = maxHeight;
        }
    } else if (textNeeds > kTextHeight) {
        // A long text makes the box taller rather than scroll.
        textHeight = qMin(textNeeds, kTextHeight + maxHeight - kBoxSize.height());
        boxHeight += textHeight - kTextHeight;
    }

    // The buttons keep their place at the bottom right, the title its margins.
    const QPoint shift(boxWidth - width(), boxHeight - height());
    setFixedSize(boxWidth, boxHeight);
    m_title->setGeometry(m_title->x(), m_title->y(), m_title->width() + shift.x(), m_title->height());
    m_text->setGeometry(kTextLeft, kTextTop, textWidth, textHeight);
    if (m_list)
        m_list->setGeometry(kTextLeft, kTextTop + textHeight + kListGap, textWidth, listHeight);
    for (QPushButton *button : {m_first, m_second})
        button->move(button->pos() + shift);
}

void BMessageBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QPixmap background(QStringLiteral(":/images/Msg_BG.png"));
    // Only the middle of the picture is stretched, so the bands set by kBackgroundBands keep their
    // size.
    if (width() >= 1 && height() >= 1)
        qDrawBorderPixmap(&painter, rect(), kBackgroundBands, background);
    QDialog::paintEvent(event);
}

void BMessageBox::mousePressEvent(QMouseEvent *event)
{
    // A press anywhere on the box may start a drag.
    m_drag.Press(event, true);
    QDialog::mousePressEvent(event);
}

void BMessageBox::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.Move(this, event);
    // Marked ignored once the drag helper has used it.
    event->ignore();
}

void BMessageBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.Release();
    event->ignore();
}

int ShowInformation(QWidget *parent, const QString &title, const QString &text, int buttons)
{
    // The parent is not used; every box RunBox makes is parentless.
    Q_UNUSED(parent);
    return RunBox("information", BOX_KIND_INFO, title, text, buttons);
}

int ShowWarning(QWidget *parent, const QString &title, const QString &text, int buttons)
{
    Q_UNUSED(parent);
    return RunBox("warning", BOX_KIND_WARNING, title, text, buttons);
}

int ShowError(QWidget *parent, const QString &title, const QString &text, int buttons)
{
    Q_UNUSED(parent);
    return RunBox("error", BOX_KIND_STOP, title, text, buttons);
}

int ShowWarningList(QWidget *parent, const QString &title, const QString &text, const QStringList &items,
                    int buttons)
{
    Q_UNUSED(parent);
    return RunBox("warning", BOX_KIND_WARNING, title, text, buttons, items);
}

QString LogLineOf(const QString &text)
{
    // Gives one log line per message: "Disk full\nRetry?" becomes "Disk full Retry?".
    return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

int ShowRefusal(QWidget *parent, const QString &title, const QString &text)
{
    // Logged before the box opens, so the line is written while the box still waits.
    LogFile::Instance()->Write(LogLineOf(text), LOG_ERROR);
    return ShowError(parent, title, text, BOX_OK);
}

namespace {

// Held through QPointer, so an entry reads null once its box is destroyed.
QList<QPointer<BMessageBox>> s_jobQuestions;

} // namespace

int AskAboutJob(const QString &title, const QString &text, int buttons)
{
    // These paths make no dialog, so there is nothing for CloseJobQuestions to record.
    if (autoanswer::Active() || g_Headless)
        return RunBox("information", BOX_KIND_INFO, title, text, buttons);
    BMessageBox box(BOX_KIND_INFO, title, text, buttons, nullptr);
    // Recorded only while exec runs; done(Rejected) from CloseJobQuestions ends exec with 0.
    s_jobQuestions.append(&box);
    const int result = box.exec() == QDialog::Accepted ? 1 : 0;
    s_jobQuestions.removeAll(&box);
    return result;
}

void CloseJobQuestions()
{
    // The list does not change during the loop, because each AskAboutJob removes its box only
    // after its exec returns, and that needs control back in that box's event loop.
    for (const QPointer<BMessageBox> &box : std::as_const(s_jobQuestions)) {
        if (box && box->isVisible())
            box->done(QDialog::Rejected);
    }
}
