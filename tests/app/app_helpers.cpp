/*
 * Support code for the app's tests. It builds fixture disk images with shell tools and points the
 * platform layer at them through environment variables. It launches the tamsor binary as a child
 * process, then reads its log back as lines. It can pause an engine job's thread on a chosen
 * signal and wrap disk tools in scripts that delay or gate them. It judges restored partitions by
 * extracting and checking their volumes. The usual order is to prepare the disks, set the
 * environment, run the jobs, and then judge the results.
 */
#include "app_helpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "appsettings.h"
#include "backupcorethread.h"
#include "engine/enginejob.h"
#include "fixtures.h"
#include "platform/platform.h"
#include "startup.h"
#include "testenv.h"

namespace apptest {

namespace {

// Runs the script with sh -e, so the first failing command stops it. Timeout after 120 seconds, a
// crash or a nonzero exit logs the merged output and returns false.
bool RunShell(const QString &script)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("fixture script failed: %s", p.readAll().constData());
        return false;
    }
    return true;
}

// Built under a temporary name and renamed, so tests running side by side
// never see half-made disks.
bool MakeDisks(const QString &dir, const QString &d0, const QString &d1)
{
    // The process id in the folder name keeps two test programs that build at the same moment out
    // of each other's way.
    const QString tmp = QStringLiteral("%1/app-fixture-%2").arg(dir).arg(QCoreApplication::applicationPid());
    // PATH is extended with the sbin folders because the partitioning and formatting tools may sit
    // there, outside a normal user's PATH.
    const QString script = QStringLiteral(
        "T='%1'; rm -rf \"$T\"; mkdir -p \"$T\"; cd \"$T\"\n"
        "export PATH=\"$PATH:/usr/sbin:/sbin\"\n"
        "truncate -s 48M d0.img\n"
        "printf 'label: dos\\nstart=2048, size=16384, type=7\\nstart=18432, size=2048, type=83\\n"
        "start=20480, type=c\\n' | sfdisk -q d0.img\n"
        "truncate -s 8M ntfs.img\n"
        "mkntfs -q -Q -F -s 512 -p 2048 -H 255 -S 63 -L SYS ntfs.img >/dev/null 2>&1\n"
        "dd if=ntfs.img of=d0.img bs=512 seek=2048 conv=notrunc status=none\n"
        "mkfs.fat -F 32 -S 512 -s 1 -n DATA --offset=20480 d0.img 38912 >/dev/null 2>&1\n"
        "truncate -s 40M d1.img\n"
        "printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q d1.img\n"
        "mkfs.fat -F 32 -S 512 -s 1 -n MORE --offset=2048 d1.img 39936 >/dev/null 2>&1\n"
        "mv d0.img '%2'; mv d1.img '%3'; cd /; rm -rf \"$T\"\n")
                               .arg(tmp, d0, d1);
    return RunShell(script);
}

} // namespace

// Returns both image paths joined by ':', or an empty string when the images are missing and
// cannot be built. Images already present are reused without checking their contents.
QString FixtureDisks()
{
    const QString dir = testenv::fixtureDir();
    const QString d0 = dir + QStringLiteral("/app-disk0-v1.img");
    const QString d1 = dir + QStringLiteral("/app-disk1-v1.img");
    // If either image is missing, both are rebuilt.
    if (!(QFile::exists(d0) && QFile::exists(d1)) && !MakeDisks(dir, d0, d1))
        return QString();
    return d0 + QLatin1Char(':') + d1;
}

// Streams the file into SHA-256 and returns the hex digest. An unopenable file yields an empty
// array, so two unreadable files compare equal.
QByteArray FileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Sets the variables before PlatReloadDisks, which makes the platform layer read them again. When
// no disks are available, it returns false and leaves the environment unchanged.
bool UseFixtureDisks()
{
    const QString disks = FixtureDisks();
    if (disks.isEmpty())
        return false;
    qputenv("TAMSOR_DISKS", disks.toLocal8Bit());
    qunsetenv("TAMSOR_LETTERS");
    PlatReloadDisks();
    return true;
}

