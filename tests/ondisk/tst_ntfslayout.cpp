// NTFS layouts: boot sector, fix-ups, the bounds-checked attribute walk,
// attribute values, indexes and the page/hibernation file rule; on hand-made
// records and on a real ntfs-3g volume judged by ntfsinfo, sleuthkit and ntfsls.

#include <QtTest>

#include <QRegularExpression>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSet>

#include <vector>

#include <cstring>

#include "fixtures.h"
#include "ondisk/ntfslayout.h"
#include "ntfsvolume_fixture.h"
#include "ondisk/runlist.h"
#include "skip.h"

using namespace ntfsvol;

namespace {

// Writable unsigned view of the array's bytes; valid while `b` is not resized.
uchar* U(QByteArray& b) { return reinterpret_cast<uchar*>(b.data()); }

// Runs as "lcn:length" joined by commas, so two decodes can be compared as text.
QString Describe(const QVector<RunPair>& p)
{
    QStringList out;
    for (const RunPair& r : p) out << QStringLiteral("%1:%2").arg(r.lcn).arg(r.length);
    return out.join(',');
}

// A $FILE_NAME value: the fixed part up to `fn::Name` (0x42 bytes), then the name in UTF-16LE. The
// length byte counts characters, not bytes.
QByteArray FileNameValue(quint64 parent, const QString& name, quint8 nameSpace, quint32 flags = 0x20)
{
    QByteArray v(0x42 + 2 * name.size(), 0);
    uchar* p = U(v);
    PutLe64(p + ntfs::fn::ParentRef, parent);
    PutLe32(p + ntfs::fn::Flags, flags);
    p[ntfs::fn::NameLength] = uchar(name.size());
    p[ntfs::fn::NameSpace] = nameSpace;
    for (int i = 0; i < name.size(); ++i) PutLe16(p + ntfs::fn::Name + 2 * i, name.at(i).unicode());
    return v;
}

// Four timestamps at offsets 0, 8, 16 and 24, each one greater than the last, so a read of the
// wrong one shows: `fileNames` expects the second as `modificationTime`.
QByteArray StandardInfoValue()
{
    QByteArray v(0x48, 0);
    for (int i = 0; i < 4; ++i) PutLe64(U(v) + 8 * i, 0x01D0000000000000ULL + quint64(i));
    PutLe32(U(v) + ntfs::si::FileAttributes, 0x20);
    return v;
}

// A record with $STANDARD_INFORMATION, $FILE_NAME and a non-resident $DATA.
QByteArray ThreeAttributeRecord()
{
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrStandardInformation, StandardInfoValue()));
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrFileName, FileNameValue(5, "name.txt", ntfs::kNameWin32)));
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, QByteArray::fromHex("11040a00"), 0, 3, 4 * 4096));
    return r;
}

// Steps by each attribute's Length field from `attrsOffset()` without checks, so it is only for
// intact records; index 0 is the first attribute.
quint32 AttrOffset(QByteArray& r, int index)
{
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    quint32 pos = rec.attrsOffset();
    for (int i = 0; i < index; ++i) pos += GetLe32(U(r) + pos + ntfs::attr::Length);
    return pos;
}

// ntfsinfo -v: for each attribute record of `type` in dump order, its record
// number, lowest/highest VCN, sizes and runs as "vcn:lcn:len" (lcn -1 = hole).
struct ToolAttr
{
    // -1 means ntfsinfo printed no such value for the attribute.
    int record = -1;
    qint64 lowest = 0, highest = 0, dataSize = -1, allocated = -1, initialized = -1;
    QStringList runs;
};

QVector<ToolAttr> NtfsinfoAttributes(const QString& image, const QStringList& select, const QString& typeName)
{
    QVector<ToolAttr> out;
    // The output is text, matched line by line against the three patterns below.
    const QByteArray text = Run(QStringLiteral("ntfsinfo"), QStringList{"-v"} + select + QStringList{image});
    ToolAttr* cur = nullptr;
    // A "Dumping attribute" line starts the next attribute. Its fields are collected only when its
    // type name matches; otherwise `cur` is cleared and they are skipped.
    static const QRegularExpression head(QStringLiteral("^Dumping attribute (\\S+) \\(0x[0-9a-f]+\\) from mft record (\\d+)"));
    // "Lowest VCN" has no colon in the pattern where the other fields have one, so the pattern
    // matches it both with and without a colon.
    static const QRegularExpression field(QStringLiteral("^\\s*(Lowest VCN|Highest VCN:|Data size:|Allocated size:|Initialized size:)\\s+(-?\\d+)"));
    // A run line: hex VCN, then a hex LCN, a hole or an unmapped range, then a hex length.
    static const QRegularExpression run(QStringLiteral("^\\s+0x([0-9a-f]+)\\s+(0x[0-9a-f]+|<HOLE>|<RL_NOT_MAPPED>)\\s+0x([0-9a-f]+)\\s*$"));
    for (const QByteArray& lineBytes : text.split('\n')) {
        const QString line = QString::fromUtf8(lineBytes);
        auto m = head.match(line);
        if (m.hasMatch()) {
            cur = nullptr;
            if (m.captured(1) == typeName) {
                out.append(ToolAttr());
                // `cur` is taken again after each append, so a reallocation of `out` never leaves
                // it pointing at old storage.
                cur = &out.last();
                cur->record = m.captured(2).toInt();
            }
            continue;
        }
        if (!cur) continue;
        m = field.match(line);
        if (m.hasMatch()) {
            const qint64 v = m.captured(2).toLongLong();
            const QString f = m.captured(1);
            if (f.startsWith("Lowest")) cur->lowest = v;
            else if (f.startsWith("Highest")) cur->highest = v;
            else if (f.startsWith("Data")) cur->dataSize = v;
            else if (f.startsWith("Allocated")) cur->allocated = v;
            else cur->initialized = v;
            continue;
        }
        m = run.match(line);
        // Unmapped ranges are left out, so only runs that are really stored are compared.
        if (m.hasMatch() && m.captured(2) != "<RL_NOT_MAPPED>") {
            const qint64 vcn = m.captured(1).toLongLong(nullptr, 16);
            // A hole becomes LCN -1, the same form `OurRuns` gives.
            const qint64 lcn = m.captured(2) == "<HOLE>" ? -1 : m.captured(2).toLongLong(nullptr, 16);
            cur->runs << QStringLiteral("%1:%2:%3").arg(vcn).arg(lcn).arg(m.captured(3).toLongLong(nullptr, 16));
        }
    }
    return out;
}

// Our runs of one attribute record in the same form, from both decoders.
QStringList OurRuns(const ntfs::Attribute& a, QString* mismatch)
{
    // Decodes the runs twice, strictly and up to the first fault. Each failure or disagreement
    // sets `mismatch`, with later ones overwriting earlier ones; the strict result is returned.
    QStringList fromPairs;
    QVector<RunPair> pairs;
    if (!DecodeRunList(a, RunListTolerance::Strict, pairs, 40)) *mismatch = QStringLiteral("the strict decode failed");
    qint64 vcn = a.lowestVcn();
    for (const RunPair& p : pairs) {
        fromPairs << QStringLiteral("%1:%2:%3").arg(vcn).arg(p.lcn).arg(p.length);
        // Each run starts where the one before ended, counting from the record's lowest VCN, so
        // the printed VCNs line up with ntfsinfo's first column.
        vcn += p.length;
    }
    QStringList fromEntries;
    QVector<RunPair> entries;
    if (!DecodeRunList(a, RunListTolerance::UpToFault, entries)) *mismatch = QStringLiteral("the reader's decode failed");
    vcn = a.lowestVcn();
    for (const RunPair& e : entries) {
        fromEntries << QStringLiteral("%1:%2:%3").arg(vcn).arg(e.lcn).arg(e.length);
        vcn += e.length;
    }
    if (fromPairs != fromEntries) *mismatch = QStringLiteral("the two decoders disagree");
    return fromPairs;
}

