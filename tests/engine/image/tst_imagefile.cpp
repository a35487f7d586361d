// Image volume file: record encodings against hand-computed bytes, header and
// end-record checks, volume naming, the cutting rule and failure handling.
#include "engine/image/imagefile.h"
#include "engine/ntfs/mftinfolist.h"
#include "engine/image/datasetio.h"
#include "engine/image/recordstream.h"
#include "skip.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

// Expected bytes below were computed from the byte layout with a separate
// script, not by running the writer.
namespace golden {
const char *hdrIncr = "00030000c868000001374ff0a5000000013755170100000100020000001200660075006c006c0032002e0062006b0070000000100062006100730065002e0062006b0070";
const char *hdrFull = "00040000a22f000001374ff0a500000001374ff0a500000000000000000a0061002e0062006b007000000000";
// Version 5: the image id, the previous image's time and id after the names.
const char *hdrV5 = "00050000d09b000001374ff0a5000000013755170100000200010000000c00620031002e0062006b00700000000a0061002e0062006b00700123456789abcdef00000137515edb00fedcba9876543210"
                     "134c3717"; // CRC-32 of the bytes before it (zlib.crc32), little-endian
const char *hdrNeg = "00040007dabffffffffffffffffb0000000000000000ffffffff0000000c7cfb7edf002e0062006b007000000000";
const char *optPlain = "02ffffffffffffffff000000063030303030300000000400000000";
const char *optSplit = "0000000001000000000000000600000010789cffffffff";
const char *disk = "01123456780000007470c0600000020000000200000000001000000000000006500000000000020000000006400000ffffffffffffffff";
const char *diskEmpty = "80ffffffff000000000000000000000000000000000000";
const char *partLabel = "0043000000067cfb7edf005800000000001000000000000006400000000000000320000004010100010000000433c08ed0";
const char *partEmpty = "0045000000000000000000007e0000000000007d82000000000000000000030000000000000000";
const char *mftNamed = "0000001a02000000000000100001cdda4faccd0000ffffffffffffffff00000020100000000000000500000018007000610067006500660069006c0065002e007300790073";
const char *mftUnused = "000004d200000000000000000000000000000000000000000000000000000000000000000000000000ffffffff";
const char *mftEmpty = "000000070000000000000000000000000000000000000000000000000000000000000000000000000000000000";
const char *nums = "00000004000000000000000100000018fffffffe";
const char *numsEmpty = "00000000";
const char *endRec = "0010000000000000002000000000000040e2010000000000400d030000000000e093040000000000000000000000000000000000000000000010000000020000000001000004000000100000002200000000000001";
const char *endWrap = "ffffffffffffffff000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000ffffffff02000000000000000000000000000000000000000000000000";
const char *dataSet = "01080706050403020101";
} // namespace golden

static const QString kSys = QString::fromUtf8("\xe7\xb3\xbb\xe7\xbb\x9f"); // two CJK characters

static bool operator==(const ImageHeader &a, const ImageHeader &b)
{
    return a.wVersion == b.wVersion && a.wReserved == b.wReserved && a.wCheckSum == b.wCheckSum
        && a.llChainId == b.llChainId && a.llTime == b.llTime && a.wLevel == b.wLevel
        && a.wVolumeIndex == b.wVolumeIndex && a.strFileName == b.strFileName
        && a.strPrevFileName == b.strPrevFileName && a.llImageId == b.llImageId && a.llPrevTime == b.llPrevTime
        && a.llPrevImageId == b.llPrevImageId;
}
static bool operator==(const BackupOptions &a, const BackupOptions &b)
{
    return a.byCompressLevel == b.byCompressLevel && a.llSplitSize == b.llSplitSize
        && a.baPassword == b.baPassword && a.baComment == b.baComment;
}
static bool operator==(const DiskLocation &a, const DiskLocation &b)
{
    return a.byDiskNumber == b.byDiskNumber && a.nSignature == b.nSignature && a.llDiskSize == b.llDiskSize
        && a.byReserved == b.byReserved && a.byPartCount == b.byPartCount
        && a.vecPartStarts == b.vecPartStarts && a.vecPartLengths == b.vecPartLengths;
}
static bool operator==(const PartitionRecord &a, const PartitionRecord &b)
{
    return a.chLetter == b.chLetter && a.strLabel == b.strLabel && a.llStart == b.llStart
        && a.llLength == b.llLength && a.llUsed == b.llUsed && a.byFsType == b.byFsType
        && a.bActive == b.bActive && a.bWindows == b.bWindows && a.bBootPart == b.bBootPart
        && a.bPrimary == b.bPrimary && a.baMbrSector == b.baMbrSector;
}
static bool operator==(const MftInfoRecord &a, const MftInfoRecord &b)
{
    return a.nMftNo == b.nMftNo && a.byNonResidentCount == b.byNonResidentCount && a.llDataSize == b.llDataSize
        && a.llCreateTime == b.llCreateTime && a.llModifyTime == b.llModifyTime
        && a.nAttributes == b.nAttributes && a.nNameFlags == b.nNameFlags && a.nParentRef == b.nParentRef
        && a.strName == b.strName && a.strName.isNull() == b.strName.isNull();
}

namespace {

ImageHeader header(quint16 ver, quint16 res, qint64 chain, qint64 time, quint16 level, quint16 vol,
                   const QString &fn, const QString &prev)
{
    ImageHeader h;
    h.wVersion = ver;
    h.wReserved = res;
    h.llChainId = chain;
    h.llTime = time;
    h.wLevel = level;
    h.wVolumeIndex = vol;
    h.strFileName = fn;
    h.strPrevFileName = prev;
    h.wCheckSum = HeaderCheckSum(h);
    return h;
}

MftInfoRecord mft(qint32 no, qint8 nr, qint64 ds, qint64 ct, qint64 mt, qint32 attr, qint32 nf, qint32 par,
                  const QString &name)
{
    MftInfoRecord m;
    m.nMftNo = no;
    m.byNonResidentCount = nr;
    m.llDataSize = ds;
    m.llCreateTime = ct;
    m.llModifyTime = mt;
    m.nAttributes = attr;
    m.nNameFlags = nf;
    m.nParentRef = par;
    m.strName = name;
    return m;
}

// Every record kind with its expected values; `read` decodes from the file and
// compares, `write` encodes the expected values.
struct RecordCase {
    std::function<bool(ImageFile &)> read;
    std::function<void(ImageFile &)> write;
};

template <typename R>
RecordCase makeCase(R expected, ImageFile &(ImageFile::*reader)(R &),
                    ImageFile &(ImageFile::*writer)(const R &))
{
    return { [=](ImageFile &f) { R r; (f.*reader)(r); return r == expected; },
             [=](ImageFile &f) { (f.*writer)(expected); } };
}

RecordCase caseFor(const QString &tag)
{
    if (tag.startsWith("hdr")) {
        ImageHeader h;
        if (tag == "hdrIncr")
            h = header(3, 0, 1337076000000, 1337162400000, 1, 2, "full2.bkp", "base.bkp");
        else if (tag == "hdrFull")
            h = header(4, 0, 1337076000000, 1337076000000, 0, 0, "a.bkp", "");
        else if (tag == "hdrV5") {
            h = header(5, 0, 1337076000000, 1337162400000, 2, 1, "b1.bkp", "a.bkp");
            h.llImageId = 0x0123456789ABCDEFULL;
            h.llPrevTime = 1337100000000LL;
            h.llPrevImageId = 0xFEDCBA9876543210ULL;
        } else
            h = header(4, 7, -5, 0, 65535, 65535, kSys + ".bkp", QString());
        return { [=](ImageFile &f) { ImageHeader r; f.ReadHeader(r); return r == h; },
                 [=](ImageFile &f) { ImageHeader w = h; f.WriteHeader(w); } };
    }
    if (tag.startsWith("opt")) {
        BackupOptions o;
        if (tag == "optPlain") {
            o.byCompressLevel = 2;
            o.llSplitSize = -1;
            o.baPassword = "000000";
            o.baComment = QByteArray(4, '\0');
        } else {
            o.byCompressLevel = 0;
            o.llSplitSize = 4294967296LL;
            o.baPassword = QByteArray::fromHex("00000010789c");
        }
        return makeCase<BackupOptions>(o, &ImageFile::ReadOptions, &ImageFile::WriteOptions);
    }
    if (tag.startsWith("disk")) {
        DiskLocation d;
        if (tag == "disk") {
            d.byDiskNumber = 1;
            d.nSignature = 0x12345678;
            d.llDiskSize = 500107862016LL;
            d.byPartCount = 2;
            d.vecPartStarts = { 1048576, 105906176 };
            d.vecPartLengths = { 104857600, -1 };
        } else {
            d.byDiskNumber = -128;
            d.nSignature = -1;
        }
        return makeCase<DiskLocation>(d, &ImageFile::ReadDiskLocation, &ImageFile::WriteDiskLocation);
    }
    if (tag.startsWith("part")) {
        PartitionRecord p;
        if (tag == "partLabel") {
            p.chLetter = 'C';
            p.strLabel = kSys + "X";
            p.llStart = 1048576;
            p.llLength = 104857600;
            p.llUsed = 52428800;
            p.byFsType = 4;
            p.bActive = p.bWindows = p.bPrimary = true;
            p.baMbrSector = QByteArray::fromHex("33c08ed0");
        } else {
            p.chLetter = 'E';
            p.strLabel = "";
            p.llStart = 32256;
            p.llLength = 8225280;
            p.byFsType = 3;
            p.baMbrSector = QByteArray("");
        }
        return makeCase<PartitionRecord>(p, &ImageFile::ReadPartition, &ImageFile::WritePartition);
    }
    if (tag.startsWith("mft")) {
        MftInfoRecord m;
        if (tag == "mftNamed")
            m = mft(26, 2, 4096, 130000000000000000LL, -1, 0x20, 0x10000000, 5, "pagefile.sys");
        else if (tag == "mftUnused")
            m = mft(1234, 0, 0, 0, 0, 0, 0, 0, QString());
        else
            m = mft(7, 0, 0, 0, 0, 0, 0, 0, QLatin1String(""));
        return makeCase<MftInfoRecord>(m, &ImageFile::ReadMftInfo, &ImageFile::WriteMftInfo);
    }
    QVector<int> n;
    if (tag == "nums")
        n = { 0, 1, 24, -2 };
    return { [=](ImageFile &f) { QVector<int> r; f.ReadMftNumbers(r); return r == n; },
             [=](ImageFile &f) { f.WriteMftNumbers(n); } };
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestImageFile : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString path(const QString &n) const { return tmp.filePath(n); }

private slots:
    void recordBytes_data();
    void recordBytes();
    void truncatedRecordsReadAsZero_data() { recordBytes_data(); }
    void truncatedRecordsReadAsZero();
    void nullAndEmptyTexts_data();
    void nullAndEmptyTexts();
    void corruptCountsYieldEmptyItems_data();
    void corruptCountsYieldEmptyItems();
    void oversizedLengthsInLargeFile_data();
    void oversizedLengthsInLargeFile();
    void headerCheckSum_data();
    void headerCheckSum();
    void verifyHeaderVersions_data();
    void verifyHeaderVersions();
    void verifyHeaderCoversNumbersNotNames();
    void endRecordBytes_data();
    void endRecordBytes();
    void checkEndRecord_data();
    void checkEndRecord();
    void dataSetHeaderBytes();
    void volumeNames_data();
    void volumeNames();
    void splitRule_data();
    void splitRule();
    void openModes();
    void openEmptyNameKeepsFile();
    void seekWhence();
    void writeAfterFailedRead();
    void fullDiskFailsEndRecordAndClose();
    void fileSizeLimitFailsClose();
    void dataSetsAcrossVolumes();
    void dataSetStartsCutWhenCounterAlreadyFull();
    void dataSetCutTwice();
    void checkedRecordsRefuseEveryChange();
    void passMftInfoItemsAgreesWithReading();
    void mftBitmapRead_data();
    void mftBitmapRead();
    void checkedDataSetsRefuseEveryChange();
    void boundFramesRefuseMovedFrames_data();
    void boundFramesRefuseMovedFrames();
    void dataSetNextVolumeFails();
    void dataSetReaderFailures();
    void recordStream_data();
    void recordStream();
};

void TestImageFile::recordBytes_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QByteArray>("bytes");
    const std::pair<const char *, const char *> rows[] = {
        { "hdrIncr", golden::hdrIncr }, { "hdrFull", golden::hdrFull }, { "hdrNeg", golden::hdrNeg },
        { "hdrV5", golden::hdrV5 },
        { "optPlain", golden::optPlain }, { "optSplit", golden::optSplit }, { "disk", golden::disk },
        { "diskEmpty", golden::diskEmpty }, { "partLabel", golden::partLabel }, { "partEmpty", golden::partEmpty },
        { "mftNamed", golden::mftNamed }, { "mftUnused", golden::mftUnused }, { "mftEmpty", golden::mftEmpty },
        { "nums", golden::nums }, { "numsEmpty", golden::numsEmpty },
    };
    for (const auto &r : rows)
        QTest::newRow(r.first) << QString(r.first) << QByteArray::fromHex(r.second);
}

