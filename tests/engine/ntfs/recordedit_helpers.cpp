// Edits of real records, one broken rule each (see recordedit_helpers.h).

#include "recordedit_helpers.h"

#include <QFile>
#include <QtEndian>

#include "engine/image/imagefile.h"
#include "engine/image/datasetio.h"
#include "engine/ntfs/chainwalk.h"
#include "engine/ntfs/mftinfolist.h"
#include "ntfsvolume_fixture.h"
#include "ondisk/crc32.h"
#include "ondisk/runlist.h"

using namespace ntfs;

namespace recordedit {

namespace {

// Walks the record's attributes in order and stops at the first one with the given type and name,
// leaving it in *out; an empty name matches only unnamed attributes.
bool Find(FileRecord& fr, quint32 type, const QString& name, Attribute* out)
{
    AttributeWalker w(fr);
    while (w.Next(out))
        if (out->type() == type && out->name() == name)
            return true;
    return false;
}

// Sets the reason and returns false, so a caller can write return Fail(...); why must not be null.
bool Fail(QString* why, const QString& text)
{
    *why = text;
    return false;
}

} // namespace

// Applies one named edit to a record held in memory. Edits on $MFT data, $MFT bitmap, the index
// root, $FILE_NAME and $STANDARD_INFORMATION are checked first; every other edit needs the unnamed
// $DATA, and an unknown name fails only there. Returns false with a reason when the record lacks
// what the edit needs.
bool Apply(FileRecord& fr, const QString& edit, const Volume& v, QString* why)
{
    Attribute a;
    const qint64 cs = v.clusterSize;
    if (edit == QLatin1String("mft data halved")) {
        if (!Find(fr, kAttrData, QString(), &a) || !a.isNonResident())
            return Fail(why, QStringLiteral("no $MFT $DATA"));
        // Halves the data size and brings the initialized size down to match, so for example
        // 262144 bytes becomes 131072 for both.
        a.setDataSize(a.dataSize() / 2);
        a.setInitializedSize(a.dataSize());
        return true;
    }
    if (edit == QLatin1String("mft bitmap short")) {
        if (!Find(fr, kAttrBitmap, QString(), &a) || !a.isNonResident() || v.highestInUse < 8)
            return Fail(why, QStringLiteral("no non-resident $MFT $BITMAP"));
        // Cuts the bitmap to highestInUse / 8 bytes, so the bit for the highest in-use record
        // falls outside it: for a highest record of 100, 12 bytes cover only records 0 to 95. The
        // guard above keeps the size above zero.
        a.setDataSize(v.highestInUse / 8);
        a.setInitializedSize(v.highestInUse / 8);
        return true;
    }
    if (edit.startsWith(QLatin1String("index"))) {
        IndexRoot ir;
        if (!Find(fr, kAttrIndexRoot, QStringLiteral("$I30"), &a) || !ParseIndexRoot(a.value(), a.valueLength(), &ir))
            return Fail(why, QStringLiteral("no $INDEX_ROOT"));
        // The first entry lies past the index root header, at the header's entriesOffset; the edit
        // writes into the record buffer through the attribute's value pointer.
        uchar* entry = const_cast<uchar*>(a.value()) + ir::Header + ir.header.entriesOffset;
        // An index root whose first entry is the end marker has no entry to edit.
        if (GetLe16(entry + ie::Flags) & ie::kEnd)
            return Fail(why, QStringLiteral("an empty index root"));
        if (edit == QLatin1String("index entry long"))
            PutLe16(entry + ie::Length, quint16(ir.header.indexLength + 8));
        else if (edit == QLatin1String("index entry unused"))
            PutLe64(entry + ie::MftRef, (GetLe64(entry + ie::MftRef) & ~0x0000FFFFFFFFFFFFULL) | quint64(v.highestInUse + 1));
        else
            entry[ie::Key + fn::NameLength] = 200;
        return true;
    }
    if (edit == QLatin1String("name past value") || edit == QLatin1String("empty name")) {
        if (!Find(fr, kAttrFileName, QString(), &a))
            return Fail(why, QStringLiteral("no $FILE_NAME"));
        uchar* value = const_cast<uchar*>(a.value());
        // With (valueLength − fn::Name) / 2 UTF-16 characters fitting after the name offset,
        // writing one more than that runs the name past the value: with 20 bytes, 10 characters
        // fit and 11 is written.
        value[fn::NameLength] = edit == QLatin1String("empty name") ? 0 : quint8((a.valueLength() - fn::Name) / 2 + 1);
        return true;
    }
    if (edit == QLatin1String("short si")) {
        if (!Find(fr, kAttrStandardInformation, QString(), &a))
            return Fail(why, QStringLiteral("no $STANDARD_INFORMATION"));
        PutLe32(a.data() + attr::ValueLength, 0x20);
        return true;
    }
    if (!Find(fr, kAttrData, QString(), &a))
        return Fail(why, QStringLiteral("no $DATA"));
    if (edit == QLatin1String("attribute long")) {
        // Claims 1024 bytes more than the attribute really occupies.
        PutLe32(a.data() + attr::Length, a.length() + 1024);
        return true;
    }
    // The edits below need non-resident $DATA that starts at VCN 0 and has at least four clusters
    // allocated.
    if (!a.isNonResident() || a.lowestVcn() != 0 || a.allocatedSize() < 4 * cs)
        return Fail(why, QStringLiteral("no non-resident $DATA of 4 clusters"));
    if (edit == QLatin1String("data size 2^40"))
        a.setDataSize(qint64(1) << 40);
    else if (edit == QLatin1String("initialized past data"))
        a.setInitializedSize(a.dataSize() + 1);
    else if (edit == QLatin1String("allocated odd"))
        a.setAllocatedSize(a.allocatedSize() + 512);
    else if (edit == QLatin1String("highest past allocated"))
        a.setHighestVcn(a.allocatedSize() / cs);
    else if (edit == QLatin1String("highest lowered"))
        a.setHighestVcn(a.highestVcn() - 2);
    else if (edit == QLatin1String("run past volume"))
        return (v.clusters > 1 && EncodeRun(fr, a, a.highestVcn() + 1, v.clusters - 1))
            || Fail(why, QStringLiteral("no volume size, or no room"));
    else
        return Fail(why, QStringLiteral("unknown edit ") + edit);
    return true;
}

namespace {

// Finds a record of a single-volume image's stream by the engine's own
// walk, passing over the items behind the records before it.
class Locate : public NtfsChainWalk::Visitor
{
public:
    Locate(const QString& path, quint32 number) : m_strPath(path), m_nNumber(number) {}