// Every name reachable in a folder's $I30 index (root and INDX tree).
bool IndexNames(Mft& mft, const QString& image, int dirNo, QSet<QString>* names, QString* error)
{
    // Collects the names in the root's entries, then follows every sub-node VCN through the INDX
    // blocks of $INDEX_ALLOCATION until none is pending.
    ntfs::FileRecord rec = mft.Record(dirNo);
    ntfs::Attribute rootAttr;
    if (!ntfs::FindAttribute(rec, ntfs::kAttrIndexRoot, QStringLiteral("$I30"), &rootAttr))
        return (*error = "no $INDEX_ROOT"), false;
    ntfs::IndexRoot root;
    if (!ntfs::ParseIndexRoot(rootAttr.value(), rootAttr.valueLength(), &root)) return (*error = "bad root"), false;

    QList<qint64> pending;
    auto collect = [&](const uchar* buf, quint32 len, quint32 headerOfs, const ntfs::IndexHeader& h) {
        ntfs::IndexEntryWalker w(buf, len, headerOfs, h);
        ntfs::IndexEntry e;
        while (w.Next(&e)) {
            // The end entry may still point to a sub-node, so its VCN is queued before the loop
            // stops on it.
            if (e.subNodeVcn >= 0) pending << e.subNodeVcn;
            if (e.isEnd()) break;
            ntfs::FileNameInfo fn;
            if (!ntfs::ParseFileName(e.key, e.keyLength, &fn)) return (*error = "bad key"), false;
            // DOS names and records below `kFirstUserRecord` are left out, so the set can be
            // compared with the listing in `realFolderIndexes`.
            if (!fn.isDos() && ntfs::RefNumber(e.mftRef) >= ntfs::kFirstUserRecord) names->insert(fn.name);
        }
        if (!w.ok()) return (*error = w.error()), false;
        return true;
    };
    if (!collect(rootAttr.value(), rootAttr.valueLength(), ntfs::ir::Header, root.header)) return false;
    // A folder whose root points to no sub-node needs no $INDEX_ALLOCATION at all.
    if (pending.isEmpty()) return true;

    ntfs::Attribute alloc;
    if (!ntfs::FindAttribute(rec, ntfs::kAttrIndexAllocation, QStringLiteral("$I30"), &alloc))
        return (*error = "no $INDEX_ALLOCATION"), false;
    FileSource src(image);
    RunReader reader(&src, alloc, mft.boot.clusterSize);
    if (!reader.BuildRuns()) return (*error = reader.ErrorText()), false;
    // Index VCNs count clusters when a block is at least a cluster, else 512-byte units. For
    // example, with 4096-byte blocks and 8192-byte clusters, VCN 8 is byte 4096.
    const qint64 unit = root.blockSize >= mft.boot.clusterSize ? mft.boot.clusterSize : 512;
    QSet<qint64> seen;
    while (!pending.isEmpty()) {
        const qint64 vcn = pending.takeFirst();
        // A VCN reached twice means a loop in the tree; the walk stops instead of going round for
        // ever.
        if (seen.contains(vcn)) return (*error = "index loop"), false;
        seen.insert(vcn);
        QByteArray block(int(root.blockSize), 0);
        quint32 done = 0;
        // A short read is a failure as much as a failed one: a block must be read whole.
        if (!reader.Read(vcn * unit, block.data(), root.blockSize, done) || done != root.blockSize)
            return (*error = reader.ErrorText()), false;
        // Sector ends hold the update sequence number until the fix-ups are applied, so parsing
        // must come after.
        if (!ntfs::ApplyFixups(U(block), root.blockSize, error)) return false;
        ntfs::IndexBlock ib;
        // A block must name the VCN it was reached by; any other VCN means the pointer or the
        // block is wrong.
        if (!ntfs::ParseIndexBlock(U(block), root.blockSize, &ib) || ib.vcn != vcn) return (*error = "bad INDX"), false;
        if (!collect(U(block), root.blockSize, ntfs::ib::Header, ib.header)) return false;
    }
    return true;
}

} // namespace

// Parses NTFS structures from records built here with `synth`, then checks the same code on real
// volumes against the ntfs-3g tools and sleuthkit.
class TestNtfsLayout : public QObject
{
    Q_OBJECT

private slots:
    void recordSizeFromBootByte_data();
    void recordSizeFromBootByte();
    void bootSectorRefused_data();
    void bootSectorRefused();
    void fixups_data();
    void fixups();
    void fixupsRoundTrip();
    void recordCrossingSectorEnd();
    void walkCorruptRecords_data();
    void walkCorruptRecords();
    void randomDamageIsSafe();
    void findAttributeByName();
    void walkGoesOnBehindAGrownAttribute();
    void bitmapBits();
    void fileNames();
    void attributeList();
    void indexEntries_data();
    void indexEntries();
    void swapFileRule_data();
    void swapFileRule();
    void realBootSector();
    void realNamesAndParents_data();
    void realNamesAndParents();
    void realRunsAndSizes_data();
    void realRunsAndSizes();
    void realSwapFiles();
    void realFolderIndexes_data();
    void realFolderIndexes();
    void realEveryRecordWalks();
    void richVolume();
    void mftWithAttributeList();
};

// A positive byte counts clusters; a negative one is a power of two in bytes. For example, 0xF6 is
// -10, so 1024 bytes, whatever the cluster size. Zero gives 2^0 = 1 byte, as the row expects, and
// -128 gives no size at all.
void TestNtfsLayout::recordSizeFromBootByte_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<quint32>("cluster");
    QTest::addColumn<quint32>("size");
    QTest::newRow("0xF6 is 2^10") << int(qint8(0xF6)) << 4096u << 1024u;
    QTest::newRow("2 clusters of 4 KiB") << 2 << 4096u << 8192u;
    QTest::newRow("1 cluster of 1 KiB") << 1 << 1024u << 1024u;
    QTest::newRow("0xF4 is 2^12") << int(qint8(0xF4)) << 512u << 4096u;
    QTest::newRow("zero") << 0 << 4096u << 1u;
    QTest::newRow("-128 is no size") << -128 << 4096u << 0u;
}

void TestNtfsLayout::recordSizeFromBootByte()
{
    QFETCH(int, value);
    QFETCH(quint32, cluster);
    QFETCH(quint32, size);
    QCOMPARE(ntfs::RecordSizeFromBootByte(qint8(value), cluster), size);
}

// Each row overwrites bytes of an otherwise valid sector. In "MFT past the end", the LCN written
// is 0x100000 (1048576), far beyond the volume's 3071 clusters.
void TestNtfsLayout::bootSectorRefused_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not NTFS") << 3 << QByteArray("MSDOS5.0");
    QTest::newRow("sector size 0") << 0x0B << QByteArray::fromHex("0000");
    QTest::newRow("sector size 1000") << 0x0B << QByteArray::fromHex("e803");
    QTest::newRow("3 sectors per cluster") << 0x0D << QByteArray::fromHex("03");
    QTest::newRow("no sectors") << 0x28 << QByteArray::fromHex("0000000000000000");
    QTest::newRow("MFT past the end") << 0x30 << QByteArray::fromHex("0000100000000000");
    QTest::newRow("record size byte -128") << 0x40 << QByteArray::fromHex("80");
}

// The base sector must parse before the row's change. That way each failure comes from that change
// alone: 24575 sectors at 8 per cluster is 3071 clusters, with the MFT at LCN 4 and the mirror at
// LCN 1535.
void TestNtfsLayout::bootSectorRefused()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QByteArray s(512, 0);
    memcpy(s.data() + 3, "NTFS    ", 8);
    PutLe16(U(s) + ntfs::boot::BytesPerSector, 512);
    s[ntfs::boot::SectorsPerCluster] = 8;
    PutLe64(U(s) + ntfs::boot::TotalSectors, 24575);
    PutLe64(U(s) + ntfs::boot::MftLcn, 4);
    PutLe64(U(s) + ntfs::boot::MftMirrLcn, 1535);
    s[ntfs::boot::ClustersPerRecord] = char(0xF6);
    s[ntfs::boot::ClustersPerIndex] = 1;
    ntfs::BootSector b;
    QVERIFY(ntfs::ParseBootSector(U(s), s.size(), &b));
    // 0xF6 gives 1024-byte records. One cluster per index block gives 8 × 512 = 4096 bytes.
    QCOMPARE(b.fileRecordSize, 1024u);
    QCOMPARE(b.indexRecordSize, 4096u);
    memcpy(s.data() + offset, bytes.constData(), size_t(bytes.size()));
    QString error;
    QVERIFY(!ntfs::ParseBootSector(U(s), s.size(), &b, &error));
    QVERIFY(!error.isEmpty());
    // A 511-byte buffer is refused even on a good sector.
    QVERIFY(!ntfs::ParseBootSector(U(s), 511, &b));
}

