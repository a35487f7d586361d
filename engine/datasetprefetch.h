#pragma once
// Decompresses the data sets of an image chain ahead of the restore, on the
// worker threads of an OrderedPool, while the restore's own thread places
// and writes the results in image order as it always has.
//
// A lookahead thread reads the chain through a file object of its own. It
// runs the engine's walk of the stream (handed in), which calls DataSet() at
// the first header of every data set; the set's stored bytes go to a worker
// when the restore will want them and they are small enough to hold. The
// restore, at a data set, asks Take() for its contents: ready-made when the
// lookahead decoded them, nothing when it passed the set over (stored raw,
// too big, not wanted) or could not read or decode it; the restore then
// reads the set itself, and its own reading meets and reports whatever is
// wrong exactly as before.
//
// A set is known by where it starts (the image's place in the chain, newest
// first, its volume and the position behind the set's first header), and
// only bytes read from that place and decoded at that image's level are
// handed out: a walk that loses its way costs time, never correctness.

#include "engine/image/datasetio.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagerecords.h"
#include "platform/workerthread.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class OrderedPool;
struct DecodeTask;
struct DecodedSet;
class SpareBuffers;
struct VolumeHandle;

struct DataSetKey
{
    int image = -1;
    int volume = 0;
    qint64 pos = 0;

    bool operator<(const DataSetKey& o) const
    {
        if (image != o.image)
            return image < o.image;
        if (volume != o.volume)
            return volume < o.volume;
        return pos < o.pos;
    }
    bool operator==(const DataSetKey& o) const { return image == o.image && volume == o.volume && pos == o.pos; }
};

class DataSetPrefetch
{
public:
    // Bytes held at most (stored and decoded, queued, being decoded, handed
    // out and not let go yet), spare buffers included. Only a set held
    // alone, or the one that brings the lookahead level with a restore
    // ahead of it, goes past it. Large deflate sets are decoded whole, one
    // on each worker: the more fit, the more workers have one. Sets stored
    // as they are need no decoding and are held to half of it.
    static constexpr qint64 kMemoryCap = 160LL << 20;
    // Sets of at most this many bytes (files of a few KiB). Stored as they
    // are or by FAST, the restore reads them itself: handing them over costs
    // both threads more than their decoding. Deflated, they go to the workers
    // in runs, and the restore decodes one itself when its piece has not
    // ended yet. Their buffers are not kept as spares.
    static constexpr qint64 kSmallestSet = 32LL << 10;
    // Larger sets are left to the restore's own reading.
    static constexpr qint64 kLargestSet = 32LL << 20;
    // Contents one worker task decodes: a piece of a large FAST set, or a
    // run of small sets together. The smaller, the sooner the last piece of
    // the set the restore waits for is done.
    static constexpr qint64 kTaskBytes = 512LL << 10;
    // Sets held at most, and what each costs besides its bytes: many small
    // sets must not fill the memory with their bookkeeping.
    static constexpr int kMostSets = 4096;
    static constexpr qint64 kSetOverhead = 512;

    // `chain`: the volumes of each image, newest image first, by volume index.
    explicit DataSetPrefetch(const QVector<QStringList>& chain);
    // Stops the lookahead and the workers.
    ~DataSetPrefetch();
    DataSetPrefetch(const DataSetPrefetch&) = delete;
    DataSetPrefetch& operator=(const DataSetPrefetch&) = delete;

    // ---- lookahead thread (inside the walk) ----
    using Walk = std::function<void(DataSetPrefetch& lookahead)>;
    // False when no thread could be had: nothing is read ahead then, and
    // Take hands out nothing.
    bool Start(Walk walk);
    int ImageCount() const { return m_vecChain.size(); }
    // Opens the first volume of image `index` (in chain order) and checks it.
    bool OpenImage(int index, ImageRecords& records);
    ImageFile& File() { return m_File; }
    // At a data set's first header: reads the set, handing its stored bytes
    // to a worker when `wanted` (contents of at most `bound` bytes, stored by
    // `level`), passing over it otherwise. False when the set cannot be read
    // or the restore has stopped: the walk ends.
    bool DataSet(bool wanted, qint64 bound, int level);
    bool Stopped() const;

