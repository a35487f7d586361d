// The streaming compressor: every kind through the calling protocol with
// awkward piece sizes, the buffering rules of the FAST kind, and damaged
// data sets, which must fail instead of restoring wrong bytes.
#include "TamsorCompress/TamsorCompress.h"
#include "TamsorCompress/quicklz.h"
#include "compress_helpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace compresstest;

namespace {

// Splits a FAST stream into its blocks; false when it is not a clean sequence.
bool splitBlocks(const QByteArray& s, QList<QByteArray>* blocks)
{
    // Walks the stream one block at a time, reading each block's total from its header with
    // qlz::sizeCompressed; a total under kMinBlock or running past the remaining bytes means a cut
    // or damaged stream. An empty stream gives true with no blocks.
    qsizetype pos = 0;
    while (pos < s.size()) {
        const size_t total = qlz::sizeCompressed(s.constData() + pos, size_t(s.size() - pos));
        if (total < qlz::kMinBlock || qsizetype(total) > s.size() - pos)
            return false;
        // The block is copied whole, header included, so callers can compare it byte for byte with
        // qlz::compress output.
        blocks->append(s.mid(pos, qsizetype(total)));
        pos += qsizetype(total);
    }
    return true;
}

// Runs a fresh object of `kind` through drive in the compressing direction with pieces of `piece`
// bytes; any nonzero result becomes an empty array, which callers test with isEmpty.
QByteArray compressed(int kind, const QByteArray& data, qsizetype piece)
{
    TamsorCompress c(kind);
    const DriveResult r = drive(c, true, data, piece);
    return r.rc == 0 ? r.out : QByteArray();
}

} // namespace

class TestTamsorCompress : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void fastBlocksAreIndependent32k();
    void fastSmallPiecesWaitForFinish();
    void fastExact64kPiece();
    void fastRandom512kCarriesLastBlock();
    void fastPiecePlusCarryOver512kFails();
    void fastDecompressLargePieces_data();
    void fastDecompressLargePieces();
    void damagedDataSets_data();
    void damagedDataSets();
    void deflateOneBytePiecesComeIn32kUnits();
    void deflateDataSetsInARow_data();
    void deflateDataSetsInARow();
    void deflateIdleCallsAreNoFailure();
    void deflateNewInputWhileMoreIsRefused();
    void callerMayReuseItsBufferWhileMore_data();
    void callerMayReuseItsBufferWhileMore();
    void directionSwitchOnOneObject();
    void independentInflater_data();
    void independentInflater();
    void storeKindAndBadKind();
};

// Crosses the three compressing kinds with four data shapes and eleven size/piece rows, giving 44
// rows for kind 1 and 40 each for kinds 2 and 3, since one row is skipped for the deflate kinds.
void TestTamsorCompress::roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("inPiece");
    QTest::addColumn<int>("outPiece");
    struct Row { int size, inPiece, outPiece; };
    // Sizes sit on and around the 32 KiB and 64 KiB steps, and the piece sizes include 1, odd
    // primes and 512 KiB, so carried bytes and output that waits behind `more` both get used.
    const Row rows[] = {
        {0, 4096, 4096},
        {1, 1, 1},
        {100, 7, 3},
        {32767, 1000, 333},
        {32768, 32768, 32768},
        {32769, 65536, 12},
        {65536, 4096, 512 * 1024},
        {200000, 65537, 1021},
        {524288, 524288, 524288},
        {1500000, 524288, 524288},
        {1500000, 100003, 77777},
    };
    for (int kind = 1; kind <= 3; ++kind)
        for (Shape s : {Shape::Random, Shape::Text, Shape::Zeros, Shape::Mixed})
            for (const Row& r : rows) {
                // The 1.5 MB row with 100003-byte input pieces runs for kind 1 only.
                if (kind != 1 && r.size == 1500000 && r.inPiece == 100003)
                    continue;
                QTest::addRow("k%d-%s-%d-in%d-out%d", kind, qPrintable(shapeName(s)), r.size, r.inPiece,
                              r.outPiece)
                    << kind << int(s) << r.size << r.inPiece << r.outPiece;
            }
}