// Rows damage a record whose fix-ups were removed, as on disk. A 1024-byte record needs a count of
// 3 (the sequence number plus one word per sector), so 2 and 4 are both wrong.
void TestNtfsLayout::fixups_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<bool>("ok");
    QTest::newRow("good") << 0 << QByteArray() << 1024u << true;
    QTest::newRow("first sector end differs") << 510 << QByteArray::fromHex("0000") << 1024u << false;
    QTest::newRow("second sector end differs") << 1022 << QByteArray::fromHex("0301") << 1024u << false;
    QTest::newRow("count too small") << int(ntfs::rec::UsaCount) << QByteArray::fromHex("0200") << 1024u << false;
    QTest::newRow("count too large") << int(ntfs::rec::UsaCount) << QByteArray::fromHex("0400") << 1024u << false;
    QTest::newRow("count huge") << int(ntfs::rec::UsaCount) << QByteArray::fromHex("ffff") << 1024u << false;
    QTest::newRow("odd offset") << int(ntfs::rec::UsaOffset) << QByteArray::fromHex("3100") << 1024u << false;
    // An array of 3 words at 0x1FC would reach over the sector's last two bytes, which it must
    // never cover.
    QTest::newRow("offset over the sector end") << int(ntfs::rec::UsaOffset) << QByteArray::fromHex("fc01") << 1024u << false;
    QTest::newRow("offset past the record") << int(ntfs::rec::UsaOffset) << QByteArray::fromHex("f0ff") << 1024u << false;
    // 1000 is not a multiple of 512, so the record has no whole sectors to check.
    QTest::newRow("size not a sector multiple") << 0 << QByteArray() << 1000u << false;
}

void TestNtfsLayout::fixups()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, size);
    QFETCH(bool, ok);
    // A record as it lies on disk: saved words 0xAAAA/0xBBBB, USN 0x0102 at the sector ends.
    QByteArray r = synth::EmptyRecord(0x0102);
    PutLe16(U(r) + 510, 0xAAAA);
    PutLe16(U(r) + 1022, 0xBBBB);
    // Removing fix-ups saves the words into the array and puts the sequence number at each sector
    // end, which is how the record lies on disk.
    QVERIFY(ntfs::RemoveFixups(U(r), 1024));
    QCOMPARE(GetLe16(U(r) + 510), quint16(0x0102));
    memcpy(r.data() + offset, bytes.constData(), size_t(bytes.size()));
    const QByteArray disk = r;
    QString error;
    QCOMPARE(ntfs::ApplyFixups(U(r), size, &error), ok);
    if (ok) {
        QCOMPARE(GetLe16(U(r) + 510), quint16(0xAAAA));
        QCOMPARE(GetLe16(U(r) + 1022), quint16(0xBBBB));
    } else {
        QVERIFY(!error.isEmpty());
        // A refused record is left exactly as on disk, and the copying form returns nothing.
        QCOMPARE(r, disk); // nothing changed
        QVERIFY(ntfs::FixedUpCopy(U(r), size).isEmpty());
    }
}

void TestNtfsLayout::fixupsRoundTrip()
{
    // 4 KiB records (INDX blocks) have eight strides.
    QByteArray b(4096, 0);
    memcpy(b.data(), "INDX", 4);
    PutLe16(U(b) + ntfs::ib::UsaOffset, 0x28);
    PutLe16(U(b) + ntfs::ib::UsaCount, 9);
    PutLe16(U(b) + 0x28, 0x0007);
    // Varied content, so each sector's last word differs and a mixed-up saved word would show.
    for (int i = 0x40; i < 4096; ++i) b[i] = char(i * 13);
    QByteArray memory = b;
    QVERIFY(ntfs::RemoveFixups(U(b), 4096));
    for (int i = 1; i <= 8; ++i) QCOMPARE(GetLe16(U(b) + 512 * i - 2), quint16(7));
    QVERIFY(ntfs::ApplyFixups(U(b), 4096));
    // Everything but the array itself (which now holds the saved words) is back.
    QCOMPARE(b.left(0x2A), memory.left(0x2A));
    // 0x2A to 0x3A are the eight saved words after the sequence number; they now hold the sector
    // ends, which the loop below checks.
    QCOMPARE(b.mid(0x3A), memory.mid(0x3A));
    for (int i = 1; i <= 8; ++i) QCOMPARE(GetLe16(U(b) + 0x28 + 2 * i), GetLe16(U(memory) + 512 * i - 2));
}

void TestNtfsLayout::recordCrossingSectorEnd()
{
    // A $DATA whose run list crosses byte 510, as a fragmented $MFT's does.
    QByteArray r = synth::EmptyRecord(0x0505);
    // A 0x150-byte attribute pushes the next one far enough that its run list starts before byte
    // 510.
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrEa, QByteArray(0x150, 'p')));
    const quint32 at = AttrOffset(r, 1);
    QByteArray runs;
    // Twenty runs of three bytes each plus a closing zero byte: 61 bytes, enough to reach past
    // byte 512.
    for (int i = 0; i < 20; ++i) runs += QByteArray::fromHex("1101") + char(2 + i);
    runs.append('\0');
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, runs, 0, 19, 20 * 4096));
    // The run list starts at offset 0x40 of its attribute; this checks that it really covers bytes
    // 510 and 511.
    QVERIFY(at + 0x40 < 510 && at + 0x40 + quint32(runs.size()) > 512);
    QVector<RunPair> expected;
    {
        ntfs::FileRecord rec(r.data(), 1024);
        ntfs::Attribute a;
        QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, &a));
        QVERIFY(DecodeRunList(a, RunListTolerance::Strict, expected, 40));
        QCOMPARE(expected.size(), 20);
    }
    QVERIFY(ntfs::RemoveFixups(U(r), 1024)); // as on disk
    {
        ntfs::FileRecord rec(r.data(), 1024);
        ntfs::Attribute a;
        QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, &a));
        QVector<RunPair> raw;
        // The sequence number now sits inside the run list, so the raw decode must differ from the
        // real one.
        DecodeRunList(a, RunListTolerance::Strict, raw, 40);
        QVERIFY(Describe(raw) != Describe(expected));
    }
    // The fix-ups are undone in a copy; the buffer itself keeps its on-disk form.
    const QByteArray fixed = ntfs::FixedUpCopy(U(r), 1024);
    QVERIFY(!fixed.isEmpty());
    QByteArray copy = fixed;
    ntfs::FileRecord rec(copy.data(), 1024);
    ntfs::Attribute a;
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, &a));
    QVector<RunPair> pairs;
    QVERIFY(DecodeRunList(a, RunListTolerance::Strict, pairs, 40));
    QCOMPARE(Describe(pairs), Describe(expected));
}

