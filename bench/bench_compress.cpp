// Throughput of the streaming compressor, kind by kind, next to its bare
// codecs (QuickLZ blocks, zlib raw deflate) and to `lz4 -1` / `gzip -1` run
// as external processes on the same data.
//
//   bench_compress [MiB] [--wall]     (default 256 MiB, CPU time)
//
// MB/s are 10^6 bytes of uncompressed data per second of CPU time (wall time
// with --wall), for both directions, on one core; external tools are charged
// their own CPU time. Ratio = stored size / input size. The last table gives
// the QuickLZ codec's medians, the figures to compare its versions by.
#include "TamsorCompress/TamsorCompress.h"
#include "TamsorCompress/quicklz.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <sys/resource.h>
#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<char>;

constexpr size_t kPiece = 512 * 1024;      // what the engines feed at most

// Stretches of 4 MiB in turn: random bytes, English-like text, zeros.
Bytes makeMixed(size_t size)
{
    static const char* const words[] = {
        "the ", "partition ", "image ", "volume ", "of ", "and ", "cluster ", "record ", "file ",
        "restore ", "backup ", "is ", "a ", "to ", "in ", "data ", "bitmap ", "system ", "with ",
        "for ", "NTFS ", "FAT32 ", "sector ", "boot ", "table ", "entry ", "index ", "size ",
        "\r\n", "2048 ", "0x7E ", "Windows\\System32\\", ".dll ", ".log ", "C:\\ ", "user "};
    const int nwords = int(sizeof(words) / sizeof(words[0]));
    Bytes d(size);
    // A fixed seed, so every run of the bench times the same bytes.
    QRandomGenerator g(20261214);
    const size_t stretch = 4 * 1024 * 1024;
    // k counts stretches and k % 3 rotates random, text and zeros; 256 MiB gives 64 stretches: 22
    // random, 21 text and 21 zeros.
    for (size_t pos = 0, k = 0; pos < size; pos += stretch, ++k) {
        const size_t n = std::min(stretch, size - pos);
        char* p = d.data() + pos;
        switch (k % 3) {
        case 0:
            // fillRange writes n / 4 whole words; the last bytes of a stretch whose length is not
            // a multiple of 4 keep the zeros that Bytes was created with.
            g.fillRange(reinterpret_cast<quint32*>(p), qsizetype(n / 4));
            break;
        case 1:
            for (size_t i = 0; i < n;) {
                const char* w = words[g.bounded(nwords)];
                // A word is cut short when the stretch ends, so a text stretch ends exactly at n.
                for (; *w && i < n; ++w)
                    p[i++] = *w;
            }
            break;
        default:
            std::memset(p, 0, n);
            break;
        }
    }
    return d;
}

double mbps(size_t bytes, qint64 ns)
{
    // A zero time yields 0 rather than a division by zero; for example, 268435456 bytes in 0.5 s
    // gives 536.9 MB/s.
    return ns > 0 ? double(bytes) / (double(ns) / 1e9) / 1e6 : 0.0;
}

struct Row {
    std::string name;
    double compMBs = 0, decompMBs = 0, ratio = 0;
    bool ok = true;
};

void printRow(const Row& r)
{
    std::printf("%-34s %10.1f %12.1f %9.4f%s\n", r.name.c_str(), r.compMBs, r.decompMBs, r.ratio,
                r.ok ? "" : "   MISMATCH");
    std::fflush(stdout);
}

// CPU time of this process and of its finished children. The build machines
// are shared, so CPU time says more about the code than wall time does.
qint64 cpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    // The children's user and system times come in seconds and microseconds and are scaled to
    // nanoseconds; they count only children already waited for.
    auto tv = [](const timeval& t) { return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_usec) * 1000; };
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec + tv(ru.ru_utime) + tv(ru.ru_stime);
}

bool g_wallClock = false;

// One timing of f (nanoseconds).
template <class F> qint64 timing(F f)
{
    QElapsedTimer t;
    t.start();
    const qint64 c0 = cpuNs();
    f();
    // Both clocks are read around f, and g_wallClock picks which difference is returned.
    return g_wallClock ? t.nsecsElapsed() : cpuNs() - c0;
}

// Best of `runs` timings of f (nanoseconds).
template <class F> qint64 best(int runs, F f)
{
    qint64 b = -1;
    for (int i = 0; i < runs; ++i) {
        const qint64 ns = timing(f);
        // b starts at -1, meaning no timing yet; with runs of zero, best returns -1 and mbps then
        // reports 0.
        if (b < 0 || ns < b)
            b = ns;
    }
    return b;
}

