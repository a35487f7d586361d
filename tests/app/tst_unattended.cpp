// The unattended mode as a user runs it: the built program on fixture disks,
// in a child process under the offscreen platform, its boxes answered through
// TAMSOR_TEST_AUTOANSWER. Backups are judged by the image chain, the log and
// the catalogue; restores by the real file-system checkers and by comparing
// every file with the source fixture's manifest. The dialog's own behaviour
// while a job runs (Escape, close, Cancel) and its screenshots are tested in
// this process, with the job thread held at its first log line.

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_helpers.h"
#include "autoanswer.h"
#include "appsettings.h"
#include "backupcorethread.h"
#include "bmessagebox.h"
#include "cprogressbar.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagelist.h"
#include "engine/enginejob.h"
#include "engine/wantedimage.h"
#include "fixtures.h"
#include "jobrules.h"
#include "logfile.h"
#include "platform/platform.h"
#include "rastimargs.h"
#include "rastimprocdlg.h"
#include "startbkwidget.h"
#include "startup.h"
#include "testenv.h"
#include "skip.h"

namespace {

using apptest::kJobLetters;
constexpr int kNtfsPart = apptest::kJobNtfsPart;
constexpr int kFatPart = apptest::kJobFatPart;

struct Run {
    bool finished = false;
    int exitCode = -2;
    int endedBy = 0;      // the signal that ended the process, 0 when it exited
    QByteArray err;       // the program's error output (the autoanswer lines among it)
    QStringList lines;    // log file lines after the start line
    QString catalogue;    // ImageList.xml of the log folder, empty when none
};

// Whether a text holds Chinese characters (a translated text does).
bool HasHan(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han)
            return true;
    }
    return false;
}

using apptest::FileHash;

// Signals a run receives once the job holds at `step` (TAMSOR_TEST_HOLD):
// each after the log says the one before it was heard.
struct Stop {
    QString step;
    QList<int> signalNumbers;
    bool together = false; // all at once, as `timeout` sends one to the program and again to its group
    QList<int> ignored;    // the program is started with these ignored, as nohup starts it
    int holdMs = -1;       // how long the step holds at most (TAMSOR_TEST_HOLD_MS), -1 its default
};

const char *SignalName(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "?";
}

// The loop devices over files of `dir`, as the kernel lists them.
QStringList LoopsOver(const QString &dir)
{
    QStringList loops;
    const QStringList names = QDir(QStringLiteral("/sys/block")).entryList({QStringLiteral("loop*")}, QDir::Dirs);
    for (const QString &name : names) {
        QFile f(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
        if (f.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(f.readAll()).startsWith(dir))
            loops << name;
    }
    return loops;
}

} // namespace

class TestUnattended : public QObject
{
    Q_OBJECT

private:
    QString m_sourceFixture;
    QString m_blankFixture;
    QTemporaryDir m_tmp;
    int m_runs = 0;

    using Disks = apptest::JobDisks;
    // Fresh copies of both disks in a folder of their own.
    Disks MakeDisks();
    // headless: no display at all (DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM unset) and no answers: the program runs without windows.
    // fileSizeLimit: the child's RLIMIT_FSIZE, with SIGXFSZ at its default
    // action, as a shell gives it (-1: none).
    // stop: the job is held at its step and sent its signals (none: it runs
    // on its own).
    Run Tamsor(const Disks &disks, const QStringList &args, const QString &answers, bool headless = false,
               qint64 fileSizeLimit = -1, const Stop &stop = Stop());
    // Extracts partition `part` of the target disk, checks it with the
    // file-system checker and compares every file with the source's partition.
    // The expected files come from `expected`'s manifest (the source fixture by default).
    void JudgeRestore(const Disks &disks, int part, const QString &fs, const QString &expected = QString());
    QString m_lastLogDir;

private slots:
    void initTestCase();

    void demoDiskAsTheReadmeShows();
    void roundTrip_data();
    void roundTrip();
    void restoreMbrWritesBootCode_data();
    void restoreMbrWritesBootCode();
    void confirmationQuestion_data();
    void confirmationQuestion();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void catalogueAfterBackups();
    void incrementalChain_data();
    void incrementalChain();
    void siblingOfPreviousImage();
    void incrementRefusals_data();
    void incrementRefusals();
    void mountedPartitions();
    void replacementKilledOrFailed_data();
    void replacementKilledOrFailed();
    void missingVolume_data();
    void missingVolume();
    void damagedDataSets();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void failureAfterFormat();
    void afterFormatFailuresSayWhy_data();
    void afterFormatFailuresSayWhy();
    void signalStopsTheJob_data();
    void signalStopsTheJob();
    void ignoredSignalStaysIgnored();
    void jobObjectRefusesUnknownFileSystem_data();
    void jobObjectRefusesUnknownFileSystem();
    void jobObjectRestoreChecksFirstVolume_data();
    void jobObjectRestoreChecksFirstVolume();

    void escapeAndCloseOnlyAskToCancel();
    void jobEndClosesAnOpenCancelQuestion();
    void screenshots();
};

void TestUnattended::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_sourceFixture = fixtures::disk(QStringLiteral("mbr-basic"));
    m_blankFixture = fixtures::disk(QStringLiteral("blank-same"));
    QVERIFY(!m_sourceFixture.isEmpty());
    QVERIFY(!m_blankFixture.isEmpty());
    QVERIFY2(QFile::exists(testenv::binaryDir() + QStringLiteral("/tamsor")), "the program is not built");
}

TestUnattended::Disks TestUnattended::MakeDisks()
{
    return apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/run%1").arg(++m_runs));
}

Run TestUnattended::Tamsor(const Disks &disks, const QStringList &args, const QString &answers, bool headless,
                           qint64 fileSizeLimit, const Stop &stop)
{
    Run run;
    m_lastLogDir = disks.dir + QStringLiteral("/log%1").arg(++m_runs);
    QDir().mkpath(m_lastLogDir);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMSOR_DISKS"), disks.env());
    env.insert(QStringLiteral("TAMSOR_LETTERS"), QString::fromLatin1(kJobLetters));
    if (headless) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TAMSOR_TEST_AUTOANSWER"})
            env.remove(QLatin1String(name));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAMSOR_TEST_AUTOANSWER"), answers);
    }
    if (!stop.step.isEmpty())
        env.insert(QStringLiteral("TAMSOR_TEST_HOLD"), stop.step);
    if (stop.holdMs >= 0)
        env.insert(QStringLiteral("TAMSOR_TEST_HOLD_MS"), QString::number(stop.holdMs));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    if (fileSizeLimit >= 0) {
        p.setChildProcessModifier([fileSizeLimit] {
            // An ignored signal stays ignored across exec: the program must
            // ignore it itself.
            ::signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(fileSizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    } else if (!stop.ignored.isEmpty()) {
        p.setChildProcessModifier([ignored = stop.ignored] {
            for (int sig : ignored)
                ::signal(sig, SIG_IGN);
        });
    }
    p.start(testenv::binaryDir() + QStringLiteral("/tamsor"),
            QStringList{"/LOG", "/LOGPATH", m_lastLogDir, "/LANGUAGE", "english"} + args);
    if (!p.waitForStarted(10000))
        return run;
    if (!stop.signalNumbers.isEmpty()) {
        QString step = stop.step;
        if (step.endsWith(QLatin1Char('!')))
            step.chop(1);
        const QByteArray held = "tamsor test: held at " + step.toLatin1();
        QElapsedTimer waited;
        waited.start();
        while (!run.err.contains(held) && p.state() == QProcess::Running && waited.elapsed() < 60000) {
            p.waitForReadyRead(50);
            run.err += p.readAllStandardError();
        }
        const pid_t pid = pid_t(p.processId());
        for (int i = 0; i < stop.signalNumbers.size() && p.state() == QProcess::Running; ++i) {
            const int sig = stop.signalNumbers.at(i);
            ::kill(pid, sig);
            if (i + 1 == stop.signalNumbers.size() || stop.together || stop.ignored.contains(sig))
                continue;
            // The next one only once this one was heard, and later than the
            // program takes for the same one delivered twice.
            const QByteArray heard = "Signal " + QByteArray(SignalName(sig)) + ": the job stops";
            QThread::msleep(400);
            waited.restart();
            for (bool logged = false; !logged && waited.elapsed() < 30000; QThread::msleep(20)) {
                for (const QString &log : QDir(m_lastLogDir).entryList({QStringLiteral("Log_*.log")}, QDir::Files)) {
                    QFile f(m_lastLogDir + QLatin1Char('/') + log);
                    logged = logged || (f.open(QIODevice::ReadOnly) && f.readAll().contains(heard));
                }
            }
        }
    }
    run.finished = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::CrashExit) {
        run.endedBy = p.exitCode();
    }
    run.exitCode = p.exitCode();
    run.err += p.readAllStandardError();
    const QStringList logs = QDir(m_lastLogDir).entryList({QStringLiteral("Log_*.log")}, QDir::Files);
    if (!logs.isEmpty()) {
        QFile f(m_lastLogDir + QLatin1Char('/') + logs.first());
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray body = f.readAll();
            run.lines = QString::fromUtf8(body.mid(body.indexOf('\n') + 1)).split(QStringLiteral("\r\n"));
            if (!run.lines.isEmpty() && run.lines.last().isEmpty())
                run.lines.removeLast();
        }
    }
    QFile cat(m_lastLogDir + QStringLiteral("/ImageList.xml"));
    if (cat.open(QIODevice::ReadOnly))
        run.catalogue = QString::fromUtf8(cat.readAll());
    return run;
}

void TestUnattended::JudgeRestore(const Disks &disks, int part, const QString &fs, const QString &expected)
{
    const QString diffs = apptest::JudgeRestore(disks, part, fs, expected.isEmpty() ? m_sourceFixture : expected);
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
}

// ---------------------------------------------------------------- round trips

void TestUnattended::roundTrip_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QString>("source");   // "/PARTITION" of the backup
    QTest::addColumn<QString>("target");   // "/PARTITION" of the restore
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("headless"); // no display: no windows, boxes and progress on the error output

    QTest::newRow("FAT32 fast") << "fat32" << "E:" << "T:" << QStringList() << false;
    QTest::newRow("FAT32 normal, password, comment")
        << "fat32" << "e" << "T"
        << QStringList{"/COMPRESSLEVEL", "normal", "/PASSWORD", "密码abc123", "/COMMENT", " weekly "} << false;
    QTest::newRow("FAT32 high, 4GB, by reference") << "fat32" << "[0:2]" << "[1:2]"
                                                   << QStringList{"/COMPRESSLEVEL", "HIGH", "/FIXSIZE", "4GB"} << false;
    QTest::newRow("NTFS fast") << "ntfs" << "N:" << "U:" << QStringList() << false;
    QTest::newRow("NTFS high, password") << "ntfs" << "N" << "U"
                                         << QStringList{"/COMPRESSLEVEL", "High", "/PASSWORD", "secret99"} << false;
    // Switches given again with the same value change nothing; a password of
    // "?" is one like any other (an earlier version made an emoji password's
    // digest from it).
    QTest::newRow("FAT32 without a display, switches repeated, password of question marks")
        << "fat32" << "E:" << "T:"
        << QStringList{"/PASSWORD", "??????", "/LANGUAGE", "ENGLISH", "/NOCONFIRM", "/LOG", "/PARTITION", "e"} << true;
    QTest::newRow("NTFS without a display") << "ntfs" << "N:" << "U:" << QStringList{"/PASSWORD", "secret99"} << true;
}