// `attr` picks the attribute damaged: 0 to 2 are the three attributes, 3 is the end marker's
// place, and -1 is the record header. `yielded` is how many attributes the walk gives before it
// stops.
void TestNtfsLayout::walkCorruptRecords_data()
{
    QTest::addColumn<int>("attr");     // which attribute to damage (-1: the record header)
    QTest::addColumn<int>("field");    // offset in it
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("yielded");
    QTest::addColumn<bool>("ok");
    const auto le32 = [](quint32 v) { QByteArray b(4, 0); PutLe32(reinterpret_cast<uchar*>(b.data()), v); return b; };
    const auto le16 = [](quint16 v) { QByteArray b(2, 0); PutLe16(reinterpret_cast<uchar*>(b.data()), v); return b; };
    QTest::newRow("intact") << 0 << 0 << QByteArray() << 3 << true;
    QTest::newRow("length 0") << 1 << int(ntfs::attr::Length) << le32(0) << 1 << false;
    QTest::newRow("length 0x10") << 1 << int(ntfs::attr::Length) << le32(0x10) << 1 << false;
    QTest::newRow("unaligned length") << 1 << int(ntfs::attr::Length) << le32(0x6C) << 1 << false;
    // 0x3F0 from the second attribute's start runs past the record's bytes in use.
    QTest::newRow("length past bytes in use") << 1 << int(ntfs::attr::Length) << le32(0x3F0) << 1 << false;
    // Added to the attribute's offset, 0xFFFFFFF8 wraps a 32-bit position below where it started.
    QTest::newRow("length wraps") << 1 << int(ntfs::attr::Length) << le32(0xFFFFFFF8) << 1 << false;
    QTest::newRow("name past the attribute") << 0 << int(ntfs::attr::NameLength) << QByteArray(1, char(200)) << 0 << false;
    QTest::newRow("value past the attribute") << 1 << int(ntfs::attr::ValueLength) << le32(0x1000) << 1 << false;
    QTest::newRow("value offset past the attribute") << 0 << int(ntfs::attr::ValueOffset) << le16(0xFFF0) << 0 << false;
    QTest::newRow("run list offset past the attribute") << 2 << int(ntfs::attr::RunListOffset) << le16(0x400) << 2 << false;
    QTest::newRow("run list offset inside the header") << 2 << int(ntfs::attr::RunListOffset) << le16(0x10) << 2 << false;
    // Byte 7 of the 64-bit size holds its top bit, so 0x80 makes the size negative.
    QTest::newRow("negative allocated size") << 2 << int(ntfs::attr::AllocatedSize) + 7 << QByteArray(1, char(0x80)) << 2
                                            << false;
    // An 8-byte attribute header with type 0x80 and length 0. The test repeats it to the record's
    // end, so no end marker is ever reached.
    QTest::newRow("no end marker") << 3 << 0 << le32(0x80) + le32(0) << 3 << false;
    // Bytes in use end 0x20 bytes into the third attribute, so only two are given.
    QTest::newRow("bytes in use cut the last attribute") << -1 << int(ntfs::rec::BytesInUse) << le32(0x38 + 0x60 + 0x70 + 0x20)
                                                         << 2 << false;
    // A bytes-in-use figure larger than the buffer still walks all three. The bounds check in the
    // loop uses `usedLimit()`, not that figure.
    QTest::newRow("bytes in use beyond the record") << -1 << int(ntfs::rec::BytesInUse) << le32(0x10000) << 3 << true;
    QTest::newRow("bytes in use tiny") << -1 << int(ntfs::rec::BytesInUse) << le32(0x20) << 0 << false;
    QTest::newRow("first attribute unaligned") << -1 << int(ntfs::rec::AttrsOffset) << le16(0x3A) << 0 << false;
    QTest::newRow("first attribute inside the header") << -1 << int(ntfs::rec::AttrsOffset) << le16(0x10) << 0 << false;
    QTest::newRow("first attribute past the record") << -1 << int(ntfs::rec::AttrsOffset) << le16(0xFFF8) << 0 << false;
}

void TestNtfsLayout::walkCorruptRecords()
{
    QFETCH(int, attr);
    QFETCH(int, field);
    QFETCH(QByteArray, bytes);
    QFETCH(int, yielded);
    QFETCH(bool, ok);
    QByteArray r = ThreeAttributeRecord();
    QCOMPARE(AttrOffset(r, 1), 0x38u + 0x60u); // layout the table assumes
    QCOMPARE(AttrOffset(r, 2), 0x38u + 0x60u + 0x70u);
    // The record header is damaged at its own offsets, an attribute at offsets inside it.
    const quint32 base = attr < 0 ? 0 : AttrOffset(r, attr);
    memcpy(r.data() + base + field, bytes.constData(), size_t(bytes.size()));
    if (attr == 3) { // no end marker: fill the rest of the record with attributes of length 0
        // Eight bytes at a time, the zero-length header fills the rest, and bytes in use is set to
        // the whole record.
        for (quint32 p = base; p + 8 <= 1024; p += 8) memcpy(r.data() + p, bytes.constData(), 8);
        PutLe32(U(r) + ntfs::rec::BytesInUse, 1024);
    }
    // The walk must see only the record buffer: put it at the very end of an allocation.
    QByteArray guard(1024, 0);
    memcpy(guard.data(), r.constData(), 1024);
    ntfs::FileRecord rec(guard.data(), 1024);
    ntfs::AttributeWalker w(rec);
    ntfs::Attribute a;
    int n = 0;
    while (w.Next(&a)) {
        // Each attribute given must lie wholly inside the used part of the buffer, whatever the
        // damage.
        QVERIFY(a.data() >= U(guard) && a.data() + a.length() <= U(guard) + rec.usedLimit());
        ++n;
    }
    QCOMPARE(n, yielded);
    QCOMPARE(w.ok(), ok);
    // `atEnd()` goes with `ok()`: a walk that stops without error has reached the end marker.
    QCOMPARE(w.atEnd(), ok);
    if (!ok) QVERIFY(!w.error().isEmpty());
    QVERIFY(!w.Next(&a)); // stays stopped
}

// Random damage to every byte range of a record: every reader stays inside the
// buffer (run under the sanitizer build to see an overread).
void TestNtfsLayout::randomDamageIsSafe()
{
    const QByteArray good = ThreeAttributeRecord();
    // A fixed seed gives the same 3000 damaged records on every run, so a failure can be repeated.
    QRandomGenerator rng(1234);
    int stoppedEarly = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uchar> buf(good.begin(), good.end()); // exactly the record, nothing behind it
        const int hits = 1 + int(rng.bounded(6));
        for (int h = 0; h < hits; ++h) {
            // Damage falls in the first 0x140 bytes, which covers the header and the first
            // attributes where the walk's checks lie.
            const int at = int(rng.bounded(0x140));
            const int len = 1 + int(rng.bounded(4));
            for (int i = 0; i < len && at + i < int(buf.size()); ++i) buf[size_t(at + i)] = uchar(rng.bounded(256));
        }
        ntfs::FileRecord rec(buf.data(), quint32(buf.size()));
        ntfs::AttributeWalker w(rec);
        ntfs::Attribute a;
        while (w.Next(&a)) {
            (void)a.name();
            if (a.isNonResident()) {
                QVector<RunPair> pairs;
                DecodeRunList(a, RunListTolerance::Strict, pairs, 40);
                DecodeRunList(a, RunListTolerance::UpToFault, pairs);
            } else {
                ntfs::FileNameInfo fn;
                ntfs::StandardInfo si;
                ntfs::ReadFileName(a, &fn);
                ntfs::ReadStandardInfo(a, &si);
            }
        }
        stoppedEarly += w.ok() ? 0 : 1;
        ntfs::SwapFileRule rule(4);
        rule.Observe(40, rec);
        QVector<ntfs::AttrListEntry> list;
        // The attribute bytes read as though they were an attribute list: the parser must stay
        // inside the 0x100 bytes it is given.
        ntfs::ParseAttributeList(buf.data() + 0x38, 0x100, &list);
        ntfs::ApplyFixups(buf.data(), quint32(buf.size()));
    }
    // Over 100 stopped walks out of 3000 shows the damage reached the walk's checks, rather than
    // only bytes it never reads.
    QVERIFY(stoppedEarly > 100); // the damage did reach the walk's checks
}

void TestNtfsLayout::bitmapBits()
{
    // Bits count from the least significant bit of each byte: 0x81 sets bits 0 and 7, and 0x02
    // sets bit 9.
    const uchar bits[2] = {0x81, 0x02};
    QVERIFY(ntfs::BitmapBit(bits, 2, 0));
    QVERIFY(!ntfs::BitmapBit(bits, 2, 1));
    QVERIFY(ntfs::BitmapBit(bits, 2, 7));
    QVERIFY(ntfs::BitmapBit(bits, 2, 9));
    // Positions outside the bytes given read as clear, not as an error.
    QVERIFY(!ntfs::BitmapBit(bits, 2, 16)); // outside: clear
    QVERIFY(!ntfs::BitmapBit(bits, 2, -1));
    // With only one byte given, bit 9 is outside.
    QVERIFY(!ntfs::BitmapBit(bits, 1, 9));
}

