// CResFileRecord, part three: after the MFT is written, the folders of files
// left out of the restore forget them (their $I30 entries are removed).
#include "engine/ntfs/resfilerecord.h"

#include "engine/ntfs/ntfsrestore.h"
#include "ondisk/runlist.h"
#include "engine/sigmessage.h"
#include "disk/volumedevice.h"

#include <QMap>
#include <QObject>
#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

// Index block sizes NTFS allows; other values mean a damaged index root.
constexpr quint32 kMinIndexBlock = 512;
constexpr quint32 kMaxIndexBlock = 65536;
// Index blocks smaller than a cluster are addressed in 512-byte units.
constexpr qint64 kSmallIndexUnit = 512;
// Bounds that stop a damaged index (entries that reappear, sub-nodes that
// loop) from keeping the removal going forever.
constexpr int kMaxRemovalsPerFile = 64;
constexpr int kMaxIndexDepth = 32;

// One node of a folder's $I30 index, held in memory while entries leave it.
struct IndexNode
{
    QByteArray buf;      // the INDX block (fix-ups applied) or the $INDEX_ROOT value
    quint32 header = 0;  // offset of the index header in buf
    qint64 pos = -1;     // byte position of an INDX block on the target; -1 for the root
    quint32 room = 0;    // bytes the node's entries may take (from the header's start)
    bool dirty = false;

    uchar* data() { return reinterpret_cast<uchar*>(buf.data()); }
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
            const qint64 unit = blockSize >= quint32(cs) ? cs : kSmallIndexUnit;
            qint64 offset = 0; // byte offset in the attribute
            for (const RunPair& run : std::as_const(runs)) {
                const qint64 bytes = run.length * cs;
                for (qint64 at = 0; run.lcn != 0 && at + blockSize <= bytes; at += blockSize) {
                    IndexNode n;
                    n.buf = QByteArray(int(blockSize), 0);
                    n.pos = run.lcn * cs + at;
                    n.header = ib::Header;
                    if (m_pDevice->ReadAt(n.pos, n.data(), blockSize) != blockSize)
                        return Fail(QObject::tr("Read partition failed!"));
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
            if (li < 0 || li == ni || !NodeEntries(nodes[li], leafEntries) || leafEntries.size() < 2) {
                ++left;
                break;
            }
            const EntryAt pred = leafEntries[leafEntries.size() - 2];
            QByteArray moved(reinterpret_cast<const char*>(nodes[li].data() + pred.offset), pred.length);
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
        if (inUse - oldLength + newLength > qMin(fr.bytesAllocated(), m_nRecordSize))
            return Fail(QObject::tr("The index of folder %1 does not fit its record!").arg(parent));
        std::memmove(root.data() + newLength, attrEnd, tail);
        std::memset(root.data() + root.valueOffset(), 0, newLength - root.valueOffset());
        std::memcpy(root.data() + root.valueOffset(), rn.buf.constData(), valueLength);
        PutLe32(root.data() + attr::Length, newLength);
        PutLe32(root.data() + attr::ValueLength, valueLength);
        fr.setBytesInUse(inUse - oldLength + newLength);
    }
    RemoveFixups(r, m_nRecordSize);
    if (m_pDevice->WriteAt(pos, r, m_nRecordSize) != m_nRecordSize)
        return Fail(QObject::tr("Write MFT record failed!"));
    return true;
}
