// The rules a restored record must keep to be readable. Each is one that a
// reader of the file system relies on: a name or an index entry that runs
// past its attribute is read past it, sizes out of order give a file of the
// wrong length, a run outside the volume points at nothing, and an $MFT too
// short for the records in use hides them.
#include "engine/ntfs/recordcheck.h"

#include "ondisk/runlist.h"

#include <QObject>

#include <cstring>

using namespace ntfs;

namespace {

// NTFS 1.2 and later: times, file attributes and the version fields.
constexpr quint32 kMinStandardInformation = 0x30;
// The largest compression unit NTFS uses is 2^4 clusters; anything up to
// 2^6 is still read.
constexpr quint8 kMaxCompressionUnit = 6;

// Gives the NTFS name of a known attribute type for the damage texts; any other type is shown by
// its hex code, so 0x1234 gives "attribute 0x1234".
QString TypeName(quint32 type)
{
    switch (type) {
    case kAttrStandardInformation: return QStringLiteral("$STANDARD_INFORMATION");
    case kAttrAttributeList: return QStringLiteral("$ATTRIBUTE_LIST");
    case kAttrFileName: return QStringLiteral("$FILE_NAME");
    case kAttrObjectId: return QStringLiteral("$OBJECT_ID");
    case kAttrSecurityDescriptor: return QStringLiteral("$SECURITY_DESCRIPTOR");
    case kAttrVolumeName: return QStringLiteral("$VOLUME_NAME");
    case kAttrVolumeInformation: return QStringLiteral("$VOLUME_INFORMATION");
    case kAttrData: return QStringLiteral("$DATA");
    case kAttrIndexRoot: return QStringLiteral("$INDEX_ROOT");
    case kAttrIndexAllocation: return QStringLiteral("$INDEX_ALLOCATION");
    case kAttrBitmap: return QStringLiteral("$BITMAP");
    case kAttrReparsePoint: return QStringLiteral("$REPARSE_POINT");
    case kAttrEaInformation: return QStringLiteral("$EA_INFORMATION");
    case kAttrEa: return QStringLiteral("$EA");
    case kAttrLoggedUtilityStream: return QStringLiteral("$LOGGED_UTILITY_STREAM");
    default: return QStringLiteral("attribute 0x%1").arg(type, 0, 16);
    }
}

// A $FILE_NAME value (or an index key) of `length` bytes whose name lies
// inside it and is not empty.
bool SoundFileName(const uchar* v, quint32 length)
{
    // The value must reach the name's offset, have a nonzero name length, and hold the name at two
    // bytes per character: a name of 5 characters needs fn::Name + 10 bytes, so with one byte less
    // the value fails.
    return length >= quint32(fn::Name) && v[fn::NameLength] != 0
        && quint32(fn::Name) + 2 * quint32(v[fn::NameLength]) <= length;
}

} // namespace

// The header is parsed first, and the entries are walked only once they are known to lie inside
// the buffer. The walk stops at the first end entry, so nothing after it is judged, and the first
// fault found is the one returned.
QString IndexNodeFault(const uchar* buffer, quint32 length, quint32 headerOffset, bool fileNames)
{
    IndexHeader header;
    if (!ParseIndexHeader(buffer, length, headerOffset, &header))
        return QObject::tr("its index entries lie outside their buffer");
    IndexEntryWalker walker(buffer, length, headerOffset, header);
    IndexEntry e;
    // Set only when the loop stops on the end entry, not when the entries run out or the walker
    // fails.
    bool ended = false;
    while (walker.Next(&e)) {
        if (e.isEnd()) {
            ended = true;
            break;
        }
        // Only a file-name index has $FILE_NAME keys; the entry's record number goes into the text
        // so the user can find the file.
        if (fileNames && !SoundFileName(e.key, e.keyLength))
            return QObject::tr("the name of its index entry for record %1 runs past the entry")
                .arg(RefNumber(e.mftRef));
    }
    // Next returns false both when the entries run out and on an error, so the error is told apart
    // only after the loop.
    if (!walker.ok())
        return QObject::tr("its index is broken (%1)").arg(walker.error());
    // A walk that ended cleanly but never met the end entry.
    if (!ended)
        return QObject::tr("its index has no end entry");
    return QString();
}

