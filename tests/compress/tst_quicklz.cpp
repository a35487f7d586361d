// The QuickLZ level-1 block codec: published vectors, round trips, and
// malformed blocks that must be refused without touching memory they do not own.
#include "TamsorCompress/quicklz.h"
#include "compress_helpers.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace compresstest;

namespace {

struct Codec {
    std::unique_ptr<qlz::CompressState> cs{new qlz::CompressState};
    std::unique_ptr<qlz::DecompressState> ds{new qlz::DecompressState};

    QByteArray pack(const QByteArray& in)
    {
        QByteArray out(in.size() + int(qlz::kOverhead), '\x5A');
        const size_t n = qlz::compress(in.constData(), out.data(), size_t(in.size()), cs.get());
        out.resize(qsizetype(n));
        return out;
    }
    // Decodes into an exactly sized heap buffer, so that ASan builds catch
    // any write past the announced size.
    bool unpack(const QByteArray& block, QByteArray* out, size_t cap = 32768)
    {
        std::vector<char> in(block.begin(), block.end());
        std::vector<char> dst(cap);
        const size_t n = qlz::decompress(in.data(), in.size(), dst.data(), cap, ds.get());
        if (n == 0)
            return false;
        *out = QByteArray(dst.data(), qsizetype(n));
        return true;
    }
};

quint32 hash3(const char* p)
{
    const quint32 v = quint8(p[0]) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16;
    return ((v >> 12) ^ v) & 0xFFF;
}

// Builds a compressed block by hand: items are literal bytes or matches.
struct BlockBuilder {
    QByteArray payload;
    int ctrlPos = -1;
    quint32 flags = 0;
    int items = 0;
    int n = 0;

    void open()
    {
        if (ctrlPos >= 0)
            closeGroup();
        ctrlPos = int(payload.size());
        payload.append(4, '\0');
        flags = 0;
        items = 0;
    }
    void closeGroup(quint32 sentinel = 0x80000000u)
    {
        const quint32 w = flags | sentinel;
        for (int k = 0; k < 4; ++k)
            payload[ctrlPos + k] = char(w >> (8 * k));
    }
    void item(bool match)
    {
        if (ctrlPos < 0 || items == 31)
            open();
        if (match)
            flags |= 1u << items;
        ++items;
    }
    void literal(const QByteArray& s)
    {
        for (char c : s) {
            item(false);
            payload.append(c);
            ++n;
        }
    }
    void match2(quint32 h, int len)
    {
        item(true);
        const quint32 v = (h << 4) | quint32(len - 2);
        payload.append(char(v & 0xFF)).append(char(v >> 8));
        n += len;
    }
    void match3(quint32 h, int len)
    {
        item(true);
        payload.append(char((h & 0xF) << 4)).append(char(h >> 4)).append(char(len));
        n += len;
    }
    QByteArray block(quint32 sentinel = 0x80000000u, int extra = 0)
    {
        closeGroup(sentinel);
        QByteArray p = payload;
        if (p.size() < 9)
            p.append(9 - p.size(), '\0');
        p.append(extra, '\0');
        QByteArray b;
        b.append(char(0x45)).append(char(3 + p.size())).append(char(n));
        return b + p;
    }
};

} // namespace

class TestQuickLz : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data();
    void vectors();
    void roundTrip_data();
    void roundTrip();
    void headerQueries();
    void everyPrefixRefused();
    void badBlocks_data();
    void badBlocks();
    void handBuiltBlockDecodes();
    void writesOnlyTheDecodedBytes();
    void slotsOfEarlierBlocksRefused();
    void mutationsStayInBounds();
};

void TestQuickLz::vectors_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = vectorNames();
    QVERIFY(names.size() >= 12);
    for (const QString& n : names)
        QTest::newRow(qPrintable(n)) << n;
}

void TestQuickLz::vectors()
{
    QFETCH(QString, name);
    const QByteArray input = vector(name + QStringLiteral(".bin"));
    const QByteArray block = vector(name + QStringLiteral(".qlz"));
    QVERIFY(!input.isEmpty());
    QVERIFY(!block.isEmpty());
    Codec c;
    QByteArray decoded;
    QVERIFY(c.unpack(block, &decoded));
    QCOMPARE(decoded, input);
    QCOMPARE(c.pack(input).toHex(), block.toHex());
}

void TestQuickLz::roundTrip_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("size");
    const int sizes[] = {1, 2, 10, 11, 14, 15, 16, 41, 42, 61, 62, 72, 73, 215, 216, 255, 256,
                         1000, 4097, 32767, 32768};
    for (Shape s : {Shape::Random, Shape::Text, Shape::Zeros, Shape::Runs, Shape::Mixed})
        for (int n : sizes)
            QTest::addRow("%s-%d", qPrintable(shapeName(s)), n) << int(s) << n;
}

