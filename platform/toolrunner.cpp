// The one runner for external tools, and format / check built on it.
#include "toolrunner.h"
#include "fsprobe.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {
std::atomic<int> g_startWait{30000};
std::atomic<int> g_finishWait{30000};

bool copyDataExtents(const QString& from, const QString& to, qint64 windowStart, qint64 windowLength)
{
    int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    QByteArray buf(1 << 20, 0);
    off_t pos = 0;
    while (ok) {
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0)
            break;                                  // ENXIO: no more data
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = off_t(windowLength);
        for (off_t p = data; p < hole && ok;) {
            qint64 n = qMin<qint64>(buf.size(), hole - p);
            if (p + n > windowLength) {            // never past the window
                ok = false;
                break;
            }
            ssize_t r = ::pread(in, buf.data(), size_t(n), p);
            if (r <= 0 || ::pwrite(out, buf.constData(), size_t(r), off_t(windowStart + p)) != r)
                ok = false;
            p += r > 0 ? r : 0;
        }
        pos = hole;
    }
    if (ok && ::fsync(out) != 0)
        ok = false;
    ::close(in);
    ::close(out);
    return ok;
}

// Where a window's side volume is formatted: memory (tmpfs) when it has
// room to spare for all mkntfs writes there, the log and the bitmaps of the
// largest volumes included, else the temporary folder. mkntfs flushes what
// it wrote, which costs a disk's time only for a file that has no use after
// its extents are copied.
QString sideVolumeFolder(qint64 length)
{
    const char* memory = "/dev/shm";
    struct statfs st;
    const qint64 needs = 2 * ((96LL << 20) + length / 16384);
    if (::statfs(memory, &st) == 0 && st.f_type == TMPFS_MAGIC && qint64(st.f_bavail) * qint64(st.f_bsize) >= needs
        && ::access(memory, W_OK | X_OK) == 0)
        return QString::fromLatin1(memory);
    return QDir::tempPath();
}

// Letters that must never be formatted or checked: X:, unknown, mounted or
// otherwise in use.
bool usableTarget(QChar letter, PlatVolumeTarget& target)
{
    letter = letter.toUpper();
    if (letter == QLatin1Char('X') || !PlatGetVolumeTarget(letter, target))
        return false;
    return !PlatVolumeInUse(letter);
}
} // namespace

void SetToolWaits(int startMs, int finishMs)
{
    g_startWait = startMs;
    g_finishWait = finishMs;
}

