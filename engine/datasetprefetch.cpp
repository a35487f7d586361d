#include "engine/datasetprefetch.h"

#include "engine/orderedpool.h"

#include "TamsorCompress/TamsorCompress.h"
#include "TamsorCompress/chunkencoder.h"
#include "TamsorCompress/quicklz.h"
#include "ondisk/crc32.h"

#include <QtGlobal>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <vector>

namespace {
std::atomic<qint64> g_handedOut{0};
std::atomic<qint64> g_peakHeld{0};
// A small set's stored bytes are read frame by frame, this much at a time
// when the next frame's size is not known yet.
constexpr qint64 kSmallStep = 4096;

} // namespace

// A volume of the image, open for the workers' reads for as long as a set
// has bytes in it (the lookahead has moved on to other volumes meanwhile).
struct VolumeHandle
{
    explicit VolumeHandle(int file) : fd(file >= 0 ? ::fcntl(file, F_DUPFD_CLOEXEC, 0) : -1) {}
    ~VolumeHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    VolumeHandle(const VolumeHandle&) = delete;
    VolumeHandle& operator=(const VolumeHandle&) = delete;
    const int fd;
};

// A run of a large set's stored bytes, left in its volume by the lookahead:
// `length` bytes at `pos` of the file are the set's bytes from `at` on. The
// workers read them, each the part it decodes, so that the lookahead only
// walks the headers and copying the image into memory is spread over cores.
struct StoredSpan
{
    qint64 at = 0, pos = 0, length = 0;
    std::shared_ptr<VolumeHandle> volume;
};

namespace {
// Reads a set's stored bytes [begin, end) from the volumes `spans` (in
// order, end to end) place them in, into `out`. Runs that follow one another
// in a volume with only a frame header between them are read in one call,
// the headers into a scratch buffer.
bool ReadSpans(const std::vector<StoredSpan>& spans, qint64 begin, qint64 end, char* out)
{
    constexpr int kMostParts = 64;
    constexpr qint64 kMostGap = 64;
    char gap[kMostGap];
    auto it = std::upper_bound(spans.begin(), spans.end(), begin,
                               [](qint64 at, const StoredSpan& s) { return at < s.at; });
    if (it != spans.begin())
        --it;
    for (qint64 from = begin; from < end;) {
        while (it != spans.end() && it->at + it->length <= from)
            ++it;
        if (it == spans.end() || it->at > from)
            return false;
        iovec parts[kMostParts];
        int n = 0;
        for (auto s = it; ; ++s) {
            const qint64 first = std::max(from, s->at);
            const qint64 to = std::min(end, s->at + s->length);
            parts[n++] = iovec{out + (first - begin), size_t(to - first)};
            const auto next = s + 1;
            if (to >= end || n + 2 > kMostParts || next == spans.end() || next->volume != s->volume
                || next->at != s->at + s->length)
                break;
            const qint64 between = next->pos - (s->pos + s->length);
            if (between < 0 || between > kMostGap)
                break;
            if (between > 0)
                parts[n++] = iovec{gap, size_t(between)};
        }
        const ssize_t got = ::preadv(it->volume->fd, parts, n, off_t(it->pos + (from - it->at)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // The stored bytes delivered (all of them, but for a short read).
        size_t left = size_t(got);
        for (int i = 0; i < n && left > 0; ++i) {
            const size_t take = std::min(left, parts[i].iov_len);
            if (parts[i].iov_base != gap)
                from += qint64(take);
            left -= take;
        }
    }
    return true;
}
} // namespace

// A frame's bytes within one piece. The piece that reads them computes
// their check value (the first part's continuing from the frame header's);
// the frame is judged from its parts when the set is handed out.
struct FramePart
{
    qint64 begin = 0, end = 0;
    size_t frame = 0;
    quint32 crc = 0;
};

qint64 DataSetPrefetch::SetsHandedOut()
{
    return g_handedOut.load();
}

qint64 DataSetPrefetch::PeakHeld()
{
    return g_peakHeld.load();
}

void DataSetPrefetch::ResetPeakHeld()
{
    g_peakHeld = 0;
}

// Buffers of stored and decoded bytes given back by the sets that held them,
// for the sets read after: a fresh buffer costs a page fault for every 4 KiB
// written into it, and giving it back to the system costs every thread's
// processor a flush of its address cache.
class SpareBuffers
{
public:
    // Kept within the read-ahead's memory cap together with what the sets
    // hold: the lookahead trims them before a set takes room they fill.
    static constexpr qint64 kMostBytes = DataSetPrefetch::kMemoryCap;

    // Frees the largest spares until at most `most` bytes are kept.
    void TrimTo(qint64 most)
    {
        std::vector<QByteArray> freed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_llBytes <= most)
                return;
            std::sort(m_spares.begin(), m_spares.end(),
                      [](const QByteArray& a, const QByteArray& b) { return a.capacity() < b.capacity(); });
            while (m_llBytes > std::max<qint64>(most, 0) && !m_spares.empty()) {
                m_llBytes -= m_spares.back().capacity();
                freed.push_back(std::move(m_spares.back()));
                m_spares.pop_back();
            }
        }
    }

