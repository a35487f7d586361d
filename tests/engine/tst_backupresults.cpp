// What a backup that does not finish leaves behind. A backup over an older
// image of the same name fails (full disk), is cancelled, or is killed; the
// older image must still restore exactly, judged by the file-system tools,
// and nothing that looks like an image may be left. An increment that does
// not finish leaves its chain as it was.

#include <QtTest>

#include "base_helpers.h"
#include "engine/backupcore.h"
#include "fixtures.h"
#include "platform/platform.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <cstring>
#include <unistd.h>

using namespace basetest;

namespace {

constexpr qint64 kMiB = 1 << 20;

// The fixture's NTFS volume reports about 5 MiB of progress, its FAT32 volume
// about 320 KiB: each is split and stopped at sizes of its own.
struct Source {
    QString letter;  // the source partition
    QString target;  // where its images are restored
    QString fs;      // "ntfs" or "fat32"
    int part = 0;    // partition number on both disks
    qint64 split = 0;
    qint64 stopAfter = 0;  // progress bytes before a cancel or a kill
    qint64 diskFull = 0;   // file-size limit of the full disk
};

Source SourceOf(const QString& fs)
{
    if (fs == QLatin1String("ntfs"))
        return Source{"S", "T", fs, 1, 256 << 10, 4608 << 10, 2 * kMiB};
    return Source{"F", "U", fs, 2, 64 << 10, 200 << 10, 128 << 10};
}

struct Stop {
    qint64 after = -1;      // bytes of progress before the callback acts
    bool pause = false;     // tell the parent and wait to be killed instead of cancelling
    qint64 done = 0;
    QString folder;         // with `volumes`: the cancel waits for that many volumes begun there
    int volumes = 0;
};

// Volume files a backup has begun in `folder` (hidden until complete).
int BegunVolumes(const QString& folder)
{
    return int(QDir(folder).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).size());
}

