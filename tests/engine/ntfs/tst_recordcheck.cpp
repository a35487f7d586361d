// The record checker against real volumes: every in-use record (and every
// index block in use) of volumes made by mkntfs and filled through ntfs-3g
// (sparse, compressed and fragmented files, attribute lists, an $MFT spread
// over several records, $BadClus, $Secure, $Extend) passes; and one real
// record at a time, edited as a damaged disk would have it, is refused with
// the record, the attribute and the damage named.

#include <QtTest>

#include "engine/ntfs/extensioncheck.h"
#include "engine/ntfs/mftinfolist.h"
#include "engine/ntfs/recordcheck.h"
#include "fixtures.h"
#include "ntfsvolume_fixture.h"
#include "recordedit_helpers.h"
#include "ondisk/runlist.h"
#include "skip.h"

using namespace ntfs;

namespace {

// A volume as the checker sees it through an image: its records, its
// $MFT bitmap and the partition's length.
struct Loaded {
    // Holds every record slot of the volume plus record0 and the boot values. Load fills it first,
    // and everything else here derives from it.
    ntfsvol::Mft mft;
    // The $MFT bitmap's bytes, read in full whether the attribute is resident or not. One bit per
    // record decides which records the tests check.
    QByteArray bitmap;
    // The geometry handed to NtfsRecordCheck. Load fills all four values after the bitmap has been
    // read.
    NtfsRecordCheck::Volume volume;
};

// Reads the $MFT of the volume at byte offset base in image. It then reads the unnamed $BITMAP of
// record 0 and derives the checker's geometry. Any failure puts its reason in *why and returns
// false, and out may then be left partly filled.
bool Load(const QString& image, qint64 base, qint64 partitionBytes, Loaded* out, QString* why)
{
    if (!ntfsvol::LoadMft(image, &out->mft, base)) {
        *why = out->mft.error;
        return false;
    }
    // The bitmap is looked up in the $MFT's own record, kept apart as record0.
    FileRecord r0(out->mft.record0.data(), quint32(out->mft.record0.size()));
    Attribute bitmap;
    if (!FindAttribute(r0, kAttrBitmap, QString(), &bitmap)) {
        *why = QStringLiteral("no $MFT bitmap");
        return false;
    }
    // A non-resident bitmap is read through its run list from the image, with base added to every
    // cluster offset. A resident one is copied straight from the attribute value.
    if (bitmap.isNonResident()) {
        ntfsvol::FileSource src(image, base);
        RunReader reader(&src, bitmap, out->mft.boot.clusterSize);
        // Sized to the attribute's data size, so only the bytes the bitmap really holds are read.
        out->bitmap.resize(int(bitmap.dataSize()));
        quint32 done = 0;
        // BuildRuns must succeed before Read can map any offset. The reader's own error text
        // becomes the reason.
        if (!reader.BuildRuns() || !reader.Read(0, out->bitmap.data(), quint32(out->bitmap.size()), done)) {
            *why = reader.ErrorText();
            return false;
        }
    } else {
        out->bitmap = QByteArray(reinterpret_cast<const char*>(bitmap.value()), int(bitmap.valueLength()));
    }
    out->volume.clusterSize = out->mft.boot.clusterSize;
    out->volume.recordSize = out->mft.boot.fileRecordSize;
    // Whole clusters only: a partition of 10,000,000 bytes at 4096 per cluster gives 2441
    // clusters, and the 1,664-byte tail is not counted.
    out->volume.clusters = partitionBytes / out->mft.boot.clusterSize;
    // Bounded by the number of loaded record slots as well as by the bitmap.
    out->volume.highestInUse = HighestRecordInUse(out->bitmap, quint32(out->mft.records.size()));
    return true;
}

// Both tests must hold. A slot that came back empty is skipped even when its bitmap bit is set.
bool InUse(const Loaded& l, int n)
{
    return !l.mft.records[n].isEmpty() && MftRecordInUse(l.bitmap, quint32(n));
}

// Every in-use record passes; so do the index blocks in use of every index
// allocation that lies in one extent.
void AllSound(const QString& image, qint64 base, qint64 partitionBytes)
{
    Loaded l;
    QString why;
    QVERIFY2(Load(image, base, partitionBytes, &l, &why), qPrintable(why));
    // One checker, built from the loaded geometry, judges every record and index allocation of
    // this image.
    const NtfsRecordCheck check(l.volume);
    ntfsvol::FileSource src(image, base);
    int records = 0, blocks = 0;
    for (int n = 0; n < l.mft.records.size(); ++n) {
        if (!InUse(l, n))
            continue;
        ++records;
        FileRecord fr = l.mft.Record(n);
        // Fault returns an empty text for a sound record and the damage text otherwise.
        const QString fault = check.Fault(fr, quint32(n));
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(image, fault)));
        AttributeWalker w(fr);
        Attribute a;
        while (w.Next(&a)) {
            if (a.type() != kAttrIndexAllocation)
                continue;
            NtfsRecordCheck::IndexLayout layout;
            // Allocations for which no layout can be made are skipped and do not count toward
            // blocks.
            if (!check.IndexLayoutOf(fr, a, quint32(n), &layout))
                continue;
            // The buffer spans the whole allocated size, and the next line requires the layout to
            // cover exactly as many bytes.
            QByteArray data(int(a.allocatedSize()), 0);
            QCOMPARE(qint64(data.size()), layout.bytes);
            RunReader reader(&src, a, l.volume.clusterSize);
            quint32 done = 0;
            QVERIFY(reader.BuildRuns() && reader.Read(0, data.data(), quint32(data.size()), done));
            // All blocks of the allocation are judged in one call, with the layout saying which of
            // them are in use.
            const QString blockFault = check.IndexBlocksFault(reinterpret_cast<uchar*>(data.data()), data.size(), layout);
            QVERIFY2(blockFault.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(image, blockFault)));
            ++blocks;
        }
    }
    qInfo("%s: %d records in use, %d index allocations, all sound", qPrintable(image), records, blocks);
    // Fails a volume on which 20 or fewer records were found in use, so a load that saw almost
    // nothing cannot pass as sound.
    QVERIFY(records > 20);
}