void TestTamsorCompress::roundTrip()
{
    QFETCH(int, kind);
    QFETCH(int, shape);
    QFETCH(int, size);
    QFETCH(int, inPiece);
    QFETCH(int, outPiece);
    // The seed is the size, so rows of equal size and shape get the same bytes.
    const QByteArray data = makeData(Shape(shape), size, quint32(size));
    // One object for both directions and for two data sets, as a job uses it.
    TamsorCompress c(kind);
    QVERIFY(c.ok);
    // The second pass on the same object checks that finishing one data set leaves it ready for
    // the next; a leftover state would change the stored bytes or break the restore.
    for (int set = 0; set < 2; ++set) {
        const DriveResult packed = drive(c, true, data, inPiece);
        QCOMPARE(packed.rc, 0);
        QVERIFY(!packed.runaway);
        // No single output handed back may exceed the kind's buffer: kQlzBuffer for FAST,
        // kDeflateOutput for the deflate kinds.
        for (unsigned int n : packed.outSizes)
            QVERIFY(n <= (kind == 1 ? TamsorCompress::kQlzBuffer : TamsorCompress::kDeflateOutput));
        TamsorCompress d(kind);
        const DriveResult unpacked = drive(d, false, packed.out, outPiece);
        QCOMPARE(unpacked.rc, 0);
        QVERIFY(!unpacked.runaway);
        QCOMPARE(unpacked.out.size(), data.size());
        QVERIFY(unpacked.out == data);
        // The deflate kinds hand restored bytes back in units of at most kInflateUnit.
        if (kind != 1)
            for (unsigned int n : unpacked.outSizes)
                QVERIFY(n <= TamsorCompress::kInflateUnit);
        if (kind != 1) {
            // The one-shot decoder gives the same bytes, and needs the room.
            QByteArray whole(data.size() + 16, '\xAA');
            QCOMPARE(TamsorCompress::InflateWhole(packed.out.constData(), size_t(packed.out.size()), whole.data(),
                                                  size_t(data.size())),
                     (long long)data.size());
            QVERIFY(whole.left(data.size()) == data);
            QVERIFY(whole.mid(data.size()) == QByteArray(16, '\xAA'));
            // With one byte less room than the data needs, the one-shot decoder must fail with -1
            // instead of writing a short result; skipped for size 0, where no smaller room exists.
            if (size > 0)
                QCOMPARE(TamsorCompress::InflateWhole(packed.out.constData(), size_t(packed.out.size()),
                                                      whole.data(), size_t(data.size() - 1)),
                         -1LL);
        }
    }
}

void TestTamsorCompress::fastBlocksAreIndependent32k()
{
    // The stream is the plain concatenation of one block per 32 KiB of input,
    // whatever the piece size.
    const QByteArray data = makeData(Shape::Mixed, 300000, 5);
    // A piece size of 9999 never lines up with 32 KiB, so block edges can only come from the
    // compressor's own buffering.
    const QByteArray s = compressed(1, data, 9999);
    QList<QByteArray> blocks;
    QVERIFY(splitBlocks(s, &blocks));
    // 300000 bytes make nine full 32 KiB blocks plus one of 5088 bytes, ten in all.
    QCOMPARE(blocks.size(), (300000 + 32767) / 32768);
    qlz::CompressState cs;
    for (int i = 0; i < blocks.size(); ++i) {
        const QByteArray chunk = data.mid(i * 32768, 32768);
        // 400 spare bytes give room for a block header and any growth of incompressible input;
        // resize then trims to the size qlz::compress reports.
        QByteArray expect(chunk.size() + 400, '\0');
        expect.resize(qsizetype(qlz::compress(chunk.constData(), expect.data(), size_t(chunk.size()), &cs)));
        QCOMPARE(blocks[i], expect);
    }
}

