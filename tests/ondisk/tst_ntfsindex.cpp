// Removal of index entries from an NTFS folder index held in memory: leaf
// entries go, a separating entry is replaced by the largest entry of the
// subtree before it, and what cannot be removed is counted.

#include <QtTest>

#include "ondisk/ntfsindex.h"

using namespace ntfs;

namespace {

// One entry of a test node: a file reference, whether it ends the node, and the VCN of its
// sub-node.
struct E
{
    quint64 ref = 0; // 0 with end = true: the end entry
    bool end = false;
    qint64 vcn = -1; // sub-node; -1 for none
};

// An ordinary entry, with a sub-node only when `vcn` is given.
E Entry(quint64 ref, qint64 vcn = -1) { return E{ref, false, vcn}; }
// The end entry every node needs as its last, again with an optional sub-node.
E End(qint64 vcn = -1) { return E{0, true, vcn}; }

// A node laid out like the $INDEX_ROOT value: its header at ir::Header,
// `spare` free bytes behind the entries.
IndexNode Node(const QList<E>& entries, int spare = 64)
{
    // Entries are laid end to end. Each is `ie::MinSize` plus its key, plus 8 bytes when it
    // carries a sub-node VCN, which sits in the entry's last 8 bytes.
    QByteArray list;
    for (const E& e : entries) {
        const int keyBytes = e.end ? 0 : 8; // a short stand-in for the file name key
        const int length = ie::MinSize + keyBytes + (e.vcn >= 0 ? 8 : 0);
        QByteArray b(length, 0);
        uchar* p = reinterpret_cast<uchar*>(b.data());
        // The record number sits in the low 48 bits with sequence 1 above it; `Shape` strips the
        // sequence again with `RefNumber`.
        PutLe64(p + ie::MftRef, e.ref | (quint64(1) << 48));
        PutLe16(p + ie::Length, quint16(length));
        PutLe16(p + ie::KeyLength, quint16(keyBytes));
        PutLe16(p + ie::Flags, quint16((e.end ? ie::kEnd : 0) | (e.vcn >= 0 ? ie::kNode : 0)));
        for (int i = 0; i < keyBytes; ++i)
            p[ie::Key + i] = uchar(e.ref + i);
        if (e.vcn >= 0)
            PutLe64(p + length - 8, quint64(e.vcn));
        list += b;
    }
    IndexNode n;
    n.header = ir::Header;
    // The buffer is zeroes up to the header, then the header, the entries and `spare` free bytes.
    n.buf = QByteArray(ir::Header + ih::Size, 0) + list + QByteArray(spare, 0);
    // Everything after the header counts as room, and `AllocatedSize` below records the same
    // figure, so the spare bytes are free space inside the node.
    n.room = quint32(n.buf.size()) - n.header;
    uchar* h = n.data() + n.header;
    PutLe32(h + ih::EntriesOffset, ih::Size);
    PutLe32(h + ih::IndexLength, ih::Size + quint32(list.size()));
    PutLe32(h + ih::AllocatedSize, n.room);
    return n;
}

// The node's entries as "ref" / "ref>vcn" / "end" / "end>vcn".
QStringList Shape(IndexNode& n)
{
    // A node whose entries cannot be walked shows as the single word "broken".
    QVector<IndexEntryAt> entries;
    if (!IndexNodeEntries(n, entries))
        return {QStringLiteral("broken")};
    QStringList out;
    for (const IndexEntryAt& e : std::as_const(entries)) {
        QString s = (e.flags & ie::kEnd) ? QStringLiteral("end")
                                         : QString::number(RefNumber(GetLe64(n.data() + e.offset + ie::MftRef)));
        if (e.flags & ie::kNode)
            s += QLatin1Char('>') + QString::number(GetLe64(n.data() + e.offset + e.length - 8));
        out << s;
    }
    return out;
}

} // namespace

class TestNtfsIndex : public QObject
{
    Q_OBJECT
private slots:
    void removal_data();
    void removal();
    void brokenNodeIsLeftAlone();
};