void TestUnattended::roundTrip()
{
    QFETCH(QString, fs);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QStringList, options);
    QFETCH(bool, headless);
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/img/a.bkp");
    QDir().mkpath(disks.dir + QStringLiteral("/img"));
    // The outcome box as the run shows it.
    const QByteArray successBox = headless ? "tamsor: Success: " : "autoanswer: information: Success | ";

    const Run backup = Tamsor(disks, QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", source, "/IMAGEFILE", image,
                                                 "/NOCONFIRM"} + options,
                              QString(), headless);
    QVERIFY(backup.finished);
    QVERIFY2(backup.exitCode == 0, backup.err.constData());
    QCOMPARE(backup.lines.value(backup.lines.size() - 1), QStringLiteral("Backup Success!"));
    QVERIFY(backup.lines.contains(QStringLiteral("dstination: %1").arg(image)));
    QVERIFY2(backup.err.contains(successBox + "Backup success!"), backup.err.constData());
    if (headless) {
        // Progress as lines, and no debug echo of the log.
        QVERIFY2(backup.err.split('\n').contains("tamsor: Get boot code information"), backup.err.constData());
        QVERIFY2(!backup.err.contains("\"it's auto proc\""), backup.err.constData());
    }
    QVERIFY(!backup.err.contains("confirm"));
    QVERIFY(QFileInfo(image).size() > 0);
    QStringList listed;
    QVERIFY(ReadImageList(m_lastLogDir + QStringLiteral("/ImageList.xml"), &listed));
    QCOMPARE(listed, QStringList{image});
    // "4GB" on a destination that is no FAT file system keeps 4 GiB volumes.
    if (options.contains(QStringLiteral("4GB")))
        QVERIFY(backup.lines.contains(QStringLiteral("divide volume: 4294967296")));
    else
        QVERIFY(backup.lines.contains(QStringLiteral("divide volume: -1")));

    const QByteArray sourceBefore = FileHash(disks.source);
    QStringList restoreArgs{"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE", image, "/NOCONFIRM"};
    const int pw = options.indexOf(QStringLiteral("/PASSWORD"));
    if (pw >= 0)
        restoreArgs << "/PASSWORD" << options.at(pw + 1);
    const Run restore = Tamsor(disks, restoreArgs, QString(), headless);
    QVERIFY(restore.finished);
    QVERIFY2(restore.exitCode == 0, restore.err.constData());
    QCOMPARE(restore.lines.value(restore.lines.size() - 1), QStringLiteral("Restore Success!"));
    QVERIFY2(restore.err.contains(successBox + "Restore success!"), restore.err.constData());
    QCOMPARE(FileHash(disks.source), sourceBefore);
    JudgeRestore(disks, fs == QLatin1String("ntfs") ? kNtfsPart : kFatPart, fs);
}

// The README's first example: the demo disk made by scripts/demo-disk.sh in
// a fresh data folder, backed up and restored onto its spare partitions.
void TestUnattended::demoDiskAsTheReadmeShows()
{
    const QString data = m_tmp.path() + QStringLiteral("/xdg");
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    maker.setProcessEnvironment(env);
    const QString script = testenv::sourceDir() + QStringLiteral("/scripts/demo-disk.sh");
    maker.start(QStringLiteral("/bin/bash"), {script});
    QVERIFY(maker.waitForFinished(120000));
    QVERIFY2(maker.exitCode() == 0, maker.readAllStandardError().constData());
    const QString image = QString::fromLocal8Bit(maker.readAllStandardOutput()).trimmed();
    QCOMPARE(image, data + QStringLiteral("/tamsor/demo-disk.img"));
    maker.start(QStringLiteral("/bin/bash"), {script, QStringLiteral("--letters")});
    QVERIFY(maker.waitForFinished(30000));
    const QString letters = QString::fromLocal8Bit(maker.readAllStandardOutput()).trimmed();
    QCOMPARE(letters, QStringLiteral("C=0:1,D=0:2,E=0:3,F=0:4"));

    const QString out = m_tmp.path() + QStringLiteral("/tamsor-demo");
    QDir().mkpath(out);
    auto tamsor = [&](const QStringList &args) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("TAMSOR_DISKS"), image);
        e.insert(QStringLiteral("TAMSOR_LETTERS"), letters);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("TAMSOR_TEST_AUTOANSWER"), QString());
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(testenv::binaryDir() + QStringLiteral("/tamsor"), QStringList{"/LOG", "/LOGPATH", out} + args);
        return p.waitForFinished(120000) ? p.exitCode() : -2;
    };
    QCOMPARE(tamsor({"/TYPE", "FULL_BACKUP", "/PARTITION", "D:", "/IMAGEFILE", out + "/fat.bkp", "/NOCONFIRM"}), 0);
    QCOMPARE(tamsor({"/TYPE", "RESTORE", "/PARTITION", "F:", "/IMAGEFILE", out + "/fat.bkp", "/NOCONFIRM"}), 0);
    QCOMPARE(tamsor({"/TYPE", "FULL_BACKUP", "/PARTITION", "C:", "/IMAGEFILE", out + "/ntfs.bkp", "/COMPRESSLEVEL",
                     "High", "/PASSWORD", "secret99", "/NOCONFIRM"}),
             0);
    QCOMPARE(tamsor({"/TYPE", "RESTORE", "/PARTITION", "E:", "/IMAGEFILE", out + "/ntfs.bkp", "/PASSWORD", "secret99",
                     "/NOCONFIRM"}),
             0);

    // Both spare partitions now hold the demo files.
    QByteArray numbers;
    for (int i = 1; i <= 20000; ++i)
        numbers += QByteArray::number(i) + '\n';
    const QString fatAt = image + QStringLiteral("@@%1").arg(174080LL * 512);
    const fixtures::ToolResult fat = fixtures::run(QStringLiteral("mtype"), {"-i", fatAt, "::/docs/numbers.txt"});
    QVERIFY2(fat.ok(), fat.err.constData());
    QCOMPARE(fat.out, numbers);
    fixtures::Partition spare;
    spare.number = 3;
    spare.start = 124928LL * 512;
    spare.length = 49152LL * 512;
    const QString ntfsVolume = m_tmp.path() + QStringLiteral("/demo-spare.ntfs");
    QVERIFY(fixtures::extractPartition(image, spare, ntfsVolume));
    const fixtures::ToolResult ntfs = fixtures::run(QStringLiteral("ntfscat"), {ntfsVolume, "numbers.txt"});
    QVERIFY2(ntfs.ok(), ntfs.err.constData());
    QCOMPARE(ntfs.out, numbers);
    QStringList listed;
    QVERIFY(ReadImageList(out + QStringLiteral("/ImageList.xml"), &listed));
    QCOMPARE(listed, (QStringList{out + "/ntfs.bkp", out + "/fat.bkp"}));
}

void TestUnattended::restoreMbrWritesBootCode_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused"); // the disk refuses the write of its first sector
    QTest::newRow("FAT32") << "E:" << "T:" << false;
    QTest::newRow("NTFS") << "N:" << "U:" << false;
    QTest::newRow("FAT32, the disk refuses the write") << "E:" << "T:" << true;
    QTest::newRow("NTFS, the disk refuses the write") << "N:" << "U:" << true;
}

// "/RESTOREMBR" puts the source disk's boot code (the first 440 bytes of its
// first sector) onto the target disk and leaves the target's partition table.
// A boot code asked for and not written fails the job: the partition was
// restored, its disk may not start.
void TestUnattended::restoreMbrWritesBootCode()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, refused);
    const Disks disks = MakeDisks();
    QByteArray code(440, '\0');
    for (int i = 0; i < code.size(); ++i)
        code[i] = char((i * 37 + 11) & 0xff);
    {
        QFile f(disks.source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(code), qint64(440));
    }
    QFile t(disks.target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    const QByteArray targetSector = t.read(512);
    t.close();

    const QString image = disks.dir + QStringLiteral("/mbr.bkp");
    QCOMPARE(Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", source, "/IMAGEFILE", image, "/NOCONFIRM"},
                    QString())
                 .exitCode,
             0);
    if (refused)
        qputenv("TAMSOR_TEST_DISK_WRITE_FAILS", "1");
    const Run restore = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE", image, "/RESTOREMBR",
                                       "/NOCONFIRM"},
                               QString());
    qunsetenv("TAMSOR_TEST_DISK_WRITE_FAILS");
    QVERIFY(restore.finished);
    QVERIFY(restore.lines.contains(QStringLiteral("Restore MBR: Yes")));
    QVERIFY(t.open(QIODevice::ReadOnly));
    const QByteArray sector = t.read(512);
    const bool ntfs = source == QLatin1String("N:");
    if (!refused) {
        QVERIFY2(restore.exitCode == 0, restore.err.constData());
        QCOMPARE(sector.left(440), code);
        QCOMPARE(sector.mid(440), targetSector.mid(440));
        return;
    }
    QCOMPARE(restore.exitCode, 1);
    QCOMPARE(sector, targetSector);
    const QString notWritten =
        QStringLiteral("The partition %1 was restored, but its boot code was not written!").arg(target);
    QVERIFY2(restore.err.contains("autoanswer: error: Failed | Restore failed! " + notWritten.toUtf8()),
             restore.err.constData());
    const int at = restore.lines.indexOf(QStringLiteral("Restore MBR failed! (Input/output error)"));
    QVERIFY2(at >= 0, qPrintable(restore.lines.join(QLatin1Char('\n'))));
    QCOMPARE(restore.lines.mid(at + 1), (QStringList{notWritten, QStringLiteral("Restore Failed!")}));
    // Everything else was restored.
    JudgeRestore(disks, ntfs ? kNtfsPart : kFatPart, ntfs ? QStringLiteral("ntfs") : QStringLiteral("fat32"));
}

// ---------------------------------------------------------------- questions

void TestUnattended::confirmationQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("No quits before anything is written") << "no" << 255;
    QTest::newRow("Escape counts as No") << "esc" << 255;
    QTest::newRow("Yes runs the job") << "yes" << 0;
    // With the seam on but no answer left, the question is answered No.
    QTest::newRow("no answer given") << "" << 255;
}

void TestUnattended::confirmationQuestion()
{
    QFETCH(QString, answer);
    QFETCH(int, exitCode);
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/a.bkp");
    const Run run = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image}, answer);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.err.contains("autoanswer: information: Backup confirm | Do you want to Backup?  \"Yes\" to continue, "
                             "\"No\" to quit! -> " + (answer.isEmpty() ? QByteArray("(second button)") : answer.toUtf8())));
    QCOMPARE(QFileInfo::exists(image), exitCode == 0);
    QCOMPARE(run.lines.contains(QStringLiteral("start backup")), exitCode == 0);
    QCOMPARE(run.catalogue.contains(image), exitCode == 0);
}

