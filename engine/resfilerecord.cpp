/*
 * Restores an NTFS image's MFT onto the target partition and places every non-resident attribute
 * on it. For each record, RestoreRecord applies the fix-ups, walks the attributes and rewrites
 * their run lists to clusters that Reserve marks in its own cluster bitmap. It then streams each
 * attribute's data set from the image, decompressing it when needed, through a staging buffer to
 * the device. System records get fixed places: the MFT at kMftStartBytes, its bitmap before it and
 * the mirror at the volume's middle. File data fills a low cursor up to the mirror, then a high
 * cursor above it, with first-fit scattering when neither stretch is free. Records go to a cache
 * that is written to the new MFT in sorted batches, and the MFT bitmap, volume bitmap and mirror
 * are written last. Excluded records become zeroed slots, and RemoveExcludedEntries later takes
 * their names out of their parent folders' indexes on the target.
 */
#include "resfilerecord.h"

#include "ntfsrestore.h"
#include "runlist.h"
#include "sigmessage.h"
#include "TamsorCompress.h"
#include "disk/volumedevice.h"

#include <QMap>
#include <QObject>
#include <algorithm>
#include <cstring>
#include <new>

using namespace ntfs;

namespace {

// Size of both the transfer and the staging buffer. Data sets are read in chunks of this size,
// device writes are gathered to it, and WriteCache and WriteMftBitmap use the transfer buffer as
// scratch.
constexpr int kTransferSize = 262144;
constexpr int kMaxCacheEntries = 65536; // 64 MiB of records; the cache is flushed in sorted batches when full
// Floor for the record cache. AllocRecordCache halves its request down to this and no further.
constexpr int kMinCacheEntries = 5000;
constexpr int kBatchRecords = 256;
// Upper bound on the uncompressed length that a packed boot block's first four bytes claim
// (big-endian, as qUncompress reads them). A larger claim is refused before qUncompress allocates
// for it.
constexpr qint64 kMaxBootBlock = 1 << 20;
// The MFT is placed this far into the volume, clear of the boot sector's
// area; the MFT's bitmap goes halfway there.
constexpr qint64 kMftStartBytes = 16384;
// A file that does not fit below the mirror is split at a multiple of this,
// so the piece below the mirror is never a sliver; a smaller gap is skipped.
constexpr qint64 kSplitUnitBytes = 32768;
// At most this much of the MFT zone's room is kept free for the MFT to grow.
constexpr quint64 kMaxZoneReserveClusters = 4096;
// The boot code runs from the end of the BPB up to the 0xAA55 signature; only
// it is copied onto a freshly formatted volume's own boot sector.
constexpr int kBootCodeBytes = boot::Signature - boot::BootCode;
// Index block sizes NTFS allows; other values mean a damaged index root.
constexpr quint32 kMinIndexBlock = 512;
constexpr quint32 kMaxIndexBlock = 65536;
// Index blocks smaller than a cluster are addressed in 512-byte units.
constexpr qint64 kSmallIndexUnit = 512;
// Bounds that stop a damaged index (entries that reappear, sub-nodes that
// loop) from keeping the removal going forever.
constexpr int kMaxRemovalsPerFile = 64;
constexpr int kMaxIndexDepth = 32;

} // namespace

// Takes the owner's device, image file, sizes and compression level as they are now; later changes
// to the owner's fields are not seen here. The compression level is the one exception, because
// InitDecompressor reads it again. m_pRecord is replaced by each RestoreRecord or SkipRecordData
// call.
CResFileRecord::CResFileRecord(CPartNtfsRestore* owner)
    : m_pOwner(owner)
    , m_pDevice(owner->m_pDevice)
    , m_pImage(owner->m_pImage)
    , m_nClusterSize(owner->m_nClusterSize)
    , m_nRecordSize(owner->m_nRecordSize)
    , m_pRecord(owner->m_pRecord)
    , m_nMftNo(0)
    , m_SwapRule(4)
    , m_CurrentKind(SwapFileKind::None)
    , m_nImageVersion(4)
    , m_pBitmap(nullptr)
    , m_pTransfer(nullptr)
    , m_nTransferSize(kTransferSize)
    , m_pStage(nullptr)
    , m_llStageFill(0)
    , m_byCompressLevel(owner->m_byCompressLevel)
    , m_pCompress(nullptr)
    , m_llVolumeSize(owner->m_llTargetSize)
    , m_llFreeBytes(owner->m_llFreeBytes)
    , m_llClusters(owner->m_llTargetClusters)
    , m_llMftLcn(0)
    , m_llMftClusters(0)
    , m_llMftBitmapLcn(0)
    , m_llMftBitmapClusters(0)
    , m_llMirrorLcn(0)
    , m_llLow(0)
    , m_llHigh(0)
    , m_bLowOpen(true)
    , m_llWritten(0)
    , m_llSplitBytes(0)
    , m_llSplitLcn(0)
    , m_bSplit(false)
    , m_nPiece(0)
    , m_llPieceEnd(0)
    , m_llZoneEnd(0)
    , m_llScanAbove(0)
    , m_llScanBelow(0)
    , m_pCacheBlock(nullptr)
    , m_nCacheUsed(0)
{
    // Guards the divisions against a cluster size of 0. Example with 4,096-byte clusters: the MFT
    // starts at LCN 4 and its bitmap at LCN 2. On a 10 GiB volume the mirror is at LCN 1,310,720.
    const qint64 cs = m_nClusterSize ? m_nClusterSize : 1;
    m_llMftLcn = kMftStartBytes / cs;
    m_llMftBitmapLcn = (kMftStartBytes / cs) / 2;
    m_llMirrorLcn = (m_llVolumeSize / 2) / cs;
    // The high cursor starts past room for eight records after the mirror, of which PlaceMftMirr
    // reserves four. With 1,024-byte records and 4,096-byte clusters that is 2 clusters after the
    // mirror's LCN.
    m_llHigh = m_llMirrorLcn + (8 * qint64(m_nRecordSize)) / cs;
    // The low cursor starts at the MFT. PlaceMft moves it past the MFT zone once the MFT's size is
    // known.
    m_llLow = m_llMftLcn;
}

CResFileRecord::~CResFileRecord()
{
    delete m_pBitmap;
    delete[] m_pTransfer;
    delete[] m_pStage;
    delete m_pCompress;
    delete[] m_pCacheBlock;
}

// Logs as an error and returns false, so callers can write `return Fail(...)`.
bool CResFileRecord::Fail(const QString& text)
{
    LogText(text, LOG_ERROR);
    return false;
}

// A nonzero answer from the owner's progress callback cancels the restore. Every caller returns
// this result, so the cancel ends the current record.
bool CResFileRecord::Progress(qint64 bytes)
{
    if (m_pOwner->m_pProgress && m_pOwner->m_pProgress(bytes, m_pOwner->m_pUser) != 0)
        return Fail(QObject::tr("User cancel restore partition!"));
    return true;
}

// Must run before the first record: it builds the target's cluster bitmap, which Reserve and Fits
// need, and the cache that CacheRecord fills.
bool CResFileRecord::AllocRecordCache()
{
    m_pBitmap = new (std::nothrow) CResBitmap;
    if (!m_pBitmap || m_pBitmap->Init(m_llClusters, m_nClusterSize) != 0)
        return false;
    // One entry per record when memory allows (at most 64 MiB); at least
    // 5,000, or every record of a smaller MFT.
    const int floor = int(qMin<quint32>(m_pOwner->m_nRecordCount, kMinCacheEntries));
    // Example: a 200,000-record MFT asks for 65,536 entries. If that block cannot be had, the
    // request drops to 32,768, 16,384, 8,192 and then 5,000 before it gives up. A 3,000-record MFT
    // makes a single try of 3,000.
    int want = int(qMin<quint32>(m_pOwner->m_nRecordCount, kMaxCacheEntries));
    while (!(m_pCacheBlock = new (std::nothrow) char[size_t(want) * m_nRecordSize])) {
        if (want <= floor) {
            LogText(QObject::tr("Not memory for mft record, so small!"), LOG_ERROR);
            return false;
        }
        want = qMax(floor, want / 2);
    }
    // The entries only point into the one block, which the destructor frees once. An entry owns no
    // memory of its own.
    m_lstCache.reserve(want);
    for (int i = 0; i < want; ++i) {
        RecordCacheEntry e;
        e.pBuffer = m_pCacheBlock + size_t(i) * m_nRecordSize;
        m_lstCache.append(e);
    }
    LogText(QObject::tr("MFT buff counts=%1!").arg(want), LOG_NOTICE);
    return InitDecompressor();
}

