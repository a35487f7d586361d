// One job per partition. Two restores started together onto one target, a
// backup or restore started while another job has the partition (in another
// process or on another thread of this one), and the same disk listed once
// as an image file and once as a loop device over it: the job that comes
// second is refused, saying that the partition is in use by another job, and
// the first ends sound. Also: a file-system check that finds faults fails the
// restore with what it found (and repairs nothing), one that cannot run is a
// warning, and a mounted or busy target is refused saying which.
//
// Small disks (the fixture mbr-legacy and a blank of its layout); the
// program is the built tamsor, run as a user runs it in unattended mode.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <unistd.h>

#include "app_helpers.h"
#include "appsettings.h"
#include "backupjob.h"
#include "engine/backupcore.h"
#include "engine/enginejob.h"
#include "fixtures.h"
#include "loopdevices.h"
#include "jobbuilder.h"
#include "jobrules.h"
#include "platform/platform.h"
#include "skip.h"
#include "startup.h"
#include "testenv.h"

namespace {

using apptest::InUse;
using apptest::JobDisks;
using apptest::LegacyDisks;
using apptest::Program;
using apptest::RealTool;
using apptest::Run;
using apptest::ToolDir;
using fixtures::Undo;

constexpr const char *kLetters = LegacyDisks::kLetters;
constexpr int kNtfsPart = LegacyDisks::kNtfsPart;
constexpr int kFatPart = LegacyDisks::kFatPart;

// Log lines sent by jobs on this (the main) thread, as "level:text".
class MainThreadLog
{
public:
    MainThreadLog() { s_live = this; }
    ~MainThreadLog() { s_live = nullptr; }
    QStringList lines;
    // Lets the live log (if any) and the live gate (if any) hear `job`.
    static void Watch(EngineJob *job)
    {
        if (apptest::JobGate *gate = apptest::JobGate::Live())
            gate->Attach(job);
        MainThreadLog *log = s_live;
        if (!log || QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        QObject::connect(job, &EngineJob::sigLogText, job, [log](QString text, int level) {
            log->lines << QStringLiteral("%1:%2").arg(level).arg(text);
        }, Qt::DirectConnection);
    }

private:
    static inline std::atomic<MainThreadLog *> s_live{nullptr};
};

} // namespace

class TestJobExclusion : public QObject
{
    Q_OBJECT

    LegacyDisks m_disks;

    JobDisks MakeDisks() { return m_disks.Make(); }
    QString LogDir() { return m_disks.LogDir(); }