void TestTamsorCompress::fastSmallPiecesWaitForFinish()
{
    TamsorCompress c(1);
    const QByteArray data = makeData(Shape::Text, 500, 3);
    char* out = nullptr;
    // outLen starts at 99 so the check below proves every call sets it to 0.
    unsigned int outLen = 99;
    bool more = true;
    for (int i = 0; i < 5; ++i) {
        // Each 100-byte piece stays under one 32 KiB block, so nothing is written and `more` stays
        // false.
        QCOMPARE(c.Compress(data.constData() + 100 * i, 100, false, &out, &outLen, &more), 0);
        QCOMPARE(outLen, 0u);
        QVERIFY(!more);
    }
    // The finishing call with no input flushes the 500 carried bytes as one block.
    QCOMPARE(c.Compress(nullptr, 0, true, &out, &outLen, &more), 0);
    QVERIFY(!more);
    const QByteArray s(out, int(outLen));
    QList<QByteArray> blocks;
    QVERIFY(splitBlocks(s, &blocks));
    QCOMPARE(blocks.size(), 1);
    // The header of that single block must announce all 500 input bytes.
    QCOMPARE(qlz::sizeDecompressed(s.constData(), size_t(s.size())), size_t(500));
}

void TestTamsorCompress::fastExact64kPiece()
{
    TamsorCompress c(1);
    const QByteArray data = makeData(Shape::Mixed, 65536, 4);
    char* out = nullptr;
    unsigned int outLen = 0;
    bool more = true;
    // Exactly two full blocks, so both are written by the call itself.
    QCOMPARE(c.Compress(data.constData(), 65536, false, &out, &outLen, &more), 0);
    QVERIFY(!more);
    QList<QByteArray> blocks;
    QVERIFY(splitBlocks(QByteArray(out, int(outLen)), &blocks));
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(c.Compress(nullptr, 0, true, &out, &outLen, &more), 0);
    // Nothing was carried over, so the finishing call writes nothing.
    QCOMPARE(outLen, 0u);                        // nothing was carried
    QVERIFY(!more);
}

void TestTamsorCompress::fastRandom512kCarriesLastBlock()
{
    TamsorCompress c(1);
    // Random bytes do not compress, so each 32 KiB block is stored at full size plus its header.
    const QByteArray data = makeData(Shape::Random, 512 * 1024, 9);
    char* out = nullptr;
    unsigned int outLen = 0;
    bool more = false;
    // 512 KiB is sixteen blocks, but only fifteen fit in one output buffer; `more` asks the caller
    // to call again.
    QCOMPARE(c.Compress(data.constData(), unsigned(data.size()), false, &out, &outLen, &more), 0);
    QVERIFY(more);
    QList<QByteArray> blocks;
    QVERIFY(splitBlocks(QByteArray(out, int(outLen)), &blocks));
    QCOMPARE(blocks.size(), 15);                 // the sixteenth stored block does not fit
    // A len-0 call without finish collects the block that was waiting.
    QCOMPARE(c.Compress(nullptr, 0, false, &out, &outLen, &more), 0);
    QVERIFY(!more);
    blocks.clear();
    QVERIFY(splitBlocks(QByteArray(out, int(outLen)), &blocks));
    QCOMPARE(blocks.size(), 1);
    qlz::CompressState cs;
    QByteArray expect(32768 + 400, '\0');
    // The waiting block must be the sixteenth 32 KiB chunk, compressed on its own.
    expect.resize(qsizetype(qlz::compress(data.constData() + 15 * 32768, expect.data(), 32768, &cs)));
    QCOMPARE(blocks[0], expect);
    // Nothing left for the finishing call.
    QCOMPARE(c.Compress(nullptr, 0, true, &out, &outLen, &more), 0);
    QCOMPARE(outLen, 0u);
    QVERIFY(!more);
}

void TestTamsorCompress::fastPiecePlusCarryOver512kFails()
{
    TamsorCompress c(1);
    const QByteArray data = makeData(Shape::Text, 512 * 1024 + 1, 2);
    char* out = nullptr;
    unsigned int outLen = 0;
    bool more = false;
    // 100 bytes are carried since they fill no block.
    QCOMPARE(c.Compress(data.constData(), 100, false, &out, &outLen, &more), 0);
    // 100 carried plus 524189 new bytes come to 512 KiB + 1, which is refused with ErrorInternal.
    QCOMPARE(c.Compress(data.constData(), 512 * 1024 - 99, false, &out, &outLen, &more), -1);
    QCOMPARE(c.LastError(), int(TamsorCompress::ErrorInternal));
    TamsorCompress c2(1);
    // A single piece of 512 KiB + 1 on a fresh object is refused as well, with no carry involved.
    QCOMPARE(c2.Compress(data.constData(), 512 * 1024 + 1, false, &out, &outLen, &more), -1);
}