// Median of `runs` timings of f (nanoseconds).
template <class F> qint64 median(int runs, F f)
{
    std::vector<qint64> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(timing(f));
    std::sort(t.begin(), t.end());
    // With an even count this is the upper of the two middle timings; runs must be at least 1,
    // since an empty vector has no element to index.
    return t[t.size() / 2];
}

// --- TamsorCompress through its calling protocol -------------------------

// Feeds `in` in pieces, keeps what comes out. Returns false on any failure.
bool stream(TamsorCompress& c, bool compress, const char* in, size_t len, size_t piece, Bytes* sink,
            size_t* produced)
{
    size_t total = 0;
    auto call = [&](const char* p, unsigned n, bool finish, bool* more) {
        char* out = nullptr;
        unsigned outLen = 0;
        // A nonzero return code fails the whole stream; otherwise outLen bytes at out are copied
        // into sink before the next call.
        const int rc = compress ? c.Compress(p, n, finish, &out, &outLen, more)
                                : c.Decompress(p, n, finish, &out, &outLen, more);
        if (rc != 0)
            return false;
        if (outLen) {
            if (sink) {
                // The sink grows to twice the needed size so that later outputs seldom resize it;
                // its size is only room, and the real length is total.
                if (total + outLen > sink->size())
                    sink->resize((total + outLen) * 2);
                std::memcpy(sink->data() + total, out, outLen);
            }
            total += outLen;
        }
        return true;
    };
    bool more = false;
    // After each piece the coder is drained with empty calls while it reports more output; the
    // final loop then makes finish calls until more is false.
    for (size_t pos = 0; pos < len; pos += piece) {
        const unsigned n = unsigned(std::min(piece, len - pos));
        if (!call(in + pos, n, false, &more))
            return false;
        while (more)
            if (!call(nullptr, 0, false, &more))
                return false;
    }
    do {
        if (!call(nullptr, 0, true, &more))
            return false;
    } while (more);
    *produced = total;
    return true;
}

Row benchKind(int kind, const Bytes& data, int runs)
{
    static const char* const names[] = {"", "TamsorCompress FAST (QuickLZ)", "TamsorCompress NORMAL (deflate 1)",
                                        "TamsorCompress HIGH (deflate -1)"};
    Row r;
    r.name = names[kind];
    TamsorCompress c(kind);
    // Room for the data plus a sixteenth plus 64 KiB; stream still grows the buffer if the output
    // exceeds this.
    Bytes stored(data.size() + data.size() / 16 + 65536);
    size_t storedLen = 0;
    // Each run compresses the whole input anew into the same buffer; stored and storedLen keep the
    // last run's output, which the decompression runs read.
    const qint64 tc = best(runs, [&] {
        r.ok &= stream(c, true, data.data(), data.size(), kPiece, &stored, &storedLen);
    });
    // Timed decompression only hands the output on, as an engine writing it
    // to disk would; checking the bytes is a separate pass.
    size_t outLen = 0;
    const qint64 td = best(runs, [&] {
        r.ok &= stream(c, false, stored.data(), storedLen, kPiece, nullptr, &outLen);
    });
    Bytes back(data.size());
    size_t backLen = 0;
    r.ok &= stream(c, false, stored.data(), storedLen, kPiece, &back, &backLen);
    // outLen from the timed runs and backLen from the checked pass must both equal the input size,
    // and the bytes must match.
    r.ok &= outLen == data.size() && backLen == data.size()
        && std::memcmp(back.data(), data.data(), data.size()) == 0;
    r.compMBs = mbps(data.size(), tc);
    r.decompMBs = mbps(data.size(), td);
    r.ratio = double(storedLen) / double(data.size());
    return r;
}

// --- bare codecs -----------------------------------------------------------

