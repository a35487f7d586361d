// Disks from TAMSOR_DISKS, letters, volume windows, locks and the file-system probe.
#include "ondisk/byteorder.h"
#include "diskimagebuilder.h"
#include "fsprobe.h"
#include "platform.h"
#include "skip.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace diskimg;

class TestVolumes : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_std;      // standard MBR disk, built once and copied per test
    // The copy of the standard disk that the current test may change.
    QString m_work;

    // Points the platform layer at a colon-separated disk list and a set of letter pins, then
    // reloads so that both take effect.
    void useDisks(const QString& disks, const QString& letters = QString())
    {
        qputenv("TAMSOR_DISKS", disks.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", letters.toLocal8Bit());
        PlatReloadDisks();
    }
    // Turns the drive mask into letters, with bit i standing for 'A' + i. A mask with bits 2 and 3
    // set gives "CD".
    static QString letters()
    {
        QString out;
        quint32 mask = PlatGetLogicalDrives();
        for (int i = 0; i < 26; ++i)
            if (mask & (1u << i))
                out += QChar('A' + i);
        return out;
    }

private slots:
    void initTestCase()
    {
        m_std = m_dir.filePath(QStringLiteral("std.img"));
        QVERIFY(makeStandardMbr(m_std));
    }
    void init()
    {
        m_work = m_dir.filePath(QStringLiteral("work.img"));
        // Removed first because QFile::copy does not overwrite an existing file, so each test
        // starts from an unchanged copy of the standard disk.
        QFile::remove(m_work);
        QVERIFY(QFile::copy(m_std, m_work));
    }

    void emptySettingMeansNoDisks()
    {
        useDisks(QString());
        QCOMPARE(PlatDiskCount(), 0);
        QCOMPARE(PlatGetLogicalDrives(), 0u);
        // With no disks, even the first physical drive name is not found.
        QCOMPARE(PlatOpenDevice(QStringLiteral("\\\\.\\PHYSICALDRIVE0"), false), kInvalidDevice);
        QCOMPARE(PlatLastError(), int(PLAT_ERROR_NOT_FOUND));
    }

    void lettersFollowTheRule_data()
    {
        QTest::addColumn<QString>("pins");
        QTest::addColumn<QString>("expected");   // letter=disk:part list
        // Automatic letters go from C on, through disk 0's two partitions and then disk 2's; disk
        // 1 has none.
        QTest::newRow("automatic") << QString() << "C=0:1 D=0:2 E=2:1 F=2:2";
        // Pinned letters are placed first, and the other partitions take the free letters from C
        // in disk order. So 2:2 gets D, because E is pinned.
        QTest::newRow("pinned X and E") << "X=0:2,E=2:1" << "C=0:1 D=2:2 E=2:1 X=0:2";
        QTest::newRow("pin to a missing partition ignored") << "M=0:9" << "C=0:1 D=0:2 E=2:1 F=2:2";
        QTest::newRow("lower-case pin") << "q=2:2" << "C=0:1 D=0:2 E=2:1 Q=2:2";
    }
    void lettersFollowTheRule()
    {
        QFETCH(QString, pins);
        QFETCH(QString, expected);
        // disk 1 is too short to be a disk; its number stays taken.
        const QString tiny = m_dir.filePath(QStringLiteral("tiny.img"));
        // At 100 bytes the file is too short to be a disk.
        QVERIFY(makeSparse(tiny, 100));
        const QString second = m_dir.filePath(QStringLiteral("second.img"));
        QFile::remove(second);
        QVERIFY(QFile::copy(m_std, second));
        useDisks(m_work + QLatin1Char(':') + tiny + QLatin1Char(':') + second, pins);
        QCOMPARE(PlatDiskCount(), 3);
        // Number 1 stays taken with no path behind it, so the next file is disk 2.
        QVERIFY(PlatDiskPath(1).isEmpty());
        QStringList got;
        for (QChar c : letters()) {
            int d = -1, p = -1;
            QVERIFY(PlatLetterLocation(c, d, p));
            got << QStringLiteral("%1=%2:%3").arg(c).arg(d).arg(p);
        }
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
        QCOMPARE(PlatGetDriveType(QLatin1Char('C')), int(PLAT_DRIVE_FIXED));
        // No row assigns R, so it has no root directory.
        QCOMPARE(PlatGetDriveType(QLatin1Char('R')), int(PLAT_DRIVE_NO_ROOT_DIR));
    }

    void probeMatchesTheTools()
    {
        useDisks(m_work);
        QString label, fs;
        QVERIFY(PlatGetVolumeInformation(QLatin1Char('C'), label, fs));
        QCOMPARE(fs, QStringLiteral("NTFS"));
        QCOMPARE(label, QStringLiteral("NTFSVOL"));
        // A lower-case letter is accepted for the same volume.
        QVERIFY(PlatGetVolumeInformation(QLatin1Char('d'), label, fs));
        QCOMPARE(fs, QStringLiteral("FAT32"));
        QCOMPARE(label, QStringLiteral("FATVOL"));

        // NTFS: ntfsinfo's cluster counts.
        const QString side = m_dir.filePath(QStringLiteral("ntfs.part"));
        // The partition is copied out so the external tools read it as a file system on its own.
        QVERIFY(extract(m_work, kNtfs.start, kNtfs.length, side));
        QByteArray info;
        QCOMPARE(run(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), side}, &info), 0);
        auto number = [&](const char* key) {
            // Takes the first number after "key:" in ntfsinfo's output. A missing key gives 0,
            // which then fails the comparison.
            QRegularExpression re(QString::fromLatin1(key) + QStringLiteral(":\\s*(\\d+)"));
            return re.match(QString::fromLatin1(info)).captured(1).toLongLong();
        };
        qint64 cb = 0, total = 0, free = 0;
        QVERIFY(PlatGetDiskFreeSpace(QLatin1Char('C'), cb, total, free));
        QCOMPARE(cb, number("Cluster Size"));
        QCOMPARE(total, number("Volume Size in Clusters"));
        QCOMPARE(free, number("Free Clusters"));

        // FAT32: fsck.fat's used/total clusters.
        const QString fat = m_dir.filePath(QStringLiteral("fat.part"));
        QVERIFY(extract(m_work, kFat32.start, kFat32.length, fat));
        // Put a file on it first, so that used clusters are more than the root.
        QByteArray payload(300000, 'x');
        QFile pf(m_dir.filePath(QStringLiteral("payload.bin")));
        QVERIFY(pf.open(QIODevice::WriteOnly) && pf.write(payload) == payload.size());
        pf.close();
        QCOMPARE(run(QStringLiteral("mcopy"), {QStringLiteral("-i"), fat, pf.fileName(), QStringLiteral("::/P.BIN")}), 0);
        // The changed partition is written back into the disk, so the probe reads what fsck.fat
        // reads.
        QVERIFY(writeBytes(m_work, kFat32.start, readBytes(fat, 0, kFat32.length)));
        QByteArray out;
        run(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), QStringLiteral("-v"), fat}, &out);
        // fsck.fat reports used and total clusters as "N/M clusters".
        QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(\\d+)/(\\d+) clusters")).match(QString::fromLatin1(out));
        QVERIFY2(m.hasMatch(), out.constData());
        QVERIFY(PlatGetDiskFreeSpace(QLatin1Char('D'), cb, total, free));
        QCOMPARE(total, m.captured(2).toLongLong());
        QCOMPARE(total - free, m.captured(1).toLongLong());
        // More than one used cluster shows that the payload's clusters are counted, not only the
        // root directory's.
        QVERIFY(total - free > 1);
    }

    void windowsClampTransfers()
    {
        useDisks(m_work);
        // These hashes are compared after the writes, to show that nothing spilled out of D: into
        // the partitions on either side.
        const QByteArray neighbour = sha256(m_work, kNeighbour.start, kNeighbour.length);
        const QByteArray ntfs = sha256(m_work, kNtfs.start, kNtfs.length);
        DeviceHandle h = PlatOpenDevice(QStringLiteral("\\\\.\\D:"), true);
        QVERIFY(h != kInvalidDevice);
        qint64 len = 0;
        QVERIFY(PlatGetLength(h, len));
        // The handle is a window on the partition, so its length is the partition's and not the
        // disk's.
        QCOMPARE(len, kFat32.length);
        PlatPartition part;
        QVERIFY(PlatGetPartitionInfo(h, part));
        QCOMPARE(part.llStart, kFat32.start);
        QCOMPARE(part.nPartNumber, 2);

        QByteArray buf(4096, '\x77');
        // A write that would cross the end is cut there: of 4096 bytes at len - 1000, only 1000
        // are written.
        QCOMPARE(PlatWriteAt(h, len - 1000, buf.constData(), buf.size()), qint64(1000));   // short, never past
        QCOMPARE(PlatWriteAt(h, len, buf.constData(), buf.size()), qint64(0));
        QCOMPARE(PlatReadAt(h, len - 100, buf.data(), buf.size()), qint64(100));
        QCOMPARE(PlatReadAt(h, len + 512, buf.data(), 512), qint64(0));
        // A negative position is an error. A position past the end, by contrast, reads 0 bytes.
        QCOMPARE(PlatReadAt(h, -1, buf.data(), 512), qint64(-1));
        PlatCloseDevice(h);
        QCOMPARE(sha256(m_work, kNeighbour.start, kNeighbour.length), neighbour);
        QCOMPARE(sha256(m_work, kNtfs.start, kNtfs.length), ntfs);
        // The clamped write landed in the window's last 1000 bytes.
        QCOMPARE(readBytes(m_work, kFat32.start + len - 1000, 1000), QByteArray(1000, '\x77'));

        DeviceHandle ro = PlatOpenDevice(QStringLiteral("\\\\.\\D:"), false);
        // A handle opened without write access refuses writes.
        QCOMPARE(PlatWriteAt(ro, 0, buf.constData(), 512), qint64(-1));
        PlatCloseDevice(ro);
    }

    void imageShorterThanItsTable()
    {
        QVERIFY(QFile::resize(m_work, kFat32.start + MiB));   // cuts D: and the neighbour
        useDisks(m_work);
        // Only C is still whole, so it is the only volume that gets a letter.
        QCOMPARE(letters(), QStringLiteral("C"));
        QCOMPARE(PlatOpenDevice(QStringLiteral("\\\\.\\D:"), false), kInvalidDevice);
        PlatLayout l;
        DeviceHandle disk = PlatOpenDevice(QStringLiteral("\\\\.\\PHYSICALDRIVE0"), false);
        QVERIFY(PlatGetDriveLayout(disk, l));
        QCOMPARE(l.parts.size(), 1);
        // Two warnings are expected, one for each entry the resize cut off.
        QCOMPARE(l.warnings.size(), 2);
        PlatCloseDevice(disk);
    }

    void windowLocksExcludeEachOther()
    {
        useDisks(m_work);
        DeviceHandle a = PlatOpenDevice(QStringLiteral("\\\\.\\C:"), true);
        DeviceHandle b = PlatOpenDevice(QStringLiteral("\\\\.\\C:"), true);
        DeviceHandle d = PlatOpenDevice(QStringLiteral("\\\\.\\D:"), true);
        QVERIFY(a && b && d);
        QVERIFY(PlatLockVolume(a));
        // A second handle on the same volume cannot lock while the first holds the lock.
        QVERIFY(!PlatLockVolume(b));
        QVERIFY(PlatLockVolume(d));          // the neighbour's range is free
        QVERIFY(PlatUnlockVolume(a));
        // Once the first handle unlocks, the other may lock.
        QVERIFY(PlatLockVolume(b));
        PlatCloseDevice(a);
        PlatCloseDevice(b);
        PlatCloseDevice(d);
        DeviceHandle disk = PlatOpenDevice(QStringLiteral("\\\\.\\PHYSICALDRIVE0"), false);
        QVERIFY(!PlatLockVolume(disk));      // only volumes lock
        PlatCloseDevice(disk);
    }

    void assignLetterThisProcessOnly()
    {
        useDisks(m_work);
        QVERIFY(!PlatAssignLetter(0, 3, QLatin1Char('X')));
        QVERIFY(!PlatAssignLetter(0, 3, QLatin1Char('C')));   // taken
        QVERIFY(!PlatAssignLetter(0, 1, QLatin1Char('M')));   // already lettered
        QVERIFY(!PlatAssignLetter(0, 7, QLatin1Char('M')));   // no such partition
        // A letter given in lower case is stored in upper case, as the lookup of M shows.
        QVERIFY(PlatAssignLetter(0, 3, QLatin1Char('m')));
        int d = -1, p = -1;
        QVERIFY(PlatLetterLocation(QLatin1Char('M'), d, p));
        QCOMPARE(p, 3);
        PlatReloadDisks();
        // The assignment lives only in this process's tables and is gone after a reload.
        QVERIFY(!PlatLetterLocation(QLatin1Char('M'), d, p));
    }

    void imagePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<bool>("network");
        QTest::newRow("linux path") << "/tmp/x/a.bkp" << "/tmp/x/a.bkp" << false;
        QTest::newRow("relative path") << "a.bkp" << "a.bkp" << false;
        QTest::newRow("unc path") << "//server/share/a.bkp" << "//server/share/a.bkp" << true;
        // Letter paths resolve to nothing while their volume is not mounted, and unknown letters
        // resolve to nothing as well.
        QTest::newRow("unmounted letter") << "C:\\dir\\a.bkp" << "" << false;
        QTest::newRow("unknown letter") << "Q:/a.bkp" << "" << false;
    }
    void imagePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        QFETCH(bool, network);
        useDisks(m_work);
        QCOMPARE(PlatResolvePath(path), resolved);
        QCOMPARE(PlatIsNetworkPath(path), network);
        // No path in these rows is reported as lying on a lettered volume.
        QCOMPARE(PlatLetterOfPath(path), QChar());
    }

    void unmountedHasNoPaths()
    {
        useDisks(m_work);
        QVERIFY(PlatMountPoint(QLatin1Char('C')).isEmpty());
        QVERIFY(PlatPathOnVolume(QLatin1Char('C'), QStringLiteral("C:/Windows")).isEmpty());
        QVERIFY(PlatMountPoint(QLatin1Char('Q')).isEmpty());
    }

    void probeRefusesGarbage_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        // The offsets are into the NTFS boot sector, and each row damages one field of it.
        QTest::newRow("ntfs cluster size 0") << 13 << QByteArray(1, '\0');
        QTest::newRow("ntfs total sectors huge") << 40 << QByteArray::fromHex("ffffffffffffff00");
        QTest::newRow("ntfs mft lcn past the end") << 48 << QByteArray::fromHex("ffffff0000000000");
        QTest::newRow("ntfs cluster size 2^127") << 13 << QByteArray::fromHex("81");
        QTest::newRow("ntfs record size 2^116") << 64 << QByteArray::fromHex("8c");
        QTest::newRow("no boot signature") << 510 << QByteArray(2, '\0');
    }
    void probeRefusesGarbage()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QVERIFY(writeBytes(m_work, kNtfs.start + offset, bytes));
        // C is pinned to the NTFS partition, so it keeps its letter however the probe judges the
        // damaged boot sector.
        useDisks(m_work, QStringLiteral("C=0:1"));
        QString label, fs;
        QVERIFY(!PlatGetVolumeInformation(QLatin1Char('C'), label, fs));
        qint64 a, b, c;
        // A refused boot sector yields neither a name nor a free-space answer.
        QVERIFY(!PlatGetDiskFreeSpace(QLatin1Char('C'), a, b, c));
    }

    // A whole-disk block device (a loop device over the image stands in for a real disk).
    void blockDeviceDisk()
    {
        QByteArray out;
        QProcess p;
        // With --show, losetup prints the name of the device it attached.
        p.start(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_work});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            TAMSOR_SKIP_MISSING("no loop devices");
        const QString loop = QString::fromLocal8Bit(p.readAll()).trimmed();
        // Detaches the loop device on every way out of the test, a failed check included.
        auto detach = qScopeGuard([&] { QProcess::execute(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("-d"), loop}); });
        const QByteArray neighbour = sha256(m_work, kNeighbour.start, kNeighbour.length);
        useDisks(loop);
        // The loop device is read as disk 0 and lettered just like the image.
        QCOMPARE(letters(), QStringLiteral("CD"));
        DeviceHandle disk = PlatOpenDevice(QStringLiteral("\\\\.\\PHYSICALDRIVE0"), false);
        QVERIFY(disk);
        qint64 len = 0;
        QVERIFY(PlatGetLength(disk, len));
        QCOMPARE(len, 64 * MiB);
        PlatLayout l;
        QVERIFY(PlatGetDriveLayout(disk, l));
        // All three partitions are expected: the two lettered ones and the neighbour.
        QCOMPARE(l.parts.size(), 3);
        PlatCloseDevice(disk);
        QString label, fs;
        QVERIFY(PlatGetVolumeInformation(QLatin1Char('D'), label, fs));
        QCOMPARE(label, QStringLiteral("FATVOL"));
        DeviceHandle v = PlatOpenDevice(QStringLiteral("\\\\.\\D:"), true);
        QVERIFY(v);
        QVERIFY(PlatGetLength(v, len));
        QCOMPARE(len, kFat32.length);
        QVERIFY(PlatLockVolume(v));
        QByteArray buf(1024, '\x3C');
        // The write is cut at the end of the window: 512 of the 1024 bytes.
        QCOMPARE(PlatWriteAt(v, len - 512, buf.constData(), 1024), qint64(512));
        PlatCloseDevice(v);
        QCOMPARE(readBytes(m_work, kFat32.start + len - 512, 512), QByteArray(512, '\x3C'));
        // The neighbour must be unchanged, so the write through the block device stayed inside D:.
        QCOMPARE(sha256(m_work, kNeighbour.start, kNeighbour.length), neighbour);
    }

    // Damaged metadata gives no answer or a bounded one, never a crash or a hang.
    void probeSurvivesDamage_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 i = 1; i <= 40; ++i)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(i))) << i;
    }
    void probeSurvivesDamage()
    {
        QFETCH(quint32, seed);
        // Seeded, so each row damages the same bytes on every run.
        QRandomGenerator rng(seed);
        const QByteArray boot = readBytes(m_work, kNtfs.start, 512);
        // Offset 48 of the NTFS boot sector holds the MFT's starting cluster. Clusters are taken
        // here as 4096 bytes.
        const qint64 mftLcn = qint64(GetLe64(boot.constData() + 48));
        const qint64 mft = kNtfs.start + mftLcn * 4096;
        // Flip bytes inside records 3 and 6 (after their headers) and in the FAT32 FAT and root.
        for (int i = 0; i < 8; ++i) {
            // Records are 1024 bytes each, so the byte lands 16 to 1015 bytes into record 3 or
            // record 6.
            const qint64 at = mft + (rng.bounded(2) ? 3 : 6) * 1024 + 16 + rng.bounded(1000);
            QVERIFY(writeBytes(m_work, at, QByteArray(1, char(rng.bounded(256)))));
        }
        const QByteArray fatBoot = readBytes(m_work, kFat32.start, 512);
        // Offset 14 of the FAT32 boot sector holds the reserved sector count, and the first FAT
        // starts right after those sectors.
        const qint64 reserved = GetLe16(fatBoot.constData() + 14);
        for (int i = 0; i < 8; ++i) {
            // Only the first 64 bytes of the first FAT are changed.
            const qint64 at = kFat32.start + reserved * 512 + rng.bounded(64);
            QVERIFY(writeBytes(m_work, at, QByteArray(1, char(rng.bounded(256)))));
        }
        // Reloaded after the damage, so the probe reads the changed image.
        useDisks(m_work);
        QString label, fs;
        qint64 cb = 0, total = 0, free = 0;
        for (QChar c : {QLatin1Char('C'), QLatin1Char('D')}) {
            // The result is ignored: what matters is that the call returns.
            PlatGetVolumeInformation(c, label, fs);
            if (PlatGetDiskFreeSpace(c, cb, total, free))
                QVERIFY(free >= 0 && free <= total);
        }
    }

    // $Bitmap's run list read by the free-space probe: a negative offset is
    // followed, runs that leave the volume or outgrow it make the free space
    // unknown (never an overflow), while the volume itself is still named.
    void bitmapRunList_data()
    {
        QTest::addColumn<QByteArray>("runs");       // "%X" is the copy's cluster, "%D" the way back
        QTest::addColumn<bool>("freeKnown");
        // The first run points at the copy and the second leads back by %D to the bitmap itself,
        // so the free count must equal the untouched one.
        QTest::newRow("negative offset") << QByteArray("2101%X2101%D00") << true;
        // %N leads from the copy to one cluster before the start of the volume.
        QTest::newRow("offset before the volume") << QByteArray("2101%X2101%N00") << false;
        QTest::newRow("eight-byte offset past the volume") << QByteArray("8101ffffffffffffff7f00") << false;
        QTest::newRow("sparse run longer than the volume") << QByteArray("08ffffffffffffff7f00") << false;
        // 2^52 + 1 clusters of 4 KiB: the byte count wraps to one cluster, which read as all free.
        QTest::newRow("sparse run whose bytes wrap around") << QByteArray("070100000000001000") << false;
        QTest::newRow("eight-byte length") << QByteArray("1801ffffffffffffff7f0100") << false;
    }
    void bitmapRunList()
    {
        QFETCH(QByteArray, runs);
        QFETCH(bool, freeKnown);
        useDisks(m_work, QStringLiteral("C=0:1"));
        qint64 cb = 0, total = 0, before = 0;
        // Baseline free count, compared at the end when the run list stays readable.
        QVERIFY(PlatGetDiskFreeSpace(QLatin1Char('C'), cb, total, before));
        QCOMPARE(cb, qint64(4096));

        const QByteArray boot = readBytes(m_work, kNtfs.start, 512);
        // MFT record 6, at 1024 bytes per record; only its first 512 bytes are read.
        const qint64 record6 = kNtfs.start + qint64(GetLe64(boot.constData() + 48)) * cb + 6 * 1024;
        const QByteArray rec = readBytes(m_work, record6, 512);
        // The record header gives the first attribute's offset. Each attribute's length at +4
        // leads to the next one, until type 0x80 is found.
        int attr = GetLe16(rec.constData() + 20);
        while (attr + 8 < rec.size() && GetLe32(rec.constData() + attr) != 0x80)
            attr += int(GetLe32(rec.constData() + attr + 4));
        // Byte 8 of an attribute is its non-resident flag, and the run list starts at the offset
        // stored at +32.
        QVERIFY(attr + 64 < rec.size() && rec.at(attr + 8) == 1);   // non-resident $DATA
        const int at = attr + GetLe16(rec.constData() + attr + 32);
        // $DATA is the record's last attribute: grow it by 16 bytes for the longer lists.
        const int attrLength = int(GetLe32(rec.constData() + attr + 4));
        const int end = attr + attrLength;
        // The end marker must follow $DATA directly, or growing the attribute would overwrite
        // another one.
        QCOMPARE(GetLe32(rec.constData() + end), 0xFFFFFFFFu);
        QVERIFY(end + 16 + 8 < 510);
        QByteArray grown = rec;
        PutLe32(grown.data() + attr + 4, quint32(attrLength + 16));
        // The 24 bytes at end become 16 zero bytes plus the marker and the 4 bytes after it, so
        // the marker moves 16 bytes on.
        grown.replace(end, 24, QByteArray(16, 0) + rec.mid(end, 8));
        PutLe32(grown.data() + 24, quint32(end + 16 + 8));   // bytes in use
        QVERIFY(writeBytes(m_work, record6, grown));
        // Room for the new list runs from its start to the end of the grown attribute.
        const int room = end + 16 - at;
        QVERIFY(quint8(rec.at(at)) == 0x21 || quint8(rec.at(at)) == 0x31);
        // In the first run's header byte, the low nibble 1 means one length byte, and the high
        // nibble 2 or 3 means that many offset bytes. The offset after the length byte is the
        // bitmap's cluster.
        const qint64 bitmap = qint64(GetLeN(rec.constData() + at + 2, rec.at(at) == 0x31 ? 3 : 2));

        // The bitmap's one cluster copied 1000 clusters further on, the first run pointing there.
        const qint64 copy = bitmap + 1000;
        QVERIFY(writeBytes(m_work, kNtfs.start + copy * cb, readBytes(m_work, kNtfs.start + bitmap * cb, cb)));
        // Encodes v as two little-endian bytes in hex. For example, -1000 becomes 0xFC18, written
        // "18fc".
        auto le16 = [](qint64 v) {
            QByteArray b(2, 0);
            PutLe16(b.data(), quint16(qint16(v)));
            return b.toHex();
        };
        runs.replace("%X", le16(copy)).replace("%D", le16(bitmap - copy)).replace("%N", le16(-copy - 1));
        const QByteArray list = QByteArray::fromHex(runs);
        QVERIFY(list.size() <= room);
        QVERIFY(writeBytes(m_work, record6 + at, list));

        // Reloaded so the probe reads the rewritten record.
        useDisks(m_work, QStringLiteral("C=0:1"));
        QString label, fs;
        QVERIFY(PlatGetVolumeInformation(QLatin1Char('C'), label, fs));
        QCOMPARE(fs, QStringLiteral("NTFS"));
        qint64 free = -1;
        QCOMPARE(PlatGetDiskFreeSpace(QLatin1Char('C'), cb, total, free), freeKnown);
        if (freeKnown)
            QCOMPARE(free, before);
    }

    void rootDirectoryLoopEnds()
    {
        // FAT entry of the root cluster pointing at itself.
        const QByteArray fatBoot = readBytes(m_work, kFat32.start, 512);
        const qint64 reserved = GetLe16(fatBoot.constData() + 14);
        // Offset 44 of the FAT32 boot sector holds the root directory's first cluster.
        const quint32 root = GetLe32(fatBoot.constData() + 44);
        QByteArray self(4, 0);
        PutLe32(self.data(), root);
        // The root's entry in the first FAT, at 4 bytes per entry, now names the root cluster
        // itself as the next one.
        QVERIFY(writeBytes(m_work, kFat32.start + reserved * 512 + root * 4, self));
        // Wipe the label entry so the scan has to walk the chain.
        const QByteArray bootSector = readBytes(m_work, kFat32.start, 512);
        // The label entry is expected in the sector after the reserved sectors and two FATs of the
        // size at offset 36. Filling it with 0xE5 marks every entry there as deleted.
        QVERIFY(writeBytes(m_work, kFat32.start + (reserved + 2 * GetLe32(bootSector.constData() + 36)) * 512,
                           QByteArray(512, '\xE5')));
        useDisks(m_work);
        QString label, fs;
        QVERIFY(PlatGetVolumeInformation(QLatin1Char('D'), label, fs));
        QCOMPARE(fs, QStringLiteral("FAT32"));
        // No label is found, and the walk of the looping chain still comes to an end.
        QCOMPARE(label, QString());
    }

    void geometry()
    {
        useDisks(m_work);
        DeviceHandle v = PlatOpenDevice(QStringLiteral("\\\\.\\D:"), false);
        PlatGeometry g;
        QVERIFY(PlatGetGeometry(v, g));
        QCOMPARE(g.llDiskSize, 64 * MiB);
        // A heads and sectors-per-track geometry of 255 and 63 is expected for the disk.
        QCOMPARE(g.nTracksPerCylinder, 255);
        QCOMPARE(g.nSectorsPerTrack, 63);
        int disk = -1, part = -1;
        QVERIFY(PlatGetDeviceNumber(v, disk, part));
        QCOMPARE(disk, 0);
        // D: is reported as partition 2 of disk 0.
        QCOMPARE(part, 2);
        PlatCloseDevice(v);
    }
};

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