    // A buffer of exactly `capacity` bytes or a little more: the smallest
    // spare that holds it without wasting more than it holds, else the
    // largest smaller one (it grows in place, keeping the pages it has),
    // else a new one. A much larger spare is left alone: the pages it has
    // beyond the set would be memory no set accounts for.
    QByteArray Take(qint64 capacity)
    {
        QByteArray b;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            size_t fit = m_spares.size(), grow = m_spares.size();
            for (size_t i = 0; i < m_spares.size(); ++i) {
                const qint64 c = m_spares[i].capacity();
                if (c >= capacity) {
                    if (c <= 2 * capacity && (fit == m_spares.size() || c < m_spares[fit].capacity()))
                        fit = i;
                } else if (grow == m_spares.size() || c > m_spares[grow].capacity()) {
                    grow = i;
                }
            }
            const size_t best = fit != m_spares.size() ? fit : grow;
            if (best != m_spares.size()) {
                b = std::move(m_spares[best]);
                m_spares.erase(m_spares.begin() + qsizetype(best));
                m_llBytes -= b.capacity();
            }
        }
        // Reserved to the byte: resizing an array grows it to the next
        // power of two, pages the set never fills but the spares count.
        if (b.capacity() < capacity)
            b.reserve(capacity);
        return b;
    }
    void Give(QByteArray b)
    {
        // Only a buffer no one else shares can be written again; small ones
        // cost less to allocate than to look up.
        if (b.isDetached() && b.capacity() > DataSetPrefetch::kSmallestSet) {
            b.resize(0);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_llBytes + b.capacity() <= kMostBytes) {
                m_llBytes += b.capacity();
                m_spares.push_back(std::move(b));
            }
        }
    }

private:
    std::mutex m_mutex;
    std::vector<QByteArray> m_spares;
    qint64 m_llBytes = 0;
};

// One data set read ahead: its stored bytes, its contents once decoded.
struct DecodedSet
{
    std::shared_ptr<SpareBuffers> spares;
    ~DecodedSet()
    {
        // A set stored as it is shares one buffer for both.
        if (output.constData() == stored.constData())
            output = QByteArray();
        if (spares) {
            spares->Give(std::move(stored));
            spares->Give(std::move(output));
        }
    }

    int level = 0;
    qint64 bound = 0; // FAST: the decoded size the block headers give
    // FAST: the end of each block in the stored bytes and the contents up to
    // it, read before the set is queued; `scanned` false when the blocks do
    // not add up (the set is then decoded whole, by the restore's rules).
    std::vector<std::pair<qint64, qint64>> blocks;
    bool scanned = false;
    QByteArray stored;
    QByteArray output;
    // The frames of `stored`, and their parts cut at the pieces' bounds.
    std::vector<DataSetReader::FrameCheck> checks;
    std::vector<FramePart> parts;
    // Where `stored` is still to be read from; empty when it is filled.
    std::vector<StoredSpan> spans;
    std::atomic<bool> failed{false};
    // Pieces not ended yet: the last one to end gives the stored bytes of a
    // decoded set back at once, so that their room goes to the sets behind.
    std::atomic<int> piecesLeft{0};
    // Who still uses the set besides its entry: each piece until its worker
    // is done with the set (its Release included), and the contents handed
    // out until the last copy is let go. The entry gives its room back only
    // at none.
    std::atomic<int> users{0};
    DataSetPrefetch* owner = nullptr;
    qint64 released = 0; // bytes given back so (under the owner's lock)

