#pragma once
// The one test seam of the GUI: TAMSOR_TEST_AUTOANSWER.
//
// When the variable is set, no message box and no file question of the
// program waits for a person. Its value is a list of answers separated by
// "|", taken in order, one per question:
//   - a message box: "yes", "ok" or "1" press the first button (result 1);
//     anything else ("no", "cancel", "esc", "0") gives result 0;
//   - a file question (the next-volume dialog): the answer is the chosen path;
//     an empty answer is a cancelled dialog.
// Once the list is used up, a box with a No or Cancel button takes that one
// (result 0, so nothing starts unasked), any other box its Ok or Yes button,
// and a file question is cancelled. Each answered question is printed on the error output as
//   autoanswer: <kind>: <title> | <text> -> <answer>
// so a test in another process can see what was asked. A changed value, or
// Restart(), starts the list anew.

#include <QString>

namespace autoanswer {

// Starts the list from its first answer again (for tests that set the same
// value twice in one process).
void Restart();
// Whether the variable is set (even empty).
bool Active();
// The next answer of the list; false when the list is used up.
bool Take(QString *answer);
// Result of a message box with `title`, `text` and button flags (BoxButton): 1 or 0.
int AnswerBox(const char *kind, const QString &title, const QString &text, int buttons);
// Path chosen in a file question, empty for a cancel.
QString AnswerFile(const QString &caption, const QString &expected);

} // namespace autoanswer
