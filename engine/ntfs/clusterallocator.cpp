#include "engine/ntfs/clusterallocator.h"

#include <QObject>

namespace {

// A file that does not fit below the mirror is split at a multiple of this,
// so the piece below the mirror is never a sliver; a smaller gap is skipped.
constexpr qint64 kSplitUnitBytes = 32768;
// At most this much of the MFT zone's room is kept free for the MFT to grow.
constexpr quint64 kMaxZoneReserveClusters = 4096;

} // namespace

ClusterAllocator::ClusterAllocator(qint64 volumeSize, qint64 clusters, quint32 clusterSize, quint32 recordSize)
    : m_llVolumeSize(volumeSize)
    , m_llClusters(clusters)
    , m_nClusterSize(clusterSize)
    , m_nRecordSize(recordSize)
{
    // Fixed anchors, in clusters of the target: restored images must lay out
    // the same way whatever was on the target before. The guard against a 0
    // cluster size only keeps a bad caller from dividing by zero.
    const qint64 cs = m_nClusterSize ? m_nClusterSize : 1;
    m_llMftLcn = kMftStartBytes / cs;
    m_llMftBitmapLcn = (kMftStartBytes / cs) / 2;
    m_llMirrorLcn = (m_llVolumeSize / 2) / cs;
    m_llHigh = m_llMirrorLcn + (kMirrorReserveRecords * qint64(m_nRecordSize)) / cs;
    m_llLow = m_llMftLcn;
}

bool ClusterAllocator::Init()
{
    return m_Bitmap.Init(m_llClusters, m_nClusterSize) == 0;
}

bool ClusterAllocator::Failed(const QString& text)
{
    m_strError = text;
    return false;
}

// Every placement goes through here. The bitmap check is what makes a
// double allocation (two records claiming one cluster) a clean error instead
// of one file silently overwriting another on the target.
bool ClusterAllocator::Reserve(qint64 lcn, qint64 count, quint32 mftNo)
{
    if (count <= 0)
        return true;
    if (lcn < 0 || lcn > m_llClusters || count > m_llClusters - lcn)
        return Failed(QObject::tr("The target partition is too small: MFT record %1 needs clusters %2 to %3, "
                                  "the partition has %4!")
                          .arg(mftNo).arg(lcn).arg(lcn + count - 1).arg(m_llClusters));
    if (!m_Bitmap.IsFree(lcn, count))
        return Failed(QObject::tr("Clusters %1 to %2 of MFT record %3 are already in use!")
                          .arg(lcn).arg(lcn + count - 1).arg(mftNo));
    m_Bitmap.SetRange(lcn, count);
    return true;
}

// System data goes high while file data still fills the low region, so the
// two never interleave; once the low region is closed everything is low.
qint64 ClusterAllocator::NextLcn(qint64 clusters)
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

void ClusterAllocator::UndoNextLcn(qint64 clusters)
{
    (m_bLowOpen ? m_llHigh : m_llLow) -= clusters;
}

bool ClusterAllocator::Fits(qint64 lcn, qint64 count) const
{
    return count <= 0 || (lcn >= 0 && lcn <= m_llClusters && m_Bitmap.IsFree(lcn, count));
}

// First fit from the start of the volume, past the MFT's reserve; the reserve
// is given up only when nothing else is left. Nothing frees clusters during a
// restore, so what each scan used up stays used.
bool ClusterAllocator::FindFreeClusters(qint64 clusters, QVector<RunPair>& pieces, quint32 mftNo)
{
    pieces.clear();
    const qint64 zoneEnd = qBound<qint64>(0, m_llZoneEnd, m_llClusters);
    const uchar* bits = m_Bitmap.Data();
    qint64 need = clusters;
    auto scan = [&](qint64& cursor, qint64 end) {
        qint64 c = qMax(cursor, qint64(0));
        while (need > 0 && c < end) {
            // Eight used clusters at once where a whole bitmap byte is set.
            if ((c & 7) == 0 && c + 8 <= end && bits[c >> 3] == 0xFF) {
                c += 8;
                continue;
            }
            if (m_Bitmap.Test(c)) {
                ++c;
                continue;
            }
            qint64 e = c + 1;
            while (e < end && e - c < need && !m_Bitmap.Test(e))
                ++e;
            pieces.append(RunPair{c, e - c});
            need -= e - c;
            c = e;
        }
        cursor = c;
    };
    // The cursors persist between calls: each scan resumes where the last
    // one stopped instead of re-walking the bitmap from the start.
    if (m_llScanAbove < zoneEnd)
        m_llScanAbove = zoneEnd;
    scan(m_llScanAbove, m_llClusters);
    scan(m_llScanBelow, zoneEnd);
    if (need > 0) {
        // Nothing was reserved: later, smaller attributes may still use these holes.
        m_llScanAbove = zoneEnd;
        m_llScanBelow = 0;
        return Failed(QObject::tr("The target partition is too small: MFT record %1 needs %2 clusters, only %3 "
                                  "are free!")
                          .arg(mftNo).arg(clusters).arg(clusters - need));
    }
    return true;
}