// Static, so a caller can judge the header before it has a check object. The first attribute must
// start past the minimal header on a kAttrAlign boundary. With a record size of 1024 and
// attributes at 56, 56 bytes in use fails, as does 1025, while anything from 57 to 1024 passes.
QString NtfsRecordCheck::HeaderFault(const FileRecord& fr, quint32 recordSize, quint32 mftNo)
{
    const quint32 pos = fr.attrsOffset();
    if (pos < quint32(rec::MinHeader) || pos % kAttrAlign)
        return QObject::tr("MFT record %1 is damaged: first attribute offset %2!").arg(mftNo).arg(pos);
    // The record goes to the target with its header as it is: sizes that no
    // reader accepts must not pass.
    if (fr.bytesAllocated() != recordSize || fr.bytesInUse() > recordSize || fr.bytesInUse() <= pos)
        return QObject::tr("MFT record %1 is damaged: %2 bytes in use, %3 allocated!")
            .arg(mftNo).arg(fr.bytesInUse()).arg(fr.bytesAllocated());
    return QString();
}

// The attribute's name follows a colon only when it has one; an unnamed $DATA is just "$DATA".
QString NtfsRecordCheck::Label(const Attribute& a)
{
    const QString name = a.name();
    return name.isEmpty() ? TypeName(a.type()) : TypeName(a.type()) + QLatin1Char(':') + name;
}

QString NtfsRecordCheck::DamageText(const Attribute& a, quint32 mftNo, const QString& what)
{
    return QObject::tr("The %1 of MFT record %2 is damaged: %3!").arg(Label(a)).arg(mftNo).arg(what);
}

// The header goes first because the attribute walk relies on the offsets and sizes it checks. The
// attributes are then judged in order and the first fault is returned, so a record with a bad
// attribute ahead of the point where the walk breaks reports that attribute, not the walk.
QString NtfsRecordCheck::Fault(const FileRecord& fr, quint32 mftNo) const
{
    const QString header = HeaderFault(fr, m_Volume.recordSize, mftNo);
    if (!header.isEmpty())
        return header;
    AttributeWalker walker(fr);
    Attribute a;
    while (walker.Next(&a)) {
        const QString fault = AttributeFault(a, mftNo);
        if (!fault.isEmpty())
            return fault;
    }
    if (!walker.ok())
        return QObject::tr("MFT record %1 is damaged: %2!").arg(mftNo).arg(walker.error());
    return QString();
}

// MftFault is added only for $MFT's own record (kMftMft) and only for an attribute that has passed
// its general check.
QString NtfsRecordCheck::AttributeFault(const Attribute& a, quint32 mftNo) const
{
    const QString fault = a.isNonResident() ? NonResidentFault(a, mftNo) : ResidentFault(a, mftNo);
    return fault.isEmpty() && mftNo == kMftMft ? MftFault(a, mftNo) : fault;
}

// Types that are not listed here pass without any look at their value.
QString NtfsRecordCheck::ResidentFault(const Attribute& a, quint32 mftNo) const
{
    // The walk has kept the value inside the attribute; what the value
    // itself holds is judged by its type.
    const quint32 length = a.valueLength();
    switch (a.type()) {
    case kAttrStandardInformation:
        // A shorter $STANDARD_INFORMATION lacks the fields that kMinStandardInformation covers.
        if (length < kMinStandardInformation)
            return DamageText(a, mftNo, QObject::tr("its value of %1 bytes is too short").arg(length));
        break;
    case kAttrFileName:
        if (length < quint32(fn::Name))
            return DamageText(a, mftNo, QObject::tr("its value of %1 bytes is too short").arg(length));
        // Caught on its own to give a clearer text, although SoundFileName would refuse it too.
        if (a.value()[fn::NameLength] == 0)
            return DamageText(a, mftNo, QObject::tr("its name is empty"));
        if (!SoundFileName(a.value(), length))
            return DamageText(a, mftNo, QObject::tr("its name of %1 characters runs past its value of %2 bytes")
                                            .arg(a.value()[fn::NameLength]).arg(length));
        break;
    case kAttrAttributeList: {
        QVector<AttrListEntry> entries;
        // The entries are parsed only to learn whether each of them fits inside the list; the
        // vector is then dropped.
        if (!ParseAttributeList(a.value(), length, &entries))
            return DamageText(a, mftNo, QObject::tr("an entry runs past the list"));
        break;
    }
    case kAttrIndexRoot: {
        IndexRoot root;
        if (!ParseIndexRoot(a.value(), length, &root))
            return DamageText(a, mftNo, QObject::tr("its index entries lie outside their buffer"));
        // The node header lies at ir::Header within the root's value, and the keys are judged as
        // $FILE_NAMEs only when the root indexes that type.
        const QString node =
            IndexNodeFault(a.value(), length, ir::Header, root.indexedType == kAttrFileName);
        if (!node.isEmpty())
            return DamageText(a, mftNo, node);
        break;
    }
    default:
        break;
    }
    return QString();
}

