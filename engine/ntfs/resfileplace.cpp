// CResFileRecord, part two: where each attribute's clusters go on the target
// (the MFT and its companions first, file data below and above the mirror,
// what does not fit scattered over the holes left).
#include "engine/ntfs/resfilerecord.h"

#include "engine/ntfs/ntfsrestore.h"
#include "ondisk/runlist.h"
#include "engine/sigmessage.h"
#include "disk/volumedevice.h"

#include <QObject>
#include <algorithm>

using namespace ntfs;

namespace {

// A file that does not fit below the mirror is split at a multiple of this,
// so the piece below the mirror is never a sliver; a smaller gap is skipped.
constexpr qint64 kSplitUnitBytes = 32768;
// At most this much of the MFT zone's room is kept free for the MFT to grow.
constexpr quint64 kMaxZoneReserveClusters = 4096;

} // namespace

bool CResFileRecord::Reserve(qint64 lcn, qint64 count)
{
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
    return count <= 0 || (lcn >= 0 && lcn <= m_llClusters && m_pBitmap->IsFree(lcn, count));
}

// First fit from the start of the volume, past the MFT's reserve; the reserve
// is given up only when nothing else is left. Nothing frees clusters during a
// restore, so what each scan used up stays used.
bool CResFileRecord::FindFreeClusters(qint64 clusters, QVector<RunPair>& pieces)
{
    pieces.clear();
    const qint64 zoneEnd = qBound<qint64>(0, m_llZoneEnd, m_llClusters);
    const uchar* bits = m_pBitmap->Data();
    qint64 need = clusters;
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
        cursor = c;
    };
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
    if (pi != pieces.size())
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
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
    if (!withData)
        return Progress(a.allocatedSize());
    if (!m_pDevice->Seek(pieces.first().lcn * m_nClusterSize, 0))
        return Fail(QObject::tr("Seek partition failed!"));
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
    for (qint64 z : {V / 8, V / 4, (3 * V) / 8, V / 2}) {
        if (z >= mftSize) {
            zone = z;
            break;
        }
    }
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
        if (a.lowestVcn() != 0 || S <= 0 || S % cs)
            return Fail(QObject::tr("The $MFT of the image is damaged!"));
        const qint64 low = MftZoneEnd(m_llVolumeSize, S, m_llFreeBytes, m_nClusterSize);
        if (low < 0)
            return Fail(QObject::tr("The MFT (%1 bytes) does not fit on the target partition!").arg(S));
        m_llMftClusters = S / cs;
        m_llLow = low;
        if (m_llLow > m_llMirrorLcn)
            m_llLow = m_llMftLcn + S / cs;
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
    const bool high = m_bLowOpen && m_llLow + clusters > m_llMirrorLcn;
    qint64& next = high ? m_llHigh : m_llLow;
    const qint64 lcn = next;
    if (!Fits(lcn, clusters))
        return PlaceScattered(a, runs, clusters, false);
    next += clusters;
    if (!Reserve(lcn, clusters))
        return false;
    const bool ok = (clusters == span) ? EncodeRun(fr, a, clusters, lcn) : RebaseRunList(fr, a, lcn);
    if (!ok)
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return Progress(a.allocatedSize());
}

bool CResFileRecord::MakeSparse(Attribute& a, const QString& why)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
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
    if (!ReadDataSetHeader())
        return false;
    const qint64 lcn = NextLcn(allocated);
    if (!Fits(lcn, allocated)) {
        (m_bLowOpen ? m_llHigh : m_llLow) -= allocated;
        return PlaceScattered(a, runs, allocated, true);
    }
    if (!Reserve(lcn, allocated))
        return false;
    return sparse ? PlaceRebased(a, lcn) : PlaceContiguous(a, runs, lcn);
}

bool CResFileRecord::PlaceFileData(Attribute& a)
{
    QVector<RunPair> runs;
    qint64 allocated = 0;
    bool sparse = false;
    if (a.allocatedSize() == 0 && a.lowestVcn() == 0)
        return true;
    if (!DecodeAttributeRuns(a, runs, allocated, sparse))
        return false;
    const bool flagged = sparse || a.flags() != 0;
    const Item item = ItemOf(a);
    if (item == Item::None) {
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
    if (m_bLowOpen && m_llLow + allocated > m_llMirrorLcn) {
        m_bLowOpen = false;
        const qint64 gap = m_llMirrorLcn - m_llLow;
        const qint64 first = ((gap * cs) / kSplitUnitBytes * kSplitUnitBytes) / cs;
        const qint64 second = allocated - first;
        if (flagged || gap < kSplitUnitBytes / cs || !Fits(m_llLow, first) || !Fits(m_llHigh, second)) {
            m_llLow = m_llHigh;
        } else {
            const qint64 low = m_llLow;
            const qint64 high = m_llHigh;
            if (!Reserve(low, first) || !Reserve(high, second))
                return false;
            if (!EncodeTwoRuns(fr, a, first, low, second, high - low))
                return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
            if (!m_pDevice->Seek(low * cs, 0))
                return Fail(QObject::tr("Seek partition failed!"));
            m_llHigh = high + second;
            m_llLow = m_llHigh;
            const qint64 expected = allocated * cs;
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
    const qint64 expected = allocated * m_nClusterSize;
    if (m_byCompressLevel == 0 || m_DataSet.StoredRaw())
        return ReadRawData(expected, false, 0, 0);
    return ReadCompressedData(expected, false, 0, 0);
}