void TestQuickLz::roundTrip()
{
    QFETCH(int, shape);
    QFETCH(int, size);
    Codec c;
    for (quint32 seed = 1; seed <= 3; ++seed) {
        const QByteArray in = makeData(Shape(shape), size, seed);
        const QByteArray block = c.pack(in);
        QVERIFY(block.size() >= int(qlz::kMinBlock));
        QVERIFY(block.size() <= size + 400);
        QCOMPARE(qlz::sizeCompressed(block.constData(), size_t(block.size())), size_t(block.size()));
        QCOMPARE(qlz::sizeDecompressed(block.constData(), size_t(block.size())), size_t(size));
        // Header form goes by the input size alone.
        QCOMPARE(qlz::headerSize(block.constData(), 9), size_t(size < 216 ? 3 : 9));
        QByteArray out;
        QVERIFY(c.unpack(block, &out, size_t(size)));   // exact destination
        QCOMPARE(out, in);
        // Incompressible data past 72 bytes is stored, never expanded further.
        if (Shape(shape) == Shape::Random && size >= 73)
            QCOMPARE(block.size(), size + (size < 216 ? 3 : 9));
    }
}

void TestQuickLz::headerQueries()
{
    const char shortHdr[] = {0x45, 12, 1};
    QCOMPARE(qlz::sizeCompressed(shortHdr, 3), size_t(12));
    QCOMPARE(qlz::sizeDecompressed(shortHdr, 3), size_t(1));
    QCOMPARE(qlz::sizeCompressed(shortHdr, 2), size_t(0));       // header incomplete
    const char longHdr[] = {0x47, 0x10, 0x20, 0, 0, 0, char(0x80), 0, 0};
    QCOMPARE(qlz::sizeCompressed(longHdr, 9), size_t(0x2010));
    QCOMPARE(qlz::sizeDecompressed(longHdr, 9), size_t(0x8000));
    QCOMPARE(qlz::sizeCompressed(longHdr, 8), size_t(0));
    const char level3[] = {0x4D, 12, 1};
    QCOMPARE(qlz::sizeCompressed(level3, 3), size_t(0));
    const char noBit6[] = {0x05, 12, 1};
    QCOMPARE(qlz::sizeCompressed(noBit6, 3), size_t(0));
}

void TestQuickLz::everyPrefixRefused()
{
    Codec c;
    for (const char* name : {"mixed-1000", "text-216", "one-byte", "random-32768", "zeros-32768"}) {
        const QByteArray block = vector(QString::fromLatin1(name) + QStringLiteral(".qlz"));
        QByteArray out;
        for (int len = 0; len < block.size(); ++len)
            QVERIFY2(!c.unpack(block.left(len), &out), qPrintable(QStringLiteral("%1 cut at %2").arg(QLatin1String(name)).arg(len)));
    }
}

void TestQuickLz::badBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("cap");

    const QByteArray one = vector(QStringLiteral("one-byte.qlz"));      // 45 0C 01 ...
    const QByteArray text = vector(QStringLiteral("text-216.qlz"));
    QByteArray b;

    b = one; b[0] = char(0x4D);                                         // level 3
    QTest::newRow("other level") << b << 32768;
    b = one; b[0] = char(0x05);
    QTest::newRow("bit 6 clear") << b << 32768;
    b = one; b[0] = char(0xC5);
    QTest::newRow("bit 7 set") << b << 32768;
    b = one; b[1] = char(13);
    QTest::newRow("total past the bytes given") << b << 32768;
    b = one; b[1] = char(2);
    QTest::newRow("total shorter than header") << b << 32768;
    b = one; b[1] = char(11);
    QTest::newRow("payload under 9 bytes") << b.left(11) << 32768;
    b = one; b[2] = char(0);
    QTest::newRow("size 0") << b << 32768;
    QTest::newRow("size over destination") << text << 215;
    b = text; b[5] = char(0x80); b[6] = char(0);                        // n = 32768 + 216
    QTest::newRow("size over 32768") << b << 65536;
    {
        QByteArray s;
        s.append(char(0x44)).append(char(3 + 5)).append(char(6)).append("abcde");
        QTest::newRow("stored total != header + size") << s << 32768;
    }
    {
        QByteArray s;
        s.append(char(0x46));
        const quint32 total = 9 + 4, n = 4;
        for (int k = 0; k < 4; ++k) s.append(char(total >> (8 * k)));
        for (int k = 0; k < 4; ++k) s.append(char(n >> (8 * k)));
        s.append("abc");
        QTest::newRow("stored payload cut") << s << 32768;
    }
    {
        BlockBuilder bb;                                                  // match before anything is in the table
        bb.match2(hash3("aaa"), 5);
        bb.literal("aaaaaaaaaaaa");
        QTest::newRow("match from empty slot") << bb.block() << 32768;
    }
    {
        BlockBuilder bb;                                                  // n = 16; match at 6 may reach 12
        bb.literal("aaaaaa");
        bb.match2(hash3("aaa"), 7);
        bb.literal("aaa");
        QTest::newRow("match over the last 4 bytes") << bb.block() << 32768;
    }
    {
        BlockBuilder bb;
        bb.literal("aaaaaa");
        bb.match3(hash3("aaa"), 2);
        bb.literal("aaaaaaaaaaaaaaaaaaaa");
        QTest::newRow("long match shorter than 3") << bb.block() << 32768;
    }
    {
        BlockBuilder bb;
        bb.literal("aaaaaa");
        bb.match2(hash3("aaa"), 5);
        bb.literal("aaaaaaaaaaaaaaaaaaaa");
        QTest::newRow("sentinel missing") << bb.block(0) << 32768;
        BlockBuilder bb2 = bb;
        QTest::newRow("bytes after the items") << bb2.block(0x80000000u, 3) << 32768;
    }
    {
        BlockBuilder bb;                                                  // match in a 3-byte block: no room
        bb.literal("ab");
        QByteArray blk = bb.block();
        blk[3] = char(0x01);                                            // first item flagged as match
        QTest::newRow("match flag on a literal") << blk << 32768;
    }
}