    // Points this process at the disks (tables and disk list), with the system's tools.
    void UseDisks(const QString &disks, const QString &letters)
    {
        qputenv("TAMSOR_DISKS", disks.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", letters.toLocal8Bit());
        qunsetenv("TAMSOR_TOOL_DIR");
        PlatReloadDisks();
        BuildDiskList();
    }
    // A backup of `letter` in this process, set up as the program sets one
    // up: full, or an increment of `previous`.
    static bool Backup(QChar letter, const QString &image, const QString &previous = QString())
    {
        BackupChoice choice;
        choice.source = letter;
        choice.imagePath = image;
        choice.prevImagePath = previous;
        choice.compressLevel = 1;
        JobRequest job;
        if (!BuildBackupRequest(choice, "TestJobExclusion", &job))
            return false;
        BackupCore core;
        MainThreadLog::Watch(&core);
        return core.DoBackup(job.header, job.options, job.disk, job.partition);
    }
    static bool Restore(const QString &image, const QString &target)
    {
        BackupCore core;
        MainThreadLog::Watch(&core);
        return core.DoRestore(image, target, false, {});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(testenv::binaryDir() + QStringLiteral("/tamsor")), "the program is not built");
        bool missing = false;
        const QString failed = m_disks.Prepare(&missing);
        if (missing)
            TAMSOR_SKIP_MISSING(failed);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Two restores of one image onto one target, started together, many
    // times: one restores, the other is refused before it formats anything;
    // never two formats, and what is left checks clean.
    void twoRestoresAtOnce_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::newRow("FAT32") << "fat32";
        QTest::newRow("NTFS") << "ntfs";
    }
    void twoRestoresAtOnce()
    {
        QFETCH(QString, fs);
        const bool ntfs = fs == QLatin1String("ntfs");
        const QString target = ntfs ? QStringLiteral("U:") : QStringLiteral("T:");
        const int part = ntfs ? kNtfsPart : kFatPart;
        const JobDisks d = MakeDisks();
        // The format takes a second: the first restore holds the target
        // for longer than the second takes to start.
        const QString tools = ToolDir(d.dir, {{QStringLiteral("mkntfs"), apptest::SlowTool(QStringLiteral("mkntfs"))}});
        QVERIFY(!tools.isEmpty());
        const QStringList args{"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE",
                               ntfs ? m_disks.ntfsImage : m_disks.fatImage, "/NOCONFIRM"};
        for (int round = 0; round < 10; ++round) {
            const QString judged = m_disks.RestoreTwiceAtOnce(d, part, target, d.env(), d.env(), tools, args);
            QVERIFY2(judged.isEmpty(), qPrintable(judged));
        }
        const QString diffs = apptest::JudgeRestore(d, part, fs, m_disks.source);
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
        if (!ntfs)
            return;
        // The restored volume, as the check left it, mounts with ntfs-3g.
        if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/dev/fuse")) || RealTool(QStringLiteral("ntfs-3g")).isEmpty())
            TAMSOR_SKIP_MISSING("ntfs-3g cannot mount here");
        const QString volume = d.dir + QStringLiteral("/mounted.vol");
        const QString mnt = d.dir + QStringLiteral("/mnt");
        QVERIFY(fixtures::extractPartition(d.target, fixtures::partition(d.target, part), volume));
        QVERIFY(QDir().mkpath(mnt));
        const fixtures::ToolResult mounted = fixtures::run(QStringLiteral("ntfs-3g"), {volume, mnt});
        QVERIFY2(mounted.ok(), mounted.err.constData());
        const bool readable = QFile::exists(mnt + QStringLiteral("/hello.txt"));
        for (int i = 0; i < 50 && !fixtures::run(QStringLiteral("umount"), {mnt}).ok(); ++i)
            QThread::msleep(100);
        QVERIFY(readable);
    }

