#include "engine/ntfs/excludedentries.h"

#include "disk/volumedevice.h"
#include "engine/ntfs/ntfstarget.h"
#include "ondisk/runlist.h"
#include "engine/enginejob.h"
#include "ondisk/ntfsindex.h"

#include <QMap>
#include <QObject>

using namespace ntfs;

namespace {

bool Fail(const QString& text)
{
    LogText(text, LOG_ERROR);
    return false;
}

} // namespace

// Files a restore leaves out are not written, but their folders' indexes
// still name them; those entries are taken out afterwards, or the folders
// would list files whose records are zeros. Links are gathered while the
// records stream by and acted on once every record is in place.
void ExcludedEntries::NoteLink(quint32 parent, quint32 child)
{
    const QPair<quint32, quint32> link(parent, child);
    if (!m_vecLinks.contains(link))
        m_vecLinks.append(link);
}

bool ExcludedEntries::Remove(const NtfsTarget& target, qint64 mftLcn) const
{
    QMap<quint32, QVector<quint32>> byParent;
    for (const auto& link : std::as_const(m_vecLinks))
        if (!m_vecRecords.contains(link.first))
            byParent[link.first].append(link.second);
    // A folder that is left out itself needs no editing: it is gone whole.
    for (auto it = byParent.constBegin(); it != byParent.constEnd(); ++it)
        if (!RemoveFrom(target, mftLcn, it.key(), it.value()))
            return false;
    return true;
}

// Reads folder `parent`'s record and index blocks from the target, takes the
// entries of `children` out and writes back what changed.
bool ExcludedEntries::RemoveFrom(const NtfsTarget& target, qint64 mftLcn, quint32 parent,
                                 const QVector<quint32>& children) const
{
    VolumeDevice& device = target.device;
    const qint64 cs = target.clusterSize;
    const quint32 recordSize = target.recordSize;
    const qint64 pos = mftLcn * cs + qint64(parent) * recordSize;
    QByteArray record(int(recordSize), 0);
    uchar* r = reinterpret_cast<uchar*>(record.data());
    if (device.ReadAt(pos, r, recordSize) != recordSize || !ApplyFixups(r, recordSize))
        return Fail(QObject::tr("Read MFT record %1 failed!").arg(parent));
    FileRecord fr(r, recordSize);
    const QString i30 = QStringLiteral("$I30");
    Attribute root, alloc;
    IndexRoot ir;
    if (!FindAttribute(fr, kAttrIndexRoot, i30, &root) || root.isNonResident()
        || !ParseIndexRoot(root.value(), root.valueLength(), &ir)) {
        LogText(QObject::tr("Folder %1 has no readable index; its entries of files left out stay.").arg(parent),
                LOG_WARNING);
        return true;
    }
    // The root may grow into the record's free bytes.
    const quint32 recordRoom = qMin(fr.bytesAllocated(), recordSize) - fr.usedLimit();
    QVector<IndexNode> nodes;
    nodes.append(IndexRootNode(root.value(), root.valueLength(), recordRoom));

    QMap<qint64, int> byVcn;
    const quint32 blockSize = ir.blockSize;
    if (blockSize >= kMinIndexBlock && blockSize <= kMaxIndexBlock
        && FindAttribute(fr, kAttrIndexAllocation, i30, &alloc) && alloc.isNonResident()) {
        QVector<RunPair> runs;
        if (DecodeRunList(alloc, RunListTolerance::Strict, runs, parent)) {
            const qint64 unit = blockSize >= quint32(cs) ? cs : kSmallIndexUnit;
            qint64 offset = 0; // byte offset in the attribute
            for (const RunPair& run : std::as_const(runs)) {
                const qint64 bytes = run.length * cs;
                for (qint64 at = 0; !run.isHole() && at + blockSize <= bytes; at += blockSize) {
                    IndexNode n;
                    n.buf = QByteArray(int(blockSize), 0);
                    const qint64 blockPos = run.lcn * cs + at;
                    if (device.ReadAt(blockPos, n.data(), blockSize) != blockSize)
                        return Fail(QObject::tr("Read partition failed!"));
                    if (!IndexBlockNode(n, blockPos, blockSize))
                        continue;
                    byVcn.insert((offset + at) / unit, nodes.size());
                    nodes.append(n);
                }
                offset += bytes;
            }
        }
    }

    const int left = RemoveIndexEntries(nodes, byVcn, children);
    if (left)
        LogText(QObject::tr("Folder %1 still lists %2 entries of files left out.").arg(parent).arg(left),
                LOG_WARNING);

    // Blocks first, the record (with its root) last: a record that names
    // blocks not yet written back is never on the disk.
    for (int i = 1; i < nodes.size(); ++i) {
        IndexNode& n = nodes[i];
        if (!n.dirty)
            continue;
        RemoveFixups(n.data(), blockSize);
        if (device.WriteAt(n.pos, n.data(), blockSize) != blockSize)
            return Fail(WritePartitionFailedText(device));
    }
    if (nodes[0].dirty && !StoreIndexRoot(fr, recordSize, root, nodes[0]))
        return Fail(QObject::tr("The index of folder %1 does not fit its record!").arg(parent));
    RemoveFixups(r, recordSize);
    if (device.WriteAt(pos, r, recordSize) != recordSize)
        return Fail(QObject::tr("Write MFT record failed!"));
    return true;
}