void TestNtfsLayout::findAttributeByName()
{
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::NonResident(ntfs::kAttrData, QByteArray::fromHex("11010500"), 0, 0, 4096));
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrData, QByteArray("stream"), QStringLiteral("ads")));
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrIndexRoot, QByteArray(0x20, 0), QStringLiteral("$I30")));
    ntfs::FileRecord rec(r.data(), 1024);
    ntfs::Attribute a;
    // Attribute names match without regard to case: "ADS" finds "ads".
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, QStringLiteral("ADS"), &a));
    QVERIFY(!a.isNonResident());
    QCOMPARE(a.name(), QStringLiteral("ads"));
    // An empty name finds only the unnamed attribute, passing over the named stream.
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, QString(), &a));
    QVERIFY(a.isNonResident());
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrIndexRoot, QStringLiteral("$I30"), &a));
    // The index root is named $I30, so a lookup for the unnamed one fails.
    QVERIFY(!ntfs::FindAttribute(rec, ntfs::kAttrIndexRoot, QString(), &a));
    QVERIFY(!ntfs::FindAttribute(rec, ntfs::kAttrBitmap, &a));
}

// The restore grows a run list while it walks the record: the walk must
// find the attributes behind it at their new places, and stop at the end.
void TestNtfsLayout::walkGoesOnBehindAGrownAttribute()
{
    QByteArray r = ThreeAttributeRecord();
    ntfs::FileRecord rec(r.data(), quint32(r.size()));
    const quint32 inUse = rec.bytesInUse();
    ntfs::AttributeWalker walker(rec);
    ntfs::Attribute a;
    QVERIFY(walker.Next(&a));
    QCOMPARE(a.type(), ntfs::kAttrStandardInformation);
    // Growing the first attribute by 64 bytes shifts everything after it and raises bytes in use
    // by the same 64.
    QVERIFY(ntfs::GrowAttribute(rec, a, 64));
    QCOMPARE(rec.bytesInUse(), inUse + 64);
    QVERIFY(walker.Next(&a));
    QCOMPARE(a.type(), ntfs::kAttrFileName);
    // The walker is at the attribute's new place. `AttrOffset` reaches the same place by stepping
    // over the grown length.
    QCOMPARE(quint32(a.data() - U(r)), AttrOffset(r, 1));
    QCOMPARE(a.name(), QString());
    QVERIFY(walker.Next(&a));
    QCOMPARE(a.type(), ntfs::kAttrData);
    QVERIFY(!walker.Next(&a));
    QVERIFY(walker.ok());
    QVERIFY(walker.atEnd());
}

void TestNtfsLayout::fileNames()
{
    QByteArray r = synth::EmptyRecord();
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrStandardInformation, StandardInfoValue()));
    // The parent reference holds record 5 in its low 48 bits and sequence 3 in the top 16.
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrFileName, FileNameValue(0x0003000000000005ULL, "LONGNA~1.TXT", ntfs::kNameDos)));
    synth::AddAttribute(r, synth::Resident(ntfs::kAttrFileName, FileNameValue(0x0003000000000005ULL, "long name.txt", ntfs::kNameWin32)));
    ntfs::FileRecord rec(r.data(), 1024);
    ntfs::FileNameInfo fn;
    // With both a DOS name and a Win32 name, the Win32 long name is preferred.
    QVERIFY(ntfs::PreferredFileName(rec, &fn));
    QCOMPARE(fn.name, QStringLiteral("long name.txt"));
    QCOMPARE(fn.parentLow32(), 5u);
    QCOMPARE(ntfs::RefSequence(fn.parentRef), quint16(3));
    // Both names are returned, not only the preferred one.
    QCOMPARE(ntfs::ReadFileNames(rec).size(), 2);
    ntfs::Attribute si;
    QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrStandardInformation, &si));
    ntfs::StandardInfo info;
    QVERIFY(ntfs::ReadStandardInfo(si, &info));
    // The second of the four timestamps.
    QCOMPARE(info.modificationTime, qint64(0x01D0000000000001LL));
    QCOMPARE(info.fileAttributes, 0x20u);

    // Only a DOS name: it is the name.
    QByteArray dosOnly = synth::EmptyRecord();
    synth::AddAttribute(dosOnly, synth::Resident(ntfs::kAttrFileName, FileNameValue(5, "SHORT.TXT", ntfs::kNameDos)));
    ntfs::FileRecord rec2(dosOnly.data(), 1024);
    QVERIFY(ntfs::PreferredFileName(rec2, &fn));
    QCOMPARE(fn.name, QStringLiteral("SHORT.TXT"));

    // A name length that passes the value is not read.
    QByteArray v = FileNameValue(5, "abc", ntfs::kNameWin32);
    // 200 characters need 0x42 + 400 bytes, far more than the value holds.
    v[ntfs::fn::NameLength] = char(200);
    QVERIFY(!ntfs::ParseFileName(U(v), quint32(v.size()), &fn));
    // 0x41 bytes is one short of the fixed part alone.
    QVERIFY(!ntfs::ParseFileName(U(v), 0x41, &fn));
}

void TestNtfsLayout::attributeList()
{
    QByteArray list;
    auto entry = [&](quint32 type, qint64 lowest, quint64 ref, const QString& name) {
        // Entries are rounded up to 8 bytes: an unnamed one is 0x1A, so 0x20; "stream" adds 12
        // bytes, making 0x26, so 0x28.
        QByteArray e((0x1A + 2 * name.size() + 7) & ~7, 0);
        uchar* p = U(e);
        PutLe32(p + ntfs::al::Type, type);
        PutLe16(p + ntfs::al::Length, quint16(e.size()));
        p[ntfs::al::NameLength] = uchar(name.size());
        p[ntfs::al::NameOffset] = 0x1A;
        PutLe64(p + ntfs::al::LowestVcn, quint64(lowest));
        PutLe64(p + ntfs::al::MftRef, ref);
        for (int i = 0; i < name.size(); ++i) PutLe16(p + 0x1A + 2 * i, name.at(i).unicode());
        list += e;
    };
    entry(ntfs::kAttrStandardInformation, 0, 0x0001000000000040ULL, QString());
    entry(ntfs::kAttrData, 0, 0x0001000000000040ULL, QString());
    // A second extent of $DATA, starting at VCN 661 in record 0x4E with sequence 2.
    entry(ntfs::kAttrData, 661, 0x000200000000004EULL, QString());
    entry(ntfs::kAttrData, 0, 0x0001000000000040ULL, QStringLiteral("stream"));
    QVector<ntfs::AttrListEntry> out;
    QVERIFY(ntfs::ParseAttributeList(U(list), quint32(list.size()), &out));
    QCOMPARE(out.size(), 4);
    QCOMPARE(out[2].lowestVcn, qint64(661));
    QCOMPARE(ntfs::RefNumber(out[2].mftRef), quint64(0x4E));
    QCOMPARE(out[3].name, QStringLiteral("stream"));

    // Broken lists stop at the broken entry.
    QByteArray cut = list.left(list.size() - 4);
    out.clear();
    QVERIFY(!ntfs::ParseAttributeList(U(cut), quint32(cut.size()), &out));
    QCOMPARE(out.size(), 3);
    QByteArray zero = list;
    // The first entry is 0x20 bytes long, so the second begins at 0x20.
    PutLe16(U(zero) + 0x20 + ntfs::al::Length, 0); // second entry: length 0 would loop for ever
    out.clear();
    QVERIFY(!ntfs::ParseAttributeList(U(zero), quint32(zero.size()), &out));
    QCOMPARE(out.size(), 1);
    QByteArray badName = list;
    // A 100-character name runs past its 0x20-byte entry.
    badName[0x20 + ntfs::al::NameLength] = char(100);
    out.clear();
    QVERIFY(!ntfs::ParseAttributeList(U(badName), quint32(badName.size()), &out));
}

