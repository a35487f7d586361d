#pragma once
// The restore's data writes to the target, gathered and put out on a thread
// of their own: the data of files placed one behind the other goes out in
// one large write instead of one per file, and the restore goes on reading
// while the system copies what it wrote. Whoever reads or writes the target
// past this writer flushes it first; only then is every write on the volume
// and its outcome known.

#include <QtGlobal>

#include "platform/workerthread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class VolumeDevice;

class TargetWriter
{
public:
    explicit TargetWriter(VolumeDevice& device);
    // Waits for the writes still queued.
    ~TargetWriter();
    TargetWriter(const TargetWriter&) = delete;
    TargetWriter& operator=(const TargetWriter&) = delete;

    // Where the next Write goes; false when it lies outside the volume.
    bool Seek(qint64 pos);
    // Writes `length` bytes at the current position, perhaps later. With
    // `keep`, which holds the bytes alive, a large write is made from where
    // the bytes lie; without it they are copied before Write returns. Either
    // way whole sectors are written on the writer's thread.
    // False when the write, or an earlier one, failed.
    bool Write(const char* data, qint64 length, std::shared_ptr<const void> keep = {});
    // Puts out what is gathered and waits until every write is made; false
    // when one failed.
    bool Flush();

    // At most this much is gathered.
    static constexpr qint64 kCapacity = 1 << 20;
    // Kept writes of this size or more are not gathered: gathering them
    // saves fewer calls than copying them costs.
    static constexpr qint64 kDirect = 256 << 10;
    // Bytes queued for the writer's thread at most; the restore waits beyond.
    static constexpr qint64 kMostQueued = 16 << 20;

private:
    struct Job
    {
        qint64 pos = 0;
        const char* data = nullptr;
        qint64 length = 0;
        std::shared_ptr<const void> keep;
    };
    // Hands the gathered bytes to the writer's thread.
    bool PutOutGathered();
    bool Queue(Job job);
    // Waits until the queue is empty; false when a queued write failed.
    bool Drain();
    void Run();
    // A gathering buffer, from the spares when there is one.
    std::shared_ptr<char> NewBuffer();
    // Writes here and now, after everything before it.
    bool WriteNow(const char* data, qint64 length);

    VolumeDevice& m_Device;
    std::shared_ptr<char> m_pBuffer; // the gathered bytes
    qint64 m_llStart = 0;            // target position of the gathered bytes
    qint64 m_llFill = 0;
    qint64 m_llPos = 0;

    std::mutex m_mutex;
    std::condition_variable m_Done; // the restore waits for room or an empty queue
    std::deque<Job> m_queue;
    qint64 m_llQueued = 0;
    bool m_bWriting = false;
    bool m_bFailed = false;
    bool m_bNoThread = false; // no thread to be had: every job is written here
    std::vector<char*> m_vecSpare; // gathering buffers written out, for reuse
    WorkerThread m_Writer{m_mutex}; // waits for jobs; last, so that it ends first
};