    // Reads the stored bytes of [begin, end) from the volumes (a piece's own).
    bool Load(qint64 begin, qint64 end)
    {
        // Written in place: a set stored as it is shares the buffer with
        // `output`, and data() would detach it.
        return ReadSpans(spans, begin, end, const_cast<char*>(stored.constData()) + begin);
    }
    // Decodes the FAST blocks of [begin, end) into `out`, working out the
    // check values of the frame parts there block by block, each just
    // before the block is decoded.
    bool DecodeFastChecked(qint64 begin, qint64 end, char* out, qint64 outBytes)
    {
        auto part = FirstPart(begin);
        for (auto p = part; p != parts.end() && p->begin < end; ++p)
            p->crc = Seed(*p);
        const char* const in = stored.constData();
        return ChunkDecoder::DecodeFast(in + begin, size_t(end - begin), out, size_t(outBytes),
                                        [&](size_t offset, size_t block) {
                                            qint64 at = begin + qint64(offset);
                                            const qint64 stop = at + qint64(block);
                                            while (at < stop && part != parts.end() && part->begin < end) {
                                                if (part->end <= at) {
                                                    ++part;
                                                    continue;
                                                }
                                                const qint64 upto = std::min(stop, part->end);
                                                part->crc = Crc32(part->crc, in + at, upto - at);
                                                at = upto;
                                            }
                                        });
    }
    // The check values of the frame parts in [begin, end).
    void CheckParts(qint64 begin, qint64 end)
    {
        for (auto it = FirstPart(begin); it != parts.end() && it->begin < end; ++it)
            it->crc = Crc32(Seed(*it), stored.constData() + it->begin, it->end - it->begin);
    }
    // The first frame part at or after `begin` (a piece's bounds cut the parts).
    std::vector<FramePart>::iterator FirstPart(qint64 begin)
    {
        return std::lower_bound(parts.begin(), parts.end(), begin,
                                [](const FramePart& p, qint64 at) { return p.begin < at; });
    }
    // Where a part's check value starts: a frame's first part continues
    // from its header's.
    quint32 Seed(const FramePart& part) const
    {
        const DataSetReader::FrameCheck& c = checks[part.frame];
        return part.begin == c.at ? c.headCrc : 0;
    }
    // Whether every frame holds what its check value says (every piece has ended).
    bool FramesSound() const
    {
        for (size_t i = 0; i < parts.size();) {
            const size_t frame = parts[i].frame;
            quint32 crc = parts[i].crc;
            for (++i; i < parts.size() && parts[i].frame == frame; ++i)
                crc = Crc32Combine(crc, parts[i].crc, parts[i].end - parts[i].begin);
            if (crc != checks[frame].expected)
                return false;
        }
        return true;
    }
};

// Reads, tests and decodes pieces of sets: a FAST set's whole blocks into
// their place in the set's contents, (deflate, and FAST sets the scan
// refused) a whole set, or a frame of a set stored as it is. Each piece
// reads its own stored bytes (when the lookahead left them in the file) and
// computes the check values of the frame parts among them; the set is
// handed out only when every piece has ended well and every frame is sound,
// so no untested byte reaches the restore.
struct DecodeTask : OrderedTask
{
    enum class Kind { Fast, Whole, Stored };
    struct Piece {
        std::shared_ptr<DecodedSet> set;
        qint64 inBegin = 0, inEnd = 0, outBytes = 0;
        char* out = nullptr; // the piece's place in the set's contents
        Kind kind = Kind::Whole;
        // false: other pieces read and test the stored bytes, in the tasks
        // `after`, submitted before this one's and waited for.
        bool read = true;
        std::vector<std::shared_ptr<DecodeTask>> after;
    };
    std::vector<Piece> pieces;
    OrderedPool* pool = nullptr;

    void Run() override
    {
        for (Piece& piece : pieces) {
            DecodedSet& set = *piece.set;
            // Picked up in the order they were submitted, the tasks waited
            // for are running or done: no worker waits on a waiting one.
            for (const std::shared_ptr<DecodeTask>& task : piece.after) {
                pool->Wait(*task);
                if (!task->Finished()) // dropped unrun: the pool is stopping
                    set.failed = true;
            }
            piece.after.clear();
            bool ok = !set.failed.load(std::memory_order_relaxed);
            if (ok && piece.read) {
                ok = set.spans.empty() || set.Load(piece.inBegin, piece.inEnd);
                // A FAST piece works its check values out as it decodes.
                if (ok && piece.kind != Kind::Fast)
                    set.CheckParts(piece.inBegin, piece.inEnd);
            }
            if (ok && piece.kind == Kind::Whole)
                ok = DecodeWhole(set);
            else if (ok && piece.kind == Kind::Fast)
                ok = set.DecodeFastChecked(piece.inBegin, piece.inEnd, piece.out, piece.outBytes);
            if (!ok)
                set.failed = true;
            if (set.piecesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1 && set.level != 0 && set.owner)
                set.owner->Release(set);
            // The last touch of the set by this piece.
            set.users.fetch_sub(1, std::memory_order_release);
            piece.set.reset();
        }
        m_bFinished.store(true, std::memory_order_release);
    }

    // Whether Run has ended, without the pool's lock.
    bool Finished() const { return m_bFinished.load(std::memory_order_acquire); }
    std::atomic<bool> m_bFinished{false};

    static constexpr qint64 kFeed = 512 * 1024;

