// The one runner for external tools, and format / check built on it.
#include "toolrunner.h"
#include "fsprobe.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {
// Milliseconds that runToolImpl waits for a tool to start and then to finish; SetToolWaits changes
// them, and being atomic they can be set and read from different threads.
std::atomic<int> g_startWait{30000};
std::atomic<int> g_finishWait{30000};

// Copies only the data extents of the sparse file `from` into `to`, each at windowStart plus its
// offset; holes are skipped, so the target keeps its old bytes there. For example, an extent [0, 3
// MiB) with windowStart 1 MiB lands at [1 MiB, 4 MiB), in 1 MiB chunks.
bool copyDataExtents(const QString& from, const QString& to, qint64 windowStart, qint64 windowLength)
{
    int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Opened without create or truncate: the target must already exist, and its bytes outside the
    // copied extents stay as they were.
    int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    QByteArray buf(1 << 20, 0);
    off_t pos = 0;
    while (ok) {
        // Any failure of SEEK_DATA ends the scan and leaves ok as it was.
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0)
            break;                                  // ENXIO: no more data
        off_t hole = lseek(in, data, SEEK_HOLE);
        // When the hole cannot be found, the extent is taken to run to the end of the window.
        if (hole < 0)
            hole = off_t(windowLength);
        for (off_t p = data; p < hole && ok;) {
            qint64 n = qMin<qint64>(buf.size(), hole - p);
            // An extent reaching past windowLength fails the whole copy rather than writing
            // outside the window.
            if (p + n > windowLength) {            // never past the window
                ok = false;
                break;
            }
            ssize_t r = ::pread(in, buf.data(), size_t(n), p);
            // A short read writes only the r bytes it got, and p advances by r; a read of zero or
            // fewer bytes fails the copy.
            if (r <= 0 || ::pwrite(out, buf.constData(), size_t(r), off_t(windowStart + p)) != r)
                ok = false;
            p += r > 0 ? r : 0;
        }
        pos = hole;
    }
    // The copy counts only once fsync has put the target's bytes on the disk.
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
    // Twice 96 MiB plus one byte per 16 KiB of volume; a 100 GiB volume needs 2 × (96 + 6.25) MiB
    // = 204.5 MiB.
    const qint64 needs = 2 * ((96LL << 20) + length / 16384);
    // Memory is used only when it is really tmpfs, has that much room free for unprivileged use,
    // and is writable and searchable.
    if (::statfs(memory, &st) == 0 && st.f_type == TMPFS_MAGIC && qint64(st.f_bavail) * qint64(st.f_bsize) >= needs
        && ::access(memory, W_OK | X_OK) == 0)
        return QString::fromLatin1(memory);
    return QDir::tempPath();
}

// Letters that must never be formatted or checked: X:, unknown, mounted or
// otherwise in use.
bool usableTarget(QChar letter, PlatVolumeTarget& target)
{
    // Upper-cased first, so 'x' is refused like 'X'.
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
    // A non-empty TAMSOR_TOOL_DIR replaces the standard folders instead of being searched before
    // them.
    const QString fake = qEnvironmentVariable("TAMSOR_TOOL_DIR");
    if (!fake.isEmpty())
        dirs << fake;
    else
        dirs << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin") << QStringLiteral("/usr/bin")
             << QStringLiteral("/bin");
    for (const QString& d : dirs) {
        QFileInfo fi(QDir(d).absoluteFilePath(name));
        // The first folder in order holding an executable regular file of that name wins.
        if (fi.isAbsolute() && fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QString();
}

static ToolRun runToolImpl(const QString& name, const QStringList& args, QByteArray* output)
{
    ToolRun run;
    const QString path = FindTool(name);
    // An unknown tool returns before bFound is set.
    if (path.isEmpty())
        return run;
    run.bFound = true;

    QProcess proc;
    proc.setProgram(path);
    proc.setArguments(args);
    // Merged channels put the tool's error text into the captured output, and input from the null
    // device gives a prompting tool end of file instead of a wait.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    if (!output)
        proc.setStandardOutputFile(QProcess::nullDevice());
    // Own process group, so a timeout takes the tool's children down with it.
    proc.setChildProcessModifier([] { ::setpgid(0, 0); });
    proc.start(QIODevice::ReadOnly);
    // The start timed out: a process still starting is killed and reaped before returning.
    if (!proc.waitForStarted(g_startWait)) {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(-1);
        }
        return run;
    }
    run.bStarted = true;
    // The pid is taken while the process runs, for the group kill below.
    const qint64 pid = proc.processId();
    if (proc.waitForFinished(g_finishWait)) {
        run.bFinished = true;
        run.bNormalExit = proc.exitStatus() == QProcess::NormalExit;
        run.nExitCode = proc.exitCode();
    } else {
        // A negative pid signals the whole process group made by setpgid, so children of the tool
        // die too.
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        proc.kill();
        proc.waitForFinished(-1);       // reap before returning
    }
    // The output is read after the process finished or was killed, so it holds all it wrote up to
    // then.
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

// Refused letters and file systems other than NTFS or FAT32 (any case) return false. The start
// sector is llStart / 512, e.g. 1048576 gives 2048.
bool PlatFormatVolume(QChar letter, const QString& fileSystem, int clusterSize)
{
    PlatVolumeTarget t;
    if (!usableTarget(letter, t))
        return false;
    const QString fs = fileSystem.toUpper();
    const QString startSector = QString::number(t.llStart / 512);

    if (fs == QLatin1String("NTFS")) {
        // Quick, forced format, with 512-byte sectors, the partition start and the geometry
        // written into the boot sector.
        QStringList args{QStringLiteral("-Q"), QStringLiteral("-F")};
        if (clusterSize > 0)
            args << QStringLiteral("-c") << QString::number(clusterSize);
        args << QStringLiteral("-s") << QStringLiteral("512") << QStringLiteral("-p") << startSector
             << QStringLiteral("-H") << QString::number(t.nHeads) << QStringLiteral("-S")
             << QString::number(t.nSectorsPerTrack);
        // A partition node is formatted in place.
        if (!t.bWindow)
            return RunTool(QStringLiteral("mkntfs"), args << t.strFile).ok();
        // A window of an image: format a sparse file of the same size and copy in what was written.
        QTemporaryDir tmp(sideVolumeFolder(t.llLength) + QStringLiteral("/tamsor-format-XXXXXX"));
        if (!tmp.isValid())
            return false;
        const QString side = tmp.filePath(QStringLiteral("volume.img"));
        QFile f(side);
        // Resizing an empty file makes it sparse, so only what mkntfs writes takes space.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(t.llLength))
            return false;
        f.close();
        if (!RunTool(QStringLiteral("mkntfs"), args << side).ok())
            return false;
        return copyDataExtents(side, t.strFile, t.llStart, t.llLength);
    }
    if (fs == QLatin1String("FAT32")) {
        // FAT32 with 512-byte sectors, the hidden sector count set to the partition start.
        QStringList args{QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-S"), QStringLiteral("512"),
                         QStringLiteral("-h"), startSector};
        if (!t.bWindow)
            return RunTool(QStringLiteral("mkfs.fat"), args << t.strFile).ok();
        // The offset is in sectors and the size in 1 KiB blocks: a 1 GiB window gives 1048576.
        args << QStringLiteral("--offset=%1").arg(startSector) << t.strFile << QString::number(t.llLength / 1024);
        return RunTool(QStringLiteral("mkfs.fat"), args).ok();
    }
    return false;
}

namespace {
bool probeVolume(QChar letter, FsProbe& probe)
{
    // Opened read-only by its letter; PlatCloseDevice is called whether or not the open worked.
    DeviceHandle h = PlatOpenDevice(QStringLiteral("\\\\.\\%1:").arg(letter), false);
    qint64 length = 0;
    const bool ok = h && PlatGetLength(h, length) && ProbeFileSystem(h, length, probe);
    PlatCloseDevice(h);
    return ok;
}

// The checker's output as lines, without blank ones and its version banner.
QStringList outputLines(const QByteArray& output)
{
    // Matches a banner such as "name 4.2 (build text)": one word, a dotted version with optional
    // v, and a parenthesised tail.
    static const QRegularExpression banner(QStringLiteral("^\\S+ v?\\d+(\\.\\d+)+ \\(.*\\)$"));
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(output).split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !banner.match(text).hasMatch())
            lines << text;
    }
    return lines;
}
} // namespace