// Letter assignments handed to the platform as TAMSOR_LETTERS whenever job disks are in use.
const char kJobLetters[] = "N=0:1,E=0:2,U=1:1,T=1:2";

// Works on copies, so each test may change its own disks. If a fixture is missing, the result has
// dir set but empty source and target.
JobDisks MakeJobDisks(const QString &dir)
{
    JobDisks d;
    d.dir = dir;
    QDir().mkpath(dir);
    const QString source = fixtures::disk(QStringLiteral("mbr-basic"));
    const QString blank = fixtures::disk(QStringLiteral("blank-same"));
    if (source.isEmpty() || blank.isEmpty())
        return d;
    d.source = fixtures::copyTo(source, dir, QStringLiteral("source.img"));
    d.target = fixtures::copyTo(blank, dir, QStringLiteral("target.img"));
    return d;
}

// Unlike UseFixtureDisks, this also sets the letters and rebuilds the disk list after the reload.
void UseJobDisks(const JobDisks &disks)
{
    qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
    qputenv("TAMSOR_LETTERS", kJobLetters);
    PlatReloadDisks();
    BuildDiskList();
}

// An empty result means the restore is correct. It extracts the partition, checks its filesystem
// and compares its files with the expected image's entries, excluding those left out. When entries
// were left out, it also lists the volume to confirm none of them came back.
QString JudgeRestore(const JobDisks &disks, int part, const QString &fs, const QString &expectedImage,
                     const QStringList &leftOut)
{
    const fixtures::Partition p = fixtures::partition(disks.target, part);
    // fixtures::partition reports a missing partition by returning a different number.
    if (p.number != part)
        return QStringLiteral("the target disk has no partition %1").arg(part);
    const QString volume = disks.dir + QStringLiteral("/restored-%1.vol").arg(part);
    if (!fixtures::extractPartition(disks.target, p, volume))
        return QStringLiteral("partition %1 could not be extracted").arg(part);
    // A path counts as left out when it equals an entry, lies in it as a folder, or is a ':'
    // stream of it. With "/a" left out, "/a", "/a/b" and "/a:s" match, but "/ab" does not.
    auto below = [&leftOut](const QString &path) {
        for (const QString &l : leftOut)
            if (path == l || path.startsWith(l + QLatin1Char('/')) || path.startsWith(l + QLatin1Char(':')))
                return true;
        return false;
    };
    QList<fixtures::FileEntry> expected;
    for (const fixtures::FileEntry &e : fixtures::entries(expectedImage, part))
        if (!below(e.path))
            expected << e;
    QString report;
    const bool checked = fixtures::checkVolume(volume, fs, &report);
    QStringList diffs = checked ? fixtures::compareContents(volume, fs, expected) : QStringList();
    if (checked && !leftOut.isEmpty()) {
        const fixtures::ToolResult fls = fixtures::run(QStringLiteral("fls"), {"-r", "-p", volume});
        if (!fls.ok())
            diffs << QStringLiteral("fls failed: ") + QString::fromUtf8(fls.err);
        for (const QString &line : QString::fromUtf8(fls.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (below(QLatin1Char('/') + line.section(QLatin1Char('\t'), 1)))
                diffs << QStringLiteral("left out, yet listed: ") + line;
    }
    // The extracted volume is removed on both the success and the failure path.
    QFile::remove(volume);
    // A failed filesystem check returns its report in place of the file differences.
    if (!checked)
        return report;
    return diffs.join(QLatin1Char('\n'));
}

namespace {
// Holds the most recently constructed gate until a gate's destructor clears it.
std::atomic<JobGate *> s_liveGate{nullptr};
} // namespace

// Registers a hook so every job BackupcoreThread starts from now on gets attached. The gate must
// therefore exist before the job starts.
JobGate::JobGate(Hold at) : m_at(at)
{
    s_liveGate = this;
    BackupcoreThread::SetJobStartedHook([this](EngineJob *job) { Attach(job); });
}

JobGate *JobGate::Live()
{
    return s_liveGate;
}

// DirectConnection runs the lambda on the thread that emits the signal, which is the job's thread,
// so that thread is the one blocked. The connections are kept so the destructor can undo them, and
// the lock guards the list against the destructor.
void JobGate::Attach(EngineJob *job)
{
    QMutexLocker lock(&m_connLock);
    if (m_at == HoldAtState)
        m_conns << QObject::connect(job, &EngineJob::sigProcState, job, [this](QString) { HoldThread(); },
                                    Qt::DirectConnection);
    else
        m_conns << QObject::connect(job, &EngineJob::sigLogText, job, [this](QString, int) { HoldThread(); },
                                    Qt::DirectConnection);
}

void JobGate::HoldThread()
{
    // Never blocks the main thread, which the test may be blocking in WaitHeld. The exchange lets
    // only the first emission stop; later ones pass straight through.
    if (QThread::currentThread() == QCoreApplication::instance()->thread() || m_held.exchange(true))
        return;
    // Wakes WaitHeld first, then blocks until Release.
    m_entered.release();
    m_open.acquire();
}

// Clears the hook first so no new job attaches. It then frees any held thread so it is not left
// blocked, and finally drops the connections.
JobGate::~JobGate()
{
    BackupcoreThread::SetJobStartedHook(BackupcoreThread::JobStartedHook());
    s_liveGate = nullptr;
    Release();
    QMutexLocker lock(&m_connLock);
    for (const auto &c : m_conns)
        QObject::disconnect(c);
}

// Waits up to 30 seconds for a job thread to reach HoldThread; returns false on timeout.
bool JobGate::WaitHeld()
{
    return m_entered.tryAcquire(1, 30000);
}

// Gives out one permit at most, which is enough for the single thread that can be held.
void JobGate::Release()
{
    if (!m_released) {
        m_released = true;
        m_open.release();
    }
}

// Searches only these folders and ignores PATH. Returns an empty string when the tool is not
// found.
QString RealTool(const QString &name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Makes one entry per listed tool: a script with the given body when scripts names it, otherwise a
// symlink to the real tool. Scripts for other names are ignored. Returns an empty string if a
// script cannot be written.
QString ToolDir(const QString &dir, const QMap<QString, QByteArray> &scripts)
{
    const QString tools = dir + QStringLiteral("/tools");
    QDir().mkpath(tools);
    for (const char *name : {"mkntfs", "mkfs.fat", "ntfsfix", "fsck.fat", "losetup"}) {
        const QString tool = QString::fromLatin1(name);
        const QString path = tools + QLatin1Char('/') + tool;
        // Without this, QFile::link would fail on an existing entry, and opening for writing would
        // follow an earlier symlink into the real tool.
        QFile::remove(path);
        if (!scripts.contains(tool)) {
            QFile::link(RealTool(tool), path);
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // The body gets a shell line in front, and the file is made executable for its owner only.
        f.write("#!/bin/sh\n" + scripts.value(tool));
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return tools;
}

QByteArray GatedFormat(const QString &begun, const QString &go)
{
    return QStringLiteral("touch '%1'\nn=0\nwhile [ ! -e '%2' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
                          "exec '%3' \"$@\"\n")
        .arg(begun, go, RealTool(QStringLiteral("mkntfs")))
        .toLocal8Bit();
}

// Delays the real tool by one second.
QByteArray SlowTool(const QString &name)
{
    return QStringLiteral("sleep 1\nexec '%1' \"$@\"\n").arg(RealTool(name)).toLocal8Bit();
}

// Must match the program's message exactly, since runs are judged by comparing whole log lines.
QString InUse(const QString &partition)
{
    return QStringLiteral("Partition %1 is in use by another job!").arg(partition);
}

QString Run::Dump() const
{
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromLocal8Bit(err);
}

// Escaping makes regex characters in the prefix literal, so only lines that start with it verbatim
// are counted.
int Run::Count(const QString &prefix) const
{
    return lines.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix))).size();
}

// The child starts at once. It gets the given disks and letters, the offscreen platform and an
// empty TAMSOR_TEST_AUTOANSWER. An inherited TAMSOR_TOOL_DIR is removed when no tools are given,
// and env is applied last so it overrides the rest. Stdout is discarded; stderr is kept for Wait.
Program::Program(const QString &logDir, const QString &disks, const QString &letters, const QString &tools,
                 const QStringList &args, const QMap<QString, QString> &env)
    : m_logDir(logDir)
{
    QDir().mkpath(logDir);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("TAMSOR_DISKS"), disks);
    e.insert(QStringLiteral("TAMSOR_LETTERS"), letters);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("TAMSOR_TEST_AUTOANSWER"), QString());
    if (tools.isEmpty())
        e.remove(QStringLiteral("TAMSOR_TOOL_DIR"));
    else
        e.insert(QStringLiteral("TAMSOR_TOOL_DIR"), tools);
    for (auto it = env.constBegin(); it != env.constEnd(); ++it)
        e.insert(it.key(), it.value());
    m_p.setProcessEnvironment(e);
    m_p.setStandardOutputFile(QProcess::nullDevice());
    m_p.start(testenv::binaryDir() + QStringLiteral("/tamsor"),
              QStringList{"/LOG", "/LOGPATH", logDir, "/LANGUAGE", "english"} + args);
}

