// FAT32 backup: the FAT copy's buffer, the image body it writes (boot area,
// end records, data sets cut across volumes, stored-raw sets, the page file,
// deleted entries), and what it does with damaged volumes: chains that end
// early, directory loops, bad boot sectors and long-name ordinals that would
// run past the name buffer; a file beyond the first 4 GiB of the data region.

#include "fat_helpers.h"

#include "engine/fat32/fat32backup.h"
#include "ondisk/byteorder.h"
#include "ondisk/fatdirentry.h"
#include "engine/image/imagefile.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace fattest;

namespace {

// One volume as read back: its path, all of its bytes, and the end record copied from the last
// kVolumeEndRecordSize bytes.
struct VolumeInfo {
    QString path;
    QByteArray bytes;
    VolumeEndRecord end;
};

// Every volume of the image at `first`, in order.
QList<VolumeInfo> ReadVolumes(const QString& first)
{
    QList<VolumeInfo> out;
    // Walks volume indices from 0 and stops at the first file that cannot be opened or is shorter
    // than an end record, so a short volume ends the list rather than failing the read.
    for (int index = 0;; ++index) {
        const QString path = VolumePath(first, index);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            break;
        VolumeInfo v;
        v.path = path;
        v.bytes = f.readAll();
        if (v.bytes.size() < kVolumeEndRecordSize)
            break;
        // The end record is copied raw with memcpy, so the struct's layout has to match the bytes
        // on file.
        memcpy(&v.end, v.bytes.constData() + v.bytes.size() - kVolumeEndRecordSize, kVolumeEndRecordSize);
        out << v;
    }
    return out;
}

// Copies kDataSetHeaderSize raw bytes at `pos`; the caller must pass a position with a whole
// header inside `bytes`.
DataSetHeader HeaderAt(const QByteArray& bytes, qint64 pos)
{
    DataSetHeader h;
    memcpy(&h, bytes.constData() + pos, kDataSetHeaderSize);
    return h;
}

// Position of the 32-byte entry named `name11` whose size is `size` (-1: any).
int FindEntry(const QByteArray& bytes, const QByteArray& name11, qint64 size = -1, int from = 0)
{
    // Each search restarts one byte past the last hit, so every occurrence of the name is tried
    // until one whose little-endian size at offset 28 matches; e.g. FindEntry(b, "PAGEFILESYS",
    // 100 << 10) skips the 60 KiB page file in a folder.
    for (int at = bytes.indexOf(name11, from); at >= 0; at = bytes.indexOf(name11, at + 1)) {
        const quint32 s = GetLe32(bytes.constData() + at + 28);
        if (size < 0 || qint64(s) == size)
            return at;
    }
    return -1;
}

quint32 EntryCluster(const QByteArray& bytes, int at)
{
    // The first cluster is split across two words: high at offset 20, low at offset 26; high
    // 0x0001 and low 0x2345 give 0x12345.
    return (quint32(GetLe16(bytes.constData() + at + 20)) << 16) | GetLe16(bytes.constData() + at + 26);
}

} // namespace

