/*
 * Helpers that drive the backup wizard and its dialogs from a test through real mouse and key
 * events. ModalScript holds a queue of handlers and answers each modal window with the next one in
 * the order the windows open. A 10 ms timer finds the window, and an application-wide event filter
 * also catches it when it is shown. Message boxes are recorded into `boxes` before they are
 * answered. The free functions click, type, pick a source row, fill the options dialog, and wait
 * until a job and its script have both finished.
 */
#include "wizard_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include "backupwidget.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "bmessagebox.h"
#include "optiondlg.h"
#include "pwddlg.h"

namespace wizardtest {

namespace {

// Finds the box's kind by comparing its icon image pixel by pixel with each resource icon. It
// returns "none" when no icon matches, for example when the box shows no icon.
QString BoxKind(BMessageBox *box)
{
    const QImage shown = box->IconLabel()->pixmap().toImage();
    const std::pair<const char *, const char *> kinds[] = {{"error", ":/images/MsgIcon_Stop.png"},
                                                          {"warning", ":/images/MsgIcon_Warning.png"},
                                                          {"question", ":/images/MsgIcon_Question.png"},
                                                          {"information", ":/images/MsgIcon_Info.png"}};
    for (const auto &[name, path] : kinds) {
        if (QPixmap(QLatin1String(path)).toImage() == shown)
            return QLatin1String(name);
    }
    return QStringLiteral("none");
}

} // namespace

// The timer runs for as long as the script lives, so a script answers only the windows that open
// during its lifetime.
ModalScript::ModalScript()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start();
    // A busy dialog (the file dialog reading its folder) can keep the timer
    // from firing: a modal window that shows is answered from a queued call.
    qApp->installEventFilter(this);
}

void ModalScript::Poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // The "tst_answered" property makes each showing of a window use up at most one handler, even
    // though the timer and the queued calls may both reach it.
    if (!modal || !modal->isVisible() || modal->property("tst_answered").toBool())
        return;
    modal->setProperty("tst_answered", true);
    // The box's contents are recorded before its handler runs, because the handler may click a
    // button and close it.
    if (auto *box = qobject_cast<BMessageBox *>(modal)) {
        QStringList items;
        for (int i = 0; box->List() && i < box->List()->count(); ++i)
            items << box->List()->item(i)->text();
        boxes << SeenBox{BoxKind(box), box->TitleLabel()->text(), box->TextArea()->toPlainText(), items};
    }
    if (m_handlers.isEmpty()) {
        unexpected << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(" ")
                          + modal->windowTitle();
        // The reject is queued, so it runs from the event loop after Poll has returned.
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        return;
    }
    // Handlers are taken first in, first out, so the order of Add calls must match the order in
    // which the windows open.
    const Handler handler = m_handlers.takeFirst();
    handler(modal);
}

bool ModalScript::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow() && widget->isModal())
            QMetaObject::invokeMethod(this, [this] { Poll(); }, Qt::QueuedConnection);
        // Both branches pass the event on, so the filter never swallows an event.
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Hide && watched->property("tst_answered").toBool()) {
        // Clearing the mark on Hide lets a window that is shown again be answered by the next
        // handler.
        watched->setProperty("tst_answered", false);
    }
    return QObject::eventFilter(watched, event);
}

void TypeText(QWidget *widget, const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        // A high surrogate travels with its low partner: an emoji is two UTF-16 units sent in one
        // event, and `i` then skips the second unit.
        const int units = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
        i += units - 1;
    }
}