qint64 ClusterAllocator::MftZoneEnd(qint64 volumeSize, qint64 mftSize, qint64 freeBytes, quint32 clusterSize)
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
    // One cluster of slack behind the reserve.
    return kMftStartBytes / cs + mftSize / cs + qint64(reserve) / cs + 1;
}

bool ClusterAllocator::PlaceMft(qint64 bytes, qint64 freeBytes, quint32 mftNo)
{
    const qint64 cs = m_nClusterSize;
    const qint64 low = MftZoneEnd(m_llVolumeSize, bytes, freeBytes, m_nClusterSize);
    if (low < 0)
        return Failed(QObject::tr("The MFT (%1 bytes) does not fit on the target partition!").arg(bytes));
    m_llMftClusters = bytes / cs;
    m_llLow = low;
    // A zone reaching past the mirror would leave the low region empty: file
    // data then starts right behind the MFT.
    if (m_llLow > m_llMirrorLcn)
        m_llLow = m_llMftLcn + bytes / cs;
    m_llZoneEnd = m_llLow;
    return Reserve(m_llMftLcn, m_llMftClusters, mftNo);
}

bool ClusterAllocator::PlaceMftBitmap(qint64 clusters, quint32 mftNo)
{
    // Its usual place lies between the boot area and the MFT; a bitmap too
    // large for that gap (a huge MFT) goes with the other system data.
    if (m_llMftBitmapLcn + clusters > m_llMftLcn)
        m_llMftBitmapLcn = NextLcn(clusters);
    m_llMftBitmapClusters = clusters;
    return Reserve(m_llMftBitmapLcn, clusters, mftNo);
}

qint64 ClusterAllocator::PlaceMirror(quint32 mftNo, bool* ok)
{
    const qint64 n = qMax<qint64>(1, (kMirrorRecords * qint64(m_nRecordSize)) / m_nClusterSize);
    *ok = Reserve(m_llMirrorLcn, n, mftNo);
    return n;
}

bool ClusterAllocator::PlaceVolumeBitmap(quint32 mftNo)
{
    const qint64 n = m_Bitmap.BufferSize() / m_nClusterSize;
    const qint64 lcn = NextLcn(n);
    if (!Reserve(lcn, n, mftNo))
        return false;
    m_Bitmap.SetLcn(lcn);
    return true;
}

bool ClusterAllocator::TakeNoData(qint64 clusters, qint64& lcn, quint32 mftNo)
{
    // Page and hibernation files get their space but not their contents:
    // one stretch where it is free, else the caller scatters them.
    const bool high = m_bLowOpen && m_llLow + clusters > m_llMirrorLcn;
    qint64& next = high ? m_llHigh : m_llLow;
    lcn = next;
    if (!Fits(lcn, clusters)) {
        lcn = -1;
        return true;
    }
    next += clusters;
    return Reserve(lcn, clusters, mftNo);
}

bool ClusterAllocator::PlanFileData(qint64 clusters, bool flagged, FilePlan& plan, quint32 mftNo)
{
    const qint64 cs = m_nClusterSize;
    plan = FilePlan();
    if (m_bLowOpen && m_llLow + clusters > m_llMirrorLcn) {
        // The data does not fit below the mirror: the low region closes for
        // good, and file data goes on from H.
        m_bLowOpen = false;
        const qint64 gap = m_llMirrorLcn - m_llLow;
        const qint64 first = ((gap * cs) / kSplitUnitBytes * kSplitUnitBytes) / cs;
        const qint64 second = clusters - first;
        if (flagged || gap < kSplitUnitBytes / cs || !Fits(m_llLow, first) || !Fits(m_llHigh, second)) {
            m_llLow = m_llHigh;
        } else {
            const qint64 low = m_llLow;
            const qint64 high = m_llHigh;
            if (!Reserve(low, first, mftNo) || !Reserve(high, second, mftNo))
                return false;
            m_llHigh = high + second;
            m_llLow = m_llHigh;
            plan.kind = FilePlan::Split;
            plan.lcn = low;
            plan.firstClusters = first;
            plan.highLcn = high;
            return true;
        }
    }
    // Something already placed (system data, a split file) stands in the
    // way: the caller scatters the data over free holes instead.
    const qint64 lcn = m_llLow;
    if (!Fits(lcn, clusters)) {
        plan.kind = FilePlan::Scatter;
        return true;
    }
    m_llLow += clusters;
    plan.lcn = lcn;
    return Reserve(lcn, clusters, mftNo);
}
