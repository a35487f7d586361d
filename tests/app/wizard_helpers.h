#pragma once
// Driving the main window and its dialogs in tests, as a user would: clicks
// and key presses on the named widgets, and a script that answers each modal
// window (message box, password dialog, file dialog, options dialog) as it
// opens.

#include <QChar>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class BackupWidget;
class MainDlg;
class QPushButton;
class QWidget;

namespace wizardtest {

// One message box as it was shown: kind ("error", "warning", "information"),
// title and text.
struct SeenBox {
    QString kind;
    QString title;
    QString text;
    QStringList items; // the box's list of names, when it has one
    QString line() const { return kind + QStringLiteral(": ") + title + QStringLiteral(" | ") + text; }
};

// Answers modal windows in the order they open. A modal window for which no
// answer is left is recorded in `unexpected` and rejected, so a test never
// hangs on it.
class ModalScript : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;
    ModalScript();

    void Add(const Handler &handler) { m_handlers << handler; }
    // Answers by token: "yes"/"ok" press a message box's first button, "no"
    // its second, "pwd:TEXT" types TEXT into the password dialog and presses
    // Ok, "pwd:<esc>" closes that dialog with Escape, "file:PATH" chooses PATH
    // in a file dialog.
    void AddTokens(const QStringList &tokens);
    int Pending() const { return m_handlers.size(); }

    QList<SeenBox> boxes;
    QStringList unexpected;

protected:
    // A dialog that closes may be opened again: it is answered anew.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Poll();
    QList<Handler> m_handlers;
    QTimer m_timer;
};

QPushButton *Button(QWidget *root, const char *objectName);
// Clicks a widget in its middle.
void Click(QWidget *widget);
// Types `text` into `widget` key by key; a character no key gives (Chinese,
// an emoji) comes as an input method hands it over, in one key event.
void TypeText(QWidget *widget, const QString &text);
// Clicks the row of the source page that shows `letter`; false when none does.
bool SelectSource(BackupWidget *wizard, QChar letter);
// Replaces the text of the destination page's path edit by typing.
void TypeDestination(BackupWidget *wizard, const QString &path);
// Opens the options dialog with the Option button and fills it: passwords,
// comment (unchanged when null), compression and size list positions, Ok.
void SetOptions(BackupWidget *wizard, const QString &password, const QString &confirm, const QString &comment,
                int compressIndex, int sizeIndex);
// Waits until the wizard's job has ended and the modal script is used up.
bool WaitJobDone(BackupWidget *wizard, ModalScript &script, int timeoutMs = 120000);

} // namespace wizardtest