// Best of `runs` timings, or their median with `middle`.
Row benchQuickLz(const char* name, const char* data, size_t size, int runs, bool middle = false)
{
    // timed picks the median or the best for each use; with middle set it gives the steadier
    // figure used by the last table.
    auto timed = [&](auto f) { return middle ? median(runs, f) : best(runs, f); };
    Row r;
    r.name = name;
    // One compression state and one decompression state serve all blocks and all runs.
    std::unique_ptr<qlz::CompressState> cs(new qlz::CompressState);
    std::unique_ptr<qlz::DecompressState> ds(new qlz::DecompressState);
    // Each 32 KiB block may grow by kOverhead, so the room is one overhead per block plus one; 256
    // MiB gives 8192 blocks and 8193 overheads.
    Bytes blocks(size + (size / 32768 + 1) * qlz::kOverhead);
    size_t blen = 0;
    const qint64 tc = timed([&] {
        blen = 0;
        // blen is reset on each run so the blocks are rewritten from the start; the last run's
        // blocks are the ones that get decoded.
        for (size_t pos = 0; pos < size; pos += 32768) {
            const size_t n = std::min<size_t>(32768, size - pos);
            blen += qlz::compress(data + pos, blocks.data() + blen, n, cs.get());
        }
    });
    Bytes out(size);
    const qint64 td = timed([&] {
        size_t o = 0;
        for (size_t pos = 0; pos < blen;) {
            // sizeCompressed reads a block's stored length so that blocks can be walked back to
            // back; a zero length would never advance pos, so it ends decoding and fails the row.
            const size_t b = qlz::sizeCompressed(blocks.data() + pos, blen - pos);
            const size_t n = qlz::decompress(blocks.data() + pos, b, out.data() + o, size - o, ds.get());
            if (b == 0 || n == 0) {
                r.ok = false;
                break;
            }
            pos += b;
            o += n;
        }
    });
    r.ok &= std::memcmp(out.data(), data, size) == 0;
    r.compMBs = mbps(size, tc);
    r.decompMBs = mbps(size, td);
    r.ratio = double(blen) / double(size);
    return r;
}