void ModalScript::AddTokens(const QStringList &tokens)
{
    for (const QString &token : tokens) {
        if (token.startsWith(QLatin1String("pwd:"))) {
            const QString text = token.mid(4);
            Add([text](QWidget *w) {
                auto *dialog = qobject_cast<PwdDlg *>(w);
                if (!dialog)
                    return;
                // With "<esc>", text is typed first, so Escape is pressed on a dialog that holds
                // input.
                if (text == QLatin1String("<esc>")) {
                    QTest::keyClicks(dialog->PasswordEdit(), QStringLiteral("typed"));
                    QTest::keyClick(dialog, Qt::Key_Escape);
                    return;
                }
                TypeText(dialog->PasswordEdit(), text);
                Click(dialog->OkButton());
            });
        } else if (token.startsWith(QLatin1String("file:"))) {
            const QString path = token.mid(5);
            Add([path](QWidget *w) {
                if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                    dialog->selectFile(path);
                    // done() takes the selection as it is, as a double-click on the file does.
                    static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
                }
            });
        } else {
            // Every token other than "yes" or "ok" (including "no") presses the second button. A
            // handler that gets a window of another type does nothing with it.
            const bool first = token == QLatin1String("yes") || token == QLatin1String("ok");
            Add([first](QWidget *w) {
                if (auto *box = qobject_cast<BMessageBox *>(w))
                    Click(first ? box->FirstButton() : box->SecondButton());
            });
        }
    }
}

QPushButton *Button(QWidget *root, const char *objectName)
{
    return root->findChild<QPushButton *>(QLatin1String(objectName));
}

void Click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::KeyboardModifiers(), widget->rect().center());
}

bool SelectSource(BackupWidget *wizard, QChar letter)
{
    QTreeWidget *tree = wizard->SourcePage()->Tree();
    for (QTreeWidgetItem *item : wizard->SourcePage()->Items()) {
        if (item->text(1) != QString(letter))
            continue;
        const QRect row = tree->visualItemRect(item);
        // Clicks 4 px inside column 2 at the row's vertical middle. The result comes from the
        // page's own selection, not from the click.
        const QPoint inVolume(tree->header()->sectionViewportPosition(2) + 4, row.center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(), inVolume);
        return wizard->SourcePage()->SelectedLetter() == letter;
    }
    return false;
}

void TypeDestination(BackupWidget *wizard, const QString &path)
{
    // Select-all and Delete empty the edit, so the typed path replaces the old text instead of
    // being appended to it.
    QLineEdit *edit = wizard->DestinationPage()->Ui().fullEdit;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, path);
}

void SetOptions(BackupWidget *wizard, const QString &password, const QString &confirm, const QString &comment,
                int compressIndex, int sizeIndex)
{
    // The script and the handler's reference captures live only until this function returns. The
    // dialog is answered only if it is shown while the Click below is still running.
    ModalScript script;
    script.Add([&](QWidget *w) {
        auto *dialog = qobject_cast<OptionDlg *>(w);
        if (!dialog)
            return;
        const OptionWidget::Form &f = dialog->Form()->Ui();
        for (QLineEdit *edit : {f.pwdEdit1, f.pwdEdit2}) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        TypeText(f.pwdEdit1, password);
        TypeText(f.pwdEdit2, confirm);
        if (!comment.isNull()) {
            f.descriptionText->selectAll();
            QTest::keyClick(f.descriptionText, Qt::Key_Delete);
            QTest::keyClicks(f.descriptionText, comment);
        }
        // The lists move by the arrow keys, as a user with the keyboard does.
        for (QComboBox *box : {f.compressBox, f.fixSizeBox}) {
            // Each list is first brought to index 0, so the Down presses give an absolute
            // position: compressIndex 2 means two presses from 0, which ends on index 2.
            while (box->currentIndex() > 0)
                QTest::keyClick(box, Qt::Key_Up);
        }
        for (int i = 0; i < compressIndex; ++i)
            QTest::keyClick(f.compressBox, Qt::Key_Down);
        for (int i = 0; i < sizeIndex; ++i)
            QTest::keyClick(f.fixSizeBox, Qt::Key_Down);
        Click(f.okBtn);
    });
    Click(Button(wizard, "m_optionBtn"));
}

bool WaitJobDone(BackupWidget *wizard, ModalScript &script, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // All three conditions must hold together. qWait runs the event loop, so the script's
        // timer keeps answering windows while this loop waits.
        if (!wizard->IsJobRunning() && script.Pending() == 0 && !QApplication::activeModalWidget())
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace wizardtest
