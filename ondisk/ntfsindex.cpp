// Editing NTFS directory indexes in place: taking entries out of the B+ tree
// of a folder's $INDEX_ROOT and INDX blocks without rebuilding it. Used where
// a restore leaves files out and their names must go from their folders.
#include "ondisk/ntfsindex.h"

#include <cstring>

namespace ntfs {

namespace {

// Bounds that stop a damaged index (entries that reappear, sub-nodes that
// loop) from keeping the removal going forever.
constexpr int kMaxRemovalsPerFile = 64;
constexpr int kMaxIndexDepth = 32;
// A node entry ends with the 8-byte VCN of its sub-node.
constexpr quint32 kSubNodeVcnBytes = 8;

qint64 SubNodeVcn(IndexNode& node, const IndexEntryAt& e)
{
    return qint64(GetLe64(node.data() + e.offset + e.length - kSubNodeVcnBytes));
}

} // namespace

// Lists a node's entries up to its end entry. A node without an end entry,
// or with an entry that overruns the node, is refused whole: editing a node
// we cannot walk would corrupt it.
bool IndexNodeEntries(IndexNode& n, QVector<IndexEntryAt>& out)
{
    out.clear();
    quint32 pos = n.entriesStart();
    const quint32 end = n.entriesEnd();
    if (end > quint32(n.buf.size()))
        return false;
    while (pos + ie::MinSize <= end) {
        IndexEntryAt e;
        e.offset = pos;
        e.length = GetLe16(n.data() + pos + ie::Length);
        e.flags = GetLe16(n.data() + pos + ie::Flags);
        if (e.length < ie::MinSize || e.length % kAttrAlign || pos + e.length > end)
            return false;
        out.append(e);
        if (e.flags & ie::kEnd)
            return true;
        pos += e.length;
    }
    return false;
}

// Replaces (or, with no bytes, removes) one entry and shifts the rest; the
// node's index length follows. Refused when the node has no room for it.
bool ReplaceIndexEntry(IndexNode& n, quint32 offset, quint32 oldLength, const QByteArray& bytes)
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

// The root lives inside the file record, so its room is its own value plus
// whatever the record still has free; the buffer is sized for both, so that
// edits never write past it before StoreIndexRoot checks the fit.
IndexNode IndexRootNode(const uchar* rootValue, quint32 valueLength, quint32 recordRoom)
{
    IndexNode node;
    node.buf = QByteArray(reinterpret_cast<const char*>(rootValue), int(valueLength));
    node.buf.append(QByteArray(int(recordRoom), 0));
    node.header = ir::Header;
    // Attributes are 8-byte aligned: only whole quad-words of the room count.
    node.room = valueLength - ir::Header + (recordRoom & ~(kAttrAlign - 1));
    return node;
}

bool IndexBlockNode(IndexNode& n, qint64 pos, quint32 blockSize)
{
    n.pos = pos;
    n.header = ib::Header;
    if (std::memcmp(n.data(), "INDX", 4) != 0 || !ApplyFixups(n.data(), blockSize))
        return false;
    // The block's own allocated size bounds the edits; a value past the block
    // is damage.
    n.room = GetLe32(n.data() + ib::Header + ih::AllocatedSize);
    return n.room <= blockSize - ib::Header;
}

// Removes every entry that names one of `children` and returns how many
// could not be removed. A leaf entry just goes. An entry in an inner node
// separates two subtrees and cannot simply go: as in any B+ tree it is
// replaced by its predecessor, the largest key of its left subtree, taken
// out of that leaf. Nodes are never merged or rebalanced: the tree keeps its
// shape and only gets thinner, which NTFS allows.
int RemoveIndexEntries(QVector<IndexNode>& nodes, const QMap<qint64, int>& byVcn, const QVector<quint32>& children)
{
    int left = 0;
    for (quint32 child : children) {
        for (int guard = 0; guard < kMaxRemovalsPerFile; ++guard) {
            // Find an entry of the child.
            int ni = -1;
            IndexEntryAt hit;
            QVector<IndexEntryAt> entries;
            for (int i = 0; i < nodes.size() && ni < 0; ++i) {
                if (!IndexNodeEntries(nodes[i], entries))
                    continue;
                for (const IndexEntryAt& e : std::as_const(entries)) {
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
                ReplaceIndexEntry(node, hit.offset, hit.length, QByteArray());
                continue;
            }
            // Largest entry below the separator: down its sub-node, then
            // always along the last (end) entry.
            qint64 vcn = SubNodeVcn(node, hit);
            int li = -1;
            for (int depth = 0; depth < kMaxIndexDepth; ++depth) {
                const auto found = byVcn.constFind(vcn);
                if (found == byVcn.constEnd())
                    break;
                QVector<IndexEntryAt> sub;
                if (!IndexNodeEntries(nodes[found.value()], sub) || sub.isEmpty())
                    break;
                const IndexEntryAt& last = sub.last();
                if (last.flags & ie::kNode) {
                    vcn = SubNodeVcn(nodes[found.value()], last);
                    continue;
                }
                li = found.value();
                break;
            }
            QVector<IndexEntryAt> leafEntries;
            // The leaf must hold a real entry before its end entry; an empty
            // leaf has no predecessor to give, and the entry is left in place.
            if (li < 0 || li == ni || !IndexNodeEntries(nodes[li], leafEntries) || leafEntries.size() < 2) {
                ++left;
                break;
            }
            // The predecessor moves up with the separator's subnode VCN
            // appended, which makes it a node entry.
            const IndexEntryAt pred = leafEntries[leafEntries.size() - 2];
            QByteArray moved(reinterpret_cast<const char*>(nodes[li].data() + pred.offset), pred.length);
            moved.append(reinterpret_cast<const char*>(node.data() + hit.offset + hit.length - kSubNodeVcnBytes),
                         kSubNodeVcnBytes);
            uchar* m = reinterpret_cast<uchar*>(moved.data());
            PutLe16(m + ie::Length, quint16(moved.size()));
            PutLe16(m + ie::Flags, quint16(GetLe16(m + ie::Flags) | ie::kNode));
            if (!ReplaceIndexEntry(node, hit.offset, hit.length, moved)) {
                ++left;
                break;
            }
            ReplaceIndexEntry(nodes[li], pred.offset, pred.length, QByteArray());
        }
    }
    return left;
}

bool StoreIndexRoot(FileRecord& fr, quint32 recordSize, Attribute& root, IndexNode& rn)
{
    // The root's value becomes its header and entries.
    const quint32 indexLength = GetLe32(rn.data() + ir::Header + ih::IndexLength);
    PutLe32(rn.data() + ir::Header + ih::AllocatedSize, indexLength);
    const quint32 valueLength = ir::Header + indexLength;
    const quint32 oldLength = root.length();
    const quint32 newLength = (root.valueOffset() + valueLength + kAttrAlign - 1) & ~(kAttrAlign - 1);
    uchar* attrEnd = root.data() + oldLength;
    const quint32 inUse = fr.bytesInUse();
    const quint32 tail = quint32(fr.data() + inUse - attrEnd);
    if (inUse - oldLength + newLength > qMin(fr.bytesAllocated(), recordSize))
        return false;
    std::memmove(root.data() + newLength, attrEnd, tail);
    std::memset(root.data() + root.valueOffset(), 0, newLength - root.valueOffset());
    std::memcpy(root.data() + root.valueOffset(), rn.buf.constData(), valueLength);
    PutLe32(root.data() + attr::Length, newLength);
    PutLe32(root.data() + attr::ValueLength, valueLength);
    fr.setBytesInUse(inUse - oldLength + newLength);
    return true;
}

} // namespace ntfs