// Expected values encode to exactly the expected bytes; the bytes decode to
// the expected values and are consumed exactly; decoding then re-encoding
// gives the same bytes.
void TestImageFile::recordBytes()
{
    QFETCH(QString, tag);
    QFETCH(QByteArray, bytes);
    const RecordCase c = caseFor(tag);

    ImageFile out;
    QVERIFY(out.Open(path("w.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    c.write(out);
    QVERIFY(out.Close());
    QCOMPARE(readFile(path("w.bin")).toHex(), bytes.toHex());

    QVERIFY(writeFile(path("r.bin"), bytes));
    ImageFile in;
    QVERIFY(in.Open(path("r.bin"), ImageOpenRead));
    QVERIFY(c.read(in));
    QCOMPARE(in.Pos(), qint64(bytes.size()));
}

// A record cut short reads its missing items as zero/empty and never crashes.
void TestImageFile::truncatedRecordsReadAsZero()
{
    QFETCH(QString, tag);
    QFETCH(QByteArray, bytes);
    const RecordCase c = caseFor(tag);
    for (int n = 0; n < bytes.size(); ++n) {
        QVERIFY(writeFile(path("t.bin"), bytes.left(n)));
        ImageFile in;
        QVERIFY(in.Open(path("t.bin"), ImageOpenReadWrite));
        c.read(in); // may even match, when only zero or empty items are missing
        QVERIFY(in.Pos() <= n);
        // The failed read must not block writing to the same file.
        QVERIFY(in.Seek(0, 2));
        QCOMPARE(in.WriteRaw("z", 1), 1);
    }
    // A short header reads as all zeros with empty names.
    if (tag == "hdrIncr") {
        QVERIFY(writeFile(path("t.bin"), bytes.left(12)));
        ImageFile in;
        QVERIFY(in.Open(path("t.bin"), ImageOpenRead));
        ImageHeader h;
        in.ReadHeader(h);
        QCOMPARE(h.wVersion, quint16(3));
        QCOMPARE(h.wCheckSum, quint16(0xC868));
        QCOMPARE(h.llChainId, qint64(0));
        QCOMPARE(h.wVolumeIndex, quint16(0));
        QVERIFY(h.strFileName.isEmpty());
    }
}

void TestImageFile::nullAndEmptyTexts_data()
{
    QTest::addColumn<int>("kind"); // 0 header prev name, 1 label, 2 MFT name, 3 byte array
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("header prev null") << 0 << true << QByteArray::fromHex("00000000");
    QTest::newRow("header prev empty") << 0 << false << QByteArray::fromHex("00000000");
    QTest::newRow("label null") << 1 << true << QByteArray::fromHex("00000000");
    QTest::newRow("label empty") << 1 << false << QByteArray::fromHex("00000000");
    QTest::newRow("mft name null") << 2 << true << QByteArray::fromHex("ffffffff");
    QTest::newRow("mft name empty") << 2 << false << QByteArray::fromHex("00000000");
    QTest::newRow("bytes null") << 3 << true << QByteArray::fromHex("ffffffff");
    QTest::newRow("bytes empty") << 3 << false << QByteArray::fromHex("00000000");
}

// Only an unused MFT entry's name and a null byte array carry the null length;
// every reader takes the null length as empty.
void TestImageFile::nullAndEmptyTexts()
{
    QFETCH(int, kind);
    QFETCH(bool, isNull);
    QFETCH(QByteArray, encoded);
    const QString text = isNull ? QString() : QLatin1String("");
    ImageFile f;
    QVERIFY(f.Open(path("n.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    qint64 at = 0;
    if (kind == 0) {
        ImageHeader h;
        h.strPrevFileName = text;
        f.WriteHeader(h);
        at = 30;
    } else if (kind == 1) {
        PartitionRecord p;
        p.strLabel = text;
        f.WritePartition(p);
        at = 2;
    } else if (kind == 2) {
        MftInfoRecord m;
        m.strName = text;
        f.WriteMftInfo(m);
        at = 41;
    } else {
        f.WriteBytes(isNull ? QByteArray() : QByteArray(""));
    }
    QVERIFY(f.Close());
    QCOMPARE(readFile(path("n.bin")).mid(at, 4).toHex(), encoded.toHex());

    // The null length in any text reads back as empty.
    QByteArray bytes = readFile(path("n.bin"));
    bytes.replace(at, 4, QByteArray::fromHex("ffffffff"));
    QVERIFY(writeFile(path("n.bin"), bytes));
    QVERIFY(f.Open(path("n.bin"), ImageOpenRead));
    if (kind == 0) {
        ImageHeader h;
        f.ReadHeader(h);
        QVERIFY(h.strPrevFileName.isEmpty());
    } else if (kind == 1) {
        PartitionRecord p;
        f.ReadPartition(p);
        QVERIFY(p.strLabel.isEmpty());
    } else if (kind == 2) {
        MftInfoRecord m;
        f.ReadMftInfo(m);
        QVERIFY(m.strName.isEmpty());
    } else {
        QByteArray b("junk");
        f.ReadBytes(b);
        QVERIFY(b.isEmpty());
    }
    QCOMPARE(f.Pos(), qint64(bytes.size()));
}

void TestImageFile::corruptCountsYieldEmptyItems_data()
{
    QTest::addColumn<int>("kind"); // 0 label text, 1 byte array, 2 number list, 3 disk vectors
    QTest::addColumn<QByteArray>("bytes");
    // Letter 'C', then a label count.
    QTest::newRow("odd text count") << 0 << QByteArray::fromHex("004300000003004100420043");
    QTest::newRow("text count past end") << 0 << QByteArray::fromHex("0043000000080041");
    QTest::newRow("huge text count") << 0 << QByteArray::fromHex("00437ffffffe0041");
    QTest::newRow("huge byte count") << 1 << QByteArray::fromHex("fffffff0010203");
    QTest::newRow("byte count one past end") << 1 << QByteArray::fromHex("00000004010203");
    QTest::newRow("huge number count") << 2 << QByteArray::fromHex("4000000000000001");
    QTest::newRow("number count one past end") << 2 << QByteArray::fromHex("00000002000000010000");
    QTest::newRow("huge vector count") << 3
        << QByteArray::fromHex("010000000000000000000000000000" "7fffffff" "0000000000000001");
}

void TestImageFile::corruptCountsYieldEmptyItems()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path("c.bin"), bytes));
    ImageFile f;
    QVERIFY(f.Open(path("c.bin"), ImageOpenRead));
    if (kind == 0) {
        PartitionRecord p;
        f.ReadPartition(p);
        QCOMPARE(p.chLetter, QChar('C'));
        QVERIFY(p.strLabel.isEmpty());
    } else if (kind == 1) {
        QByteArray b;
        f.ReadBytes(b);
        QVERIFY(b.isEmpty());
    } else if (kind == 2) {
        QVector<int> n;
        f.ReadMftNumbers(n);
        QVERIFY(n.isEmpty());
        QVERIFY(n.capacity() < 1024);
    } else {
        DiskLocation d;
        f.ReadDiskLocation(d);
        QCOMPARE(d.byDiskNumber, qint8(1));
        QVERIFY(d.vecPartStarts.isEmpty());
        QVERIFY(d.vecPartLengths.isEmpty());
    }
    QVERIFY(f.Pos() <= bytes.size());
}

void TestImageFile::oversizedLengthsInLargeFile_data()
{
    QTest::addColumn<int>("kind"); // 0 label text, 1 byte array, 3 disk vectors
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("text of 64 KiB + 2") << 0 << QByteArray::fromHex("004300010002");
    QTest::newRow("bytes of 16 MiB + 1") << 1 << QByteArray::fromHex("01000001");
    QTest::newRow("4097 partitions") << 3 << QByteArray::fromHex("010000000000000000000000000000" "00001001");
}

// Lengths far beyond anything a record holds are corrupt even when the
// volume behind them is large enough: empty items, no big allocation.
void TestImageFile::oversizedLengthsInLargeFile()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, prefix);
    {
        QFile big(path("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(big.write(prefix), qint64(prefix.size()));
        QVERIFY(big.resize(20 * 1024 * 1024)); // sparse
    }
    ImageFile f;
    QVERIFY(f.Open(path("big.bin"), ImageOpenRead));
    if (kind == 0) {
        PartitionRecord p;
        f.ReadPartition(p);
        QVERIFY(p.strLabel.isEmpty());
    } else if (kind == 1) {
        QByteArray b;
        f.ReadBytes(b);
        QVERIFY(b.isEmpty());
    } else {
        DiskLocation d;
        f.ReadDiskLocation(d);
        QVERIFY(d.vecPartStarts.isEmpty());
    }
    // A legitimate long MFT number list in the same file still reads.
    QByteArray list = QByteArray::fromHex("00030000");
    QFile big(path("big.bin"));
    QVERIFY(big.open(QIODevice::ReadWrite));
    QVERIFY(big.write(list) == 4);
    big.close();
    QVERIFY(f.Open(path("big.bin"), ImageOpenRead));
    QVector<int> numbers;
    f.ReadMftNumbers(numbers);
    QCOMPARE(numbers.size(), 0x30000);
    QCOMPARE(f.Pos(), qint64(4 + 0x30000 * 4));
}

void TestImageFile::headerCheckSum_data()
{
    QTest::addColumn<qint64>("chain");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("expected");
    QTest::newRow("increment") << qint64(1337076000000) << qint64(1337162400000) << 1 << 2 << 0xC868;
    QTest::newRow("full") << qint64(1337076000000) << qint64(1337076000000) << 0 << 0 << 0xa22f;
    QTest::newRow("negative, max words") << qint64(-5) << qint64(0) << 65535 << 65535 << 0xdabf;
    // "123456789" is the CRC's own check string.
    QTest::newRow("crc check string") << qint64(1234) << qint64(56) << 78 << 9 << 0x906E;
}

void TestImageFile::headerCheckSum()
{
    QFETCH(qint64, chain);
    QFETCH(qint64, time);
    QFETCH(int, level);
    QFETCH(int, volume);
    QFETCH(int, expected);
    ImageHeader h;
    h.llChainId = chain;
    h.llTime = time;
    h.wLevel = quint16(level);
    h.wVolumeIndex = quint16(volume);
    QCOMPARE(int(HeaderCheckSum(h)), expected);

    ImageFile f;
    QVERIFY(f.Open(path("h.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    f.WriteHeader(h);
    QCOMPARE(int(h.wCheckSum), expected);
}

void TestImageFile::verifyHeaderVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("reserved");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << 0 << 0 << false;
    QTest::newRow("2") << 2 << 0 << false;
    QTest::newRow("3") << 3 << 0 << true;
    QTest::newRow("4 (ours)") << 4 << 0 << true;
    QTest::newRow("100") << 100 << 0 << true;
    QTest::newRow("101") << 101 << 0 << false;
    QTest::newRow("65535") << 65535 << 0 << false;
    QTest::newRow("reserved 1000") << 4 << 1000 << true;
    QTest::newRow("reserved 1001") << 4 << 1001 << false;
    QTest::newRow("reserved 65535") << 4 << 65535 << false;
}

void TestImageFile::verifyHeaderVersions()
{
    QFETCH(int, version);
    QFETCH(int, reserved);
    QFETCH(bool, accepted);
    ImageHeader h = header(quint16(version), quint16(reserved), 1700000000000, 1700000000001, 3, 1, "x1.bkp", "p.bkp");
    ImageFile f;
    QVERIFY(f.Open(path("v.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    f.WriteHeader(h);
    QCOMPARE(f.VerifyHeader(), accepted);
    // A checked header is read whole, to its check value.
    if (accepted)
        QCOMPARE(f.Pos(), VersionChecked(quint16(version)) ? f.Size() : qint64(26));
    QCOMPARE(HeaderVersionAccepted(quint16(version), quint16(reserved)), accepted);
}

void TestImageFile::verifyHeaderCoversNumbersNotNames()
{
    // Version 4: the check value covers the numbers only.
    ImageHeader h = header(4, 0, 1700000000000, 1700000000000, 0, 0, "a.bkp", "");
    ImageFile f;
    QVERIFY(f.Open(path("c.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    f.WriteHeader(h);
    QVERIFY(f.Close());
    QByteArray bytes = readFile(path("c.bin"));

    QByteArray renamed = bytes;
    renamed[31] = 'b'; // "a.bkp" -> "b.bkp"
    QVERIFY(writeFile(path("c.bin"), renamed));
    QVERIFY(f.Open(path("c.bin"), ImageOpenRead));
    QVERIFY(f.VerifyHeader());

    for (int at : { 6, 13, 14, 21, 23, 25 }) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 0x01);
        QVERIFY(writeFile(path("c.bin"), changed));
        QVERIFY(f.Open(path("c.bin"), ImageOpenRead));
        QVERIFY2(!f.VerifyHeader(), qPrintable(QString::number(at)));
    }
    QVERIFY(writeFile(path("c.bin"), bytes.left(20)));
    QVERIFY(f.Open(path("c.bin"), ImageOpenRead));
    QVERIFY(!f.VerifyHeader());
}

void TestImageFile::endRecordBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("boot");
    QTest::addColumn<quint32>("cluster");
    QTest::addColumn<quint32>("sector");
    QTest::addColumn<quint8>("last");
    QTest::newRow("ntfs") << QByteArray::fromHex(golden::endRec) << qint64(4096) << 4096u << 512u << quint8(1);
    QTest::newRow("wrapping sums") << QByteArray::fromHex(golden::endWrap) << qint64(-1) << 0xFFFFFFFFu << 2u << quint8(0);
}

void TestImageFile::endRecordBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, boot);
    QFETCH(quint32, cluster);
    QFETCH(quint32, sector);
    QFETCH(quint8, last);
    QCOMPARE(bytes.size(), kVolumeEndRecordSize);
    VolumeEndRecord r;
    std::memcpy(&r, bytes.constData(), sizeof r);
    QCOMPARE(qint64(r.llBootBlockPos), boot);
    QCOMPARE(quint32(r.dwClusterSize), cluster);
    QCOMPARE(quint32(r.dwBytesPerSector), sector);
    QCOMPARE(quint8(r.bLastVolume), last);
    QVERIFY(r.CheckSumValid());
    if (boot == 4096) {
        QCOMPARE(qint64(r.llMftBitmapPos), qint64(8192));
        QCOMPARE(qint64(r.llMftInfoPos), qint64(123456));
        QCOMPARE(qint64(r.llBodyPos), qint64(200000));
        QCOMPARE(qint64(r.llMftNumbersPos), qint64(300000));
        QCOMPARE(quint32(r.dwRecordCount), 65536u);
        QCOMPARE(quint32(r.dwRecordSize), 1024u);
        QCOMPARE(quint32(r.dwIndexRecordSize), 4096u);
        QCOMPARE(qint64(r.llCheckSum), qint64(8704));
    }

    // WriteEndRecord computes the check value and writes the same 85 bytes.
    VolumeEndRecord w = r;
    w.llCheckSum = 12345;
    ImageFile f;
    QVERIFY(f.Open(path("e.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    QVERIFY(f.WriteEndRecord(w));
    QVERIFY(f.Close());
    QCOMPARE(readFile(path("e.bin")).toHex(), bytes.toHex());
}

void TestImageFile::checkEndRecord_data()
{
    QTest::addColumn<int>("leading");   // bytes in front of the end record
    QTest::addColumn<int>("cutFront");  // bytes removed from the start of the file
    QTest::addColumn<int>("flipAt");    // byte of the end record to change, -1 none
    QTest::addColumn<bool>("valid");
    QTest::newRow("85 bytes") << 0 << 0 << -1 << true;
    QTest::newRow("behind data") << 1000 << 0 << -1 << true;
    QTest::newRow("84 bytes") << 0 << 1 << -1 << false;
    QTest::newRow("reserved not zero") << 10 << 0 << 45 << true;
    QTest::newRow("record count changed") << 10 << 0 << 64 << true;
    QTest::newRow("last flag changed") << 10 << 0 << 84 << true;
    QTest::newRow("boot block pos changed") << 10 << 0 << 1 << false;
    QTest::newRow("cluster size changed") << 10 << 0 << 57 << false;
    QTest::newRow("sector size changed") << 10 << 0 << 60 << false;
    QTest::newRow("check value high byte") << 10 << 0 << 83 << false;
}

void TestImageFile::checkEndRecord()
{
    QFETCH(int, leading);
    QFETCH(int, cutFront);
    QFETCH(int, flipAt);
    QFETCH(bool, valid);
    QByteArray bytes(leading, 'x');
    bytes += QByteArray::fromHex(golden::endRec);
    if (flipAt >= 0)
        bytes[leading + flipAt] = char(bytes[leading + flipAt] ^ 0x10);
    bytes = bytes.mid(cutFront);
    QVERIFY(writeFile(path("e.bin"), bytes));
    ImageFile f;
    QVERIFY(f.Open(path("e.bin"), ImageOpenRead));
    QCOMPARE(f.CheckEndRecord(), valid);
    if (valid)
        QCOMPARE(f.Pos(), qint64(bytes.size()));
}

void TestImageFile::dataSetHeaderBytes()
{
    DataSetHeader h;
    h.bStoredRaw = 1;
    h.llStoredLength = 0x0102030405060708ULL;
    h.bContinued = 1;
    ImageFile f;
    QVERIFY(f.Open(path("d.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    QVERIFY(f.WriteDataSetHeader(h));
    QVERIFY(f.Close());
    QCOMPARE(readFile(path("d.bin")).toHex(), QByteArray(golden::dataSet));
    QVERIFY(f.Open(path("d.bin"), ImageOpenRead));
    DataSetHeader r;
    QVERIFY(f.ReadDataSetHeader(r));
    QCOMPARE(quint64(r.llStoredLength), quint64(h.llStoredLength));
    QVERIFY(!f.ReadDataSetHeader(r));
}

void TestImageFile::volumeNames_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first volume") << "D:/img/sys.bkp" << 0 << "D:/img/sys.bkp";
    QTest::newRow("second") << "D:/img/sys.bkp" << 1 << "D:/img/sys1.bkp";
    QTest::newRow("third") << "D:/img/sys.bkp" << 2 << "D:/img/sys2.bkp";
    QTest::newRow("eleventh") << "E:/b/full.bkp" << 10 << "E:/b/full10.bkp";
    QTest::newRow("bare name") << "a.bkp" << 1 << "a1.bkp";
    QTest::newRow("bkp in folder") << "D:/a.bkp/x" << 1 << "D:/a1.bkp";
    QTest::newRow("last bkp counts") << "/m/x.bkp.bkp" << 1 << "/m/x.bkp1.bkp";
    QTest::newRow("case-sensitive") << "/m/a.BKP" << 1 << "/m/a.BKP1.bkp";
    QTest::newRow("no bkp") << "/m/image" << 3 << "/m/image3.bkp";
}

void TestImageFile::volumeNames()
{
    QFETCH(QString, first);
    QFETCH(int, index);
    QFETCH(QString, expected);
    QCOMPARE(VolumePath(first, index), expected);
}

void TestImageFile::splitRule_data()
{
    QTest::addColumn<quint64>("counter");
    QTest::addColumn<quint64>("piece");
    QTest::addColumn<qint64>("split");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits exactly") << quint64(0) << quint64(1000) << qint64(1000) << false;
    QTest::newRow("one byte over") << quint64(0) << quint64(1001) << qint64(1000) << true;
    QTest::newRow("counter fills up") << quint64(990) << quint64(10) << qint64(1000) << false;
    QTest::newRow("counter passes") << quint64(991) << quint64(10) << qint64(1000) << true;
    QTest::newRow("counter already past, empty piece") << quint64(1001) << quint64(0) << qint64(1000) << true;
    QTest::newRow("no split") << quint64(1) << quint64(0xFFFFFFFF) << qint64(-1) << false;
    QTest::newRow("no split, huge counter") << quint64(0xFFFFFFFFFFFF0000ULL) << quint64(0xFFFF) << qint64(-1) << false;
    QTest::newRow("4 GiB split") << quint64(4294967296ULL) << quint64(1) << qint64(4294967296LL) << true;
}

void TestImageFile::splitRule()
{
    QFETCH(quint64, counter);
    QFETCH(quint64, piece);
    QFETCH(qint64, split);
    QFETCH(bool, cut);
    QCOMPARE(SplitNeeded(counter, piece, split), cut);
}

void TestImageFile::openModes()
{
    QVERIFY(writeFile(path("m.bin"), "abcdef"));
    ImageFile f;
    QVERIFY(!f.Open(path("missing.bin"), ImageOpenRead));
    QVERIFY(f.Open(path("m.bin"), ImageOpenRead | ImageOpenReadWrite)); // 0x05: read and write
    char c = 0;
    QCOMPARE(f.ReadRaw(&c, 1), 1);
    QCOMPARE(c, 'a');
    QCOMPARE(f.WriteRaw("Z", 1), 1);
    QVERIFY(f.Close());
    QCOMPARE(readFile(path("m.bin")), QByteArray("aZcdef"));

    QVERIFY(f.Open(path("m.bin"), ImageOpenRead));
    QCOMPARE(f.WriteRaw("Q", 1), -1);
    QVERIFY(!f.Open(path("m.bin"), 0)); // closes the previous file, opens nothing
    QCOMPARE(f.ReadRaw(&c, 1), -1);

    QVERIFY(f.Open(path("m.bin"), ImageOpenWrite | ImageOpenAppend));
    QCOMPARE(f.WriteRaw("gh", 2), 2);
    QVERIFY(f.Close());
    QCOMPARE(readFile(path("m.bin")), QByteArray("aZcdefgh"));

    QVERIFY(f.Open(path("m.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    QCOMPARE(f.Size(), qint64(0));
    QVERIFY(f.Close());

    // One object walks several files.
    QVERIFY(writeFile(path("v0.bin"), "first"));
    QVERIFY(writeFile(path("v1.bin"), "second"));
    QVERIFY(f.Open(path("v0.bin"), ImageOpenRead));
    QVERIFY(f.Open(path("v1.bin"), ImageOpenRead));
    QCOMPARE(f.Size(), qint64(6));
    QCOMPARE(f.Name(), path("v1.bin"));
}

void TestImageFile::openEmptyNameKeepsFile()
{
    QVERIFY(writeFile(path("k.bin"), "0123456789"));
    ImageFile f;
    QVERIFY(!f.Open(QString(), ImageOpenRead)); // no file yet
    QVERIFY(f.Open(path("k.bin"), ImageOpenRead));
    QVERIFY(f.Seek(4, 0));
    QVERIFY(!f.Open(QString(), ImageOpenRead));
    QCOMPARE(f.Name(), path("k.bin"));
    QCOMPARE(f.Pos(), qint64(4));
    char c = 0;
    QCOMPARE(f.ReadRaw(&c, 1), 1);
    QCOMPARE(c, '4');
}

void TestImageFile::seekWhence()
{
    QVERIFY(writeFile(path("s.bin"), QByteArray(200, 'x')));
    ImageFile f;
    QVERIFY(!f.Seek(0, 0)); // nothing open
    QVERIFY(f.Open(path("s.bin"), ImageOpenRead));
    QVERIFY(f.Seek(0, 2));
    QCOMPARE(f.Pos(), qint64(200));
    QVERIFY(f.Seek(-85, 2));
    QCOMPARE(f.Pos(), qint64(115));
    QVERIFY(!f.Seek(1, 2));
    QCOMPARE(f.Pos(), qint64(115));
    QVERIFY(f.Seek(-15, 1));
    QCOMPARE(f.Pos(), qint64(100));
    QVERIFY(!f.Seek(0, 3));
    QVERIFY(!f.Seek(-1, 0));
    QVERIFY(!f.Seek(-201, 2));
    QCOMPARE(f.Pos(), qint64(100));
}

// Qt refuses writes after a failed read until the status is reset; neither a
// short read on this file nor one on the previous file may block writing.
void TestImageFile::writeAfterFailedRead()
{
    QVERIFY(writeFile(path("a.bin"), "ab"));
    ImageFile f;
    QVERIFY(f.Open(path("a.bin"), ImageOpenReadWrite));
    char buf[8];
    QCOMPARE(f.ReadRaw(buf, 8), 2);
    QCOMPARE(f.WriteRaw("cd", 2), 2);
    BackupOptions o;
    f.ReadOptions(o); // past the end
    QVERIFY(f.Open(path("b.bin"), ImageOpenReadWrite | ImageOpenTruncate));
    ImageHeader h = header(4, 0, 1, 2, 0, 0, "b.bin", "");
    f.WriteHeader(h);
    QVERIFY(f.Close());
    // 34 bytes of numbers and name lengths, and the name (version 4).
    QCOMPARE(readFile(path("b.bin")).size(), 34 + 10);
    QVERIFY(f.Open(path("b.bin"), ImageOpenRead));
    QVERIFY(f.VerifyHeader());
    QCOMPARE(readFile(path("a.bin")), QByteArray("abcd"));
}

void TestImageFile::fullDiskFailsEndRecordAndClose()
{
    if (!QFile::exists("/dev/full"))
        TAMSOR_SKIP_MISSING("/dev/full not available");
    ImageFile f;
    QVERIFY(f.Open("/dev/full", ImageOpenWrite));
    const QByteArray body(100, 'b');
    QCOMPARE(f.WriteRaw(body.constData(), body.size()), body.size()); // buffered
    VolumeEndRecord r;
    QVERIFY(!f.WriteEndRecord(r));
    QVERIFY(f.HasError());
    QVERIFY(!f.Close());

    QVERIFY(f.Open("/dev/full", ImageOpenWrite));
    QVERIFY(!f.HasError()); // a new file starts clean
    QCOMPARE(f.WriteRaw("x", 1), 1); // buffered
    QVERIFY(!f.Close());
}

// A volume that hits the file-size limit part way must fail at the end record
// and at close, never look complete.
void TestImageFile::fileSizeLimitFailsClose()
{
    struct rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &lim), 0);

    ImageFile f;
    bool opened = f.Open(path("limit.bkp"), ImageOpenReadWrite | ImageOpenTruncate);
    const QByteArray chunk(4096, 'd');
    int written = 0;
    for (int i = 0; i < 40; ++i)
        if (f.WriteRaw(chunk.constData(), chunk.size()) == chunk.size())
            ++written;
    VolumeEndRecord r;
    const bool endOk = f.WriteEndRecord(r);
    const bool closeOk = f.Close();

    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(opened);
    QVERIFY(!endOk);
    QVERIFY(!closeOk);
    QVERIFY(QFileInfo(path("limit.bkp")).size() <= 64 * 1024);
}

namespace {

// Stands in for the backup base: closes a volume with its end record and
// begins the next with its header.
struct VolumeChain {
    ImageFile file;
    QString first;
    ImageHeader hdr;
    VolumeEndRecord end;
    qint64 counter = 0;
    QList<qint64> bodyPos;
    // The version-4 layout: one header per set and volume, filled in when
    // the set ends or is cut; version 5 writes checked frames instead.
    quint16 version = 4;

    bool create(const QString &path)
    {
        first = path;
        hdr = header(version, 0, 1700000000000, 1700000000000, 0, 0, QFileInfo(path).fileName(), "");
        if (!file.Open(path, ImageOpenReadWrite | ImageOpenTruncate))
            return false;
        file.WriteHeader(hdr);
        bodyPos << file.Pos();
        end.dwClusterSize = 4096;
        end.dwBytesPerSector = 512;
        end.llBootBlockPos = 4096;
        end.llBodyPos = file.Pos();
        return true;
    }
    bool next()
    {
        end.bLastVolume = 0;
        if (!file.WriteEndRecord(end) || !file.Close())
            return false;
        end.bLastVolume = 1;
        end.llBodyPos = end.llBootBlockPos = end.llMftBitmapPos = 0;
        hdr.wVolumeIndex++;
        const QString p = VolumePath(first, hdr.wVolumeIndex);
        if (!file.Open(p, ImageOpenReadWrite | ImageOpenTruncate))
            return false;
        hdr.strFileName = QFileInfo(p).fileName();
        file.WriteHeader(hdr);
        end.llBodyPos = file.Pos();
        bodyPos << file.Pos();
        return true;
    }
    bool finish()
    {
        end.bLastVolume = 1;
        return file.WriteEndRecord(end) && file.Close();
    }
};

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed * 7) & 0xFF);
    return b;
}

} // namespace

// Split 1000 and pieces of 4096: every volume after the first holds one piece;
// a set cut twice spans three volumes whose lengths add up; every volume
// passes both checks and the data reads back across volumes.
void TestImageFile::dataSetsAcrossVolumes()
{
    VolumeChain chain;
    QVERIFY(chain.create(path("full.bkp")));
    const int setPieces[] = { 3, 1, 2 };
    QList<QByteArray> sets;
    for (int s = 0; s < 3; ++s) {
        DataSetWriter w(&chain.file, &chain.counter, 1000, [&] { return chain.next(); });
        QVERIFY(w.Begin(s == 1));
        QByteArray all;
        for (int p = 0; p < setPieces[s]; ++p) {
            const QByteArray piece = pattern(4096, s * 10 + p);
            QVERIFY(w.Write(piece.constData(), quint32(piece.size())));
            all += piece;
        }
        QVERIFY(w.Finish());
        sets << all;
    }
    QVERIFY(chain.finish());
    // Even the first piece passes 1000, so volume 0 ends with an empty,
    // continued header and every piece gets a volume of its own.
    QCOMPARE(int(chain.hdr.wVolumeIndex), 6);

    ImageFile f;
    for (int v = 0; v <= 6; ++v) {
        const QString p = VolumePath(path("full.bkp"), v);
        QVERIFY2(f.Open(p, ImageOpenRead), qPrintable(p));
        QVERIFY(f.VerifyHeader());
        QVERIFY(f.CheckEndRecord());
        ImageHeader h;
        f.ReadHeader(h);
        QCOMPARE(int(h.wVolumeIndex), v);
        QCOMPARE(h.strFileName, QFileInfo(p).fileName());
        VolumeEndRecord e;
        QVERIFY(f.ReadEndRecord(e));
        QCOMPARE(quint8(e.bLastVolume), quint8(v == 6));
        QCOMPARE(qint64(e.llBodyPos), chain.bodyPos[v]);
        QCOMPARE(qint64(e.llBootBlockPos), qint64(v == 0 ? 4096 : 0));
        // Each volume after the first holds exactly one piece of one set.
        QVERIFY(f.Seek(e.llBodyPos, 0));
        DataSetHeader d;
        QVERIFY(f.ReadDataSetHeader(d));
        QCOMPARE(quint64(d.llStoredLength), quint64(v == 0 ? 0 : 4096));
        QCOMPARE(quint8(d.bContinued), quint8(v == 0 || v == 1 || v == 2 || v == 5));
        // Where a set ends, the next one begins with an empty, continued header.
        const qint64 trailer = (v == 3 || v == 4) ? 10 : 0;
        QCOMPARE(f.Size(), e.llBodyPos + 10 + qint64(d.llStoredLength) + trailer + 85);
        if (trailer) {
            QVERIFY(f.Seek(qint64(d.llStoredLength), 1));
            QVERIFY(f.ReadDataSetHeader(d));
            QCOMPARE(quint64(d.llStoredLength), quint64(0));
            QCOMPARE(quint8(d.bContinued), quint8(1));
        }
    }

    // The one call that judges a volume: every sound volume passes
    // OpenVolume, only volume 0 passes OpenFirstVolume; a volume cut short
    // or missing is refused with its reason.
    for (int v = 0; v <= 6; ++v) {
        ImageRecords r;
        const QString p = VolumePath(path("full.bkp"), v);
        QCOMPARE(f.OpenVolume(p, r), VolumeCheck::Ok);
        QCOMPARE(int(r.header.wVolumeIndex), v);
        QCOMPARE(qint64(r.end.llBodyPos), chain.bodyPos[v]);
        QCOMPARE(f.Pos(), f.Size());
        QCOMPARE(f.OpenFirstVolume(p, r), v == 0 ? VolumeCheck::Ok : VolumeCheck::NotFirstVolume);
    }
    {
        ImageRecords r;
        QCOMPARE(f.OpenVolume(path("missing.bkp"), r), VolumeCheck::OpenFailed);
        QFile::copy(path("full.bkp"), path("cut.bkp"));
        QFile cut(path("cut.bkp"));
        QVERIFY(cut.resize(cut.size() - 1));
        QCOMPARE(f.OpenFirstVolume(path("cut.bkp"), r), VolumeCheck::Invalid);
        QCOMPARE(int(r.end.dwClusterSize), 0);
    }

    // The first set: three headers, lengths 4096 each, last not continued.
    QVERIFY(f.Open(path("full.bkp"), ImageOpenRead));
    QVERIFY(f.Seek(chain.bodyPos[0], 0));
    int volume = 0;
    auto nextVolume = [&] {
        ++volume;
        VolumeEndRecord e;
        return f.Open(VolumePath(path("full.bkp"), volume), ImageOpenRead) && f.CheckEndRecord()
            && f.ReadEndRecord(e) && f.Seek(e.llBodyPos, 0);
    };
    for (int s = 0; s < 3; ++s) {
        DataSetReader r(&f, nextVolume);
        QVERIFY(r.Begin());
        QCOMPARE(r.StoredRaw(), s == 1);
        QByteArray got;
        char buf[1500];
        qint64 n;
        while ((n = r.Read(buf, sizeof buf)) > 0)
            got.append(buf, int(n));
        QCOMPARE(n, qint64(0));
        QVERIFY(got == sets[s]);
    }
    QCOMPARE(volume, 6);
}

// A set cut twice spans three volumes whose lengths add up to its size.
void TestImageFile::dataSetCutTwice()
{
    VolumeChain chain;
    QVERIFY(chain.create(path("two.bkp")));
    DataSetWriter w(&chain.file, &chain.counter, 5000, [&] { return chain.next(); });
    QVERIFY(w.Begin(false));
    const QByteArray piece = pattern(4096, 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(w.Write(piece.constData(), 4096));
    QVERIFY(w.Finish());
    QVERIFY(chain.finish());
    QCOMPARE(int(chain.hdr.wVolumeIndex), 2);
    const char *expected[] = { "00001000000000000001", "00001000000000000001", "00001000000000000000" };
    for (int v = 0; v < 3; ++v) {
        const QByteArray bytes = readFile(VolumePath(path("two.bkp"), v));
        QCOMPARE(bytes.mid(int(chain.bodyPos[v]), 10).toHex(), QByteArray(expected[v]));
    }
    QVERIFY(!QFile::exists(path("two3.bkp")));
}

// A volume that cannot be begun fails the write, and the set's header in the
// current volume already says it goes on.
void TestImageFile::dataSetNextVolumeFails()
{
    VolumeChain chain;
    QVERIFY(chain.create(path("nv.bkp")));
    DataSetWriter w(&chain.file, &chain.counter, 100, [] { return false; });
    QVERIFY(w.Begin(true));
    const QByteArray piece = pattern(64, 4);
    QVERIFY(w.Write(piece.constData(), 64));
    QVERIFY(!w.Write(piece.constData(), 64));
    QCOMPARE(w.LastError(), DataSetError::NextVolume);
    QVERIFY(chain.file.Close());
    QCOMPARE(readFile(path("nv.bkp")).mid(int(chain.bodyPos[0]), 10).toHex(), QByteArray("01400000000000000001"));
}

// Records written since the last cut can fill a volume before a set's first
// piece: the set's header in that volume has length 0 and is continued.
void TestImageFile::dataSetStartsCutWhenCounterAlreadyFull()
{
    VolumeChain chain;
    QVERIFY(chain.create(path("rec.bkp")));
    chain.counter = 1500; // e.g. file records written after the last cut
    const qint64 headerAt = chain.file.Pos();
    DataSetWriter w(&chain.file, &chain.counter, 1000, [&] { return chain.next(); });
    QVERIFY(w.Begin(false));
    const QByteArray piece = pattern(300, 1);
    QVERIFY(w.Write(piece.constData(), 300));
    QVERIFY(w.Write(piece.constData(), 300));
    QVERIFY(w.Finish());
    QCOMPARE(chain.counter, qint64(600));
    QVERIFY(chain.finish());

    const QByteArray v0 = readFile(path("rec.bkp"));
    QCOMPARE(v0.mid(int(headerAt), 10).toHex(), QByteArray("00000000000000000001"));
    const QByteArray v1 = readFile(path("rec1.bkp"));
    QCOMPARE(v1.mid(int(chain.bodyPos[1]), 10).toHex(), QByteArray("00580200000000000000"));
    QCOMPARE(v1.size(), int(chain.bodyPos[1]) + 10 + 600 + 85);
}

// A set whose next volume is missing, or whose stored bytes are cut short,
// is an error, never a quiet end of the data.
void TestImageFile::dataSetReaderFailures()
{
    // Stored bytes lie before the volume's end record.
    const QByteArray endRecord(kVolumeEndRecordSize, '\0');
    // Continued set, 4 bytes here, then a volume that cannot be opened.
    QVERIFY(writeFile(path("ds.bin"), QByteArray::fromHex("00040000000000000001") + "abcd" + endRecord));
    ImageFile f;
    QVERIFY(f.Open(path("ds.bin"), ImageOpenRead));
    DataSetReader r(&f, [] { return false; });
    QVERIFY(r.Begin());
    char buf[16];
    QCOMPARE(r.Read(buf, sizeof buf), qint64(4));
    QCOMPARE(r.Read(buf, sizeof buf), qint64(-1));
    QCOMPARE(r.LastError(), DataSetError::NextVolume);

    // A set that claims 2^40 bytes where 3 remain, or 4 bytes that run into
    // the end record, is refused at its header.
    for (const QByteArray &tail : {QByteArray(), endRecord}) {
        QVERIFY(writeFile(path("ds.bin"), QByteArray::fromHex("00000000000001000000") + "xyz" + tail));
        QVERIFY(f.Open(path("ds.bin"), ImageOpenRead));
        DataSetReader s(&f, [] { return false; });
        QVERIFY(!s.Begin());
        QCOMPARE(s.LastError(), DataSetError::Damaged);
        QCOMPARE(s.Read(buf, sizeof buf), qint64(0));
    }
    QVERIFY(writeFile(path("ds.bin"), QByteArray::fromHex("00040000000000000000") + "xyz" + endRecord));
    QVERIFY(f.Open(path("ds.bin"), ImageOpenRead));
    DataSetReader s(&f, [] { return false; });
    QVERIFY(!s.Begin());
    QCOMPARE(s.LastError(), DataSetError::Damaged);

    // A flag other than 0 or 1.
    QVERIFY(writeFile(path("ds.bin"), QByteArray::fromHex("00000000000000000002") + endRecord));
    QVERIFY(f.Open(path("ds.bin"), ImageOpenRead));
    DataSetReader u(&f, [] { return false; });
    QVERIFY(!u.Begin());
    QCOMPARE(u.LastError(), DataSetError::Damaged);

    // A continuation that changes the stored-raw flag.
    QVERIFY(writeFile(path("ds.bin"), QByteArray::fromHex("01010000000000000001") + "a" + endRecord));
    QVERIFY(writeFile(path("ds1.bin"), QByteArray::fromHex("00010000000000000000") + "b" + endRecord));
    QVERIFY(f.Open(path("ds.bin"), ImageOpenRead));
    DataSetReader v(&f, [&] { return f.Open(path("ds1.bin"), ImageOpenRead); });
    QVERIFY(v.Begin());
    QCOMPARE(v.Read(buf, sizeof buf), qint64(1));
    QCOMPARE(v.Read(buf, sizeof buf), qint64(-1));
    QCOMPARE(v.LastError(), DataSetError::Damaged);

    // No header at all.
    QVERIFY(writeFile(path("ds.bin"), QByteArray::fromHex("0001")));
    QVERIFY(f.Open(path("ds.bin"), ImageOpenRead));
    DataSetReader t(&f, [] { return false; });
    QVERIFY(!t.Begin());
    QCOMPARE(t.LastError(), DataSetError::HeaderRead);
}

// The record stream against its number list: a sound stream reads back and
// ends; an early end, a number out of step or past the record count, and a
// file cut inside a record are refused with a reason.
void TestImageFile::recordStream_data()
{
    QTest::addColumn<QList<int>>("written"); // numbers written; -1 writes the end marker
    QTest::addColumn<int>("cut");            // bytes cut off the file's end
    QTest::addColumn<int>("records");        // records read before End or Error
    QTest::addColumn<bool>("ends");          // End (true) or Error (false)
    QTest::newRow("sound") << QList<int>{0, 1, 5, -1} << 0 << 3 << true;
    QTest::newRow("early end") << QList<int>{0, 1, -1} << 0 << 2 << false;
    QTest::newRow("out of step") << QList<int>{0, 5, 1, -1} << 0 << 1 << false;
    QTest::newRow("past count") << QList<int>{0, 1, 9, -1} << 0 << 2 << false;
    QTest::newRow("cut in record") << QList<int>{0, 1, 5} << 10 << 2 << false;
    QTest::newRow("cut in number") << QList<int>{0, 1} << 0 << 2 << false;
}

void TestImageFile::recordStream()
{
    QFETCH(QList<int>, written);
    QFETCH(int, cut);
    QFETCH(int, records);
    QFETCH(bool, ends);
    const int size = 64;
    const MftNumberList numbers{0, 1, 5};
    const QString name = path("stream.bkp");
    {
        ImageFile f;
        QVERIFY(f.Open(name, ImageOpenWrite | ImageOpenTruncate));
        QVERIFY(f.WriteRaw("head", 4) == 4);
        for (int n : written) {
            const QByteArray record = pattern(size, n);
            QVERIFY(n < 0 ? RecordStreamWriter::WriteEnd(&f)
                          : RecordStreamWriter::WriteRecord(&f, quint32(n), record.constData(), size));
        }
        QVERIFY(f.Close());
    }
    if (cut) {
        QFile file(name);
        QVERIFY(file.resize(file.size() - cut));
    }
    ImageFile f;
    QVERIFY(f.Open(name, ImageOpenRead));
    RecordStreamReader stream(&f, numbers, 8, size);
    QVERIFY(stream.Begin(4));
    char record[size];
    RecordStreamReader::Step step;
    quint32 number = 0;
    while ((step = stream.Next(number, record)) == RecordStreamReader::Step::Record) {
        QCOMPARE(int(number), numbers[int(stream.Count()) - 1]);
        QCOMPARE(QByteArray(record, size), pattern(size, int(number)));
    }
    QCOMPARE(int(stream.Count()), records);
    QCOMPARE(step, ends ? RecordStreamReader::Step::End : RecordStreamReader::Step::Error);
    QCOMPARE(stream.Error().isEmpty(), ends);
}


namespace {

// Every volume of an image as written, byte for byte.
QList<QByteArray> readVolumes(const QString &first)
{
    QList<QByteArray> out;
    for (int v = 0; QFile::exists(VolumePath(first, v)); ++v)
        out << readFile(VolumePath(first, v));
    return out;
}

bool writeVolumes(const QString &first, const QList<QByteArray> &vols)
{
    for (int v = 0; v < vols.size(); ++v)
        if (!writeFile(VolumePath(first, v), vols[v]))
            return false;
    return true;
}

// The disk and partition records of a first volume: one NTFS partition C:.
DiskLocation OnePartitionDisk()
{
    DiskLocation d;
    d.byPartCount = 1;
    d.vecPartStarts << 1048576;
    d.vecPartLengths << 4096 * 1024;
    return d;
}
PartitionRecord NtfsPartitionC()
{
    PartitionRecord p;
    p.chLetter = QLatin1Char('C');
    p.byFsType = 4;
    p.baMbrSector = pattern(512, 3);
    return p;
}

} // namespace

// Version 5: header, records and end record of a first volume each carry a
// check value; a change of any single byte is refused by the volume check or
// the reading of the lists, and the offset names the damaged item.
void TestImageFile::checkedRecordsRefuseEveryChange()
{
    const QString file = path("checked.bkp");
    ImageHeader h = header(kImageVersion, 0, 1700000000000, 1700000000001, 0, 0, "checked.bkp", "");
    h.llImageId = 0x1122334455667788ull;
    BackupOptions o;
    o.byCompressLevel = 1;
    o.llSplitSize = -1;
    o.baPassword = QByteArray(kNoPassword);
    o.baComment = qCompress(QByteArray("note"));
    const DiskLocation d = OnePartitionDisk();
    const PartitionRecord p = NtfsPartitionC();
    MftInfoRecord info;
    info.nMftNo = 5;
    info.strName = QStringLiteral("name");
    const QVector<int> numbers{0, 1, 2, 5};
    VolumeEndRecord end;
    {
        ImageFile f;
        QVERIFY(f.Open(file, ImageOpenReadWrite | ImageOpenTruncate));
        f.WriteHeader(h).WriteOptions(o).WriteDiskLocation(d).WritePartition(p);
        end.llMftInfoPos = f.Pos();
        f.WriteMftInfo(info);
        end.llMftNumbersPos = f.Pos();
        f.WriteMftNumbers(numbers);
        end.llMftBitmapPos = f.Pos();
        f.WriteBytes(QByteArray("bitmap"));
        end.llBodyPos = f.Pos();
        end.dwClusterSize = 4096;
        end.dwBytesPerSector = 512;
        QVERIFY(f.WriteEndRecord(end));
        QVERIFY(f.Close());
    }
    const QByteArray bytes = readFile(file);
    // Reads the volume as the engines do; true when everything checked out.
    auto readsBack = [&](ImageFile &f) {
        ImageRecords r;
        if (f.OpenFirstVolume(file, r) != VolumeCheck::Ok)
            return false;
        MftInfoRecord i;
        QVector<int> n;
        QByteArray b;
        f.Seek(r.end.llMftInfoPos, 0);
        f.ReadMftInfo(i);
        f.Seek(r.end.llMftNumbersPos, 0);
        f.ReadMftNumbers(n);
        f.Seek(r.end.llMftBitmapPos, 0);
        f.ReadBytes(b);
        return !f.HasError() && r.header.llImageId == h.llImageId && r.partition.baMbrSector == p.baMbrSector
            && i.strName == info.strName && n == numbers && b == "bitmap";
    };
    {
        ImageFile f;
        QVERIFY(readsBack(f));
        QVERIFY(!f.Damaged());
    }
    for (int at = 0; at < bytes.size(); ++at) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ (1 << (at % 8)));
        QVERIFY(writeFile(file, changed));
        ImageFile f;
        QVERIFY2(!readsBack(f), qPrintable(QStringLiteral("byte %1 changed unnoticed").arg(at)));
        if (f.Damaged()) {
            QVERIFY(f.DamageOffset() <= at);
            QCOMPARE(f.DamageText(),
                     QStringLiteral("Image damaged: check value mismatch in %1 at offset %2").arg(file).arg(f.DamageOffset()));
        }
    }
}

// Passing over a checked info list in large reads counts and refuses
// exactly what reading it item by item does: the sound list, every
// single-byte change within it, and the list cut short.
// The stored $MFT bitmap as every reader reads it: a claimed length that is
// missing, too large or not what the block unpacks to is refused, whatever
// qUncompress would make of it.
void TestImageFile::mftBitmapRead_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<int>("outcome");

    const QByteArray bitmap = QByteArray::fromHex("0f8001") + QByteArray(61, '\0') + QByteArray::fromHex("80");
    const QByteArray packed = qCompress(bitmap);
    auto claiming = [&](quint32 claim) {
        // qCompress's claim: four bytes, big-endian.
        QByteArray b = packed;
        for (int i = 0; i < 4; ++i)
            b[i] = char(uchar(claim >> (24 - 8 * i)));
        return b;
    };
    QTest::newRow("sound") << packed << int(MftBitmapRead::Ok);
    QTest::newRow("claims more than it holds") << claiming(quint32(bitmap.size()) + 1) << int(MftBitmapRead::Unpacked);
    QTest::newRow("claims less than it holds") << claiming(quint32(bitmap.size()) - 1) << int(MftBitmapRead::Unpacked);
    QTest::newRow("claims nothing") << claiming(0) << int(MftBitmapRead::BadLength);
    QTest::newRow("claims past the cap") << claiming(kMaxMftBitmap + 1) << int(MftBitmapRead::BadLength);
    QTest::newRow("too short to claim") << QByteArray("ab") << int(MftBitmapRead::BadLength);
    QTest::newRow("not a zlib stream") << QByteArray::fromHex("00000040") + QByteArray(40, 'x')
                                       << int(MftBitmapRead::Unpacked);
}

void TestImageFile::mftBitmapRead()
{
    QFETCH(QByteArray, packed);
    QFETCH(int, outcome);
    const QString file = path("bitmap.bkp");
    ImageHeader h = header(kImageVersion, 0, 1700000000000, 1700000000001, 0, 0, "bitmap.bkp", "");
    BackupOptions o;
    o.llSplitSize = -1;
    o.baPassword = QByteArray(kNoPassword);
    VolumeEndRecord end;
    {
        ImageFile f;
        QVERIFY(f.Open(file, ImageOpenReadWrite | ImageOpenTruncate));
        f.WriteHeader(h).WriteOptions(o).WriteDiskLocation(OnePartitionDisk()).WritePartition(NtfsPartitionC());
        end.llMftInfoPos = end.llMftNumbersPos = end.llMftBitmapPos = f.Pos();
        f.WriteBytes(packed);
        end.llBodyPos = f.Pos();
        end.dwClusterSize = 4096;
        end.dwBytesPerSector = 512;
        QVERIFY(f.WriteEndRecord(end));
        QVERIFY(f.Close());
    }
    ImageFile f;
    ImageRecords r;
    QCOMPARE(f.OpenFirstVolume(file, r), VolumeCheck::Ok);
    QByteArray bitmap("left over");
    QCOMPARE(int(ReadMftBitmapAt(f, r.end.llMftBitmapPos, &bitmap)), outcome);
    QCOMPARE(ReadImageMftBitmap(f, r.end, &bitmap), outcome == int(MftBitmapRead::Ok));
    if (outcome != int(MftBitmapRead::Ok)) {
        // Nothing half-read is left for a caller that skips the result.
        QVERIFY(bitmap.isEmpty());
        return;
    }
    QCOMPARE(bitmap.size(), 65);
    // Record numbers by bit: 0-3 and 15 in the first bytes, 16, 519 last;
    // past the bitmap every record is unused.
    for (quint32 n : {0u, 1u, 2u, 3u, 15u, 16u, 519u})
        QVERIFY2(MftRecordInUse(bitmap, n), qPrintable(QString::number(n)));
    for (quint32 n : {4u, 7u, 14u, 17u, 24u, 518u, 520u, 0xFFFFFFFFu})
        QVERIFY2(!MftRecordInUse(bitmap, n), qPrintable(QString::number(n)));
    // The same bytes unpacked without a volume.
    QByteArray again;
    QVERIFY(UnpackMftBitmap(packed, &again));
    QCOMPARE(again, bitmap);
}

void TestImageFile::passMftInfoItemsAgreesWithReading()
{
    const QString file = path("infolist.bkp");
    ImageHeader h = header(kImageVersion, 0, 1700000000000, 1700000000001, 0, 0, "infolist.bkp", "");
    BackupOptions o;
    o.byCompressLevel = 1;
    o.llSplitSize = -1;
    o.baPassword = QByteArray(kNoPassword);
    const DiskLocation d = OnePartitionDisk();
    const PartitionRecord p = NtfsPartitionC();
    // Names of every kind the reader tells apart: none, empty, short, long.
    QList<MftInfoRecord> items;
    const QStringList names{QString(), QLatin1String(""), QStringLiteral("a"), QString(300, QLatin1Char('n')),
                            QStringLiteral("Ünïcode-名前"), QStringLiteral("last.txt")};
    for (int i = 0; i < names.size(); ++i) {
        MftInfoRecord info;
        info.nMftNo = 16 + i;
        info.llDataSize = 1000 * i;
        info.nParentRef = 5;
        info.strName = names[i];
        items << info;
    }
    VolumeEndRecord end;
    qint64 listEnd = 0;
    {
        ImageFile f;
        QVERIFY(f.Open(file, ImageOpenReadWrite | ImageOpenTruncate));
        f.WriteHeader(h).WriteOptions(o).WriteDiskLocation(d).WritePartition(p);
        end.llMftInfoPos = f.Pos();
        for (const MftInfoRecord& info : items)
            f.WriteMftInfo(info);
        listEnd = f.Pos();
        end.llMftNumbersPos = end.llMftBitmapPos = end.llBodyPos = f.Pos();
        end.dwClusterSize = 4096;
        end.dwBytesPerSector = 512;
        QVERIFY(f.WriteEndRecord(end));
        QVERIFY(f.Close());
    }
    const QByteArray bytes = readFile(file);
    const quint32 count = quint32(items.size());
    struct Outcome {
        qint64 count;
        bool damaged;
        qint64 at;
    };
    // The list of the file as it stands, counted by `pass` (true) or item by item.
    auto outcome = [&](bool pass) -> Outcome {
        ImageFile f;
        ImageRecords r;
        if (f.OpenFirstVolume(file, r) != VolumeCheck::Ok)
            return {-1, false, 0};
        r.end.dwRecordCount = count;
        const qint64 n = pass ? PassImageMftInfoList(f, r.end)
                              : ReadImageMftInfoList(f, r.end, [](quint32, const MftInfoRecord&) { return true; });
        return {n, f.Damaged(), f.DamageOffset()};
    };
    auto byItems = [&] { return outcome(false); };
    auto passed = [&] { return outcome(true); };
    auto same = [](const Outcome& a, const Outcome& b) {
        return a.count == b.count && a.damaged == b.damaged && (!a.damaged || a.at == b.at);
    };
    const Outcome sound = passed();
    QCOMPARE(sound.count, qint64(count));
    QVERIFY(!sound.damaged);
    QVERIFY(same(byItems(), sound));
    for (qint64 at = end.llMftInfoPos; at < listEnd; ++at) {
        QByteArray changed = bytes;
        changed[int(at)] = char(changed[int(at)] ^ (1 << (at % 8)));
        QVERIFY(writeFile(file, changed));
        const Outcome a = byItems(), b = passed();
        QVERIFY2(same(a, b), qPrintable(QStringLiteral("byte %1: items %2 (%3 at %4), passed %5 (%6 at %7)")
                                            .arg(at).arg(a.count).arg(a.damaged).arg(a.at)
                                            .arg(b.count).arg(b.damaged).arg(b.at)));
        QVERIFY2(b.count < qint64(count), qPrintable(QStringLiteral("byte %1 changed unnoticed").arg(at)));
    }
    // Asked for more items than the list holds: both stop at the end record.
    QVERIFY(writeFile(file, bytes));
    {
        ImageFile f;
        ImageRecords r;
        QVERIFY(f.OpenFirstVolume(file, r) == VolumeCheck::Ok);
        QVERIFY(f.Seek(r.end.llMftInfoPos, 0));
        QVERIFY(f.PassMftInfoItems(count + 5, f.Size() - kVolumeEndRecordSize) <= qint64(count));
    }
}

// Version 5 data sets: frames checked one by one across volume cuts; every
// single-byte change of any volume makes the read fail, and nothing of a
// damaged frame is handed out.
void TestImageFile::checkedDataSetsRefuseEveryChange()
{
    VolumeChain chain;
    chain.version = kImageVersion;
    const QString first = path("frames.bkp");
    QVERIFY(chain.create(first));
    QList<QByteArray> sets;
    for (int s = 0; s < 3; ++s) {
        DataSetWriter w(&chain.file, &chain.counter, 3000, [&] { return chain.next(); });
        QVERIFY(w.Begin(s == 1));
        QByteArray all;
        for (int p = 0; p < s + 1; ++p) {
            const QByteArray piece = pattern(1000 + 700 * p, s * 10 + p);
            QVERIFY(w.Write(piece.constData(), quint32(piece.size())));
            all += piece;
        }
        QVERIFY(w.Finish());
        sets << all;
    }
    QVERIFY(chain.finish());
    QVERIFY(chain.hdr.wVolumeIndex >= 1);
    const QList<QByteArray> pristine = readVolumes(first);

    // Reads the three sets back; true when all three came back whole. What a
    // reader handed out of a set is kept in `got`. Deferred: the frames are
    // handed out untested and their check values tested afterwards, as the
    // restore's read-ahead does. Held: the first frame's bytes are left in
    // the file by BeginHeld, read and tested by Read (or by a testing Skip,
    // which hands out nothing and is true when every set was passed soundly).
    // Located: deferred, but the bytes are left in the file (Locate) and read
    // there afterwards, as the read-ahead's workers do.
    // `firstEnds` gets the place behind each set's first frame, which every
    // way must agree on.
    enum Way { Whole, Deferred, Held, HeldSkipped, Located };
    auto readBack = [&](ImageFile &f, QList<QByteArray> &got, Way way, QList<qint64> *firstEnds = nullptr) {
        got.clear();
        // The chain writes no records: header and end record are the volume.
        auto open = [&](int v) {
            VolumeEndRecord e;
            return f.Open(VolumePath(first, v), ImageOpenRead) && f.VerifyHeader() && f.CheckEndRecord()
                && f.ReadEndRecord(e) && f.Seek(e.llBodyPos, 0);
        };
        int volume = 0;
        if (!open(0))
            return false;
        auto next = [&] { return open(++volume); };
        for (int s = 0; s < 3; ++s) {
            DataSetReader reader(&f, next);
            std::vector<DataSetReader::FrameCheck> checks;
            if (way == Deferred || way == Located)
                reader.DeferChecks(&checks);
            got << QByteArray();
            if (!(way == Held || way == HeldSkipped ? reader.BeginHeld() : reader.Begin()))
                return false;
            if (firstEnds)
                *firstEnds << f.Pos() + reader.Unread();
            if (way == HeldSkipped) {
                if (!reader.Skip(DataSetReader::SkipMode::Test))
                    return false;
                got.last() = sets[s];
                continue;
            }
            while (way == Located) {
                qint64 pos = -1;
                const qint64 n = reader.Locate(512, &pos);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                QFile v(VolumePath(first, volume));
                if (!v.open(QIODevice::ReadOnly) || !v.seek(pos))
                    return false;
                got.last().append(v.read(n));
            }
            char buf[512];
            for (;;) {
                const qint64 n = reader.Read(buf, sizeof buf);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                got.last().append(buf, int(n));
            }
            if (reader.StoredRaw() != (s == 1))
                return false;
            for (const DataSetReader::FrameCheck &c : checks)
                if (c.at < 0 || c.at + c.length > got.last().size() || !c.Sound(got.last().constData()))
                    return false;
        }
        return got == sets;
    };
    QList<QByteArray> got;
    const Way ways[] = {Whole, Deferred, Held, HeldSkipped, Located};
    QList<qint64> firstEnds[5];
    for (const Way way : ways) {
        ImageFile f;
        QVERIFY(readBack(f, got, way, &firstEnds[way]));
        QCOMPARE(firstEnds[way], firstEnds[Whole]);
    }
    for (int v = 0; v < pristine.size(); ++v) {
        for (int at = 0; at < pristine[v].size(); at += (at < chain.bodyPos[v] + 40 || at > pristine[v].size() - 100) ? 1 : 7) {
            QList<QByteArray> changed = pristine;
            changed[v][at] = char(changed[v][at] ^ 0x10);
            QVERIFY(writeVolumes(first, changed));
            for (const Way way : ways) {
                ImageFile f;
                QVERIFY2(!readBack(f, got, way),
                         qPrintable(QStringLiteral("volume %1 byte %2 changed unnoticed (way %3)").arg(v).arg(at).arg(int(way))));
                // A frame is handed out whole or not at all: what came back
                // is a prefix of the set, cut at a frame's end. (Handed out
                // untested, the change is found by the check values.)
                if (way != Deferred && way != Located)
                    for (int s = 0; s < got.size(); ++s)
                        QVERIFY(sets[s].startsWith(got[s]));
            }
        }
    }
    QVERIFY(writeVolumes(first, pristine));
}

void TestImageFile::boundFramesRefuseMovedFrames_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("frames of two sets exchanged") << "between";
    QTest::newRow("frame copied over another set's") << "repeat";
    QTest::newRow("two frames of a set exchanged") << "within";
    QTest::newRow("end mark before the last frame") << "end";
    QTest::newRow("frames of two volumes exchanged") << "volumes";
}

// Version 6: frames exchanged, repeated or moved whole, each with its own
// sound check value, fail every way of reading (read, deferred checks,
// held first frame, testing skip); so does a set cut short. The same
// volumes as version 5 pass the reader, frames bound to nothing.
void TestImageFile::boundFramesRefuseMovedFrames()
{
    QFETCH(QString, edit);
    for (const quint16 version : {quint16(5), kImageVersion}) {
        VolumeChain chain;
        chain.version = version;
        const QString first = path(QStringLiteral("bound%1.bkp").arg(version));
        QVERIFY(chain.create(first));
        chain.hdr.llImageId = 0x0102030405060708ull;
        chain.file.WriteHeader(chain.hdr);
        // The file's binding of an item is the format's.
        QCOMPARE(chain.file.Binding(123456789), version < kFirstBoundVersion ? 0u : ItemBinding(chain.hdr.llImageId, 0, 123456789));
        // Sets of 2, 3 and 4 frames: 1000 bytes, then 600 more each.
        for (int s = 0; s < 3; ++s) {
            DataSetWriter w(&chain.file, &chain.counter, 6000, [&] { return chain.next(); });
            QVERIFY(w.Begin(false));
            for (int p = 0; p < s + 2; ++p) {
                const QByteArray piece = pattern(1000 + 600 * p, s * 10 + p);
                QVERIFY(w.Write(piece.constData(), quint32(piece.size())));
            }
            QVERIFY(w.Finish());
        }
        QVERIFY(chain.finish());
        QList<QByteArray> vols = readVolumes(first);
        QVERIFY(vols.size() >= 2);

        // Where the frames lie: volume, offset, length, set.
        struct Frame {
            int volume;
            int pos;
            int length;
            int set;
            bool end;
        };
        QList<Frame> frames;
        int set = 0;
        for (int v = 0; v < vols.size(); ++v) {
            for (qint64 at = chain.bodyPos[v]; at < vols[v].size() - kVolumeEndRecordSize;) {
                DataSetHeader h;
                std::memcpy(&h, vols[v].constData() + at, kDataSetHeaderSize);
                const quint8 next = h.bContinued;
                const int length = int(h.llStoredLength);
                frames << Frame{v, int(at), length, set, next == kFrameLast};
                at += kFrameHeaderSize + length;
                if (next == kFrameLast)
                    ++set;
            }
        }
        QCOMPARE(set, 3);
        auto unit = [&](const Frame &f) { return vols[f.volume].mid(f.pos, kFrameHeaderSize + f.length); };
        auto put = [&](const Frame &f, const QByteArray &u) { vols[f.volume].replace(f.pos, u.size(), u); };
        auto find = [&](auto pick) {
            for (int i = 0; i < frames.size(); ++i)
                for (int j = i + 1; j < frames.size(); ++j)
                    if (frames[i].length > 0 && frames[j].length > 0 && pick(frames[i], frames[j]))
                        return QPair<int, int>(i, j);
            return QPair<int, int>(-1, -1);
        };
        bool edited = false;
        if (edit == QLatin1String("between") || edit == QLatin1String("repeat") || edit == QLatin1String("volumes")) {
            const bool volumes = edit == QLatin1String("volumes");
            const auto [i, j] = find([&](const Frame &a, const Frame &b) {
                return a.length == b.length && (volumes ? a.volume != b.volume : a.set != b.set);
            });
            if (i >= 0) {
                const QByteArray ui = unit(frames[i]), uj = unit(frames[j]);
                put(frames[j], ui);
                if (edit != QLatin1String("repeat"))
                    put(frames[i], uj);
                edited = true;
            }
        } else {
            // Neighbours in one volume: two frames of a set, or its last frame
            // and end mark, change places.
            for (int i = 0; i + 1 < frames.size() && !edited; ++i) {
                const Frame &a = frames[i], &b = frames[i + 1];
                const bool fits = a.volume == b.volume && a.set == b.set && a.length > 0
                    && (edit == QLatin1String("end") ? b.end : b.length > 0);
                if (!fits)
                    continue;
                const QByteArray ua = unit(a), ub = unit(b);
                vols[a.volume].replace(a.pos, ua.size() + ub.size(), ub + ua);
                edited = true;
            }
        }
        QVERIFY(edited);
        QVERIFY(writeVolumes(first, vols));

        // Reads every set in one of four ways; true when the reader and the
        // deferred check values found nothing wrong.
        enum Way { Whole, Deferred, Held, HeldSkipped };
        auto sound = [&](Way way) {
            ImageFile f;
            auto open = [&](int v) {
                VolumeEndRecord e;
                return f.Open(VolumePath(first, v), ImageOpenRead) && f.VerifyHeader() && f.CheckEndRecord()
                    && f.ReadEndRecord(e) && f.Seek(e.llBodyPos, 0);
            };
            int volume = 0;
            if (!open(0))
                return false;
            for (int s = 0; s < 3; ++s) {
                DataSetReader reader(&f, [&] { return open(++volume); });
                std::vector<DataSetReader::FrameCheck> checks;
                if (way == Deferred)
                    reader.DeferChecks(&checks);
                if (!(way == Held || way == HeldSkipped ? reader.BeginHeld() : reader.Begin()))
                    return false;
                if (way == HeldSkipped) {
                    if (!reader.Skip(DataSetReader::SkipMode::Test))
                        return false;
                    continue;
                }
                QByteArray got;
                char buf[700];
                qint64 n;
                while ((n = reader.Read(buf, sizeof buf)) > 0)
                    got.append(buf, int(n));
                if (n < 0)
                    return false;
                for (const DataSetReader::FrameCheck &c : checks)
                    if (c.at + c.length > got.size() || !c.Sound(got.constData()))
                        return false;
            }
            return true;
        };
        for (const Way way : {Whole, Deferred, Held, HeldSkipped})
            QVERIFY2(sound(way) == (version < kFirstBoundVersion),
                     qPrintable(QStringLiteral("version %1, way %2").arg(version).arg(int(way))));
    }
}

QTEST_GUILESS_MAIN(TestImageFile)
#include "tst_imagefile.moc"
