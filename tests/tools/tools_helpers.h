#pragma once
// Shared by the tools' tests: the answers the test seam gave, read back from
// the error output where it reports them.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

namespace toolstest {

// Points the user's settings (the file dialogs' last folder and history)
// into `folder`, so tests neither read nor change the real ones.
void PrivateSettings(const QString &folder);

// Chooses `path` in a Qt file dialog (a file, or a folder in a folder
// dialog) and accepts it; tries again until the dialog has closed, since a
// dialog still loading its first folder may reset the choice.
void ChooseInFileDialog(QWidget *dialog, const QString &path);

// Sends the process's error output into a file while alive; Lines() reads
// what was written so far (and is also echoed back on destruction).
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    QStringList Lines();
    // The lines of the test seam ("autoanswer: ..."), without the prefix.
    QStringList Answers();

private:
    int m_saved = -1;
    QString m_path;
};

} // namespace toolstest