// Every job that does not start says why: the box (or, without a display, its
// line on the error output), the reason as the log's last error line, then
// the outcome line last, and the exit code -1. Nothing is written.
void TestUnattended::refusalsSayWhy_data()
{
    QTest::addColumn<QString>("image");      // "protected", "plain" (made by a backup), "text", "empty", "missing",
                                             // "fifo", "source disk" or "target disk" (that disk's file is moved there)
    QTest::addColumn<QStringList>("args");   // @IMG the image path, @DIR the run's folder
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QStringList>("shown");  // texts the error output must hold
    QTest::addColumn<QString>("reason");     // the log's line before the outcome
    QTest::addColumn<QString>("outcome");    // the log's last line

    const QStringList restore{"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", "@IMG"};
    const QStringList backup{"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", "@IMG"};
    const QString notRestored = QStringLiteral("Restore not started!");
    const QString refusedLine = QStringLiteral("The command line was refused, no job was started.");
    const QString refusedBox = QStringLiteral("tamsor: Error: The command line was refused, no job was started:\n");

    QTest::newRow("wrong password")
        << "protected" << restore + QStringList{"/NOCONFIRM", "/PASSWORD", "secret98"} << "" << false
        << QStringList{"autoanswer: information: Password | Your input password is invalid!"}
        << "The password given with /PASSWORD does not open the image @IMG!" << notRestored;
    QTest::newRow("no password for a protected image")
        << "protected" << restore + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: information: Password | The image x.bkp is protected by a password: give it with "
                       "/PASSWORD!"}
        << "The image @IMG is protected by a password: give it with /PASSWORD!" << notRestored;
    QTest::newRow("missing image")
        << "missing" << restore + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | Open Image file x.bkp failed!"} << "Open Image file @IMG failed!"
        << notRestored;
    QTest::newRow("text file")
        << "text" << restore + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | Image file x.bkp is invalide!"} << "Image file @IMG is invalide!"
        << notRestored;
    QTest::newRow("empty file")
        << "empty" << restore + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | Image file x.bkp is invalide!"} << "Image file @IMG is invalide!"
        << notRestored;
    QTest::newRow("No to the restore question, which names the target")
        << "plain" << restore << "no" << false
        << QStringList{"autoanswer: information: Restore confirm | The partition T: \"BLANK\" (48.00 MB) will be "
                       "overwritten with the image @IMG! Do you want to restore?",
                       "-> no"}
        << "The question was answered No: the job was not started." << notRestored;
    QTest::newRow("No to a backup over an existing file, which the question names")
        << "plain" << backup << "no" << false
        << QStringList{"autoanswer: information: Backup confirm | The file @IMG exists already and will be "
                       "overwritten! Do you want to Backup?"}
        << "The question was answered No: the job was not started." << "Backup not started!";
    QTest::newRow("no display: the restore question counts as No")
        << "plain" << restore << "" << true
        << QStringList{"tamsor: Restore confirm: The partition T: \"BLANK\" (48.00 MB) will be overwritten",
                       "tamsor: Without a display nobody can answer the question whether to overwrite the partition "
                       "T: with the image @IMG, which counts as No: add /NOCONFIRM"}
        << "Without a display nobody can answer the question whether to overwrite the partition T: with the image "
           "@IMG, which counts as No: add /NOCONFIRM to run the job without it."
        << notRestored;
    QTest::newRow("no display: the backup question counts as No")
        << "plain" << backup << "" << true << QStringList{"tamsor: Backup confirm: The file @IMG exists already"}
        << "Without a display nobody can answer the question whether to back up the partition E: over the existing "
           "file @IMG, which counts as No: add /NOCONFIRM to run the job without it."
        << "Backup not started!";
    // Where a backup never writes and what a restore never reads.
    const QString notStarted = QStringLiteral("Backup not started!");
    const QString diskText = QStringLiteral("The image file @IMG is a disk (or a device over a disk) that this program "
                                            "works on: a backup never writes over a disk!");
    QTest::newRow("backup over the disk it reads, named like an image")
        << "source disk" << backup + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | " + diskText} << diskText << notStarted;
    QTest::newRow("backup over another listed disk")
        << "target disk" << backup + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | " + diskText} << diskText << notStarted;
    const QString notImage =
        QStringLiteral("The file @IMG exists and is not an image of this program: it is not overwritten!");
    QTest::newRow("backup over a file that is no image")
        << "text" << backup + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | " + notImage} << notImage << notStarted;
    const QString toFifo = QStringLiteral("The image file @IMG is not a regular file: a backup writes its image only "
                                          "to a regular file!");
    QTest::newRow("backup to a FIFO")
        << "fifo" << backup + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | " + toFifo} << toFifo << notStarted;
    const QString fromFifo = QStringLiteral("The image file @IMG is not a regular file!");
    QTest::newRow("restore from a FIFO")
        << "fifo" << restore + QStringList{"/NOCONFIRM"} << "" << false
        << QStringList{"autoanswer: error: Error | " + fromFifo} << fromFifo << notRestored;
    QTest::newRow("no display: wrong password")
        << "protected" << restore + QStringList{"/NOCONFIRM", "/PASSWORD", "secret98"} << "" << true
        << QStringList{"tamsor: Password: Your input password is invalid!"}
        << "The password given with /PASSWORD does not open the image @IMG!" << notRestored;

    // Refused command lines; without a display they end at once.
    QTest::newRow("misspelt value")
        << "plain" << QStringList{"/TYPE", "RESTOR", "/PARTITION", "T:", "/IMAGEFILE", "@IMG", "/NOCONFIRM"} << ""
        << true << QStringList{refusedBox + "\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\"\n"}
        << "\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\"" << refusedLine;
    QTest::newRow("missing folder")
        << "missing" << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", "@DIR/none/a.bkp"} << ""
        << true << QStringList{refusedBox + "\"/ImageFile\" specify the @DIR/none is not exist!\n"}
        << "\"/ImageFile\" specify the @DIR/none is not exist!" << refusedLine;
    QTest::newRow("bad /FIXSIZE")
        << "missing" << backup + QStringList{"/FIXSIZE", "2GB", "/NOCONFIRM"} << "" << true
        << QStringList{refusedBox + "\"/FixSize\" must be Auto, 4GB or 8GB\n"} << "\"/FixSize\" must be Auto, 4GB or 8GB"
        << refusedLine;
    QTest::newRow("short password")
        << "missing" << backup + QStringList{"/PASSWORD", "12345", "/NOCONFIRM"} << "" << true
        << QStringList{refusedBox + "\"/Password\" must be 6 words at least!\n"}
        << "\"/Password\" must be 6 words at least!" << refusedLine;
    QTest::newRow("unknown partition")
        << "plain" << QStringList{"/TYPE", "RESTORE", "/PARTITION", "Q:", "/IMAGEFILE", "@IMG", "/NOCONFIRM"} << ""
        << true << QStringList{refusedBox + "\"/Partition\" specify the Q: is not exist!\n"}
        << "\"/Partition\" specify the Q: is not exist!" << refusedLine;
    QTest::newRow("unknown partition reference")
        << "plain" << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[7:1]", "/IMAGEFILE", "@IMG", "/NOCONFIRM"} << ""
        << true << QStringList{refusedBox + "Can't not find partition[7:1]\n"} << "Can't not find partition[7:1]"
        << refusedLine;
    QTest::newRow("a switch given twice with different values")
        << "plain" << restore + QStringList{"/NOCONFIRM", "/PARTITION", "U:"} << "" << true
        << QStringList{refusedBox + "\"/Partition\" is given twice, with the values \"T:\" and \"U:\"!\n"}
        << "\"/Partition\" is given twice, with the values \"T:\" and \"U:\"!" << refusedLine;
    // Not taken for a wrong password: the reason is the password itself.
    QTest::newRow("a password that an image cannot store")
        << "protected" << restore + QStringList{"/NOCONFIRM", "/PASSWORD", "😀😀😀😀😀😀"} << "" << true
        << QStringList{refusedBox + "The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a \"?\" in place of each of them.\n"}
        << "The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a \"?\" in place of each of them." << refusedLine;
    QTest::newRow("unknown switch")
        << "plain" << restore + QStringList{"/NOCONFRIM"} << "" << true
        << QStringList{refusedBox + "Unknown switch \"/NOCONFRIM\"!\n"} << "Unknown switch \"/NOCONFRIM\"!"
        << refusedLine;
    QTest::newRow("no job at all: the main window needs a display")
        << "missing" << QStringList() << "" << true
        << QStringList{"tamsor: the main window needs a display"} << "" << "";
}

void TestUnattended::refusalsSayWhy()
{
    QFETCH(QString, image);
    QFETCH(QStringList, args);
    QFETCH(QString, answers);
    QFETCH(bool, headless);
    QFETCH(QStringList, shown);
    QFETCH(QString, reason);
    QFETCH(QString, outcome);
    Disks disks = MakeDisks();
    const QString path = disks.dir + QStringLiteral("/x.bkp");
    auto expand = [&](QString text) {
        return text.replace(QStringLiteral("@IMG"), path).replace(QStringLiteral("@DIR"), disks.dir);
    };
    if (image.endsWith(QLatin1String(" disk"))) {
        QString &disk = image == QLatin1String("source disk") ? disks.source : disks.target;
        QVERIFY(QFile::rename(disk, path));
        disk = path;
    } else if (image == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (image == QLatin1String("protected") || image == QLatin1String("plain")) {
        QStringList made{"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", path, "/NOCONFIRM"};
        if (image == QLatin1String("protected"))
            made << "/PASSWORD" << "secret99";
        QCOMPARE(Tamsor(disks, made, QString()).exitCode, 0);
    } else if (image != QLatin1String("missing")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (image == QLatin1String("text"))
            f.write(QByteArray("this is no image\n").repeated(20));
    }
    // A FIFO is never opened here: that would wait for a writer.
    const bool fifo = image == QLatin1String("fifo");
    const QByteArray imageBefore = fifo ? QByteArray() : FileHash(path);
    const QByteArray targetBefore = FileHash(disks.target);
    const QByteArray sourceBefore = FileHash(disks.source);

    QStringList line;
    for (const QString &a : args)
        line << expand(a);
    // The run's own time limit guards a program that would wait on the FIFO.
    const Run run = Tamsor(disks, line, answers, headless);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 255);
    for (const QString &text : shown)
        QVERIFY2(run.err.contains(expand(text).toUtf8()), run.err.constData());
    if (!outcome.isEmpty()) {
        QVERIFY(run.lines.size() >= 2);
        QCOMPARE(run.lines.last(), outcome);
        QCOMPARE(run.lines.at(run.lines.size() - 2), expand(reason));
    }
    QVERIFY(!run.lines.contains(QStringLiteral("start restore")));
    QVERIFY(!run.lines.contains(QStringLiteral("start backup")));
    if (!fifo)
        QCOMPARE(FileHash(path), imageBefore);
    QCOMPARE(FileHash(disks.target), targetBefore);
    QCOMPARE(FileHash(disks.source), sourceBefore);
}

// ---------------------------------------------------------------- the catalogue

