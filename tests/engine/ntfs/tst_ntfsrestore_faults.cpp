// NTFS restore of damaged images and onto faulty targets: each is refused
// with its reason, and a target is not written before the image has been
// checked as far as it can be.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QtTest>
#include <QtEndian>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "disk/volumedevice.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/datasetprefetch.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/ntfs/resbitmap.h"
#include "engine/ntfs/resfilerecord.h"
#include "ondisk/runlist.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "engine/wantedimage.h"
#include "ntfsrestore_helpers.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "testenv.h"
#include "skip.h"

using namespace ntfsrestoretest;

class TstNtfsRestoreFaults : public QObject
{
    Q_OBJECT
private slots:
    void badInput_data();
    void badInput();
    void damagedLargeSet_data();
    void damagedLargeSet();
    void targetFaults_data();
    void targetFaults();
    void lockedThroughCheck();
};

void TstNtfsRestoreFaults::badInput_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("untouched"); // the target stays as it was
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << "truncated" << true << "Invalide image file!";
    QTest::newRow("second volume") << "second-volume" << true << "is not the first volume";
    QTest::newRow("bitmap block") << "bitmap" << true << "bitmap";
    QTest::newRow("locked target") << "locked" << true << "Lock parition failed!";
    QTest::newRow("mounted target") << "mounted" << true << "Lock parition failed!";
    QTest::newRow("cancelled") << "cancel" << false << "User cancel restore partition!";
    // The stream's structure is followed to its end before the format.
    QTest::newRow("stream out of step") << "out-of-step" << true << "out of step";
    // Damaged compressed bytes without check values show only when decoded.
    QTest::newRow("corrupt data set") << "corrupt-set" << false << "damaged";
    QTest::newRow("record update sequence") << "fixup" << true << "MFT record 0 is damaged";
    QTest::newRow("data set header") << "set-header" << true << "damaged";
    QTest::newRow("missing volume") << "missing-volume" << true << "User cancel restore!";
    QTest::newRow("target too small") << "small" << false << "too small";
}