Run Program::Wait()
{
    Run run;
    // On timeout or crash, the process is killed and a default Run is returned with no lines.
    if (!m_p.waitForFinished(120000) || m_p.exitStatus() != QProcess::NormalExit) {
        m_p.kill();
        m_p.waitForFinished(5000);
        return run;
    }
    run.exitCode = m_p.exitCode();
    run.err = m_p.readAllStandardError();
    // Reads only the first Log_*.log, so every Program needs a log folder of its own. It skips the
    // text up to the first '\n' and splits the rest on CRLF. For example, "h\na\r\nb\r\n" gives
    // "a" and "b" once the trailing empty piece is dropped.
    const QStringList logs = QDir(m_logDir).entryList({QStringLiteral("Log_*.log")}, QDir::Files);
    QFile f(m_logDir + QLatin1Char('/') + logs.value(0));
    if (!logs.isEmpty() && f.open(QIODevice::ReadOnly)) {
        const QByteArray body = f.readAll();
        run.lines = QString::fromUtf8(body.mid(body.indexOf('\n') + 1)).split(QStringLiteral("\r\n"));
        if (!run.lines.isEmpty() && run.lines.last().isEmpty())
            run.lines.removeLast();
    }
    return run;
}

// Passes only if one run succeeded and the other was refused with the in-use message, no Format
// line and the matching autoanswer error, and the target was formatted once in total. For example,
// the winner logs one format and the loser none, giving formats 1.
QString JudgeTwoRestores(const Run &a, const Run &b, const QString &target)
{
    int won = 0, refused = 0, formats = 0;
    for (const Run *r : {&a, &b}) {
        formats += r->Count(QStringLiteral("Format partition %1").arg(target));
        if (r->exitCode == 0 && r->Last() == QLatin1String("Restore Success!"))
            ++won;
        else if (r->exitCode == 1 && r->Last() == QLatin1String("Restore Failed!") && r->lines.contains(InUse(target))
                 && r->Count(QStringLiteral("Format partition")) == 0
                 && r->err.contains("autoanswer: error: Failed | Restore failed! " + InUse(target).toUtf8()))
            ++refused;
    }
    if (won == 1 && refused == 1 && formats == 1)
        return QString();
    // Qt Test cuts a failure's message short: the two runs whole go to the
    // error output.
    const QString both = a.Dump() + QStringLiteral("\n----\n") + b.Dump();
    std::fprintf(stderr, "two restores, judged wrong:\n%s\n", qPrintable(both));
    return both;
}