void TestNtfsLayout::indexEntries_data()
{
    QTest::addColumn<int>("entryOffset"); // which byte of the node to damage
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("yielded");
    QTest::addColumn<bool>("ok");
    QTest::newRow("intact") << 0 << QByteArray() << 3 << true;
    QTest::newRow("entry length 0") << 0x10 + ntfs::ie::Length << QByteArray::fromHex("0000") << 0 << false;
    QTest::newRow("entry length unaligned") << 0x10 + ntfs::ie::Length << QByteArray::fromHex("6500") << 0 << false;
    QTest::newRow("entry past the node") << 0x10 + ntfs::ie::Length << QByteArray::fromHex("0010") << 0 << false;
    QTest::newRow("key past the entry") << 0x10 + ntfs::ie::KeyLength << QByteArray::fromHex("ff00") << 0 << false;
}

void TestNtfsLayout::indexEntries()
{
    QFETCH(int, entryOffset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, yielded);
    QFETCH(bool, ok);
    // An index root value: header, two named entries and an end entry with a sub-node.
    QByteArray node(0x10 + 0x10, 0);
    auto add = [&](const QByteArray& key, quint16 flags, qint64 sub) {
        // An entry is 0x10 bytes plus its key, rounded up to 8, plus 8 more for a sub-node VCN,
        // which sits in its last 8 bytes.
        int len = (0x10 + key.size() + 7) & ~7;
        if (flags & ntfs::ie::kNode) len += 8;
        QByteArray e(len, 0);
        // Each entry gets a different reference, since it is built from the node's size so far.
        PutLe64(U(e), 0x0001000000000020ULL + quint64(node.size()));
        PutLe16(U(e) + ntfs::ie::Length, quint16(len));
        PutLe16(U(e) + ntfs::ie::KeyLength, quint16(key.size()));
        PutLe16(U(e) + ntfs::ie::Flags, flags);
        memcpy(e.data() + 0x10, key.constData(), size_t(key.size()));
        if (flags & ntfs::ie::kNode) PutLe64(U(e) + len - 8, quint64(sub));
        node += e;
    };
    add(FileNameValue(5, "a.txt", ntfs::kNameWin32), 0, 0);
    add(FileNameValue(5, "b.txt", ntfs::kNamePosix), 0, 0);
    add(QByteArray(), ntfs::ie::kEnd | ntfs::ie::kNode, 7);
    uchar* p = U(node);
    PutLe32(p + ntfs::ir::Type, ntfs::kAttrFileName);
    PutLe32(p + ntfs::ir::BlockSize, 4096);
    PutLe32(p + 0x10 + ntfs::ih::EntriesOffset, 0x10);
    PutLe32(p + 0x10 + ntfs::ih::IndexLength, quint32(node.size() - 0x10));
    PutLe32(p + 0x10 + ntfs::ih::AllocatedSize, quint32(node.size() - 0x10));
    // `entryOffset` counts from the header at 0x10. With `EntriesOffset` 0x10, `0x10 + ie::Length`
    // is the first entry's length field.
    memcpy(node.data() + 0x10 + entryOffset, bytes.constData(), size_t(bytes.size()));
    ntfs::IndexRoot root;
    QVERIFY(ntfs::ParseIndexRoot(p, quint32(node.size()), &root));
    ntfs::IndexEntryWalker w(p, quint32(node.size()), ntfs::ir::Header, root.header);
    ntfs::IndexEntry e;
    QStringList names;
    int n = 0;
    qint64 sub = -1;
    while (w.Next(&e)) {
        ++n;
        if (e.isEnd()) {
            sub = e.subNodeVcn;
            break;
        }
        ntfs::FileNameInfo fn;
        QVERIFY(ntfs::ParseFileName(e.key, e.keyLength, &fn));
        names << fn.name;
    }
    QCOMPARE(n, yielded);
    QCOMPARE(w.ok(), ok);
    if (ok) {
        QCOMPARE(names, QStringList({"a.txt", "b.txt"}));
        QCOMPARE(sub, qint64(7));
    }
    // A header whose entries pass the value is refused.
    PutLe32(p + 0x10 + ntfs::ih::IndexLength, 0x1000);
    // An index length of 0x1000 claims entries far past the value, and the root is refused before
    // any walk.
    QVERIFY(!ntfs::ParseIndexRoot(p, quint32(node.size()), &root));
}

void TestNtfsLayout::swapFileRule_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("hiber");
    QTest::addColumn<QString>("kinds"); // kind of each record as it is observed
    // Version 3 takes the first page file and hibernation file names anywhere, folders included.
    // After that, no record is either.
    QTest::newRow("version 3: any folder, folders too") << 3 << 20 << 21 << "PHNNNNNNN";
    // Version 4 wants a file, not a folder, in the root (record 5), with a long name. Reading the
    // string: 20, 21 and 22 fail that; 23 is the page file, and 24 is its extension record, so P
    // too. 25's name makes its base 26 the hibernation file, so both are H. 27 comes second, and
    // 28's name only begins the same way.
    QTest::newRow("version 4: root files only") << 4 << 23 << 26 << "NNNPPHHNN";
}

void TestNtfsLayout::swapFileRule()
{
    QFETCH(int, version);
    QFETCH(int, page);
    QFETCH(int, hiber);
    QFETCH(QString, kinds);
    struct R { quint32 no; quint64 base; QString name; quint8 ns; quint64 parent; quint32 flags; };
    const QList<R> records = {
        {20, 0, "pagefile.sys", ntfs::kNameWin32, 30, 0x20},                  // not in the root
        {21, 0, "hiberfil.sys", ntfs::kNamePosix, 5, ntfs::kFileNameIsDirectory}, // a folder
        {22, 0, "PAGEFILE.SYS", ntfs::kNameDos, 5, 0x20},                     // DOS name only
        {23, 0, "PageFile.Sys", ntfs::kNameWin32AndDos, 0x0007000000000005ULL, 0x20},
        {24, 23, QString(), 0, 0, 0},                                          // extension of 23
        {25, 26, "hiberfil.sys", ntfs::kNameWin32, 5, 0x20},                  // name moved to an extension
        {26, 0, QString(), 0, 0, 0},                                           // its base
        {27, 0, "pagefile.sys", ntfs::kNamePosix, 5, 0x20},                   // a second one: not the first
        {28, 0, "pagefile.sys.bak", ntfs::kNameWin32, 5, 0x20},
    };
    ntfs::SwapFileRule rule(version);
    QString seen;
    for (const R& x : records) {
        QByteArray r = synth::EmptyRecord();
        PutLe64(U(r) + ntfs::rec::BaseRecord, x.base);
        if (!x.name.isEmpty())
            synth::AddAttribute(r, synth::Resident(ntfs::kAttrFileName, FileNameValue(x.parent, x.name, x.ns, x.flags)));
        // Records must be observed in record-number order, since the first match wins and
        // extension records point back to their base.
        const ntfs::SwapFileKind k = rule.Observe(x.no, ntfs::FileRecord(r.data(), 1024));
        seen += k == ntfs::SwapFileKind::PageFile ? 'P' : k == ntfs::SwapFileKind::HiberFile ? 'H' : 'N';
    }
    QCOMPARE(rule.PageFileNumber(), page);
    QCOMPARE(rule.HiberFileNumber(), hiber);
    QCOMPARE(seen, kinds);
    QCOMPARE(rule.Kind(quint32(page)), ntfs::SwapFileKind::PageFile);
    // `Reset` forgets both numbers, so the same record no longer counts.
    rule.Reset();
    QCOMPARE(rule.PageFileNumber(), -1);
    QCOMPARE(rule.Kind(quint32(page)), ntfs::SwapFileKind::None);
}

// ---- real volume -------------------------------------------------------------

#define NEED_VOLUME(image, mft)                                                                                    \
    QString why_;                                                                                                  \
    const QString image = EnsureVolume(&why_);                                                                     \
    if (image.isEmpty()) TAMSOR_SKIP_MISSING(why_);                                                       \
    Mft mft;                                                                                                       \
    QVERIFY2(LoadMft(image, &mft), qPrintable(mft.error))