void TstNtfsRestoreFaults::badInput()
{
    QFETCH(QString, damage);
    QFETCH(bool, untouched);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Disks d;
    const QString target = damage == QLatin1String("small") ? QStringLiteral("blank-smaller-ntfs-rich")
                                                             : QStringLiteral("blank-same-ntfs-c4096");
    const QString source = damage == QLatin1String("small") ? QStringLiteral("ntfs-rich")
                                                             : QStringLiteral("ntfs-c4096");
    if (!SetUp(dir.path(), source, target, &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    QString image = dir.path() + QStringLiteral("/full.bkp");
    const bool split = damage == QLatin1String("second-volume") || damage == QLatin1String("missing-volume");
    const int level = damage == QLatin1String("corrupt-set") ? 2 : 0;
    // The damages below are placed in the layout of version 4, whose
    // restore must find them by its own checks (check values are tested
    // by tst_checkvalues).
    QVERIFY2(Backup(image, 0, level, split ? 300000 : -1, QString(), 1700000400000LL, 4), qPrintable(log.Dump()));
    VolumeEndRecord end;
    {
        ImageFile f;
        QVERIFY(f.Open(image, ImageOpenRead));
        QVERIFY(f.ReadEndRecord(end));
    }
    QFile file(image);
    if (damage == QLatin1String("truncated")) {
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("second-volume")) {
        image = dir.path() + QStringLiteral("/full1.bkp");
        QVERIFY(QFile::exists(image));
    } else if (damage == QLatin1String("missing-volume")) {
        QVERIFY(QFile::remove(dir.path() + QStringLiteral("/full1.bkp")));
    } else if (damage == QLatin1String("bitmap")) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llMftBitmapPos + 4);
        file.write(QByteArray(4, '\x7f')); // claims a 2 GiB bitmap
    } else if (damage == QLatin1String("out-of-step")) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llBodyPos + 4 + 1024);
        const quint32 n = 7;
        file.write(reinterpret_cast<const char*>(&n), 4);
    } else if (damage == QLatin1String("fixup")) {
        // The first record of the stream ($MFT) with a torn sector.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llBodyPos + 4 + 510);
        file.write("\x12\x34", 2);
    } else if (damage == QLatin1String("corrupt-set") || damage == QLatin1String("set-header")) {
        // Behind record 2 ($LogFile) follows its data set.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llBodyPos + 2 * (4 + 1024) + 4);
        QByteArray rec = file.read(1024);
        QVERIFY(rec.startsWith("FILE"));
        const qint64 setPos = end.llBodyPos + 3 * (4 + 1024);
        if (damage == QLatin1String("set-header")) {
            file.seek(setPos);
            file.write("\x05", 1);
        } else {
            file.seek(setPos + 10 + 100);
            file.write(QByteArray(64, '\x5a'));
        }
    }
    file.close();
    int lockFd = -1;
    if (damage == QLatin1String("locked")) {
        lockFd = ::open(QFile::encodeName(d.dst).constData(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = d.dp.start;
        fl.l_len = d.dp.length;
        QVERIFY(::fcntl(lockFd, F_OFD_SETLK, &fl) == 0);
    }
    QString loop, mnt;
    if (damage == QLatin1String("mounted")) {
        fixtures::ToolResult lo = fixtures::run(QStringLiteral("losetup"),
            {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-o"), QString::number(d.dp.start),
             QStringLiteral("--sizelimit"), QString::number(d.dp.length), d.dst});
        if (!lo.ok())
            TAMSOR_SKIP_MISSING("no loop devices here");
        loop = QString::fromUtf8(lo.out.trimmed());
        mnt = dir.path() + QStringLiteral("/mnt");
        QDir().mkpath(mnt);
        if (!fixtures::run(QStringLiteral("ntfs-3g"), {loop, mnt}).ok()) {
            fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
            TAMSOR_SKIP_MISSING("cannot mount through ntfs-3g here");
        }
    }
    const QByteArray before = fixtures::sha256OfRange(d.dst, 0, QFileInfo(d.dst).size());
    const QByteArray outside = fixtures::sha256OfRange(d.dst, 0, d.dp.start);
    basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), damage == QLatin1String("cancel") ? CancelHalfway : nullptr,
                       nullptr, false, nullptr);
    const bool ok = r.RestorePartition();
    if (lockFd >= 0)
        ::close(lockFd);
    QByteArray whileMounted;
    if (!loop.isEmpty()) {
        whileMounted = fixtures::sha256OfRange(d.dst, 0, QFileInfo(d.dst).size());
        fixtures::run(QStringLiteral("umount"), {mnt});
        fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    }
    QVERIFY(!ok);
    QVERIFY2(log.Contains(message, 2), qPrintable(log.Dump()));
    // A target that cannot be locked is refused with the reason.
    if (damage == QLatin1String("locked"))
        QVERIFY2(log.Has(QStringLiteral("Partition T: is in use by another job!"), 2), qPrintable(log.Dump()));
    if (damage == QLatin1String("mounted"))
        QVERIFY2(log.Has(QStringLiteral("Partition T: is mounted at %1!").arg(mnt), 2), qPrintable(log.Dump()));
    if (qEnvironmentVariableIsSet("TAMSOR_KEEP"))
        qWarning().noquote() << log.Dump();
    QCOMPARE(fixtures::sha256OfRange(d.dst, 0, d.dp.start), outside);
    if (untouched)
        QCOMPARE(loop.isEmpty() ? fixtures::sha256OfRange(d.dst, 0, QFileInfo(d.dst).size()) : whileMounted, before);
}

void TstNtfsRestoreFaults::damagedLargeSet_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("at"); // KiB into the file
    QTest::newRow("store middle") << 0 << 600;
    QTest::newRow("fast early") << 1 << 40;
    QTest::newRow("fast middle") << 1 << 520;
    QTest::newRow("fast late") << 1 << 1000;
    QTest::newRow("normal middle") << 2 << 520;
    QTest::newRow("high late") << 3 << 1010;
}

// One byte changed among the stored bytes of a large data set: a 1 MiB file
// of random bytes, which no level can make smaller, so that its bytes lie in
// the image as they are and the change decodes without complaint. Such a set
// is read by several workers, a piece each, and each frame is judged from
// the parts the pieces saw: the restore must still fail, naming the damage.
void TstNtfsRestoreFaults::damagedLargeSet()
{
    QFETCH(int, level);
    QFETCH(int, at);
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    const QString bare = dir.filePath(QStringLiteral("src.vol"));
    QVERIFY(fixtures::extractPartition(d.src, d.sp, bare));
    const fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), {bare, QStringLiteral("/data/random-1m.bin")});
    QVERIFY(cat.ok());
    QCOMPARE(cat.out.size(), 1 << 20);
    basetest::LogCatcher log;
    const QString image = dir.filePath(QStringLiteral("full.bkp"));
    QVERIFY2(Backup(image, 0, level, -1, QString(), 1700000500000LL), qPrintable(log.Dump()));
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const qint64 found = bytes.indexOf(cat.out.mid(at << 10, 64));
    QVERIFY2(found >= 0, "the file's bytes are not in the image as they are");
    QVERIFY(file.seek(found + 32));
    QVERIFY(file.write(QByteArray(1, char(bytes[found + 32] ^ 0x04))) == 1);
    file.close();
    QVERIFY2(!Restore(image), qPrintable(log.Dump()));
    QVERIFY2(log.Contains(QStringLiteral("Image damaged: check value mismatch in")), qPrintable(log.Dump()));
}