// Each backup puts its image first in the catalogue; one made over a listed
// image moves that entry to the top, with no warning. A catalogue with an
// XML error between its entries is copied aside, whole, before it is written
// again, and the log says where the copy is.
void TestUnattended::catalogueAfterBackups()
{
    const Disks disks = MakeDisks();
    const QString folder = disks.dir + QStringLiteral("/cat");
    QDir().mkpath(folder);
    const QString catalogue = folder + QStringLiteral("/ImageList.xml");
    auto backup = [&](const QString &name) {
        return Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", disks.dir + "/" + name,
                              "/NOCONFIRM", "/IMAGEXMLPATH", folder},
                      QString());
    };
    auto listed = [&] {
        QStringList list;
        ReadImageList(catalogue, &list);
        return list;
    };
    const QString a = disks.dir + QStringLiteral("/a.bkp"), b = disks.dir + QStringLiteral("/b.bkp");
    for (const QString &name : {QStringLiteral("a.bkp"), QStringLiteral("b.bkp"), QStringLiteral("a.bkp")}) {
        const Run run = backup(name);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.lines.filter(QStringLiteral("image list")).isEmpty(), qPrintable(run.lines.join('\n')));
    }
    QCOMPARE(listed(), (QStringList{a, b}));

    const QByteArray damaged = "<?xml version=\"1.0\"?>\n<ImageList>\n    <Image>" + b.toUtf8()
        + "</Image>\n    <Image>/gone/x.bkp</Imag>\n    <Image>" + a.toUtf8() + "</Image>\n</ImageList>\n";
    {
        QFile f(catalogue);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    const Run run = backup(QStringLiteral("c.bkp"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QStringList copies = QDir(folder).entryList({QStringLiteral("ImageList.xml.damaged-*")});
    QCOMPARE(copies.size(), 1);
    QFile copy(folder + QLatin1Char('/') + copies.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damaged);
    const QStringList notes = run.lines.filter(QStringLiteral("could not be read in full"));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().startsWith(
                 QStringLiteral("The image list %1 could not be read in full (line 4").arg(catalogue)),
             qPrintable(notes.first()));
    QVERIFY2(notes.first().endsWith(QStringLiteral(": a copy of it was kept as %1/%2, and the list was written again "
                                                   "with the entries that could still be read (2 of them).")
                                        .arg(folder, copies.first())),
             qPrintable(notes.first()));
    QVERIFY(!run.lines.contains(QStringLiteral("The image list %1 was not updated.").arg(catalogue)));
    QCOMPARE(listed(), (QStringList{disks.dir + QStringLiteral("/c.bkp"), b, a}));
}

// ---------------------------------------------------------------- chains

void TestUnattended::incrementalChain_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::newRow("FAT32") << "fat32" << "E:" << "T:";
    QTest::newRow("NTFS") << "ntfs" << "N:" << "U:";
}

// Full image, a change set on the source, an increment; restoring the
// increment gives back the changed files, the chain's password included.
void TestUnattended::incrementalChain()
{
    QFETCH(QString, fs);
    QFETCH(QString, source);
    QFETCH(QString, target);
    const int part = fs == QLatin1String("ntfs") ? kNtfsPart : kFatPart;
    const Disks disks = MakeDisks();
    const QString full = disks.dir + QStringLiteral("/full.bkp");
    const QString inc = disks.dir + QStringLiteral("/inc.bkp");
    QCOMPARE(Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", source, "/IMAGEFILE", full, "/NOCONFIRM",
                            "/PASSWORD", "secret99"},
                    QString())
                 .exitCode,
             0);
    QVERIFY(fixtures::mutate(disks.source, part, 1));
    const Run increment = Tamsor(disks, {"/TYPE", "INC_BACKUP", "/PARTITION", source, "/IMAGEFILE", inc,
                                         "/PREVIMAGEFILE", full, "/NOCONFIRM", "/PASSWORD", "secret99"},
                                 QString());
    QVERIFY2(increment.exitCode == 0, increment.err.constData());
    QVERIFY(increment.lines.contains(QStringLiteral("Increamental backup")));
    QCOMPARE(increment.lines.last(), QStringLiteral("Backup Success!"));
    QStringList listed;
    QVERIFY(ReadImageList(m_lastLogDir + QStringLiteral("/ImageList.xml"), &listed));
    QCOMPARE(listed, QStringList{inc});

    ImageFile f;
    ImageHeader header;
    BackupOptions options;
    QVERIFY(f.Open(inc, ImageOpenRead));
    f.ReadHeader(header).ReadOptions(options);
    QCOMPARE(int(header.wLevel), 1);
    QCOMPARE(header.strPrevFileName, QStringLiteral("full.bkp"));
    QVERIFY(PasswordMatches(options.baPassword, QStringLiteral("secret99")));
    f.Close();

    const Run restore = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE", inc, "/NOCONFIRM",
                                       "/PASSWORD", "secret99"},
                               QString());
    QVERIFY2(restore.exitCode == 0, restore.err.constData());
    QCOMPARE(restore.lines.last(), QStringLiteral("Restore Success!"));
    JudgeRestore(disks, part, fs, disks.source);
}

// full <- inc <- inc2 of NTFS, and a sibling of inc (made from full later)
// under inc's name: each increment names its exact previous image, so the
// restore of inc2 refuses the sibling and asks for inc, saying which image it
// wants; giving up leaves the target as it was, answering restores it.
void TestUnattended::siblingOfPreviousImage()
{
    const Disks disks = MakeDisks();
    const QString full = disks.dir + QStringLiteral("/full.bkp");
    const QString inc = disks.dir + QStringLiteral("/inc.bkp");
    const QString sibling = disks.dir + QStringLiteral("/sib.bkp");
    const QString inc2 = disks.dir + QStringLiteral("/inc2.bkp");
    auto backup = [&](const QString &image, const QString &prev) {
        QStringList args{"/TYPE", prev.isEmpty() ? "FULL_BACKUP" : "INC_BACKUP", "/PARTITION", "N:", "/IMAGEFILE",
                         image, "/NOCONFIRM"};
        if (!prev.isEmpty())
            args << "/PREVIMAGEFILE" << prev;
        const Run run = Tamsor(disks, args, QString());
        return run.exitCode == 0 ? QByteArray() : run.err + "\n" + run.lines.join(QLatin1Char('\n')).toUtf8();
    };
    auto headerOf = [](const QString &path) {
        ImageFile f;
        ImageRecords records;
        return f.OpenFirstVolume(path, records) == VolumeCheck::Ok ? records.header : ImageHeader();
    };
    QByteArray failed = backup(full, QString());
    QVERIFY2(failed.isEmpty(), failed.constData());
    QVERIFY(fixtures::mutate(disks.source, kNtfsPart, 1));
    QVERIFY2((failed = backup(inc, full)).isEmpty(), failed.constData());
    QVERIFY(fixtures::mutate(disks.source, kNtfsPart, 2));
    QVERIFY2((failed = backup(sibling, full)).isEmpty(), failed.constData());
    QVERIFY2((failed = backup(inc2, inc)).isEmpty(), failed.constData());
    const ImageHeader first = headerOf(inc), second = headerOf(inc2), sib = headerOf(sibling);
    QCOMPARE(first.llPrevImageId, headerOf(full).llImageId);
    QCOMPARE(sib.llPrevImageId, headerOf(full).llImageId);
    QCOMPARE(second.llPrevTime, first.llTime);
    QCOMPARE(second.llPrevImageId, first.llImageId);

    const QString moved = disks.dir + QStringLiteral("/elsewhere/inc.bkp");
    QVERIFY(QDir().mkpath(disks.dir + QStringLiteral("/elsewhere")));
    QVERIFY(QFile::rename(inc, moved));
    QVERIFY(QFile::rename(sibling, inc));
    const QByteArray targetBefore = fixtures::sha256OfRange(disks.target, 0, QFileInfo(disks.target).size());
    const QByteArray question = "autoanswer: information: Next file | " + inc.toUtf8()
        + " is not the file this restore needs: it belongs to another image chain or is damaged. Choose the right "
          "file! "
        + WantedImageText({QStringLiteral("inc.bkp"), 1, first.llTime}).toUtf8();
    for (const bool answer : {false, true}) {
        const Run run = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", inc2, "/NOCONFIRM"},
                               answer ? QStringLiteral("ok|") + moved : QStringLiteral("ok|"));
        QVERIFY(run.finished);
        QVERIFY2(run.err.contains(question), run.err.constData());
        QVERIFY2(run.lines.contains(
                     QStringLiteral("%1 belongs to another image of the chain, not to the one %2 was made from")
                         .arg(inc, inc2)),
                 qPrintable(run.lines.join(QLatin1Char('\n'))));
        if (!answer) {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.lines.last(), QStringLiteral("Restore Failed!"));
            QCOMPARE(fixtures::sha256OfRange(disks.target, 0, QFileInfo(disks.target).size()), targetBefore);
            continue;
        }
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.lines.last(), QStringLiteral("Restore Success!"));
        JudgeRestore(disks, kNtfsPart, QStringLiteral("ntfs"), disks.source);
    }
}

void TestUnattended::incrementRefusals_data()
{
    QTest::addColumn<QString>("incName");   // file name of the increment, beside full.bkp
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("written over its previous image")
        << "full.bkp" << QStringList{"/PASSWORD", "secret99"}
        << QByteArray("autoanswer: error: Error | The image file");
    QTest::newRow("written over a volume of its chain")
        << "full1.bkp" << QStringList{"/PASSWORD", "secret99"} << QByteArray("would overwrite a file of the image chain");
    QTest::newRow("protected previous image without password")
        << "inc.bkp" << QStringList()
        << QByteArray("autoanswer: information: Password | The image full.bkp is protected by a password: give it with "
                      "/PASSWORD!");
    QTest::newRow("protected previous image with a wrong password")
        << "inc.bkp" << QStringList{"/PASSWORD", "secret98"}
        << QByteArray("autoanswer: information: Password | Your input password is invalid!");
}

void TestUnattended::incrementRefusals()
{
    QFETCH(QString, incName);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, box);
    const Disks disks = MakeDisks();
    const QString full = disks.dir + QStringLiteral("/full.bkp");
    QCOMPARE(Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", full, "/NOCONFIRM", "/PASSWORD",
                            "secret99"},
                    QString())
                 .exitCode,
             0);
    // A stand-in for a second volume of the chain.
    const QString volume1 = disks.dir + QStringLiteral("/full1.bkp");
    QVERIFY(QFile::copy(full, volume1));
    const QByteArray fullBefore = FileHash(full);
    const QByteArray volumeBefore = FileHash(volume1);

    const QString inc = disks.dir + QLatin1Char('/') + incName;
    const Run run = Tamsor(disks, QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", inc,
                                              "/PREVIMAGEFILE", full, "/NOCONFIRM"} + extra,
                           QString());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 255);
    QVERIFY2(run.err.contains(box), run.err.constData());
    QVERIFY(!run.lines.contains(QStringLiteral("start backup")));
    QCOMPARE(FileHash(full), fullBefore);
    QCOMPARE(FileHash(volume1), volumeBefore);
    if (incName == QLatin1String("inc.bkp"))
        QVERIFY(!QFile::exists(inc));
}

