/*
 * Checks the restore side against images made by SyntheticBackup from the shared helpers.
 * SyntheticRestore either restores a whole image onto the test partition T:, or only walks an
 * image's volumes and its chain of previous images, collecting the data sets it finds. When a file
 * is missing or refused, the walk calls AnswerNextFile, which hands out the prepared answers of an
 * Answers object in turn and records each question and the image it wanted. Tests that must leave
 * the target alone hash its range before and after. LogCatcher keeps the log lines and state
 * texts, so messages and their levels can be checked, and the small file helpers damage, cut or
 * move volumes between building an image and reading it.
 */
#include <QtTest>

#include "base_helpers.h"
#include "disk/volumedevice.h"
#include "engine/partrestore.h"
#include "engine/wantedimage.h"

using namespace basetest;

// Restore base: target preparation, records and end records, locking, and
// the walk along the volumes of an image and the images of a chain.
class TestPartRestore : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Set by freshDir; every path of the current case is built under it.
    QString m_dir;
    QString m_disk; // any copy of the test disk: the source partition is the same in all
    // Only ever grows, so every case gets a folder of its own.
    int m_case = 0;

    QString freshDir()
    {
        m_dir = m_tmp.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(m_dir);
        return m_dir;
    }

    // A failed backup prints its log as a warning, since callers only check the returned flag.
    // compress is stored in the image's options and read back per image by the restore.
    static bool backup(const QString& path, qint64 split, const QVector<SetSpec>& sets, int piece,
                       qint64 chain, qint64 time, int level = 0, const QString& prev = QString(), int compress = 0)
    {
        SyntheticBackup b;
        LogCatcher log;
        const bool ok = b.Run(QStringLiteral("S:"), path, MakeHeader(chain, time, level, path, prev),
                              MakeOptions(split, compress), sets, piece);
        if (!ok)
            qWarning("%s", qPrintable(log.Dump()));
        return ok;
    }

    static QByteArray source(const QString& disk, const SetSpec& s)
    {
        // A set's original bytes as they lie on the source partition: the reference that a restore
        // or walk must reproduce.
        return ReadDisk(disk, kSourceStart + s.offset, s.length);
    }

    static bool move(const QString& from, const QString& to)
    {
        // The target folder is created first, because the rename does not create it.
        QDir().mkpath(QFileInfo(to).absolutePath());
        return QFile::rename(from, to);
    }

    static bool truncateFile(const QString& path, qint64 by)
    {
        QFile f(path);
        // Shrinks the file by `by` bytes from its end.
        return f.resize(f.size() - by);
    }

    static bool setByte(const QString& path, qint64 pos, char value)
    {
        QFile f(path);
        // Returns true only if opening, seeking and writing all succeed.
        return f.open(QIODevice::ReadWrite) && f.seek(pos) && f.putChar(value);
    }

    static bool flipByte(const QString& path, qint64 pos)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return false;
        // A negative position counts from the end, so -85 is 85 bytes before the end of the file.
        if (pos < 0)
            pos += f.size();
        f.seek(pos);
        char c = 0;
        f.getChar(&c);
        f.seek(pos);
        // XOR with a nonzero mask always changes the byte.
        return f.putChar(char(c ^ 0x5A));
    }

    // A three-volume image img/a.bkp of one data set (4,500 bytes in each volume).
    const SetSpec m_set{12345, 13500};
    QString threeVolumes()
    {
        const QString path = freshDir() + "/img/a.bkp";
        QDir().mkpath(m_dir + "/img");
        // Split 5000 with 4500-byte pieces: two pieces would make 9000, so each volume holds one
        // piece, and 13500 bytes fill exactly a.bkp, a1.bkp and a2.bkp.
        if (!backup(path, 5000, {m_set}, 4500, 77, 77))
            return QString();
        // Any other volume count returns an empty path, which every caller checks.
        if (!QFile::exists(m_dir + "/img/a2.bkp") || QFile::exists(m_dir + "/img/a3.bkp"))
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The shared disk goes into the first case folder; tests that restore build their own
        // copy.
        m_disk = SetUpDisk(freshDir());
        QVERIFY(!m_disk.isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<qint64>("split");
        QTest::addColumn<int>("piece");
        QTest::newRow("one volume") << qint64(-1) << 65536;
        QTest::newRow("many volumes") << qint64(100000) << 65536;
    }
    void roundTrip()
    {
        QFETCH(qint64, split);
        QFETCH(int, piece);
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        // Sets at 1 MiB, 100 bytes, 4 MiB and 7 MiB, the last only one byte long, so set edges do
        // not fall on piece boundaries.
        const QVector<SetSpec> sets{{1 << 20, 300000}, {100, 5000}, {4 << 20, 1 << 20}, {7 << 20, 1}};
        const QString image = m_dir + "/img.bkp";
        // With split 100000 and 64 KiB pieces, the 300000-byte set alone spans several volumes.
        QVERIFY(backup(image, split, sets, piece, 10, 10));

        LogCatcher log;
        // Target T: and no callbacks, since nothing here may need asking.
        SyntheticRestore r(image, "T:", nullptr, nullptr, false, nullptr);
        QVERIFY2(r.Run(), qPrintable(log.Dump()));
        QVERIFY(r.formatted());
        QVERIFY(log.states.contains("Format Partition ..."));
        QVERIFY(log.Has("Format partition T: success!", 0));
        for (const SetSpec& s : sets)
            QVERIFY(ReadDisk(disk, kTargetStart + s.offset, s.length) == source(disk, s));
        // The format reached the target; the source is untouched.
        QCOMPARE(ReadDisk(disk, kTargetStart + 3, 8), QByteArray("NTFS    "));
        // The source must not show the identifier the format wrote into the target's boot sector.
        QVERIFY(ReadDisk(disk, kSourceStart + 3, 8) != QByteArray("NTFS    "));
    }

    // A first volume that is missing, cut off or damaged is refused before the
    // target is formatted or written.
    void badImageLeavesTargetAlone_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing" << "Open %1 file failed!";
        QTest::newRow("truncated") << "truncate" << "Invalide image file!";
        QTest::newRow("header check value") << "header" << "Invalide image file!";
        QTest::newRow("end record check value") << "end" << "Invalide image file!";
        QTest::newRow("version 2") << "version" << "Invalide image file!";
        QTest::newRow("shorter than an end record") << "tiny" << "Invalide image file!";
        QTest::newRow("not an image") << "text" << "Invalide image file!";
    }
    void badImageLeavesTargetAlone()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString image = m_dir + "/img.bkp";
        QVERIFY(backup(image, -1, {{0, 200000}}, 65536, 10, 10));
        if (damage == "missing") {
            QVERIFY(QFile::remove(image));
        } else if (damage == "truncate") {
            QVERIFY(truncateFile(image, 1000));
        } else if (damage == "header") {
            QVERIFY(flipByte(image, 10)); // inside the chain id
        } else if (damage == "end") {
            QVERIFY(flipByte(image, -85)); // llBootBlockPos
        } else if (damage == "version") {
            // Byte 1 is set to 2 for the version-2 row.
            QVERIFY(setByte(image, 1, 2));
        } else if (damage == "tiny" || damage == "text") {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 84 zero bytes for the short file, and 4096 letters for a file that is not an image
            // at all.
            f.write(damage == "tiny" ? QByteArray(84, '\0') : QByteArray(4096, 'x'));
        }
        // Target hash taken before the restore; the check at the end demands it be unchanged.
        const QByteArray before = HashRange(disk, kTargetStart, kTargetLength);

        LogCatcher log;
        SyntheticRestore r(image, "T:", nullptr, nullptr, false, nullptr);
        QVERIFY(!r.Run());
        QVERIFY2(log.Has(message.contains("%1") ? message.arg(image) : message, 2), qPrintable(log.Dump()));
        QVERIFY(!r.formatted());
        QVERIFY(!log.states.contains("Format Partition ..."));
        QCOMPARE(HashRange(disk, kTargetStart, kTargetLength), before);
    }

    // A target held by someone else is not formatted or written.
    void lockedTargetIsNotWritten()
    {
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString image = m_dir + "/img.bkp";
        QVERIFY(backup(image, -1, {{0, 100000}}, 65536, 10, 10));
        VolumeDevice holder;
        // A second device opened on T: takes the lock first.
        QVERIFY(holder.Open("T:"));
        QVERIFY(holder.Lock());
        const QByteArray before = HashRange(disk, kTargetStart, kTargetLength);

        LogCatcher log;
        SyntheticRestore r(image, "T:", nullptr, nullptr, false, nullptr);
        QVERIFY(!r.Run());
        QVERIFY2(log.Has("Lock parition failed!", 2), qPrintable(log.Dump()));
        // The message appears once even though the lock is tried several times (see lockRetried).
        QCOMPARE(log.Count("Lock parition failed!"), 1);
        QVERIFY(!r.formatted());
        QCOMPARE(HashRange(disk, kTargetStart, kTargetLength), before);

        // Once the holder lets go the same restore goes through.
        holder.Close();
        // A new restore object after Close, still logging into the same catcher.
        SyntheticRestore again(image, "T:", nullptr, nullptr, false, nullptr);
        QVERIFY2(again.Run(), qPrintable(log.Dump()));
        QVERIFY(ReadDisk(disk, kTargetStart, 100000) == ReadDisk(disk, kSourceStart, 100000));
    }

    void targetThatDoesNotExist()
    {
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString image = m_dir + "/img.bkp";
        QVERIFY(backup(image, -1, {{0, 1000}}, 65536, 10, 10));
        LogCatcher log;
        // Q: cannot be opened as a partition, so the restore stops before any format.
        SyntheticRestore r(image, "Q:", nullptr, nullptr, false, nullptr);
        QVERIFY(!r.Run());
        QVERIFY2(log.Has("Open partition Q: failed!", 2), qPrintable(log.Dump()));
        QVERIFY(!log.states.contains("Format Partition ..."));
    }

    // Walking the volumes of one image, with volumes moved, replaced or missing.
    void nextVolume_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("answers");   // relative to the case folder; "" gives up
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QString>("message");       // "%1": the volume path, "%2": the image path
        QTest::addColumn<int>("level");

        // Nothing moved, so nothing is asked.
        QTest::newRow("all in place") << "none" << QStringList() << true << QStringList() << QString() << 0;
        // Volume 1 moved away: asked for by name; the answer's folder is then
        // searched, which finds volume 2 without a second question.
        QTest::newRow("moved, then found by search")
            << "move both" << QStringList{"other/a1.bkp"} << true << QStringList{"a1.bkp"} << QString() << 0;
        // Answer "" gives up; the walk fails with the cancel message at level 2.
        QTest::newRow("moved, user gives up")
            << "move both" << QStringList{""} << false << QStringList{"a1.bkp"} << "User cancel restore!" << 2;
        // The first answer points to a folder with no volume, so the same name is asked again, and
        // the second answer finds it.
        QTest::newRow("missing, asked twice")
            << "move both" << QStringList{"nowhere/a1.bkp", "other/a1.bkp"} << true
            << QStringList{"a1.bkp", "a1.bkp"} << QString() << 0;
        // a1.bkp holds the second volume of an image with chain 88; it is refused at level 1, and
        // the kept copy answers.
        QTest::newRow("another chain under the expected name")
            << "foreign" << QStringList{"keep/a1.bkp"} << true << QStringList{"a1.bkp"}
            << "%1 not the same partition backup image file of %2" << 1;
        // Same chain 77, but another image of the same level (time 99); it is refused, and the
        // user gives up.
        QTest::newRow("another image of the chain at the same level")
            << "sibling" << QStringList{""} << false << QStringList{"a1.bkp"}
            << "%1 not the same partition backup image file of %2" << 1;
        // a2.bkp copied in as a1.bkp: right image, wrong volume index.
        QTest::newRow("wrong volume under the expected name")
            << "wrong index" << QStringList{"keep/a1.bkp"} << true << QStringList{"a1.bkp"}
            << "%1 not the next image file of %2" << 2;
        // Volume 1 is cut by 10 bytes; the kept copy answers.
        QTest::newRow("cut-off volume")
            << "truncated" << QStringList{"keep/a1.bkp"} << true << QStringList{"a1.bkp"}
            << "Your select image file%1 is invalide " << 1;
        QTest::newRow("cut-off volume, user gives up")
            << "truncated" << QStringList{""} << false << QStringList{"a1.bkp"}
            << "Your select image file%1 is invalide " << 1;
        // A volume found by the search (moved within a searched folder under another name).
        QTest::newRow("renamed in the same folder") << "rename" << QStringList() << true << QStringList()
                                                    << QString() << 0;
    }
    void nextVolume()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, answers);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, questions);
        QFETCH(QString, message);
        QFETCH(int, level);
        const QString image = threeVolumes();
        QVERIFY(!image.isEmpty());
        const QString vol1 = m_dir + "/img/a1.bkp";
        const QString vol2 = m_dir + "/img/a2.bkp";
        QDir().mkpath(m_dir + "/keep");
        // A good copy of volume 1, taken before any damage, serves as the right answer.
        QVERIFY(QFile::copy(vol1, m_dir + "/keep/a1.bkp"));

        if (setup == "move both") {
            QVERIFY(move(vol1, m_dir + "/other/a1.bkp"));
            QVERIFY(move(vol2, m_dir + "/other/a2.bkp"));
        } else if (setup == "foreign" || setup == "sibling") {
            const QString other = m_dir + "/b/b.bkp";
            QDir().mkpath(m_dir + "/b");
            // Same split and pieces as threeVolumes, so b1.bkp is a second volume; chain 88 makes
            // it foreign, and chain 77 with time 99 makes it a sibling.
            QVERIFY(backup(other, 5000, {m_set}, 4500, setup == "foreign" ? 88 : 77, 99));
            QVERIFY(QFile::remove(vol1));
            QVERIFY(QFile::copy(m_dir + "/b/b1.bkp", vol1));
        } else if (setup == "wrong index") {
            QVERIFY(QFile::remove(vol1));
            QVERIFY(QFile::copy(vol2, vol1));
        } else if (setup == "truncated") {
            QVERIFY(truncateFile(vol1, 10));
        } else if (setup == "rename") {
            QVERIFY(move(vol1, m_dir + "/img/renamed.bkp"));
        }

        Answers a;
        for (const QString& ans : answers)
            a.answers << (ans.isEmpty() ? ans : m_dir + "/" + ans);
        LogCatcher log;
        // No target: Walk only reads, with AnswerNextFile drawing on `a`.
        SyntheticRestore r(image, QString(), nullptr, AnswerNextFile, false, &a);
        QCOMPARE(r.Walk(), succeeds);
        // Volumes are asked for by file name, so the expected questions are bare names.
        QCOMPARE(a.questions, questions);
        if (!message.isEmpty()) {
            // %2 is filled with the image path, %1 with volume 1's path.
            const QString text = message.contains("%2") ? message.arg(vol1, image)
                                 : message.contains("%1") ? message.arg(vol1) : message;
            QVERIFY2(log.Has(text, level), qPrintable(log.Dump()));
        }
        if (succeeds) {
            QCOMPARE(r.found.size(), 1);
            // found maps each set's offset to the bytes read; every test disk's source holds the
            // same bytes as m_disk's.
            QVERIFY(r.found.value(m_set.offset) == source(m_disk, m_set));
        }
        if (setup == "move both" && succeeds)
            QCOMPARE(r.folders(), (QStringList{m_dir + "/img", m_dir + "/other"}));
    }

    // full.bkp (two volumes) <- inc1.bkp <- inc2.bkp, each storing its own sets;
    // the walk from inc2 keeps the newest copy of every range.
    void chainOfImages_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("questions");  // relative to the case folder
        QTest::addColumn<QString>("message");        // "%1": offending path, "%2": expected path, "%3": inc2
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("version");            // of all three images

        // Nothing moved: no questions, and the chain is walked as written.
        QTest::newRow("all in one folder") << "none" << QStringList() << true << QStringList() << QString() << 0 << 5;
        // inc2's second volume lives in moved/ with inc1: the answer for the
        // volume adds moved/ to the search, where inc1 is then found.
        QTest::newRow("previous found in a searched folder")
            << "search" << QStringList{"moved/inc21.bkp"} << true << QStringList{"img/inc21.bkp"} << QString()
            << 0 << 5;
        // inc1 moved away: asked for by its full path in img/, then answered.
        QTest::newRow("previous missing, asked by full path")
            << "missing" << QStringList{"moved/inc1.bkp"} << true << QStringList{"img/inc1.bkp"} << QString() << 0 << 5;
        // Giving up on the previous image fails the walk at level 2.
        QTest::newRow("previous missing, user gives up")
            << "missing" << QStringList{""} << false << QStringList{"img/inc1.bkp"}
            << "User cancel select previous backup image file!" << 2 << 5;
        // An image of chain 999 under inc1's name is refused at level 1; the answer gives the real
        // one.
        QTest::newRow("another chain under the previous name")
            << "foreign" << QStringList{"moved/inc1.bkp"} << true << QStringList{"img/inc1.bkp"}
            << "%1 not the same partition backup image file of %2" << 1 << 5;
        // inc1's second volume under the first volume's name is refused at level 2.
        QTest::newRow("not a first volume under the previous name")
            << "not first" << QStringList{"moved/inc1.bkp"} << true << QStringList{"img/inc1.bkp"}
            << "%1 not the first image file of %2" << 2 << 5;
        // The copy in img/ has a damaged end record; an intact copy waits in moved/.
        QTest::newRow("damaged previous image")
            << "damaged" << QStringList{"moved/inc1.bkp"} << true << QStringList{"img/inc1.bkp"}
            << "Your select image file%1 is invalide " << 1 << 5;
        // A sibling: an increment made from the full image after inc1 but
        // before inc2. Chain, level and age all fit; only the exact previous
        // image that inc2 names tells it apart.
        QTest::newRow("sibling under the previous name, previous answered")
            << "sibling" << QStringList{"moved/inc1.bkp"} << true << QStringList{"img/inc1.bkp"}
            << "%1 belongs to another image of the chain, not to the one %3 was made from" << 1 << 5;
        QTest::newRow("sibling under the previous name, user gives up")
            << "sibling" << QStringList{""} << false << QStringList{"img/inc1.bkp"}
            << "%1 belongs to another image of the chain, not to the one %3 was made from" << 1 << 5;
        QTest::newRow("sibling under the previous name, previous renamed in the folder")
            << "sibling, renamed" << QStringList() << true << QStringList()
            << "%1 belongs to another image of the chain, not to the one %3 was made from" << 1 << 5;
        // The first answer is the sibling itself, which is refused, then the real inc1; since an
        // image is found, the cancel message must not appear.
        QTest::newRow("sibling answered for the previous image")
            << "sibling answered" << QStringList{"moved/sibling.bkp", "moved/inc1.bkp"} << true
            << QStringList{"img/inc1.bkp", "img/inc1.bkp"}
            << "User cancel select previous backup image file!" << -1 << 5;
        // Version-4 increments name no exact image: only a sibling made
        // after the increment is known not to be its previous image.
        QTest::newRow("version 4: later sibling under the previous name, previous answered")
            << "later sibling" << QStringList{"moved/inc1.bkp"} << true << QStringList{"img/inc1.bkp"}
            << "%1 is not older than %3: it cannot be the image %3 was made from" << 1 << 4;
        // A plain version-4 chain walks as version 5 does.
        QTest::newRow("version 4: all in one folder") << "none" << QStringList() << true << QStringList() << QString()
                                                      << 0 << 4;
    }
    void chainOfImages()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, answers);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, questions);
        QFETCH(QString, message);
        QFETCH(int, level);
        QFETCH(int, version);
        // A version-4 chain is written as version 4 wrote it.
        const basetest::WrittenVersion written(version);

        freshDir();
        const QString img = m_dir + "/img";
        QDir().mkpath(img);
        const SetSpec a{0, 9000}, b{20000, 3000}, c{40000, 2000};
        // The full image stores a and b, inc1 a new b, inc2 a new a and c (another
        // range of the source stands for changed data).
        QVERIFY(backup(img + "/full.bkp", 5000, {a, b}, 4500, 500, 500, 0, QString(), 2));
        // The full image is split at 5000, so at least full1.bkp exists beside it.
        QVERIFY(QFile::exists(img + "/full1.bkp"));
        // inc1: one volume, level 1, time 600, storing b with compression 1.
        QVERIFY(backup(img + "/inc1.bkp", -1, {b}, 4500, 500, 600, 1, img + "/full.bkp", 1));
        // inc2 at split 10000: a's two pieces make 9000, and c's 2000 bytes would pass 10000, so c
        // goes to inc21.bkp.
        QVERIFY(backup(img + "/inc2.bkp", 10000, {a, c}, 4500, 500, 700, 2, img + "/inc1.bkp", 3));
        QVERIFY(QFile::exists(img + "/inc21.bkp"));

        if (setup == "search") {
            // inc21 and inc1 both move to moved/: the answer for the volume adds that folder to
            // the search.
            QVERIFY(move(img + "/inc21.bkp", m_dir + "/moved/inc21.bkp"));
            QVERIFY(move(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
        } else if (setup == "missing") {
            QVERIFY(move(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
        } else if (setup == "foreign") {
            QVERIFY(move(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
            // A chain-999 increment now stands under inc1's name.
            QVERIFY(backup(img + "/inc1.bkp", -1, {b}, 4500, 999, 999, 1, img + "/full.bkp"));
        } else if (setup == "not first") {
            // inc1 in two volumes; its second volume stands under the first's name.
            QVERIFY(backup(img + "/inc1.bkp", 2000, {b}, 2500, 500, 600, 1, img + "/full.bkp", 1));
            // inc2 anew, so that it names this inc1.
            QVERIFY(backup(img + "/inc2.bkp", 10000, {a, c}, 4500, 500, 700, 2, img + "/inc1.bkp", 3));
            QVERIFY(move(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
            QVERIFY(move(img + "/inc11.bkp", m_dir + "/moved/inc11.bkp"));
            // inc1's second volume copied under the first volume's name in img/.
            QVERIFY(QFile::copy(m_dir + "/moved/inc11.bkp", img + "/inc1.bkp"));
        } else if (setup == "damaged") {
            QVERIFY(QDir().mkpath(m_dir + "/moved"));
            QVERIFY(QFile::copy(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
            // Only the copy in img/ is damaged.
            QVERIFY(flipByte(img + "/inc1.bkp", -85));
        } else if (setup.contains("sibling")) {
            // The sibling stores other ranges: taking it would lose b's
            // newest copy and show in the images visited.
            const QString away = setup == "sibling, renamed" ? img + "/old.bkp" : m_dir + "/moved/inc1.bkp";
            QVERIFY(move(img + "/inc1.bkp", away));
            const QString sibling = setup == "sibling answered" ? m_dir + "/moved/sibling.bkp" : img + "/inc1.bkp";
            // 650 lies between inc1's 600 and inc2's 700; 800 lies after inc2.
            const qint64 time = setup == "later sibling" ? 800 : 650;
            // The sibling is level 1 from the full image and stores c, with compression 2.
            QVERIFY(backup(sibling, -1, {c}, 4500, 500, time, 1, img + "/full.bkp", 2));
            if (setup == "sibling answered")
                QVERIFY(QFile::remove(img + "/inc1.bkp") || !QFile::exists(img + "/inc1.bkp"));
        }

        Answers ans;
        for (const QString& s : answers)
            ans.answers << (s.isEmpty() ? s : m_dir + "/" + s);
        LogCatcher log;
        // The walk starts at the newest increment.
        SyntheticRestore r(img + "/inc2.bkp", QString(), nullptr, AnswerNextFile, false, &ans);
        QCOMPARE(r.Walk(), succeeds);
        QStringList expectedQuestions;
        for (const QString& q : questions)
            expectedQuestions << (q.startsWith("img/inc2") ? QFileInfo(q).fileName() : m_dir + "/" + q);
        QCOMPARE(ans.questions, expectedQuestions);
        if (!message.isEmpty()) {
            QString text = message;
            text.replace("%1", img + "/inc1.bkp").replace("%2", img + "/inc1.bkp").replace("%3", img + "/inc2.bkp");
            // A negative level: the line must not be there.
            QVERIFY2(log.Has(text, qAbs(level)) == (level >= 0), qPrintable(log.Dump()));
        }
        // Each question says which image it wants: by time where inc2 names
        // its previous image exactly.
        QCOMPARE(ans.wanted.size(), ans.questions.size());
        for (int i = 0; i < ans.questions.size(); ++i) {
            if (ans.questions[i] != img + "/inc1.bkp")
                continue;
            // The wanted inc1 is level 1; the time 600 is known only for version 5, and version 4
            // gives -1.
            const WantedImage wanted{"inc1.bkp", 1, version >= 5 ? 600 : -1};
            QCOMPARE(ans.wanted[i], WantedImageText(wanted));
            // The same text is also logged at level 1.
            QVERIFY2(log.Has(WantedImageText(wanted), 1), qPrintable(log.Dump()));
        }
        if (!succeeds)
            return;
        QCOMPARE(r.imagesVisited.size(), 3);
        if (setup.contains("sibling")) {
            // The real inc1, wherever it went; never the sibling.
            const QString real = setup == "sibling, renamed" ? img + "/old.bkp" : m_dir + "/moved/inc1.bkp";
            // Compared as absolute paths, since an answer and a search may spell the path
            // differently.
            QCOMPARE(QFileInfo(r.imagesVisited[1]).absoluteFilePath(), QFileInfo(real).absoluteFilePath());
        }
        // inc2, inc1, then full.bkp, as the compression levels 3, 1, 2 below confirm.
        QCOMPARE(QFileInfo(r.imagesVisited[2]).fileName(), QStringLiteral("full.bkp"));
        // Each image is read with its own compression level.
        QCOMPARE(r.compressLevels, (QVector<int>{3, 1, 2}));
        // a and c come from inc2 and b from inc1, each compared with the source.
        QCOMPARE(r.found.size(), 3);
        for (const SetSpec& s : {a, b, c})
            QVERIFY(r.found.value(s.offset) == source(m_disk, s));
        if (setup == "none") {
            // Nothing refused on the way: full1.bkp was looked up under the
            // full image's own name, not under inc2's.
            for (const LogLine& l : log.lines)
                QVERIFY2(l.level == 0, qPrintable(log.Dump()));
        }
    }

    // Before the target is touched the whole chain is found and checked; the
    // restore then reads the files found without asking again, and asks only
    // for a file that has gone since (removable media).
    void chainCheckedFirst_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("answers");   // relative to the case folder; "" gives up
        QTest::addColumn<QStringList>("questions"); // "img/..." by full path, else by file name
        QTest::addColumn<bool>("checked");          // the chain check passes
        QTest::addColumn<QString>("message");       // "%1": img/inc1.bkp, "%2": img/inc2.bkp
        QTest::addColumn<int>("level");

        // Nothing moved: the check and the restore ask nothing.
        QTest::newRow("all in place") << "none" << QStringList() << QStringList() << true << QString() << 0;
        QTest::newRow("previous image moved, answered")
            << "move inc1" << QStringList{"moved/inc1.bkp"} << QStringList{"img/inc1.bkp"} << true << QString() << 0;
        // A later volume is asked for by file name, not by full path.
        QTest::newRow("later volume moved, answered")
            << "move full1" << QStringList{"moved/full1.bkp"} << QStringList{"full1.bkp"} << true << QString() << 0;
        // The file under the expected name is refused; the search then finds
        // the right one under another name.
        QTest::newRow("another chain under the name, the right one renamed")
            << "foreign" << QStringList() << QStringList() << true
            << "%1 not the same partition backup image file of %1" << 1;
        // Answered during the check, then moved again before the restore, so the restore asks once
        // more and gets the second answer.
        QTest::newRow("previous image gone before the restore")
            << "gone" << QStringList{"moved/inc1.bkp", "later/inc1.bkp"}
            << QStringList{"img/inc1.bkp", "img/inc1.bkp"} << true << QString() << 0;
        // Giving up fails the check; the missing path is noted at level 1.
        QTest::newRow("previous image missing, user gives up")
            << "move inc1" << QStringList{""} << QStringList{"img/inc1.bkp"} << false << "Can't find %1!" << 1;
        // A sibling of inc1 (made from the full image between inc1 and inc2)
        // under inc1's name: refused before the target is touched.
        QTest::newRow("sibling in the previous image's place, user gives up")
            << "sibling" << QStringList{""} << QStringList{"img/inc1.bkp"} << false
            << "%1 belongs to another image of the chain, not to the one %2 was made from" << 1;
        QTest::newRow("sibling in the previous image's place, previous answered")
            << "sibling" << QStringList{"moved/inc1.bkp"} << QStringList{"img/inc1.bkp"} << true
            << "%1 belongs to another image of the chain, not to the one %2 was made from" << 1;
    }
    void chainCheckedFirst()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, checked);
        QFETCH(QString, message);
        QFETCH(int, level);
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString img = m_dir + "/img";
        QDir().mkpath(img);
        const SetSpec a{0, 9000}, b{20000, 3000}, c{40000, 2000};
        // Only the full image is split; the increments are single volumes with default
        // compression.
        QVERIFY(backup(img + "/full.bkp", 5000, {a, b}, 4500, 500, 500));
        QVERIFY(QFile::exists(img + "/full1.bkp"));
        QVERIFY(backup(img + "/inc1.bkp", -1, {b}, 4500, 500, 600, 1, img + "/full.bkp"));
        QVERIFY(backup(img + "/inc2.bkp", -1, {a, c}, 4500, 500, 700, 2, img + "/inc1.bkp"));
        if (setup == "move inc1" || setup == "gone") {
            QVERIFY(move(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
        } else if (setup == "move full1") {
            QVERIFY(move(img + "/full1.bkp", m_dir + "/moved/full1.bkp"));
        } else if (setup == "foreign") {
            // The real inc1 is renamed inside img/, where the search finds it after the foreign
            // file is refused.
            QVERIFY(move(img + "/inc1.bkp", img + "/renamed.bkp"));
            QVERIFY(backup(img + "/inc1.bkp", -1, {b}, 4500, 999, 999, 1, img + "/full.bkp"));
        } else if (setup == "sibling") {
            QVERIFY(move(img + "/inc1.bkp", m_dir + "/moved/inc1.bkp"));
            QVERIFY(backup(img + "/inc1.bkp", -1, {c}, 4500, 500, 650, 1, img + "/full.bkp"));
        }
        const QByteArray before = HashRange(disk, kTargetStart, kTargetLength);

        Answers ans;
        for (const QString& s : answers)
            ans.answers << (s.isEmpty() ? s : m_dir + "/" + s);
        LogCatcher log;
        SyntheticRestore r(img + "/inc2.bkp", "T:", nullptr, AnswerNextFile, false, &ans);
        // CheckChain only checks; the restore below runs only when the check passed.
        QCOMPARE(r.CheckChain(true, nullptr), checked);
        if (setup == "gone")
            QVERIFY(move(m_dir + "/moved/inc1.bkp", m_dir + "/later/inc1.bkp"));
        const bool restored = checked && r.Run();
        QStringList expectedQuestions;
        for (const QString& q : questions)
            expectedQuestions << (q.startsWith("img/") ? m_dir + "/" + q : q);
        QCOMPARE(ans.questions, expectedQuestions);
        if (!message.isEmpty()) {
            QString text = message;
            text.replace("%1", img + "/inc1.bkp").replace("%2", img + "/inc2.bkp");
            QVERIFY2(log.Has(text, level), qPrintable(log.Dump()));
        }
        if (!checked) {
            // A failed check logs the cancel at level 2 and leaves the target unformatted and
            // unchanged.
            QVERIFY(log.Has("User cancel select previous backup image file!", 2));
            QVERIFY(!log.states.contains("Format Partition ..."));
            QCOMPARE(HashRange(disk, kTargetStart, kTargetLength), before);
            return;
        }
        QVERIFY2(restored, qPrintable(log.Dump()));
        QCOMPARE(r.imagesVisited.size(), 3);
        if (setup == "sibling")
            QCOMPARE(r.imagesVisited[1], m_dir + "/moved/inc1.bkp");
        for (const SetSpec& s : {a, b, c})
            QVERIFY(ReadDisk(disk, kTargetStart + s.offset, s.length) == source(disk, s));
    }

    // A lock that fails at first is tried again on the same device; three
    // failures leave the target alone.
    void lockRetried_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("first attempt fails") << 1;
        QTest::newRow("two attempts fail") << 2;
        QTest::newRow("every attempt fails") << 3;
    }
    void lockRetried()
    {
        QFETCH(int, failures);
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString image = m_dir + "/img.bkp";
        QVERIFY(backup(image, -1, {{0, 100000}}, 65536, 10, 10));
        const QByteArray before = HashRange(disk, kTargetStart, kTargetLength);
        LogCatcher log;
        // The first `failures` lock attempts fail; the variable stays set through Run.
        qputenv("TAMSOR_TEST_LOCK_FAILURES", QByteArray::number(failures));
        SyntheticRestore r(image, "T:", nullptr, nullptr, false, nullptr);
        const bool ok = r.Run();
        qunsetenv("TAMSOR_TEST_LOCK_FAILURES");
        // Up to two failures are absorbed by retrying; the third failure ends the restore.
        if (failures < 3) {
            QVERIFY2(ok, qPrintable(log.Dump()));
            QVERIFY(ReadDisk(disk, kTargetStart, 100000) == ReadDisk(disk, kSourceStart, 100000));
        } else {
            QVERIFY(!ok);
            QVERIFY2(log.Has("Lock parition failed!", 2), qPrintable(log.Dump()));
            QCOMPARE(HashRange(disk, kTargetStart, kTargetLength), before);
        }
    }

    // A format that does not happen is noted and the restore goes on, with
    // the target disk's heads read for the boot code.
    void formatFailureIsOnlyNoted()
    {
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString image = m_dir + "/img.bkp";
        QVERIFY(backup(image, -1, {{0, 100000}}, 65536, 10, 10));
        // An empty tool folder, so no format tool can be found.
        QTemporaryDir noTools;
        qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(noTools.path()));
        LogCatcher log;
        SyntheticRestore r(image, "T:", nullptr, nullptr, false, nullptr);
        const bool ok = r.Run();
        qunsetenv("TAMSOR_TOOL_DIR");
        QVERIFY2(ok, qPrintable(log.Dump()));
        QVERIFY(!r.formatted());
        // The failed format is only a level-0 note, and the restore still succeeds.
        QVERIFY(log.Has("Format partition T: failed!", 0));
        QVERIFY2(log.Has("T: headers is 255!", 0), qPrintable(log.Dump()));
        QVERIFY(ReadDisk(disk, kTargetStart, 100000) == ReadDisk(disk, kSourceStart, 100000));
    }

    // The format is asked for the image's cluster size when the image is NTFS.
    void formatClusterSize_data()
    {
        QTest::addColumn<int>("fsType");
        QTest::addColumn<bool>("withCluster");
        QTest::newRow("NTFS image") << 4 << true;
        QTest::newRow("FAT32 image") << 3 << false;
    }
    void formatClusterSize()
    {
        QFETCH(int, fsType);
        QFETCH(bool, withCluster);
        const QString disk = SetUpDisk(freshDir());
        QVERIFY(!disk.isEmpty());
        const QString image = m_dir + "/img.bkp";
        SyntheticBackup b;
        // Type 4 for the NTFS row and 3 for the FAT32 row.
        b.fsType = fsType;
        QVERIFY(b.Run("S:", image, MakeHeader(10, 10, 0, image, QString()), MakeOptions(-1), {{0, 1000}}, 4096));
        QTemporaryDir tools;
        QFile fake(tools.filePath("mkntfs"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1/args'\nexit 0\n").arg(tools.path()).toLocal8Bit());
        fake.close();
        // Owner execute permission is needed for the script to run.
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools.path()));
        LogCatcher log;
        SyntheticRestore r(image, "T:", nullptr, nullptr, false, nullptr);
        const bool ok = r.Run();
        qunsetenv("TAMSOR_TOOL_DIR");
        QVERIFY2(ok, qPrintable(log.Dump()));
        QFile args(tools.filePath("args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QString line = QString::fromLocal8Bit(args.readAll());
        // The surrounding spaces make 4096 the whole value; the second check makes a FAT32 image
        // pass no -c at all.
        QCOMPARE(line.contains(" -c 4096 "), withCluster);
        QCOMPARE(line.contains(" -c "), withCluster);
    }

    void endRecordCheck()
    {
        const QString image = threeVolumes();
        QVERIFY(!image.isEmpty());
        // Volume 1's end record is damaged.
        QVERIFY(flipByte(m_dir + "/img/a1.bkp", -85));
        // Hand the damaged volume over as the one and only answer: refused.
        Answers a{{m_dir + "/img/a1.bkp", ""}, {}, {}};
        LogCatcher log;
        SyntheticRestore r(image, QString(), nullptr, AnswerNextFile, false, &a);
        QVERIFY(!r.Walk());
        // Refused twice: once when found in place and once when handed over as the answer; then ""
        // gives up.
        QCOMPARE(log.Count(QStringLiteral("Your select image file%1 is invalide ").arg(m_dir + "/img/a1.bkp")), 2);
        QVERIFY(log.Has("User cancel restore!", 2));
    }

    void unlockWithoutLockReturnsAtOnce()
    {
        // The image does not exist, and nothing was ever locked.
        SyntheticRestore r(QStringLiteral("/nonexistent.bkp"), "T:", nullptr, nullptr, false, nullptr);
        QElapsedTimer t;
        t.start();
        QVERIFY(r.UnlockPartition());
        // The 500 ms bound shows the call does not wait.
        QVERIFY(t.elapsed() < 500);
    }
};

QTEST_GUILESS_MAIN(TestPartRestore)
#include "tst_partrestore.moc"