    static bool DecodeWhole(DecodedSet& set)
    {
        // A deflate set is decoded in one call, straight into its place. One
        // that fails here is read again by the restore, whose own decoder
        // then says what is wrong with it.
        if (set.level == COMPRESS_NORMAL || set.level == COMPRESS_HIGH) {
            // (Small sets come with theirs: spares are kept for large ones.)
            if (set.bound > DataSetPrefetch::kSmallestSet)
                set.output = set.spares ? set.spares->Take(set.bound) : QByteArray();
            set.output.resize(set.bound);
            const long long n = TamsorCompress::InflateWhole(set.stored.constData(), size_t(set.stored.size()),
                                                             set.output.data(), size_t(set.bound));
            if (n < 0)
                return false;
            set.output.resize(n);
            return true;
        }
        // Each worker keeps one coder per level; a set that fails leaves its
        // coder in no known state, so the next set gets a new one.
        thread_local std::array<std::unique_ptr<TamsorCompress>, 4> coders;
        std::unique_ptr<TamsorCompress>& coder = coders[size_t(set.level)];
        if (!coder)
            coder.reset(new (std::nothrow) TamsorCompress(set.level));
        if (!coder || !coder->ok)
            return false;
        set.output.reserve(int(set.bound));
        auto sink = [&set](const char* p, unsigned int n) {
            if (set.output.size() + qint64(n) > set.bound)
                return false;
            set.output.append(p, int(n));
            return true;
        };
        // Fed in pieces as the restore's own reading does: the coder keeps a
        // copy of the input it has not used yet, and never gives back its room.
        bool ok = true;
        for (qint64 at = 0; ok && at < set.stored.size(); at += kFeed)
            ok = coder->DecompressAll(set.stored.constData() + at,
                                      unsigned(qMin<qint64>(kFeed, set.stored.size() - at)), false, sink) == 0;
        ok = ok && coder->DecompressAll(nullptr, 0, true, sink) == 0;
        if (!ok)
            coder.reset();
        return ok;
    }
};

DataSetPrefetch::DataSetPrefetch(const QVector<QStringList>& chain)
    : m_vecChain(chain), m_pSpares(std::make_shared<SpareBuffers>())
{
    // Test seam: TAMSOR_TEST_READAHEAD_CAP=n holds the read-ahead to n bytes.
    bool seam = false;
    const qint64 cap = qEnvironmentVariable("TAMSOR_TEST_READAHEAD_CAP").toLongLong(&seam);
    if (seam && cap > 0 && cap < kMemoryCap)
        m_llCap = cap;
}

DataSetPrefetch::~DataSetPrefetch()
{
    m_Lookahead.Stop();
    m_Ahead.notify_all();
    m_Lookahead.Join();
    m_pPool.reset();
    // What the read-ahead still holds, up to its memory cap, is freed on a
    // thread of its own: giving back that many pages takes milliseconds the
    // restore wants for its flush and the check after it.
    struct Held {
        std::shared_ptr<SpareBuffers> spares;
        std::vector<Entry> queue, taken, done, retired, freeing;
        std::vector<std::shared_ptr<DecodeTask>> tasks;
        std::shared_ptr<DecodeTask> batch;
    };
    auto held = std::make_unique<Held>(Held{std::move(m_pSpares), std::move(m_queue), std::move(m_taken),
                                            std::move(m_vecDone), std::move(m_retired), std::move(m_vecFreeing),
                                            std::move(m_vecTasks), std::move(m_pBatch)});
    // No thread to be had: it is freed here, with the failed attempt.
    StartDetachedThread([held = std::shared_ptr<Held>(std::move(held))]() mutable { held.reset(); });
}

bool DataSetPrefetch::Start(Walk walk)
{
    m_pPool.reset(new OrderedPool(OrderedPool::WorkerCount()));
    // The workers decode under the lock's protocol: a pool that would run
    // them on the lookahead's own thread is no read-ahead.
    bool started = m_pPool->Running() && m_Lookahead.Start([this, walk] {
        walk(*this);
        Finished();
    });
    if (!started) {
        m_pPool.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
    }
    return started;
}

bool DataSetPrefetch::Stopped() const
{
    return m_Lookahead.Stopping();
}

void DataSetPrefetch::Finished()
{
    m_File.Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SubmitBatch();
        m_bDone = true;
    }
    m_Ahead.notify_all();
}

bool DataSetPrefetch::OpenImage(int index, ImageRecords& records)
{
    if (index < 0 || index >= m_vecChain.size() || m_vecChain[index].isEmpty())
        return false;
    if (m_File.OpenVolume(m_vecChain[index].first(), records) != VolumeCheck::Ok)
        return false;
    m_nImage = index;
    m_nVolume = 0;
    m_pVolume = std::make_shared<VolumeHandle>(m_File.Handle());
    return true;
}