// Image paths on mounted lettered partitions: drive-letter paths and
// "[disk:part]" references, the FAT32 volume-size cap, and the two refusals
// that keep an image off the partition it copies or overwrites.
void TestUnattended::mountedPartitions()
{
    if (geteuid() != 0)
        TAMSOR_SKIP_MISSING("mounting needs root");
    const Disks disks = MakeDisks();
    const fixtures::Partition t = fixtures::partition(disks.target, kNtfsPart);
    const fixtures::ToolResult loop = fixtures::run(
        QStringLiteral("losetup"), {"--find", "--show", "--offset", QString::number(t.start), "--sizelimit",
                                    QString::number(t.length), disks.target});
    if (!loop.ok())
        TAMSOR_SKIP_MISSING("no loop devices");
    const QString device = QString::fromLocal8Bit(loop.out).trimmed();
    const QString mnt = disks.dir + QStringLiteral("/mnt");
    QDir().mkpath(mnt);
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || !fixtures::run(QStringLiteral("ntfs-3g"), {device, mnt}).ok()) {
        fixtures::run(QStringLiteral("losetup"), {"-d", device});
        TAMSOR_SKIP_MISSING("ntfs-3g cannot mount here");
    }
    struct Unmount {
        QString mnt, device;
        ~Unmount()
        {
            fixtures::run(QStringLiteral("umount"), {mnt});
            fixtures::run(QStringLiteral("losetup"), {"-d", device});
        }
    } unmount{mnt, device};
    QVERIFY(QDir(mnt).mkpath(QStringLiteral("img")));

    // U: is an NTFS file system: "8GB" volumes stay 8 GiB.
    const Run backup = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", "U:\\img\\a.bkp",
                                      "/FIXSIZE", "8GB", "/NOCONFIRM"},
                              QString());
    QVERIFY2(backup.exitCode == 0, backup.err.constData());
    QVERIFY(backup.lines.contains(QStringLiteral("divide volume: 8589934592")));
    QVERIFY(backup.lines.contains(QStringLiteral("dstination: U:\\img\\a.bkp")));
    QVERIFY(QFileInfo(mnt + QStringLiteral("/img/a.bkp")).size() > 0);
    // The catalogue holds the path where the file really is.
    QVERIFY2(backup.catalogue.contains(QStringLiteral("/img/a.bkp</Image>")) && !backup.catalogue.contains("U:"),
             qPrintable(backup.catalogue));

    // A reference names the same drive.
    const Run byRef = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "[0:2]", "/IMAGEFILE",
                                     "[1:1]:/img/b.bkp", "/NOCONFIRM"},
                             QString());
    QVERIFY2(byRef.exitCode == 0, byRef.err.constData());
    QVERIFY(QFile::exists(mnt + QStringLiteral("/img/b.bkp")));

    const QByteArray imageBefore = FileHash(mnt + QStringLiteral("/img/a.bkp"));
    // The partition being backed up cannot hold its own image.
    const Run intoSource = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "U:", "/IMAGEFILE",
                                          mnt + QStringLiteral("/img/c.bkp"), "/NOCONFIRM"},
                                  QString());
    QCOMPARE(intoSource.exitCode, 255);
    QVERIFY2(intoSource.err.contains("that is being backed up!"), intoSource.err.constData());
    QVERIFY(!QFile::exists(mnt + QStringLiteral("/img/c.bkp")));
    // Nor a device over a disk it works on: here the loop device over the
    // target disk's U:, through a link named like an image.
    const QString viaLink = disks.dir + QStringLiteral("/loop.bkp");
    QVERIFY(QFile::link(device, viaLink));
    const Run overLoop = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", viaLink, "/NOCONFIRM"},
                                QString());
    QCOMPARE(overLoop.exitCode, 255);
    QVERIFY2(overLoop.err.contains("is a disk (or a device over a disk) that this program works on"),
             overLoop.err.constData());
    QVERIFY(!overLoop.lines.contains(QStringLiteral("start backup")));
    QCOMPARE(QFileInfo(viaLink).symLinkTarget(), device);
    // The engine judges the path again when it creates the volume: a job
    // record aimed into the mounted source fails there.
    {
        apptest::UseJobDisks(disks);
        QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "U:", "/IMAGEFILE",
                                 disks.dir + QStringLiteral("/u.bkp")}));
        qputenv("TAMSOR_TEST_AUTOANSWER", "no");
        autoanswer::Restart();
        JobRequest built;
        {
            RastimProcDlg filler;
            QVERIFY(filler.BuildJob(false, &built));
        }
        qunsetenv("TAMSOR_TEST_AUTOANSWER");
        const QString inside = mnt + QStringLiteral("/img/d.bkp");
        built.header.strFileName = inside;
        QStringList texts;
        BackupCore core;
        connect(&core, &BackupCore::sigLogText, this, [&](QString text, int) { texts << text; });
        QVERIFY(!core.DoBackup(built.header, built.options, built.disk, built.partition));
        QVERIFY2(texts.contains(QStringLiteral("The image file %1 lies on the partition U: that is being backed up!")
                                    .arg(inside)),
                 qPrintable(texts.join('\n')));
        QVERIFY(!QFile::exists(inside));
    }
    // A restore cannot format the partition that holds its image.
    const Run ontoImage = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", "U:/img/a.bkp",
                                         "/NOCONFIRM"},
                                 QString());
    QCOMPARE(ontoImage.exitCode, 255);
    QVERIFY2(ontoImage.err.contains("that the restore would overwrite!"), ontoImage.err.constData());
    QVERIFY(!ontoImage.lines.contains(QStringLiteral("start restore")));
    QCOMPARE(FileHash(mnt + QStringLiteral("/img/a.bkp")), imageBefore);

    // From the mounted drive onto another partition, by drive-letter path.
    const Run restore = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", "U:/img/a.bkp",
                                       "/NOCONFIRM"},
                               QString());
    QVERIFY2(restore.exitCode == 0, restore.err.constData());
    JudgeRestore(disks, kFatPart, QStringLiteral("fat32"));
}

// A backup over an image of 4 volumes, stopped while its 3 volumes take
// their names: killed (SIGKILL) before a new volume takes its name, killed
// while the older volumes are removed, or failing to give the first volume
// its name. The name then restores one whole image (the older one while its
// further volumes wait aside, else the new one), and the next backup leaves
// nothing behind.
void TestUnattended::replacementKilledOrFailed_data()
{
    QTest::addColumn<QString>("seam");  // TAMSOR_TEST_KILL_AT_RENAME or TAMSOR_TEST_FAIL_AT_RENAME
    QTest::addColumn<QString>("when");  // "placing" (the first new volume), "first" (the first volume), "removing"
    QTest::addColumn<bool>("newer");    // the name holds the new image afterwards
    QTest::newRow("killed while the new volumes take their names")
        << "TAMSOR_TEST_KILL_AT_RENAME" << "placing" << false;
    QTest::newRow("killed while the older volumes are removed") << "TAMSOR_TEST_KILL_AT_RENAME" << "removing" << true;
    QTest::newRow("the first volume cannot take its name") << "TAMSOR_TEST_FAIL_AT_RENAME" << "first" << false;
}

void TestUnattended::replacementKilledOrFailed()
{
    QFETCH(QString, seam);
    QFETCH(QString, when);
    QFETCH(bool, newer);
    const Disks disks = MakeDisks();
    const QString folder = disks.dir + QStringLiteral("/img");
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral("/a.bkp");
    const QStringList backup{"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image, "/NOCONFIRM"};
    auto volumes = [](const QString &dir) {
        return QDir(dir).entryList({QStringLiteral("*.bkp")}, QDir::Files, QDir::Name);
    };
    auto hidden = [](const QString &dir) {
        return QDir(dir).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden, QDir::Name);
    };

    qputenv("TAMSOR_TEST_SPLIT_BYTES", "40000");
    Run run = Tamsor(disks, backup, QString());
    qunsetenv("TAMSOR_TEST_SPLIT_BYTES");
    QCOMPARE(run.exitCode, 0);
    const int older = volumes(folder).size();
    QCOMPARE(older, 4);
    QMap<QString, QByteArray> olderFiles;
    for (const QString &name : volumes(folder))
        olderFiles.insert(name, FileHash(folder + QLatin1Char('/') + name));
    const QString olderSource = fixtures::copyTo(disks.source, disks.dir, QStringLiteral("older-source.img"));
    QVERIFY(fixtures::mutate(disks.source, kFatPart, 1));

    // How many volumes the new image has: the same backup elsewhere.
    const QString probe = disks.dir + QStringLiteral("/probe");
    QDir().mkpath(probe);
    qputenv("TAMSOR_TEST_SPLIT_BYTES", "60000");
    QCOMPARE(Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", probe + "/a.bkp", "/NOCONFIRM"},
                    QString())
                 .exitCode,
             0);
    const int newerCount = volumes(probe).size();
    QVERIFY(newerCount >= 2);
    // Steps: the older further volumes aside, the new ones placed from the
    // last to the first, then the older ones removed.
    const int step = when == QLatin1String("placing") ? older
        : when == QLatin1String("first")              ? older - 1 + newerCount
                                                      : older - 1 + newerCount + 2;
    qputenv(seam.toLatin1(), QByteArray::number(step));
    run = Tamsor(disks, backup, QString());
    qunsetenv(seam.toLatin1());
    qunsetenv("TAMSOR_TEST_SPLIT_BYTES");
    if (seam.contains(QLatin1String("KILL"))) {
        QVERIFY(!run.finished); // killed: no normal exit
        QVERIFY(!hidden(folder).isEmpty());
    } else {
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        const QString reason =
            QStringLiteral("The new image could not take the place of %1; the older image was kept as it was").arg(image);
        QVERIFY2(run.err.contains("autoanswer: error: Failed | Backup failed! " + reason.toUtf8()), run.err.constData());
        QVERIFY(run.lines.contains(reason));
        QCOMPARE(hidden(folder), QStringList());
    }
    // A failure puts the older volumes back at once (a kill leaves them
    // aside, where the restore below finds them).
    if (!newer && !seam.contains(QLatin1String("KILL"))) {
        QMap<QString, QByteArray> now;
        for (const QString &name : olderFiles.keys())
            now.insert(name, FileHash(folder + QLatin1Char('/') + name));
        QCOMPARE(now, olderFiles);
    }

    // Before any other backup: the name restores as one whole image.
    const Run restore = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", image, "/NOCONFIRM"},
                               QString());
    QVERIFY2(restore.exitCode == 0, restore.err.constData());
    QVERIFY2(!restore.err.contains("Next file"), restore.err.constData());
    JudgeRestore(disks, kFatPart, QStringLiteral("fat32"), newer ? disks.source : olderSource);

    // The next backup of the name replaces it and leaves nothing behind.
    run = Tamsor(disks, backup, QString());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(hidden(folder), QStringList());
    QCOMPARE(volumes(folder), QStringList{"a.bkp"});
}

// A restore whose second volume is not beside the first asks for it: an
// answer continues the job, a cancelled file question fails it (exit 1) with
// the target as it was. When a volume of another image stands in its place,
// the question says so instead of claiming that nothing is there. Without a
// display nobody can answer: the run says so, and why it failed.
void TestUnattended::missingVolume_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("fifo"); // a FIFO in its place: refused without being opened
    QTest::newRow("volume chosen") << true << false << false << false;
    QTest::newRow("file question cancelled") << false << false << false << false;
    QTest::newRow("another image's volume in its place") << false << true << false << false;
    QTest::newRow("no display to ask") << false << false << true << false;
    QTest::newRow("a FIFO in its place, volume chosen") << true << false << false << true;
}