QString NtfsRecordCheck::NonResidentFault(const Attribute& a, quint32 mftNo) const
{
    // These three NTFS keeps in the record itself.
    const quint32 type = a.type();
    if (type == kAttrStandardInformation || type == kAttrFileName || type == kAttrIndexRoot)
        return DamageText(a, mftNo, QObject::tr("it is not resident"));
    const qint64 lowest = a.lowestVcn();
    const qint64 highest = a.highestVcn();
    // A highest VCN one below the lowest is an extent that maps nothing: lowest 0 with highest -1
    // passes, while lowest 5 with highest 3 fails.
    if (lowest < 0 || highest < lowest - 1)
        return DamageText(a, mftNo, QObject::tr("its VCNs %1 to %2 are out of order").arg(lowest).arg(highest));
    // The cluster size is 0 when the volume is not known, and then the whole-cluster test and the
    // VCN bound are skipped.
    const qint64 cs = m_Volume.clusterSize;
    if (lowest == 0) {
        // Only the first extent carries the sizes (NTFS leaves them 0 in the others).
        const qint64 allocated = a.allocatedSize();
        const qint64 data = a.dataSize();
        const qint64 initialized = a.initializedSize();
        // With 4096-byte clusters an allocated size of 10000 fails and 12288 passes.
        if (allocated < 0 || (cs > 0 && allocated % cs))
            return DamageText(a, mftNo, QObject::tr("its allocated size %1 is not a whole number of clusters")
                                            .arg(allocated));
        if (data < 0 || data > allocated)
            return DamageText(a, mftNo, QObject::tr("its real size %1 passes its allocated size %2")
                                            .arg(data).arg(allocated));
        if (initialized < 0 || initialized > data)
            return DamageText(a, mftNo, QObject::tr("its initialized size %1 passes its real size %2")
                                            .arg(initialized).arg(data));
        // The highest VCN must lie inside the allocation: 12288 bytes at 4096 per cluster is 3
        // clusters, so the highest VCN may be at most 2. An allocation of 0 is not bounded here.
        if (cs > 0 && allocated > 0 && highest >= allocated / cs)
            return DamageText(a, mftNo, QObject::tr("its highest VCN %1 passes its allocated size %2")
                                            .arg(highest).arg(allocated));
        // A compressed attribute needs a unit from 1 to kMaxCompressionUnit clusters as a power of
        // two.
        if (a.isCompressed() && (a.compressionUnit() == 0 || a.compressionUnit() > kMaxCompressionUnit))
            return DamageText(a, mftNo, QObject::tr("its compression unit %1 is invalid").arg(a.compressionUnit()));
    }
    RunListSummary runs;
    // A run list that cannot be summarized, or whose summary reports an empty run, is refused with
    // the same text.
    if (!SummarizeRunList(a, mftNo, &runs) || runs.emptyRun)
        return DamageText(a, mftNo, QObject::tr("its run list cannot be decoded"));
    // The runs cover the VCNs exactly: NTFS readers refuse a list that ends
    // elsewhere (they take a highest VCN of 0 for one not filled in).
    if (highest != 0 ? runs.vcns != highest - lowest + 1 : runs.vcns > 1)
        return DamageText(a, mftNo, QObject::tr("its run list maps %1 clusters, its VCNs %2 to %3 hold %4")
                                        .arg(runs.vcns).arg(lowest).arg(highest).arg(highest - lowest + 1));
    // A count of 0 clusters means the volume size is unknown, and then there is no bound.
    if (m_Volume.clusters > 0 && runs.lastCluster >= m_Volume.clusters)
        return DamageText(a, mftNo, QObject::tr("its run list reaches cluster %1, past the volume's %2 clusters")
                                        .arg(runs.lastCluster).arg(m_Volume.clusters));
    return QString();
}

// $MFT must hold every record the bitmap marks in use, and its bitmap must
// cover them: a record past either is one the file system cannot reach.
QString NtfsRecordCheck::MftFault(const Attribute& a, quint32 mftNo) const
{
    // A highest record of -1 means the bitmap was not read, so nothing is checked; named streams
    // are passed over, so only the unnamed $DATA and $BITMAP are judged.
    const qint64 highest = m_Volume.highestInUse;
    if (highest < 0 || !a.name().isEmpty())
        return QString();
    if (a.type() == kAttrData && a.isNonResident() && a.lowestVcn() == 0 && m_Volume.recordSize > 0) {
        // Only the initialized part holds records: a data size of 1 MiB with 512 KiB initialized
        // and 1024-byte records gives 512 records, so record 512 in use fails (512 <= 512).
        const qint64 records = qMin(a.dataSize(), a.initializedSize()) / m_Volume.recordSize;
        if (records <= highest)
            return DamageText(a, mftNo, QObject::tr("it holds %1 records, but record %2 is in use")
                                            .arg(records).arg(highest));
    } else if (a.type() == kAttrBitmap && (!a.isNonResident() || a.lowestVcn() == 0)) {
        // A resident bitmap counts by its value length, a non-resident one by the smaller of its
        // two sizes. Each byte covers 8 records, so 16 bytes cover records 0 to 127, and record
        // 128 in use fails.
        const qint64 bytes = a.isNonResident() ? qMin(a.dataSize(), a.initializedSize()) : qint64(a.valueLength());
        if (bytes * 8 <= highest)
            return DamageText(a, mftNo, QObject::tr("it covers %1 records, but record %2 is in use")
                                            .arg(bytes * 8).arg(highest));
    }
    return QString();
}