// The two buffers are made once and kept. The decompressor is rebuilt on each call from the level
// the owner reports now, and level 0 means no decompressor at all; ReadDataSet fails a compressed
// data set that finds none.
bool CResFileRecord::InitDecompressor()
{
    if (!m_pTransfer)
        m_pTransfer = new (std::nothrow) char[m_nTransferSize];
    if (!m_pStage)
        m_pStage = new (std::nothrow) char[m_nTransferSize];
    if (!m_pTransfer || !m_pStage)
        return false;
    m_byCompressLevel = quint8(m_pOwner->CurrentCompressLevel());
    delete m_pCompress;
    m_pCompress = nullptr;
    if (m_byCompressLevel != 0) {
        m_pCompress = new (std::nothrow) TamsorCompress(m_byCompressLevel);
        if (!m_pCompress || !m_pCompress->ok)
            return false;
    }
    return true;
}

void CResFileRecord::BeginImage(int imageVersion)
{
    // ItemOf passes the version to AttributeHasDataSet, so it decides which attributes of this
    // image have a data set to read.
    m_nImageVersion = imageVersion;
    // Each image is judged by its own rule, with the numbers found afresh,
    // exactly as the backup that wrote it did.
    m_SwapRule = SwapFileRule(imageVersion);
}

// Fix-ups are applied in place to m_pRecord so that the attribute bytes can be read. RemoveFixup
// undoes this before the record is cached.
bool CResFileRecord::ApplyFixup()
{
    QString why;
    if (!ApplyFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize, &why))
        return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(why));
    return true;
}

void CResFileRecord::RemoveFixup()
{
    RemoveFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize);
}

// ---------------------------------------------------------------------------
// records

bool CResFileRecord::RestoreRecord(quint32 mftNo, char* record, bool excluded)
{
    // A record without the FILE magic, or one the owner marks unused, is cached byte for byte,
    // unread.
    m_pRecord = record;
    m_nMftNo = mftNo;
    FileRecord fr(record, m_nRecordSize);
    if (!fr.hasFileMagic() || m_pOwner->IsRecordUnused(mftNo))
        return CacheRecord(false);
    if (!ApplyFixup())
        return false;
    // Observe updates the swap rule's state for every record read. The kind it returns decides
    // whether data with no data set keeps its clusters (PlaceNoData) or becomes a hole.
    m_CurrentKind = m_SwapRule.Observe(mftNo, fr);
    // An extension record belongs to its base record's file.
    const quint64 base = fr.baseRecord();
    // A base reference whose record number is 0 counts as no base, both here and below.
    if (!excluded && base != 0 && RefNumber(base) != 0 && m_pOwner->IsExcluded(quint32(RefNumber(base))))
        excluded = true;
    // System records are never excluded, so the volume's own structures are always restored.
    if (excluded && mftNo >= kFirstUserRecord) {
        // Each (parent folder, base record) pair is noted once. RemoveExcludedEntries later takes
        // these names out of the parents' indexes on the target.
        for (const FileNameInfo& n : ReadFileNames(fr)) {
            const quint32 parent = quint32(RefNumber(n.parentRef));
            // A folder's index names the base record, also for a name kept in an extension record.
            const quint32 owner = base != 0 && RefNumber(base) != 0 ? quint32(RefNumber(base)) : mftNo;
            QPair<quint32, quint32> link(parent, owner);
            if (!m_vecExcludedLinks.contains(link))
                m_vecExcludedLinks.append(link);
        }
        m_vecExcludedRecords.append(mftNo);
        // The record's data sets are still read past, so the image stays in step with the next
        // attribute, but none of its clusters are reserved.
        m_pOwner->ClearKeptBitmapBit(mftNo);
        if (!WalkAttributes(false))
            return false;
        NoteRecordLinks(fr);
        // The cached slot is all zeros, so the new MFT holds no record at this number.
        return CacheRecord(true);
    }
    if (!WalkAttributes(true))
        return false;
    NoteRecordLinks(fr);
    // The target needs the record in its on-disk form, with fix-ups in place. An excluded record
    // skips this because it is cached as zeros.
    RemoveFixup();
    return CacheRecord(false);
}

// Moves the image past a record's data without writing or caching anything, and without reserving
// any clusters.
bool CResFileRecord::SkipRecordData(quint32 mftNo, char* record)
{
    m_pRecord = record;
    m_nMftNo = mftNo;
    FileRecord fr(record, m_nRecordSize);
    if (!fr.hasFileMagic() || m_pOwner->IsRecordUnused(mftNo))
        return true;
    if (!ApplyFixup())
        return false;
    m_CurrentKind = m_SwapRule.Observe(mftNo, fr);
    return WalkAttributes(false);
}

// Walks the attributes while they may move: a run list that grows moves the
// rest of the record, so the next attribute is found from the current one.
bool CResFileRecord::WalkAttributes(bool restore)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    quint32 pos = fr.attrsOffset();
    // The first attribute must lie past the record header and on an 8-byte boundary.
    if (pos < quint32(rec::MinHeader) || pos % 8)
        return Fail(QObject::tr("MFT record %1 is damaged: first attribute offset %2!").arg(m_nMftNo).arg(pos));
    // The record goes to the target with its header as it is: sizes that no
    // reader accepts must not pass.
    if (fr.bytesAllocated() != m_nRecordSize || fr.bytesInUse() > m_nRecordSize || fr.bytesInUse() <= pos)
        return Fail(QObject::tr("MFT record %1 is damaged: %2 bytes in use, %3 allocated!")
                        .arg(m_nMftNo).arg(fr.bytesInUse()).arg(fr.bytesAllocated()));
    for (;;) {
        // The limit is read again on each pass, because rewriting a run list can grow the
        // attribute and change the bytes in use.
        const quint32 limit = fr.usedLimit();
        if (pos + 4 > limit)
            return Fail(QObject::tr("MFT record %1 is damaged: no end of attributes!").arg(m_nMftNo));
        uchar* p = fr.data() + pos;
        if (GetLe32(p) == kAttrEnd)
            return true;
        Attribute a;
        QString why;
        if (!Attribute::Check(p, limit - pos, &a, &why))
            return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(why));
        if (a.isNonResident()) {
            bool ok;
            // System records go to fixed or reserved places through PlaceAttribute. User records
            // fill the cursors through PlaceFileData.
            if (restore)
                ok = (m_nMftNo < kFirstUserRecord) ? PlaceAttribute(a) : PlaceFileData(a);
            else
                ok = SkipAttributeData(a);
            if (!ok) {
                LogText(QObject::tr("Process non-resident data error!"), LOG_ERROR);
                return false;
            }
        } else if (a.type() == kAttrFileName) {
            FileNameInfo n;
            if (ReadFileName(a, &n))
                OnFileName(m_nMftNo, n);
        }
        // The length is read back from the record rather than from `a`, because placing the
        // attribute may have rewritten and grown it; pos then lands on the next attribute's new
        // place.
        pos += GetLe32(fr.data() + pos + attr::Length);
    }
}

void CResFileRecord::OnFileName(quint32 mftNo, const FileNameInfo& name)
{
    Q_UNUSED(mftNo);
    // Short DOS aliases and folders are not shown, so the display follows the long names of files.
    if (name.name.isEmpty() || name.isDos() || name.isDirectory())
        return;
    ShowFileName(name.name);
}

CResFileRecord::Item CResFileRecord::ItemOf(const Attribute& a) const
{
    // The third argument tells the lookup whether the current record is one of the swap-type
    // files.
    switch (AttributeStreamItem(a, m_nMftNo, m_CurrentKind != SwapFileKind::None)) {
    case StreamItem::BootBlock:
        // The backup refuses an empty $Boot, so no image holds a block for one.
        return a.allocatedSize() != 0 ? Item::BootBlock : Item::None;
    case StreamItem::DataSet:
        return AttributeHasDataSet(a, m_nMftNo, m_nImageVersion) ? Item::DataSet : Item::None;
    default:
        return Item::None;
    }
}

// A run with LCN 0 is a hole. Example: runs (100,5), (0,3), (200,2) with a VCN span of 12 give 10
// VCNs listed, 7 clusters allocated and sparse true, because of both the hole run and the 2 VCNs
// the list leaves out.
bool CResFileRecord::DecodeAttributeRuns(const Attribute& a, QVector<RunPair>& runs, qint64& allocated, bool& sparse)
{
    allocated = 0;
    sparse = false;
    if (!DecodeRuns(a, runs, m_nMftNo))
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    qint64 vcns = 0;
    for (const RunPair& r : runs) {
        if (r.length <= 0)
            return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
        vcns += r.length;
        if (r.lcn == 0)
            sparse = true;
        else
            allocated += r.length;
    }
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    // A run list that claims more VCNs than its span, or more clusters than the target has, is
    // refused before anything is reserved.
    if (span < 0 || vcns > span || allocated > m_llClusters)
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    if (vcns < span)
        sparse = true; // the VCNs the list leaves out are holes
    return true;
}

// ---------------------------------------------------------------------------
// placement