void TestTamsorCompress::fastDecompressLargePieces_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    // Zeros compress 77:1, so one 512 KiB piece of stored bytes becomes far
    // more than one output buffer: the rest must wait, not be refused.
    QTest::newRow("zeros 24 MiB, one piece") << int(Shape::Zeros) << 24 * 1024 * 1024 << 1;
    QTest::newRow("zeros 48 MiB, 512 KiB pieces") << int(Shape::Zeros) << 48 * 1024 * 1024 << 512 * 1024;
    QTest::newRow("random 3 MiB, 512 KiB pieces") << int(Shape::Random) << 3 * 1024 * 1024 << 512 * 1024;
    QTest::newRow("mixed 4 MiB, 700 KiB pieces") << int(Shape::Mixed) << 4 * 1024 * 1024 << 700 * 1024;
}

void TestTamsorCompress::fastDecompressLargePieces()
{
    QFETCH(int, shape);
    QFETCH(int, size);
    QFETCH(int, piece);
    const QByteArray data = makeData(Shape(shape), size, 11);
    // The stream is made with 512 KiB input pieces, the largest the FAST kind accepts per call.
    const QByteArray s = compressed(1, data, 512 * 1024);
    QVERIFY(!s.isEmpty());
    TamsorCompress d(1);
    // Output that does not fit one buffer must wait behind `more` and be collected, instead of
    // failing the call.
    const DriveResult r = drive(d, false, s, piece == 1 ? s.size() : piece);
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out == data);
}

void TestTamsorCompress::damagedDataSets_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("reason"); // ErrorText() after the failure

    // Each kind gets seven damaged copies of the same 200000-byte set, and FAST gets three more
    // with broken block headers.
    const QByteArray data = makeData(Shape::Mixed, 200000, 21);
    for (int kind = 1; kind <= 3; ++kind) {
        const QByteArray s = compressed(kind, data, 65536);
        QVERIFY(!s.isEmpty());
        // The expected ErrorText differs by kind: FAST speaks of QuickLZ blocks, the deflate kinds
        // of the deflate stream.
        const QString cut = kind == 1 ? "data set ends inside a QuickLZ block" : "deflate stream cut short";
        const QString after = kind == 1 ? "corrupt QuickLZ block" : "bytes after the end of the deflate stream";
        // Half the stream plus 3 bytes, read in 4096-byte pieces, so the cut lands inside a block.
        QTest::addRow("k%d cut in the middle", kind) << kind << s.left(s.size() / 2 + 3) << 4096 << cut;
        QTest::addRow("k%d last byte missing", kind) << kind << s.chopped(1) << 65536 << cut;
        QTest::addRow("k%d one byte only", kind) << kind << s.left(1) << 1 << cut;
        QTest::addRow("k%d garbage after the end", kind) << kind << s + QByteArray("\x44\x00\x00", 3) << 4096 << after;
        // One byte more, in the piece that ends the stream and in a piece of its own.
        QTest::addRow("k%d one byte after the end", kind)
            << kind << s + QByteArray(1, '\x01') << int(s.size() + 1) << after;
        QTest::addRow("k%d one byte after the end, alone", kind)
            << kind << s + QByteArray(1, '\x01') << int(s.size()) << after;
        QByteArray b = s;
        b[0] = char(kind == 1 ? 0x4D : 0xFF);     // level-3 header / reserved block type
        QTest::addRow("k%d first byte damaged", kind)
            << kind << b << 4096 << (kind == 1 ? "corrupt QuickLZ block" : "invalid deflate block");
    }
    // FAST: a block header promising more than the stream holds.
    QByteArray s = compressed(1, data, 65536);
    QList<QByteArray> blocks;
    QVERIFY(splitBlocks(s, &blocks));
    QByteArray b = s;
    // The second block starts where the first ends, so offsets from `second` reach into the second
    // block's header.
    const qsizetype second = blocks[0].size();
    b[second + 1] = char(0xFF);                   // total of the second block
    b[second + 2] = char(0x7F);
    QTest::newRow("k1 block total too large") << 1 << b << 4096 << "corrupt QuickLZ block";
    b = s;
    b[second] = char(0x47 ^ 0x10);                // streaming-buffer bits set
    QTest::newRow("k1 second header damaged") << 1 << b << 4096 << "corrupt QuickLZ block";
    b = s;
    b[second + 5] = char(0xFF);                   // input size over 32 KiB
    b[second + 6] = char(0xFF);
    QTest::newRow("k1 block size over 32 KiB") << 1 << b << 4096 << "corrupt QuickLZ block";
}

