// A backup that replaces an image of the same name: what it may never write
// over, and what the older image's files go through while the new volumes
// take their names. The kills run the backup in a child process (this
// program started as a driver) that the seam TAMSOR_TEST_KILL_AT_RENAME ends
// at one step; the failures use TAMSOR_TEST_FAIL_AT_RENAME in this process.
// After each, a restore of the name must find one whole image, and the next
// backup of the name must leave nothing behind.

#include <QtTest>

#include "base_helpers.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/imagedestination.h"
#include "engine/partbackup.h"
#include "fixtures.h"
#include "platform/platform.h"
#include "skip.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace basetest;

namespace {

// What a driver run backs up: "path|split|chain|time|offset:length,...".
constexpr char kDriverVariable[] = "TST_REPLACE_DRIVER";

struct ImageSpec {
    qint64 split = -1;
    qint64 chain = 0;
    QVector<SetSpec> sets;
};

QString DriverLine(const QString& path, const ImageSpec& spec)
{
    QStringList sets;
    for (const SetSpec& s : spec.sets)
        sets << QStringLiteral("%1:%2").arg(s.offset).arg(s.length);
    return QStringLiteral("%1|%2|%3|%4|%5").arg(path).arg(spec.split).arg(spec.chain).arg(spec.chain).arg(sets.join(','));
}

bool Backup(const QString& path, const ImageSpec& spec, ProgressFunc progress = nullptr, void* user = nullptr)
{
    SyntheticBackup b;
    b.SetCallbacks(progress, nullptr, user);
    return b.Run(QStringLiteral("S:"), path, MakeHeader(spec.chain, spec.chain, 0, path, QString()),
                 MakeOptions(spec.split), spec.sets, 4096);
}

int RunDriver()
{
    const QStringList f = qEnvironmentVariable(kDriverVariable).split(QLatin1Char('|'));
    if (f.size() != 5)
        return 3;
    ImageSpec spec;
    spec.split = f[1].toLongLong();
    spec.chain = f[2].toLongLong();
    for (const QString& s : f[4].split(QLatin1Char(','), Qt::SkipEmptyParts))
        spec.sets << SetSpec{s.section(':', 0, 0).toLongLong(), s.section(':', 1, 1).toLongLong()};
    return Backup(f[0], spec) ? 0 : 1;
}

// The bytes an image of `spec` holds, by offset, as a restore finds them.
QMap<qint64, QByteArray> Expected(const QString& disk, const ImageSpec& spec)
{
    QMap<qint64, QByteArray> out;
    for (const SetSpec& s : spec.sets)
        out.insert(s.offset, ReadDisk(disk, kSourceStart + s.offset, s.length));
    return out;
}

// The volume files of the image at a name, and anything hidden beside them.
QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList Hidden(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).filter(QRegularExpression("^\\."));
}