PlatCheck PlatCheckVolume(QChar letter)
{
    PlatCheck check;
    letter = letter.toUpper();
    PlatVolumeTarget t;
    if (!usableTarget(letter, t)) {
        check.why = PlatCheck::Refused;
        return check;
    }
    FsProbe probe;
    QStringList args;
    // Each tool gets -n, so it only reports and changes nothing.
    if (probeVolume(letter, probe) && probe.strFsName == QLatin1String("NTFS")) {
        check.strTool = QStringLiteral("ntfsfix");
        args << QStringLiteral("-n");
    } else if (probe.strFsName == QLatin1String("FAT32")) {
        check.strTool = QStringLiteral("fsck.fat");
        args << QStringLiteral("-n");
    } else {
        // No file system known here counts as Faults, with NoFileSystem as the reason.
        check.outcome = PlatCheck::Faults;
        check.why = PlatCheck::NoFileSystem;
        return check;
    }
    // A missing tool is reported before any run.
    if (FindTool(check.strTool).isEmpty()) {
        check.why = PlatCheck::NoTool;
        return check;
    }
    auto checkNode = [&](const QString& node) {
        QByteArray out;
        // args is copied per call, so the node is added only to this run.
        const ToolRun run = RunToolOutput(check.strTool, QStringList(args) << node, out);
        check.lstOutput = outputLines(out);
        if (!run.bStarted) {
            check.why = PlatCheck::NoTool;
        } else if (!run.bFinished) {
            check.why = PlatCheck::Unfinished;
        } else {
            // run.ok() decides between Clean and Faults; bKilled records an exit by signal.
            check.outcome = run.ok() ? PlatCheck::Clean : PlatCheck::Faults;
            check.bKilled = !run.bNormalExit;
            // Clean, yet marked for a check (the source was): the same tool
            // clears the mark, which touches nothing else of a sound volume.
            if (check.outcome == PlatCheck::Clean && probe.bMarkedForCheck)
                check.bMarkLeft = !RunTool(check.strTool, {QStringLiteral("-d"), node}).ok();
        }
    };
    if (!t.bWindow) {
        checkNode(t.strFile);
        return check;
    }

    // A window of an image: check it through a loop device, when there are any.
    QByteArray out;
    // losetup binds a free loop device to the window in bytes and prints its path.
    ToolRun attach = RunToolOutput(QStringLiteral("losetup"),
                                   {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--offset"),
                                    QString::number(t.llStart), QStringLiteral("--sizelimit"),
                                    QString::number(t.llLength), t.strFile},
                                   out);
    const QString loop = QString::fromLocal8Bit(out).trimmed();
    // Anything but a /dev/loop path is taken as no loop device, and nothing is checked.
    if (!attach.ok() || !loop.startsWith(QLatin1String("/dev/loop"))) {
        check.why = PlatCheck::NoLoopDevice;
        return check;
    }
    checkNode(loop);
    // The loop device is detached after the check, and the detach result does not change the
    // outcome.
    RunTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    return check;
}