void TestTamsorCompress::damagedDataSets()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, stored);
    QFETCH(int, piece);
    QFETCH(QString, reason);
    // The compressor says nothing on the error output: what went wrong
    // reaches the caller as its result and text.
    QTemporaryFile errors;
    QVERIFY(errors.open());
    // Flushing before each switch keeps earlier buffered text out of the file and keeps text
    // written during the run from reaching the restored stream.
    std::fflush(stderr);
    const int saved = ::dup(2);
    QVERIFY(saved >= 0);
    ::dup2(errors.handle(), 2);
    TamsorCompress d(kind);
    // The extra argument to drive bounds the run; `runaway` must stay false, so damaged input has
    // to end in an error and not in endless calls.
    const DriveResult r = drive(d, false, stored, piece, 100000);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QVERIFY(!r.runaway);
    QVERIFY(r.rc != 0);
    QCOMPARE(errors.size(), qint64(0));
    if (kind != COMPRESS_FAST) {
        // 400000 bytes is twice the original set, so a failure here comes from the damage and not
        // from too little room.
        QByteArray out(400000, '\0');
        QCOMPARE(TamsorCompress::InflateWhole(stored.constData(), size_t(stored.size()), out.data(), size_t(out.size())),
                 -1LL);
    }
    // What went wrong, in words, for the engine's failure line.
    QCOMPARE(QString::fromStdString(d.ErrorText()), reason);
}

void TestTamsorCompress::deflateOneBytePiecesComeIn32kUnits()
{
    const QByteArray data = makeData(Shape::Text, 100000, 8);
    const QByteArray s = compressed(2, data, 4096);
    TamsorCompress d(2);
    // Stored bytes go in one at a time, yet restored bytes must come back in full 32 KiB units:
    // 100000 = 3 × 32768 + 1696.
    const DriveResult r = drive(d, false, s, 1);
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out == data);
    QCOMPARE(r.outSizes, (QList<unsigned int>{32768, 32768, 32768, 100000 - 3 * 32768}));
}

void TestTamsorCompress::deflateDataSetsInARow_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("NORMAL") << 2;
    QTest::newRow("HIGH") << 3;
}

void TestTamsorCompress::deflateDataSetsInARow()
{
    QFETCH(int, kind);
    const QByteArray a = makeData(Shape::Text, 70000, 1);
    const QByteArray b = makeData(Shape::Mixed, 90000, 2);
    TamsorCompress c(kind);
    // One object compresses two sets in a row; the second must not depend on the first.
    const DriveResult ra = drive(c, true, a, 5000);
    const DriveResult rb = drive(c, true, b, 5000);
    QCOMPARE(ra.rc, 0);
    QCOMPARE(rb.rc, 0);
    // The second set's stored bytes are a complete stream by themselves, and
    // equal to what a fresh compressor makes.
    QCOMPARE(rb.out, compressed(kind, b, 5000));
    TamsorCompress d(kind);
    // One decompressing object restores b first and then a, so finishing one set must reset it for
    // the next.
    QVERIFY(drive(d, false, rb.out, 1000).out == b);
    QVERIFY(drive(d, false, ra.out, 1000).out == a);
}

