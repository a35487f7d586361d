// Disk enumeration from TAMSOR_DISKS images, and the lookups on the list.
#include "ondisk/byteorder.h"
#include "diskimagebuilder.h"
#include "disklist.h"
#include "platform.h"
#include "volumeinfo.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace diskimg;

namespace {
// Builds a one-line summary of a disk for exact string comparison: "disk<number> style<style>: "
// then, per partition in list order, number[letter|fs|label|flags|type]. The flags join a
// (active), p (primary) and n (no letter), and the type byte is two-digit lowercase hex. For
// example "1[C:|NTFS|NTFSVOL|ap|07]" is partition 1 on C:, NTFS labelled NTFSVOL, active and
// primary, type 0x07; "3[|||pn|83]" has an empty letter, fs and label.
QString describe(const DiskInfo& d)
{
    QStringList parts;
    for (const PartInfo& p : d.vecParts)
        parts << QStringLiteral("%1[%2|%3|%4|%5%6%7|%8]")
                     .arg(p.nPartNumber)
                     .arg(p.strLetter, p.strFsName, p.strLabel)
                     .arg(p.bActive ? QStringLiteral("a") : QString())
                     .arg(p.bPrimary ? QStringLiteral("p") : QString())
                     .arg(p.bNoLetter ? QStringLiteral("n") : QString())
                     .arg(p.byType, 2, 16, QLatin1Char('0'));
    return QStringLiteral("disk%1 style%2: ").arg(d.nDiskNumber).arg(d.nStyle) + parts.join(QLatin1Char(' '));
}
} // namespace

class TestDiskList : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Path of the pristine standard image built once in initTestCase. Tests work on copies of it,
    // so a test that writes to its image leaves the others unaffected.
    QString m_std;

    // Removes any earlier copy first because QFile::copy refuses to overwrite an existing file.
    // Returns an empty path if the copy fails.
    QString copyOfStd(const QString& name)
    {
        const QString p = m_dir.filePath(name);
        QFile::remove(p);
        return QFile::copy(m_std, p) ? p : QString();
    }
    // Points the platform layer at the given image files, colon-separated in TAMSOR_DISKS, and at
    // the letter pins in TAMSOR_LETTERS (empty for none). It then calls PlatReloadDisks so the new
    // values take effect, which is why every test calls this before EnumerateDisks. An empty list
    // gives a machine with no disks.
    void useDisks(const QStringList& disks, const QString& letters = QString())
    {
        qputenv("TAMSOR_DISKS", disks.join(QLatin1Char(':')).toLocal8Bit());
        qputenv("TAMSOR_LETTERS", letters.toLocal8Bit());
        PlatReloadDisks();
    }
    // Matches a whole log line exactly, not a substring; tableLongerThanTheImage scans for a
    // substring instead.
    static bool logHas(const QString& line) { return GetLogList().contains(line); }