bool CResFileRecord::Reserve(qint64 lcn, qint64 count)
{
    // The bounds test compares count with m_llClusters - lcn rather than adding lcn + count, so a
    // huge count cannot overflow. Clusters already set in the bitmap are refused.
    if (count <= 0)
        return true;
    if (lcn < 0 || lcn > m_llClusters || count > m_llClusters - lcn)
        return Fail(QObject::tr("The target partition is too small: MFT record %1 needs clusters %2 to %3, "
                                "the partition has %4!")
                        .arg(m_nMftNo).arg(lcn).arg(lcn + count - 1).arg(m_llClusters));
    if (!m_pBitmap->IsFree(lcn, count))
        return Fail(QObject::tr("Clusters %1 to %2 of MFT record %3 are already in use!")
                        .arg(lcn).arg(lcn + count - 1).arg(m_nMftNo));
    m_pBitmap->SetRange(lcn, count);
    return true;
}

// While the low region is open (m_bLowOpen), system data takes the high cursor above the mirror.
// Once a file has crossed the mirror, PlaceFileData sets low to high and both share one stream
// through m_llLow.
qint64 CResFileRecord::NextLcn(qint64 clusters)
{
    qint64 lcn;
    if (m_bLowOpen) {
        lcn = m_llHigh;
        m_llHigh += clusters;
    } else {
        lcn = m_llLow;
        m_llLow += clusters;
    }
    return lcn;
}

bool CResFileRecord::Fits(qint64 lcn, qint64 count) const
{
    // An empty range always fits. Otherwise the start must lie on the volume and every cluster of
    // the range must be clear in the bitmap.
    return count <= 0 || (lcn >= 0 && lcn <= m_llClusters && m_pBitmap->IsFree(lcn, count));
}

// First fit from the start of the volume, past the MFT's reserve; the reserve
// is given up only when nothing else is left. Nothing frees clusters during a
// restore, so what each scan used up stays used.
bool CResFileRecord::FindFreeClusters(qint64 clusters, QVector<RunPair>& pieces)
{
    pieces.clear();
    // m_llZoneEnd is 0 until PlaceMft sets it, and then the whole volume is scanned as "above".
    const qint64 zoneEnd = qBound<qint64>(0, m_llZoneEnd, m_llClusters);
    const uchar* bits = m_pBitmap->Data();
    qint64 need = clusters;
    // Skips whole bytes of used clusters eight at a time when aligned. Otherwise it takes the
    // longest free stretch, but never more than is still needed. Example: need 10, free clusters
    // 20–23 and 30–49 give pieces (20,4) and (30,6).
    auto scan = [&](qint64& cursor, qint64 end) {
        qint64 c = qMax(cursor, qint64(0));
        while (need > 0 && c < end) {
            if ((c & 7) == 0 && c + 8 <= end && bits[c >> 3] == 0xFF) {
                c += 8;
                continue;
            }
            if (m_pBitmap->Test(c)) {
                ++c;
                continue;
            }
            qint64 e = c + 1;
            while (e < end && e - c < need && !m_pBitmap->Test(e))
                ++e;
            pieces.append(RunPair{c, e - c});
            need -= e - c;
            c = e;
        }
        // The cursor is kept across calls, so the next search starts where this one stopped.
        cursor = c;
    };
    // The space above the MFT zone is searched first. The zone below, which holds the MFT's growth
    // reserve, is searched only for what is still missing.
    if (m_llScanAbove < zoneEnd)
        m_llScanAbove = zoneEnd;
    scan(m_llScanAbove, m_llClusters);
    scan(m_llScanBelow, zoneEnd);
    if (need > 0) {
        // Nothing was reserved: later, smaller attributes may still use these holes.
        m_llScanAbove = zoneEnd;
        m_llScanBelow = 0;
        return Fail(QObject::tr("The target partition is too small: MFT record %1 needs %2 clusters, only %3 "
                                "are free!")
                        .arg(m_nMftNo).arg(clusters).arg(clusters - need));
    }
    return true;
}

bool CResFileRecord::PlaceScattered(Attribute& a, const QVector<RunPair>& runs, qint64 clusters, bool withData)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    QVector<RunPair> pieces;
    if (!FindFreeClusters(clusters, pieces))
        return false;
    // The allocated runs, in VCN order, take the pieces in order; holes stay.
    QVector<RunPair> list;
    // Allocated runs take the pieces in VCN order and holes are kept. Example: runs (100,5),
    // (0,3), (200,2) with pieces (20,4), (30,3) give (20,4), (30,1), (0,3), (31,2).
    int pi = 0;
    qint64 used = 0;
    for (const RunPair& r : runs) {
        if (r.lcn == 0) {
            if (!list.isEmpty() && list.last().lcn == 0)
                list.last().length += r.length;
            else
                list.append(RunPair{0, r.length});
            continue;
        }
        qint64 left = r.length;
        while (left > 0) {
            if (pi >= pieces.size())
                return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
            const qint64 take = qMin(left, pieces[pi].length - used);
            const qint64 lcn = pieces[pi].lcn + used;
            if (!list.isEmpty() && list.last().lcn != 0 && list.last().lcn + list.last().length == lcn)
                list.last().length += take;
            else
                list.append(RunPair{lcn, take});
            used += take;
            left -= take;
            if (used == pieces[pi].length) {
                ++pi;
                used = 0;
            }
        }
    }
    // Every piece must be used exactly. A leftover means the run list and the cluster count
    // disagree.
    if (pi != pieces.size())
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    // The run list is encoded before anything is reserved, so a list too long for the record takes
    // no clusters.
    if (!EncodeRuns(fr, a, list))
        return Fail(QObject::tr("MFT record %1: its data has to go to %2 separate pieces of the target, and the "
                                "longer run list does not fit the record!")
                        .arg(m_nMftNo).arg(pieces.size()));
    for (const RunPair& p : std::as_const(pieces))
        if (!Reserve(p.lcn, p.length))
            return false;
    LogText(QObject::tr("MFT record %1: %2 clusters placed in %3 pieces.").arg(m_nMftNo).arg(clusters)
                .arg(pieces.size()),
            LOG_NOTICE);
    // Without data, as for the swap-type files, the clusters are only reserved and counted in the
    // progress.
    if (!withData)
        return Progress(a.allocatedSize());
    if (!m_pDevice->Seek(pieces.first().lcn * m_nClusterSize, 0))
        return Fail(QObject::tr("Seek partition failed!"));
    // m_vecPieces makes FlushStage jump from piece to piece. It is cleared afterwards so that the
    // next attribute writes in one stretch.
    m_vecPieces = pieces;
    const qint64 expected = clusters * m_nClusterSize;
    const bool ok = (m_byCompressLevel == 0 || m_DataSet.StoredRaw()) ? ReadRawData(expected, false, 0, 0)
                                                                           : ReadCompressedData(expected, false, 0, 0);
    m_vecPieces.clear();
    return ok;
}

bool CResFileRecord::PlaceAttribute(Attribute& a)
{
    const quint32 type = a.type();
    FileRecord fr(m_pRecord, m_nRecordSize);
    const quint64 base = fr.baseRecord();
    // Extension records carrying the MFT's unnamed data go to PlaceMftExtent. $BadClus passes
    // every attribute to PlaceBadClus, and whatever has no fixed place falls through to
    // PlaceSystemData.
    if (base != 0 && RefNumber(base) == kMftMft && type == kAttrData && a.name().isEmpty())
        return PlaceMftExtent(a);
    switch (m_nMftNo) {
    case kMftMft:
        if (type == kAttrData || type == kAttrBitmap)
            return PlaceMft(a);
        break;
    case kMftMftMirr:
        if (type == kAttrData)
            return PlaceMftMirr(a);
        break;
    case kMftBitmap:
        if (type == kAttrData)
            return PlaceBitmap(a);
        break;
    case kMftBoot:
        if (type == kAttrData)
            return RestoreBootCode(a);
        break;
    case kMftBadClus:
        return PlaceBadClus(a);
    default:
        break;
    }
    return PlaceSystemData(a);
}

qint64 CResFileRecord::MftZoneEnd(qint64 volumeSize, qint64 mftSize, qint64 freeBytes, quint32 clusterSize)
{
    // The MFT zone: the first eighth, quarter, three eighths or half of the
    // volume that holds the MFT; what it leaves is kept free for the MFT to
    // grow into (no more than the source's free space, at most 4,096 clusters).
    const qint64 V = volumeSize;
    const qint64 cs = clusterSize;
    qint64 zone = -1;
    // Example: 10 GiB volume, 256 MiB MFT, 5 GiB free, 4,096-byte clusters. The first eighth, 1.25
    // GiB, holds the MFT, so the reserve of about 1 GiB is capped at 4,096 clusters. The result is
    // 4 + 65,536 + 4,096 + 1 = 69,637.
    for (qint64 z : {V / 8, V / 4, (3 * V) / 8, V / 2}) {
        if (z >= mftSize) {
            zone = z;
            break;
        }
    }
    // -1 when not even half the volume holds the MFT, or when the cluster size is 0. PlaceMft
    // turns this into its failure.
    if (zone < 0 || cs <= 0)
        return -1;
    quint64 reserve = quint64(zone - mftSize);
    if (quint64(freeBytes) < reserve)
        reserve = quint64(freeBytes);
    if (reserve > kMaxZoneReserveClusters * quint64(cs))
        reserve = kMaxZoneReserveClusters * quint64(cs);
    return kMftStartBytes / cs + mftSize / cs + qint64(reserve) / cs + 1;
}