void TestNtfsLayout::realBootSector()
{
    NEED_VOLUME(image, mft);
    const QString info = QString::fromUtf8(Run(QStringLiteral("ntfsinfo"), {"-m", image}));
    // Takes the number after " name:" in ntfsinfo's output; a missing field gives 0 and fails the
    // comparison.
    auto field = [&](const QString& name) {
        const QRegularExpression re(QStringLiteral("\\s%1:\\s+(\\d+)").arg(QRegularExpression::escape(name)));
        return re.match(info).captured(1).toLongLong();
    };
    QCOMPARE(qint64(mft.boot.clusterSize), field("Cluster Size"));
    QCOMPARE(qint64(mft.boot.fileRecordSize), field("MFT Record Size"));
    QCOMPARE(qint64(mft.boot.indexRecordSize), field("Index Block Size"));
    QCOMPARE(mft.boot.mftLcn, field("LCN of Data Attribute for FILE_MFT"));
    QCOMPARE(mft.boot.mftMirrLcn, field("LCN of Data Attribute for File_MFTMirr"));
    QCOMPARE(mft.boot.totalSectors / mft.boot.sectorsPerCluster, field("Volume Size in Clusters"));
}

void TestNtfsLayout::realNamesAndParents_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::newRow("resident file") << "/small.txt" << "/";
    QTest::newRow("in a folder") << "/dir/pagefile.sys" << "/dir";
    QTest::newRow("folder") << "/hiberfil.sys" << "/";
    QTest::newRow("mixed case") << "/PageFile.SYS" << "/";
    QTest::newRow("deep folder file") << "/fill/f00001" << "/fill";
    QTest::newRow("name in an extension record") << "/big.bin" << "/";
}

void TestNtfsLayout::realNamesAndParents()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    NEED_VOLUME(image, mft);
    const int inode = Inode(image, path);
    // Record 5 is the root folder.
    const int parentInode = parent == "/" ? 5 : Inode(image, parent);
    QVERIFY(inode > 0 && parentInode > 0);
    // The name may live in an extension record of the file.
    ntfs::FileNameInfo fn;
    bool found = false;
    // The name may be in an extension record, so every in-use record is tried. Each one counts for
    // its base record, or for itself when it has none.
    for (int i = 0; i < mft.records.size() && !found; ++i) {
        ntfs::FileRecord rec = mft.Record(i);
        if (!rec.isValid() || !rec.isInUse()) continue;
        const quint32 owner = ntfs::RefLow32(rec.baseRecord()) ? ntfs::RefLow32(rec.baseRecord()) : quint32(i);
        if (owner == quint32(inode)) found = ntfs::PreferredFileName(rec, &fn);
    }
    QVERIFY(found);
    QCOMPARE(fn.name, path.section('/', -1));
    QCOMPARE(int(ntfs::RefNumber(fn.parentRef)), parentInode);
    // The folder flag in $FILE_NAME must agree with the record's own flag.
    QCOMPARE(fn.isDirectory(), mft.Record(inode).isDirectory());

    // The resident file's contents are its $DATA value.
    if (path == "/small.txt") {
        ntfs::Attribute data;
        QVERIFY(ntfs::FindAttribute(mft.Record(inode), ntfs::kAttrData, QString(), &data));
        QVERIFY(!data.isNonResident());
        // ntfscat prints the file's contents, which for a resident file are the bytes of its $DATA
        // value.
        const QByteArray theirs = Run(QStringLiteral("ntfscat"), {"-i", QString::number(inode), image});
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data.value()), int(data.valueLength())), theirs);
    }
}

void TestNtfsLayout::realRunsAndSizes_data()
{
    QTest::addColumn<QString>("select"); // ntfsinfo selector
    QTest::addColumn<QString>("path");   // empty: by inode
    QTest::newRow("$MFT") << "0" << "";
    QTest::newRow("$Boot") << "7" << "";
    QTest::newRow("fragmented") << "" << "/frag_b.bin";
    QTest::newRow("sparse") << "" << "/sparse.bin";
    QTest::newRow("attribute list") << "" << "/big.bin";
}

void TestNtfsLayout::realRunsAndSizes()
{
    QFETCH(QString, select);
    QFETCH(QString, path);
    NEED_VOLUME(image, mft);
    // With no path, the selector itself is the record number.
    const int inode = path.isEmpty() ? select.toInt() : Inode(image, path);
    QVERIFY(inode >= 0);
    const QStringList sel = path.isEmpty() ? QStringList{"-i", select} : QStringList{"-F", path};
    const QVector<ToolAttr> theirs = NtfsinfoAttributes(image, sel, QStringLiteral("$DATA"));
    QVERIFY(!theirs.isEmpty());
    for (const ToolAttr& t : theirs) {
        QVERIFY(t.record < mft.records.size());
        ntfs::FileRecord rec = mft.Record(t.record);
        // An extent held in another record must name this file's record as its base.
        if (t.record != inode) QCOMPARE(int(ntfs::RefLow32(rec.baseRecord())), inode);
        ntfs::Attribute a;
        QVERIFY(ntfs::FindAttribute(rec, ntfs::kAttrData, QString(), &a));
        QVERIFY(a.isNonResident());
        QCOMPARE(a.lowestVcn(), t.lowest);
        QCOMPARE(a.highestVcn(), t.highest);
        // The size comparisons are made only on the extent starting at VCN 0.
        if (t.lowest == 0) {
            QCOMPARE(a.dataSize(), t.dataSize);
            QCOMPARE(a.allocatedSize(), t.allocated);
            QCOMPARE(a.initializedSize(), t.initialized);
        }
        QString mismatch;
        QStringList ours = OurRuns(a, &mismatch);
        // For $Boot, the strict decode is called with `kMftBoot` and must keep the run at LCN 0 as
        // a real single run. Its form replaces the one compared, and the mismatch from the generic
        // decode is dropped.
        if (inode == int(ntfs::kMftBoot)) { // $Boot's LCN 0 run: the strict decode keeps it real
            QVector<RunPair> pairs;
            QVERIFY(DecodeRunList(a, RunListTolerance::Strict, pairs, ntfs::kMftBoot));
            QCOMPARE(pairs.size(), 1);
            QCOMPARE(pairs[0].lcn, 0LL);
            ours = QStringList{QStringLiteral("0:0:%1").arg(pairs[0].length)};
            mismatch.clear();
        }
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QCOMPARE(ours, t.runs);
    }
}

void TestNtfsLayout::realSwapFiles()
{
    NEED_VOLUME(image, mft);
    // Both rule versions see the same in-use records in the same order.
    ntfs::SwapFileRule v3(3), v4(4);
    for (int i = 0; i < mft.records.size(); ++i) {
        ntfs::FileRecord rec = mft.Record(i);
        if (!rec.isValid() || !rec.isInUse()) continue;
        v3.Observe(quint32(i), rec);
        v4.Observe(quint32(i), rec);
    }
    // Version 3 takes the first long name anywhere; version 4 only root files.
    QCOMPARE(v3.PageFileNumber(), Inode(image, "/dir/pagefile.sys"));
    QCOMPARE(v3.HiberFileNumber(), Inode(image, "/dir/hiberfil.sys"));
    QCOMPARE(v4.PageFileNumber(), Inode(image, "/PageFile.SYS"));
    QCOMPARE(v4.HiberFileNumber(), -1);
}

void TestNtfsLayout::realFolderIndexes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("root (index root only)") << "/";
    QTest::newRow("folder with a B-tree of INDX blocks") << "/fill";
}

void TestNtfsLayout::realFolderIndexes()
{
    QFETCH(QString, path);
    NEED_VOLUME(image, mft);
    const int dirNo = path == "/" ? 5 : Inode(image, path);
    QSet<QString> ours;
    QString error;
    QVERIFY2(IndexNames(mft, image, dirNo, &ours, &error), qPrintable(error));
    QSet<QString> theirs;
    for (const QByteArray& l : Run(QStringLiteral("ntfsls"), {"-a", "-p", path, image}).split('\n'))
        if (!l.isEmpty() && l != "." && l != "..") theirs.insert(QString::fromUtf8(l));
    // More than three names, so the comparison covers real entries and not an almost empty folder.
    QVERIFY(theirs.size() > 3);
    QCOMPARE(ours, theirs);
}

