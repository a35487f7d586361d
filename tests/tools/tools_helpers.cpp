/*
 * Test helpers for the program's tools. BackupImage fills in a backup choice, turns it into a job
 * and runs BackupCore on the calling thread, gathering its log. ChooseInFileDialog checks a file
 * dialog every 50 ms, filling in the path and accepting until the dialog is gone. StderrCapture
 * sends descriptor 2 into a temporary file while it lives, reads it back as lines, and restores
 * and echoes it on destruction.
 */
#include "tools_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "appsettings.h"
#include "backupjob.h"
#include "engine/backupcore.h"
#include "jobbuilder.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace toolstest {

bool BackupImage(QChar letter, const QString &path, const QString &prevPath, const QString &password, qint64 split,
                 QString *why)
{
    // The request as the program makes it: an increment's level, time and
    // digest come from the image it extends.
    BackupChoice choice;
    choice.source = letter;
    choice.imagePath = path;
    choice.prevImagePath = prevPath;
    choice.splitSize = split;
    choice.compressLevel = 1;
    choice.password = password;
    choice.comment = QStringLiteral("tools test");
    JobRequest job;
    // A request that cannot be built returns false and leaves *why untouched.
    if (!BuildBackupRequest(choice, "ToolsTest", &job))
        return false;
    QStringList log;
    BackupCore core;
    // A direct connection, so log lines arrive during DoBackup on this thread; core dies before
    // log, so the captured reference stays valid.
    QObject::connect(&core, &BackupCore::sigLogText, &core, [&log](QString text, int) { log << text; },
                     Qt::DirectConnection);
    const bool ok = core.DoBackup(job.header, job.options, job.disk, job.partition);
    if (why)
        *why = log.join(QLatin1Char('\n'));
    return ok;
}

void ChooseInFileDialog(QWidget *widget, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(widget);
    if (!dialog)
        return;
    QPointer<QFileDialog> guard(dialog);
    // The dialog's own: a test that ends before the dialog does leaves no timer behind.
    auto *timer = new QTimer(dialog);
    // The timer is the context, so the connection ends with it; the guard notices a dialog already
    // deleted.
    QObject::connect(timer, &QTimer::timeout, timer, [guard, path, timer] {
        if (!guard || !guard->isVisible()) {
            timer->deleteLater();
            return;
        }
        // As a user would: the whole path typed into the dialog's name field
        // (a folder dialog is taken to the folder instead).
        auto *name = guard->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (guard->fileMode() == QFileDialog::Directory) {
            guard->setDirectory(path);
            if (name)
                name->clear();
        } else {
            if (name)
                name->setText(path);
        }
        // Once accepted the dialog hides, and the next tick deletes the timer.
        QMetaObject::invokeMethod(guard.data(), "accept");
    });
    timer->start(50);
}

StderrCapture::StderrCapture()
{
    // The pid keeps parallel test processes from sharing one file.
    m_path = QDir::tempPath() + QStringLiteral("/tamsor-stderr-%1.txt").arg(getpid());
    // Flushed first so text already buffered goes to the real stderr, not the file.
    fflush(stderr);
    m_saved = dup(2);
    // If opening fails, descriptor 2 is left as it was.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        // Closing fd is fine: descriptor 2 now holds the file open.
        dup2(fd, 2);
        ::close(fd);
    }
}

StderrCapture::~StderrCapture()
{
    fflush(stderr);
    // Read before the file is removed below.
    const QStringList seen = Lines();
    if (m_saved >= 0) {
        dup2(m_saved, 2);
        ::close(m_saved);
    }
    QFile::remove(m_path);
    for (const QString &line : seen)
        fprintf(stderr, "%s\n", line.toUtf8().constData());
}

QStringList StderrCapture::Lines()
{
    fflush(stderr);
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Blank lines are dropped: "a\n\nb\n" gives {"a", "b"}.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList StderrCapture::Answers()
{
    QStringList out;
    const QString prefix = QStringLiteral("autoanswer: ");
    for (const QString &line : Lines()) {
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    }
    return out;
}

} // namespace toolstest