void TestQuickLz::badBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(int, cap);
    Codec c;
    QByteArray out;
    QVERIFY(!c.unpack(block, &out, size_t(cap)));
}

void TestQuickLz::handBuiltBlockDecodes()
{
    // The builder itself makes valid blocks: a run through an overlapping match.
    BlockBuilder bb;
    bb.literal("aaaaaa");
    bb.match2(hash3("aaa"), 5);
    bb.literal("aaaaaaaaaaaaaaaaaaaa");
    Codec c;
    QByteArray out;
    QVERIFY(c.unpack(bb.block(), &out));
    QCOMPARE(out, QByteArray(31, 'a'));
}

void TestQuickLz::writesOnlyTheDecodedBytes()
{
    // Repeats of every period from 1 to 24 bytes, so matches of every short
    // distance, in blocks of every size around where the decoder stops using
    // wide copies. With room to spare the bytes after the block stay as they
    // were; with none, ASan builds see any write past it.
    Codec c;
    QRandomGenerator g(11);
    QList<int> sizes;
    for (int n = 1; n <= 700; ++n)
        sizes << n;
    sizes << 4096 << 32767 << 32768;
    for (int size : sizes) {
        QByteArray in(size, Qt::Uninitialized);
        for (int i = 0; i < size;) {
            const int period = 1 + g.bounded(24);
            const int len = 1 + g.bounded(300);
            for (int k = 0; k < len && i < size; ++k, ++i)
                in[i] = k < period ? char(g.bounded(256)) : in[i - period];
        }
        const QByteArray block = c.pack(in);
        const std::vector<char> src(block.begin(), block.end());
        std::vector<char> dst(size_t(size) + 64, '\x5A');
        QCOMPARE(qlz::decompress(src.data(), src.size(), dst.data(), dst.size(), c.ds.get()), size_t(size));
        QCOMPARE(QByteArray(dst.data(), size), in);
        QVERIFY2(std::all_of(dst.begin() + size, dst.end(), [](char b) { return b == '\x5A'; }),
                 qPrintable(QStringLiteral("size %1").arg(size)));
        QByteArray out;
        QVERIFY(c.unpack(block, &out, size_t(size)));
        QCOMPARE(out, in);
    }
}

void TestQuickLz::slotsOfEarlierBlocksRefused()
{
    // The decoder keeps its table from block to block. A match whose slot
    // only an earlier block filled is refused like one whose slot was never
    // filled: on a new state, in the middle of its numbering, and where the
    // numbering starts over (before the earlier block, or between the two).
    // "aaa" entered at positions 0 to 3 only, where the match below could
    // reach.
    const QByteArray run = QByteArray("aaaaaa") + QByteArray("0123456789bcdefghijk").repeated(10);
    const QByteArray earlier = Codec().pack(run);
    BlockBuilder bb;
    bb.literal("bcdefghijk");
    bb.match2(hash3("aaa"), 5);
    bb.literal("aaaaaaaa");
    const QByteArray stale = bb.block();
    for (quint32 next : {0u, 1000u, 0xFFFFFFFFu - 300u, 0xFFFFFFFFu - 100u}) {
        Codec c;
        c.ds->nextBase = next;
        QByteArray out;
        QVERIFY(c.unpack(earlier, &out));
        QCOMPARE(out, run);
        QVERIFY2(!c.unpack(stale, &out), qPrintable(QString::number(next)));
        QVERIFY(c.unpack(earlier, &out));
        QCOMPARE(out, run);
    }
}

void TestQuickLz::mutationsStayInBounds()
{
    // No checksum: a mutated block may decode to other bytes, but it must be
    // refused or decoded within the announced size, never overrun.
    Codec c;
    QRandomGenerator g(7);
    for (const char* name : {"mixed-1000", "mixed-32768", "runs-32768", "text-216", "digits-30"}) {
        const QByteArray block = vector(QString::fromLatin1(name) + QStringLiteral(".qlz"));
        for (int round = 0; round < 400; ++round) {
            QByteArray b = block;
            const int flips = 1 + g.bounded(4);
            for (int k = 0; k < flips; ++k)
                b[g.bounded(int(b.size()))] = char(g.bounded(256));
            QByteArray out;
            if (c.unpack(b, &out))
                QVERIFY(size_t(out.size()) == qlz::sizeDecompressed(b.constData(), size_t(b.size())));
        }
    }
}

QTEST_GUILESS_MAIN(TestQuickLz)
#include "tst_quicklz.moc"