void TestUnattended::missingVolume()
{
    QFETCH(bool, answer);
    QFETCH(bool, foreign);
    QFETCH(bool, headless);
    QFETCH(bool, fifo);
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/m.bkp");

    // Volumes of 100 KiB cannot be asked for on the command line: the image is
    // made here by the job object itself from the records the dialog fills.
    qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
    qputenv("TAMSOR_LETTERS", kJobLetters);
    PlatReloadDisks();
    BuildDiskList();
    // The dialog fills the job record, then a "No" to its question stops it
    // before the job starts.
    QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image}));
    qputenv("TAMSOR_TEST_AUTOANSWER", "no");
    autoanswer::Restart();
    JobRequest built;
    {
        RastimProcDlg filler;
        QVERIFY(!filler.m_bRun);
        QVERIFY(filler.BuildJob(false, &built));
    }
    QCOMPARE(built.header.strFileName, image);
    built.options.llSplitSize = 100 * 1024;
    {
        BackupCore core;
        QVERIFY(core.DoBackup(built.header, built.options, built.disk, built.partition));
    }
    const qint64 made = built.header.llTime;
    const QString volume1 = disks.dir + QStringLiteral("/m1.bkp");
    if (foreign) {
        // The same partition backed up again as another chain.
        const QString other = disks.dir + QStringLiteral("/other/o.bkp");
        QDir().mkpath(disks.dir + QStringLiteral("/other"));
        built.header.strFileName = other;
        built.header.llChainId += 1000;
        built.header.llTime += 1000;
        BackupCore core;
        QVERIFY(core.DoBackup(built.header, built.options, built.disk, built.partition));
    }
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    QVERIFY(QFile::exists(volume1));
    QVERIFY(QFile::exists(disks.dir + QStringLiteral("/m2.bkp")));
    const QString moved = disks.dir + QStringLiteral("/elsewhere/m1.bkp");
    QDir().mkpath(disks.dir + QStringLiteral("/elsewhere"));
    QVERIFY(QFile::rename(volume1, moved));
    if (foreign)
        QVERIFY(QFile::copy(disks.dir + QStringLiteral("/other/o1.bkp"), volume1));
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(volume1).constData(), 0600), 0);
    const QByteArray targetBefore = fixtures::sha256OfRange(disks.target, 0, QFileInfo(disks.target).size());

    const Run run = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", image, "/NOCONFIRM"},
                           answer ? QStringLiteral("ok|") + moved : QStringLiteral("ok|"), headless);
    QVERIFY(run.finished);
    const QByteArray box = headless ? "tamsor: Next file: " : "autoanswer: information: Next file | ";
    const QByteArray question = foreign ? box + volume1.toUtf8()
                                              + " is not the file this restore needs: it belongs to another image "
                                                "chain or is damaged. Choose the right file!"
        : fifo ? box + "The image file " + volume1.toUtf8() + " is not a regular file!"
               : box + "Can't find m1.bkp!";
    if (fifo)
        QVERIFY(run.lines.contains(QStringLiteral("The image file %1 is not a regular file!").arg(volume1)));
    QVERIFY2(run.err.contains(question), run.err.constData());
    // Beneath it (a new line, which the report shows as a space), which
    // image the volume must belong to.
    const QByteArray wanted = WantedImageText({QStringLiteral("m1.bkp"), 0, made}).toUtf8();
    QVERIFY2(run.err.contains(question + (headless ? "\n" : " ") + wanted), run.err.constData());
    // And which volume it is, and where the restore looked for it.
    const QByteArray place = "It is volume 1 of the image m.bkp." + QByteArray(headless ? "\n" : " ")
        + "Looked for it in: " + QFileInfo(image).absolutePath().toUtf8();
    QVERIFY2(run.err.contains(wanted + (headless ? "\n" : " ") + place), run.err.constData());
    const QString unasked = QStringLiteral("Without a display nobody can be asked for the volume m1.bkp, which counts "
                                           "as No: the restore stops.");
    QCOMPARE(run.lines.contains(unasked), headless);
    if (headless) {
        // Said on the error output, logged as the reason the job stopped and
        // given, once, in the outcome box. Nobody cancelled: no line says so.
        QVERIFY2(run.err.contains("tamsor: " + unasked.toUtf8() + "\n"), run.err.constData());
        QVERIFY2(run.err.contains("tamsor: Failed: Restore failed!\n" + unasked.toUtf8() + "\n"), run.err.constData());
        QCOMPARE(run.err.count(unasked.toUtf8()), 2);
        QCOMPARE(run.lines.count(unasked), 1);
        QVERIFY2(!run.lines.join(QLatin1Char('\n')).contains(QStringLiteral("User cancel")),
                 qPrintable(run.lines.join(QLatin1Char('\n'))));
    }
    if (!answer)
        QCOMPARE(fixtures::sha256OfRange(disks.target, 0, QFileInfo(disks.target).size()), targetBefore);
    if (answer) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.lines.last(), QStringLiteral("Restore Success!"));
        JudgeRestore(disks, kFatPart, QStringLiteral("fat32"));
    } else {
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines.last(), QStringLiteral("Restore Failed!"));
        // The outcome box keeps its text and gives the reason beneath it: the
        // job's last error line.
        if (!headless) {
            const QByteArray failed = "autoanswer: error: Failed | Restore failed! ";
            const int at = run.err.indexOf(failed);
            QVERIFY2(at >= 0, run.err.constData());
            const int end = run.err.indexOf(" -> ", at);
            const QString reason = QString::fromUtf8(run.err.mid(at + failed.size(), end - at - failed.size()));
            QVERIFY2(!reason.isEmpty() && run.lines.contains(reason), qPrintable(reason));
        }
    }
}

// A restore that meets damaged compressed data sets well into the image,
// after the first volume checked out, fails the job: exit 1, the failure box,
// and the failure as the log's last line.
void TestUnattended::damagedDataSets()
{
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/d.bkp");
    const Run backup =
        Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image, "/NOCONFIRM"}, QString());
    QVERIFY2(backup.exitCode == 0, backup.err.constData());
    QFile f(image);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    QVERIFY(f.seek(size * 7 / 10));
    QVERIFY(f.write(QByteArray(int(size / 10), '\0')) == size / 10);
    f.close();

    const Run run = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", image, "/NOCONFIRM"}, QString());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("autoanswer: error: Failed | Restore failed!"), run.err.constData());
    QCOMPARE(run.lines.value(run.lines.size() - 1), QStringLiteral("Restore Failed!"));
}

// Under a file-size limit a write past it fails (EFBIG) instead of killing
// the process: the backup fails (exit 1) with its write error and the
// system's reason, in the log and in the outcome box, and nothing is left
// under the image's name or beside it.
void TestUnattended::fileSizeLimit_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("failure");
    QTest::newRow("FAT32") << "E:" << "Write file failed! (File too large)";
    QTest::newRow("NTFS") << "N:" << "Write image failed! (File too large)";
}

void TestUnattended::fileSizeLimit()
{
    QFETCH(QString, source);
    QFETCH(QString, failure);
    const Disks disks = MakeDisks();
    const QString folder = disks.dir + QStringLiteral("/img");
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral("/limited.bkp");
    // Room for the log, not for the image.
    const Run run = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", source, "/IMAGEFILE", image, "/NOCONFIRM"},
                           QString(), false, 96 * 1024);
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lines.value(run.lines.size() - 1), QStringLiteral("Backup Failed!"));
    QVERIFY2(run.lines.contains(failure), qPrintable(run.lines.join(QLatin1Char('\n'))));
    QVERIFY2(run.err.contains("autoanswer: error: Failed | Backup failed! " + failure.toUtf8() + " -> "),
             run.err.constData());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QVERIFY(run.catalogue.isEmpty() || !run.catalogue.contains(image));
}

// A restore that fails after its format (here the target refuses the flush
// at its end) gives the reason beneath the outcome box's text and, beneath
// that, that the target was formatted and is now incomplete; the log says
// the same.
void TestUnattended::failureAfterFormat()
{
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/f.bkp");
    const Run backup =
        Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/NOCONFIRM"}, QString());
    QVERIFY2(backup.exitCode == 0, backup.err.constData());
    qputenv("TAMSOR_TEST_FLUSH_FAILS", "1");
    const Run run = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", image, "/NOCONFIRM"}, QString());
    qunsetenv("TAMSOR_TEST_FLUSH_FAILS");
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    const QString incomplete = QStringLiteral("The target partition U: was formatted and is now incomplete: "
                                              "restore the image again before you use it!");
    // The box's new lines show as spaces in the report.
    const QByteArray box =
        "autoanswer: error: Failed | Restore failed! Write partition failed! (Input/output error) "
        + incomplete.toUtf8();
    QVERIFY2(run.err.contains(box), run.err.constData());
    QVERIFY2(run.lines.contains(incomplete), qPrintable(run.lines.join(QLatin1Char('\n'))));
    QCOMPARE(run.lines.value(run.lines.size() - 1), QStringLiteral("Restore Failed!"));
}

// A restore that fails after its format names the system's reason: a target
// disk that fills up ("No space left on device", the target disk here a
// sparse file on a small tmpfs) and an image the system can no longer read
// ("Input/output error", TAMSOR_TEST_IMAGE_READS_FAIL). The reason reaches
// the log and the outcome box, above the line that the target is incomplete.
void TestUnattended::afterFormatFailuresSayWhy_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QString>("fault");  // "full" or "unreadable"
    QTest::addColumn<QString>("line");   // a line the log must hold
    QTest::newRow("NTFS, the target disk fills") << "ntfs" << "full"
                                                 << "Write partition failed! (No space left on device)";
    QTest::newRow("FAT32, the target disk fills") << "fat32" << "full"
                                                  << "Write partition failed! (No space left on device)";
    QTest::newRow("NTFS, the image cannot be read") << "ntfs" << "unreadable"
                                                    << "Read image file failed! (Input/output error)";
    QTest::newRow("FAT32, the image cannot be read")
        << "fat32" << "unreadable" << "Get Dbr failed! (Input/output error)";
}

void TestUnattended::afterFormatFailuresSayWhy()
{
    QFETCH(QString, fs);
    QFETCH(QString, fault);
    QFETCH(QString, line);
    Disks disks = MakeDisks();
    const bool ntfs = fs == QLatin1String("ntfs");
    const QString image = disks.dir + QStringLiteral("/r.bkp");
    const Run backup = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", ntfs ? "N:" : "E:", "/IMAGEFILE", image,
                                      "/NOCONFIRM"},
                              QString());
    QVERIFY2(backup.exitCode == 0, backup.err.constData());

    struct Unmount {
        QString mnt;
        ~Unmount()
        {
            if (!mnt.isEmpty())
                fixtures::run(QStringLiteral("umount"), {mnt});
        }
    } unmount;
    QString reason;
    if (fault == QLatin1String("full")) {
        if (geteuid() != 0)
            TAMSOR_SKIP_MISSING("mounting a tmpfs needs root");
        // Room for what the blank target holds and a little of what the
        // restore writes into it.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(disks.target).constData(), &st), 0);
        const qint64 kib = qint64(st.st_blocks) / 2 + 1024;
        const QString mnt = disks.dir + QStringLiteral("/small");
        QDir().mkpath(mnt);
        if (!fixtures::run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kib),
                                                     "tmpfs", mnt})
                 .ok())
            TAMSOR_SKIP_MISSING("no tmpfs can be mounted here");
        unmount.mnt = mnt;
        const QString target = mnt + QStringLiteral("/target.img");
        QVERIFY(fixtures::run(QStringLiteral("cp"), {"--sparse=always", disks.target, target}).ok());
        disks.target = target;
        reason = QStringLiteral("(No space left on device)");
    } else {
        qputenv("TAMSOR_TEST_IMAGE_READS_FAIL", "formatted");
        reason = QStringLiteral("(Input/output error)");
    }
    const QString target = ntfs ? QStringLiteral("U:") : QStringLiteral("T:");
    const Run run = Tamsor(disks, {"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE", image, "/NOCONFIRM"},
                           QString());
    qunsetenv("TAMSOR_TEST_IMAGE_READS_FAIL");
    const QString log = run.lines.join(QLatin1Char('\n'));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.lines.contains(line), qPrintable(log));
    QCOMPARE(run.lines.last(), QStringLiteral("Restore Failed!"));
    // The critical line, and above it the last error, with its reason.
    const QString incomplete = run.lines.value(run.lines.size() - 2);
    QVERIFY2(incomplete.startsWith(QStringLiteral("The target partition %1 was ").arg(target))
                 && incomplete.endsWith(QStringLiteral(" and is now incomplete: restore the image again before you "
                                                       "use it!")),
             qPrintable(log));
    const QString last = run.lines.value(run.lines.size() - 3);
    QVERIFY2(last.endsWith(reason), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("damaged")), qPrintable(log));
    QVERIFY2(run.err.contains("autoanswer: error: Failed | Restore failed! " + last.toUtf8() + ' '
                              + incomplete.toUtf8()),
             run.err.constData());
}