// Sets *missing only when the fixtures cannot be built, which lets the caller skip rather than
// fail. A non-empty return describes a failure.
QString LegacyDisks::Prepare(bool *missing)
{
    *missing = false;
    if (!m_tmp.isValid())
        return QStringLiteral("no temporary folder");
    source = fixtures::disk(QStringLiteral("mbr-legacy"));
    m_blank = fixtures::disk(QStringLiteral("blank-same-mbr-legacy"));
    if (source.isEmpty() || m_blank.isEmpty()) {
        *missing = true;
        return QStringLiteral("fixtures cannot be built here");
    }
    // The backups read a copy, so source and m_blank stay untouched for later cases.
    const JobDisks d = Make();
    ntfsImage = m_tmp.filePath(QStringLiteral("ntfs.bkp"));
    fatImage = m_tmp.filePath(QStringLiteral("fat.bkp"));
    for (const auto &[letter, image] : {std::pair{"N:", ntfsImage}, std::pair{"D:", fatImage}}) {
        Program backup(LogDir(), d.env(), kLetters, QString(),
                       {"/TYPE", "FULL_BACKUP", "/PARTITION", letter, "/IMAGEFILE", image, "/NOCONFIRM"});
        const Run run = backup.Wait();
        if (run.exitCode != 0)
            return run.Dump();
    }
    return QString();
}