Row benchZlib(int level, const Bytes& data, int runs)
{
    Row r;
    r.name = "zlib raw deflate level " + std::to_string(level);
    // compressBound plus 64 KiB holds the whole deflate output, so the single Z_FINISH call must
    // return Z_STREAM_END.
    Bytes out(compressBound(uLong(data.size())) + 65536);
    size_t clen = 0;
    const qint64 tc = best(runs, [&] {
        z_stream s;
        std::memset(&s, 0, sizeof(s));
        // Window bits of -15 select raw deflate with a 32 KiB window and no zlib header or
        // checksum; memLevel 8 is zlib's default.
        deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        s.avail_in = uInt(data.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = uInt(out.size());
        r.ok &= deflate(&s, Z_FINISH) == Z_STREAM_END;
        clen = s.total_out;
        deflateEnd(&s);
    });
    Bytes back(data.size());
    const qint64 td = best(runs, [&] {
        z_stream s;
        std::memset(&s, 0, sizeof(s));
        inflateInit2(&s, -15);
        s.next_in = reinterpret_cast<Bytef*>(out.data());
        s.avail_in = uInt(clen);
        s.next_out = reinterpret_cast<Bytef*>(back.data());
        s.avail_out = uInt(back.size());
        // The output is exactly the input size, so Z_STREAM_END means the stream fitted; the
        // comparison below checks its content.
        r.ok &= inflate(&s, Z_FINISH) == Z_STREAM_END;
        inflateEnd(&s);
    });
    r.ok &= back == data;
    r.compMBs = mbps(data.size(), tc);
    r.decompMBs = mbps(data.size(), td);
    r.ratio = double(clen) / double(data.size());
    return r;
}

// --- external tools --------------------------------------------------------

qint64 runTool(const QString& tool, const QStringList& args, const QString& in, const QString& out, bool* ok)
{
    QProcess p;
    p.setStandardInputFile(in);
    p.setStandardOutputFile(out);
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    const bool done = p.waitForFinished(-1);
    const qint64 ns = t.nsecsElapsed();
    *ok &= done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ns;
}

Row benchTool(const QString& tool, const QString& level, const QString& dir, const QString& input,
              const Bytes& data, int runs)
{
    Row r;
    r.name = QStringLiteral("%1 %2 (external process)").arg(tool, level).toStdString();
    // A tool missing from PATH yields a failed row with zero figures, which also makes the exit
    // code 1.
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
        r.name += " - not installed";
        r.ok = false;
        return r;
    }
    const QString packed = dir + QStringLiteral("/packed.") + tool;
    const QString unpacked = dir + QStringLiteral("/unpacked.") + tool;
    // The lambdas drop runTool's own wall time; timing measures around them instead, and in CPU
    // mode cpuNs picks up the tool's time through the children's usage once it has been waited
    // for.
    const qint64 tc = best(runs, [&] { runTool(tool, {level, QStringLiteral("-c")}, input, packed, &r.ok); });
    const qint64 td = best(runs, [&] { runTool(tool, {QStringLiteral("-d"), QStringLiteral("-c")}, packed, unpacked, &r.ok); });
    QFile f(unpacked);
    // The size is checked before readAll, so memcmp never reads past a short file.
    r.ok &= f.open(QIODevice::ReadOnly) && f.size() == qint64(data.size());
    if (r.ok) {
        const QByteArray back = f.readAll();
        r.ok &= std::memcmp(back.constData(), data.data(), data.size()) == 0;
    }
    r.compMBs = mbps(data.size(), tc);
    r.decompMBs = mbps(data.size(), td);
    r.ratio = double(QFile(packed).size()) / double(data.size());
    // Only the unpacked file is removed here; the packed file is still needed for the ratio above
    // and goes with the temporary directory.
    QFile::remove(unpacked);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    size_t mib = 256;
    // Any argument other than --wall is taken as the input size in MiB, and the last such argument
    // wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wall") == 0)
            g_wallClock = true;
        else
            mib = size_t(std::strtoul(argv[i], nullptr, 10));
    }
    const Bytes data = makeMixed(mib * 1024 * 1024);
    std::printf("Input: %zu MiB, 4 MiB stretches of random bytes, text and zeros in turn; pieces of %zu KiB\n"
                "Timing: %s, best of the runs\n",
                mib, kPiece / 1024, g_wallClock ? "wall clock" : "CPU time");
    std::printf("%-34s %10s %12s %9s\n", "", "comp MB/s", "decomp MB/s", "ratio");

    bool ok = true;
    auto show = [&](const Row& r) {
        printRow(r);
        ok &= r.ok;
    };
    show(benchQuickLz("QuickLZ codec, 32 KiB blocks", data.data(), data.size(), 3));
    show(benchKind(1, data, 3));
    show(benchZlib(1, data, 1));
    show(benchKind(2, data, 1));
    // The bare levels 1 and 6 sit just before the kinds named deflate 1 and deflate -1, since
    // zlib's default level is 6.
    show(benchZlib(6, data, 1));
    show(benchKind(3, data, 1));

    // The external tools read their input from a file, so the data is written once into a
    // temporary directory.
    QTemporaryDir dir;
    const QString input = dir.path() + QStringLiteral("/input.bin");
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(data.data(), qint64(data.size())) != qint64(data.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
            return 1;
        }
    }
    show(benchTool(QStringLiteral("lz4"), QStringLiteral("-1"), dir.path(), input, data, 2));
    show(benchTool(QStringLiteral("gzip"), QStringLiteral("-1"), dir.path(), input, data, 1));

    // The QuickLZ codec on each kind of content alone.
    const size_t part = std::min<size_t>(mib, 64) * 1024 * 1024 / 4;
    std::printf("\nQuickLZ codec by content (up to %zu MiB each)\n", part / (1024 * 1024));
    Bytes text;
    for (int k = 0; k < 3; ++k) {
        static const char* const names[] = {"  random", "  text", "  zeros"};
        Bytes one;
        one.reserve(part);
        // Stretches of kind k start at k times 4 MiB and recur every 12 MiB, matching makeMixed's
        // rotation; with 256 MiB the text part gathers the stretches at 4, 16, 28 and 40 MiB.
        for (size_t pos = size_t(k) * 4 * 1024 * 1024; one.size() < part && pos < data.size();
             pos += 3 * 4 * 1024 * 1024)
            one.insert(one.end(), data.begin() + long(pos),
                       data.begin() + long(std::min(pos + 4 * 1024 * 1024, data.size())));
        show(benchQuickLz(names[k], one.data(), one.size(), 3));
        // The text part is kept for the median table below.
        if (k == 1)
            text = std::move(one);
    }

    // The decoder is what a FAST restore spends its time in: steadier
    // figures, each the median of several runs.
    const int middleRuns = 9;
    // The mixed median runs use at most the first 48 MiB of the input.
    const size_t mixedPart = std::min<size_t>(data.size(), 48 * 1024 * 1024);
    std::printf("\nQuickLZ codec, median of %d runs\n", middleRuns);
    show(benchQuickLz("  mixed", data.data(), mixedPart, middleRuns, true));
    show(benchQuickLz("  text", text.data(), text.size(), middleRuns, true));
    // Any failed row, including a tool that is not installed, makes the exit code 1.
    return ok ? 0 : 1;
}