bool DataSetPrefetch::NextVolume()
{
    const QString path = m_vecChain.value(m_nImage).value(m_nVolume + 1);
    ImageRecords records;
    if (path.isEmpty() || m_File.OpenVolume(path, records) != VolumeCheck::Ok
        || int(records.header.wVolumeIndex) != m_nVolume + 1 || !m_File.Seek(records.end.llBodyPos, 0))
        return false;
    ++m_nVolume;
    m_pVolume = std::make_shared<VolumeHandle>(m_File.Handle());
    return true;
}

void DataSetPrefetch::Passed(const DataSetKey& key)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_Passed = key;
        wake = m_bRestoreWaits;
    }
    // Only a restore that waits is woken: a wake-up per set would cost more
    // than a small set's decoding.
    if (wake)
        m_Ahead.notify_one();
}

namespace {
// The FAST blocks of a set's stored bytes, as ChunkDecoder::ScanFast walks
// them; a set still in the file has only each block's header read.
template <typename Visit> bool ScanFastSet(const DecodedSet& s, Visit visit)
{
    if (s.spans.empty())
        return ChunkDecoder::ScanFast(s.stored.constData(), size_t(s.stored.size()), visit);
    const qint64 size = s.stored.size();
    for (qint64 pos = 0; pos < size;) {
        char head[qlz::kMaxHeader];
        if (!ReadSpans(s.spans, pos, pos + std::min<qint64>(sizeof head, size - pos), head))
            return false;
        size_t block = 0, decoded = 0;
        if (!ChunkDecoder::ScanFastBlock(head, size_t(size - pos), &block, &decoded))
            return false;
        visit(size_t(pos), block, decoded);
        pos += qint64(block);
    }
    return true;
}
} // namespace

