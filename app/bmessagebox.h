#pragma once
// The program's own modal message box: frameless, painted background, an
// icon by kind, a title, a read-only text and up to two buttons whose
// captions follow the interface language. The rest of the program calls only
// ShowInformation, ShowWarning and ShowError.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "windowdrag.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

// Button flags; bits may be combined.
enum BoxButton {
    BOX_YES = 0x1,
    BOX_NO = 0x10,
    BOX_OK = 0x100,
    BOX_CANCEL = 0x1000,
};

// Icon kinds: 0 none, 1 information, 2 question, 3 warning, 4 stop; any
// other value shows the information icon.
enum BoxKind {
    BOX_KIND_NONE = 0,
    BOX_KIND_INFO = 1,
    BOX_KIND_QUESTION = 2,
    BOX_KIND_WARNING = 3,
    BOX_KIND_STOP = 4,
};

class BMessageBox : public QDialog
{
    Q_OBJECT
public:
    BMessageBox(int kind, const QString &title, const QString &text, int buttons, QWidget *parent = nullptr);

    // Names the box's text is about, in a scrolling list below it: the box
    // grows to fit them (within the screen), and a name too long for it
    // scrolls sideways rather than wrapping. Without a list, the box is its
    // background's size unless its text needs more height.
    void SetList(const QStringList &items);

    // For tests and screenshots.
    QPushButton *FirstButton() const { return m_first; }
    QPushButton *SecondButton() const { return m_second; }
    QLabel *IconLabel() const { return m_icon; }
    QLabel *TitleLabel() const { return m_title; }
    QTextEdit *TextArea() const { return m_text; }
    QListWidget *List() const { return m_list; } // null without SetList

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Sizes the box to its text (a long one makes it taller rather than
    // scroll) and its list, and places the parts.
    void FitContents();

    WindowDrag m_drag;
    QLabel *m_icon;
    QLabel *m_title;
    QTextEdit *m_text;
    QPushButton *m_first;
    QPushButton *m_second;
    QListWidget *m_list = nullptr;
};

// Each builds a parentless box (the parent is not passed on: a frameless
// widget with a parent would sit inside it), runs it modally and returns 1
// for the first button (Yes or Ok), 0 otherwise. With TAMSOR_TEST_AUTOANSWER
// set, the answer comes from that list instead (see autoanswer.h).
int ShowInformation(QWidget *parent, const QString &title, const QString &text, int buttons);
int ShowWarning(QWidget *parent, const QString &title, const QString &text, int buttons);
int ShowError(QWidget *parent, const QString &title, const QString &text, int buttons);
// ShowWarning about the names `items`, shown in a list below the text
// (BMessageBox::SetList). Answered unattended, the box's text is the text
// followed by the names, one per line.
int ShowWarningList(QWidget *parent, const QString &title, const QString &text, const QStringList &items,
                    int buttons);

// A refusal of something the user asked for: the error box (Ok), and the
// same text in the log at error level, so the log says why as the box did.
int ShowRefusal(QWidget *parent, const QString &title, const QString &text);
// The text of a box as one log line.
QString LogLineOf(const QString &text);

// A question that only makes sense while a job runs ("Do you want to cancel
// it?"): when the job ends first, CloseJobQuestions() closes it as No, so no
// stale question outlives its job. Kind and result as ShowInformation.
int AskAboutJob(const QString &title, const QString &text, int buttons);
void CloseJobQuestions();
