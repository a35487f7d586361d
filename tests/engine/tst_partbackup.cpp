/*
 * Checks the backup side of the image format end to end: SyntheticBackup from the shared helpers
 * writes an image of chosen ranges of the test disk's partition S:. DumpVolume, ImageFile and raw
 * file bytes then read each volume back, so its header, data-set records and end record can be
 * compared with expected values. LogCatcher holds the log lines of a run, so a test can demand a
 * given message at a given level. Every case works in its own numbered folder under one temporary
 * directory. Environment variables that steer the engine are set just before the call they affect
 * and unset right after, and initTestCase must run first because it fixes the written layout and
 * builds the disk.
 */
#include <QtTest>

#include "base_helpers.h"
#include "engine/partbackup.h"

using namespace basetest;

// One entry per data-set record found in a volume. A QVector of these, one per volume, is the
// expected layout of a whole image, and both types are declared as metatypes so QTest data columns
// can carry them.
typedef QVector<QPair<quint64, int>> SetList; // (llStoredLength, bContinued) per data set
Q_DECLARE_METATYPE(SetList)
Q_DECLARE_METATYPE(QVector<SetList>)

// Backup base: first volume, records, the cutting rule, next volumes and
// their end records, and what happens when a volume cannot be written.
class TestPartBackup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Path returned by SetUpDisk; an empty string means the disk could not be built.
    QString m_disk;
    QString m_dir;
    // Only ever grows, so each call to freshDir yields a folder that no earlier case has used.
    int m_case = 0;

    // Also stores the folder in m_dir, which later steps use to name the further volumes beside
    // the first, so call it before building any path from m_dir.
    QString freshDir()
    {
        m_dir = m_tmp.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(m_dir);
        return m_dir;
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as the marker text rather than as empty bytes, so a
        // before-and-after comparison also notices a file that appeared or vanished.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // A full image of `sets` at `path`; true when the backup reported success.
    static bool backup(const QString& path, qint64 split, const QVector<SetSpec>& sets, int piece = 4096,
                       qint64 chain = 1000, qint64 time = 1000, int level = 0, const QString& prev = QString(),
                       qint64 countedBefore = 0)
    {
        // A fresh SyntheticBackup per call, so no state carries from one image to the next;
        // countedBefore presets the byte count the cutting rule starts from.
        SyntheticBackup b;
        return b.Run(QStringLiteral("S:"), path, MakeHeader(chain, time, level, path, prev), MakeOptions(split), sets,
                     piece, countedBefore);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // This program reads and crafts the version-4 layout byte by byte
        // (one header per set and volume, no check values); the checked
        // layout has tests of its own (tst_checkvalues, tst_imagefile).
        qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
        // Every case shares this one disk, because only its source partition is read.
        m_disk = SetUpDisk(m_tmp.path());
        QVERIFY2(!m_disk.isEmpty(), "test disk could not be built");
    }

    void cuttingRule_data()
    {
        QTest::addColumn<qint64>("split");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QVector<qint64>>("lengths");
        QTest::addColumn<qint64>("countedBefore");
        QTest::addColumn<QVector<SetList>>("volumes");

        // Without a split size (-1) both sets stay whole in the single volume.
        QTest::newRow("no split") << qint64(-1) << 4096 << QVector<qint64>{10000, 5000} << qint64(0)
                                  << QVector<SetList>{{{10000, 0}, {5000, 0}}};
        // Every piece passes the split size: each later volume holds one piece,
        // and the first keeps an empty continued header.
        QTest::newRow("split 1000, pieces 4096")
            << qint64(1000) << 4096 << QVector<qint64>{10000} << qint64(0)
            << QVector<SetList>{{{0, 1}}, {{4096, 1}}, {{4096, 1}}, {{1808, 0}}};
        // Split 9000 with 4096-byte pieces: two pieces make 8192, and a third would reach 10000
        // and pass 9000. So volume 0 ends there, and the 1808 bytes left of the first set continue
        // in volume 1, followed by the whole second set.
        QTest::newRow("cut inside the first set")
            << qint64(9000) << 4096 << QVector<qint64>{10000, 3000} << qint64(0)
            << QVector<SetList>{{{8192, 1}}, {{1808, 0}, {3000, 0}}};
        // 8192 bytes equal the split size exactly; only passing it cuts, so the single volume
        // holds the set whole.
        QTest::newRow("exact fit does not cut")
            << qint64(8192) << 4096 << QVector<qint64>{8192} << qint64(0) << QVector<SetList>{{{8192, 0}}};
        // Records counted since the last cut already pass the split size.
        QTest::newRow("records carry the counter over")
            << qint64(5000) << 4096 << QVector<qint64>{100, 100} << qint64(6000)
            << QVector<SetList>{{{0, 1}}, {{100, 0}, {0, 1}}, {{100, 0}}};
        // Pieces of 3000 under a split of 5000: a second piece would make 6000, so each of the
        // three volumes takes one piece, and only the last record is not continued.
        QTest::newRow("set cut twice spans three volumes")
            << qint64(5000) << 3000 << QVector<qint64>{9000} << qint64(0)
            << QVector<SetList>{{{3000, 1}}, {{3000, 1}}, {{3000, 0}}};
    }
    void cuttingRule()
    {
        QFETCH(qint64, split);
        QFETCH(int, piece);
        QFETCH(QVector<qint64>, lengths);
        QFETCH(qint64, countedBefore);
        QFETCH(QVector<SetList>, volumes);

        const QString path = freshDir() + QStringLiteral("/a.bkp");
        QVector<SetSpec> sets;
        qint64 at = 0;
        for (qint64 len : lengths) {
            // Each set starts 512 bytes after the end of the previous one on the source.
            sets << SetSpec{at, len};
            at += len + 512;
        }
        LogCatcher log;
        // The log dump is the failure message, so a failed backup shows why it failed.
        QVERIFY2(backup(path, split, sets, piece, 1000, 1000, 0, QString(), countedBefore), qPrintable(log.Dump()));

        for (int k = 0; k < volumes.size(); ++k) {
            // Volume 0 is the path itself; volume k is a<k>.bkp in the same folder.
            const QString vol = k == 0 ? path : m_dir + QStringLiteral("/a%1.bkp").arg(k);
            // DumpVolume is told how many sets the image has, so it can read that many records.
            const VolumeDump d = DumpVolume(vol, lengths.size());
            QVERIFY2(d.ok, qPrintable(vol));
            SetList got;
            for (const DataSetHeader& h : d.sets)
                got << qMakePair(quint64(h.llStoredLength), int(h.bContinued));
            QCOMPARE(got, volumes[k]);
            QCOMPARE(int(d.header.wVolumeIndex), k);
            QCOMPARE(d.header.wVersion, WrittenImageVersion());
            // Only the final volume's end record marks itself as the last.
            QCOMPARE(int(d.end.bLastVolume), k == volumes.size() - 1 ? 1 : 0);
            QCOMPARE(d.end.dwClusterSize, 4096u);
            QCOMPARE(d.end.dwBytesPerSector, 512u);
            // Volume-0 positions are cleared in later volumes, the list positions repeat.
            QCOMPARE(d.end.llMftInfoPos, int64_t(4242));
            QCOMPARE(d.end.llMftNumbersPos, int64_t(4243));
            QCOMPARE(d.end.llMftBitmapPos, int64_t(0));
            if (k == 0) {
                // Only volume 0 carries a boot block position.
                QVERIFY(d.end.llBootBlockPos > 0);
            } else {
                QCOMPARE(d.end.llBootBlockPos, int64_t(0));
                // The body starts right after the header: 34 bytes + 2 per name
                // character (these images are written as version 4).
                QCOMPARE(d.end.llBodyPos, int64_t(34 + 2 * d.header.strFileName.size()));
            }
        }
        // The volume after the expected last one must not exist, so one cut too many shows up
        // here.
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/a%1.bkp").arg(volumes.size())));
    }

    void headersOfEveryVolume_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("prev");
        QTest::addColumn<QString>("storedPrev");
        QTest::newRow("full image") << 0 << QString() << QString();
        QTest::newRow("increment, previous as full path")
            << 1 << QStringLiteral("/some/where/full.bkp") << QStringLiteral("full.bkp");
    }
    void headersOfEveryVolume()
    {
        QFETCH(int, level);
        QFETCH(QString, prev);
        QFETCH(QString, storedPrev);
        const QString path = freshDir() + QStringLiteral("/x/a.bkp");
        QDir().mkpath(m_dir + QStringLiteral("/x"));
        // Split 1000 with 4096-byte pieces turns 9000 bytes into four volumes holding 0, 4096,
        // 4096 and 808 bytes, hence the four names below. The chain id and time are distinctive
        // values to look for in every header.
        QVERIFY(backup(path, 1000, {{0, 9000}}, 4096, 1337076000000LL, 1337162400000LL, level, prev));
        const QStringList names{"a.bkp", "a1.bkp", "a2.bkp", "a3.bkp"};
        for (int k = 0; k < names.size(); ++k) {
            ImageFile f;
            QVERIFY(f.Open(m_dir + "/x/" + names[k], ImageOpenRead));
            QVERIFY(f.VerifyHeader());
            ImageHeader h;
            f.ReadHeader(h);
            QCOMPARE(h.strFileName, names[k]);
            // The previous image is stored by file name only: /some/where/full.bkp comes back as
            // full.bkp.
            QCOMPARE(h.strPrevFileName, storedPrev);
            QCOMPARE(int(h.wVolumeIndex), k);
            QCOMPARE(int(h.wLevel), level);
            QCOMPARE(h.llChainId, 1337076000000LL);
            QCOMPARE(h.llTime, 1337162400000LL);
            // The stored check value must equal the one recomputed from the header just read.
            QCOMPARE(h.wCheckSum, HeaderCheckSum(h));
            if (level == 0) {
                // An empty previous name is the count 0, four zero bytes.
                QByteArray raw = fileBytes(m_dir + "/x/" + names[k]);
                // The test reads the header as 26 bytes, then a 4-byte count and two bytes per
                // character of the file name; the next four bytes are the previous name's count.
                // For a1.bkp that offset is 26 + 4 + 12 = 42, and 42 + 4 matches the body position
                // of 34 + 2 per character checked in cuttingRule.
                QCOMPARE(raw.mid(26 + 4 + 2 * names[k].size(), 4), QByteArray(4, '\0'));
            }
        }
        // Exactly four volumes, as traced above.
        QVERIFY(!QFile::exists(m_dir + "/x/a4.bkp"));
    }

    // ".bkp" inside a folder name cuts there.
    void prefixCutsInsideFolderName()
    {
        freshDir();
        QDir().mkpath(m_dir + "/a.bkp");
        // 5000 bytes at split 1000 give volumes of 0, 4096 and 904 bytes. The first is written at
        // a.bkp/x, and the other two are named from the prefix before ".bkp", so they land beside
        // the folder, not inside it.
        QVERIFY(backup(m_dir + "/a.bkp/x", 1000, {{0, 5000}}));
        QVERIFY(QFile::exists(m_dir + "/a.bkp/x"));
        QVERIFY(QFile::exists(m_dir + "/a1.bkp"));
        QVERIFY(QFile::exists(m_dir + "/a2.bkp"));
        // The stored name is the file name alone, not the path.
        QCOMPARE(DumpVolume(m_dir + "/a1.bkp").header.strFileName, QStringLiteral("a1.bkp"));
    }

    // The tests' split size replaces the one asked for, and the image says so.
    void testSplitSize()
    {
        freshDir();
        // The variable is read when the backup runs, so it is set only around that call. Split -1
        // asks for no split, yet the 5000 bytes still span volumes.
        qputenv("TAMSOR_TEST_SPLIT_BYTES", "1000");
        const bool ok = backup(m_dir + "/a.bkp", -1, {{0, 5000}});
        qunsetenv("TAMSOR_TEST_SPLIT_BYTES");
        QVERIFY(ok);
        QVERIFY(QFile::exists(m_dir + "/a1.bkp"));
        ImageFile f;
        QVERIFY(f.Open(m_dir + "/a.bkp", ImageOpenRead));
        ImageHeader h;
        BackupOptions o;
        // ReadHeader returns the file, so the options that follow the header are read next, in
        // file order.
        f.ReadHeader(h).ReadOptions(o);
        QCOMPARE(o.llSplitSize, qint64(1000));
    }

    void isStoredRaw_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("raw");
        // Only the last extension counts: MKV is ignored and avi is on the list.
        QTest::newRow("last extension counts") << "movie.MKV.avi" << true;
        // The match is case-sensitive against lower-case extensions, so AVI is not stored raw.
        QTest::newRow("case matters") << "movie.AVI" << false;
        QTest::newRow("trailing dot") << "movie." << false;
        QTest::newRow("no dot") << "movie" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("7z") << "a.7z" << true;
        QTest::newRow("rmvb") << "a.rmvb" << true;
        QTest::newRow("cab") << "setup.cab" << true;
        QTest::newRow("jpeg is not listed") << "a.jpeg" << false;
        QTest::newRow("txt") << "readme.txt" << false;
        QTest::newRow("dot only") << "." << false;
    }
    void isStoredRaw()
    {
        QFETCH(QString, name);
        QFETCH(bool, raw);
        QCOMPARE(IsStoredRaw(name), raw);
    }

    void allTwentyFourExtensions()
    {
        // The complete list of 24 extensions; each must be stored raw when it is the last one.
        const QStringList all{"7z", "mov", "mp4", "flv", "mkv", "mpeg", "rmvb", "rm", "wmv", "wav", "wma", "ram",
                              "ra", "mp3", "mpe", "jpg", "mpg", "avi", "gz", "tar", "rar", "zip", "chm", "cab"};
        for (const QString& e : all)
            QVERIFY2(IsStoredRaw("f." + e), qPrintable(e));
    }

    void createFailures_data()
    {
        QTest::addColumn<QString>("partition");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("message");
        // Q: is a partition name the test setup cannot open; the second row points the image into
        // a folder that does not exist.
        QTest::newRow("source cannot be opened") << "Q:" << "a.bkp" << "Can't open partition Q:";
        QTest::newRow("image cannot be created") << "S:" << "no/such/folder/a.bkp"
                                                 << "Can't create image file %1";
    }
    void createFailures()
    {
        QFETCH(QString, partition);
        QFETCH(QString, image);
        QFETCH(QString, message);
        const QString path = freshDir() + "/" + image;
        LogCatcher log;
        TestJob job;
        CPartBackup b(job);
        // CreateImage returns false in both cases and logs the reason at level 2; a %1 in the
        // expected text stands for the full image path.
        QVERIFY(!b.CreateImage(partition, path));
        QVERIFY2(log.Has(message.contains("%1") ? message.arg(path) : message, 2), qPrintable(log.Dump()));
    }

    // A file-size limit stands in for a full disk: wherever it strikes, the
    // backup fails, removes every volume it wrote and leaves the older image
    // of the same name exactly as it was.
    void fullDiskFailsTheBackup_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("split");
        QTest::addColumn<int>("piece");
        QTest::addColumn<qint64>("secondSet");
        QTest::addColumn<bool>("atEndRecord");
        // Only the end record's bytes pass the limit (-1: the image's size less 40 bytes).
        QTest::newRow("first volume, end record") << qint64(-1) << qint64(-1) << 4096 << qint64(6000) << true;
        // Limit 150 KiB without a split: the 600 KiB second set, written in 64 KiB pieces, passes
        // it while data is being written.
        QTest::newRow("first volume, during the data")
            << qint64(150 << 10) << qint64(-1) << (64 << 10) << qint64(600 << 10) << false;
        // Split 100 KiB with 200 KiB pieces: the 1000-byte first set fits volume 0. The second
        // set's first piece would pass the split, so it opens volume 1, and that 200 KiB piece
        // then passes the 150 KiB limit there.
        QTest::newRow("second volume")
            << qint64(150 << 10) << qint64(100 << 10) << (200 << 10) << qint64(600 << 10) << false;
    }
    void fullDiskFailsTheBackup()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, split);
        QFETCH(int, piece);
        QFETCH(qint64, secondSet);
        QFETCH(bool, atEndRecord);
        const QString path = freshDir() + "/a.bkp";
        // A negative limit first writes the same image without any limit to learn its size, then
        // allows 40 bytes less, so only the end record's bytes fail. The probe image is removed
        // before the older image is made.
        if (limit < 0) {
            QVERIFY(backup(path, split, {{0, 1000}, {4096, secondSet}}, piece));
            limit = QFileInfo(path).size() - 40;
            QFile::remove(path);
        }
        // The older image of the same name: three volumes of another chain.
        QVERIFY(backup(path, 1000, {{0, 5000}}, 4096, 7, 7));
        // The older image at the same path (chain 7, split 1000 over 5000 bytes) leaves three
        // volumes, and its bytes are the state that must survive.
        const QMap<QString, QByteArray> before = FolderState(m_dir);
        QCOMPARE(before.size(), 3);

        LogCatcher log;
        bool ok = true;
        {
            // The limit holds only within this block, so the checks below and later cases can
            // write freely.
            FileSizeLimit full(limit);
            QVERIFY(full.ok());
            ok = backup(path, split, {{0, 1000}, {4096, secondSet}}, piece);
        }
        QVERIFY2(!ok, qPrintable(log.Dump()));
        // The failure names the system's reason.
        if (atEndRecord)
            QVERIFY2(log.Has("Write end information failed! (File too large)", 2), qPrintable(log.Dump()));
        // Both notes are expected at level 0, and the folder must then match the earlier state
        // byte for byte.
        QVERIFY2(log.Contains("volume file(s) were removed", 0), qPrintable(log.Dump()));
        QVERIFY2(log.Has(QStringLiteral("The existing file %1 was left as it was").arg(path), 0), qPrintable(log.Dump()));
        QCOMPARE(FolderState(m_dir), before);
    }

    // What may stand where the next volume goes.
    void existingFileAtNextVolume_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("old volume of an earlier image") << "old volume" << true;
        QTest::newRow("text file") << "text" << false;
        QTest::newRow("first volume of another image") << "first volume" << false;
        QTest::newRow("volume of the image this increment extends") << "own chain" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("link to a file") << "link" << false;
    }
    void existingFileAtNextVolume()
    {
        QFETCH(QString, kind);
        QFETCH(bool, replaced);
        freshDir();
        const QString path = m_dir + "/a.bkp";
        const QString vol1 = m_dir + "/a1.bkp";
        const QString other = m_dir + "/other.txt";
        // The backup below uses chain 5000, time 6000 and split 1000 over 5000 bytes, so it wants
        // a1.bkp; each kind puts something there first.
        qint64 chain = 5000, level = 0;
        if (kind == "old volume") {
            // An earlier image of another chain (7) whose second volume is a1.bkp; this is the
            // only kind that gets replaced.
            QVERIFY(backup(path, 1000, {{0, 5000}}, 4096, 7, 7));
        } else if (kind == "text") {
            QFile f(vol1);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("my notes, not an image\n");
        } else if (kind == "first volume") {
            // An unsplit image written as a1.bkp itself: a first volume, not a later volume of an
            // older image.
            QVERIFY(backup(vol1, -1, {{0, 5000}}, 4096, 8, 8));
        } else if (kind == "own chain") {
            // The full image at the same path; the increment must keep its volumes.
            QVERIFY(backup(path, 1000, {{0, 5000}}, 4096, 5000, 5000));
            level = 1;
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(vol1));
        } else if (kind == "link") {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("linked file\n");
            f.close();
            // a1.bkp becomes a link to other.txt, and the link's target must also be left
            // unchanged.
            QVERIFY(QFile::link(other, vol1));
        }
        // Snapshots taken after setup; a missing file reads as the marker text.
        const QByteArray before = fileBytes(vol1);
        const QByteArray otherBefore = fileBytes(other);

        LogCatcher log;
        // In the own-chain case the backup is a level-1 increment that names a.bkp as its previous
        // image and writes to that same path.
        const bool ok = backup(path, 1000, {{0, 5000}}, 4096, chain, 6000, int(level),
                               level ? m_dir + "/a.bkp" : QString());
        QCOMPARE(ok, replaced);
        if (replaced) {
            QVERIFY2(log.Has(QStringLiteral("Replace old image file %1").arg(vol1), 1), qPrintable(log.Dump()));
            // The replaced volume now carries the new backup's time.
            QCOMPARE(DumpVolume(vol1).header.llTime, 6000);
        } else {
            QVERIFY2(log.Has(QStringLiteral("Can not create %1 file!").arg(vol1), 2), qPrintable(log.Dump()));
            QCOMPARE(fileBytes(vol1), before);
            QCOMPARE(fileBytes(other), otherBefore);
            // In the own-chain case a2.bkp is the full image's own volume, so it may remain.
            QVERIFY(!QFile::exists(m_dir + "/a2.bkp") || kind == "own chain");
        }
    }

    // A finished backup takes the place of the older image of its name: the
    // older image's further volumes go, anything else stays, and no
    // temporary file is left. An image of the backup's own chain is never
    // replaced.
    void replacesOlderImage_data()
    {
        QTest::addColumn<qint64>("split");
        QTest::addColumn<bool>("textAtVolume2");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("after");
        // No split: the new image has one volume, so the older a1.bkp and a2.bkp are removed.
        QTest::newRow("fewer volumes") << qint64(-1) << false << 0 << QStringList{"a.bkp"};
        // Split 1000 again yields three volumes, each replacing the older one of the same name.
        QTest::newRow("same count") << qint64(1000) << false << 0 << QStringList{"a.bkp", "a1.bkp", "a2.bkp"};
        // a2.bkp overwritten with text is not a volume of the older image, so it stays while
        // a1.bkp goes.
        QTest::newRow("a stranger among the old volumes")
            << qint64(-1) << true << 0 << QStringList{"a.bkp", "a2.bkp"};
        // An increment with the older image's chain 7 that names a.bkp as its previous image is
        // refused, and the folder stays as it was.
        QTest::newRow("increment over its own chain") << qint64(-1) << false << 1 << QStringList{"a.bkp", "a1.bkp", "a2.bkp"};
    }
    void replacesOlderImage()
    {
        QFETCH(qint64, split);
        QFETCH(bool, textAtVolume2);
        QFETCH(int, level);
        QFETCH(QStringList, after);
        const QString path = freshDir() + "/a.bkp";
        QVERIFY(backup(path, 1000, {{0, 5000}}, 4096, 7, 7));
        if (textAtVolume2) {
            QFile f(m_dir + "/a2.bkp");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a volume\n");
        }
        const QMap<QString, QByteArray> before = FolderState(m_dir);
        LogCatcher log;
        // Chain 7 puts the increment in the older image's own chain; a full image gets chain 8.
        const bool ok = backup(path, split, {{0, 5000}}, 4096, level ? 7 : 8, 9, level, level ? path : QString());
        QCOMPARE(FolderState(m_dir).keys(), after);
        if (level) {
            QVERIFY(!ok);
            QVERIFY2(log.Has(QStringLiteral("%1 belongs to the chain of this image, it is not overwritten!").arg(path), 2),
                     qPrintable(log.Dump()));
            QCOMPARE(FolderState(m_dir), before);
            return;
        }
        QVERIFY2(ok, qPrintable(log.Dump()));
        for (const QString& name : after) {
            const VolumeDump d = DumpVolume(m_dir + "/" + name);
            // The stranger's text is still there, so it does not read as a volume.
            if (name == "a2.bkp" && textAtVolume2) {
                QVERIFY(!d.ok);
                continue;
            }
            QVERIFY2(d.ok, qPrintable(name));
            QCOMPARE(d.header.llChainId, 8);
            QCOMPARE(d.header.strFileName, name);
        }
        // With one volume the removal of a1.bkp is logged; with three volumes, the replacement of
        // a2.bkp is logged instead.
        if (split < 0)
            QVERIFY2(log.Has(QStringLiteral("Remove old image file %1").arg(m_dir + "/a1.bkp"), 1), qPrintable(log.Dump()));
        else
            QVERIFY2(log.Has(QStringLiteral("Replace old image file %1").arg(m_dir + "/a2.bkp"), 1), qPrintable(log.Dump()));
    }

    // A name near the system's limit still leaves room for the temporary
    // names of every volume.
    void nameNearTheLimit()
    {
        freshDir();
        // 240 characters plus ".bkp" make a 244-character first name, and the further volumes add
        // one digit each.
        const QString name = QString(240, QLatin1Char('a'));
        LogCatcher log;
        QVERIFY2(backup(m_dir + "/" + name + ".bkp", 1000, {{0, 5000}}), qPrintable(log.Dump()));
        // 5000 bytes at split 1000 give three volumes; only those remain, with no temporary names
        // left behind.
        QCOMPARE(FolderState(m_dir).keys(), QStringList({name + ".bkp", name + "1.bkp", name + "2.bkp"}));
        QCOMPARE(DumpVolume(m_dir + "/" + name + "2.bkp").header.strFileName, name + "2.bkp");
    }

    // The job's log carries the failure text of a missing next volume folder.
    void nextVolumeCannotBeCreated()
    {
        freshDir();
        const QString path = m_dir + "/a.bkp";
        QVERIFY(QDir().mkpath(m_dir + "/a1.bkp/sub")); // a non-empty folder stands in the way
        LogCatcher log;
        // The first volume is written before the second cannot be created, so the failure also
        // tests its removal.
        QVERIFY(!backup(path, 1000, {{0, 5000}}));
        QVERIFY(log.Has(QStringLiteral("Can not create %1 file!").arg(m_dir + "/a1.bkp"), 2));
        // The first volume it had written is gone again; the folder is untouched.
        QCOMPARE(FolderState(m_dir).keys(), QStringList({"a1.bkp", "a1.bkp/sub"}));
    }
};

QTEST_GUILESS_MAIN(TestPartBackup)
#include "tst_partbackup.moc"