// SIGINT, SIGTERM and SIGHUP stop a job as its Cancel button does, at its
// next safe point. Before the format the target is left byte for byte as it
// was; after it, the log, the error output and the outcome box say that it
// is now incomplete, and no loop device is left behind. A backup leaves no
// file of its own and the older image of its name whole. The job fails:
// exit code 1. A second signal ends the program at once, after a last line.
void TestUnattended::signalStopsTheJob_data()
{
    QTest::addColumn<QString>("job");       // "ntfs" or "fat32" restore, "backup" (FAT32, over an older image)
    QTest::addColumn<QString>("step");      // where the job is held when the signals come (TAMSOR_TEST_HOLD)
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("together"); // the signals sent at once: one request

    QTest::newRow("NTFS restore, SIGINT before the format")
        << "ntfs" << "format" << QList<int>{SIGINT} << true << false;
    QTest::newRow("FAT32 restore, SIGTERM before the format")
        << "fat32" << "format" << QList<int>{SIGTERM} << true << false;
    QTest::newRow("FAT32 restore, SIGHUP before the format")
        << "fat32" << "format" << QList<int>{SIGHUP} << true << false;
    QTest::newRow("NTFS restore, SIGHUP after the format")
        << "ntfs" << "formatted" << QList<int>{SIGHUP} << true << false;
    QTest::newRow("NTFS restore, SIGTERM after the format")
        << "ntfs" << "formatted" << QList<int>{SIGTERM} << true << false;
    QTest::newRow("FAT32 restore, SIGINT after the format")
        << "fat32" << "formatted" << QList<int>{SIGINT} << true << false;
    QTest::newRow("FAT32 restore with a display, SIGINT after the format")
        << "fat32" << "formatted" << QList<int>{SIGINT} << false << false;
    // Past the last byte written: the partition is whole, the job still stops.
    QTest::newRow("NTFS restore, SIGINT during the check")
        << "ntfs" << "checked" << QList<int>{SIGINT} << true << false;
    QTest::newRow("FAT32 restore, SIGTERM during the check")
        << "fat32" << "checked" << QList<int>{SIGTERM} << true << false;
    QTest::newRow("backup over an older image, SIGINT") << "backup" << "image" << QList<int>{SIGINT} << true << false;
    QTest::newRow("backup over an older image with a display, SIGTERM")
        << "backup" << "image" << QList<int>{SIGTERM} << false << false;
    // A step that does not hear the stop: the second signal ends the program.
    QTest::newRow("NTFS restore, a second SIGINT")
        << "ntfs" << "formatted!" << QList<int>{SIGINT, SIGINT} << true << false;
    // `timeout` sends its signal to the program and again to its group.
    QTest::newRow("NTFS restore, SIGINT twice at once") << "ntfs" << "formatted" << QList<int>{SIGINT, SIGINT} << true
                                                        << true;
    QTest::newRow("FAT32 restore, SIGTERM then SIGHUP") << "fat32" << "formatted!" << QList<int>{SIGTERM, SIGHUP}
                                                         << true << false;
}

void TestUnattended::signalStopsTheJob()
{
    QFETCH(QString, job);
    QFETCH(QString, step);
    QFETCH(QList<int>, sent);
    QFETCH(bool, headless);
    QFETCH(bool, together);
    const Disks disks = MakeDisks();
    const bool backup = job == QLatin1String("backup");
    const bool ntfs = job == QLatin1String("ntfs");
    const QString folder = disks.dir + QStringLiteral("/img");
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral("/s.bkp");
    const QStringList backupArgs{"/TYPE", "FULL_BACKUP", "/PARTITION", ntfs ? "N:" : "E:", "/IMAGEFILE", image,
                                 "/NOCONFIRM"};
    const Run made = Tamsor(disks, backupArgs, QString());
    QVERIFY2(made.exitCode == 0, made.err.constData());
    const QByteArray imageBefore = FileHash(image);
    const QByteArray targetBefore = FileHash(disks.target);
    const QStringList loopsBefore = LoopsOver(disks.dir);
    if (backup)
        QVERIFY(fixtures::mutate(disks.source, kFatPart, 1));

    const QString target = ntfs ? QStringLiteral("U:") : QStringLiteral("T:");
    const QStringList args = backup ? backupArgs
                                    : QStringList{"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE", image,
                                                  "/NOCONFIRM"};
    const Run run = Tamsor(disks, args, QString(), headless, -1, Stop{step, sent, together});
    const QString log = run.lines.join(QLatin1Char('\n'));
    const QByteArray name = SignalName(sent.last());
    QCOMPARE(LoopsOver(disks.dir), loopsBefore);
    QVERIFY2(run.err.contains("tamsor test: held at " + step.toLatin1().replace('!', "") + '\n'), run.err.constData());
    const QString heard = QStringLiteral("Signal %1: the job stops at its next safe point; a second signal ends "
                                         "the program at once.")
                              .arg(QLatin1String(SignalName(sent.first())));
    QVERIFY2(run.lines.contains(heard), qPrintable(log));
    QCOMPARE(run.err.contains(("tamsor: " + heard).toUtf8()), headless);
    const QString incomplete = QStringLiteral("The target partition %1 was formatted and is now incomplete: restore "
                                              "the image again before you use it!")
                                   .arg(target);

    if (sent.size() > 1 && !together) {
        // Ended at once, by the signal, after its last words.
        QVERIFY(!run.finished);
        QCOMPARE(run.endedBy, sent.last());
        const QString last =
            QStringLiteral("Signal %1 again: the program ends at once, before the job it stopped has finished.")
                .arg(QLatin1String(name));
        QCOMPARE(run.lines.mid(run.lines.size() - 2), (QStringList{last, incomplete}));
        QVERIFY2(run.err.contains("tamsor: " + last.toUtf8() + "\ntamsor: " + incomplete.toUtf8() + "\n"),
                 run.err.constData());
        return;
    }
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    const QString stopped = QStringLiteral("The job was stopped by the signal %1.").arg(QLatin1String(name));
    QVERIFY2(run.lines.contains(stopped), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("User cancel")));
    QString outcome = (backup ? QStringLiteral("Backup failed!\n") : QStringLiteral("Restore failed!\n")) + stopped;
    if (step == QLatin1String("formatted"))
        outcome += QLatin1Char('\n') + incomplete;
    // Without a display the box is a line on the error output; the
    // autoanswer report shows its new lines as spaces.
    const QByteArray box = headless ? "tamsor: Failed: " + outcome.toUtf8() + "\n"
                                    : "autoanswer: error: Failed | " + outcome.toUtf8().replace('\n', ' ');
    QVERIFY2(run.err.contains(box), run.err.constData());
    if (backup) {
        QCOMPARE(run.lines.last(), QStringLiteral("Backup Failed!"));
        // Nothing of its own is left, and the older image is whole.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"s.bkp"});
        QCOMPARE(FileHash(image), imageBefore);
        return;
    }
    QCOMPARE(run.lines.last(), QStringLiteral("Restore Failed!"));
    if (step == QLatin1String("format")) {
        QVERIFY(!log.contains(QStringLiteral("Format partition")));
        QVERIFY(!log.contains(incomplete));
        QCOMPARE(FileHash(disks.target), targetBefore);
    } else if (step == QLatin1String("checked")) {
        // Whole and checked: said, and nothing calls it incomplete.
        const QString done =
            QStringLiteral("Partition %1 was restored and checked, but the job was stopped before its end!")
                .arg(target);
        QCOMPARE(run.lines.mid(run.lines.size() - 3), (QStringList{stopped, done, "Restore Failed!"}));
        QVERIFY(!log.contains(QStringLiteral("incomplete")));
        JudgeRestore(disks, ntfs ? kNtfsPart : kFatPart, ntfs ? QStringLiteral("ntfs") : QStringLiteral("fat32"));
    } else {
        QVERIFY(run.lines.contains(QStringLiteral("Format partition %1 success!").arg(target)));
        QCOMPARE(run.lines.mid(run.lines.size() - 3), (QStringList{stopped, incomplete, "Restore Failed!"}));
    }
}

// Started as nohup starts it, with SIGHUP ignored, the program keeps
// ignoring it: the restore goes on to its end, whole, and succeeds; SIGTERM
// still stops a job.
void TestUnattended::ignoredSignalStaysIgnored()
{
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/img/h.bkp");
    QDir().mkpath(disks.dir + QStringLiteral("/img"));
    const Run made = Tamsor(disks, {"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/NOCONFIRM"},
                            QString());
    QVERIFY2(made.exitCode == 0, made.err.constData());
    const QStringList restore{"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", image, "/NOCONFIRM"};

    // Held at the step for a few seconds, while the signal comes and goes.
    Stop hangup{QStringLiteral("formatted"), {SIGHUP}};
    hangup.ignored = {SIGHUP};
    hangup.holdMs = 3000;
    const Run run = Tamsor(disks, restore, QString(), true, -1, hangup);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Signal")));
    QCOMPARE(run.lines.last(), QStringLiteral("Restore Success!"));
    JudgeRestore(disks, kNtfsPart, QStringLiteral("ntfs"));

    Stop terminate{QStringLiteral("formatted"), {SIGTERM}};
    terminate.ignored = {SIGHUP};
    const Run stopped = Tamsor(disks, restore, QString(), true, -1, terminate);
    QVERIFY(stopped.finished);
    QCOMPARE(stopped.exitCode, 1);
    QVERIFY(stopped.lines.contains(QStringLiteral("The job was stopped by the signal SIGTERM.")));
}

// ---------------------------------------------------------------- the job object

void TestUnattended::jobObjectRefusesUnknownFileSystem_data()
{
    QTest::addColumn<int>("fsType");
    QTest::newRow("FAT16") << 2;
    QTest::newRow("other") << 0;
}

void TestUnattended::jobObjectRefusesUnknownFileSystem()
{
    QFETCH(int, fsType);
    const QString image = m_tmp.path() + QStringLiteral("/fs%1.bkp").arg(fsType);
    ImageHeader header;
    header.strFileName = image;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    partition.chLetter = QLatin1Char('E');
    partition.byFsType = qint8(fsType);
    QStringList texts;
    QList<int> levels;
    BackupCore core;
    connect(&core, &BackupCore::sigLogText, this, [&](QString text, int level) {
        texts << text;
        levels << level;
    });
    QVERIFY(!core.DoBackup(header, options, disk, partition));
    QCOMPARE(texts.size(), 1);
    QCOMPARE(levels, QList<int>{2});
    QVERIFY(texts.first().contains(QStringLiteral("neither NTFS nor FAT32")));
    QVERIFY(!QFile::exists(image));
}

// The file-system code of an image decides which engine formats the target:
// it is read only from a file that checks out as a first volume.
void TestUnattended::jobObjectRestoreChecksFirstVolume_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << "Open %1 file failed!";
    QTest::newRow("text file") << "text" << "%1 is not the first volume of a backup image!";
    QTest::newRow("end record damaged") << "damaged" << "%1 is not the first volume of a backup image!";
    QTest::newRow("second volume") << "volume" << "%1 is not the first volume of a backup image!";
    QTest::newRow("extraction of a missing image") << "extract" << "";
}