// Tests share one temporary folder for fixture copies and images; cleanup empties it of images and
// disks between tests, and initTestCase sets the environment all of them rely on.
class TestFat32Backup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Tool folder made once in initTestCase and published through TAMSOR_TOOL_DIR.
    QString m_tools;

    // A private copy of a fixture, to damage.
    QString CopyOf(const QString& fixture, const QString& name)
    {
        // Empty when the fixture is not available, which is why every caller checks isEmpty before
        // using the copy.
        const QString src = fixtures::disk(fixture);
        return src.isEmpty() ? QString() : fixtures::copyTo(src, m_tmp.path(), name);
    }

    // Path of an image's first volume; every test uses the same default name, and cleanup removes
    // it afterwards.
    QString Image(const QString& name = QStringLiteral("b.bkp")) { return m_tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // This program reads and crafts the version-4 layout byte by byte
        // (one header per set and volume, no check values); the checked
        // layout has tests of its own (tst_checkvalues, tst_imagefile).
        qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
        SetMtoolsEnvironment();
        m_tools = MakeToolDir(m_tmp.filePath(QStringLiteral("tools")), false);
        QVERIFY(!m_tools.isEmpty());
        // The engine looks up its helper tools through this variable, so it must be set before any
        // backup or restore runs.
        qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(m_tools));
    }

    void cleanup()
    {
        QDir dir(m_tmp.path());
        for (const QString& f : dir.entryList({QStringLiteral("*.bkp"), QStringLiteral("*.img"), QStringLiteral("*.manifest")}, QDir::Files))
            dir.remove(f);
        // Empties the disk and letter tables so a test never sees the disks of the one before it.
        qputenv("TAMSOR_DISKS", "");
        qputenv("TAMSOR_LETTERS", "");
    }

    // Each row starts from position 4, set in the test; whence 0 counts from the start, 1 from the
    // current position, 2 from the end, and a refused seek leaves position 4. E.g. "forward" gives
    // 4 + 3 = 7, "before the end" 16 - 6 = 10, and 17 is past the 16-byte size.
    void memoryBuffer_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("whence");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("pos");
        QTest::newRow("start") << 0 << 0 << true << 0;
        QTest::newRow("end from start") << 16 << 0 << true << 16;
        QTest::newRow("past the end") << 17 << 0 << false << 4;
        QTest::newRow("negative") << -1 << 0 << false << 4;
        QTest::newRow("forward") << 3 << 1 << true << 7;
        QTest::newRow("back past the start") << -5 << 1 << false << 4;
        QTest::newRow("end") << 0 << 2 << true << 16;
        QTest::newRow("before the end") << -6 << 2 << true << 10;
        QTest::newRow("after the end") << 1 << 2 << false << 4;
        QTest::newRow("bad whence") << 0 << 3 << false << 4;
    }

    void memoryBuffer()
    {
        QFETCH(int, offset);
        QFETCH(int, whence);
        QFETCH(bool, ok);
        QFETCH(int, pos);
        MemoryBuffer m;
        QVERIFY(m.Allocate(16));
        // A 16-byte buffer takes only the first 16 of the 26 letters, and once it is full a
        // further write takes nothing.
        QCOMPARE(m.Write("abcdefghijklmnopqrstuvwxyz", 26), 16); // clipped at the end
        QCOMPARE(m.Write("x", 1), 0);
        QVERIFY(m.Seek(4, 0));
        QCOMPARE(m.Seek(offset, whence), ok);
        QCOMPARE(m.Pos(), pos);
        char buf[32] = {};
        // Reads from the position to the end: 16 - pos bytes, e.g. pos 10 gives "klmnop".
        const int n = m.Read(buf, 32);
        QCOMPARE(n, 16 - pos);
        QCOMPARE(QByteArray(buf, n), QByteArray("abcdefghijklmnop").mid(pos));
        // At the end a read returns 0.
        QCOMPARE(m.Read(buf, 1), 0);
    }

    void memoryBufferRefusesTooMuch()
    {
        MemoryBuffer m;
        // A negative size is refused, leaving an empty buffer in which reads and writes move no
        // bytes.
        QVERIFY(!m.Allocate(-1));
        QCOMPARE(m.Size(), 0);
        char c = 0;
        QCOMPARE(m.Read(&c, 1), 0);
        QCOMPARE(m.Write(&c, 1), 0);
    }

    // Page-file rows: in the root with the archive bit (0x20), version 4 drops it; in a folder it
    // is an ordinary file under version 4 but dropped under version 3; without the archive bit
    // (0x01) it is kept even in the root. An empty file, or a size with no first cluster, gets no
    // data set.
    void entryRules_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("attr");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("cluster");
        QTest::addColumn<bool>("inRoot");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("dataSet");
        QTest::newRow("file") << QByteArray("HELLO   TXT") << 0x20 << 18u << 5u << true << 4 << false << true;
        QTest::newRow("empty file") << QByteArray("EMPTY   TXT") << 0x20 << 0u << 5u << true << 4 << false << false;
        QTest::newRow("size without cluster") << QByteArray("BROKEN  TXT") << 0x20 << 18u << 0u << false << 4 << false << false;
        QTest::newRow("root page file") << QByteArray("PAGEFILESYS") << 0x20 << 4096u << 9u << true << 4 << true << false;
        QTest::newRow("page file in a folder") << QByteArray("PAGEFILESYS") << 0x20 << 4096u << 9u << false << 4 << false << true;
        QTest::newRow("page file in a folder, version 3") << QByteArray("PAGEFILESYS") << 0x21 << 4096u << 9u << false << 3 << true << false;
        QTest::newRow("page file without archive bit") << QByteArray("PAGEFILESYS") << 0x01 << 4096u << 9u << true << 4 << false << true;
        QTest::newRow("cluster above 65535") << QByteArray("BIG     BIN") << 0x20 << 1u << 0x12345u << false << 4 << false << true;
    }

    void entryRules()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, attr);
        QFETCH(quint32, size);
        QFETCH(quint32, cluster);
        QFETCH(bool, inRoot);
        QFETCH(int, version);
        QFETCH(bool, dropped);
        QFETCH(bool, dataSet);
        fat32::DirEntry e;
        memcpy(e.raw, name.constData(), 11);
        e.raw[11] = quint8(attr);
        e.SetFileSize(size);
        e.SetFirstCluster(cluster);
        // Checks that SetFirstCluster splits the value across the words at offsets 20 and 26,
        // which the row above 65535 needs.
        QCOMPARE(e.FirstCluster(), cluster);
        QCOMPARE(int(GetLe16(e.raw + 20)), int(cluster >> 16));
        QCOMPARE(int(GetLe16(e.raw + 26)), int(cluster & 0xFFFF));
        // Every row, attributes 0x20, 0x21 and 0x01 alike, is classified as a file, so only the
        // page-file and data-set rules differ between rows.
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::File);
        QCOMPARE(fat32::IsDroppedPageFile(e, inRoot, version), dropped);
        QCOMPARE(fat32::HasDataSet(e, inRoot, version), dataSet);
    }

    void entryClasses()
    {
        fat32::DirEntry e;
        // A zeroed entry marks the end of a directory.
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::End);
        memcpy(e.raw, "\xE5ONE1   TXT", 11);
        // A first byte of 0xE5 marks a deleted entry.
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::Deleted);
        // Dot entries need the directory attribute 0x10; "..." with the same attribute is an
        // ordinary directory.
        memcpy(e.raw, ".          ", 11);
        e.raw[11] = 0x10;
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::Dot);
        memcpy(e.raw, "..         ", 11);
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::Dot);
        memcpy(e.raw, "...        ", 11);
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::Directory);
        // 0x0F (long name), 0x08 (label) and 0x18 (label plus directory bit) all fall into the
        // same class.
        e.raw[11] = 0x0F;
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::LabelOrLongName);
        e.raw[11] = 0x08;
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::LabelOrLongName);
        e.raw[11] = 0x18;
        QVERIFY(fat32::Classify(e) == fat32::EntryClass::LabelOrLongName);
        // A short name is shown through the GBK code page.
        memcpy(e.raw, "\xD6\xD0\xCE\xC4    TXT", 11);
        e.raw[11] = 0x20;
        QStringDecoder gbk("GBK");
        // The base and extension are joined with a dot and their padding spaces dropped; with no
        // extension the dot stays, as in "NOEXT.".
        QCOMPARE(fat32::DisplayName(e, fat32::LongName(), gbk), QStringLiteral("中文.TXT"));
        memcpy(e.raw, "NOEXT      ", 11);
        QCOMPARE(fat32::DisplayName(e, fat32::LongName(), gbk), QStringLiteral("NOEXT."));
    }

    void fileWithoutClusters()
    {
        // A file entry with a size but no first cluster has no data to copy:
        // the backup stores no data set, the restore expects none and gives
        // the file its true size, 0; everything after it comes back intact.
        const QString disk = CopyOf(QStringLiteral("fat-c512"), QStringLiteral("nocluster.img"));
        const QString target = CopyOf(QStringLiteral("blank-same-fat-c512"), QStringLiteral("nocluster-target.img"));
        QVERIFY(!disk.isEmpty() && !target.isEmpty());
        const Volume v = PartitionOf(disk);
        const qint64 hello = FindRootEntry(v, "HELLO   TXT");
        QVERIFY(hello > 0);
        // Zeroing both cluster words leaves HELLO.TXT with its size but no first cluster.
        QVERIFY(PatchFile(disk, v.offset + hello + 20, QByteArray(2, '\0')));
        QVERIFY(PatchFile(disk, v.offset + hello + 26, QByteArray(2, '\0')));
        UseDisks({disk, target}, QStringLiteral("S=0:1,T=1:1"));
        Messages messages;
        QVERIFY2(Backup(QStringLiteral("S:"), Image(), 2, -1), qPrintable(messages.Dump()));
        QVERIFY2(Restore(Image(), QStringLiteral("T:")), qPrintable(messages.Dump()));
        const Volume tv = PartitionOf(target);
        QMap<QString, QByteArray> expected = Contents(v, m_tmp.path());
        expected[QStringLiteral("/HELLO.TXT")] = Emptied(expected.value(QStringLiteral("/HELLO.TXT")));
        QCOMPARE(Contents(tv, m_tmp.path()), expected);
        const fixtures::ToolResult fsck = Fsck(tv, m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
    }

    // Two fixtures whose sector and cluster sizes must come back in the end record.
    void imageBody_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("bytesPerSector");
        QTest::addColumn<int>("clusterSize");
        QTest::newRow("512-byte sectors") << "fat-c2k" << 512 << 2048;
        QTest::newRow("4096-byte sectors") << "fat-s4096" << 4096 << 4096;
    }

    void imageBody()
    {
        QFETCH(QString, fixture);
        QFETCH(int, bytesPerSector);
        QFETCH(int, clusterSize);
        const QString src = fixtures::disk(fixture);
        QVERIFY(!src.isEmpty());
        const Volume sv = PartitionOf(src);
        UseDisks({src}, QStringLiteral("S=0:1"));
        // Level 0 with no split size gives a single volume.
        QVERIFY(Backup(QStringLiteral("S:"), Image(), 0, -1));
        const QList<VolumeInfo> volumes = ReadVolumes(Image());
        QCOMPARE(volumes.size(), 1);
        const VolumeEndRecord& end = volumes[0].end;
        QVERIFY(end.CheckSumValid());
        QCOMPARE(int(end.bLastVolume), 1);
        QCOMPARE(int(end.dwBytesPerSector), bytesPerSector);
        QCOMPARE(int(end.dwClusterSize), clusterSize);
        // The NTFS-only fields of the end record are expected to stay zero in a FAT32 image; they
        // are checked through their sums.
        QCOMPARE(end.llMftBitmapPos + end.llMftInfoPos + end.llMftNumbersPos, int64_t(0));
        QCOMPARE(end.dwRecordCount + end.dwRecordSize + end.dwIndexRecordSize, 0u);

        // The boot area: the partition's first 16 KiB, right before the stream.
        ImageFile file;
        QVERIFY(file.Open(Image(), ImageOpenRead));
        // The boot area is one compressed chunk that ends exactly where the body starts; inflated,
        // it must equal the partition's first 16384 bytes.
        QVERIFY(file.Seek(end.llBootBlockPos, 0));
        QByteArray packed;
        file.ReadBytes(packed);
        QCOMPARE(file.Pos(), qint64(end.llBodyPos));
        QCOMPARE(qUncompress(packed), FileBytes(src, sv.offset, 16384));

        // The stream starts with the root's first entry: the volume label.
        const QByteArray first = volumes[0].bytes.mid(int(end.llBodyPos), 32);
        // Offset 71 of a FAT32 boot sector holds the volume label, which must match the name of
        // the stream's first entry; 0x08 is the label attribute.
        QCOMPARE(first.left(11), FileBytes(src, sv.offset + 71, 11));
        QCOMPARE(int(quint8(first[11])), 0x08);

        // Deleted entries are not stored; the ones beside them are.
        const QByteArray& b = volumes[0].bytes;
        // GONE2 and GONE3 sit beside a deleted GONE1 and are kept, while the 0xE5 form of a
        // deleted name never appears in the volume.
        QVERIFY(FindEntry(b, "GONE2   TXT") > 0);
        QVERIFY(FindEntry(b, "GONE3   TXT") > 0);
        QCOMPARE(b.indexOf(QByteArray("\xE5ONE1   TXT")), -1);
        QVERIFY(FindEntry(b, "KEEP-01 BIN") > 0);
        QCOMPARE(b.indexOf(QByteArray("\xE5OLE-00 BIN")), -1);
    }

    void emptyVolume()
    {
        // An empty volume's stream is its label entry and one terminator, and
        // it restores to an empty volume.
        const QString src = CopyOf(QStringLiteral("blank-same-fat-c512"), QStringLiteral("empty.img"));
        const QString target = CopyOf(QStringLiteral("blank-larger-fat-c512"), QStringLiteral("empty-target.img"));
        QVERIFY(!src.isEmpty() && !target.isEmpty());
        UseDisks({src, target}, QStringLiteral("S=0:1,T=1:1"));
        QVERIFY(Backup(QStringLiteral("S:"), Image(), 2, -1));
        const QList<VolumeInfo> volumes = ReadVolumes(Image());
        QCOMPARE(volumes.size(), 1);
        const QByteArray stream = volumes[0].bytes.mid(int(volumes[0].end.llBodyPos));
        // The stream is 64 bytes, a label entry and a zeroed terminator, followed by the end
        // record, because mid runs to the end of the file.
        QCOMPARE(stream.size(), 64 + kVolumeEndRecordSize);
        QCOMPARE(stream.left(11), QByteArray("BLANK      "));
        QCOMPARE(int(quint8(stream[11])), 0x08);
        QCOMPARE(stream.mid(32, 32), QByteArray(32, '\0'));
        Messages messages;
        QVERIFY2(Restore(Image(), QStringLiteral("T:")), qPrintable(messages.Dump()));
        const Volume tv = PartitionOf(target);
        QCOMPARE(Listing(tv), Listing(PartitionOf(src)));
        const FatFacts f = ReadFacts(tv);
        QVERIFY(f.ok);
        // Only the root's cluster is in use, so the free count is the cluster count minus one and
        // the next-free hint is 3.
        QCOMPARE(f.freeCount[0], f.clusters - 1); // the root's one cluster
        QCOMPARE(f.nextFree[0], 3u);
        const fixtures::ToolResult fsck = Fsck(tv, m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
    }

    void pageFileAndStoredRaw_data()
    {
        QTest::addColumn<int>("level");
        // Level 0 stores bytes as they are; level 1 compresses.
        QTest::newRow("store") << 0;
        QTest::newRow("fast") << 1;
    }

    void pageFileAndStoredRaw()
    {
        QFETCH(int, level);
        const QString src = ExtraSource();
        QVERIFY(!src.isEmpty());
        UseDisks({src}, QStringLiteral("S=0:1"));
        Progress progress;
        QVERIFY(Backup(QStringLiteral("S:"), Image(), level, -1, &progress));
        const QByteArray b = ReadVolumes(Image()).value(0).bytes;

        // The root's page file: stored with its size, no clusters, no data;
        // the one in a folder is an ordinary file.
        const int rootPage = FindEntry(b, "PAGEFILESYS", 100 << 10);
        QVERIFY(rootPage > 0);
        QCOMPARE(EntryCluster(b, rootPage), 0u);
        const int subPage = FindEntry(b, "PAGEFILESYS", 60 << 10);
        QVERIFY(subPage > 0);
        QVERIFY(EntryCluster(b, subPage) != 0);
        // The folder page file's data set begins right after its 32-byte entry and fits in one
        // part.
        QCOMPARE(int(HeaderAt(b, subPage + 32).bContinued), 0);
        // Its stored length equals its 60 KiB size only at level 0; at level 1 it is compressed to
        // something else.
        QCOMPARE(HeaderAt(b, subPage + 32).llStoredLength == quint64(60 << 10), level == 0);

        // "Holiday movie.avi" is already compressed: stored raw; REPORT.AVI
        // (upper case, no long name) is not on the list.
        const int movie = FindEntry(b, "HOLIDA~1AVI");
        QVERIFY(movie > 0);
        // The movie is stored raw at its full 1 MiB even at level 1.
        QCOMPARE(int(HeaderAt(b, movie + 32).bStoredRaw), 1);
        QCOMPARE(quint64(HeaderAt(b, movie + 32).llStoredLength), quint64(1 << 20));
        const int report = FindEntry(b, "REPORT  AVI");
        QVERIFY(report > 0);
        QCOMPARE(int(HeaderAt(b, report + 32).bStoredRaw), 0);
        // At level 1 REPORT.AVI is compressed to less than half of 256 KiB, which shows it was not
        // stored raw.
        if (level != 0)
            QVERIFY(HeaderAt(b, report + 32).llStoredLength < quint64(256 << 10) / 2);
    }

    void dataSetAcrossVolumes()
    {
        // A 5 MiB file stored raw with a split size of 1,000,000 spans at
        // least six volumes; its parts add up and the stream goes on after it.
        const QString src = ExtraSource();
        QVERIFY(!src.isEmpty());
        UseDisks({src}, QStringLiteral("S=0:1"));
        QVERIFY(Backup(QStringLiteral("S:"), Image(), 0, 1000000));
        const QList<VolumeInfo> volumes = ReadVolumes(Image());
        QVERIFY(volumes.size() >= 6);
        for (int i = 0; i < volumes.size(); ++i) {
            const VolumeEndRecord& e = volumes[i].end;
            QVERIFY(e.CheckSumValid());
            QCOMPARE(int(e.bLastVolume), i == volumes.size() - 1 ? 1 : 0);
            // Only volume 0 carries the boot block, and only the last volume is flagged last.
            QCOMPARE(e.llBootBlockPos != 0, i == 0);
            QCOMPARE(int(e.dwClusterSize), 2048);
        }
        int vol = -1;
        int at = -1;
        // Stops at the first volume holding the entry; `vol` keeps that volume's index.
        for (int i = 0; i < volumes.size() && at < 0; ++i) {
            at = FindEntry(volumes[i].bytes, "RANDOM~1BIN", 5 << 20);
            vol = i;
        }
        QVERIFY(at > 0);
        quint64 total = 0;
        DataSetHeader h = HeaderAt(volumes[vol].bytes, at + 32);
        qint64 pos = at + 32;
        int parts = 1;
        // Each continued part goes on at the next volume's body start; the stored lengths of all
        // parts are summed.
        while (h.bContinued) {
            total += h.llStoredLength;
            ++vol;
            QVERIFY(vol < volumes.size());
            pos = volumes[vol].end.llBodyPos;
            h = HeaderAt(volumes[vol].bytes, pos);
            ++parts;
        }
        total += h.llStoredLength;
        // Stored raw at level 0, the parts add up to exactly the file's 5 MiB.
        QCOMPARE(total, quint64(5 << 20));
        QVERIFY(parts >= 5);
        // The directory stream goes on after the last part.
        QVERIFY(pos + kDataSetHeaderSize + qint64(h.llStoredLength) < volumes[vol].bytes.size() - kVolumeEndRecordSize);
    }

    void damagedSource_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        // Each damage below must fail the backup with this error-level line and no success line.
        QTest::newRow("chain shorter than the size") << "size" << "Seek partition failed!";
        QTest::newRow("folder that contains the root") << "loop" << "The directory at cluster 2 is part of a loop or too deep!";
        QTest::newRow("folder outside the volume") << "outside" << "Seek S: partition failed!";
        QTest::newRow("bad bytes per sector") << "boot" << "S: holds no valid FAT32 boot sector!";
        QTest::newRow("chain leaving the volume") << "fat" << "Seek partition failed!";
    }

    void damagedSource()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString disk = CopyOf(QStringLiteral("fat-c512"), QStringLiteral("damaged.img"));
        QVERIFY(!disk.isEmpty());
        const Volume v = PartitionOf(disk);
        quint32 cs = 0;
        const qint64 data = DataStart(v, &cs);
        QVERIFY(data > 0);
        if (damage == QLatin1String("size")) {
            const qint64 hello = FindRootEntry(v, "HELLO   TXT");
            QVERIFY(hello > 0);
            // Little-endian 0x2710 is 10,000 bytes, more than the file's cluster chain holds.
            QVERIFY(PatchFile(disk, v.offset + hello + 28, QByteArray::fromHex("10270000"))); // 10,000 bytes
        } else if (damage == QLatin1String("loop") || damage == QLatin1String("outside")) {
            const qint64 dir = FindRootEntry(v, "DATA       ");
            QVERIFY(dir > 0);
            // The root's own cluster, or one far past the volume's end.
            const bool loop = damage == QLatin1String("loop");
            // "loop" points DATA at cluster 2, the root's; "outside" at 0x0FFF0FFE, far past the
            // volume.
            QVERIFY(PatchFile(disk, v.offset + dir + 20, QByteArray::fromHex(loop ? "0000" : "ff0f")));
            QVERIFY(PatchFile(disk, v.offset + dir + 26, QByteArray::fromHex(loop ? "0200" : "fe0f")));
        } else if (damage == QLatin1String("boot")) {
            // Sets bytes per sector to little-endian 0x0300, 768.
            QVERIFY(PatchFile(disk, v.offset + 11, QByteArray::fromHex("0003")));
        } else {
            // HELLO.TXT's one cluster points at a cluster the volume does not have.
            const qint64 hello = FindRootEntry(v, "HELLO   TXT");
            QVERIFY(hello > 0);
            const QByteArray e = FileBytes(disk, v.offset + hello, 32);
            // Only the low word is read, so `c` is the first cluster only while it stays below
            // 65536.
            const quint32 c = GetLe16(e.constData() + 26);
            // A size of 1024 bytes needs a second 512-byte cluster, so the chain has to be
            // followed.
            QVERIFY(PatchFile(disk, v.offset + hello + 28, QByteArray::fromHex("00040000"))); // two clusters
            const QByteArray boot = FileBytes(disk, v.offset, 512);
            // Reserved sectors (offset 14) times 512 is where the first FAT starts; the FAT entry
            // of cluster `c` then gets a next-cluster value the volume does not have.
            const qint64 fat = qint64(GetLe16(boot.constData() + 14)) * 512;
            QVERIFY(PatchFile(disk, v.offset + fat + qint64(c) * 4, QByteArray::fromHex("f0ffff0f")));
        }
        UseDisks({disk}, QStringLiteral("S=0:1"));
        Messages messages;
        QVERIFY(!Backup(QStringLiteral("S:"), Image(), 1, -1));
        QVERIFY2(messages.Has(message, 2), qPrintable(messages.Dump()));
        QVERIFY(!messages.Has(QStringLiteral("Backup success!")));
    }

    void cancelAndBadLevel()
    {
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        QVERIFY(!src.isEmpty());
        UseDisks({src}, QStringLiteral("S=0:1"));
        {
            Messages messages;
            Progress progress;
            // The progress callback asks to stop on its third call; exactly three calls show the
            // backup stopped there.
            progress.cancelAfter = 3;
            QVERIFY(!Backup(QStringLiteral("S:"), Image(), 2, -1, &progress));
            QCOMPARE(progress.calls, 3);
            QVERIFY(messages.Has(QStringLiteral("User cancel backup!"), 2));
        }
        {
            Messages messages;
            // Compression level 7 is refused when the compressor is set up.
            QVERIFY(!Backup(QStringLiteral("S:"), Image(), 7, -1));
            QVERIFY(messages.Has(QStringLiteral("Initialize compress failed!"), 2));
        }
    }

    void longNameOrdinal_data()
    {
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QString>("shown");
        // Bit 0x40 marks the last long-name part and the low bits hold the ordinal: 0x42 is part 2
        // of 2; 0, 40 and 63 are not sound, so the display falls back to the short name.
        QTest::newRow("sound") << 0x42 << "Bad Ordinal Name.txt";
        QTest::newRow("ordinal 0") << 0x40 << "BADORD~1.TXT";
        QTest::newRow("ordinal 40") << 0x68 << "BADORD~1.TXT";
        QTest::newRow("ordinal 63") << 0x7F << "BADORD~1.TXT";
    }

    void longNameOrdinal()
    {
        // A long-name entry whose ordinal would place its characters past the
        // name buffer spoils only the display name; the entry itself is kept.
        QFETCH(int, ordinal);
        QFETCH(QString, shown);
        const QString disk = CopyOf(QStringLiteral("fat-c512"), QStringLiteral("lfn.img"));
        const QString target = CopyOf(QStringLiteral("blank-same-fat-c512"), QStringLiteral("lfn-target.img"));
        QVERIFY(!disk.isEmpty() && !target.isEmpty());
        const Volume v = PartitionOf(disk);
        QVERIFY(PutFile(v, QStringLiteral("::/Bad Ordinal Name.txt"), "ordinal\n"));
        const qint64 shortEntry = FindRootEntry(v, "BADORD~1TXT");
        // Above 64, so the two long-name entries in front of it lie inside the root.
        QVERIFY(shortEntry > 64);
        // Two long-name entries stand before it; the first on disk is the last part.
        const QByteArray lfn = FileBytes(disk, v.offset + shortEntry - 64, 32);
        QCOMPARE(int(quint8(lfn[0])), 0x42);
        QCOMPARE(int(quint8(lfn[11])), 0x0F);
        // Only the ordinal byte of the first entry on disk is rewritten.
        QVERIFY(PatchFile(disk, v.offset + shortEntry - 64, QByteArray(1, char(ordinal))));

        UseDisks({disk, target}, QStringLiteral("S=0:1,T=1:1"));
        Messages messages;
        QVERIFY2(Backup(QStringLiteral("S:"), Image(), 1, -1), qPrintable(messages.Dump()));
        QVERIFY2(messages.fileNames.contains(shown), qPrintable(messages.fileNames.join(QLatin1Char('|'))));
        // Names logged from here on come from the restore, which must show the same display name.
        const int before = messages.fileNames.size();
        QVERIFY2(Restore(Image(), QStringLiteral("T:")), qPrintable(messages.Dump()));
        QVERIFY(messages.fileNames.mid(before).contains(shown));
        // The entries come back byte for byte, the damaged ordinal included.
        const Volume tv = PartitionOf(target);
        const qint64 restored = FindRootEntry(tv, "BADORD~1TXT");
        QVERIFY(restored > 64);
        QCOMPARE(FileBytes(target, tv.offset + restored - 64, 64), FileBytes(disk, v.offset + shortEntry - 64, 64));
        QCOMPARE(Listing(tv), Listing(v));
    }

    void clustersBeyondFourGiB()
    {
        const QString src = HighSource();
        QVERIFY(!src.isEmpty());
        const QString target = CopyOf(QStringLiteral("blank-same-fat-c512"), QStringLiteral("high-target.img"));
        QVERIFY(!target.isEmpty());
        const Volume sv = PartitionOf(src);
        const fixtures::ToolResult where =
            Mtools(QStringLiteral("mshowfat"), {QStringLiteral("-i"), sv.Spec(), QStringLiteral("::/high.bin")});
        // mshowfat shows high.bin's clusters from 1100001 to 1100011, so the file lies beyond the
        // first 4 GiB of the data region.
        QVERIFY2(where.out.contains("<1100001-1100011>"), where.out + where.err);
        UseDisks({src, target}, QStringLiteral("S=0:1,T=1:1"));
        Messages messages;
        Progress progress;
        QVERIFY2(Backup(QStringLiteral("S:"), Image(), 3, -1, &progress), qPrintable(messages.Dump()));
        // Progress counts 40 × 1024 + 123 = 41,083 bytes for this source.
        QCOMPARE(progress.bytes, qint64(40 * 1024 + 123));
        QVERIFY2(Restore(Image(), QStringLiteral("T:")), qPrintable(messages.Dump()));
        const Volume tv = PartitionOf(target);
        QCOMPARE(Contents(tv, m_tmp.path()), Contents(sv, m_tmp.path()));
        const fixtures::ToolResult fsck = Fsck(tv, m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
    }
};

// Runs every private slot in order without creating a GUI application.
QTEST_GUILESS_MAIN(TestFat32Backup)
#include "tst_fat32backup.moc"