bool DataSetPrefetch::DataSet(bool wanted, qint64 bound, int level)
{
    // The sets it only passes over are tested by the restore, which reads
    // them itself; the ones it hands over are tested by the workers before
    // they are decoded.
    DataSetReader reader(&m_File, [this] { return NextVolume(); });
    std::vector<DataSetReader::FrameCheck> checks;
    reader.DeferChecks(&checks);
    if (!reader.Begin())
        return false;
    // Known, as the restore knows it, by the place behind its first frame.
    const DataSetKey key{m_nImage, m_nVolume, m_File.Pos() + reader.Unread()};
    // A set stored as it is needs no decoding; one with check values still
    // goes through the workers, which test it off the restore's thread.
    const bool stored = level == 0 || reader.StoredRaw();
    const bool small = bound <= kSmallestSet;
    // A small set stored as it is or by FAST is read and decoded by the
    // restore in less time than handing it over would cost both threads.
    if (!wanted || level < 0 || level > 3 || (stored && !m_File.Checked()) || bound <= 0 || bound > kLargestSet
        || (small && level <= 1)) {
        if (!reader.Skip(DataSetReader::SkipMode::Pass))
            return false;
        Passed(key);
        return !Stopped();
    }
    // Stored bytes beyond this cannot hold `bound` bytes of contents.
    const qint64 storedCap = stored ? bound + 1 : bound + bound / 8 + (64 << 10);
    // A small set is weighed by what it is likely to hold, not by its bound.
    const qint64 weight = stored ? bound + kSetOverhead : bound + (small ? bound : storedCap) + kSetOverhead;
    // Sets stored as they are need no decoding: half the cap serves them.
    const qint64 cap = stored ? m_llCap / 2 : m_llCap;
    // Sets handed out or dropped, freed here, on the thread that allocated
    // them: freeing them on the restore's thread would make both threads
    // take turns at the allocator's lock.
    struct Freeing {
        std::vector<Entry>& entries;
        ~Freeing() { entries.clear(); }
    } freeing{m_vecFreeing};
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_retired.size() >= kRetiredBatch || m_llRetired >= kRetiredBytes) {
            m_vecFreeing.swap(m_retired);
            m_llRetired = 0;
        }
        // A small set the restore has reached it reads itself, and a set it
        // has gone past it has read already: so too when the restore got
        // there while the lookahead waited for room.
        auto passed = [&] { return (small && !(m_RestoreAt < key)) || key < m_RestoreAt; };
        // Past the cap only while the lookahead is behind the restore, which
        // may be waiting for it: this set brings it level. Judged afresh,
        // not by whether the restore is still asleep, so that no other set
        // holds memory beyond the cap while the restore wakes.
        auto room = [&] {
            return m_Lookahead.Stopping() || m_nHeldSets == 0 || m_Passed < m_RestoreAt
                || (m_llHeld + weight <= cap && m_nHeldSets < kMostSets);
        };
        if (!passed() && !room()) {
            // What is gathered goes to the workers before the lookahead waits.
            SubmitBatch();
            m_bLookaheadWaits = true;
            m_Lookahead.Wait(lock, room);
            m_bLookaheadWaits = false;
            // The room came from sets given back: they are freed before
            // this one takes it.
            for (Entry& e : m_retired)
                m_vecFreeing.push_back(std::move(e));
            m_retired.clear();
            m_llRetired = 0;
        }
        if (passed()) {
            m_Passed = key;
            lock.unlock();
            return reader.Skip(DataSetReader::SkipMode::Pass) && !Stopped();
        }
        if (m_Lookahead.Stopping())
            return false;
    }
    m_vecFreeing.clear(); // before this set takes its memory
    {
        // Spares fill what the sets leave of the cap, no more. The whole cap:
        // sets stored as they are, held to half of it, must not cost the
        // spares the sets behind them will want.
        std::unique_lock<std::mutex> lock(m_mutex);
        const qint64 room = m_llCap - m_llHeld;
        lock.unlock();
        m_pSpares->TrimTo(room);
    }
    std::shared_ptr<DecodedSet> set = std::make_shared<DecodedSet>();
    set->spares = m_pSpares;
    set->level = stored ? 0 : level;
    set->bound = bound;
    if (small) {
        // Read here, frame by frame: about its own size.
        set->stored.reserve(int(qMin<qint64>(storedCap, bound + kSmallStep)));
        for (;;) {
            if (set->stored.size() >= storedCap) {
                // Not a set the walk took it for: leave it to the restore.
                if (!reader.Skip(DataSetReader::SkipMode::Pass))
                    return false;
                Passed(key);
                return !Stopped();
            }
            const qint64 at = set->stored.size();
            const qint64 step = reader.Unread() > 0 ? reader.Unread() : kSmallStep;
            set->stored.resize(int(qMin<qint64>(storedCap, at + step)));
            const qint64 got = reader.Read(set->stored.data() + at, set->stored.size() - at);
            if (got < 0)
                return false;
            set->stored.resize(int(at + got));
            if (got == 0)
                break;
        }
        // Its contents go here too: the buffers of small sets are made and
        // freed on this thread alone, so that no two threads take turns at
        // the allocator's lock for them.
        if (set->level >= 2)
            set->output.reserve(int(bound));
    } else {
        // Only the headers are read here; the workers read the bytes.
        qint64 total = 0;
        for (;;) {
            if (total >= storedCap) {
                if (!reader.Skip(DataSetReader::SkipMode::Pass))
                    return false;
                Passed(key);
                return !Stopped();
            }
            qint64 pos = 0;
            const qint64 got = reader.Locate(storedCap - total, &pos);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            set->spans.push_back(StoredSpan{total, pos, got, m_pVolume});
            total += got;
        }
        // Only the pages the set fills are ever touched.
        set->stored = m_pSpares->Take(total);
        set->stored.resize(int(total));
    }
    set->checks = std::move(checks);
    if (set->level == 1) {
        // The block headers are read here, not under the lock the restore
        // and the workers take.
        qint64 decoded = 0;
        set->scanned = ScanFastSet(*set, [&](size_t at, size_t block, size_t size) {
                           decoded += qint64(size);
                           set->blocks.emplace_back(qint64(at + block), decoded);
                       })
            && decoded <= set->bound;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_Lookahead.Stopping())
            return false;
        Queue(key, set);
        m_Passed = key;
        wake = m_bRestoreWaits;
    }
    if (wake)
        m_Ahead.notify_one();
    return true;
}

std::shared_ptr<DecodeTask> DataSetPrefetch::AddPiece(const std::shared_ptr<DecodedSet>& set, qint64 inBegin,
                                                      qint64 inEnd, qint64 outBegin, qint64 outBytes, int kind,
                                                      std::vector<std::shared_ptr<DecodeTask>> after)
{
    if (!m_pBatch) {
        m_pBatch = std::make_shared<DecodeTask>();
        m_pBatch->pool = m_pPool.get();
    }
    std::shared_ptr<DecodeTask> task = m_pBatch;
    const auto k = DecodeTask::Kind(kind);
    char* out = k == DecodeTask::Kind::Fast ? set->output.data() + outBegin : nullptr;
    const bool read = after.empty();
    task->pieces.push_back(DecodeTask::Piece{set, inBegin, inEnd, outBytes, out, k, read, std::move(after)});
    m_llBatchBytes += outBytes;
    if (m_llBatchBytes >= kTaskBytes)
        SubmitBatch();
    return task;
}

void DataSetPrefetch::SubmitBatch()
{
    if (!m_pBatch)
        return;
    m_pPool->Submit(m_pBatch);
    m_pBatch.reset();
    m_llBatchBytes = 0;
}