    // Only a single volume is opened; a request for any later volume fails the walk.
    bool OpenImage(int index, ImageFile** file, ImageRecords* records) override
    {
        if (index > 0 || m_File.OpenVolume(m_strPath, *records) != VolumeCheck::Ok)
            return Fault(QStringLiteral("cannot open ") + m_strPath);
        // Kept because the position arithmetic and the copy of the record below depend on it.
        recordSize = records->end.dwRecordSize;
        *file = &m_File;
        return true;
    }
    bool BeginImage(const WalkImage& image, bool*) override
    {
        // Saved for HighestRecordInUse once the walk ends.
        bitmap = image.bitmap;
        m_nVersion = image.version();
        return true;
    }
    // The walk goes on until the record has been found.
    bool More(quint32) override { return at < 0; }
    bool Record(WalkRecord& r) override
    {
        if (r.number == m_nNumber) {
            // Behind it: the number, the record and (checked images) the check value.
            at = m_File.Pos() - 4 - recordSize - (m_File.Checked() ? 4 : 0);
            fixed = QByteArray(r.data, int(recordSize));
            inUse = r.inUse;
            return true;
        }
        // Records not in use carry no items to pass over.
        if (!r.inUse)
            return true;
        QString fault;
        // Reads and discards boot blocks and skips data sets, so that the file position reaches
        // the next record.
        return NtfsChainWalk::WalkItems(r, recordSize, m_nVersion, [this](Attribute&, StoredItem item) {
            if (item == StoredItem::BootBlock) {
                QByteArray block;
                return !m_File.ReadBytes(block).HasError();
            }
            DataSetReader set(&m_File, nullptr);
            return item != StoredItem::DataSet || (set.Begin() && set.Skip(DataSetReader::SkipMode::Pass));
        }, &fault) || Fault(fault.isEmpty() ? QStringLiteral("a data set cannot be passed") : fault);
    }
    // Stores the reason and returns false, which stops the walk.
    bool Fault(const QString& text) override
    {
        why = text;
        return false;
    }