int StopAfter(qint64 bytes, void* user)
{
    auto* s = static_cast<Stop*>(user);
    s->done += bytes;
    if (s->after < 0 || s->done < s->after)
        return 0;
    // Progress counts what was read; volumes are cut by the writer behind
    // it, which a busy machine leaves further behind.
    QElapsedTimer waited;
    waited.start();
    while (BegunVolumes(s->folder) < s->volumes && waited.elapsed() < 30000)
        QThread::msleep(10);
    if (!s->pause)
        return -1;
    std::fputs("paused\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// A backup through the job object, as the job thread runs it.
bool Backup(const Source& src, const QString& path, qint64 chain, int level, const QString& prev, qint64 split,
            Stop* stop)
{
    ImageHeader h = MakeHeader(chain, chain + level * 1000, level, path, prev);
    BackupOptions o = MakeOptions(split, 1);
    o.baComment = qCompress(QByteArray());
    DiskLocation d;
    PartitionRecord p;
    p.chLetter = src.letter.at(0);
    p.byFsType = src.fs == QLatin1String("ntfs") ? 4 : 3;
    p.llUsed = 4 * kMiB;
    p.baMbrSector = QByteArray(512, '\0');
    basetest::TestCore core(stop ? StopAfter : nullptr, nullptr, stop);
    return core.DoBackup(h, o, d, p);
}

// Child mode: a backup that stops half-way and waits for its SIGKILL.
int ChildBackup(const QString& fs, const QString& path, qint64 chain)
{
    const Source src = SourceOf(fs);
    Stop stop{src.stopAfter, true};
    Backup(src, path, chain, 0, QString(), src.split, &stop);
    return 3; // the backup ended before it paused
}

} // namespace

class TestBackupResults : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_src, m_dst;
    int m_case = 0;

    QString freshDir()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(dir);
        return dir;
    }

    // Restores `image` onto the source's target partition and judges it
    // against the source's manifest with the file-system tools.
    void restoresExactly(const Source& src, const QString& image)
    {
        LogCatcher log;
        basetest::TestCore core;
        QVERIFY2(core.DoRestore(image, src.target + QLatin1Char(':'), false, {}),
                 qPrintable(log.Dump()));
        const QString vol = m_tmp.filePath(QStringLiteral("restored.%1").arg(src.fs));
        QVERIFY(fixtures::extractPartition(m_dst, fixtures::partition(m_dst, src.part), vol));
        QString report;
        QVERIFY2(fixtures::checkVolume(vol, src.fs, &report), qPrintable(report));
        const QStringList diffs = fixtures::compareContents(vol, src.fs, fixtures::entries(m_src, src.part));
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));
        QFile::remove(vol);
    }

    // Runs this program as a child that backs up into `path` and pauses
    // half-way; kills it there with SIGKILL. Returns the files of `dir` the
    // child had written by then.
    void killedBackup(const Source& src, const QString& path, const QString& dir, qint64 chain,
                      const std::function<void()>& whilePaused = {})
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child-backup"), src.fs, path, QString::number(chain)});
        QVERIFY(child.waitForStarted(30000));
        QByteArray said;
        while (!said.contains("paused") && child.state() == QProcess::Running && child.waitForReadyRead(120000))
            said += child.readAllStandardOutput();
        // The compressing writers may still be behind the reader that paused.
        QStringList hidden;
        QElapsedTimer waited;
        waited.start();
        while (said.contains("paused") && waited.elapsed() < 20000) {
            hidden = QDir(dir).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
            if (hidden.size() >= 2)
                break;
            QTest::qWait(50);
        }
        if (whilePaused && hidden.size() >= 2)
            whilePaused();
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(said.contains("paused"), said.constData());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The child was half-way through a split image.
        QVERIFY2(hidden.size() >= 2, qPrintable(hidden.join(QLatin1Char(' '))));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString src = fixtures::disk(QStringLiteral("mbr-basic"));
        const QString dst = fixtures::disk(QStringLiteral("blank-same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        m_src = fixtures::copyTo(src, m_tmp.path(), QStringLiteral("src.img"));
        m_dst = fixtures::copyTo(dst, m_tmp.path(), QStringLiteral("dst.img"));
        QVERIFY(!m_src.isEmpty() && !m_dst.isEmpty());
        fixtures::setDisks({m_src, m_dst});
        qputenv("TAMSOR_LETTERS", "S=0:1,F=0:2,T=1:1,U=1:2");
        PlatReloadDisks();
    }

    void unfinishedBackup_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("level"); // 0: over a full image of the same name; 2: an increment
        for (const char* fs : {"ntfs", "fat32"}) {
            for (const char* how : {"full disk", "cancel", "kill"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(fs, how))) << fs << how << 0;
        }
        QTest::newRow("ntfs increment, cancel") << "ntfs" << "cancel" << 2;
        QTest::newRow("ntfs increment, full disk") << "ntfs" << "full disk" << 2;
    }
    void unfinishedBackup()
    {
        QFETCH(QString, fs);
        QFETCH(QString, how);
        QFETCH(int, level);
        const Source src = SourceOf(fs);
        const QString dir = freshDir();
        const QString full = dir + QStringLiteral("/img.bkp");
        const qint64 chain = 1700000000000LL + m_case;

        // The older image: a full one in several volumes, for an increment
        // also its first increment.
        QVERIFY(Backup(src, full, chain, 0, QString(), src.split, nullptr));
        QString image = full;
        if (level > 0) {
            image = dir + QStringLiteral("/img-inc1.bkp");
            QVERIFY(Backup(src, image, chain, 1, full, -1, nullptr));
        }
        const QMap<QString, QByteArray> before = FolderState(dir);
        QVERIFY(before.size() >= 3);

        const QString path = level > 0 ? dir + QStringLiteral("/img-inc2.bkp") : full;
        const QString prev = level > 0 ? image : QString();
        const qint64 newChain = level > 0 ? chain : chain + 1;
        if (how == QLatin1String("kill")) {
            killedBackup(src, path, dir, newChain);
            if (QTest::currentTestFailed())
                return;
            // Only hidden leftovers: every older file as it was, nothing new
            // that looks like an image.
            const QMap<QString, QByteArray> after = FolderState(dir);
            for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
                if (before.contains(it.key()))
                    QCOMPARE(it.value(), before.value(it.key()));
                else
                    QVERIFY2(it.key().startsWith(QLatin1Char('.')) && it.key().endsWith(QLatin1String(".part")),
                             qPrintable(it.key()));
            }
            QCOMPARE(QDir(dir).entryList({QStringLiteral("*.bkp")}, QDir::Files).size(),
                     QDir(dir).entryList({QStringLiteral("*.bkp")}, QDir::Files | QDir::Hidden).size());
        } else {
            LogCatcher log;
            bool ok = true;
            // An increment of an unchanged volume is small: it is stopped sooner.
            if (how == QLatin1String("cancel")) {
                Stop stop{level > 0 ? qint64(64 << 10) : src.stopAfter};
                // A full backup is stopped once it has begun its second volume.
                stop.folder = dir;
                stop.volumes = level > 0 ? 0 : 2;
                ok = Backup(src, path, newChain, level, prev, src.split, &stop);
                QVERIFY2(log.Has(QStringLiteral("User cancel backup!"), 2), qPrintable(log.Dump()));
            } else {
                FileSizeLimit limit(level > 0 ? QFileInfo(image).size() / 2 : src.diskFull);
                QVERIFY(limit.ok());
                ok = Backup(src, path, newChain, level, prev, -1, nullptr);
            }
            QVERIFY2(!ok, qPrintable(log.Dump()));
            QVERIFY2(log.Contains(QStringLiteral("volume file(s) were removed"), 0), qPrintable(log.Dump()));
            // A cancelled full backup had cut volumes already.
            if (how == QLatin1String("cancel") && level == 0)
                QVERIFY2(!log.Contains(QStringLiteral("its 1 volume file(s)")), qPrintable(log.Dump()));
            QCOMPARE(FolderState(dir), before);
        }
        restoresExactly(src, image);

        // The next backup of the image takes away what the killed one left.
        if (how == QLatin1String("kill")) {
            LogCatcher log;
            QVERIFY2(Backup(src, path, chain + 2, 0, QString(), -1, nullptr), qPrintable(log.Dump()));
            QVERIFY2(log.Contains(QStringLiteral("of an earlier backup"), 1), qPrintable(log.Dump()));
            QCOMPARE(FolderState(dir).keys(), QStringList{QStringLiteral("img.bkp")});
        }
    }

    // The files of a backup that is still running are not an earlier
    // backup's leftovers: another backup of the same name is refused while
    // it runs, and leaves them alone. Once it is gone, the next backup of
    // the name removes what it left and makes a whole image.
    void runningBackupKeepsItsFiles()
    {
        const Source src = SourceOf(QStringLiteral("fat32"));
        const QString dir = freshDir();
        const QString path = dir + QStringLiteral("/img.bkp");
        QStringList running;
        killedBackup(src, path, dir, 1700000300000LL, [&] {
            running = QDir(dir).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
            LogCatcher log;
            QVERIFY2(!Backup(src, path, 1700000400000LL, 0, QString(), -1, nullptr), qPrintable(log.Dump()));
            QVERIFY2(log.Has(QStringLiteral("The image %1 is in use by another job!").arg(path), 2),
                     qPrintable(log.Dump()));
            QVERIFY2(!log.Contains(QStringLiteral("of an earlier backup")), qPrintable(log.Dump()));
            QCOMPARE(QDir(dir).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden), running);
        });
        QVERIFY(running.size() >= 2);
        LogCatcher log;
        QVERIFY2(Backup(src, path, 1700000500000LL, 0, QString(), -1, nullptr), qPrintable(log.Dump()));
        QVERIFY2(log.Contains(QStringLiteral("of an earlier backup")), qPrintable(log.Dump()));
        QCOMPARE(QDir(dir).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
        restoresExactly(src, path);
    }

    // A finished backup over an older image of the same name replaces it
    // whole: the older image's extra volumes go, the new one restores.
    void finishedBackupReplaces()
    {
        const Source src = SourceOf(QStringLiteral("ntfs"));
        const QString dir = freshDir();
        const QString path = dir + QStringLiteral("/img.bkp");
        QVERIFY(Backup(src, path, 1700000100000LL, 0, QString(), src.split, nullptr));
        QVERIFY(QFile::exists(dir + QStringLiteral("/img2.bkp")));
        LogCatcher log;
        QVERIFY2(Backup(src, path, 1700000200000LL, 0, QString(), -1, nullptr), qPrintable(log.Dump()));
        QCOMPARE(FolderState(dir).keys(), QStringList{QStringLiteral("img.bkp")});
        QVERIFY2(log.Has(QStringLiteral("Remove old image file %1").arg(dir + QStringLiteral("/img1.bkp")), 1),
                 qPrintable(log.Dump()));
        restoresExactly(src, path);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--child-backup") == 0)
        return ChildBackup(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QByteArray(argv[4]).toLongLong());
    TestBackupResults t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_backupresults.moc"