// Node 0 is the root, and node i (i ≥ 1) is the sub-node at VCN i-1, matching the `byVcn` map
// built in `removal`.
void TestNtfsIndex::removal_data()
{
    QTest::addColumn<QList<QList<E>>>("nodes"); // the root first, then sub-nodes at VCN 0, 1, ...
    QTest::addColumn<QVector<quint32>>("children");
    QTest::addColumn<QStringList>("expected"); // node shapes joined by " | "
    QTest::addColumn<int>("left");

    QTest::newRow("leaf entry goes")
        << QList<QList<E>>{{Entry(20), Entry(21), Entry(22), End()}} << QVector<quint32>{21}
        << QStringList{"20 22 end"} << 0;
    QTest::newRow("every name of a file goes")
        << QList<QList<E>>{{Entry(20), Entry(21), Entry(21), Entry(22), End()}} << QVector<quint32>{21, 22}
        << QStringList{"20 end"} << 0;
    QTest::newRow("absent file changes nothing")
        << QList<QList<E>>{{Entry(20), End()}} << QVector<quint32>{99} << QStringList{"20 end"} << 0;
    // Entry 30 separates; its subtree at VCN 0 holds 10 and 11. The largest, 11, takes 30's place
    // and keeps its sub-node pointer (">0"), and leaves the leaf.
    QTest::newRow("separator replaced by its predecessor")
        << QList<QList<E>>{{Entry(30, 0), End(1)}, {Entry(10), Entry(11), End()}, {Entry(40), End()}}
        << QVector<quint32>{30} << QStringList{"11>0 end>1", "10 end", "40 end"} << 0;
    // The predecessor search goes through the last (end) entries: root 30>0, then node VCN 0's
    // end>3, then node VCN 3, whose largest entry is 13.
    QTest::newRow("predecessor found down the last entries")
        << QList<QList<E>>{{Entry(30, 0), End(1)}, {Entry(10, 2), End(3)}, {Entry(40), End()}, {Entry(5), End()},
                           {Entry(12), Entry(13), End()}}
        << QVector<quint32>{30}
        << QStringList{"13>0 end>1", "10>2 end>3", "40 end", "5 end", "12 end"} << 0;
    // An empty subtree has no predecessor to move up, so 30 stays and is counted in `left`.
    QTest::newRow("separator over an empty leaf stays")
        << QList<QList<E>>{{Entry(30, 0), End(1)}, {End()}, {Entry(40), End()}} << QVector<quint32>{30}
        << QStringList{"30>0 end>1", "end", "40 end"} << 1;
    // VCN 7 is not in `byVcn`, so the subtree cannot be searched and 30 stays.
    QTest::newRow("separator whose sub-node is missing stays")
        << QList<QList<E>>{{Entry(30, 7), End(1)}, {Entry(10), End()}, {Entry(40), End()}}
        << QVector<quint32>{30} << QStringList{"30>7 end>1", "10 end", "40 end"} << 1;
}

void TestNtfsIndex::removal()
{
    QFETCH(QList<QList<E>>, nodes);
    QFETCH(QVector<quint32>, children);
    QFETCH(QStringList, expected);
    QFETCH(int, left);
    QVector<IndexNode> index;
    QMap<qint64, int> byVcn;
    for (int i = 0; i < nodes.size(); ++i) {
        index.append(Node(nodes[i]));
        if (i > 0)
            byVcn.insert(i - 1, i);
    }
    // `RemoveIndexEntries` returns how many entries it could not remove, and it changes the nodes
    // in place.
    QCOMPARE(RemoveIndexEntries(index, byVcn, children), left);
    QStringList got;
    for (IndexNode& n : index)
        got << Shape(n).join(QLatin1Char(' '));
    QCOMPARE(got, expected);
}

void TestNtfsIndex::brokenNodeIsLeftAlone()
{
    IndexNode n = Node({Entry(20), Entry(21), End()});
    // Entries start right after the header (`EntriesOffset` is `ih::Size`), so this damages the
    // first entry's length.
    PutLe16(n.data() + n.header + ih::Size + ie::Length, 20); // not a multiple of 8
    const QByteArray before = n.buf;
    QVector<IndexNode> index{n};
    // A node that cannot be walked stays byte for byte as it was and is not marked dirty; the test
    // expects a count of 0 for it.
    QCOMPARE(RemoveIndexEntries(index, {}, {21}), 0);
    QCOMPARE(index[0].buf, before);
    QVERIFY(!index[0].dirty);
}

QTEST_APPLESS_MAIN(TestNtfsIndex)
#include "tst_ntfsindex.moc"