bool CResFileRecord::PlaceMft(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 cs = m_nClusterSize;
    const qint64 S = a.allocatedSize();
    if (a.type() == kAttrData) {
        // The MFT's data must start at VCN 0 and fill whole clusters, since it is laid out as one
        // stretch from m_llMftLcn.
        if (a.lowestVcn() != 0 || S <= 0 || S % cs)
            return Fail(QObject::tr("The $MFT of the image is damaged!"));
        const qint64 low = MftZoneEnd(m_llVolumeSize, S, m_llFreeBytes, m_nClusterSize);
        if (low < 0)
            return Fail(QObject::tr("The MFT (%1 bytes) does not fit on the target partition!").arg(S));
        m_llMftClusters = S / cs;
        m_llLow = low;
        // When the zone would reach past the mirror, the growth reserve is dropped and files start
        // right after the MFT.
        if (m_llLow > m_llMirrorLcn)
            m_llLow = m_llMftLcn + S / cs;
        // FindFreeClusters searches from here upward first. The stretch between the MFT's end and
        // this point is the reserve it searches last.
        m_llZoneEnd = m_llLow;
        if (!Reserve(m_llMftLcn, m_llMftClusters))
            return false;
        // With an attribute list the first extent keeps its own VCN range;
        // the MFT stays one stretch, the other extents follow it.
        const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
        if (span <= 0 || span > m_llMftClusters)
            return Fail(QObject::tr("The $MFT of the image is damaged!"));
        if (!EncodeRun(fr, a, span, m_llMftLcn))
            return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
        return Progress(S);
    }
    // $BITMAP of the MFT
    const qint64 n = (S + cs - 1) / cs;
    if (n <= 0)
        return true;
    // The MFT bitmap stays at half the MFT's start unless it would run into the MFT; then it takes
    // the next cursor spot. Example with 4,096-byte clusters: LCN 2 holds up to 2 clusters before
    // the MFT at LCN 4.
    if (m_llMftBitmapLcn + n > m_llMftLcn)
        m_llMftBitmapLcn = NextLcn(n);
    m_llMftBitmapClusters = n;
    if (!Reserve(m_llMftBitmapLcn, n))
        return false;
    if (!EncodeRun(fr, a, n, m_llMftBitmapLcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return Progress(S);
}

bool CResFileRecord::PlaceMftExtent(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    // The extent must lie inside the MFT that PlaceMft reserved, so PlaceMft has to run first
    // (m_llMftClusters is still 0 before it). The extent is then mapped to m_llMftLcn plus its
    // lowest VCN.
    if (m_llMftClusters == 0 || a.lowestVcn() < 0 || span <= 0 || a.lowestVcn() + span > m_llMftClusters)
        return Fail(QObject::tr("The $MFT of the image is damaged!"));
    // The clusters were reserved with the MFT; the records come from the cache.
    if (ItemOf(a) == Item::DataSet && !SkipAttributeData(a))
        return false;
    if (!EncodeRun(fr, a, span, m_llMftLcn + a.lowestVcn()))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return true;
}

bool CResFileRecord::PlaceMftMirr(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    // Room for four records, at least one cluster. Example: 1,024-byte records take 1 cluster of
    // 4,096 bytes but 8 clusters of 512 bytes. The attribute's sizes are rewritten to match,
    // whatever the image said.
    const qint64 n = qMax<qint64>(1, (4 * qint64(m_nRecordSize)) / m_nClusterSize);
    if (!Reserve(m_llMirrorLcn, n))
        return false;
    if (!EncodeRun(fr, a, n, m_llMirrorLcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    a.setHighestVcn(n - 1);
    a.setAllocatedSize(n * m_nClusterSize);
    return Progress(a.allocatedSize());
}

bool CResFileRecord::PlaceBitmap(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    // The bitmap was sized for the target's clusters in AllocRecordCache. SetLcn records where it
    // goes, and WriteVolumeBitmap writes it there.
    const qint64 n = m_pBitmap->BufferSize() / m_nClusterSize;
    const qint64 lcn = NextLcn(n);
    if (!Reserve(lcn, n))
        return false;
    m_pBitmap->SetLcn(lcn);
    a.setHighestVcn(n - 1);
    a.setAllocatedSize(m_pBitmap->BufferSize());
    a.setDataSize(m_pBitmap->Length());
    a.setInitializedSize(m_pBitmap->Length());
    if (!EncodeRun(fr, a, n, lcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return Progress(m_pBitmap->BufferSize());
}

bool CResFileRecord::PlaceBadClus(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    // $Bad maps the whole new volume as one hole; the other attributes keep theirs.
    if (a.type() != kAttrData || a.lowestVcn() != 0)
        return true;
    // T is the target's cluster count, not the source's. The data and initialized sizes follow it
    // only where the image had them nonzero.
    const qint64 T = m_llClusters;
    const qint64 size = T * m_nClusterSize;
    a.setHighestVcn(T - 1);
    a.setAllocatedSize(size);
    a.setDataSize(a.dataSize() ? size : 0);
    a.setInitializedSize(a.initializedSize() ? size : 0);
    if (!EncodeRun(fr, a, T, 0))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return true;
}

// Data with no data set behind it: the page and hibernation files keep their
// clusters (contents not restored).
bool CResFileRecord::PlaceNoData(Attribute& a, const QVector<RunPair>& runs, qint64 clusters)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    // The low cursor is used unless its region is still open and the file would run past the
    // mirror; then the high cursor is used.
    const bool high = m_bLowOpen && m_llLow + clusters > m_llMirrorLcn;
    qint64& next = high ? m_llHigh : m_llLow;
    const qint64 lcn = next;
    if (!Fits(lcn, clusters))
        return PlaceScattered(a, runs, clusters, false);
    next += clusters;
    if (!Reserve(lcn, clusters))
        return false;
    // A run list without holes becomes one run. Otherwise the run list keeps its shape, moved to
    // start at lcn.
    const bool ok = (clusters == span) ? EncodeRun(fr, a, clusters, lcn) : RebaseRunList(fr, a, lcn);
    if (!ok)
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return Progress(a.allocatedSize());
}

bool CResFileRecord::MakeSparse(Attribute& a, const QString& why)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    // The clusters are neither reserved nor read from the image. The whole VCN range becomes one
    // hole.
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    LogText(QObject::tr("MFT record %1: %2; its clusters are restored as zeros.").arg(m_nMftNo).arg(why), LOG_WARNING);
    if (span <= 0)
        return true;
    if (!EncodeRun(fr, a, span, 0))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return true;
}

bool CResFileRecord::PlaceSystemData(Attribute& a)
{
    QVector<RunPair> runs;
    qint64 allocated = 0;
    bool sparse = false;
    if (!DecodeAttributeRuns(a, runs, allocated, sparse))
        return false;
    const Item item = ItemOf(a);
    if (item != Item::DataSet) {
        if (allocated > 0)
            return MakeSparse(a, QObject::tr("the image holds no data of attribute 0x%1").arg(a.type(), 0, 16));
        return true;
    }
    // The data set header is read before placement, so a damaged image fails before any cluster is
    // taken.
    if (!ReadDataSetHeader())
        return false;
    const qint64 lcn = NextLcn(allocated);
    if (!Fits(lcn, allocated)) {
        (m_bLowOpen ? m_llHigh : m_llLow) -= allocated;
        return PlaceScattered(a, runs, allocated, true);
    }
    if (!Reserve(lcn, allocated))
        return false;
    // Holes keep their places through the rebased run list. Without holes the data goes out as one
    // run.
    return sparse ? PlaceRebased(a, lcn) : PlaceContiguous(a, runs, lcn);
}

bool CResFileRecord::PlaceFileData(Attribute& a)
{
    QVector<RunPair> runs;
    qint64 allocated = 0;
    bool sparse = false;
    // An empty first extent has neither clusters nor a data set.
    if (a.allocatedSize() == 0 && a.lowestVcn() == 0)
        return true;
    if (!DecodeAttributeRuns(a, runs, allocated, sparse))
        return false;
    // Holes or any attribute flag keep the run list's shape (PlaceRebased) and rule out splitting
    // at the mirror.
    const bool flagged = sparse || a.flags() != 0;
    const Item item = ItemOf(a);
    if (item == Item::None) {
        // The swap-type files keep clusters of their size, with no contents written.
        if (a.type() == kAttrData && m_CurrentKind != SwapFileKind::None && allocated > 0)
            return PlaceNoData(a, runs, allocated);
        if (allocated > 0) {
            if (a.lowestVcn() != 0)
                return MakeSparse(a, QObject::tr("an extent of attribute 0x%1 is not stored in this image")
                                         .arg(a.type(), 0, 16));
            return MakeSparse(a, QObject::tr("the image holds no data of attribute 0x%1").arg(a.type(), 0, 16));
        }
        return true;
    }
    if (item != Item::DataSet)
        return Fail(QObject::tr("Unexpected boot block in MFT record %1!").arg(m_nMftNo));
    if (!ReadDataSetHeader())
        return false;
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 cs = m_nClusterSize;
    // The first file that would cross the mirror closes the low region. Example: 4,096-byte
    // clusters, low 1,000, mirror 1,100: the 100-cluster gap rounds down to 96 clusters (393,216
    // bytes), and a 150-cluster file puts its other 54 clusters at the high cursor.
    if (m_bLowOpen && m_llLow + allocated > m_llMirrorLcn) {
        m_bLowOpen = false;
        const qint64 gap = m_llMirrorLcn - m_llLow;
        const qint64 first = ((gap * cs) / kSplitUnitBytes * kSplitUnitBytes) / cs;
        const qint64 second = allocated - first;
        // A flagged file, a gap smaller than one split unit, or either part not free sends the
        // whole file above the mirror; the clusters left in the gap go unused.
        if (flagged || gap < kSplitUnitBytes / cs || !Fits(m_llLow, first) || !Fits(m_llHigh, second)) {
            m_llLow = m_llHigh;
        } else {
            const qint64 low = m_llLow;
            const qint64 high = m_llHigh;
            if (!Reserve(low, first) || !Reserve(high, second))
                return false;
            // The second run's start is given relative to the first, as high - low.
            if (!EncodeTwoRuns(fr, a, first, low, second, high - low))
                return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
            if (!m_pDevice->Seek(low * cs, 0))
                return Fail(QObject::tr("Seek partition failed!"));
            // Both cursors now stand past the second part, and from here on m_llLow serves all
            // placements.
            m_llHigh = high + second;
            m_llLow = m_llHigh;
            const qint64 expected = allocated * cs;
            // first * cs is the byte count after which FlushStage seeks to the high part.
            if (m_byCompressLevel == 0 || m_DataSet.StoredRaw())
                return ReadRawData(expected, true, first * cs, high);
            return ReadCompressedData(expected, true, first * cs, high);
        }
    }
    const qint64 lcn = m_llLow;
    if (!Fits(lcn, allocated))
        return PlaceScattered(a, runs, allocated, true);
    m_llLow += allocated;
    if (!Reserve(lcn, allocated))
        return false;
    return flagged ? PlaceRebased(a, lcn) : PlaceContiguous(a, runs, lcn);
}

bool CResFileRecord::PlaceContiguous(Attribute& a, const QVector<RunPair>& runs, qint64 lcn)
{
    Q_UNUSED(runs);
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    if (span > 0 && !EncodeRun(fr, a, span, lcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    if (!m_pDevice->Seek(lcn * m_nClusterSize, 0))
        return Fail(QObject::tr("Seek partition failed!"));
    // The data set covers the whole VCN range, since there are no holes.
    const qint64 expected = qMax<qint64>(span, 0) * m_nClusterSize;
    if (m_byCompressLevel == 0 || m_DataSet.StoredRaw())
        return ReadRawData(expected, false, 0, 0);
    return ReadCompressedData(expected, false, 0, 0);
}

bool CResFileRecord::PlaceRebased(Attribute& a, qint64 lcn)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    QVector<RunPair> runs;
    qint64 allocated = 0;
    bool sparse = false;
    if (!DecodeAttributeRuns(a, runs, allocated, sparse))
        return false;
    if (!RebaseRunList(fr, a, lcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    if (!m_pDevice->Seek(lcn * m_nClusterSize, 0))
        return Fail(QObject::tr("Seek partition failed!"));
    // Only allocated clusters are in the data set. Holes are skipped by the rebased run list, not
    // written as zeros.
    const qint64 expected = allocated * m_nClusterSize;
    if (m_byCompressLevel == 0 || m_DataSet.StoredRaw())
        return ReadRawData(expected, false, 0, 0);
    return ReadCompressedData(expected, false, 0, 0);
}

// ---------------------------------------------------------------------------
// data sets

bool CResFileRecord::ReadDataSetHeader()
{
    // Each data set gets a fresh reader from the owner. Begin reads its header, and a failure is
    // logged by DataSetFailed.
    m_DataSet = m_pOwner->MakeDataSetReader();
    return m_DataSet.Begin() || DataSetFailed();
}

bool CResFileRecord::DataSetFailed()
{
    switch (m_DataSet.LastError()) {
    case DataSetError::NextVolume:
        return false; // the volume search has said why
    case DataSetError::HeaderRead:
        return Fail(QObject::tr("Read data set of MFT record %1 failed!").arg(m_nMftNo));
    case DataSetError::Seek:
        return Fail(QObject::tr("Seek file failed!"));
    case DataSetError::ShortRead:
        return Fail(QObject::tr("Read image file failed!"));
    default:
        return Fail(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo));
    }
}

bool CResFileRecord::ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink)
{
    const bool compressed = m_byCompressLevel != 0 && !m_DataSet.StoredRaw();
    if (compressed && !m_pCompress)
        return Fail(QObject::tr("Initialize decompress failed!"));
    qint64 produced = 0;
    // Every byte delivered counts against `expected`, so an over-long data set fails before it can
    // write past the attribute's clusters.
    auto deliver = [&](const char* p, qint64 n) -> bool {
        if (n <= 0)
            return true;
        if (n > expected - produced)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its %2 bytes!")
                            .arg(m_nMftNo).arg(expected));
        produced += n;
        return sink(p, n);
    };
    auto decompress = [&](const char* in, unsigned int len, bool finish) {
        const int rc = m_pCompress->DecompressAll(in, len, finish, deliver);
        // kSinkStopped means `deliver` or the sink said no, and has already logged why. It still
        // returns false, with no second message.
        if (rc != 0 && rc != TamsorCompress::kSinkStopped)
            return Fail(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo));
        return rc == 0;
    };
    for (;;) {
        const qint64 got = m_DataSet.Read(m_pTransfer, m_nTransferSize);
        if (got < 0)
            return DataSetFailed();
        if (got == 0)
            break;
        if (!(compressed ? decompress(m_pTransfer, unsigned(got), false) : deliver(m_pTransfer, got)))
            return false;
    }
    // The final call with `finish` drains what the decompressor still holds.
    if (compressed && !decompress(nullptr, 0, true))
        return false;
    // A short data set also fails. The attribute's clusters would otherwise keep whatever was on
    // them before.
    if (produced != expected)
        return Fail(QObject::tr("The data set of MFT record %1 holds %2 bytes instead of %3!")
                        .arg(m_nMftNo).arg(produced).arg(expected));
    return true;
}

bool CResFileRecord::FlushStage()
{
    qint64 off = 0;
    const bool pieces = !m_vecPieces.isEmpty();
    while (off < m_llStageFill) {
        qint64 n = m_llStageFill - off;
        // Example: split at 393,216 bytes, 262,144 already written and a full stage. This write is
        // cut to 131,072 bytes, the device then seeks to the split LCN, and the rest of the stage
        // follows there.
        if (m_bSplit && m_llWritten < m_llSplitBytes && m_llWritten + n > m_llSplitBytes)
            n = m_llSplitBytes - m_llWritten;
        if (pieces && m_llWritten + n > m_llPieceEnd)
            n = m_llPieceEnd - m_llWritten;
        // No room left in the last piece or past the split: the data set holds more than the
        // clusters reserved for it.
        if (n <= 0)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its clusters!").arg(m_nMftNo));
        if (m_pDevice->Write(m_pStage + off, n) != n)
            return Fail(QObject::tr("Write partition failed!"));
        m_llWritten += n;
        off += n;
        if (m_bSplit && m_llWritten == m_llSplitBytes
            && !m_pDevice->Seek(m_llSplitLcn * m_nClusterSize, 0))
            return Fail(QObject::tr("Seek partition failed!"));
        if (pieces && m_llWritten == m_llPieceEnd && m_nPiece + 1 < m_vecPieces.size()) {
            ++m_nPiece;
            m_llPieceEnd += m_vecPieces[m_nPiece].length * m_nClusterSize;
            if (!m_pDevice->Seek(m_vecPieces[m_nPiece].lcn * m_nClusterSize, 0))
                return Fail(QObject::tr("Seek partition failed!"));
        }
        if (!Progress(n))
            return false;
    }
    m_llStageFill = 0;
    return true;
}

bool CResFileRecord::TargetSink(const char* data, qint64 length)
{
    while (length > 0) {
        // The stage is flushed whenever it fills. ReadCompressedData flushes the partial stage at
        // the end.
        const qint64 n = qMin<qint64>(length, m_nTransferSize - m_llStageFill);
        std::memcpy(m_pStage + m_llStageFill, data, size_t(n));
        m_llStageFill += n;
        data += n;
        length -= n;
        if (m_llStageFill == m_nTransferSize && !FlushStage())
            return false;
    }
    return true;
}

bool CResFileRecord::ReadRawData(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn)
{
    // The same path serves both: ReadDataSet itself decides whether to decompress, from the level
    // and StoredRaw.
    return ReadCompressedData(expected, split, splitBytes, splitLcn);
}

bool CResFileRecord::ReadCompressedData(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn)
{
    // Resets the write state for this attribute. m_vecPieces must already be set by the caller, or
    // be empty.
    m_llWritten = 0;
    m_llStageFill = 0;
    m_bSplit = split;
    m_llSplitBytes = splitBytes;
    m_llSplitLcn = splitLcn;
    m_nPiece = 0;
    m_llPieceEnd = m_vecPieces.isEmpty() ? 0 : m_vecPieces.first().length * m_nClusterSize;
    if (!ReadDataSet(expected, [this](const char* p, qint64 n) { return TargetSink(p, n); }))
        return false;
    return FlushStage();
}

bool CResFileRecord::SkipAttributeData(Attribute& a)
{
    const Item item = ItemOf(a);
    if (item == Item::None) {
        // The swap-type files have no data set to move past. They are only counted, so the
        // progress total still matches.
        if (a.type() == kAttrData && m_CurrentKind != SwapFileKind::None && a.allocatedSize() > 0)
            return Progress(a.allocatedSize());
        return true;
    }
    if (item == Item::BootBlock) {
        QByteArray block;
        // The boot block is read and dropped, only to keep the image's position in step.
        m_pImage->ReadBytes(block);
        if (m_pImage->HasError())
            return Fail(QObject::tr("Read image file failed!"));
        return true;
    }
    if (!ReadDataSetHeader())
        return false;
    if (!m_DataSet.Skip())
        return DataSetFailed();
    return Progress(a.allocatedSize());
}

// ---------------------------------------------------------------------------
// $Boot

bool CResFileRecord::RestoreBootCode(Attribute& a)
{
    const qint64 cs = m_nClusterSize;
    const qint64 bootClusters = a.allocatedSize() / cs;
    // $Boot always starts at cluster 0 and is reserved there.
    if (!Reserve(0, bootClusters))
        return false;
    // The image must stand exactly at the boot block the end record recorded. Any other position
    // means the data sets before it were not read in step.
    if (m_pImage->Pos() != m_pOwner->m_EndRecord.llBootBlockPos)
        return Fail(QObject::tr("boot code position is different!"));
    QByteArray packed;
    m_pImage->ReadBytes(packed);
    if (m_pImage->HasError() || packed.size() < 4)
        return Fail(QObject::tr("Read image file failed!"));
    const quint32 claimed = GetBe32(packed.constData());
    if (claimed < boot::Size || claimed > kMaxBootBlock)
        return Fail(QObject::tr("The boot block of the image is damaged!"));
    const QByteArray boot = qUncompress(packed);
    if (boot.size() < boot::Size || qint64(boot.size()) > a.allocatedSize())
        return Fail(QObject::tr("Allocate memory for boot code failed! (%1)").arg(claimed));
    // The device position is put back at the end, after the writes at 0 and at the last sector.
    const qint64 mark = m_pDevice->Pos();
    if (!m_pDevice->Seek(0, 0))
        return Fail(QObject::tr("Seek partition to 0 offset failed!"));
    QByteArray sector(boot::Size, 0);
    const quint32 bps = m_pOwner->m_nBytesPerSector;
    // On a freshly formatted target the format's own sector stays. Only the MFT and mirror LCNs,
    // the record and index sizes and the boot code come from the image; the rest of the image's
    // block follows after the first sector.
    if (m_pOwner->m_bFormatted) {
        if (m_pDevice->Read(sector.data(), boot::Size) != boot::Size)
            return Fail(QObject::tr("Read dbr failed!"));
        uchar* s = reinterpret_cast<uchar*>(sector.data());
        PutLe64(s + boot::MftLcn, quint64(m_llMftLcn));
        PutLe64(s + boot::MftMirrLcn, quint64(m_llMirrorLcn));
        // The records and folders keep the image's sizes.
        s[boot::ClustersPerRecord] = uchar(boot[boot::ClustersPerRecord]);
        s[boot::ClustersPerIndex] = uchar(boot[boot::ClustersPerIndex]);
        std::memcpy(s + boot::BootCode, boot.constData() + boot::BootCode, kBootCodeBytes);
        if (!m_pDevice->Seek(0, 0))
            return Fail(QObject::tr("Seek partition to 0 offset failed!"));
        if (m_pDevice->Write(sector.constData(), boot::Size) != boot::Size)
            return Fail(QObject::tr("Write boot code failed!"));
        if (!m_pDevice->Seek(boot::Size, 0))
            return Fail(QObject::tr("Seek partition to 512 offset failed!"));
        const qint64 rest = boot.size() - boot::Size;
        if (rest > 0 && m_pDevice->Write(boot.constData() + boot::Size, rest) != rest)
            return Fail(QObject::tr("Write boot code failed!"));
    } else {
        QByteArray block = boot;
        uchar* s = reinterpret_cast<uchar*>(block.data());
        // Unformatted: the image's block is written whole, patched with the target's sector count
        // and the new MFT places.
        PutLe64(s + boot::TotalSectors, quint64(m_pOwner->m_llTargetSectors));
        PutLe64(s + boot::MftLcn, quint64(m_llMftLcn));
        PutLe64(s + boot::MftMirrLcn, quint64(m_llMirrorLcn));
        const int heads = m_pOwner->m_nTargetHeads;
        // A head count of 0 (unknown) keeps the image's. 240 is kept only when both the target and
        // the image say 240; any other known count writes 255.
        if (heads != 0)
            PutLe16(s + boot::Heads, (heads == 240 && GetLe16(s + boot::Heads) == 240) ? 240 : 255);
        if (m_pDevice->Write(block.constData(), block.size()) != block.size())
            return Fail(QObject::tr("Write boot code failed!"));
        sector = block.left(boot::Size);
    }
    // NTFS keeps a copy of the boot sector in the partition's last sector.
    const qint64 backup = (m_llVolumeSize / bps - 1) * bps;
    if (!m_pDevice->Seek(backup, 0) || m_pDevice->Write(sector.constData(), boot::Size) != boot::Size)
        return Fail(QObject::tr("Write boot code failed!"));
    if (!m_pDevice->Seek(mark, 0))
        return Fail(QObject::tr("Seek partition to %1 offset failed!").arg(mark));
    return Progress(a.allocatedSize());
}

// ---------------------------------------------------------------------------
// record cache and the new MFT

bool CResFileRecord::CacheRecord(bool asZeros)
{
    // A full cache is written out sorted, without the count line, and filled again from its start.
    if (m_nCacheUsed >= quint32(m_lstCache.size()) && !WriteCache(false))
        return false;
    // Fails when AllocRecordCache left no cache.
    if (m_lstCache.isEmpty())
        return false;
    RecordCacheEntry& e = m_lstCache[int(m_nCacheUsed++)];
    e.nMftNo = m_nMftNo;
    if (asZeros)
        std::memset(e.pBuffer, 0, m_nRecordSize);
    else
        std::memcpy(e.pBuffer, m_pRecord, m_nRecordSize);
    return true;
}

// Called after the walk accepted the record's attributes.
void CResFileRecord::NoteRecordLinks(const FileRecord& fr)
{
    const quint64 base = fr.baseRecord();
    if (base != 0) {
        // Extensions are only noted here. CheckExtensionRecords judges them once every base record
        // has been seen.
        m_vecExtensions.append(qMakePair(m_nMftNo, base));
        return;
    }
    quint32 pos = fr.attrsOffset();
    const quint32 limit = fr.usedLimit();
    while (pos + 4 <= limit) {
        uchar* p = fr.data() + pos;
        if (GetLe32(p) == kAttrEnd)
            break;
        Attribute a;
        if (!Attribute::Check(p, limit - pos, &a))
            break;
        if (a.type() == kAttrAttributeList) {
            m_hashListBases.insert(m_nMftNo, fr.sequenceNumber());
            // A non-resident list cannot be read from the record, so its base accepts any
            // extension that names it. A resident list's entries are noted as base << 32 |
            // extension.
            if (a.isNonResident()) {
                m_setOpenListBases.insert(m_nMftNo);
            } else {
                QVector<AttrListEntry> entries;
                ParseAttributeList(a.value(), a.valueLength(), &entries);
                for (const AttrListEntry& e : std::as_const(entries))
                    m_setListedExtensions.insert((quint64(m_nMftNo) << 32) | quint64(quint32(RefNumber(e.mftRef))));
            }
        }
        pos += GetLe32(p + attr::Length);
    }
}

// An extension record counts only when an in-use base record of the same
// sequence lists it; otherwise its data would be placed and marked for no file.
bool CResFileRecord::CheckExtensionRecords()
{
    const quint32 count = m_pOwner->m_nRecordCount;
    for (const QPair<quint32, quint64>& x : std::as_const(m_vecExtensions)) {
        const quint64 number = RefNumber(x.second);
        QString why;
        // The checks run in order: the base exists and is not the record itself, it has a list,
        // its sequence matches the reference, and its list names this record. The first check that
        // fails gives the reason.
        if (number >= count || number == x.first)
            why = QObject::tr("its base record %1 does not exist").arg(number);
        else if (!m_hashListBases.contains(quint32(number)))
            why = QObject::tr("its base record %1 has no attribute list").arg(number);
        else if (m_hashListBases.value(quint32(number)) != RefSequence(x.second))
            why = QObject::tr("its base record %1 has another sequence number").arg(number);
        else if (!m_setOpenListBases.contains(quint32(number))
                 && !m_setListedExtensions.contains((number << 32) | x.first))
            why = QObject::tr("the attribute list of its base record %1 does not name it").arg(number);
        if (!why.isEmpty())
            return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(x.first).arg(why));
    }
    return true;
}

bool CResFileRecord::FlushMftRecords()
{
    // Every extension is checked before the cache's last batch is written.
    if (!CheckExtensionRecords())
        return false;
    return WriteCache(true);
}

bool CResFileRecord::WriteCache(bool logCount)
{
    if (m_nCacheUsed == 0)
        return true;
    if (logCount)
        LogText(QObject::tr("Flash MFT counts=%1!").arg(m_nCacheUsed), LOG_NOTICE);
    // Sorting by record number lets consecutive records go out as one write. Example: 5, 6, 7, 9
    // becomes records 5–7 at offset 5 × record size, then record 9 alone.
    std::sort(m_lstCache.begin(), m_lstCache.begin() + int(m_nCacheUsed),
              [](const RecordCacheEntry& x, const RecordCacheEntry& y) { return x.nMftNo < y.nMftNo; });
    const qint64 mftBytes = m_llMftClusters * m_nClusterSize;
    const qint64 base = m_llMftLcn * m_nClusterSize;
    quint32 i = 0;
    while (i < m_nCacheUsed) {
        const quint32 first = m_lstCache[int(i)].nMftNo;
        quint32 count = 0;
        while (i + count < m_nCacheUsed && count < quint32(kBatchRecords)
               && m_lstCache[int(i + count)].nMftNo == first + count) {
            std::memcpy(m_pTransfer + size_t(count) * m_nRecordSize, m_lstCache[int(i + count)].pBuffer,
                        m_nRecordSize);
            ++count;
        }
        if (count == 0) { // a duplicate number: the later copy is dropped
            ++i;
            continue;
        }
        const qint64 offset = qint64(first) * m_nRecordSize;
        const qint64 bytes = qint64(count) * m_nRecordSize;
        // A record number past the MFT reserved by PlaceMft is refused rather than written into
        // the clusters that follow it.
        if (offset + bytes > mftBytes)
            return Fail(QObject::tr("MFT record %1 lies beyond the MFT!").arg(first + count - 1));
        if (!m_pDevice->Seek(base + offset, 0))
            return Fail(QObject::tr("Seek partition failed!"));
        if (m_pDevice->Write(m_pTransfer, bytes) != bytes)
            return Fail(QObject::tr("Write MFT record failed!"));
        i += count;
    }
    m_nCacheUsed = 0;
    return true;
}

bool CResFileRecord::WriteMftBitmap(const QByteArray& bitmap)
{
    const qint64 bytes = m_llMftBitmapClusters * m_nClusterSize;
    if (bytes <= 0)
        return Fail(QObject::tr("The $MFT of the image has no bitmap!"));
    // The caller's bitmap is padded with zeros, or cut, to the clusters PlaceMft reserved for it.
    QByteArray block(int(bytes), 0);
    std::memcpy(block.data(), bitmap.constData(), size_t(qMin<qint64>(bytes, bitmap.size())));
    if (!m_pDevice->Seek(m_llMftBitmapLcn * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Write(block.constData(), bytes) != bytes)
        return false;
    // Records past the restored count hold nothing: clear what the format left there.
    const qint64 usedBytes = qint64(m_pOwner->m_nRecordCount) * m_nRecordSize;
    const qint64 mftBytes = m_llMftClusters * m_nClusterSize;
    if (usedBytes < mftBytes) {
        // Uses the transfer buffer as a zero source, so no data set may be in flight.
        std::memset(m_pTransfer, 0, size_t(m_nTransferSize));
        qint64 pos = usedBytes;
        while (pos < mftBytes) {
            const qint64 n = qMin<qint64>(mftBytes - pos, m_nTransferSize);
            if (!m_pDevice->Seek(m_llMftLcn * m_nClusterSize + pos, 0) || m_pDevice->Write(m_pTransfer, n) != n)
                return false;
            pos += n;
        }
    }
    return Progress(bytes);
}

bool CResFileRecord::WriteVolumeBitmap()
{
    // The bitmap holds every Reserve made so far, so it is written only after all placements.
    const qint64 bytes = m_pBitmap->BufferSize();
    if (!m_pDevice->Seek(m_pBitmap->Lcn() * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Write(m_pBitmap->Data(), bytes) != bytes)
        return false;
    return Progress(bytes);
}

bool CResFileRecord::WriteMftMirror()
{
    // The first four records are read back from the new MFT on the target. The cache must
    // therefore have been written first, or the mirror copies stale clusters.
    const qint64 bytes = 4 * qint64(m_nRecordSize);
    if (!m_pDevice->Seek(m_llMftLcn * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Read(m_pTransfer, bytes) != bytes)
        return false;
    if (!m_pDevice->Seek(m_llMirrorLcn * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Write(m_pTransfer, bytes) != bytes)
        return false;
    return Progress(bytes);
}

// ---------------------------------------------------------------------------
// excluded records: their folders forget them

namespace {

// One node of a folder's $I30 index, held in memory while entries leave it.
struct IndexNode
{
    QByteArray buf;      // the INDX block (fix-ups applied) or the $INDEX_ROOT value
    quint32 header = 0;  // offset of the index header in buf
    qint64 pos = -1;     // byte position of an INDX block on the target; -1 for the root
    quint32 room = 0;    // bytes the node's entries may take (from the header's start)
    // The node changed and must be written back.
    bool dirty = false;

    uchar* data() { return reinterpret_cast<uchar*>(buf.data()); }
    // Both offsets are stored relative to the header, so the header's own offset is added.
    quint32 entriesStart() { return header + GetLe32(data() + header + ih::EntriesOffset); }
    quint32 entriesEnd() { return header + GetLe32(data() + header + ih::IndexLength); }
};

struct EntryAt
{
    quint32 offset = 0;
    quint16 length = 0;
    quint16 flags = 0;
};

// Entries of a node in order, the end entry last; false when the node is broken.
bool NodeEntries(IndexNode& n, QVector<EntryAt>& out)
{
    // Each entry must be at least the minimum size, a multiple of 8, and inside the node. A node
    // whose entries never reach the end flag is broken.
    out.clear();
    quint32 pos = n.entriesStart();
    const quint32 end = n.entriesEnd();
    if (end > quint32(n.buf.size()))
        return false;
    while (pos + ie::MinSize <= end) {
        EntryAt e;
        e.offset = pos;
        e.length = GetLe16(n.data() + pos + ie::Length);
        e.flags = GetLe16(n.data() + pos + ie::Flags);
        if (e.length < ie::MinSize || e.length % 8 || pos + e.length > end)
            return false;
        out.append(e);
        if (e.flags & ie::kEnd)
            return true;
        pos += e.length;
    }
    return false;
}

// Replaces `oldLength` bytes at `offset` by `bytes`, moving the rest of the
// node; false when the node has no room for it.
bool ReplaceEntry(IndexNode& n, quint32 offset, quint32 oldLength, const QByteArray& bytes)
{
    const quint32 end = n.entriesEnd();
    const qint64 newEnd = qint64(end) - oldLength + bytes.size();
    // Example: removing a 0x68-byte entry moves the tail down by 0x68 and shortens the index
    // length by 0x68. Growing is refused past `room` or past the buffer.
    if (newEnd - n.header > qint64(n.room) || newEnd > n.buf.size())
        return false;
    uchar* d = n.data();
    std::memmove(d + offset + bytes.size(), d + offset + oldLength, end - offset - oldLength);
    std::memcpy(d + offset, bytes.constData(), size_t(bytes.size()));
    PutLe32(d + n.header + ih::IndexLength, quint32(newEnd - n.header));
    n.dirty = true;
    return true;
}

} // namespace

bool CResFileRecord::RemoveExcludedEntries()
{
    QMap<quint32, QVector<quint32>> byParent;
    // Parents that are excluded themselves are skipped, since their records are zeros on the
    // target. Grouping by parent reads and writes each folder's record once.
    for (const auto& link : std::as_const(m_vecExcludedLinks))
        if (!m_vecExcludedRecords.contains(link.first))
            byParent[link.first].append(link.second);
    for (auto it = byParent.constBegin(); it != byParent.constEnd(); ++it)
        if (!RemoveEntriesFrom(it.key(), it.value()))
            return false;
    return true;
}

// Takes the entries of `children` out of folder `parent`'s index. An entry of
// a leaf simply goes; an entry that separates two subtrees is replaced by the
// largest entry of the subtree before it, which leaves its leaf.
bool CResFileRecord::RemoveEntriesFrom(quint32 parent, const QVector<quint32>& children)
{
    const qint64 cs = m_nClusterSize;
    // Reads the folder's record from the new MFT on the target, so the cache must have been
    // written first.
    const qint64 pos = m_llMftLcn * cs + qint64(parent) * m_nRecordSize;
    QByteArray record(int(m_nRecordSize), 0);
    uchar* r = reinterpret_cast<uchar*>(record.data());
    if (m_pDevice->ReadAt(pos, r, m_nRecordSize) != m_nRecordSize || !ApplyFixups(r, m_nRecordSize))
        return Fail(QObject::tr("Read MFT record %1 failed!").arg(parent));
    FileRecord fr(r, m_nRecordSize);
    const QString i30 = QStringLiteral("$I30");
    Attribute root, alloc;
    IndexRoot ir;
    if (!FindAttribute(fr, kAttrIndexRoot, i30, &root) || root.isNonResident()
        || !ParseIndexRoot(root.value(), root.valueLength(), &ir)) {
        LogText(QObject::tr("Folder %1 has no readable index; its entries of files left out stay.").arg(parent), LOG_WARNING);
        return true;
    }
    // The root may grow into the record's free bytes.
    const quint32 recordRoom = qMin(fr.bytesAllocated(), m_nRecordSize) - fr.usedLimit();
    QVector<IndexNode> nodes;
    IndexNode rootNode;
    rootNode.buf = QByteArray(reinterpret_cast<const char*>(root.value()), int(root.valueLength()));
    rootNode.buf.append(QByteArray(int(recordRoom), 0));
    rootNode.header = ir::Header;
    rootNode.room = root.valueLength() - ir::Header + (recordRoom & ~7u);
    nodes.append(rootNode);

    QMap<qint64, int> byVcn;
    const quint32 blockSize = ir.blockSize;
    if (blockSize >= kMinIndexBlock && blockSize <= kMaxIndexBlock && FindAttribute(fr, kAttrIndexAllocation, i30, &alloc)
        && alloc.isNonResident()) {
        QVector<RunPair> runs;
        if (DecodeRuns(alloc, runs, parent)) {
            // Maps each index block to its VCN. Example: 4,096-byte blocks on 65,536-byte clusters
            // use 512-byte units, so a block at byte 8,192 of the attribute has VCN 16.
            const qint64 unit = blockSize >= quint32(cs) ? cs : kSmallIndexUnit;
            qint64 offset = 0; // byte offset in the attribute
            for (const RunPair& run : std::as_const(runs)) {
                const qint64 bytes = run.length * cs;
                // Holes hold no blocks, but their bytes still advance the offset, so later VCNs
                // stay right.
                for (qint64 at = 0; run.lcn != 0 && at + blockSize <= bytes; at += blockSize) {
                    IndexNode n;
                    n.buf = QByteArray(int(blockSize), 0);
                    n.pos = run.lcn * cs + at;
                    n.header = ib::Header;
                    if (m_pDevice->ReadAt(n.pos, n.data(), blockSize) != blockSize)
                        return Fail(QObject::tr("Read partition failed!"));
                    // Blocks without the INDX magic or with failing fix-ups are passed over, not
                    // treated as errors.
                    if (std::memcmp(n.data(), "INDX", 4) != 0 || !ApplyFixups(n.data(), blockSize))
                        continue;
                    n.room = GetLe32(n.data() + ib::Header + ih::AllocatedSize);
                    if (n.room > blockSize - ib::Header)
                        continue;
                    byVcn.insert((offset + at) / unit, nodes.size());
                    nodes.append(n);
                }
                offset += bytes;
            }
        }
    }

    int left = 0;
    for (quint32 child : children) {
        // A child can be listed more than once in one folder, for example by its long and its DOS
        // name. The search repeats until no entry is left, at most 64 times.
        for (int guard = 0; guard < kMaxRemovalsPerFile; ++guard) {
            // Find an entry of the child.
            int ni = -1;
            EntryAt hit;
            QVector<EntryAt> entries;
            for (int i = 0; i < nodes.size() && ni < 0; ++i) {
                if (!NodeEntries(nodes[i], entries))
                    continue;
                for (const EntryAt& e : std::as_const(entries)) {
                    if (!(e.flags & ie::kEnd) && RefNumber(GetLe64(nodes[i].data() + e.offset + ie::MftRef)) == child) {
                        ni = i;
                        hit = e;
                        break;
                    }
                }
            }
            if (ni < 0)
                break;
            IndexNode& node = nodes[ni];
            if (!(hit.flags & ie::kNode)) {
                ReplaceEntry(node, hit.offset, hit.length, QByteArray());
                continue;
            }
            // Largest entry below the separator: down its sub-node, then
            // always along the last (end) entry.
            qint64 vcn = qint64(GetLe64(node.data() + hit.offset + hit.length - 8));
            int li = -1;
            for (int depth = 0; depth < kMaxIndexDepth; ++depth) {
                const auto found = byVcn.constFind(vcn);
                if (found == byVcn.constEnd())
                    break;
                QVector<EntryAt> sub;
                if (!NodeEntries(nodes[found.value()], sub) || sub.isEmpty())
                    break;
                const EntryAt& last = sub.last();
                if (last.flags & ie::kNode) {
                    vcn = qint64(GetLe64(nodes[found.value()].data() + last.offset + last.length - 8));
                    continue;
                }
                li = found.value();
                break;
            }
            QVector<EntryAt> leafEntries;
            // No leaf found, a leaf that is the node itself, or a leaf holding only its end entry:
            // the entry stays and is counted.
            if (li < 0 || li == ni || !NodeEntries(nodes[li], leafEntries) || leafEntries.size() < 2) {
                ++left;
                break;
            }
            const EntryAt pred = leafEntries[leafEntries.size() - 2];
            QByteArray moved(reinterpret_cast<const char*>(nodes[li].data() + pred.offset), pred.length);
            // The predecessor takes over the separator's sub-node VCN and node flag. Example: a
            // 0x60-byte leaf entry becomes a 0x68-byte node entry.
            moved.append(reinterpret_cast<const char*>(node.data() + hit.offset + hit.length - 8), 8);
            uchar* m = reinterpret_cast<uchar*>(moved.data());
            PutLe16(m + ie::Length, quint16(moved.size()));
            PutLe16(m + ie::Flags, quint16(GetLe16(m + ie::Flags) | ie::kNode));
            if (!ReplaceEntry(node, hit.offset, hit.length, moved)) {
                ++left;
                break;
            }
            ReplaceEntry(nodes[li], pred.offset, pred.length, QByteArray());
        }
    }
    if (left)
        LogText(QObject::tr("Folder %1 still lists %2 entries of files left out.").arg(parent).arg(left), LOG_WARNING);

    // Index blocks go back to their own places with fix-ups in place. Node 0 is the root, which
    // lives in the record.
    for (int i = 1; i < nodes.size(); ++i) {
        IndexNode& n = nodes[i];
        if (!n.dirty)
            continue;
        RemoveFixups(n.data(), blockSize);
        if (m_pDevice->WriteAt(n.pos, n.data(), blockSize) != blockSize)
            return Fail(QObject::tr("Write partition failed!"));
    }
    IndexNode& rn = nodes[0];
    if (rn.dirty) {
        // The root's value becomes its header and entries; the attribute and
        // the rest of the record follow its new length.
        const quint32 indexLength = GetLe32(rn.data() + ir::Header + ih::IndexLength);
        PutLe32(rn.data() + ir::Header + ih::AllocatedSize, indexLength);
        const quint32 valueLength = ir::Header + indexLength;
        const quint32 oldLength = root.length();
        const quint32 newLength = (root.valueOffset() + valueLength + 7) & ~7u;
        uchar* attrEnd = root.data() + oldLength;
        const quint32 inUse = fr.bytesInUse();
        const quint32 tail = quint32(r + inUse - attrEnd);
        // The record's bytes in use may not pass its allocated size or the restore's record size.
        if (inUse - oldLength + newLength > qMin(fr.bytesAllocated(), m_nRecordSize))
            return Fail(QObject::tr("The index of folder %1 does not fit its record!").arg(parent));
        std::memmove(root.data() + newLength, attrEnd, tail);
        std::memset(root.data() + root.valueOffset(), 0, newLength - root.valueOffset());
        std::memcpy(root.data() + root.valueOffset(), rn.buf.constData(), valueLength);
        PutLe32(root.data() + attr::Length, newLength);
        PutLe32(root.data() + attr::ValueLength, valueLength);
        fr.setBytesInUse(inUse - oldLength + newLength);
    }
    // The record is written back with fix-ups in place, even when the root did not change.
    RemoveFixups(r, m_nRecordSize);
    if (m_pDevice->WriteAt(pos, r, m_nRecordSize) != m_nRecordSize)
        return Fail(QObject::tr("Write MFT record failed!"));
    return true;
}