// The record of `path` (by sleuthkit), fixed up.
int InodeOf(const QString& image, const QString& path)
{
    // Callers test the result against the range of loaded records before using it.
    const int n = ntfsvol::Inode(image, path);
    return n;
}

} // namespace

// Tests NtfsRecordCheck and ExtensionRecordCheck. The layout volume is loaded once in initTestCase
// and shared by all rows that edit its records.
class TstRecordCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void realVolumesPass_data();
    void realVolumesPass();
    void editedRecords_data();
    void editedRecords();
    void editedIndexBlock_data();
    void editedIndexBlock();
    void attributeListNamesExtensions();

private:
    // Path of the layout volume image; an empty path skips the whole test case.
    QString m_layout;
    // Loaded once; each edit works on its own copy of a record, so every row starts from the same
    // sound state.
    Loaded m_vol;
};

// Runs before any row. The layout volume is a bare file system, so it is loaded at offset 0 with
// the file's size as its length.
void TstRecordCheck::initTestCase()
{
    QString why;
    m_layout = ntfsvol::EnsureVolume(&why);
    if (m_layout.isEmpty())
        TAMSOR_SKIP_MISSING(qPrintable(why));
    // The whole file is taken as the partition, so the cluster count comes from the file size.
    QVERIFY2(Load(m_layout, 0, QFileInfo(m_layout).size(), &m_vol, &why), qPrintable(why));
}