void DataSetPrefetch::Queue(const DataSetKey& key, const std::shared_ptr<DecodedSet>& set)
{
    DecodedSet& s = *set;
    struct PieceSpec {
        qint64 inBegin, inEnd, outBegin, outBytes;
        DecodeTask::Kind kind;
        bool read = true; // false: the pieces before it read and test the bytes
    };
    std::vector<PieceSpec> specs;
    qint64 contents = s.bound;
    bool split = false;
    if (s.level == 0) {
        // Stored as it is: the contents are the stored bytes (shared, not
        // copied), read and tested frame by frame side by side.
        s.output = s.stored;
        contents = 0;
        split = true;
        for (size_t i = 0; i < s.checks.size(); ++i) {
            const qint64 at = s.checks[i].at;
            const qint64 end = i + 1 < s.checks.size() ? s.checks[i + 1].at : s.stored.size();
            specs.push_back(PieceSpec{at, end, at, end - at, DecodeTask::Kind::Stored});
        }
    } else if (s.level == 1) {
        // FAST blocks stand alone: a large set is cut between blocks into
        // pieces decoded side by side, each about what fills the open batch.
        const std::vector<std::pair<qint64, qint64>>& blocks = s.blocks;
        const qint64 decoded = blocks.empty() ? 0 : blocks.back().second;
        split = s.scanned;
        if (split) {
            if (decoded > kSmallestSet)
                s.output = m_pSpares->Take(decoded);
            s.output.resize(int(decoded));
            contents = decoded;
            qint64 batch = m_llBatchBytes, inBegin = 0, outBegin = 0;
            for (size_t i = 0; i < blocks.size(); ++i) {
                const qint64 out = blocks[i].second - outBegin;
                if (batch + out >= kTaskBytes || i + 1 == blocks.size()) {
                    specs.push_back(PieceSpec{inBegin, blocks[i].first, outBegin, out, DecodeTask::Kind::Fast});
                    batch = batch + out >= kTaskBytes ? 0 : batch + out;
                    inBegin = blocks[i].first;
                    outBegin = blocks[i].second;
                }
            }
        }
    }
    if (!split) {
        // Decoded whole by one worker. A large set still in the file is read
        // and tested by pieces of its own on the other workers first, so
        // that the decode, which holds the most memory the longest, starts
        // on bytes read and tested already.
        const bool readApart = !s.spans.empty() && s.stored.size() > kTaskBytes;
        for (qint64 at = 0; readApart && at < s.stored.size(); at += kTaskBytes)
            specs.push_back(PieceSpec{at, std::min(s.stored.size(), at + kTaskBytes), at,
                                      std::min(s.stored.size(), at + kTaskBytes) - at, DecodeTask::Kind::Stored});
        specs.push_back(PieceSpec{0, s.stored.size(), 0, s.bound, DecodeTask::Kind::Whole, !readApart});
    }

    // The frames cut at the pieces' bounds, before any piece can run. (The
    // frames lie end to end in the stored bytes: the reader met them so.)
    std::vector<qint64> bounds; // where the reading pieces begin, in order
    for (const PieceSpec& p : specs)
        if (p.read)
            bounds.push_back(p.inBegin);
    size_t piece = 0;
    for (size_t f = 0; f < s.checks.size(); ++f) {
        const qint64 end = s.checks[f].at + s.checks[f].length;
        if (s.checks[f].length <= 0 || end > s.stored.size())
            s.failed = true;
        for (qint64 at = s.checks[f].at; at < end;) {
            while (piece + 1 < bounds.size() && bounds[piece + 1] <= at)
                ++piece;
            const qint64 cut = piece + 1 < bounds.size() ? std::min(end, bounds[piece + 1]) : end;
            s.parts.push_back(FramePart{at, cut, f, 0});
            at = cut;
        }
    }

    s.owner = this;
    s.piecesLeft = int(specs.size());
    s.users = int(specs.size());
    // Weighed before the pieces go out: the worker that ends the last one
    // moves the stored bytes out of the set (Release) before it locks.
    const qint64 weight = s.stored.size() + contents + kSetOverhead;
    std::vector<std::shared_ptr<DecodeTask>> tasks;
    for (const PieceSpec& p : specs) {
        std::vector<std::shared_ptr<DecodeTask>> after;
        if (!p.read) {
            // In a task submitted after those of the pieces that read.
            SubmitBatch();
            after = tasks;
        }
        std::shared_ptr<DecodeTask> task = AddPiece(set, p.inBegin, p.inEnd, p.outBegin, p.outBytes, int(p.kind),
                                                    std::move(after));
        if (tasks.empty() || tasks.back() != task)
            tasks.push_back(std::move(task));
    }
    m_llHeld += weight;
    for (qint64 peak = g_peakHeld.load(); m_llHeld > peak && !g_peakHeld.compare_exchange_weak(peak, m_llHeld);) {
    }
    ++m_nHeldSets;
    m_queue.push_back(Entry{key, set, std::move(tasks), weight});
}