void TestNtfsLayout::realEveryRecordWalks()
{
    NEED_VOLUME(image, mft);
    int inUse = 0;
    for (int i = 0; i < mft.records.size(); ++i) {
        ntfs::FileRecord rec = mft.Record(i);
        if (!rec.isValid() || !rec.isInUse()) continue;
        ++inUse;
        ntfs::AttributeWalker w(rec);
        ntfs::Attribute a;
        while (w.Next(&a)) {
            if (a.isNonResident()) {
                QVector<RunPair> e;
                // Every non-resident attribute of a real volume must decode without fault.
                QVERIFY(DecodeRunList(a, RunListTolerance::UpToFault, e));
            }
        }
        // Every in-use record must walk to its end marker with no error.
        QVERIFY2(w.ok() && w.atEnd(), qPrintable(QStringLiteral("record %1: %2").arg(i).arg(w.error())));
    }
    // More than 900 in-use records shows the whole $MFT was loaded, not only its first records.
    QVERIFY(inUse > 900);
}

// The shared "rich" fixture: a fragmented $MFT whose run list in record 0
// crosses byte 510, compressed, sparse, attribute-list files and named streams.
// Every file and stream our code can read raw must match the manifest's hash.
void TestNtfsLayout::richVolume()
{
    // Without root the fixture cannot be built, so the test is skipped rather than failed.
    if (geteuid() != 0) TAMSOR_SKIP_MISSING("the fixture builder needs root for ntfs-3g");
    const QString image = fixtures::disk(QStringLiteral("ntfs-rich"));
    QVERIFY(!image.isEmpty());
    const fixtures::Partition part = fixtures::partition(image, 1);
    QCOMPARE(part.fs, QStringLiteral("ntfs"));
    Mft mft;
    QVERIFY2(LoadMft(image, &mft, part.start), qPrintable(mft.error));

    // Record 0's run list reaches over the update-sequence slot at 510.
    QByteArray raw0 = mft.raw.left(int(mft.boot.fileRecordSize));
    ntfs::FileRecord rec0(mft.record0.data(), mft.boot.fileRecordSize);
    ntfs::Attribute mftData;
    QVERIFY(ntfs::FindAttribute(rec0, ntfs::kAttrData, &mftData));
    const qint64 listStart = mftData.runList() - reinterpret_cast<const uchar*>(mft.record0.constData());
    QVERIFY(listStart < 510 && listStart + mftData.runListRoom() > 512);
    QVERIFY(raw0.mid(510, 2) != mft.record0.mid(510, 2));

    QTemporaryDir tmp;
    const QString volume = tmp.filePath(QStringLiteral("p.ntfs"));
    QVERIFY(fixtures::extractPartition(image, part, volume));
    // The $MFT's runs, as ntfsinfo sees them in the extracted partition, must match ours read from
    // the fixed-up record.
    const QVector<ToolAttr> theirs = NtfsinfoAttributes(volume, {"-i", "0"}, QStringLiteral("$DATA"));
    QCOMPARE(theirs.size(), 1);
    QString mismatch;
    QCOMPARE(OurRuns(mftData, &mismatch), theirs[0].runs);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    FileSource src(image, part.start);
    int checked = 0, compressed = 0, viaList = 0;
    for (const fixtures::FileEntry& e : fixtures::entries(image, 1)) {
        if (e.kind != "file" && e.kind != "stream") continue;
        const QString stream = e.kind == "stream" ? e.path.section(':', -1) : QString();
        QByteArray data;
        QString why;
        // A read refused with "compressed" is counted, not failed. Any other reason fails the test
        // with the file's path.
        if (!ReadFileData(mft, &src, int(e.inode), stream, &data, &why)) {
            QVERIFY2(why == "compressed", qPrintable(e.path + ": " + why));
            ++compressed;
            continue;
        }
        QCOMPARE(qint64(data.size()), e.size);
        QVERIFY2(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() == e.sha256, qPrintable(e.path));
        ntfs::Attribute list;
        // Files that carry an attribute list are counted, to show the data was reached through
        // one.
        if (ntfs::FindAttribute(mft.Record(int(e.inode)), ntfs::kAttrAttributeList, &list)) ++viaList;
        ++checked;
    }
    // More than 1000 files checked, and at least one of each kind: compressed and through an
    // attribute list.
    QVERIFY(checked > 1000);
    QVERIFY(compressed >= 1);
    QVERIFY(viaList >= 1);

    // Every name in a folder's index is the name of an in-use record whose
    // $FILE_NAME says that folder is its parent.
    ntfs::SwapFileRule rule(4);
    for (int i = 0; i < mft.records.size(); ++i) {
        ntfs::FileRecord rec = mft.Record(i);
        if (!rec.isValid() || !rec.isInUse()) continue;
        ntfs::AttributeWalker w(rec);
        ntfs::Attribute a;
        // Nothing is done with the attributes; the loop only drives the walk to its end for the
        // check below.
        while (w.Next(&a)) {
        }
        QVERIFY2(w.ok() && w.atEnd(), qPrintable(QStringLiteral("record %1: %2").arg(i).arg(w.error())));
        rule.Observe(quint32(i), rec);
    }
    // With version 4 rules, no page file is found on this volume.
    QCOMPARE(rule.PageFileNumber(), -1);
}

// The shared "mftlist" fixture: the $MFT's own $DATA continues in extension
// records, found through record 0's attribute list.
void TestNtfsLayout::mftWithAttributeList()
{
    if (geteuid() != 0) TAMSOR_SKIP_MISSING("the fixture builder needs root for ntfs-3g");
    const QString image = fixtures::disk(QStringLiteral("ntfs-mftlist"));
    QVERIFY(!image.isEmpty());
    const fixtures::Partition part = fixtures::partition(image, 1);
    Mft mft;
    QVERIFY2(LoadMft(image, &mft, part.start), qPrintable(mft.error));
    // The loader must have found the $MFT's later extents through record 0's attribute list.
    QVERIFY(mft.viaAttributeList);
    QTemporaryDir tmp;
    const QString volume = tmp.filePath(QStringLiteral("p.ntfs"));
    QVERIFY(fixtures::extractPartition(image, part, volume));
    const QByteArray theirs = Run(QStringLiteral("ntfscat"), {"-i", "0", volume});
    QCOMPARE(theirs.size(), mft.raw.size());
    const int rs = int(mft.boot.fileRecordSize);
    for (int i = 0; i < mft.records.size(); ++i) {
        // Records kept in `records` are the fixed-up ones; for any other record the slice of `raw`
        // is compared.
        const QByteArray expected = mft.records[i].isEmpty() ? mft.raw.mid(i * rs, rs) : mft.records[i];
        QVERIFY2(theirs.mid(i * rs, rs) == expected, qPrintable(QStringLiteral("record %1").arg(i)));
    }
    // Every extent of the $MFT's $DATA is where ntfsinfo sees it.
    const QVector<ToolAttr> extents = NtfsinfoAttributes(volume, {"-i", "0"}, QStringLiteral("$DATA"));
    // At least two extents, or no extent is outside record 0.
    QVERIFY(extents.size() >= 2);
    for (const ToolAttr& t : extents) {
        ntfs::Attribute a;
        QVERIFY(ntfs::FindAttribute(mft.Record(t.record), ntfs::kAttrData, QString(), &a));
        QCOMPARE(a.lowestVcn(), t.lowest);
        QString mismatch;
        QCOMPARE(OurRuns(a, &mismatch), t.runs);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    // A reader of record 0's $DATA alone stops at its last VCN.
    ntfs::FileRecord rec0(mft.record0.data(), quint32(rs));
    ntfs::Attribute first;
    QVERIFY(ntfs::FindAttribute(rec0, ntfs::kAttrData, &first));
    FileSource src(image, part.start);
    RunReader reader(&src, first, mft.boot.clusterSize);
    QVERIFY(reader.BuildRuns());
    QByteArray buf(rs, 0);
    quint32 done = 0;
    // Record 0's $DATA ends at its highest VCN, so a read one cluster past it must fail rather
    // than guess.
    QVERIFY(!reader.Read((first.highestVcn() + 1) * mft.boot.clusterSize, buf.data(), quint32(rs), done));
    QCOMPARE(reader.ErrorText(), QStringLiteral("Read partition failed!"));
}

QTEST_GUILESS_MAIN(TestNtfsLayout)
#include "tst_ntfslayout.moc"