// m_runs is shared with LogDir, so every folder name is unique, for example case1 then log2.
JobDisks LegacyDisks::Make()
{
    JobDisks d;
    d.dir = m_tmp.filePath(QStringLiteral("case%1").arg(++m_runs));
    QDir().mkpath(d.dir);
    d.source = fixtures::copyTo(source, d.dir, QStringLiteral("source.img"));
    d.target = fixtures::copyTo(m_blank, d.dir, QStringLiteral("target.img"));
    return d;
}

QString LegacyDisks::LogDir()
{
    return m_tmp.filePath(QStringLiteral("log%1").arg(++m_runs));
}

QString LegacyDisks::RestoreTwiceAtOnce(const JobDisks &d, int part, const QString &target, const QString &first,
                                        const QString &second, const QString &tools, const QStringList &args,
                                        const QMap<QString, QString> &env)
{
    // Both programs start before either is waited on, so they run concurrently. The target is
    // checked only when the judging passes.
    Program a(LogDir(), first, kLetters, tools, args, env);
    Program b(LogDir(), second, kLetters, tools, args, env);
    const Run ranFirst = a.Wait();
    const QString judged = JudgeTwoRestores(ranFirst, b.Wait(), target);
    return judged.isEmpty() ? CheckTarget(d, part) : judged;
}

QString LegacyDisks::CheckTarget(const JobDisks &d, int part)
{
    const fixtures::Partition p = fixtures::partition(d.target, part);
    const QString volume = d.dir + QStringLiteral("/checked.vol");
    if (!fixtures::extractPartition(d.target, p, volume))
        return QStringLiteral("cannot extract partition %1").arg(part);
    QString report;
    const bool ok = fixtures::checkVolume(volume, p.fs, &report);
    QFile::remove(volume);
    return ok ? QString() : report;
}

} // namespace apptest

namespace {

// Test programs run side by side, and the program's log and image catalogue
// live in one folder: each test program gets a folder of its own (gone when it
// ends), so none lists another's images on its restore page, and none writes
// into a shared or root folder. A test that wants a particular folder sets it.
void OwnLogFolder()
{
    // Static, so it is created once and its folder lasts until the test program exits.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tamsor-test-logs-XXXXXX"));
    g_AppSettings.LogFolder = dir.path();
    g_AppSettings.ImageListFolder = dir.path();
}

} // namespace

// Runs when the QCoreApplication is constructed, before any test uses the settings.
Q_COREAPP_STARTUP_FUNCTION(OwnLogFolder)