void TestUnattended::jobObjectRestoreChecksFirstVolume()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const Disks disks = MakeDisks();
    QString image = disks.dir + QStringLiteral("/c.bkp");
    if (kind == QLatin1String("text")) {
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("damaged") || kind == QLatin1String("volume")) {
        qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
        qputenv("TAMSOR_LETTERS", kJobLetters);
        PlatReloadDisks();
        BuildDiskList();
        QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image}));
        qputenv("TAMSOR_TEST_AUTOANSWER", "no");
        autoanswer::Restart();
        JobRequest built;
        {
            RastimProcDlg filler;
            QVERIFY(filler.BuildJob(false, &built));
        }
        qunsetenv("TAMSOR_TEST_AUTOANSWER");
        built.options.llSplitSize = 100 * 1024;
        BackupCore maker;
        QVERIFY(maker.DoBackup(built.header, built.options, built.disk, built.partition));
        if (kind == QLatin1String("volume")) {
            image = disks.dir + QStringLiteral("/c1.bkp");
        } else {
            QFile f(image);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() - 10));
            f.write("damaged!!!");
        }
    }
    const QByteArray targetBefore = FileHash(disks.target);
    QStringList texts;
    QList<int> levels;
    BackupCore core;
    connect(&core, &BackupCore::sigLogText, this, [&](QString text, int level) {
        texts << text;
        levels << level;
    });
    qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
    qputenv("TAMSOR_LETTERS", kJobLetters);
    PlatReloadDisks();
    if (kind == QLatin1String("extract")) {
        QVERIFY(!core.ExtractFiles(image, {ExtractEntry{QStringLiteral("hello.txt"), 40, disks.dir}}));
        QVERIFY(!texts.isEmpty());
        QCOMPARE(levels.last(), 2);
        return;
    }
    QVERIFY(!core.DoRestore(image, QStringLiteral("T:"), false, {}));
    QStringList expected{message.arg(image)};
    // The end record's check value names the file and where the record starts.
    if (kind == QLatin1String("damaged"))
        expected << QStringLiteral("Image damaged: check value mismatch in %1 at offset %2")
                        .arg(image)
                        .arg(QFileInfo(image).size() - kVolumeEndRecordSize);
    QCOMPARE(texts, expected);
    QCOMPARE(levels, QList<int>(expected.size(), 2));
    QCOMPARE(FileHash(disks.target), targetBefore);
}

// ---------------------------------------------------------------- the dialog in this process

namespace {

using apptest::JobGate;

} // namespace

void TestUnattended::escapeAndCloseOnlyAskToCancel()
{
    const Disks disks = MakeDisks();
    const QString image = disks.dir + QStringLiteral("/esc.bkp");
    qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
    qputenv("TAMSOR_LETTERS", kJobLetters);
    PlatReloadDisks();
    BuildDiskList();
    g_LanguageIndex = 2;
    QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image, "/NOCONFIRM"}));
    // Escape: "No" to the cancel question; the close command: "Yes"; the outcome box: Ok.
    qputenv("TAMSOR_TEST_AUTOANSWER", "no|yes|ok");
    autoanswer::Restart();
    apptest::ScopedSink log;

    JobGate gate;
    RastimProcDlg dialog;
    QVERIFY(dialog.m_bRun);
    dialog.show();
    QVERIFY(gate.WaitHeld());
    BackupcoreThread *thread = dialog.Thread();
    QVERIFY(thread->isRunning());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QVERIFY(thread->isRunning());
    QVERIFY(!thread->m_bCancel);

    dialog.close();
    QVERIFY(dialog.isVisible());
    QVERIFY(thread->isRunning());
    QVERIFY(thread->m_bCancel);
    QVERIFY(!dialog.IsDone());

    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.IsDone(), 60000);
    QVERIFY(!thread->isRunning());
    QCOMPARE(dialog.ExitCode(), 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(log.sink.lines.last(), QStringLiteral("0:Backup Failed!"));
    // The panel has ended too, with the outcome as its state.
    QCOMPARE(dialog.Panel()->Bar()->value(), 100);
    QCOMPARE(dialog.Panel()->ValueLabel(ProgressDisplay::RowState)->text(), QStringLiteral("Backup Failed!"));
    QVERIFY(!dialog.Panel()->Clock()->isActive());
    QVERIFY(!log.sink.lines.filter(QStringLiteral("cancel"), Qt::CaseInsensitive).isEmpty());
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
}

// Real boxes this time: the job ends while the cancel question is open; the
// question goes away, the outcome shows, and the job counts as succeeded.
void TestUnattended::jobEndClosesAnOpenCancelQuestion()
{
    const Disks disks = MakeDisks();
    qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
    qputenv("TAMSOR_LETTERS", kJobLetters);
    PlatReloadDisks();
    BuildDiskList();
    g_LanguageIndex = 2;
    QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE",
                             disks.dir + QStringLiteral("/q.bkp"), "/NOCONFIRM"}));
    qunsetenv("TAMSOR_TEST_AUTOANSWER");

    JobGate gate;
    RastimProcDlg dialog;
    QVERIFY(dialog.m_bRun);
    dialog.show();
    QVERIFY(gate.WaitHeld());
    QStringList seen;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<BMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QString title = box->TitleLabel()->text();
        if (seen.isEmpty() || seen.last() != title)
            seen << title;
        if (title == QLatin1String("Cancel confirm") && !seen.contains(QStringLiteral("Success")))
            gate.Release(); // the job ends while the question waits
        else
            box->FirstButton()->click(); // the outcome, or a question left behind (a fault)
    });
    poll.start();
    QTest::keyClick(&dialog, Qt::Key_Escape); // returns once the question has closed
    QTRY_VERIFY_WITH_TIMEOUT(dialog.IsDone(), 60000);
    poll.stop();
    QCOMPARE(dialog.ExitCode(), 0);
    QCOMPARE(seen, (QStringList{"Cancel confirm", "Success"}));
    QVERIFY(!dialog.Thread()->m_bCancel);
    // A FAT32 backup sends no end of its own: the panel still ends full, with
    // the outcome as its state.
    QCOMPARE(dialog.Panel()->Bar()->value(), 100);
    QCOMPARE(dialog.Panel()->ValueLabel(ProgressDisplay::RowState)->text(), QStringLiteral("Backup Success!"));
    QCOMPARE(dialog.Panel()->ValueLabel(ProgressDisplay::RowRemain)->text(), QStringLiteral("00:00:00"));
}

// The unattended dialog during a job, and its question box, in each language;
// saved under the build folder for review.
void TestUnattended::screenshots()
{
    const QString outDir = testenv::binaryDir() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(outDir));
    const Disks disks = MakeDisks();
    qputenv("TAMSOR_DISKS", disks.env().toLocal8Bit());
    qputenv("TAMSOR_LETTERS", kJobLetters);
    PlatReloadDisks();
    BuildDiskList();
    qApp->setStyleSheet(QString());
    ApplyStyleSheet(*qApp);

    const char *const names[] = {"zh_CN", "zh_TW", "english"};
    for (int language = 0; language < 3; ++language) {
        const QString image = disks.dir + QStringLiteral("/shot%1.bkp").arg(language);
        g_LanguageIndex = language;
        InstallLanguage(language);
        QVERIFY(ParseRastimArgs(
            {"tamsor", "/TYPE", language == 1 ? "RESTORE" : "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE",
             language == 1 ? disks.dir + QStringLiteral("/shot0.bkp") : image, "/NOCONFIRM"}));
        qputenv("TAMSOR_TEST_AUTOANSWER", "ok");
        autoanswer::Restart();
        if (language == 1)
            g_RastimOptions.Partition = QStringLiteral("T:");
        JobGate gate;
        RastimProcDlg dialog;
        QVERIFY(dialog.m_bRun);
        dialog.SetLanguage(language);
        // Named by its visible title.
        QCOMPARE(dialog.windowTitle(), dialog.Panel()->TitleLabel()->text());
        QCOMPARE(dialog.accessibleName(), dialog.Panel()->TitleLabel()->text());
        dialog.show();
        QStringList states; // the engine's state lines, as the panel receives them
        connect(dialog.Thread(), &BackupcoreThread::sigProcState, this, [&](const QString &s) { states << s; });
        QVERIFY(gate.WaitHeld());
        RastimProcWidget *panel = dialog.Panel();
        if (language < 2) {
            // Every text on the panel that has a translation shows translated.
            QStringList visible;
            for (QLabel *label : panel->findChildren<QLabel *>())
                visible << label->text();
            visible << panel->CancelButton()->text();
            for (const char *english : {"State", "File Name", "Speed", "Proccess Bytes", "Spend Time", "Remain Time",
                                        "Backuping", "Restoring", "Cancel"})
                QVERIFY2(!visible.contains(QLatin1String(english)), english);
            QVERIFY(HasHan(panel->CancelButton()->text()));
            QVERIFY(HasHan(panel->TitleLabel()->text()));
            QVERIFY(HasHan(panel->WarningLabel()->text()));
        }
        panel->RecvProcState(language == 1 ? QStringLiteral("Restore file data") : QStringLiteral("Backup file data"));
        panel->RecvFileName(QStringLiteral("/names/long-name-with-many-characters-to-see-how-the-row-ends.txt"));
        panel->RecvProcessBytes(200 * 1024);
        panel->updateSpendTime();
        QVERIFY(panel->Bar()->value() > 0);
        const QPixmap shot = dialog.grab();
        QCOMPARE(shot.size(), QSize(600, 500));
        QVERIFY(shot.save(outDir + QStringLiteral("/unattended-%1.png").arg(QLatin1String(names[language]))));

        const QString titles[] = {QStringLiteral("恢复确认"), QStringLiteral("恢復確認"), QStringLiteral("Restore confirm")};
        const QString texts[] = {QStringLiteral("您确定进行恢复吗?\n \"是\" 将进行恢复, \"否\" 将退出!"),
                                 QStringLiteral("您確定進行恢復嗎?\n \"是\" 將進行恢復, \"否\" 將退出!"),
                                 QStringLiteral("Do you want to restore?\n \"Yes\" to continue, \"No\" to quit!")};
        // The question names the partition it overwrites, as the restore asks it.
        const QString target = QCoreApplication::translate(
                                   "RastimProcDlg", "The partition %1: \"%2\" (%3) will be overwritten with the image %4!")
                                   .arg(QStringLiteral("T"))
                                   .arg(QStringLiteral("BLANK"), QStringLiteral("48.00 MB"), disks.dir + "/shot0.bkp");
        BMessageBox box(BOX_KIND_QUESTION, titles[language], target + QLatin1Char('\n') + texts[language],
                        BOX_YES | BOX_NO);
        QCOMPARE(box.windowTitle(), titles[language]);
        QCOMPARE(box.accessibleName(), titles[language]);
        QVERIFY(box.grab().save(outDir + QStringLiteral("/messagebox-%1.png").arg(QLatin1String(names[language]))));

        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.IsDone(), 60000);
        QCOMPARE(dialog.ExitCode(), 0);
        QVERIFY(!states.isEmpty());
        if (language < 2) {
            for (const QString &state : states)
                QVERIFY2(HasHan(state), qPrintable(state));
            QVERIFY(HasHan(panel->ValueLabel(ProgressDisplay::RowState)->text()));
        }
    }
    g_LanguageIndex = 2;
    InstallLanguage(2);
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
}

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