// Faults of the target device. When the first attempts to lock it fail, the
// retry opens the same device again: the record writer, made after the lock,
// writes through it and the volume is sound. A disk that does not take what
// was written fails the restore, which then never ends in success.
void TstNtfsRestoreFaults::targetFaults_data()
{
    QTest::addColumn<QByteArray>("seam");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message");
    QTest::newRow("lock fails twice") << QByteArray("TAMSOR_TEST_LOCK_FAILURES") << true
                                      << QStringLiteral("Lock parition failed!");
    QTest::newRow("flush refused") << QByteArray("TAMSOR_TEST_FLUSH_FAILS") << false
                                   << QStringLiteral("Write partition failed! (Input/output error)");
}

void TstNtfsRestoreFaults::targetFaults()
{
    QFETCH(QByteArray, seam);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700001100000LL), qPrintable(log.Dump()));
    qputenv(seam.constData(), succeeds ? "2" : "1");
    const bool ok = Restore(image);
    qunsetenv(seam.constData());
    QVERIFY2(ok == succeeds, qPrintable(log.Dump()));
    QCOMPARE(log.Contains(message), !succeeds);
    if (succeeds)
        JudgeRestore(dir.path(), d);
    else
        QVERIFY(!log.states.contains(QStringLiteral("Checking partition ... !")));
}

// The target stays locked while its disk check runs: a second restore cannot
// take it then, and the check still does its work.
void TstNtfsRestoreFaults::lockedThroughCheck()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    fixtures::ToolResult lo = fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-f")});
    if (!lo.ok())
        QSKIP("no loop devices here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700001200000LL), qPrintable(log.Dump()));
    // The check tool says that it has begun, then waits for the test's word.
    const QString tools = ToolDir(dir.path(), QStringLiteral("ntfsfix"), {QStringLiteral("mkntfs"),
                                                                          QStringLiteral("losetup")});
    const QString ntfsfix = QStandardPaths::findExecutable(QStringLiteral("ntfsfix"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                            QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    QVERIFY(!tools.isEmpty() && !ntfsfix.isEmpty());
    const QString begun = dir.path() + QStringLiteral("/check-begun");
    const QString go = dir.path() + QStringLiteral("/check-go");
    {
        QFile script(tools + QStringLiteral("/ntfsfix"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nn=0\nwhile [ ! -e '%2' ] && [ $n -lt 400 ]; do "
                                    "sleep 0.05; n=$((n+1)); done\nexec '%3' \"$@\"\n")
                         .arg(begun, go, ntfsfix).toLocal8Bit());
    }
    qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    bool ok = false;
    std::unique_ptr<QThread> job(QThread::create([&] {
        basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
        ok = r.RestorePartition();
    }));
    job->start();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(begun) && !job->isFinished() && waited.elapsed() < 120000)
        QThread::msleep(20);
    const bool inCheck = QFile::exists(begun);
    VolumeDevice second;
    const bool opened = second.Open(QStringLiteral("T:"));
    const bool lockedBySecond = opened && second.Lock();
    second.Close();
    QFile(go).open(QIODevice::WriteOnly);
    job->wait();
    qunsetenv("TAMSOR_TOOL_DIR");
    QVERIFY2(ok, qPrintable(log.Dump()));
    QVERIFY(inCheck);
    QVERIFY(opened);
    QVERIFY(!lockedBySecond);
    QVERIFY2(!log.Contains(QStringLiteral("Check partition T: failed!")), qPrintable(log.Dump()));
    // Released once the check is over.
    QVERIFY(second.Open(QStringLiteral("T:")) && second.Lock());
    second.Close();
    JudgeRestore(dir.path(), d);
}

QTEST_GUILESS_MAIN(TstNtfsRestoreFaults)
#include "tst_ntfsrestore_faults.moc"