    // Left public so that EditImageRecord can read the results and reuse the open file after the
    // walk.
    ImageFile m_File;
    quint32 recordSize = 0;
    QByteArray bitmap;
    QByteArray fixed;
    // −1 until the record is found, and it stays −1 if the record never appears.
    qint64 at = -1;
    bool inUse = false;
    QString why;

private:
    const QString m_strPath;
    const quint32 m_nNumber;
    int m_nVersion = 0;
};

} // namespace

// Edits record `number` inside a full image's stream. It reads the header and end records, walks
// the stream to the record, applies the edit to a copy, rebuilds the item with its check value,
// and writes it back over the old item at the same offset.
bool EditImageRecord(const QString& path, quint32 number, const QString& edit, QString* why)
{
    ImageFile head;
    ImageRecords r;
    // A nonzero level means an incremental image.
    if (head.OpenVolume(path, r) != VolumeCheck::Ok || r.header.wLevel != 0)
        return Fail(why, QStringLiteral("not the first volume of a full image: ") + path);
    head.Close();
    Locate locate(path, number);
    NtfsChainWalk walk(r.end.dwRecordCount, r.end.dwRecordSize);
    if (!walk.Run(locate))
        return Fail(why, locate.why);
    if (locate.at < 0 || !locate.inUse)
        return Fail(why, QStringLiteral("record %1 is not in use in the stream").arg(number));
    const quint32 size = locate.recordSize;
    QByteArray record = locate.fixed;
    FileRecord fr(record.data(), size);
    Volume v;
    v.clusterSize = r.end.dwClusterSize;
    // The volume's cluster count comes from the partition length.
    v.clusters = r.partition.llLength / r.end.dwClusterSize;
    v.highestInUse = HighestRecordInUse(locate.bitmap, r.end.dwRecordCount);
    // The edit and RemoveFixups work on a copy, so the image is untouched if either fails.
    if (!Apply(fr, edit, v, why) || !RemoveFixups(reinterpret_cast<uchar*>(record.data()), size))
        return false;
    // The item: the number and the record, then its check value.
    QByteArray item(4, 0);
    qToLittleEndian<quint32>(number, item.data());
    item += record;
    const bool checked = locate.m_File.Checked();
    QByteArray sum(4, 0);
    // The check value covers the number and the record and is seeded by Binding at the item's
    // offset; it is appended only for checked images, so the item keeps the length of the one it
    // replaces.
    qToLittleEndian<quint32>(Crc32(locate.m_File.Binding(locate.at), item.constData(), item.size()), sum.data());
    locate.m_File.Close();
    if (checked)
        item += sum;
    QFile out(path);
    // Overwriting in place at the same length leaves every following item where it was.
    if (!out.open(QIODevice::ReadWrite) || !out.seek(locate.at) || out.write(item) != item.size())
        return Fail(why, QStringLiteral("cannot write ") + path);
    return true;
}

// Edits record `number` of an NTFS volume that starts at byte `base` of `disk`, locating it
// through the runs of $MFT's $DATA and writing it back in place.
bool EditVolumeRecord(const QString& disk, qint64 base, quint32 number, const QString& edit, QString* why)
{
    ntfsvol::Mft mft;
    if (!ntfsvol::LoadMft(disk, &mft, base))
        return Fail(why, mft.error);
    const quint32 size = mft.boot.fileRecordSize;
    const qint64 cs = mft.boot.clusterSize;
    FileRecord r0(mft.record0.data(), size);
    Attribute data, bm;
    if (!FindAttribute(r0, kAttrData, QString(), &data) || !FindAttribute(r0, kAttrBitmap, QString(), &bm))
        return Fail(why, QStringLiteral("no $MFT $DATA or $BITMAP"));
    QVector<RunPair> runs;
    if (!DecodeRunList(data, RunListTolerance::Strict, runs, kMftMft))
        return Fail(why, QStringLiteral("the $MFT run list"));
    // Where the record lies on the disk.
    const qint64 offset = qint64(number) * size;
    qint64 vcn = 0, pos = -1;
    for (const RunPair& run : std::as_const(runs)) {
        if (offset < (vcn + run.length) * cs) {
            pos = base + run.lcn * cs + offset - vcn * cs;
            break;
        }
        vcn += run.length;
    }
    // The record must also have been loaded and be non-empty.
    if (pos < 0 || int(number) >= mft.records.size() || mft.records[int(number)].isEmpty())
        return Fail(why, QStringLiteral("record %1 is not on the volume").arg(number));
    QByteArray bitmap;
    {
        ntfsvol::FileSource src(disk, base);
        RunReader reader(&src, bm, quint32(cs));
        bitmap.resize(int(bm.dataSize()));
        quint32 done = 0;
        // A resident bitmap is refused here, as is a failed read.
        if (!bm.isNonResident() || !reader.BuildRuns() || !reader.Read(0, bitmap.data(), quint32(bitmap.size()), done))
            return Fail(why, QStringLiteral("the $MFT bitmap"));
    }
    QByteArray record = mft.records[int(number)];
    FileRecord fr(record.data(), size);
    Volume v;
    v.clusterSize = quint32(cs);
    // The cluster count comes from the boot sector's total sectors divided by sectors per cluster.
    v.clusters = mft.boot.totalSectors / mft.boot.sectorsPerCluster;
    v.highestInUse = HighestRecordInUse(bitmap, quint32(mft.records.size()));
    if (!Apply(fr, edit, v, why) || !RemoveFixups(reinterpret_cast<uchar*>(record.data()), size))
        return false;
    QFile out(disk);
    // Writes the whole edited record at its position on the disk.
    if (!out.open(QIODevice::ReadWrite) || !out.seek(pos) || out.write(record) != record.size())
        return Fail(why, QStringLiteral("cannot write ") + disk);
    return true;
}

} // namespace recordedit
