/*
 * Helpers for the compression tests. makeData builds reproducible byte patterns from one seeded
 * QRandomGenerator, which the fill helpers share, so the same shape, size and seed always give the
 * same bytes. drive pushes one buffer through a TamsorCompress the way the engine calls it: pieces
 * with finish false, empty calls while the codec reports more output, then finishing calls until
 * it stops. It gathers every output and its size, and counts calls so that a codec that never
 * clears more ends the run. vector and vectorNames read the QuickLZ test vectors stored in the
 * source tree.
 */
#include "compress_helpers.h"

#include "TamsorCompress/TamsorCompress.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace compresstest {

QString shapeName(Shape s)
{
    switch (s) {
    case Shape::Random: return QStringLiteral("random");
    case Shape::Text: return QStringLiteral("text");
    case Shape::Zeros: return QStringLiteral("zeros");
    case Shape::Runs: return QStringLiteral("runs");
    case Shape::Mixed: return QStringLiteral("mixed");
    }
    // Reached only for a value outside the enum; gives an empty name.
    return {};
}

static void fillRandom(char* p, qsizetype n, QRandomGenerator& g)
{
    // One generator draw per byte, keeping only its low 8 bits.
    for (qsizetype i = 0; i < n; ++i)
        p[i] = char(g.generate() & 0xFF);
}

static void fillText(char* p, qsizetype n, QRandomGenerator& g)
{
    static const char* const words[] = {"the ", "partition ", "image ", "volume ", "record ", "of ",
                                        "NTFS ", "cluster ", "and ", "restore ", "bitmap ", "file ",
                                        "\r\n", "0x0400 ", "data ", "set "};
    qsizetype i = 0;
    while (i < n) {
        // bounded(16) picks among the 16 words; the last word is cut short when the buffer ends
        // inside it.
        const char* w = words[g.bounded(16)];
        for (; *w && i < n; ++w)
            p[i++] = *w;
    }
}

static void fillRuns(char* p, qsizetype n, QRandomGenerator& g)
{
    qsizetype i = 0;
    while (i < n) {
        // Runs of 1 to 300 bytes; bounded(4) * 0x55 gives a byte of 0x00, 0x55, 0xAA or 0xFF.
        const qsizetype len = 1 + g.bounded(300);
        const char c = char(g.bounded(4) * 0x55);
        for (qsizetype k = 0; k < len && i < n; ++k)
            p[i++] = c;
    }
}

QByteArray makeData(Shape shape, qsizetype size, quint32 seed)
{
    // Starts zero-filled, so Zeros and Mixed's zero stretches need no work.
    QByteArray d(size, '\0');
    QRandomGenerator g(seed);
    char* p = d.data();
    switch (shape) {
    case Shape::Random: fillRandom(p, size, g); break;
    case Shape::Text: fillText(p, size, g); break;
    case Shape::Zeros: break;
    case Shape::Runs: fillRuns(p, size, g); break;
    case Shape::Mixed: {
        // Stretches of every other shape, of uneven lengths, like a disk.
        qsizetype i = 0;
        int k = 0;
        while (i < size) {
            // Stretches of 1000 to 70999 bytes, clipped to what is left; for a size of 32769, a
            // first draw of 50000 makes the whole buffer random.
            const qsizetype len = qMin<qsizetype>(size - i, 1000 + g.bounded(70000));
            // k cycles through random, text, zeros and runs, in that order.
            switch (k++ % 4) {
            case 0: fillRandom(p + i, len, g); break;
            case 1: fillText(p + i, len, g); break;
            case 2: break;
            case 3: fillRuns(p + i, len, g); break;
            }
            i += len;
        }
        break;
    }
    }
    return d;
}

DriveResult drive(TamsorCompress& c, bool compress, const QByteArray& in, qsizetype piece, int maxCalls)
{
    DriveResult r;
    // Clears more before each call; output is kept only when the call returns 0 and yields bytes,
    // and its size is logged.
    auto call = [&](const char* p, unsigned int n, bool finish, bool* more) {
        char* out = nullptr;
        unsigned int outLen = 0;
        *more = false;
        ++r.calls;
        const int rc = compress ? c.Compress(p, n, finish, &out, &outLen, more)
                                : c.Decompress(p, n, finish, &out, &outLen, more);
        if (rc == 0 && outLen) {
            r.out.append(out, outLen);
            r.outSizes.append(outLen);
        }
        return rc;
    };
    bool more = false;
    // The last piece may be shorter: 70000 bytes in 65536-byte pieces give calls of 65536 and
    // 4464. An empty input skips this loop.
    for (qsizetype pos = 0; pos < in.size(); pos += piece) {
        const unsigned int n = unsigned(qMin(piece, in.size() - pos));
        if ((r.rc = call(in.constData() + pos, n, false, &more)) != 0)
            return r;
        while (more) {
            if (r.calls > maxCalls) {
                r.runaway = true;
                return r;
            }
            if ((r.rc = call(nullptr, 0, false, &more)) != 0)
                return r;
        }
    }
    // At least one finishing call is made, even for empty input; it repeats while the codec still
    // has more.
    do {
        if (r.calls > maxCalls) {
            r.runaway = true;
            return r;
        }
        if ((r.rc = call(nullptr, 0, true, &more)) != 0)
            return r;
    } while (more);
    return r;
}

QByteArray vector(const QString& name)
{
    QFile f(testenv::sourceDir() + QStringLiteral("/tests/data/quicklz/") + name);
    // A missing file and an empty file both give an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList vectorNames()
{
    QDir d(testenv::sourceDir() + QStringLiteral("/tests/data/quicklz"));
    QStringList names;
    // Sorted by name; chopped(4) drops the ".bin" suffix, leaving the base name shared by the .bin
    // and .qlz pair.
    for (const QString& f : d.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name))
        names << f.chopped(4);
    return names;
}

}