QString FindTool(const QString& name)
{
    QStringList dirs;
    const QString fake = qEnvironmentVariable("TAMSOR_TOOL_DIR");
    if (!fake.isEmpty())
        dirs << fake;
    else
        dirs << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin") << QStringLiteral("/usr/bin")
             << QStringLiteral("/bin");
    for (const QString& d : dirs) {
        QFileInfo fi(QDir(d).absoluteFilePath(name));
        if (fi.isAbsolute() && fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QString();
}

static ToolRun runToolImpl(const QString& name, const QStringList& args, QByteArray* output)
{
    ToolRun run;
    const QString path = FindTool(name);
    if (path.isEmpty())
        return run;
    run.bFound = true;

    QProcess proc;
    proc.setProgram(path);
    proc.setArguments(args);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    if (!output)
        proc.setStandardOutputFile(QProcess::nullDevice());
    // Own process group, so a timeout takes the tool's children down with it.
    proc.setChildProcessModifier([] { ::setpgid(0, 0); });
    proc.start(QIODevice::ReadOnly);
    if (!proc.waitForStarted(g_startWait)) {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(-1);
        }
        return run;
    }
    run.bStarted = true;
    const qint64 pid = proc.processId();
    if (proc.waitForFinished(g_finishWait)) {
        run.bFinished = true;
        run.bNormalExit = proc.exitStatus() == QProcess::NormalExit;
        run.nExitCode = proc.exitCode();
    } else {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        proc.kill();
        proc.waitForFinished(-1);       // reap before returning
    }
    if (output)
        *output = proc.readAll();
    return run;
}

ToolRun RunTool(const QString& name, const QStringList& args)
{
    return runToolImpl(name, args, nullptr);
}

ToolRun RunToolOutput(const QString& name, const QStringList& args, QByteArray& output)
{
    return runToolImpl(name, args, &output);
}

bool PlatFormatVolume(QChar letter, const QString& fileSystem, int clusterSize)
{
    PlatVolumeTarget t;
    if (!usableTarget(letter, t))
        return false;
    const QString fs = fileSystem.toUpper();
    const QString startSector = QString::number(t.llStart / 512);

    if (fs == QLatin1String("NTFS")) {
        QStringList args{QStringLiteral("-Q"), QStringLiteral("-F")};
        if (clusterSize > 0)
            args << QStringLiteral("-c") << QString::number(clusterSize);
        args << QStringLiteral("-s") << QStringLiteral("512") << QStringLiteral("-p") << startSector
             << QStringLiteral("-H") << QString::number(t.nHeads) << QStringLiteral("-S")
             << QString::number(t.nSectorsPerTrack);
        if (!t.bWindow)
            return RunTool(QStringLiteral("mkntfs"), args << t.strFile).ok();
        // A window of an image: format a sparse file of the same size and copy in what was written.
        QTemporaryDir tmp(sideVolumeFolder(t.llLength) + QStringLiteral("/tamsor-format-XXXXXX"));
        if (!tmp.isValid())
            return false;
        const QString side = tmp.filePath(QStringLiteral("volume.img"));
        QFile f(side);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(t.llLength))
            return false;
        f.close();
        if (!RunTool(QStringLiteral("mkntfs"), args << side).ok())
            return false;
        return copyDataExtents(side, t.strFile, t.llStart, t.llLength);
    }
    if (fs == QLatin1String("FAT32")) {
        QStringList args{QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-S"), QStringLiteral("512"),
                         QStringLiteral("-h"), startSector};
        if (!t.bWindow)
            return RunTool(QStringLiteral("mkfs.fat"), args << t.strFile).ok();
        args << QStringLiteral("--offset=%1").arg(startSector) << t.strFile << QString::number(t.llLength / 1024);
        return RunTool(QStringLiteral("mkfs.fat"), args).ok();
    }
    return false;
}

bool PlatCheckVolume(QChar letter)
{
    PlatVolumeTarget t;
    if (!usableTarget(letter, t))
        return false;
    QString label, fsName;
    if (!PlatGetVolumeInformation(letter.toUpper(), label, fsName))
        return false;
    QString tool;
    QStringList args;
    if (fsName == QLatin1String("NTFS")) {
        // Plain ntfsfix leaves the volume marked for a Windows check, which
        // makes ntfs-3g refuse to mount it; with -d the same check clears
        // that mark when it passes, the way a finished "chkdsk /F" leaves the
        // volume clean (and sets it when it does not).
        tool = QStringLiteral("ntfsfix");
        args << QStringLiteral("-d");
    } else if (fsName == QLatin1String("FAT32")) {
        tool = QStringLiteral("fsck.fat");
        args << QStringLiteral("-a") << QStringLiteral("-w");
    } else {
        return false;
    }
    auto checkNode = [&](const QString& node) { return RunTool(tool, QStringList(args) << node).ok(); };
    if (!t.bWindow)
        return checkNode(t.strFile);

    // A window of an image: check it through a loop device, when there are any.
    QByteArray out;
    ToolRun attach = RunToolOutput(QStringLiteral("losetup"),
                                   {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--offset"),
                                    QString::number(t.llStart), QStringLiteral("--sizelimit"),
                                    QString::number(t.llLength), t.strFile},
                                   out);
    const QString loop = QString::fromLocal8Bit(out).trimmed();
    if (!attach.ok() || !loop.startsWith(QLatin1String("/dev/loop")))
        return false;
    bool ok = checkNode(loop);
    RunTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    return ok;
}
