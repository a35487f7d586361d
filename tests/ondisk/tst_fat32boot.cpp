// FAT boot sector and FSInfo layouts, judged on boot sectors that mkfs.fat
// wrote with chosen parameters and on the FSInfo fsck.fat accepts.

#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include "ondisk/byteorder.h"
#include "ondisk/fat32boot.h"
#include "skip.h"

using namespace fat32;

namespace {

// Views the array's bytes as the unsigned pointer the readers take; the pointer is valid only
// while `b` lives and is not changed.
const uchar* U(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

// Runs mkfs.fat on a new file of `sectors` 512-byte sectors; empty on failure.
QByteArray MakeVolume(const QString& path, qint64 sectors, const QStringList& options, QString* why)
{
    // Clears any image left at `path` so that `-C`, which creates the file, starts from nothing.
    QFile::remove(path);
    QProcess p;
    // mkfs.fat counts the size in 1 KiB blocks, so 512-byte sectors are halved: 600000 sectors
    // become 300000 blocks. Every row uses an even count, so no sector is lost.
    p.start(QStringLiteral("mkfs.fat"), options + QStringList{QStringLiteral("-C"), path, QString::number(sectors / 2)});
    // A timeout, a crash or a non-zero exit all count as failure, and mkfs.fat's error text goes
    // into `why` so the caller can skip with the reason.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("mkfs.fat failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

} // namespace

// Judges the boot sector reader and writer, and the FSInfo writer, against what mkfs.fat writes
// and what fsck.fat accepts.
class TestFat32Boot : public QObject
{
    Q_OBJECT
private slots:
    void readsMkfsFields_data();
    void readsMkfsFields();
    void writeKeepsUnnamedBytes();
    void fsInfoCheckedByFsck();
    void shortSectorRefused();
};

// Each row is a set of mkfs.fat parameters that must read back exactly. `backup` is passed with
// `-b` only for FAT32, so the FAT16 row's 0 is never used.
void TestFat32Boot::readsMkfsFields_data()
{
    QTest::addColumn<int>("fatBits");
    QTest::addColumn<qint64>("sectors");
    QTest::addColumn<int>("spc");
    QTest::addColumn<int>("reserved");
    QTest::addColumn<int>("fats");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<int>("backup");
    QTest::newRow("FAT32 8 spc") << 32 << qint64(600000) << 8 << 38 << 2 << 2048 << 6;
    QTest::newRow("FAT32 1 spc, one FAT") << 32 << qint64(140000) << 1 << 32 << 1 << 63 << 3;
    QTest::newRow("FAT16") << 16 << qint64(40000) << 4 << 4 << 2 << 0 << 0;
}

void TestFat32Boot::readsMkfsFields()
{
    QFETCH(int, fatBits);
    QFETCH(qint64, sectors);
    QFETCH(int, spc);
    QFETCH(int, reserved);
    QFETCH(int, fats);
    QFETCH(int, hidden);
    QFETCH(int, backup);
    QTemporaryDir tmp;
    QStringList options{QStringLiteral("-a"), QStringLiteral("-F"), QString::number(fatBits), QStringLiteral("-S"), QStringLiteral("512"),
                        QStringLiteral("-s"), QString::number(spc), QStringLiteral("-R"), QString::number(reserved),
                        QStringLiteral("-f"), QString::number(fats), QStringLiteral("-h"), QString::number(hidden)};
    // Only FAT32 has a backup boot sector to place.
    if (fatBits == 32) options << QStringLiteral("-b") << QString::number(backup);
    QString why;
    const QByteArray volume = MakeVolume(tmp.filePath(QStringLiteral("v.img")), sectors, options, &why);
    // With no mkfs.fat, or when it refuses the parameters, the test is skipped, not failed.
    if (volume.isEmpty()) TAMSOR_SKIP_MISSING(why);

    BootSector b;
    QVERIFY(ReadBootSector(U(volume), volume.size(), &b));
    QVERIFY(b.signature);
    QVERIFY(b.jumpOk);
    QCOMPARE(int(b.bytesPerSector), 512);
    QCOMPARE(int(b.sectorsPerCluster), spc);
    QCOMPARE(int(b.reservedSectors), reserved);
    QCOMPARE(int(b.fatCount), fats);
    QCOMPARE(qint64(b.hiddenSectors), qint64(hidden));
    // `totalSectors()` must give the full count asked for, whichever of the 16-bit and 32-bit
    // fields holds it.
    QCOMPARE(qint64(b.totalSectors()), sectors);
    QCOMPARE(b.isFat32Layout(), fatBits == 32);
    // The data area starts where the FATs (and FAT16's root folder) end; the
    // FATs must cover every cluster.
    const qint64 rootSectors = (qint64(b.rootEntries) * 32 + 511) / 512;
    // Root folder entries are 32 bytes each, rounded up to whole sectors: 512 entries give 16384
    // bytes, or 32 sectors. FAT32 has 0 entries, so 0 sectors.
    const qint64 dataStart = b.reservedSectors + qint64(b.fatCount) * b.fatSectors() + rootSectors;
    const qint64 clusters = (sectors - dataStart) / spc;
    // Entries 0 and 1 of a FAT map no cluster, hence the +2. At `fatBits` bits per entry, the
    // FAT's bits must reach that many entries.
    QVERIFY(qint64(b.fatSectors()) * 512 * 8 >= (clusters + 2) * fatBits);
    if (fatBits == 32) {
        QCOMPARE(b.rootEntries, quint16(0));
        QCOMPARE(b.totalSectors16, quint16(0));
        QCOMPARE(b.rootCluster, quint32(2));
        QCOMPARE(int(b.backupBootSector), backup);
        QCOMPARE(b.fsInfoSector, quint16(1));
        // The backup boot sector is a copy of the first.
        QCOMPARE(volume.mid(backup * 512, 512), volume.left(512));
    } else {
        QVERIFY(b.rootEntries > 0);
        // On the FAT16 layout these bytes belong to other fields. The reader still fills
        // `fatSectors32` from them, and the round trip below needs them written back unchanged.
        QCOMPARE(b.fatSectors32, GetLe32(volume.constData() + bs::FatSectors32)); // read as it is, unused
    }
    // Writing the fields back gives the same sector.
    QByteArray again = volume.left(512);
    // The writer sets only the named fields. Every other byte of the copy (boot code, labels)
    // stays as mkfs.fat wrote it, so the whole sector must match.
    WriteBootSector(b, reinterpret_cast<uchar*>(again.data()));
    QCOMPARE(again, volume.left(512));
}

// Each field gets a value with distinct bytes, so a field written at the wrong offset, at the
// wrong width or in the wrong byte order shows up in the hex comparison.
void TestFat32Boot::writeKeepsUnnamedBytes()
{
    // Every byte of a sector of 0xA5 that no field covers stays; every field
    // lands at its offset.
    QByteArray sector(512, char(0xA5));
    BootSector b;
    // Only byte 0 of the jump is written; bytes 1 and 2 stay 0xA5 in the expected bytes below.
    b.jump = 0xEB;
    b.bytesPerSector = 0x0200;
    b.sectorsPerCluster = 0x08;
    b.reservedSectors = 0x0026;
    b.fatCount = 0x02;
    b.rootEntries = 0x1112;
    b.totalSectors16 = 0x1314;
    b.media = 0xF8;
    b.fatSectors16 = 0x1516;
    b.sectorsPerTrack = 0x1718;
    b.heads = 0x191A;
    b.hiddenSectors = 0x1B1C1D1E;
    b.totalSectors32 = 0x21222324;
    b.fatSectors32 = 0x25262728;
    b.extFlags = 0x292A;
    b.rootCluster = 0x2B2C2D2E;
    b.fsInfoSector = 0x3132;
    b.backupBootSector = 0x3334;
    b.signature = false;
    uchar* p = reinterpret_cast<uchar*>(sector.data());
    WriteBootSector(b, p);
    // Every multi-byte field appears little-endian. The "a5a5" between `extFlags` and
    // `rootCluster` is a two-byte field the writer does not set.
    const QByteArray expected = QByteArray::fromHex(
        "eba5a5a5a5a5a5a5a5a5a5" "0002" "08" "2600" "02" "1211" "1413" "f8" "1615" "1817" "1a19" "1e1d1c1b"
        "24232221" "28272625" "2a29" "a5a5" "2e2d2c2b" "3231" "3433");
    QCOMPARE(sector.left(expected.size()).toHex(), expected.toHex());
    // Nothing after `backupBootSector` is touched while `signature` is false.
    QCOMPARE(sector.mid(expected.size()), QByteArray(512 - expected.size(), char(0xA5)));
    b.signature = true;
    WriteBootSector(b, p);
    // Setting `signature` adds the 0x55 0xAA pair at bytes 510 and 511.
    QCOMPARE(sector.right(2), QByteArray::fromHex("55aa"));
    BootSector back;
    // With the 16-bit counts non-zero, `totalSectors()` and `fatSectors()` return them over the
    // 32-bit fields, and the sector reads as not FAT32.
    QVERIFY(ReadBootSector(p, 512, &back));
    QVERIFY(back.signature && back.jumpOk);
    QCOMPARE(back.rootCluster, b.rootCluster);
    QCOMPARE(back.totalSectors(), quint32(0x1314));
    QCOMPARE(back.fatSectors(), quint32(0x1516));
    QVERIFY(!back.isFat32Layout());
}

// `-n` makes fsck.fat check without changing anything, so its exit code alone tells whether it
// would mend the volume.
void TestFat32Boot::fsInfoCheckedByFsck()
{
    // A fresh FAT32 whose FSInfo we rewrite with the true free count: fsck.fat
    // finds nothing to mend. A wrong count it reports.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("v.img"));
    QString why;
    const QByteArray volume = MakeVolume(path, 140000, {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-s"),
                                                        QStringLiteral("1")}, &why);
    if (volume.isEmpty()) TAMSOR_SKIP_MISSING(why);
    BootSector b;
    QVERIFY(ReadBootSector(U(volume), volume.size(), &b));
    // The free count mkfs.fat itself stored is the true one. `kUnknown` would leave nothing to
    // compare against.
    const quint32 freeNow = GetLe32(volume.constData() + b.fsInfoSector * 512 + fsinfo::FreeCount);
    QVERIFY(freeNow != fsinfo::kUnknown);
    const auto fsck = [&](quint32 freeCount) {
        // Each check builds a whole new FSInfo sector from a 0x5A fill, so fsck.fat judges only
        // what `WriteFsInfo` writes.
        QByteArray info(512, char(0x5A));
        WriteFsInfo(reinterpret_cast<uchar*>(info.data()), freeCount, 3);
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) || !f.seek(b.fsInfoSector * 512) || f.write(info) != 512) return -1;
        f.close();
        QProcess p;
        p.start(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), path});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
        return p.exitCode();
    };
    QCOMPARE(fsck(freeNow), 0);
    // Seven clusters off is a count fsck.fat must notice and report with a non-zero exit.
    QVERIFY(fsck(freeNow - 7) != 0);
}

// One byte short of a sector is refused, and the refused read must leave the output alone: `heads`
// keeps the 99 set before. A null buffer is refused even with a full size.
void TestFat32Boot::shortSectorRefused()
{
    const QByteArray part(511, char(0xEB));
    BootSector b;
    b.heads = 99;
    QVERIFY(!ReadBootSector(U(part), part.size(), &b));
    QCOMPARE(b.heads, quint16(99));
    QVERIFY(!ReadBootSector(nullptr, 512, &b));
}

QTEST_GUILESS_MAIN(TestFat32Boot)
#include "tst_fat32boot.moc"