void DataSetPrefetch::Release(DecodedSet& set)
{
    // A worker: the set is decoded (or failed), its stored bytes are no
    // longer read. Freed here, outside the lock; a small set's stay with it,
    // to be freed on the thread that made them.
    if (set.bound <= kSmallestSet)
        return;
    QByteArray stored = std::move(set.stored);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        set.released = stored.size();
        m_llHeld -= set.released;
        if (m_bLookaheadWaits)
            m_Lookahead.WakeOne();
    }
    m_pSpares->Give(std::move(stored));
}

void DataSetPrefetch::GiveBack()
{
    // Under the lock. A set still in use (its bytes queued for the target's
    // writer, a worker that has not run its piece) keeps its room until it
    // is let go: the memory it holds is counted until it can be freed.
    size_t kept = 0;
    for (size_t i = 0; i < m_vecDone.size(); ++i) {
        Entry& e = m_vecDone[i];
        if (e.set->users.load(std::memory_order_acquire) != 0) {
            if (kept != i)
                m_vecDone[kept] = std::move(e);
            ++kept;
            continue;
        }
        m_llHeld -= e.weight - e.set->released;
        m_llRetired += e.weight - e.set->released;
        --m_nHeldSets;
        m_retired.push_back(std::move(e));
    }
    m_vecDone.erase(m_vecDone.begin() + qsizetype(kept), m_vecDone.end());
    if (m_bLookaheadWaits)
        m_Lookahead.WakeOne();
}

std::shared_ptr<const QByteArray> DataSetPrefetch::Take(const DataSetKey& key, qint64 expected, bool stored)
{
    const bool small = expected <= kSmallestSet;
    // The sets before `key` are passed; the front one, if any, is at or behind it.
    auto front = [&]() -> Entry* {
        while (m_nTaken < m_taken.size() && m_taken[m_nTaken].key < key)
            m_vecDone.push_back(std::move(m_taken[m_nTaken++]));
        return m_nTaken < m_taken.size() ? &m_taken[m_nTaken] : nullptr;
    };
    Entry* entry = front();
    bool submit = false;
    if (!entry || m_vecDone.size() >= kRetiredBatch || !small) {
        // The queue is taken over in one go: the restore locks once for many
        // sets, not once for each.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_RestoreAt = key;
        for (;;) {
            GiveBack();
            if (!entry) {
                // Every entry taken over before has been passed (moved out).
                m_taken.clear();
                m_nTaken = 0;
                m_taken.swap(m_queue);
                entry = front();
            }
            if (entry)
                break;
            // The lookahead reads nothing the restore needs, so it keeps
            // ahead; at the start the restore waits for it. A small set it
            // has not reached yet is read here rather than waited for.
            if (m_bDone || m_Lookahead.Stopping() || !(m_Passed < key) || small)
                break;
            m_bRestoreWaits = true;
            m_Ahead.wait(lock);
            m_bRestoreWaits = false;
        }
        submit = entry && entry->key == key && !entry->tasks.empty() && entry->tasks.back() == m_pBatch;
        if (submit)
            SubmitBatch();
    }
    if (!entry || !(entry->key == key))
        return nullptr;
    const std::shared_ptr<DecodedSet> set = entry->set;
    if (!small)
        m_vecTasks = entry->tasks;
    m_vecDone.push_back(std::move(*entry));
    ++m_nTaken;
    // A small set shares its task with many others: it is ready once its own
    // piece has ended, however far the worker is with the rest. Not ready, it
    // is read here (the worker keeps it alive meanwhile).
    if (small && set->piecesLeft.load(std::memory_order_acquire) != 0)
        return nullptr;
    for (const std::shared_ptr<DecodeTask>& task : m_vecTasks) {
        m_pPool->Wait(*task);
        if (!task->Finished()) { // dropped unrun: the pool is stopping
            m_vecTasks.clear();
            return nullptr;
        }
    }
    m_vecTasks.clear();
    if (set->failed || (set->level == 0) != stored || !set->FramesSound())
        return nullptr;
    ++g_handedOut;
    // The set counts as used until the last copy of its contents goes.
    set->users.fetch_add(1, std::memory_order_relaxed);
    return std::shared_ptr<const QByteArray>(&set->output, [set](const QByteArray*) {
        set->users.fetch_sub(1, std::memory_order_release);
    });
}