// Accepts only an $INDEX_ALLOCATION starting at VCN 0 whose allocated size and mapped clusters
// both equal highest VCN + 1. With a highest VCN of 3 and 4096-byte clusters that is 16384 bytes
// and 4 clusters. A false result means only that the index is not judged, not that it is damaged.
bool NtfsRecordCheck::IndexLayoutOf(const FileRecord& fr, const Attribute& a, quint32 mftNo, IndexLayout* out) const
{
    const qint64 cs = m_Volume.clusterSize;
    RunListSummary runs;
    if (cs == 0 || !a.isNonResident() || a.type() != kAttrIndexAllocation || a.lowestVcn() != 0
        || a.allocatedSize() != (a.highestVcn() + 1) * cs || !SummarizeRunList(a, mftNo, &runs)
        || runs.clusters != a.highestVcn() + 1)
        return false;
    const QString name = a.name();
    Attribute root, bitmap;
    IndexRoot ir;
    // The root and the bitmap are looked up by the allocation's own name, so they belong to the
    // same index.
    if (!FindAttribute(fr, kAttrIndexRoot, name, &root) || root.isNonResident()
        || !ParseIndexRoot(root.value(), root.valueLength(), &ir) || !FindAttribute(fr, kAttrBitmap, name, &bitmap)
        || bitmap.isNonResident())
        return false;
    out->mftNo = mftNo;
    out->label = Label(a);
    out->blockSize = ir.blockSize;
    out->fileNames = ir.indexedType == kAttrFileName;
    // Copied out of the record so the layout can outlive the record buffer.
    out->inUse = QByteArray(reinterpret_cast<const char*>(bitmap.value()), int(bitmap.valueLength()));
    out->bytes = runs.clusters * cs;
    return true;
}

QString NtfsRecordCheck::IndexBlocksFault(uchar* data, qint64 length, const IndexLayout& layout) const
{
    auto damaged = [&](const QString& what) {
        return QObject::tr("The %1 of MFT record %2 is damaged: %3!").arg(layout.label).arg(layout.mftNo).arg(what);
    };
    const quint32 blockSize = layout.blockSize;
    const quint32 clusterSize = m_Volume.clusterSize;
    // The block size must be a nonzero multiple of kUsaStride, and the cluster size must be known,
    // before any block is cut out.
    if (blockSize < kUsaStride || blockSize % kUsaStride || clusterSize == 0)
        return damaged(QObject::tr("its index blocks of %1 bytes are invalid").arg(blockSize));
    // Index VCNs count clusters, or 512-byte units when a block is smaller
    // than a cluster.
    const qint64 vcnBytes = blockSize >= clusterSize ? clusterSize : kUsaStride;
    const uchar* inUse = reinterpret_cast<const uchar*>(layout.inUse.constData());
    // Only whole blocks inside `length` are judged, so a partial block at the end is not. A block
    // the bitmap leaves free may hold anything, so it is passed over.
    for (qint64 i = 0; (i + 1) * blockSize <= length; ++i) {
        if (!BitmapBit(inUse, layout.inUse.size(), i))
            continue;
        uchar* block = data + i * blockSize;
        IndexBlock b;
        QString why;
        // The signature is tested before the fix-ups so that a block that is not an index block is
        // reported as such, not as an update-sequence failure.
        if (std::memcmp(block, "INDX", 4) != 0)
            return damaged(QObject::tr("its block %1 in use is no index block").arg(i));
        // The fix-ups change the caller's buffer in place, so the caller sees the repaired block
        // afterwards.
        if (!ApplyFixups(block, blockSize, &why))
            return damaged(QObject::tr("its block %1: %2").arg(i).arg(why));
        if (!ParseIndexBlock(block, blockSize, &b))
            return damaged(QObject::tr("the entries of its block %1 lie outside the block").arg(i));
        // A block stored at the wrong place in the set says a different VCN than its position
        // gives.
        if (b.vcn != i * blockSize / vcnBytes)
            return damaged(QObject::tr("its block %1 says it is at VCN %2").arg(i).arg(b.vcn));
        const QString node = IndexNodeFault(block, blockSize, ib::Header, layout.fileNames);
        if (!node.isEmpty())
            return damaged(QObject::tr("its block %1: %2").arg(i).arg(node));
    }
    return QString();
}