    // A job holds its partition while a second job wants it, from another
    // process or from another thread of this one. Backups may share a
    // source; a restore shares its target with nobody.
    void secondJob_data()
    {
        QTest::addColumn<QString>("first");  // runs on a thread of this process, held at its first state
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("inProcess"); // the second job on this thread, else in a process of its own
        QTest::addColumn<bool>("refused");
        for (const bool inProcess : {false, true}) {
            const char *where = inProcess ? "another thread" : "another process";
            QTest::addRow("restore during a restore, %s", where) << "restore" << "restore" << inProcess << true;
            QTest::addRow("backup during a restore, %s", where) << "restore" << "backup" << inProcess << true;
            QTest::addRow("restore during a backup, %s", where) << "backup" << "restore" << inProcess << true;
            QTest::addRow("backup during a backup, %s", where) << "backup" << "backup" << inProcess << false;
        }
    }
    void secondJob()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, inProcess);
        QFETCH(bool, refused);
        const JobDisks d = MakeDisks();
        UseDisks(d.env(), QString::fromLatin1(kLetters));
        const QString firstImage = d.dir + QStringLiteral("/first.bkp");
        const QString secondImage = d.dir + QStringLiteral("/second.bkp");
        const QByteArray before = fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size());

        std::atomic<bool> firstOk{false};
        apptest::JobGate gate(apptest::JobGate::HoldAtState);
        std::unique_ptr<QThread> job(QThread::create([&] {
            firstOk = first == QLatin1String("restore") ? Restore(m_disks.fatImage, QStringLiteral("T:"))
                                                        : Backup(QLatin1Char('T'), firstImage);
        }));
        job->start();
        // However the test leaves, the first job is let go and waited for.
        Undo finish;
        finish.Push([&] {
            gate.Release();
            job->wait();
        });
        QVERIFY(gate.WaitHeld());

        const bool restore = second == QLatin1String("restore");
        bool secondOk = false;
        QString why;
        if (inProcess) {
            MainThreadLog log;
            secondOk = restore ? Restore(m_disks.fatImage, QStringLiteral("T:")) : Backup(QLatin1Char('T'), secondImage);
            why = log.lines.join(QLatin1Char('\n'));
            if (refused)
                QVERIFY2(log.lines.contains(QStringLiteral("2:") + InUse(QStringLiteral("T:"))), qPrintable(why));
        } else {
            Program p(LogDir(), d.env(), kLetters, QString(),
                      restore ? QStringList{"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", m_disks.fatImage, "/NOCONFIRM"}
                              : QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "T:", "/IMAGEFILE", secondImage,
                                            "/NOCONFIRM"});
            const Run run = p.Wait();
            why = run.Dump();
            secondOk = run.exitCode == 0;
            if (refused) {
                QVERIFY2(run.exitCode == 1 && run.lines.contains(InUse(QStringLiteral("T:"))), qPrintable(why));
                QVERIFY2(run.err.contains((restore ? "autoanswer: error: Failed | Restore failed! "
                                                   : "autoanswer: error: Failed | Backup failed! ")
                                          + InUse(QStringLiteral("T:")).toUtf8()),
                         qPrintable(why));
            }
        }
        QVERIFY2(secondOk == !refused, qPrintable(why));
        if (refused && restore && first == QLatin1String("backup")) // the source the backup reads is untouched
            QCOMPARE(fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size()), before);
        if (refused && !restore)
            QVERIFY(!QFile::exists(secondImage));

        gate.Release();
        QVERIFY(job->wait(120000));
        QVERIFY(firstOk);
        if (first == QLatin1String("restore")) {
            const QString check = LegacyDisks::CheckTarget(d, kFatPart);
            QVERIFY2(check.isEmpty(), qPrintable(check));
        } else {
            QVERIFY(QFileInfo(firstImage).size() > 0);
        }
    }

    // The same disk listed once as its image file and once as a loop device
    // over that file: a job on the one and a job on the other collide.
    void imageAndLoopDevice_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("image first") << "T:" << "L:";
        QTest::newRow("loop device first") << "L:" << "T:";
    }
    void imageAndLoopDevice()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const JobDisks d = MakeDisks();
        Undo undo;
        const QString loop = fixtures::attachLoop({d.target}, undo);
        if (loop.isEmpty())
            TAMSOR_SKIP_MISSING("no loop devices here");
        const QString disks = d.env() + QLatin1Char(':') + loop;
        const QString letters = QStringLiteral("D=0:2,T=1:2,L=2:2");
        UseDisks(disks, letters);

        std::atomic<bool> firstOk{false};
        apptest::JobGate gate(apptest::JobGate::HoldAtState);
        std::unique_ptr<QThread> job(QThread::create([&] { firstOk = Restore(m_disks.fatImage, first); }));
        job->start();
        Undo finish;
        finish.Push([&] {
            gate.Release();
            job->wait();
        });
        QVERIFY(gate.WaitHeld());
        Program p(LogDir(), disks, letters, QString(),
                  {"/TYPE", "RESTORE", "/PARTITION", second, "/IMAGEFILE", m_disks.fatImage, "/NOCONFIRM"});
        const Run run = p.Wait();
        gate.Release();
        QVERIFY(job->wait(120000));
        QVERIFY2(run.exitCode == 1 && run.lines.contains(InUse(second)), qPrintable(run.Dump()));
        QCOMPARE(run.Count(QStringLiteral("Format partition")), 0);
        QVERIFY(firstOk);
        const QString check = LegacyDisks::CheckTarget(d, kFatPart);
        QVERIFY2(check.isEmpty(), qPrintable(check));
    }

    // A job holds the images it uses: a backup the image it writes (for
    // itself alone, from before its first volume to its last rename), an
    // increment the image it extends, a restore the images it reads. A
    // second job that wants one of them in a way the hold excludes, started
    // while the first holds it, is refused naming the image and writes
    // nothing; the first ends whole, and what it leaves restores.
    void imageHolds_data()
    {
        QTest::addColumn<QString>("first");  // on a thread of this process, held at its first state
        QTest::addColumn<QString>("second"); // in a process of its own
        QTest::addColumn<int>("firstSplit"); // volume size of the first job's image; 0: one volume
        QTest::addColumn<int>("secondSplit");
        QTest::newRow("full backup of the base during an increment of it") << "increment" << "full" << 0 << 0;
        QTest::newRow("increment of the base during a full backup to it") << "full" << "increment" << 0 << 0;
        QTest::newRow("two backups to one name, the first in volumes") << "full" << "full" << 100000 << 0;
        QTest::newRow("two backups to one name, the second in volumes") << "full" << "full" << 0 << 100000;
        QTest::newRow("restore of an image a backup replaces") << "full" << "restore" << 0 << 0;
        QTest::newRow("backup over an image a restore reads") << "restore" << "full" << 0 << 0;
    }
    void imageHolds()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, firstSplit);
        QFETCH(int, secondSplit);
        const JobDisks d = MakeDisks();
        UseDisks(d.env(), QString::fromLatin1(kLetters));
        const QString folder = d.dir + QStringLiteral("/images");
        QVERIFY(QDir().mkpath(folder));
        const QString base = folder + QStringLiteral("/base.bkp");
        const QString increment = folder + QStringLiteral("/inc.bkp");
        {
            Program made(LogDir(), d.env(), kLetters, QString(),
                         {"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", base, "/NOCONFIRM"});
            const Run run = made.Wait();
            QVERIFY2(run.exitCode == 0, qPrintable(run.Dump()));
        }
        const QByteArray baseBefore = apptest::FileHash(base);
        auto files = [&folder] {
            return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        };

        std::atomic<bool> firstOk{false};
        apptest::JobGate gate(apptest::JobGate::HoldAtState);
        if (firstSplit > 0)
            qputenv("TAMSOR_TEST_SPLIT_BYTES", QByteArray::number(firstSplit));
        std::unique_ptr<QThread> job(QThread::create([&] {
            if (first == QLatin1String("restore"))
                firstOk = Restore(base, QStringLiteral("U:"));
            else
                firstOk = Backup(QLatin1Char('N'), first == QLatin1String("full") ? base : increment,
                                 first == QLatin1String("full") ? QString() : base);
        }));
        job->start();
        Undo finish;
        finish.Push([&] {
            gate.Release();
            job->wait();
            qunsetenv("TAMSOR_TEST_SPLIT_BYTES");
        });
        QVERIFY(gate.WaitHeld());

        const QStringList filesBefore = files();
        const QByteArray targetBefore = apptest::FileHash(d.target);
        QStringList args{"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", base, "/NOCONFIRM"};
        if (second == QLatin1String("increment"))
            args = QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", increment,
                               "/PREVIMAGEFILE", base, "/NOCONFIRM"};
        else if (second == QLatin1String("restore"))
            args = QStringList{"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", base, "/NOCONFIRM"};
        QMap<QString, QString> env;
        if (secondSplit > 0)
            env.insert(QStringLiteral("TAMSOR_TEST_SPLIT_BYTES"), QString::number(secondSplit));
        Program p(LogDir(), d.env(), kLetters, QString(), args, env);
        const Run run = p.Wait();
        const QString inUse = QStringLiteral("The image %1 is in use by another job!").arg(base);
        QVERIFY2(run.exitCode == 1 && run.lines.contains(inUse), qPrintable(run.Dump()));
        QVERIFY2(run.err.contains((second == QLatin1String("restore") ? "autoanswer: error: Failed | Restore failed! "
                                                                      : "autoanswer: error: Failed | Backup failed! ")
                                  + inUse.toUtf8()),
                 qPrintable(run.Dump()));
        // Refused before it wrote anything.
        QCOMPARE(files(), filesBefore);
        QCOMPARE(apptest::FileHash(d.target), targetBefore);

        gate.Release();
        QVERIFY(job->wait(120000));
        qunsetenv("TAMSOR_TEST_SPLIT_BYTES");
        QVERIFY(firstOk);
        // No volume or hidden file of either job is left over.
        const QStringList left = files();
        QVERIFY2(left.filter(QRegularExpression(QStringLiteral("^\\."))).isEmpty(), qPrintable(left.join(' ')));
        if (first != QLatin1String("full") || firstSplit == 0)
            QCOMPARE(left, first == QLatin1String("increment") ? QStringList({"base.bkp", "inc.bkp"})
                                                                 : QStringList({"base.bkp"}));
        else
            QVERIFY2(left.size() > 1, qPrintable(left.join(' ')));
        if (first == QLatin1String("restore")) {
            QCOMPARE(apptest::FileHash(base), baseBefore);
        } else {
            // What the first job made restores.
            Program restore(LogDir(), d.env(), kLetters, QString(),
                            {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE",
                             first == QLatin1String("increment") ? increment : base, "/NOCONFIRM"});
            const Run restored = restore.Wait();
            QVERIFY2(restored.exitCode == 0, qPrintable(restored.Dump()));
        }
        const QString diffs = apptest::JudgeRestore(d, kNtfsPart, QStringLiteral("ntfs"), m_disks.source);
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
    }

    // A backup killed while its volumes take their names leaves hidden
    // files; the next backup of the name, with the holds, still finishes
    // what the killed one began and leaves one whole image.
    void killedBackupThenNext()
    {
        const JobDisks d = MakeDisks();
        const QString folder = d.dir + QStringLiteral("/images");
        QVERIFY(QDir().mkpath(folder));
        const QString image = folder + QStringLiteral("/base.bkp");
        const QStringList args{"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/NOCONFIRM"};
        const QMap<QString, QString> split{{QStringLiteral("TAMSOR_TEST_SPLIT_BYTES"), QStringLiteral("100000")}};
        {
            Program older(LogDir(), d.env(), kLetters, QString(), args, split);
            QCOMPARE(older.Wait().exitCode, 0);
        }
        QMap<QString, QString> killed = split;
        killed.insert(QStringLiteral("TAMSOR_TEST_KILL_AT_RENAME"), QStringLiteral("2"));
        Program dies(LogDir(), d.env(), kLetters, QString(), args, killed);
        QCOMPARE(dies.Wait().exitCode, -2); // ended by its signal
        auto hidden = [&folder] { return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden); };
        QVERIFY(!hidden().isEmpty());
        Program next(LogDir(), d.env(), kLetters, QString(), args);
        const Run run = next.Wait();
        QVERIFY2(run.exitCode == 0 && run.Last() == QLatin1String("Backup Success!"), qPrintable(run.Dump()));
        QVERIFY2(hidden().isEmpty(), qPrintable(hidden().join(' ')));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"base.bkp"});
        Program restore(LogDir(), d.env(), kLetters, QString(),
                        {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", image, "/NOCONFIRM"});
        QCOMPARE(restore.Wait().exitCode, 0);
        const QString diffs = apptest::JudgeRestore(d, kNtfsPart, QStringLiteral("ntfs"), m_disks.source);
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
    }

    // A check that finds faults fails the restore: the log has what the
    // checker said, the box that the partition was restored but its check
    // failed, and the damage is left for the user to see (nothing is
    // repaired behind their back). A check that cannot run is a warning.
    void checkAfterRestore_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("script"); // runs before the real tool; $dev is the volume
        QTest::addColumn<QString>("finding");   // a line of the log; empty: the restore succeeds
        QTest::newRow("FAT32, dirty bit")
            << "fat32" << "fsck.fat" << QByteArray("printf '\\001' | dd of=\"$dev\" bs=1 seek=65 conv=notrunc status=none\n")
            << "fsck.fat: Dirty bit is set. Fs was not properly unmounted and some data may be corrupt.";
        QTest::newRow("NTFS, backup boot sector")
            << "ntfs" << "ntfsfix"
            << QByteArray("[ \"$1\" = -n ] && dd if=/dev/zero of=\"$dev\" bs=512 seek=$(($(BLOCKDEV --getsize64 "
                          "\"$dev\") / 512 - 1)) count=1 conv=notrunc status=none\n")
            << "ntfsfix: Checking the alternate boot sector... BAD";
        QTest::newRow("no loop device") << "fat32" << "losetup" << QByteArray("exit 1\n") << QString();
    }
    void checkAfterRestore()
    {
        QFETCH(QString, fs);
        QFETCH(QString, tool);
        QFETCH(QByteArray, script);
        QFETCH(QString, finding);
        const bool ntfs = fs == QLatin1String("ntfs");
        const QString target = ntfs ? QStringLiteral("U:") : QStringLiteral("T:");
        const JobDisks d = MakeDisks();
        if (!fixtures::run(QStringLiteral("losetup"), {QStringLiteral("--find")}).ok())
            TAMSOR_SKIP_MISSING("no loop devices here");
        script.replace("BLOCKDEV", RealTool(QStringLiteral("blockdev")).toLocal8Bit());
        const QString tools =
            ToolDir(d.dir, {{tool, "for a; do dev=$a; done\n" + script + "exec '" + RealTool(tool).toLocal8Bit() +
                                       "' \"$@\"\n"}});
        QVERIFY(!tools.isEmpty());
        Program p(LogDir(), d.env(), kLetters, tools,
                  {"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE", ntfs ? m_disks.ntfsImage : m_disks.fatImage,
                   "/NOCONFIRM"});
        const Run run = p.Wait();
        const fixtures::Partition part = fixtures::partition(d.target, ntfs ? kNtfsPart : kFatPart);
        if (finding.isEmpty()) {
            QVERIFY2(run.exitCode == 0 && run.Last() == QLatin1String("Restore Success!"), qPrintable(run.Dump()));
            QVERIFY2(run.lines.contains(QStringLiteral("Partition %1 was restored but not checked: no loop device could "
                                                       "be set up for it").arg(target)),
                     qPrintable(run.Dump()));
            const QString check = LegacyDisks::CheckTarget(d, part.number);
            QVERIFY2(check.isEmpty(), qPrintable(check));
            return;
        }
        const QString failed = QStringLiteral("Partition %1 was restored, but its file system check failed!").arg(target);
        QVERIFY2(run.exitCode == 1 && run.Last() == QLatin1String("Restore Failed!"), qPrintable(run.Dump()));
        QVERIFY2(run.lines.contains(QStringLiteral("Check partition %1 failed!").arg(target)), qPrintable(run.Dump()));
        QVERIFY2(run.lines.contains(finding), qPrintable(run.Dump()));
        QVERIFY2(run.lines.contains(failed), qPrintable(run.Dump()));
        QVERIFY2(!run.lines.contains(QStringLiteral("Restore Success!")), qPrintable(run.Dump()));
        QVERIFY2(run.err.contains("autoanswer: error: Failed | Restore failed! " + failed.toUtf8()), run.err.constData());
        // The damage is still there.
        QFile disk(d.target);
        QVERIFY(disk.open(QIODevice::ReadOnly));
        if (ntfs) {
            QVERIFY(disk.seek(part.start + part.length - 512));
            QCOMPARE(disk.read(512), QByteArray(512, '\0'));
        } else {
            QVERIFY(disk.seek(part.start + 0x41));
            QCOMPARE(disk.read(1).at(0) & 1, 1);
        }
    }

    // A target that is mounted, or held open by another process, is refused
    // saying which, and left as it was.
    void busyTarget_data()
    {
        QTest::addColumn<bool>("mount");
        QTest::newRow("mounted") << true;
        QTest::newRow("held open") << false;
    }
    void busyTarget()
    {
        QFETCH(bool, mount);
        if (::geteuid() != 0)
            TAMSOR_SKIP_MISSING("loop devices need root");
        const JobDisks d = MakeDisks();
        const fixtures::Partition part = fixtures::partition(d.target, kNtfsPart);
        Undo undo;
        const QString loop = fixtures::attachLoop(
            {"--offset", QString::number(part.start), "--sizelimit", QString::number(part.length), d.target}, undo);
        if (loop.isEmpty())
            TAMSOR_SKIP_MISSING("no loop devices here");
        fixtures::OpenHolder holder;
        const QString mnt = d.dir + QStringLiteral("/mnt");
        QString expected;
        if (mount) {
            QDir().mkpath(mnt);
            if (!QFile::exists(QStringLiteral("/dev/fuse")) || !fixtures::run(QStringLiteral("ntfs-3g"), {loop, mnt}).ok())
                TAMSOR_SKIP_MISSING("ntfs-3g cannot mount here");
            undo.Push([mnt] { fixtures::unmount(mnt); });
            expected = QStringLiteral("Partition U: is mounted at %1!").arg(mnt);
        } else {
            QVERIFY(holder.Start(loop));
            expected = QStringLiteral("Partition U: is held open by another process (sleep, pid %1)!").arg(holder.Pid());
        }
        const QByteArray before = fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size());
        Program p(LogDir(), d.env(), kLetters, QString(),
                  {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", m_disks.ntfsImage, "/NOCONFIRM"});
        const Run run = p.Wait();
        QVERIFY2(run.exitCode == 1, qPrintable(run.Dump()));
        QVERIFY2(run.lines.contains(QStringLiteral("Lock parition failed!")), qPrintable(run.Dump()));
        QVERIFY2(run.lines.contains(expected), qPrintable(run.Dump()));
        QVERIFY2(run.err.contains("autoanswer: error: Failed | Restore failed! " + expected.toUtf8()),
                 run.err.constData());
        QCOMPARE(fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size()), before);
    }
};

QTEST_GUILESS_MAIN(TestJobExclusion)
#include "tst_jobexclusion.moc"