    // Sets handed out ready-made so far, by every read-ahead of the process.
    static qint64 SetsHandedOut();
    // The most bytes any read-ahead of the process has held, since the last reset.
    static qint64 PeakHeld();
    static void ResetPeakHeld();

    // ---- restore thread ----
    // The decoded contents of the set at `key` (`expected` bytes), or null;
    // `stored`: the restore takes the set for stored as it is, and only a set
    // the lookahead took for the same is handed out.
    std::shared_ptr<const QByteArray> Take(const DataSetKey& key, qint64 expected, bool stored = false);

private:
    friend struct DecodeTask;
    struct Entry {
        DataSetKey key;
        std::shared_ptr<DecodedSet> set;
        // The tasks with a piece of the set, in submission order.
        std::vector<std::shared_ptr<DecodeTask>> tasks;
        qint64 weight = 0;
    };
    bool NextVolume();
    void Passed(const DataSetKey& key);
    void Finished();
    // Hands the pieces of `set` to tasks (the open batch, new ones); under the lock.
    void Queue(const DataSetKey& key, const std::shared_ptr<DecodedSet>& set);
    // Adds a piece to the open batch; the task it went into. A piece with
    // tasks `after` (submitted already) waits for them and leaves the
    // reading and testing of its bytes to them.
    std::shared_ptr<DecodeTask> AddPiece(const std::shared_ptr<DecodedSet>& set, qint64 inBegin, qint64 inEnd,
                                         qint64 outBegin, qint64 outBytes, int kind,
                                         std::vector<std::shared_ptr<DecodeTask>> after = {});
    void SubmitBatch();
    // A worker, when the last piece of a decoded set has ended: gives its
    // stored bytes back.
    void Release(DecodedSet& set);
    // Restore thread, under the lock: hands the sets it is done with back.
    void GiveBack();

    QVector<QStringList> m_vecChain;
    ImageFile m_File;
    int m_nImage = -1;
    int m_nVolume = 0;
    std::unique_ptr<OrderedPool> m_pPool;
    std::shared_ptr<SpareBuffers> m_pSpares;
    std::shared_ptr<VolumeHandle> m_pVolume; // the open volume, for the workers' reads

    mutable std::mutex m_mutex;
    // The lookahead's thread; it waits for room, and stops the read-ahead.
    WorkerThread m_Lookahead{m_mutex};
    std::condition_variable m_Ahead; // the restore waits for the lookahead
    bool m_bLookaheadWaits = false;
    bool m_bRestoreWaits = false;
    // Vectors, not deques: their storage passes between the two threads
    // and is kept, so that neither frees what the other allocated.
    std::vector<Entry> m_queue;
    int m_nHeldSets = 0; // sets queued, taken over or done, not yet given back
    // Sets given back by the restore, for the lookahead to free.
    std::vector<Entry> m_retired;
    std::vector<Entry> m_vecFreeing; // the lookahead's: the retired sets it frees
    static constexpr size_t kRetiredBatch = 256;
    // Bytes of the sets given back, not freed yet: a few large sets are
    // freed at once, not held until many have come.
    qint64 m_llRetired = 0;
    static constexpr qint64 kRetiredBytes = kMemoryCap / 8;
    DataSetKey m_RestoreAt; // the set the restore asked for last
    // The restore's own: sets taken over from the queue, sets it is done
    // with (given back in batches), the tasks of the set it takes.
    std::vector<Entry> m_taken;
    size_t m_nTaken = 0; // the first of m_taken not passed yet
    std::vector<Entry> m_vecDone;
    std::vector<std::shared_ptr<DecodeTask>> m_vecTasks;
    std::shared_ptr<DecodeTask> m_pBatch; // pieces gathered, not yet submitted
    qint64 m_llBatchBytes = 0;
    qint64 m_llHeld = 0;
    qint64 m_llCap = kMemoryCap;
    DataSetKey m_Passed; // every set up to here is queued or passed over
    bool m_bDone = false;
};