void TstRecordCheck::realVolumesPass_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("layout volume") << QString();
    // Each named fixture is a partitioned disk; its first partition is checked.
    for (const char* f : {"ntfs-rich", "ntfs-mftlist", "ntfs-c512", "ntfs-c4096"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TstRecordCheck::realVolumesPass()
{
    QFETCH(QString, fixture);
    // The empty fixture name stands for the layout volume itself.
    if (fixture.isEmpty()) {
        AllSound(m_layout, 0, QFileInfo(m_layout).size());
        return;
    }
    const QString disk = fixtures::disk(fixture);
    if (disk.isEmpty())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    const fixtures::Partition p = fixtures::partition(disk, 1);
    // The partition's start and length become the base offset and partitionBytes of the load.
    AllSound(disk, p.start, p.length);
}

void TstRecordCheck::editedRecords_data()
{
    QTest::addColumn<QString>("path"); // the record's file ("$MFT" for record 0)
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("fault"); // what the text must hold
    const QString big = QStringLiteral("/frag_a.bin");
    // Each edit text is handed to recordedit::Apply. A %1 in the fault is replaced by the record
    // number; 2^40 is 1099511627776 bytes.
    QTest::newRow("real size 2^40") << big << "data size 2^40" << "The $DATA of MFT record %1 is damaged: its real size 1099511627776 passes its allocated size";
    QTest::newRow("initialized past real") << big << "initialized past data" << "The $DATA of MFT record %1 is damaged: its initialized size";
    QTest::newRow("allocated not whole clusters") << big << "allocated odd" << "is not a whole number of clusters";
    QTest::newRow("highest VCN past allocated") << big << "highest past allocated" << "its highest VCN";
    QTest::newRow("run past the volume") << big << "run past volume" << "past the volume's";
    // VCNs 0 to 21 cover 21 − 0 + 1 = 22 clusters, two fewer than the 24 the runs map.
    QTest::newRow("runs past the VCNs") << big << "highest lowered" << "its run list maps 24 clusters, its VCNs 0 to 21 hold 22";
    QTest::newRow("name past its attribute") << big << "name past value" << "The $FILE_NAME of MFT record %1 is damaged: its name of";
    QTest::newRow("empty name") << big << "empty name" << "The $FILE_NAME of MFT record %1 is damaged: its name is empty";
    QTest::newRow("short standard information") << big << "short si" << "The $STANDARD_INFORMATION of MFT record %1 is damaged";
    // The "$MFT" rows edit record 0 itself; no path lookup is made for them.
    QTest::newRow("$MFT shorter than its records") << "$MFT" << "mft data halved" << "The $DATA of MFT record 0 is damaged: it holds";
    QTest::newRow("$MFT bitmap shorter than its records") << "$MFT" << "mft bitmap short" << "The $BITMAP of MFT record 0 is damaged: it covers";
    QTest::newRow("index entry past its buffer") << "/dir" << "index entry long" << "The $INDEX_ROOT:$I30 of MFT record %1 is damaged: its index";
    QTest::newRow("index key name past its entry") << "/dir" << "index key name" << "The $INDEX_ROOT:$I30 of MFT record %1 is damaged: the name of its index entry";
    // A folder entry for a record not in use is left to the file system's
    // check: a volume backed up in use can show one.
    QTest::newRow("index entry naming an unused record passes") << "/dir" << "index entry unused" << QString();
    QTest::newRow("attribute past the record") << big << "attribute long" << "MFT record %1 is damaged: attribute of";
}

void TstRecordCheck::editedRecords()
{
    QFETCH(QString, path);
    QFETCH(QString, edit);
    QFETCH(QString, fault);
    // "$MFT" maps directly to record 0; any other path is looked up by name.
    const int n = path == QLatin1String("$MFT") ? 0 : InodeOf(m_layout, path);
    QVERIFY(n >= 0 && n < m_vol.mft.records.size());
    // A copy: writing through data() detaches it from m_vol's shared bytes, so later rows still
    // see the sound record.
    QByteArray record = m_vol.mft.records[n];
    FileRecord fr(record.data(), quint32(record.size()));
    const NtfsRecordCheck check(m_vol.volume);
    // The unedited record must pass first, so any fault found later comes from the edit alone.
    QVERIFY2(check.Fault(fr, quint32(n)).isEmpty(), qPrintable(check.Fault(fr, quint32(n))));
    // The editor gets the same geometry as the checker, so edits such as a run past the volume are
    // placed against the same bounds.
    recordedit::Volume v;
    v.clusterSize = m_vol.volume.clusterSize;
    v.clusters = m_vol.volume.clusters;
    v.highestInUse = m_vol.volume.highestInUse;
    QString why;
    QVERIFY2(recordedit::Apply(fr, edit, v, &why), qPrintable(why));
    const QString got = check.Fault(fr, quint32(n));
    if (fault.isEmpty()) {
        QVERIFY2(got.isEmpty(), qPrintable(got));
        return;
    }
    // When the expected text has a placeholder, the record number is filled in before matching.
    QVERIFY2(got.contains(fault.contains(QLatin1String("%1")) ? fault.arg(n) : fault), qPrintable(got));
    // The texts end as every engine message of damage does.
    QVERIFY(got.endsWith(QLatin1Char('!')));
}

void TstRecordCheck::editedIndexBlock_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("fault");
    // No edit at all: the real blocks must pass.
    QTest::newRow("sound") << QString() << QString();
    QTest::newRow("entry past the block") << "entry length" << "its block 0: its index is broken";
    QTest::newRow("name past its key") << "key name" << "its block 0: the name of its index entry";
    QTest::newRow("wrong VCN") << "vcn" << "its block 0 says it is at VCN 7";
    QTest::newRow("torn sector") << "torn" << "its block 0: update sequence does not check";
    QTest::newRow("no index block") << "magic" << "its block 0 in use is no index block";
}

// The big folder of the layout volume: its $I30 index blocks.
void TstRecordCheck::editedIndexBlock()
{
    QFETCH(QString, edit);
    QFETCH(QString, fault);
    // Every row edits block 0 of this folder's $I30 allocation.
    const int n = InodeOf(m_layout, QStringLiteral("/fill"));
    QVERIFY(n > 0);
    FileRecord fr = m_vol.mft.Record(n);
    Attribute alloc;
    QVERIFY(FindAttribute(fr, kAttrIndexAllocation, QStringLiteral("$I30"), &alloc));
    const NtfsRecordCheck check(m_vol.volume);
    NtfsRecordCheck::IndexLayout layout;
    QVERIFY(check.IndexLayoutOf(fr, alloc, quint32(n), &layout));
    // The edits below assume a file-name index with 4096-byte blocks.
    QVERIFY(layout.fileNames && layout.blockSize == 4096);
    ntfsvol::FileSource src(m_layout);
    QByteArray data(int(layout.bytes), 0);
    RunReader reader(&src, alloc, m_vol.volume.clusterSize);
    quint32 done = 0;
    QVERIFY(reader.BuildRuns() && reader.Read(0, data.data(), quint32(data.size()), done));
    // Block 0 must be marked in use, or the checker would not judge it.
    QVERIFY(BitmapBit(reinterpret_cast<const uchar*>(layout.inUse.constData()), layout.inUse.size(), 0));
    uchar* block = reinterpret_cast<uchar*>(data.data());
    const quint32 blockSize = layout.blockSize;
    // A copy with the sector-end bytes put back, so fields can be edited at their true values.
    QByteArray fixed = FixedUpCopy(block, blockSize);
    QVERIFY(!fixed.isEmpty());
    IndexBlock b;
    QVERIFY(ParseIndexBlock(reinterpret_cast<const uchar*>(fixed.constData()), blockSize, &b));
    // Edits of the fixed-up block go back with its update sequence, as a
    // damaged disk would hold them.
    uchar* fb = reinterpret_cast<uchar*>(fixed.data());
    // The first entry of block 0 lies past the block header, at the header's entries offset.
    uchar* entry = fb + ib::Header + b.header.entriesOffset;
    if (edit == QLatin1String("entry length"))
        PutLe16(entry + ie::Length, quint16(b.header.indexLength + 64));
    else if (edit == QLatin1String("key name"))
        entry[ie::Key + fn::NameLength] = 250;
    else if (edit == QLatin1String("vcn"))
        PutLe64(fb + ib::Vcn, 7);
    else if (edit == QLatin1String("magic"))
        std::memcpy(fb, "BAAD", 4);
    // Puts the update sequence back into the edited copy; the copy then replaces block 0 in the
    // buffer.
    QVERIFY(RemoveFixups(fb, blockSize));
    std::memcpy(block, fb, blockSize);
    if (edit == QLatin1String("torn"))
        block[blockSize - 2] ^= 0x55;
    // The whole allocation buffer is passed in, though only block 0 was changed.
    const QString got = check.IndexBlocksFault(block, data.size(), layout);
    if (fault.isEmpty()) {
        QVERIFY2(got.isEmpty(), qPrintable(got));
        return;
    }
    QVERIFY2(got.startsWith(QStringLiteral("The $INDEX_ALLOCATION:$I30 of MFT record %1 is damaged: ").arg(n)),
             qPrintable(got));
    QVERIFY2(got.contains(fault), qPrintable(got));
}

// A file spread over several records: its base lists its extension records,
// each of them names the base. A list that names another record (one that
// is not an extension of that base) leaves attributes no reader can find.
void TstRecordCheck::attributeListNamesExtensions()
{
    using namespace ntfsvol::synth;
    // Base record 40 and its extension 41, both carrying sequence number 3.
    constexpr quint32 kBase = 40, kExtension = 41;
    constexpr quint16 kSequence = 3;
    // Builds one 0x20-byte attribute list entry whose reference holds the sequence in the top 16
    // bits. Record 41 with sequence 3 gives 0x0003000000000029.
    auto entry = [](quint32 type, quint64 record) {
        QByteArray e(0x20, 0);
        uchar* p = reinterpret_cast<uchar*>(e.data());
        PutLe32(p + al::Type, type);
        PutLe16(p + al::Length, 0x20);
        p[al::NameOffset] = al::MinSize;
        PutLe64(p + al::MftRef, (quint64(kSequence) << 48) | record);
        return e;
    };
    // Builds a base holding the given list and an extension that names base 40 with sequence 3. It
    // notes both with the checker and returns the checker's verdict.
    auto check = [&](const QByteArray& list, QString* why) {
        QByteArray base = EmptyRecord();
        PutLe16(reinterpret_cast<uchar*>(base.data()) + rec::SequenceNumber, kSequence);
        AddAttribute(base, Resident(kAttrAttributeList, list));
        QByteArray extension = EmptyRecord();
        PutLe64(reinterpret_cast<uchar*>(extension.data()) + rec::BaseRecord, (quint64(kSequence) << 48) | kBase);
        ExtensionRecordCheck c;
        c.Note(kBase, FileRecord(base.data(), kRecordSize));
        c.Note(kExtension, FileRecord(extension.data(), kRecordSize));
        return c.Check(100, why);
    };
    // Standard information kept in the base, data in the extension: each listed record is one the
    // checker knows.
    const QByteArray sound = entry(kAttrStandardInformation, kBase) + entry(kAttrData, kExtension);
    QString why;
    QVERIFY2(check(sound, &why), qPrintable(why));
    // The expected text shows that this extra entry names record 5, which was never noted as an
    // extension of 40.
    QVERIFY(!check(sound + entry(kAttrData, kMftRoot), &why));
    QCOMPARE(why, QStringLiteral("MFT record 40 is damaged: its attribute list names record 5, which is no extension "
                                 "record of it!"));
    // The other way round, as before: an extension its base does not list.
    QVERIFY(!check(entry(kAttrStandardInformation, kBase), &why));
    // The list names only the base, so extension 41 goes unlisted.
    QVERIFY2(why.contains(QLatin1String("does not name it")), qPrintable(why));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstRecordCheck)
#include "tst_recordcheck.moc"
