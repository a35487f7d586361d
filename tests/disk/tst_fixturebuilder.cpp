// The fixture builder's own behaviour, judged by tools that share no code
// with it: change sets applied to a copy of a fixture (ntfsfix, fsck.fat,
// ntfscat, mtype), damage the judges must see, the ntfscp fallback without
// FUSE, and concurrent builds of one image. The catalogue of fixtures is
// tst_fixtures.
#include "ondisk/byteorder.h"
#include "fixturecheck.h"
#include "fixtures.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace fixtures;

class TestFixtureBuilder : public QObject {
    Q_OBJECT

private:
    // Supplies scratch file paths and the volume checks used below; initTestCase stops the test
    // when it is not valid.
    fixturecheck::Volumes vols;

private slots:
    void initTestCase() { QVERIFY(vols.Valid()); }

    // Each row names a fixture and the partition to change. It also gives three paths: after
    // change sets 1 and 2 are applied in turn, the created and renamed paths must exist and the
    // deleted one must be gone.
    void mutation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("deleted");
        QTest::newRow("ntfs") << "ntfs-rich" << 1 << "/new/created-2.bin" << "/dir/sub/renamed.txt" << "/links/b.txt";
        QTest::newRow("fat") << "mbr-basic" << 2 << "/new/created-2.bin" << "/names/Renamed.Txt" << "/HELLO.TXT";
    }
    void mutation()
    {
        QFETCH(QString, name);
        QFETCH(int, part);
        QFETCH(QString, created);
        QFETCH(QString, renamed);
        QFETCH(QString, deleted);
        const QString src = disk(name);
        QVERIFY(!src.isEmpty());
        const QString img = copyTo(src, vols.FilePath(QStringLiteral("mut-") + name));
        QVERIFY(!img.isEmpty());
        // The working copy must start byte-identical to the fixture, so every later difference
        // comes from the two change sets.
        QCOMPARE(sha256OfRange(img, 0, QFileInfo(img).size()), sha256OfRange(src, 0, QFileInfo(src).size()));
        const QList<FileEntry> before = entries(img, part);
        QVERIFY(mutate(img, part, 1));
        QVERIFY(mutate(img, part, 2));
        const Partition p = partition(img, part);
        // Nothing outside the partition moved.
        QCOMPARE(sha256OfRange(img, 0, p.start), sha256OfRange(src, 0, p.start));
        const qint64 end = p.start + p.length;
        // Both the bytes before the partition and those from its end to the end of the file must
        // hash as in the source.
        QCOMPARE(sha256OfRange(img, end, QFileInfo(img).size() - end), sha256OfRange(src, end, QFileInfo(src).size() - end));
        const QString vol = vols.FilePath(QStringLiteral("mut-%1.part").arg(name));
        QVERIFY(extractPartition(img, p, vol));
        if (p.fs == QLatin1String("ntfs")) {
            // Each checker runs with -n so it only reports and leaves the extracted volume
            // unchanged.
            ToolResult fix = run(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), vol});
            QVERIFY2(fix.ok(), fix.out + fix.err);
        } else {
            ToolResult fsck = run(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), vol});
            QVERIFY2(fsck.ok(), fsck.out + fsck.err);
        }
        QHash<QString, QByteArray> old;
        for (const FileEntry& e : before)
            old.insert(e.path, e.sha256);
        bool hasCreated = false, hasRenamed = false, hasDeleted = false;
        int changed = 0;
        for (const FileEntry& e : entries(img, part)) {
            hasCreated |= e.path == created;
            hasRenamed |= e.path == renamed;
            hasDeleted |= e.path == deleted;
            // A file counts as changed when its path is new (old.value then returns an empty hash)
            // or its hash differs; directories are skipped. Each changed file is read back by an
            // independent tool and must match the hash the listing reports, and at least four
            // files must have changed.
            if (e.kind == QLatin1String("dir") || old.value(e.path) == e.sha256)
                continue;
            ++changed;
            const QByteArray h = p.fs == QLatin1String("ntfs") ? contentHash(vol, QStringLiteral("ntfs"), e.path) : contentHash(vol, QStringLiteral("fat32"), e.path);
            QVERIFY2(h == e.sha256, qPrintable(e.path));
        }
        QVERIFY(hasCreated && hasRenamed && !hasDeleted);
        QVERIFY(changed >= 4);
    }

    // The judges other tests rely on must see damage: file data by content,
    // allocation metadata by the checkers.
    void judgesSeeDamage()
    {
        const QString img = disk(QStringLiteral("mbr-basic"));
        QVERIFY(!img.isEmpty());
        const QString ntfs = vols.FilePath(QStringLiteral("dmg.ntfs"));
        QVERIFY(extractPartition(img, partition(img, 1), ntfs));
        qint64 inode = 0;
        for (const FileEntry& e : entries(img, 1))
            if (e.path == QLatin1String("/data/random-1m.bin"))
                inode = e.inode;
        QVERIFY(inode > 0);
        // Runs istat on an inode and reads the line after "Type: $DATA"; its first space-separated
        // token is taken as the data's first cluster. Returns -1 when there is no $DATA line. A
        // line that does not start with a number yields 0, which the > 0 checks reject.
        auto firstCluster = [](const QString& vol, qint64 ino) -> qint64 {
            ToolResult r = run(QStringLiteral("istat"), {vol, QString::number(ino)});
            const int at = r.out.indexOf("Type: $DATA");
            if (at < 0)
                return -1;
            const QByteArray after = r.out.mid(r.out.indexOf('\n', at) + 1);
            return after.left(after.indexOf(' ')).trimmed().toLongLong();
        };
        const qint64 lcn = firstCluster(ntfs, inode);
        QVERIFY(lcn > 0);
        {
            QFile f(ntfs);
            // Seeking to lcn * 4096 takes clusters as 4096 bytes, and the write fills that one
            // cluster with 0xff.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(lcn * 4096));
            f.write(QByteArray(4096, '\xff'));
        }
        QVERIFY(checkVolume(ntfs, QStringLiteral("ntfs"))); // data damage passes every checker...
        const QStringList diffs = compareContents(ntfs, QStringLiteral("ntfs"), entries(img, 1));
        QCOMPARE(diffs.size(), 1); // ...but not the content comparison
        QVERIFY(diffs[0].startsWith(QLatin1String("/data/random-1m.bin:")));
        // Inode 6 is the NTFS $Bitmap. Zeroing its first cluster marks in-use clusters as free,
        // which is metadata damage the checker must report.
        const qint64 bitmap = firstCluster(ntfs, 6);
        QVERIFY(bitmap > 0);
        {
            QFile f(ntfs);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(bitmap * 4096));
            f.write(QByteArray(4096, '\0'));
        }
        QString report;
        QVERIFY(!checkVolume(ntfs, QStringLiteral("ntfs"), &report));

        const QString fat = vols.FilePath(QStringLiteral("dmg.fat"));
        QVERIFY(extractPartition(img, partition(img, 2), fat));
        QFile f(fat);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // In the FAT32 boot sector, the reserved sector count is the 16-bit value at byte 14 and
        // the sectors per FAT is the 32-bit value at byte 36. So FAT copy n starts at (reserved +
        // n × fatSectors) × 512.
        const QByteArray boot = f.read(512);
        const qint64 reserved = GetLe16(boot.constData() + 14);
        const qint64 fatSectors = GetLe32(boot.constData() + 36);
        for (int copy = 0; copy < 2; ++copy) { // mark the root folder's cluster free in both FATs
            // Each FAT entry is four bytes, so entry 2, the cluster the root folder is taken to
            // use, sits at byte 8 of each FAT.
            QVERIFY(f.seek((reserved + copy * fatSectors) * 512 + 2 * 4));
            f.write(QByteArray(4, '\0'));
        }
        f.close();
        QVERIFY(!checkVolume(fat, QStringLiteral("fat32"), &report));
    }

    // Without FUSE the basic NTFS content shrinks to what ntfscp can write.
    void ntfscpFallback()
    {
        // The child process gets MKFIXTURE_NO_FUSE=1 on top of the current environment. The build
        // may take up to 300000 ms, five minutes, before the wait fails.
        const QString dir = vols.FilePath(QStringLiteral("nofuse"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MKFIXTURE_NO_FUSE"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/bash"), {QStringLiteral(TAMSOR_SOURCE_DIR "/tests/fixtures/mkfixture.sh"),
                                               QStringLiteral("ntfs-c2048"), dir});
        QVERIFY(p.waitForFinished(300000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError());
        const QString img = dir + QStringLiteral("/ntfs-c2048.img");
        vols.CheckNtfs(img, 1);
        vols.CheckContents(img, 1, 100);
        // Exactly one entry tagged "stream" is expected in the reduced content.
        QCOMPARE(tagged(img, 1, QStringLiteral("stream")).size(), 1);
    }

    // Three builds of the same fixture into one directory run at once. Each must exit 0, leaving a
    // single finished image, no *.tmp* leftovers and a volume that passes the FAT check. The
    // processes have this object as parent, so Qt deletes them with it.
    void concurrentBuildsShareOneImage()
    {
        const QString dir = vols.FilePath(QStringLiteral("conc"));
        const QString script = QStringLiteral(TAMSOR_SOURCE_DIR "/tests/fixtures/mkfixture.sh");
        QList<QProcess*> procs;
        for (int i = 0; i < 3; ++i) {
            auto* p = new QProcess(this);
            p->start(QStringLiteral("/bin/bash"), {script, QStringLiteral("fat-c512"), dir});
            procs << p;
        }
        for (QProcess* p : procs) {
            QVERIFY(p->waitForFinished(300000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError());
        }
        QVERIFY(QFile::exists(dir + QStringLiteral("/fat-c512.img")));
        QCOMPARE(QDir(dir).entryList({QStringLiteral("*.tmp*")}).size(), 0);
        vols.CheckFat(dir + QStringLiteral("/fat-c512.img"), 1);
    }
};

QTEST_GUILESS_MAIN(TestFixtureBuilder)
#include "tst_fixturebuilder.moc"
