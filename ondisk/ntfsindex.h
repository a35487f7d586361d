#pragma once
// Editing of an NTFS folder index ($I30) in memory: the nodes (the
// $INDEX_ROOT value and the INDX blocks), their entries in order, and the
// removal of the entries that name given records.

#include "ondisk/ntfslayout.h"

#include <QByteArray>
#include <QMap>
#include <QVector>

namespace ntfs {

// Index block sizes NTFS allows; other values mean a damaged index root.
constexpr quint32 kMinIndexBlock = 512;
constexpr quint32 kMaxIndexBlock = 65536;
// Index blocks smaller than a cluster are addressed in 512-byte units.
constexpr qint64 kSmallIndexUnit = 512;

// One node of a folder's index, held in memory while entries leave it.
struct IndexNode
{
    QByteArray buf;      // the INDX block (fix-ups applied) or the $INDEX_ROOT value
    quint32 header = 0;  // offset of the index header in buf
    qint64 pos = -1;     // byte position of an INDX block on the volume; -1 for the root
    quint32 room = 0;    // bytes the node's entries may take (from the header's start)
    bool dirty = false;

    uchar* data() { return reinterpret_cast<uchar*>(buf.data()); }
    quint32 entriesStart() { return header + GetLe32(data() + header + ih::EntriesOffset); }
    quint32 entriesEnd() { return header + GetLe32(data() + header + ih::IndexLength); }
};

struct IndexEntryAt
{
    quint32 offset = 0;
    quint16 length = 0;
    quint16 flags = 0;
};

// Entries of a node in order, the end entry last; false when the node is broken.
bool IndexNodeEntries(IndexNode& node, QVector<IndexEntryAt>& out);

// Replaces `oldLength` bytes at `offset` by `bytes`, moving the rest of the
// node; false when the node has no room for it.
bool ReplaceIndexEntry(IndexNode& node, quint32 offset, quint32 oldLength, const QByteArray& bytes);

// The root node of `rootValue` (the $INDEX_ROOT value), allowed to grow into
// `recordRoom` free bytes of its record.
IndexNode IndexRootNode(const uchar* rootValue, quint32 valueLength, quint32 recordRoom);

// An INDX block read from the volume at `pos` as a node: fix-ups applied;
// false when it is not a usable block.
bool IndexBlockNode(IndexNode& node, qint64 pos, quint32 blockSize);

// Takes the entries naming the records `children` out of the index made of
// `nodes` (the root first; `byVcn` maps a sub-node's VCN to its node). An
// entry of a leaf simply goes; an entry that separates two subtrees is
// replaced by the largest entry of the subtree before it, which leaves its
// leaf. Returns how many entries had to stay.
int RemoveIndexEntries(QVector<IndexNode>& nodes, const QMap<qint64, int>& byVcn, const QVector<quint32>& children);

// Writes the edited root node back into its attribute `root` of record `fr`
// (fix-ups applied): the attribute and the rest of the record follow the
// root's new length. False when the record has no room.
bool StoreIndexRoot(FileRecord& fr, quint32 recordSize, Attribute& root, IndexNode& rootNode);

} // namespace ntfs
