/*
 * Walks the chain ahead of the restore: NtfsChainWalk drives a visitor that opens each image
 * through the DataSetPrefetch and, for each in-use record, hands it the size of every data set,
 * wanted only when the record is restored and not excluded. Any image it cannot open and any fault
 * end the walk.
 */
#include "engine/ntfs/chainprefetch.h"

#include "engine/datasetprefetch.h"
#include "engine/ntfs/chainwalk.h"
#include "ondisk/runlist.h"

using namespace ntfs;

namespace {

class PrefetchVisitor : public NtfsChainWalk::Visitor
{
public:
    PrefetchVisitor(DataSetPrefetch& ahead, quint32 recordSize) : m_Ahead(ahead), m_nRecordSize(recordSize) {}

    bool OpenImage(int index, ImageFile** file, ImageRecords* records) override
    {
        // An image is refused when its record size differs from the newest one's or its cluster
        // size is zero, which would make every set size zero.
        if (index >= m_Ahead.ImageCount() || !m_Ahead.OpenImage(index, *records)
            || records->end.dwRecordSize != m_nRecordSize || records->end.dwClusterSize == 0)
            return false;
        *file = &m_Ahead.File();
        return true;
    }
    bool BeginImage(const WalkImage& image, bool*) override
    {
        m_nVersion = image.version();
        m_nLevel = image.level();
        m_llClusterSize = image.end().dwClusterSize;
        return true;
    }
    bool More(quint32) override { return !m_Ahead.Stopped(); }
    bool Record(WalkRecord& record) override
    {
        if (!record.inUse)
            return true;
        const bool wanted = record.restored && !record.excluded;
        QString fault;
        return NtfsChainWalk::WalkItems(record, m_nRecordSize, m_nVersion, [&](Attribute& a, StoredItem item) {
            // The boot block is read only to move the file past it.
            if (item == StoredItem::BootBlock)
                return !m_Ahead.File().ReadBytes(m_baBlock).HasError();
            if (item != StoredItem::DataSet)
                return true;
            // The contents are the attribute's allocated clusters.
            RunListSummary runs;
            // A set's size is its allocated clusters times the cluster size: 3 clusters of 4096
            // bytes give 12288; a run list that cannot be summarized gives 0.
            const qint64 clusters = SummarizeRunList(a, record.number, &runs) ? runs.clusters : 0;
            return m_Ahead.DataSet(wanted, clusters * m_llClusterSize, m_nLevel);
        }, &fault);
    }
    // Any fault ends the walk without a message.
    bool Fault(const QString&) override { return false; }

private:
    DataSetPrefetch& m_Ahead;
    const quint32 m_nRecordSize;
    int m_nVersion = 0;
    int m_nLevel = 0;
    qint64 m_llClusterSize = 0;
    QByteArray m_baBlock;
};

} // namespace

void PrefetchNtfsChain(DataSetPrefetch& ahead, quint32 newestCount, quint32 recordSize, const QSet<qint32>& excluded)
{
    PrefetchVisitor visitor(ahead, recordSize);
    NtfsChainWalk walk(newestCount, recordSize, &excluded);
    walk.Run(visitor);
}
