// CResFileRecord, placement: each attribute's clusters on the target (the
// ClusterAllocator decides where), its run list rewritten to match and its
// data written there.
#include "engine/ntfs/resfilerecord.h"

#include "ondisk/runlist.h"
#include "engine/enginejob.h"

#include <QObject>

using namespace ntfs;

// Turns the allocator's own error text into this record's failure, so callers report one reason
// instead of composing their own.
bool CResFileRecord::AllocFailed()
{
    return Fail(m_Alloc.Error());
}

// Claims the clusters for record m_nMftNo; when the allocator refuses, its reason is reported and
// false comes back through AllocFailed.
bool CResFileRecord::Reserve(qint64 lcn, qint64 count)
{
    return m_Alloc.Reserve(lcn, count, m_nMftNo) || AllocFailed();
}

// Used when no single stretch fits: the allocator hands out free pieces totalling `clusters`, and
// the attribute's allocated runs are poured into them in VCN order. Example: runs {3 clusters,
// hole of 2, 4 clusters} with pieces {100 len 5, 200 len 2} give {100,3}, {hole,2}, {103,2},
// {200,2}, ending with pi == 2.
bool CResFileRecord::PlaceScattered(Attribute& a, const QVector<RunPair>& runs, qint64 clusters, bool withData)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    QVector<RunPair> pieces;
    if (!m_Alloc.FindFreeClusters(clusters, pieces, m_nMftNo))
        return AllocFailed();
    // The allocated runs, in VCN order, take the pieces in order; holes stay.
    QVector<RunPair> list;
    // pi is the piece being filled; used counts its clusters already given to earlier runs.
    int pi = 0;
    qint64 used = 0;
    for (const RunPair& r : runs) {
        if (r.isHole()) {
            // Neighbouring holes merge, so the encoded run list stays as short as possible.
            if (!list.isEmpty() && list.last().isHole())
                list.last().length += r.length;
            else
                list.append(RunPair{kHoleLcn, r.length});
            continue;
        }
        qint64 left = r.length;
        while (left > 0) {
            // Pieces ran out while runs still need clusters: the runs add up to more than
            // `clusters`.
            if (pi >= pieces.size())
                return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
            // Takes whatever is left of the run or of the piece, whichever is smaller.
            const qint64 take = qMin(left, pieces[pi].length - used);
            const qint64 lcn = pieces[pi].lcn + used;
            // A run that continues the previous one on the target is merged into it rather than
            // starting a new run.
            if (!list.isEmpty() && !list.last().isHole() && list.last().lcn + list.last().length == lcn)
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
    // Pieces left unused mean the runs add up to fewer clusters than were asked for.
    if (pi != pieces.size())
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    if (!EncodeRuns(fr, a, list))
        return Fail(QObject::tr("MFT record %1: its data has to go to %2 separate pieces of the target, and the "
                                "longer run list does not fit the record!")
                        .arg(m_nMftNo).arg(pieces.size()));
    // Clusters are reserved only after the new run list has been encoded into the record.
    for (const RunPair& p : std::as_const(pieces))
        if (!Reserve(p.lcn, p.length))
            return false;
    LogText(QObject::tr("MFT record %1: %2 clusters placed in %3 pieces.").arg(m_nMftNo).arg(clusters)
                .arg(pieces.size()),
            LOG_NOTICE);
    // Without data (page and hibernation files) nothing is written; only progress is counted.
    if (!withData)
        return Progress(a.allocatedSize());
    // m_vecPieces is set only for this one WriteDataSet call and cleared afterwards, whether or
    // not it succeeded.
    if (!m_Writer.Seek(pieces.first().lcn * m_nClusterSize))
        return Fail(QObject::tr("Seek partition failed!"));
    m_vecPieces = pieces;
    const bool ok = WriteDataSet(clusters * m_nClusterSize, false, 0, 0);
    m_vecPieces.clear();
    return ok;
}

// Picks the placement for an attribute. Unnamed $DATA of an extension record of $MFT comes first;
// the fixed system records come next by number; $BadClus takes every attribute; everything else
// falls through to PlaceSystemData.
bool CResFileRecord::PlaceAttribute(Attribute& a)
{
    const quint32 type = a.type();
    FileRecord fr(m_pRecord, m_nRecordSize);
    const quint64 base = fr.baseRecord();
    // A non-zero base reference marks this record as an extension of another record.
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

bool CResFileRecord::PlaceMft(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 cs = m_nClusterSize;
    const qint64 S = a.allocatedSize();
    if (a.type() == kAttrData) {
        // $MFT's data must start at VCN 0 and be a whole, non-zero number of clusters.
        if (a.lowestVcn() != 0 || S <= 0 || S % cs)
            return Fail(QObject::tr("The $MFT of the image is damaged!"));
        if (!m_Alloc.PlaceMft(S, m_Target.freeBytes, m_nMftNo))
            return AllocFailed();
        // With an attribute list the first extent keeps its own VCN range;
        // the MFT stays one stretch, the other extents follow it.
        const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
        // Example: S is 64 clusters but this extent covers VCNs 0..39, so span is 40 and one run
        // of 40 starts at MftLcn; the extent holding VCN 40 onward is mapped by PlaceMftExtent.
        if (span <= 0 || span > m_Alloc.MftClusters())
            return Fail(QObject::tr("The $MFT of the image is damaged!"));
        if (!EncodeRun(fr, a, span, m_Alloc.MftLcn()))
            return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
        return Progress(S);
    }
    // $BITMAP of the MFT
    const qint64 n = (S + cs - 1) / cs;
    // The MFT bitmap's size is rounded up to clusters (4100 bytes with 4096-byte clusters gives
    // 2); an empty one needs no clusters.
    if (n <= 0)
        return true;
    if (!m_Alloc.PlaceMftBitmap(n, m_nMftNo))
        return AllocFailed();
    if (!EncodeRun(fr, a, n, m_Alloc.MftBitmapLcn()))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return Progress(S);
}

bool CResFileRecord::PlaceMftExtent(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    const qint64 mftClusters = m_Alloc.MftClusters();
    // The extent must lie inside the clusters already reserved for the whole MFT.
    if (mftClusters == 0 || a.lowestVcn() < 0 || span <= 0 || a.lowestVcn() + span > mftClusters)
        return Fail(QObject::tr("The $MFT of the image is damaged!"));
    // The clusters were reserved with the MFT; the records come from the cache.
    if (ItemOf(a) == Item::DataSet && !SkipAttributeData(a))
        return false;
    // The extent maps to the same offset inside the single MFT stretch: MftLcn plus its lowest
    // VCN.
    if (!EncodeRun(fr, a, span, m_Alloc.MftLcn() + a.lowestVcn()))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return true;
}

bool CResFileRecord::PlaceMftMirr(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    bool ok = false;
    // The allocator decides the mirror's length, which may differ from the image's, so the highest
    // VCN and the allocated size are rewritten to match n.
    const qint64 n = m_Alloc.PlaceMirror(m_nMftNo, &ok);
    if (!ok)
        return AllocFailed();
    if (!EncodeRun(fr, a, n, m_Alloc.MirrorLcn()))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    a.setHighestVcn(n - 1);
    a.setAllocatedSize(n * m_nClusterSize);
    return Progress(a.allocatedSize());
}

bool CResFileRecord::PlaceBitmap(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const CResBitmap& bitmap = m_Alloc.Bitmap();
    if (!m_Alloc.PlaceVolumeBitmap(m_nMftNo))
        return AllocFailed();
    // The bitmap is sized for the target volume: allocated size is whole clusters, data and
    // initialized size are the 8-byte rounded length. For 100000 clusters of 4096 bytes: 12500
    // bytes, buffer 16384 (n = 4), length 12504.
    const qint64 n = bitmap.BufferSize() / m_nClusterSize;
    a.setHighestVcn(n - 1);
    a.setAllocatedSize(bitmap.BufferSize());
    a.setDataSize(bitmap.Length());
    a.setInitializedSize(bitmap.Length());
    if (!EncodeRun(fr, a, n, bitmap.Lcn()))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return Progress(bitmap.BufferSize());
}

bool CResFileRecord::PlaceBadClus(Attribute& a)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    // $Bad maps the whole new volume as one hole; the other attributes keep theirs.
    if (a.type() != kAttrData || a.lowestVcn() != 0)
        return true;
    // $Bad's $DATA becomes one hole covering every cluster of the target volume.
    const qint64 T = m_Target.clusters;
    const qint64 size = T * m_nClusterSize;
    a.setHighestVcn(T - 1);
    a.setAllocatedSize(size);
    // Sizes that were non-zero grow to the whole volume; a zero size stays zero.
    a.setDataSize(a.dataSize() ? size : 0);
    a.setInitializedSize(a.initializedSize() ? size : 0);
    if (!EncodeRun(fr, a, T, kHoleLcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    return true;
}

// Data with no data set behind it: the page and hibernation files keep their
// clusters (contents not restored).
bool CResFileRecord::PlaceNoData(Attribute& a, const QVector<RunPair>& runs, qint64 clusters)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    qint64 lcn = -1;
    if (!m_Alloc.TakeNoData(clusters, lcn, m_nMftNo))
        return AllocFailed();
    // A negative lcn means no single stretch was free, so the clusters are scattered without
    // writing data.
    if (lcn < 0)
        return PlaceScattered(a, runs, clusters, false);
    // With no holes, one run is enough; otherwise the run list keeps its shape, moved to start at
    // lcn.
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
    // An attribute with no VCN range has no run list to rewrite; only the warning is logged.
    if (span <= 0)
        return true;
    if (!EncodeRun(fr, a, span, kHoleLcn))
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
    // Attributes the image stores no data for become holes rather than keeping clusters from the
    // source volume.
    if (item != Item::DataSet) {
        if (allocated > 0)
            return MakeSparse(a, QObject::tr("the image holds no data of attribute 0x%1").arg(a.type(), 0, 16));
        return true;
    }
    if (!ReadDataSetHeader())
        return false;
    // NextLcn advances the allocator's cursor; when the stretch does not fit, UndoNextLcn gives it
    // back before scattering.
    const qint64 lcn = m_Alloc.NextLcn(allocated);
    if (!m_Alloc.Fits(lcn, allocated)) {
        m_Alloc.UndoNextLcn(allocated);
        return PlaceScattered(a, runs, allocated, true);
    }
    if (!Reserve(lcn, allocated))
        return false;
    // Sparse data keeps its holes through a rebased run list; otherwise one run covers the whole
    // span.
    return sparse ? PlaceRebased(a, lcn) : PlaceContiguous(a, lcn);
}

bool CResFileRecord::PlaceFileData(Attribute& a)
{
    QVector<RunPair> runs;
    qint64 allocated = 0;
    bool sparse = false;
    // An empty attribute that starts at VCN 0 needs neither clusters nor a run list.
    if (a.allocatedSize() == 0 && a.lowestVcn() == 0)
        return true;
    if (!DecodeAttributeRuns(a, runs, allocated, sparse))
        return false;
    // Any attribute flag, not just sparseness, keeps the original run layout (rebased) instead of
    // one flat run.
    const bool flagged = sparse || a.flags() != 0;
    const Item item = ItemOf(a);
    if (item == Item::None) {
        // Data of the page and hibernation files keeps its clusters without contents; other
        // missing data becomes a hole.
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
    // A boot block item cannot belong to an ordinary file's attribute.
    if (item != Item::DataSet)
        return Fail(QObject::tr("Unexpected boot block in MFT record %1!").arg(m_nMftNo));
    if (!ReadDataSetHeader())
        return false;
    ClusterAllocator::FilePlan plan;
    if (!m_Alloc.PlanFileData(allocated, flagged, plan, m_nMftNo))
        return AllocFailed();
    if (plan.kind == ClusterAllocator::FilePlan::Scatter)
        return PlaceScattered(a, runs, allocated, true);
    if (plan.kind == ClusterAllocator::FilePlan::Whole)
        return flagged ? PlaceRebased(a, plan.lcn) : PlaceContiguous(a, plan.lcn);
    // Split at the mirror: the first part below it, the rest from H.
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 cs = m_nClusterSize;
    const qint64 second = allocated - plan.firstClusters;
    // Run lists store each LCN relative to the previous one, so the second run gets the distance
    // to H. Example: 100 clusters, 30 at 1000, H 5000: 30 at 1000, then 70 at +4000.
    if (!EncodeTwoRuns(fr, a, plan.firstClusters, plan.lcn, second, plan.highLcn - plan.lcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    if (!m_Writer.Seek(plan.lcn * cs))
        return Fail(QObject::tr("Seek partition failed!"));
    // The writer is handed the total bytes, the bytes of the first part and H.
    return WriteDataSet(allocated * cs, true, plan.firstClusters * cs, plan.highLcn);
}

bool CResFileRecord::PlaceContiguous(Attribute& a, qint64 lcn)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    if (span > 0 && !EncodeRun(fr, a, span, lcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    if (!m_Writer.Seek(lcn * m_nClusterSize))
        return Fail(QObject::tr("Seek partition failed!"));
    // A span of zero or less encodes no run and writes nothing.
    return WriteDataSet(qMax<qint64>(span, 0) * m_nClusterSize, false, 0, 0);
}

bool CResFileRecord::PlaceRebased(Attribute& a, qint64 lcn)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    QVector<RunPair> runs;
    qint64 allocated = 0;
    bool sparse = false;
    // The runs are decoded again here only to learn the allocated cluster count to write.
    if (!DecodeAttributeRuns(a, runs, allocated, sparse))
        return false;
    if (!RebaseRunList(fr, a, lcn))
        return Fail(QObject::tr("Run list of MFT record %1 does not fit!").arg(m_nMftNo));
    if (!m_Writer.Seek(lcn * m_nClusterSize))
        return Fail(QObject::tr("Seek partition failed!"));
    return WriteDataSet(allocated * m_nClusterSize, false, 0, 0);
}