private slots:
    void initTestCase()
    {
        m_std = m_dir.filePath(QStringLiteral("std.img"));
        QVERIFY(makeStandardMbr(m_std));
    }

    // The list is seeded with one entry and the log with a "stale" line. This shows that
    // EnumerateDisks starts from an empty list and an empty log rather than appending, and that
    // with no disks it still reports success.
    void noDisks()
    {
        useDisks({});
        AppendLogList(QStringLiteral("stale"));
        DiskList list;
        list.append(DiskInfo());
        QVERIFY(EnumerateDisks(list));
        QVERIFY(list.isEmpty());
        QVERIFY(GetLogList().isEmpty());
        QVERIFY(GetFixedLetters().isEmpty());
    }

    // With the standard image, letters go to the NTFS (C:) and FAT32 (D:) partitions only.
    // Partition 3, type 0x83, is listed without a letter, and its used size equals its whole
    // length.
    void standardMbrDisk()
    {
        const QString img = copyOfStd(QStringLiteral("a.img"));
        useDisks({img});
        DiskList list;
        QVERIFY(EnumerateDisks(list));
        QCOMPARE(list.size(), 1);
        const DiskInfo& d = list[0];
        QCOMPARE(describe(d), QStringLiteral("disk0 style0: 1[C:|NTFS|NTFSVOL|ap|07] 2[D:|FAT32|FATVOL|p|0c] 3[|||pn|83]"));
        QCOMPARE(d.dwSignature, 0x1234abcdu);
        QCOMPARE(d.llDiskSize, 64 * MiB);
        QCOMPARE(d.vecParts[0].llStart, kNtfs.start);
        QCOMPARE(d.vecParts[1].llLength, kFat32.length);
        QCOMPARE(d.vecParts[2].llUsed, kNeighbour.length);
        qint64 total = 0, free = 0;
        QVERIFY(GetFreeSpace(QStringLiteral("C:"), &total, &free));
        // The used size of a lettered volume is its filesystem's total minus free, as returned by
        // the same GetFreeSpace query the test repeats here.
        QCOMPARE(d.vecParts[0].llUsed, total - free);
        QVERIFY(free > 0 && total - free > 0);
        QVERIFY(logHas(QStringLiteral("disk 0 disk type is MBR")));
    }

    // Letters are matched case-insensitively, so 'c' and 'D' both hit, while E: is not on the list
    // and yields FS_OTHER.
    void lookups()
    {
        const QString img = copyOfStd(QStringLiteral("a.img"));
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('c'), list), int(FS_NTFS));
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('D'), list), int(FS_FAT32));
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('E'), list), int(FS_OTHER));
        // The outputs are preset to non-default values so the checks prove GetDiskOfLetter writes
        // them. For an unknown letter it resets them to -1, 0 and 0.
        int number = 7;
        quint32 sig = 1;
        qint64 size = 1;
        GetDiskOfLetter(QLatin1Char('d'), list, number, sig, size);
        QCOMPARE(number, 0);
        QCOMPARE(sig, 0x1234abcdu);
        QCOMPARE(size, 64 * MiB);
        GetDiskOfLetter(QLatin1Char('Q'), list, number, sig, size);
        QCOMPARE(number, -1);
        QCOMPARE(sig, 0u);
        QCOMPARE(size, qint64(0));
        QCOMPARE(GetPartStarts(0, list), (QVector<qint64>{kNtfs.start, kFat32.start, kNeighbour.start}));
        QCOMPARE(GetPartLengths(0, list), (QVector<qint64>{kNtfs.length, kFat32.length, kNeighbour.length}));
        QCOMPARE(GetPartCount(0, list), 3);
        // Disk index 5 does not exist, so the count is -1 and the start list is empty, whereas
        // disk 0 lists three entries in partition order.
        QCOMPARE(GetPartCount(5, list), -1);
        QVERIFY(GetPartStarts(5, list).isEmpty());
        QCOMPARE(GetPartStart(QLatin1Char('D'), list), kFat32.start);
        QCOMPARE(GetPartLength(QLatin1Char('D'), list), kFat32.length);
        // Free and used of a lettered partition add up to its length. For an unknown letter, free
        // is 0 and the label is empty.
        QCOMPARE(GetPartFree(QLatin1Char('D'), list) + GetPartUsed(QLatin1Char('D'), list), kFat32.length);
        QCOMPARE(GetPartLabel(QLatin1Char('c'), list), QStringLiteral("NTFSVOL"));
        QVERIFY(IsPartActive(QLatin1Char('C'), list));
        QVERIFY(!IsPartActive(QLatin1Char('D'), list));
        QVERIFY(IsPartPrimary(QLatin1Char('D'), list));
        QVERIFY(!IsPartPrimary(QLatin1Char('Q'), list));
        QVERIFY(!IsBootPart(QLatin1Char('C'), list));     // not mounted: no Boot/BCD to see
        QCOMPARE(GetPartFree(QLatin1Char('Q'), list), qint64(0));
        QCOMPARE(GetPartLabel(QLatin1Char('Q'), list), QString());
    }

    // Only the names ntfs (given here in lower case), FAT32 and FAT16 map to nonzero codes: 4, 3
    // and 2. Near matches such as NTFS5 or plain FAT, and also UNKNOWN and the empty name, all
    // give 0.
    void fsCodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("ntfs") << "ntfs" << 4;
        QTest::newRow("FAT32") << "FAT32" << 3;
        QTest::newRow("FAT16") << "FAT16" << 2;
        QTest::newRow("NTFS5") << "NTFS5" << 0;
        QTest::newRow("FAT") << "FAT" << 0;
        QTest::newRow("UNKNOWN") << "UNKNOWN" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void fsCodes()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        // The list is built by hand, without enumeration, so only the stored name, letter and
        // letterless flag decide the result.
        PartInfo p;
        p.strLetter = QStringLiteral("K:");
        p.bNoLetter = false;
        p.strFsName = name;
        DiskInfo d;
        d.nDiskNumber = 0;
        d.vecParts << p;
        DiskList list{d};
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('k'), list), code);
        list[0].vecParts[0].bNoLetter = true;     // assigned-but-unlisted letters never match
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('k'), list), 0);
    }

    // The pin E=1:2 gives E: to disk 1 partition 2, so disk 0 still takes C: and D:. The other
    // lettered partition on disk 1 gets F:, the next letter not already used or pinned. Disks come
    // out ordered by number, 0 then 1.
    void twoDisksInNumberOrder()
    {
        const QString a = copyOfStd(QStringLiteral("a.img"));
        const QString b = copyOfStd(QStringLiteral("b.img"));
        useDisks({a, b}, QStringLiteral("E=1:2"));
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(list.size(), 2);
        QCOMPARE(describe(list[0]),
                 QStringLiteral("disk0 style0: 1[C:|NTFS|NTFSVOL|ap|07] 2[D:|FAT32|FATVOL|p|0c] 3[|||pn|83]"));
        QCOMPARE(describe(list[1]),
                 QStringLiteral("disk1 style0: 1[F:|NTFS|NTFSVOL|ap|07] 2[E:|FAT32|FATVOL|p|0c] 3[|||pn|83]"));
    }

    // Pinning X: to disk 0 partition 1 marks that partition as WinPE. It is logged and stays
    // listed but letterless, and the other letters move down, so the FAT32 partition takes C:.
    // GetFixedLetters still reports both C: and X:.
    void winPeDriveIsFiltered()
    {
        const QString a = copyOfStd(QStringLiteral("a.img"));
        useDisks({a}, QStringLiteral("X=0:1"));
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(GetFixedLetters(), (QStringList{QStringLiteral("C:"), QStringLiteral("X:")}));
        QVERIFY(logHas(QStringLiteral("Filter X partition which is WinPE partition!")));
        QCOMPARE(list.size(), 1);
        // The partition behind X: is listed, but letterless.
        QCOMPARE(describe(list[0]),
                 QStringLiteral("disk0 style0: 1[|||apn|07] 2[C:|FAT32|FATVOL|p|0c] 3[|||pn|83]"));
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('X'), list), 0);
    }

    // Sector numbers in the table are 512-byte units. The primary NTFS partition starts at sector
    // 2048 (1 MiB), the extended container (type 0x0f) spans sectors 51200 to 131072, and the
    // logical FAT32 partition sits inside it at 53248.
    void extendedPartition()
    {
        const QString img = m_dir.filePath(QStringLiteral("ext.img"));
        QVERIFY(makeSparse(img, 64 * MiB));
        QVERIFY(partition(img, QStringLiteral("label: dos\nstart=2048, size=49152, type=7\n"
                                              "start=51200, size=79872, type=f\n"
                                              "start=53248, size=69632, type=c\n")));
        QVERIFY(formatNtfs(img, kNtfs.start, kNtfs.length, QStringLiteral("N1")));
        // Byte offsets are sectors times 512; 53248 × 512 = 27262976, which is 26 MiB.
        QVERIFY(formatFat32(img, qint64(53248) * 512, qint64(69632) * 512, QStringLiteral("LOGIC")));
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(list.size(), 1);
        // The logical partition is numbered 5 and carries no p flag. The container is listed
        // letterless with type 0f and counts as fully used. Partition 1 has no a flag because this
        // table marks no partition active.
        QCOMPARE(describe(list[0]),
                 QStringLiteral("disk0 style0: 1[C:|NTFS|N1|p|07] 2[|||pn|0f] 5[D:|FAT32|LOGIC||0c]"));
        QCOMPARE(list[0].vecParts[1].llUsed, list[0].vecParts[1].llLength);
        QVERIFY(!IsPartPrimary(QLatin1Char('D'), list));
    }

    // On this GPT disk the style is 1 and every type byte reads 00. Only the first partition gets
    // a letter; the FAT32-formatted second one labelled ESP and the third stay letterless, with
    // empty fs and label.
    void gptDisk()
    {
        const QString img = m_dir.filePath(QStringLiteral("gpt.img"));
        QVERIFY(makeSparse(img, 64 * MiB));
        QVERIFY(partition(img, QStringLiteral("label: gpt\n"
                                              "start=2048, size=49152, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                                              "start=51200, size=69632, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                                              "start=120832, size=8192, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n")));
        QVERIFY(formatNtfs(img, kNtfs.start, kNtfs.length, QStringLiteral("GPTNTFS")));
        QVERIFY(formatFat32(img, kFat32.start, kFat32.length, QStringLiteral("ESP")));
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(list.size(), 1);
        QCOMPARE(describe(list[0]),
                 QStringLiteral("disk0 style1: 1[C:|NTFS|GPTNTFS|p|00] 2[|||pn|00] 3[|||pn|00]"));
        QVERIFY(logHas(QStringLiteral("disk 0 disk type is GPT")));
    }

    // Truncating the copy to 1 MiB past the FAT32 partition's start leaves partitions 2 and 3
    // reaching beyond the end. They are dropped from the list, the disk size follows the shorter
    // file, and a log line says something lies outside the disk.
    void tableLongerThanTheImage()
    {
        const QString img = copyOfStd(QStringLiteral("cut.img"));
        QVERIFY(QFile::resize(img, kFat32.start + MiB));
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(list.size(), 1);
        QCOMPARE(describe(list[0]), QStringLiteral("disk0 style0: 1[C:|NTFS|NTFSVOL|ap|07]"));
        QCOMPARE(list[0].llDiskSize, kFat32.start + MiB);
        bool noted = false;
        for (const QString& l : GetLogList())
            noted = noted || l.contains(QLatin1String("outside the disk"));
        QVERIFY(noted);
    }

    // The NTFS boot sector holds the MFT's starting cluster as a little-endian 64-bit value at
    // byte 48. With 4096-byte clusters and 1024-byte MFT records, as this code takes them, record
    // 6 starts 6 KiB into the MFT. Once its first four bytes are overwritten, the partition counts
    // as fully used and free reports 0, while the letter and label still come through.
    void freeSpaceUnknownCountsAllAsUsed()
    {
        const QString img = copyOfStd(QStringLiteral("nobitmap.img"));
        const QByteArray boot = readBytes(img, kNtfs.start, 512);
        const qint64 mftLcn = qint64(GetLe64(boot.constData() + 48));
        QVERIFY(writeBytes(img, kNtfs.start + mftLcn * 4096 + 6 * 1024, QByteArray("XXXX")));   // $Bitmap record
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        const PartInfo& c = list[0].vecParts[0];
        QCOMPARE(c.strLetter, QStringLiteral("C:"));
        QCOMPARE(c.strLabel, QStringLiteral("NTFSVOL"));
        QCOMPARE(c.llUsed, kNtfs.length);
        QCOMPARE(GetPartFree(QLatin1Char('C'), list), qint64(0));
    }

    // FAT12/16 show as "FAT", as Windows names them, and so cannot be imaged.
    void smallFatVolumes_data()
    {
        // Each row gives the FAT width for mkfs.fat, the MBR type byte written for partition 3,
        // and the sectors per cluster.
        QTest::addColumn<int>("bits");
        QTest::addColumn<char>("type");
        QTest::addColumn<int>("spc");
        QTest::newRow("FAT16") << 16 << char(0x06) << 1;
        QTest::newRow("FAT12") << 12 << char(0x01) << 4;
    }
    void smallFatVolumes()
    {
        QFETCH(int, bits);
        QFETCH(char, type);
        QFETCH(int, spc);
        const QString img = copyOfStd(QStringLiteral("small.img"));
        // The MBR partition table starts at byte 446 with 16-byte entries, so 446 + 32 is the
        // third entry and + 4 is its type byte.
        QVERIFY(writeBytes(img, 446 + 32 + 4, QByteArray(1, type)));
        // --offset counts 512-byte sectors and the trailing size counts 1 KiB blocks, so the new
        // volume covers partition 3 from its start to its length.
        QCOMPARE(run(QStringLiteral("mkfs.fat"),
                     {QStringLiteral("-F"), QString::number(bits), QStringLiteral("-s"), QString::number(spc),
                      QStringLiteral("-n"), QStringLiteral("SMALL"),
                      QStringLiteral("--offset=%1").arg(kNeighbour.start / 512), img,
                      QString::number(kNeighbour.length / 1024)}),
                 0);
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        // With a FAT type byte, the third partition now gets E: after C: and D:. Its filesystem
        // name is plain FAT, which the type lookup maps to neither FAT16 nor FAT32.
        QCOMPARE(list[0].vecParts[2].strLetter, QStringLiteral("E:"));
        QCOMPARE(list[0].vecParts[2].strFsName, QStringLiteral("FAT"));
        QCOMPARE(list[0].vecParts[2].strLabel, QStringLiteral("SMALL"));
        QCOMPARE(GetFsTypeOfLetter(QLatin1Char('E'), list), int(FS_OTHER));
        qint64 total = 0, free = 0;
        QVERIFY(GetFreeSpace(QStringLiteral("E:"), &total, &free));
        // Only bounds are checked for the free figure, but the listed used size must equal total
        // minus free exactly.
        QVERIFY(free > 0 && free <= total && total <= kNeighbour.length);
        QCOMPARE(list[0].vecParts[2].llUsed, total - free);
    }

    void eisaPartitionGetsALetter()
    {
        const QString img = copyOfStd(QStringLiteral("eisa.img"));
        // Type 0x12 on partition 3 earns a letter stored as a bare "Z" rather than "Z:", with the
        // n flag set. GetPartStart gives 0 for it, though PlatLetterLocation places Z on partition
        // 3.
        QVERIFY(writeBytes(img, 446 + 32 + 4, QByteArray(1, '\x12')));
        useDisks({img});
        DiskList list;
        EnumerateDisks(list);
        QCOMPARE(describe(list[0]),
                 QStringLiteral("disk0 style0: 1[C:|NTFS|NTFSVOL|ap|07] 2[D:|FAT32|FATVOL|p|0c] 3[Z|||pn|12]"));
        QVERIFY(logHas(QStringLiteral("Find a 0x12 EISA primary partition!")));
        QVERIFY(logHas(QStringLiteral("Alloc letter for EISA to Z success!")));
        QCOMPARE(GetPartStart(QLatin1Char('Z'), list), qint64(0));   // never found by letter
        int d = -1, p = -1;
        QVERIFY(PlatLetterLocation(QLatin1Char('Z'), d, p));
        QCOMPARE(p, 3);
    }

    // Unused letters are sought from Z downward, skipping pinned ones, and X is never chosen: with
    // Z and Y pinned, the result is W rather than X.
    void findUnusedLetter_data()
    {
        QTest::addColumn<QString>("pins");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none pinned") << "" << "Z";
        QTest::newRow("Z and Y taken, X never") << "Z=0:1,Y=0:2" << "W";
        QTest::newRow("X pinned, Z taken") << "X=0:1,Z=0:2" << "Y";
    }
    void findUnusedLetter()
    {
        QFETCH(QString, pins);
        QFETCH(QString, expected);
        const QString a = copyOfStd(QStringLiteral("a.img"));
        useDisks({a}, pins);
        QChar letter;
        FindUnusedLetter(letter);
        QCOMPARE(QString(letter), expected);
    }

    // With no disks, every query on Q fails. GetVolumeSize leaves its output at 3, while
    // GetFreeSpace zeroes both outputs. The letter is accepted as "Q:", "Q" or "q", GetFsName
    // falls back to "UNKNOWN", and the two open failures log different message forms.
    void volumeQueriesOfUnknownLetters()
    {
        useDisks({});
        ClearLogList();
        int n = 5;
        QVERIFY(!GetVolumeDiskNumber(QStringLiteral("Q:"), n));
        QCOMPARE(GetLogList(), QStringList{QStringLiteral("Open \\\\.\\Q: failed!")});
        QCOMPARE(GetVolumeOffset(QStringLiteral("Q")), qint64(0));
        qint64 size = 3;
        QVERIFY(!GetVolumeSize(QStringLiteral("q"), size));
        QCOMPARE(size, qint64(3));
        QVERIFY(GetLogList().last().startsWith(QLatin1String("Open Q: failed! --- ")));
        QCOMPARE(GetFsName(QStringLiteral("Q")), QStringLiteral("UNKNOWN"));
        QCOMPARE(GetVolumeLabel(QStringLiteral("Q")), QString());
        qint64 total = 1, free = 1;
        QVERIFY(!GetFreeSpace(QStringLiteral("Q:"), &total, &free));
        QCOMPARE(total, qint64(0));
        QCOMPARE(free, qint64(0));
        QVERIFY(!IsWindowsVolume(QLatin1Char('Q')));
    }

    // Four threads each append 2000 lines while also reading the list. Exactly 8000 lines
    // afterwards means no append was lost under concurrent access. Each thread is waited for
    // before it is deleted.
    void logListIsThreadSafe()
    {
        ClearLogList();
        QVector<QThread*> threads;
        for (int t = 0; t < 4; ++t)
            threads << QThread::create([t] {
                for (int i = 0; i < 2000; ++i) {
                    AppendLogList(QStringLiteral("%1-%2").arg(t).arg(i));
                    GetLogList();
                }
            });
        for (QThread* t : threads)
            t->start();
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(GetLogList().size(), 8000);
    }
};

QTEST_GUILESS_MAIN(TestDiskList)
#include "tst_disklist.moc"