void TestTamsorCompress::deflateIdleCallsAreNoFailure()
{
    // A call with nothing to do gets zlib's Z_BUF_ERROR; that is no failure
    // and must not leave the caller looping on `more`.
    for (int kind = 2; kind <= 3; ++kind) {
        TamsorCompress c(kind);
        char* out = nullptr;
        unsigned int outLen = 0;
        bool more = true;
        // A call with no input, no finish and nothing waiting must return 0 with `more` false.
        QCOMPARE(c.Compress(nullptr, 0, false, &out, &outLen, &more), 0);
        QVERIFY(!more);
        const QByteArray data = makeData(Shape::Text, 1000, 1);
        QCOMPARE(c.Compress(data.constData(), 1000, false, &out, &outLen, &more), 0);
        // After real input, an empty call must again end with `more` false, not keep asking for
        // calls.
        QCOMPARE(c.Compress(nullptr, 0, false, &out, &outLen, &more), 0);
        QVERIFY(!more);

        TamsorCompress d(kind);
        more = true;
        QCOMPARE(d.Decompress(nullptr, 0, false, &out, &outLen, &more), 0);
        QVERIFY(!more);
        // An empty data set (no stored bytes at all) restores as nothing.
        QCOMPARE(d.Decompress(nullptr, 0, true, &out, &outLen, &more), 0);
        QCOMPARE(outLen, 0u);
    }
}

void TestTamsorCompress::deflateNewInputWhileMoreIsRefused()
{
    // Input handed over while earlier input still waits would be dropped;
    // it is refused instead.
    TamsorCompress c(2);
    const QByteArray data = makeData(Shape::Random, 1024 * 1024, 3);
    char* out = nullptr;
    unsigned int outLen = 0;
    bool more = false;
    // 1 MiB of random bytes overflows one output buffer, so `more` comes back true.
    QCOMPARE(c.Compress(data.constData(), unsigned(data.size()), false, &out, &outLen, &more), 0);
    QVERIFY(more);
    // New input while `more` is still true must get a nonzero result.
    QVERIFY(c.Compress(data.constData(), 100, false, &out, &outLen, &more) != 0);
}

void TestTamsorCompress::callerMayReuseItsBufferWhileMore_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("compress");
    for (int kind = 1; kind <= 3; ++kind) {
        QTest::addRow("k%d compress", kind) << kind << true;
        QTest::addRow("k%d decompress", kind) << kind << false;
    }
}

void TestTamsorCompress::callerMayReuseItsBufferWhileMore()
{
    // A reader may refill its buffer before the len-0 calls that drain
    // `more`; the compressor must not still be reading from it.
    QFETCH(int, kind);
    QFETCH(bool, compress);
    // Random input makes compression output wait behind `more`; zeros do the same for
    // decompression, since they expand greatly.
    const QByteArray data = makeData(compress ? Shape::Random : Shape::Zeros, 3 * 1024 * 1024, 17);
    const QByteArray input = compress ? data : compressed(kind, data, 512 * 1024);
    const qsizetype piece = 512 * 1024;
    TamsorCompress c(kind);
    QByteArray result;
    bool sawMore = false;
    auto take = [&](int rc, char* out, unsigned int outLen) {
        QCOMPARE(rc, 0);
        result.append(out, outLen);
    };
    for (qsizetype pos = 0; pos < input.size(); pos += piece) {
        // Each piece gets its own copy, so filling it afterwards cannot touch `input`.
        QByteArray buf(input.constData() + pos, qMin(piece, input.size() - pos));   // own storage
        char* out = nullptr;
        unsigned int outLen = 0;
        bool more = false;
        int rc = compress ? c.Compress(buf.constData(), unsigned(buf.size()), false, &out, &outLen, &more)
                          : c.Decompress(buf.constData(), unsigned(buf.size()), false, &out, &outLen, &more);
        take(rc, out, outLen);
        // Overwrites the piece right after the call; if the object still read from it during the
        // `more` calls, the result would hold 0xEE bytes and fail the comparison.
        buf.fill('\xEE');
        while (more) {
            sawMore = true;
            rc = compress ? c.Compress(nullptr, 0, false, &out, &outLen, &more)
                          : c.Decompress(nullptr, 0, false, &out, &outLen, &more);
            take(rc, out, outLen);
        }
    }
    bool more = false;
    // Finishing may also take several calls, so the loop runs until `more` is false.
    do {
        char* out = nullptr;
        unsigned int outLen = 0;
        const int rc = compress ? c.Compress(nullptr, 0, true, &out, &outLen, &more)
                                : c.Decompress(nullptr, 0, true, &out, &outLen, &more);
        take(rc, out, outLen);
    } while (more);
    // Without at least one `more` round the test would not have used the reuse path at all.
    QVERIFY(sawMore);
    if (compress) {
        TamsorCompress d(kind);
        QVERIFY(drive(d, false, result, 100000).out == data);
    } else {
        QVERIFY(result == data);
    }
}

