#include "bmessagebox.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>

#include "appsettings.h"
#include "autoanswer.h"
#include "language.h"
#include "logfile.h"

namespace {

const char kButtonStyle[] = "QPushButton{border-image: url(:images/Button_N.png);}"
                            "QPushButton:hover{border-image: url(:images/Button_H.png);}"
                            "QPushButton:pressed{border-image: url(:images/Button_P.png);}"
                            "QPushButton:disabled{border-image: url(:images/Button_D.png);}";

QString IconPath(int kind)
{
    switch (kind) {
    case BOX_KIND_QUESTION:
        return QStringLiteral(":/images/MsgIcon_Question.png");
    case BOX_KIND_WARNING:
        return QStringLiteral(":/images/MsgIcon_Warning.png");
    case BOX_KIND_STOP:
        return QStringLiteral(":/images/MsgIcon_Stop.png");
    default:
        return QStringLiteral(":/images/MsgIcon_Info.png");
    }
}

// Without a display a box is a line on the error output. Nobody can answer
// it: a box with a No or Cancel button takes that one, so nothing starts
// unasked; any other box is acknowledged.
int HeadlessBox(const QString &title, const QString &text, int buttons)
{
    const bool refuse = buttons & (BOX_NO | BOX_CANCEL);
    QString line = QStringLiteral("tamsor: %1: %2").arg(title, text);
    if (refuse)
        line += QStringLiteral(" -> ") + (buttons & BOX_NO ? QStringLiteral("No") : QStringLiteral("Cancel"));
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
    return refuse ? 0 : 1;
}

int RunBox(const char *kindName, int kind, const QString &title, const QString &text, int buttons)
{
    if (autoanswer::Active())
        return autoanswer::AnswerBox(kindName, title, text, buttons);
    if (g_Headless)
        return HeadlessBox(title, text, buttons);
    BMessageBox box(kind, title, text, buttons, nullptr);
    return box.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace

BMessageBox::BMessageBox(int kind, const QString &title, const QString &text, int buttons, QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);

    const QPixmap background(QStringLiteral(":/images/Msg_BG.png"));
    const QSize size = background.isNull() ? QSize(401, 256) : background.size();
    setFixedSize(size);
    resize(size);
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
    m_text->setGeometry(110, 65, 250, 120);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setReadOnly(true);
    m_text->setStyleSheet(QStringLiteral("font: normal 10pt;color: rgb(255, 255, 255); border-style:none;"));
    QPalette palette = m_text->palette();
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
    connect(m_first, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_second, &QPushButton::clicked, this, &QDialog::reject);
    m_first->move(280, 200);
    m_second->move(180, 200);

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
}

void BMessageBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QPixmap background(QStringLiteral(":/images/Msg_BG.png"));
    if (width() >= 1 && height() >= 1)
        painter.drawPixmap(QRect(0, 0, width(), height()), background);
    QDialog::paintEvent(event);
}

void BMessageBox::mousePressEvent(QMouseEvent *event)
{
    m_drag.Press(event, true);
    QDialog::mousePressEvent(event);
}

void BMessageBox::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.Move(this, event);
    event->ignore();
}

void BMessageBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.Release();
    event->ignore();
}

int ShowInformation(QWidget *parent, const QString &title, const QString &text, int buttons)
{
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

QString LogLineOf(const QString &text)
{
    return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

int ShowRefusal(QWidget *parent, const QString &title, const QString &text)
{
    LogFile::Instance()->Write(LogLineOf(text), LOG_ERROR);
    return ShowError(parent, title, text, BOX_OK);
}

namespace {

QList<QPointer<BMessageBox>> s_jobQuestions;

} // namespace

int AskAboutJob(const QString &title, const QString &text, int buttons)
{
    if (autoanswer::Active() || g_Headless)
        return RunBox("information", BOX_KIND_INFO, title, text, buttons);
    BMessageBox box(BOX_KIND_INFO, title, text, buttons, nullptr);
    s_jobQuestions.append(&box);
    const int result = box.exec() == QDialog::Accepted ? 1 : 0;
    s_jobQuestions.removeAll(&box);
    return result;
}

void CloseJobQuestions()
{
    for (const QPointer<BMessageBox> &box : std::as_const(s_jobQuestions)) {
        if (box && box->isVisible())
            box->done(QDialog::Rejected);
    }
}