// Opens `fifo` for writing, without waiting, until `done`: should anything
// have opened the FIFO for reading and wait there for a writer, this lets it
// go on (and says so), so that a fault fails the test instead of hanging it.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString& fifo)
        : m_thread([this, path = QFile::encodeName(fifo)] {
            while (!m_done) {
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_readerWaited = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~FifoWatchdog()
    {
        m_done = true;
        m_thread.join();
    }
    bool ReaderWaited() const { return m_readerWaited; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_readerWaited{false};
    std::thread m_thread;
};

} // namespace

class TestReplaceImage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_disk;
    QString m_dir;
    int m_case = 0;

    QString freshDir()
    {
        m_dir = m_tmp.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(m_dir);
        return m_dir;
    }

    // The bytes a restore of the image at `path` finds (empty on failure).
    static QMap<qint64, QByteArray> Restored(const QString& path, LogCatcher* log = nullptr)
    {
        Answers none;
        SyntheticRestore r(path, QString(), nullptr, AnswerNextFile, false, &none);
        const bool ok = r.Walk();
        if (log && !none.questions.isEmpty())
            log->lines.append({QStringLiteral("asked for %1").arg(none.questions.join(',')), 9});
        return ok ? r.found : QMap<qint64, QByteArray>();
    }

    // An older image at a.bkp (chain 7) and the image that replaces it
    // (chain 8), of the shape a row names.
    static void Shapes(const QString& shape, ImageSpec& older, ImageSpec& newer)
    {
        // Split at 1000 bytes, 5000 bytes of data make three volumes.
        older = ImageSpec{1000, 7, {{0, 5000}}};
        newer = ImageSpec{1000, 8, {{4096, 2000}, {20000, 4500}}};
        if (shape == QLatin1String("4 over 3"))
            return;
        older = ImageSpec{1000, 7, {{0, 3000}, {9000, 4500}}};
        newer = ImageSpec{1000, 8, {{4096, 2500}}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_disk = SetUpDisk(m_tmp.path());
        QVERIFY2(!m_disk.isEmpty(), "test disk could not be built");
        qunsetenv("TAMSOR_TEST_KILL_AT_RENAME");
        qunsetenv("TAMSOR_TEST_FAIL_AT_RENAME");
    }

    void shapes_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("olderVolumes");
        QTest::addColumn<int>("newerVolumes");
        QTest::newRow("4 over 3") << "4 over 3" << 3 << 4;
        QTest::newRow("2 over 4") << "2 over 4" << 4 << 2;
    }
    // The shapes the tables below count their steps from.
    void shapes()
    {
        QFETCH(QString, shape);
        QFETCH(int, olderVolumes);
        QFETCH(int, newerVolumes);
        ImageSpec older, newer;
        Shapes(shape, older, newer);
        QVERIFY(Backup(freshDir() + "/a.bkp", older));
        QCOMPARE(Names(m_dir).size(), olderVolumes);
        QVERIFY(Backup(freshDir() + "/a.bkp", newer));
        QCOMPARE(Names(m_dir).size(), newerVolumes);
    }

    // Steps of replacing an image of n volumes by one of m: n - 1 older
    // volumes move aside, m new volumes take their names (the first one
    // last), then the n - 1 older ones are removed. A kill before any step
    // up to the first volume's leaves the older image; after it, the new one.
    void killWhileReplacing_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("newer"); // which image the name holds afterwards
        for (const QString& shape : {QStringLiteral("4 over 3"), QStringLiteral("2 over 4")}) {
            const int older = shape == QLatin1String("4 over 3") ? 3 : 4;
            const int newer = shape == QLatin1String("4 over 3") ? 4 : 2;
            const int total = 2 * (older - 1) + newer;
            for (int step = 1; step <= total; ++step)
                QTest::addRow("%s, kill before step %d", qPrintable(shape), step)
                    << shape << step << (step > older - 1 + newer);
        }
    }
    void killWhileReplacing()
    {
        QFETCH(QString, shape);
        QFETCH(int, step);
        QFETCH(bool, newer);
        ImageSpec olderSpec, newerSpec;
        Shapes(shape, olderSpec, newerSpec);
        const QString path = freshDir() + "/a.bkp";
        QVERIFY(Backup(path, olderSpec));
        const QMap<QString, QByteArray> olderFiles = FolderState(m_dir);
        const QMap<qint64, QByteArray> olderBytes = Expected(m_disk, olderSpec);
        const QMap<qint64, QByteArray> newerBytes = Expected(m_disk, newerSpec);

        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kDriverVariable), DriverLine(path, newerSpec));
        env.insert(QStringLiteral("TAMSOR_TEST_KILL_AT_RENAME"), QString::number(step));
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        QVERIFY2(!Hidden(m_dir).isEmpty(), qPrintable(Names(m_dir).join(' ')));

        // Before any other backup: the name restores one whole image, with no
        // question asked (the older image's volumes are found aside).
        LogCatcher restoreLog;
        QCOMPARE(Restored(path, &restoreLog), newer ? newerBytes : olderBytes);
        QVERIFY2(!restoreLog.Contains(QStringLiteral("asked for")), qPrintable(restoreLog.Dump()));

        // The next backup of the name finishes the job before it writes:
        // stopped at once, it leaves exactly one whole image and nothing else.
        {
            LogCatcher log;
            QString stop = path; // stops at the first progress call
            QVERIFY(!Backup(path, ImageSpec{1000, 9, {{0, 3000}}}, StopOnceFileExists, &stop));
            QVERIFY2(Hidden(m_dir).isEmpty(), qPrintable(Names(m_dir).join(' ') + '\n' + log.Dump()));
            QVERIFY2(log.Contains(newer ? QStringLiteral("Remove old image file") : QStringLiteral("Put back old image file")) ||
                         (!newer && step == 1),
                     qPrintable(log.Dump()));
        }
        if (newer)
            QCOMPARE(Restored(path), newerBytes);
        else
            QCOMPARE(FolderState(m_dir), olderFiles);

        // And one that runs through replaces it as usual.
        const ImageSpec third{1000, 9, {{100, 3000}}};
        QVERIFY(Backup(path, third));
        QCOMPARE(Hidden(m_dir), QStringList());
        QCOMPARE(Restored(path), Expected(m_disk, third));
    }

    // A step that fails puts everything back: before the first volume has
    // its name the older image is kept byte for byte and the backup fails
    // saying why; a removal that fails afterwards leaves the new image whole,
    // reports success, and the next backup removes what was left.
    void failWhileReplacing_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("message");
        for (const QString& shape : {QStringLiteral("4 over 3"), QStringLiteral("2 over 4")}) {
            const int older = shape == QLatin1String("4 over 3") ? 3 : 4;
            const int newer = shape == QLatin1String("4 over 3") ? 4 : 2;
            const int total = 2 * (older - 1) + newer;
            for (int step = 1; step <= total; ++step) {
                const QString message = step <= older - 1       ? QStringLiteral("Can't move old image file")
                    : step < older - 1 + newer                  ? QStringLiteral("Can not create")
                    : step == older - 1 + newer                 ? QStringLiteral("Can't create image file")
                                                                : QStringLiteral("Can't remove old image file");
                QTest::addRow("%s, step %d fails", qPrintable(shape), step) << shape << QString::number(step) << message;
            }
        }
        // The putting back fails as well: the older image's volume that could
        // not come back is still found aside, and the next backup puts it back.
        QTest::newRow("4 over 3, the first volume and its putting back fail")
            << "4 over 3" << "6,8" << "could not be put back whole";
        QTest::newRow("2 over 4, a volume and its putting back fail")
            << "2 over 4" << "2,3" << "could not be put back whole";
    }
    void failWhileReplacing()
    {
        QFETCH(QString, shape);
        QFETCH(QString, steps);
        QFETCH(QString, message);
        ImageSpec olderSpec, newerSpec;
        Shapes(shape, olderSpec, newerSpec);
        const QString path = freshDir() + "/a.bkp";
        QVERIFY(Backup(path, olderSpec));
        const QMap<QString, QByteArray> olderFiles = FolderState(m_dir);
        const bool afterSwap = message.startsWith(QLatin1String("Can't remove"));
        const bool partial = message.contains(QLatin1String("put back"));

        LogCatcher log;
        qputenv("TAMSOR_TEST_FAIL_AT_RENAME", steps.toLatin1());
        const bool ok = Backup(path, newerSpec);
        qunsetenv("TAMSOR_TEST_FAIL_AT_RENAME");
        QCOMPARE(ok, afterSwap);
        QVERIFY2(log.Contains(message), qPrintable(log.Dump()));
        QVERIFY2(log.Contains(QStringLiteral("Input/output error")) || afterSwap || partial, qPrintable(log.Dump()));
        if (afterSwap) {
            QCOMPARE(Restored(path), Expected(m_disk, newerSpec));
            QCOMPARE(Hidden(m_dir).size(), 1);
        } else if (partial) {
            // A restore still finds the older image whole.
            QCOMPARE(Restored(path), Expected(m_disk, olderSpec));
            QVERIFY(!Hidden(m_dir).isEmpty());
        } else {
            QVERIFY2(log.Has(QStringLiteral("The new image could not take the place of %1; the older image was kept "
                                            "as it was")
                                 .arg(path),
                             2),
                     qPrintable(log.Dump()));
            QVERIFY2(log.Has(QStringLiteral("The existing file %1 was left as it was").arg(path), 0),
                     qPrintable(log.Dump()));
            QCOMPARE(FolderState(m_dir), olderFiles);
            return;
        }
        // The next backup of the name finishes first.
        QString stop = path;
        QVERIFY(!Backup(path, ImageSpec{1000, 9, {{0, 3000}}}, StopOnceFileExists, &stop));
        QCOMPARE(Hidden(m_dir), QStringList());
        if (partial)
            QCOMPARE(FolderState(m_dir), olderFiles);
        else
            QCOMPARE(Restored(path), Expected(m_disk, newerSpec));
    }

    // Paths no backup writes a volume to, first or later, whatever stands
    // there when the volume is created; nothing at them changes.
    void refusedDestinations_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("volume"); // the volume whose path it is
        QTest::addColumn<QString>("message");
        const QString disk = QStringLiteral("The image file %1 is a disk (or a device over a disk) that this program "
                                            "works on: a backup never writes over a disk!");
        const QString notFile = QStringLiteral("The image file %1 is not a regular file: a backup writes its image "
                                               "only to a regular file!");
        const QString notImage = QStringLiteral("The file %1 exists and is not an image of this program: it is not "
                                                "overwritten!");
        QTest::newRow("the disk's own file") << "disk" << 0 << disk;
        QTest::newRow("a link to the disk's file") << "disk link" << 0 << disk;
        QTest::newRow("a loop device over the disk") << "loop" << 0 << disk;
        QTest::newRow("a loop device over the source window") << "loop window" << 0 << disk;
        QTest::newRow("second volume: a link to the disk's file") << "disk link" << 1 << disk;
        QTest::newRow("a FIFO") << "fifo" << 0 << notFile;
        QTest::newRow("a folder") << "folder" << 0 << notFile;
        QTest::newRow("a link to nothing") << "dangling" << 0 << notFile;
        QTest::newRow("second volume: a FIFO") << "fifo" << 1 << notFile;
        QTest::newRow("a text file") << "text" << 0 << notImage;
        QTest::newRow("an empty file") << "empty" << 0 << notImage;
    }
    void refusedDestinations()
    {
        QFETCH(QString, kind);
        QFETCH(int, volume);
        QFETCH(QString, message);
        const QString path = freshDir() + "/a.bkp";
        const QString at = volume == 0 ? path : m_dir + "/a1.bkp";
        QString device;
        if (kind == QLatin1String("disk") && volume == 0) {
            // The backup is aimed at the disk it reads.
            message = message.arg(m_disk);
        } else {
            message = message.arg(at);
        }
        if (kind == QLatin1String("disk link")) {
            QVERIFY(QFile::link(m_disk, at));
        } else if (kind.startsWith(QLatin1String("loop"))) {
            if (geteuid() != 0)
                TAMSOR_SKIP_MISSING("loop devices need root");
            QStringList args{"--find", "--show"};
            if (kind == QLatin1String("loop window"))
                args << "--offset" << QString::number(kSourceStart) << "--sizelimit" << QString::number(kSourceLength);
            const fixtures::ToolResult loop = fixtures::run(QStringLiteral("losetup"), args << m_disk);
            if (!loop.ok())
                TAMSOR_SKIP_MISSING("no loop devices");
            device = QString::fromLocal8Bit(loop.out).trimmed();
            QVERIFY(QFile::link(device, at));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(at));
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(m_dir + "/nothing", at));
        } else if (kind != QLatin1String("disk")) {
            QFile f(at);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text"))
                f.write("my notes, not an image\n");
        }
        struct Detach {
            QString device;
            ~Detach()
            {
                if (!device.isEmpty())
                    fixtures::run(QStringLiteral("losetup"), {"-d", device});
            }
        } detach{device};
        const QString target = kind == QLatin1String("disk") ? m_disk : at;
        const QByteArray diskBefore = HashRange(m_disk, 0, kDiskSize);
        const QMap<QString, QByteArray> before = FolderState(m_dir);

        LogCatcher log;
        FifoWatchdog watchdog(kind == QLatin1String("fifo") ? at : m_dir + "/no-fifo");
        QVERIFY(!Backup(target, ImageSpec{volume ? 1000 : -1, 8, {{0, 5000}}}));
        QVERIFY(!watchdog.ReaderWaited());
        QVERIFY2(log.Has(message, 2), qPrintable(log.Dump()));
        // The reason is the last error, which the outcome box shows.
        QString last;
        for (const LogLine& l : log.lines)
            if (l.level == 2)
                last = l.text;
        QCOMPARE(last, message);
        QCOMPARE(HashRange(m_disk, 0, kDiskSize), diskBefore);
        QCOMPARE(FolderState(m_dir), before);
    }

    // A disk given as a block device (a loop device here): the device
    // itself, a loop device set up over it and the file behind it are the
    // disk (partition nodes of a loop device need a kernel that scans them,
    // which this test does not rely on).
    void listedBlockDevice()
    {
        if (geteuid() != 0)
            TAMSOR_SKIP_MISSING("loop devices need root");
        const fixtures::ToolResult first = fixtures::run(QStringLiteral("losetup"), {"--find", "--show", m_disk});
        if (!first.ok())
            TAMSOR_SKIP_MISSING("no loop devices");
        const QString disk = QString::fromLocal8Bit(first.out).trimmed();
        const fixtures::ToolResult second = fixtures::run(QStringLiteral("losetup"), {"--find", "--show", disk});
        const QString over = QString::fromLocal8Bit(second.out).trimmed();
        struct Detach {
            QStringList devices;
            QByteArray disks;
            ~Detach()
            {
                for (const QString& d : devices)
                    if (!d.isEmpty())
                        fixtures::run(QStringLiteral("losetup"), {"-d", d});
                qputenv("TAMSOR_DISKS", disks);
                PlatReloadDisks();
            }
        } detach{{over, disk}, qgetenv("TAMSOR_DISKS")};
        QVERIFY(second.ok());
        const QString link = freshDir() + "/disk.bkp";
        QVERIFY(QFile::link(disk, link));
        qputenv("TAMSOR_DISKS", QFile::encodeName(disk));
        PlatReloadDisks();
        QCOMPARE(JudgeImageDestination(disk, QChar()), DestinationFault::Disk);
        QCOMPARE(JudgeImageDestination(link, QChar()), DestinationFault::Disk);
        QCOMPARE(JudgeImageDestination(over, QChar()), DestinationFault::Disk);
        int number = -1;
        QVERIFY(PlatPathIsDisk(over, &number));
        QCOMPARE(number, 0);
        // So is the file behind the device; an unrelated device is no disk.
        QCOMPARE(JudgeImageDestination(m_disk, QChar()), DestinationFault::Disk);
        QCOMPARE(JudgeImageDestination(QStringLiteral("/dev/null"), QChar()), DestinationFault::NotRegularFile);
    }

    // What stands at the name and may be replaced: an image of this program,
    // sound or damaged, directly or through a link.
    void replacedDestinations_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("an image") << "image";
        QTest::newRow("an image with its end record cut off") << "damaged";
        QTest::newRow("a link to an image") << "link";
    }
    void replacedDestinations()
    {
        QFETCH(QString, kind);
        const QString path = freshDir() + "/a.bkp";
        const QString made = kind == QLatin1String("link") ? m_dir + "/elsewhere.bkp" : path;
        QVERIFY(Backup(made, ImageSpec{-1, 7, {{0, 5000}}}));
        if (kind == QLatin1String("damaged"))
            QVERIFY(QFile(path).resize(QFileInfo(path).size() - 40));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(made, path));
        QCOMPARE(JudgeImageDestination(path, QLatin1Char('S')), DestinationFault::None);
        const ImageSpec newer{-1, 8, {{4096, 3000}}};
        LogCatcher log;
        QVERIFY2(Backup(path, newer), qPrintable(log.Dump()));
        QCOMPARE(Restored(path), Expected(m_disk, newer));
        QCOMPARE(Hidden(m_dir), QStringList());
    }

    // An image path that is a FIFO is refused at once wherever an image is
    // read: a restore, and a volume of a chain found beside the image or
    // given by the user (the right one given next is taken).
    void fifoIsNoImage_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the image to restore") << "first";
        QTest::newRow("a volume found beside it") << "volume";
        QTest::newRow("a volume given by the user") << "answer";
    }
    void fifoIsNoImage()
    {
        QFETCH(QString, where);
        const QString path = freshDir() + "/x.bkp";
        const ImageSpec spec{1000, 7, {{0, 5000}}};
        QVERIFY(Backup(path, spec));
        const QString volume = m_dir + "/x1.bkp";
        const QString moved = m_dir + "/moved/x1.bkp";
        QVERIFY(QDir().mkpath(m_dir + "/moved"));
        QVERIFY(QFile::rename(volume, moved));
        const QString fifo = where == QLatin1String("first") ? path : where == QLatin1String("volume") ? volume
                                                                                                      : m_dir + "/f.bkp";
        if (where == QLatin1String("first"))
            QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        FifoWatchdog watchdog(fifo);
        LogCatcher log;
        QElapsedTimer clock;
        clock.start();
        if (where == QLatin1String("first")) {
            ImageFile f;
            ImageRecords records;
            QCOMPARE(f.OpenVolume(path, records), VolumeCheck::NotRegularFile);
            basetest::TestCore core;
            QStringList texts;
            connect(&core, &BackupCore::sigLogText, this, [&](QString text, int) { texts << text; });
            QVERIFY(!core.DoRestore(path, QStringLiteral("T:"), false, {}));
            QCOMPARE(texts, QStringList{QStringLiteral("The image file %1 is not a regular file!").arg(path)});
        } else {
            Answers answers;
            if (where == QLatin1String("answer"))
                answers.answers << fifo;
            answers.answers << moved;
            SyntheticRestore r(path, QString(), nullptr, AnswerNextFile, false, &answers);
            QVERIFY2(r.Walk(), qPrintable(log.Dump()));
            QCOMPARE(r.found, Expected(m_disk, spec));
            QVERIFY2(log.Has(QStringLiteral("The image file %1 is not a regular file!").arg(fifo), 1),
                     qPrintable(log.Dump()));
        }
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!watchdog.ReaderWaited());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Started by killWhileReplacing: one backup, until the seam ends it.
    if (qEnvironmentVariableIsSet(kDriverVariable))
        return RunDriver();
    TestReplaceImage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replaceimage.moc"
