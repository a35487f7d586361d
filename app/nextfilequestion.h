#pragma once
// The words of the question a restore asks when a file of the chain is not
// where it should be: either nothing is there, or a file is there that the
// restore refused (another chain's image, or a damaged one). Saying "Can't
// find" about a file the user can see sends them looking in the wrong place.

#include <QString>

class QWidget;

// `expected` is what the engine asks for: the full path of a previous image,
// or the bare file name of a next volume, which lies beside `imagePath`. While
// the engine's question is open, a second line says which image of the chain
// the file must belong to (its name, level and, where known, when it was made).
QString NextFileQuestionText(const QString &expected, const QString &imagePath, const char *context);

// Asks the user for a file of the chain the engine could not find: the box
// with NextFileQuestionText, then the file dialog (or the test's answer)
// opened in `folder`. Empty when the user gave up, or when nobody can be
// asked (a headless run): that is printed and logged, or, when `unasked` is
// given, handed to the caller in it, for the job to log as the reason it
// stopped. `context` is the asking window's translation context.
QString AskForChainFile(QWidget *parent, const QString &expected, const QString &imagePath, const QString &folder,
                        const char *context, QString *unasked = nullptr);
