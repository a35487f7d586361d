#pragma once
// Shared by the tools' tests: the answers the test seam gave, read back from
// the error output where it reports them.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>


class QWidget;

namespace toolstest {

// Backs up the lettered partition into `path` through the job object, as
// the wizard would: a full image, or an increment of `prevPath` (which keeps
// that image's password); `password` is used for a full image only.
// `split` is the volume size (-1 one volume). False with the log in *why.
bool BackupImage(QChar letter, const QString &path, const QString &prevPath, const QString &password,
                 qint64 split = -1, QString *why = nullptr);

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