void TestTamsorCompress::directionSwitchOnOneObject()
{
    for (int kind = 1; kind <= 3; ++kind) {
        TamsorCompress c(kind);
        const QByteArray a = makeData(Shape::Mixed, 150000, 6);
        // The same object compresses, then decompresses, then compresses again; the last output
        // must equal the first, so a direction switch leaves no state behind.
        const DriveResult packed = drive(c, true, a, 30000);
        QCOMPARE(packed.rc, 0);
        const DriveResult unpacked = drive(c, false, packed.out, 30000);
        QCOMPARE(unpacked.rc, 0);
        QVERIFY(unpacked.out == a);
        QCOMPARE(drive(c, true, a, 30000).out, packed.out);
    }
}

void TestTamsorCompress::independentInflater_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("shape");
    for (int kind = 2; kind <= 3; ++kind)
        for (Shape s : {Shape::Random, Shape::Text, Shape::Zeros, Shape::Mixed})
            QTest::addRow("k%d-%s", kind, qPrintable(shapeName(s))) << kind << int(s);
}

void TestTamsorCompress::independentInflater()
{
    QFETCH(int, kind);
    QFETCH(int, shape);
    const QByteArray data = makeData(Shape(shape), 700000, 13);
    // 123457-byte pieces never line up with the 32 KiB units, so stored bytes come from many calls
    // of uneven size.
    const QByteArray s = compressed(kind, data, 123457);
    QVERIFY(!s.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("set.deflate"));
    const QString outPath = dir.filePath(QStringLiteral("set.raw"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(s);
    f.close();
    // Python's zlib refuses a stream that does not end, or has bytes after its end.
    const QString script = QStringLiteral(
        "import zlib,sys\n"
        "d=zlib.decompressobj(wbits=-15)\n"
        "o=d.decompress(open(sys.argv[1],'rb').read())+d.flush()\n"
        "assert d.eof and not d.unused_data\n"
        "open(sys.argv[2],'wb').write(o)\n");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, in, outPath});
    // Allows the process up to 60 seconds; Python's error output becomes the failure message.
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
    QFile o(outPath);
    QVERIFY(o.open(QIODevice::ReadOnly));
    QVERIFY(o.readAll() == data);
}

void TestTamsorCompress::storeKindAndBadKind()
{
    // Kind 0 is a valid kind; `out` points into the caller's own buffer beforehand.
    TamsorCompress store(0);
    QVERIFY(store.ok);
    char buf[8] = {};
    char* out = buf;
    unsigned int outLen = 77;
    bool more = false;
    // The input is written into the caller's buffer and outLen keeps its earlier value 77.
    QCOMPARE(store.Compress("abcd", 4, false, &out, &outLen, &more), 0);
    QCOMPARE(QByteArray(buf, 4), QByteArray("abcd"));
    QCOMPARE(outLen, 77u);                        // left alone
    // Kind 7 is refused with -1 in both directions.
    TamsorCompress bad(7);
    QCOMPARE(bad.Compress("abcd", 4, false, &out, &outLen, &more), -1);
    QCOMPARE(bad.Decompress("abcd", 4, false, &out, &outLen, &more), -1);
}

// The test needs no GUI, so it runs without a windowing application.
QTEST_GUILESS_MAIN(TestTamsorCompress)
#include "tst_tamsorcompress.moc"
