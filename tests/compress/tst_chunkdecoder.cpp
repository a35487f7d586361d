// The restore's workers decode FAST data sets block by block, in pieces cut
// between blocks, instead of through the streaming decompressor. For every
// stored stream, sound or damaged, both must agree: the same contents, or
// both refuse it.
#include "TamsorCompress/TamsorCompress.h"
#include "TamsorCompress/chunkencoder.h"
#include "compress_helpers.h"

#include <QtTest>

using namespace compresstest;

namespace {

// What the streaming decompressor makes of `stored`: its contents, or false.
bool streamed(const QByteArray& stored, QByteArray* out)
{
    TamsorCompress c(COMPRESS_FAST);
    // Fed to the streaming decompressor in 4096-byte pieces; success means the driver ended with
    // rc 0.
    const DriveResult r = drive(c, false, stored, 4096);
    *out = r.out;
    return r.rc == 0;
}

// What the block decoder makes of it, cut into pieces of about `piece`
// decoded bytes decoded one by one into their places.
bool blockwise(const QByteArray& stored, qsizetype piece, QByteArray* out)
{
    qint64 total = 0;
    QList<QPair<qint64, qint64>> cuts; // (stored end, decoded end) of each piece
    qint64 sinceCut = 0;
    // The callback receives each block's stored offset, stored length and decoded size. If blocks
    // decoded to 65536 bytes each with a piece of 100000, the first would leave sinceCut at 65536,
    // and the second would reach 131072 and close a cut.
    const bool scanned = ChunkDecoder::ScanFast(stored.constData(), size_t(stored.size()),
                                                [&](size_t at, size_t block, size_t size) {
                                                    total += qint64(size);
                                                    sinceCut += qint64(size);
                                                    // The block ending exactly at the last stored byte
                                                    // always closes a cut, so the final piece is never
                                                    // dropped.
                                                    if (sinceCut >= piece || qint64(at + block) == stored.size()) {
                                                        cuts.append({qint64(at + block), total});
                                                        sinceCut = 0;
                                                    }
                                                });
    // A stream the scan rejects counts as refused, just as a streaming failure does.
    if (!scanned)
        return false;
    // The whole output is sized first so each piece decodes straight into its own place.
    out->resize(total);
    qint64 inAt = 0, outAt = 0;
    for (const auto& cut : std::as_const(cuts)) {
        // Each call gets exactly that piece's stored bytes and exactly its decoded room, so any
        // disagreement in sizes makes it fail.
        if (!ChunkDecoder::DecodeFast(stored.constData() + inAt, size_t(cut.first - inAt), out->data() + outAt,
                                      size_t(cut.second - outAt)))
            return false;
        inAt = cut.first;
        outAt = cut.second;
    }
    return true;
}

} // namespace

class TestChunkDecoder : public QObject
{
    Q_OBJECT
private slots:
    void agrees_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("sound");
        const struct {
            Shape shape;
            int size;
        } sets[] = {{Shape::Mixed, 0}, {Shape::Text, 1}, {Shape::Random, 32768}, {Shape::Mixed, 32769},
                    {Shape::Text, 700000}, {Shape::Random, 300000}, {Shape::Runs, 1 << 20}};
        for (const auto& set : sets) {
            const QString name = shapeName(set.shape) + QLatin1Char('-') + QString::number(set.size);
            QTest::newRow(qPrintable(name)) << int(set.shape) << set.size << QString() << true;
            if (set.size == 0)
                continue;
            for (const char* damage : {"cut-last-byte", "cut-half", "header", "payload", "trailing-byte"})
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + QLatin1String(damage)))
                    << int(set.shape) << set.size << QString::fromLatin1(damage) << false;
        }
    }

    void agrees()
    {
        QFETCH(int, shape);
        QFETCH(int, size);
        QFETCH(QString, damage);
        QFETCH(bool, sound);
        const QByteArray data = makeData(Shape(shape), size, 7);
        TamsorCompress c(COMPRESS_FAST);
        const DriveResult packed = drive(c, true, data, 65536);
        QCOMPARE(packed.rc, 0);
        QByteArray stored = packed.out;
        // Damages: drop the last byte, keep half, flip bit 0x10 of the first byte, XOR the fifth
        // byte from the end with 0x5A, or append one extra byte.
        if (damage == QLatin1String("cut-last-byte"))
            stored.chop(1);
        else if (damage == QLatin1String("cut-half"))
            stored.truncate(stored.size() / 2);
        else if (damage == QLatin1String("header"))
            stored[0] = char(stored.at(0) ^ 0x10);
        else if (damage == QLatin1String("payload"))
            stored[stored.size() - 5] = char(stored.at(stored.size() - 5) ^ 0x5A);
        else if (damage == QLatin1String("trailing-byte"))
            stored.append('\x44');

        QByteArray viaStream, viaBlocks, viaOnePiece;
        const bool streamOk = streamed(stored, &viaStream);
        const bool blocksOk = blockwise(stored, 100000, &viaBlocks);
        // A piece of 2^40 bytes is never reached, so only the final block closes a cut and the
        // whole stream decodes in one call.
        const bool onePieceOk = blockwise(stored, 1LL << 40, &viaOnePiece);
        // Damaged rows need not be refused, only treated alike by all three paths; sound rows must
        // also give back the original data.
        QCOMPARE(blocksOk, streamOk);
        QCOMPARE(onePieceOk, streamOk);
        if (streamOk) {
            QCOMPARE(viaBlocks, viaStream);
            QCOMPARE(viaOnePiece, viaStream);
        }
        if (sound) {
            QVERIFY(streamOk);
            QCOMPARE(viaBlocks, data);
        }
    }

    // The backup's chunk encoder says why it failed, for the engine's
    // failure line; a chunk it encodes decodes back to its bytes.
    void encoderSaysWhy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("room"); // output bytes, -1: Bound
        QTest::addColumn<QString>("reason");
        // One pair of rows for each kind from COMPRESS_FAST to COMPRESS_HIGH.
        for (int kind = COMPRESS_FAST; kind <= COMPRESS_HIGH; ++kind) {
            QTest::addRow("k%d room enough", kind) << kind << -1 << QString();
            // 100 bytes cannot hold 70000 random bytes, so Encode must fail with this exact
            // reason.
            QTest::addRow("k%d too little room", kind) << kind << 100 << "output buffer too small";
        }
    }

    void encoderSaysWhy()
    {
        QFETCH(int, kind);
        QFETCH(int, room);
        QFETCH(QString, reason);
        const QByteArray data = makeData(Shape::Random, 70000, 3);
        QByteArray out(room < 0 ? qsizetype(ChunkEncoder::Bound(kind, size_t(data.size()))) : room, '\0');
        size_t used = 0;
        // Preset so the check below shows whether Encode sets it on failure and clears it to null
        // on success.
        const char* why = "not set";
        const bool ok = ChunkEncoder::Encode(kind, data.constData(), size_t(data.size()), nullptr, 0, true,
                                             out.data(), size_t(out.size()), &used, &why);
        QCOMPARE(ok, reason.isEmpty());
        QCOMPARE(why ? QString::fromLatin1(why) : QString(), reason);
        if (ok) {
            TamsorCompress c(kind);
            // Only the bytes Encode reports as used are decoded, with the streaming decompressor
            // of the same kind.
            const DriveResult r = drive(c, false, out.left(qsizetype(used)), 4096);
            QCOMPARE(r.rc, 0);
            QVERIFY(r.out == data);
        }
    }
};

QTEST_GUILESS_MAIN(TestChunkDecoder)
#include "tst_chunkdecoder.moc"
