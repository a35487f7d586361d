#include "engine/ntfs/targetwriter.h"

#include "disk/volumedevice.h"

#include <cstring>
#include <new>

namespace {

// Only whole sectors are gathered or queued: the device writes anything else
// by reading the sectors around it, which must see what came before.
constexpr qint64 kSector = 512;
// Gathering buffers kept for reuse: as many as the queue can hold, so that
// a run of small files does not fault in a fresh buffer for every megabyte.
constexpr size_t kMostSpares = size_t(TargetWriter::kMostQueued / TargetWriter::kCapacity) + 1;

} // namespace

TargetWriter::TargetWriter(VolumeDevice& device) : m_Device(device) {}

TargetWriter::~TargetWriter()
{
    // The thread writes what is queued before it ends.
    m_Writer.Stop();
    m_Writer.Join();
    m_pBuffer.reset();
    for (char* b : m_vecSpare)
        delete[] b;
}

bool TargetWriter::Seek(qint64 pos)
{
    if (pos < 0 || pos > m_Device.Size())
        return false;
    m_llPos = pos;
    return true;
}

void TargetWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_Writer.Wait(lock, [this] { return !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and nothing is left
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_bWriting = true;
        const bool skip = m_bFailed;
        lock.unlock();
        const bool ok = skip || m_Device.WriteSectorsAt(job.pos, job.data, job.length);
        job.keep.reset();
        lock.lock();
        m_bWriting = false;
        m_llQueued -= job.length;
        if (!ok)
            m_bFailed = true;
        m_Done.notify_all();
    }
}

bool TargetWriter::Queue(Job job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_Writer.Count() == 0 && !m_bNoThread)
        m_bNoThread = !m_Writer.Start([this] { Run(); });
    if (m_bNoThread) {
        // Without a thread the queue stays empty: each write is made here,
        // in order, and its failure is the writer's as before.
        if (m_bFailed)
            return false;
        lock.unlock();
        const bool ok = m_Device.WriteSectorsAt(job.pos, job.data, job.length);
        job.keep.reset();
        lock.lock();
        if (!ok)
            m_bFailed = true;
        return ok;
    }
    m_Done.wait(lock, [this] { return m_llQueued < kMostQueued || m_bFailed; });
    if (m_bFailed)
        return false;
    m_llQueued += job.length;
    m_queue.push_back(std::move(job));
    m_Writer.WakeOne();
    return true;
}

bool TargetWriter::Drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_Done.wait(lock, [this] { return m_queue.empty() && !m_bWriting; });
    return !m_bFailed;
}

bool TargetWriter::PutOutGathered()
{
    if (m_llFill == 0)
        return true;
    Job job{m_llStart, m_pBuffer.get(), m_llFill, std::move(m_pBuffer)};
    m_llFill = 0;
    return Queue(std::move(job));
}

bool TargetWriter::Flush()
{
    const bool put = PutOutGathered();
    return Drain() && put;
}

std::shared_ptr<char> TargetWriter::NewBuffer()
{
    char* b = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_vecSpare.empty()) {
            b = m_vecSpare.back();
            m_vecSpare.pop_back();
        }
    }
    if (!b)
        b = new (std::nothrow) char[kCapacity];
    if (!b)
        return {};
    // The buffer comes back for reuse once the writer's thread is done with it.
    return std::shared_ptr<char>(b, [this](char* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_vecSpare.size() < kMostSpares)
            m_vecSpare.push_back(p);
        else
            delete[] p;
    });
}

bool TargetWriter::WriteNow(const char* data, qint64 length)
{
    if (!Flush() || !m_Device.Seek(m_llPos, 0) || m_Device.Write(data, length) != length)
        return false;
    m_llPos += length;
    return true;
}

bool TargetWriter::Write(const char* data, qint64 length, std::shared_ptr<const void> keep)
{
    if (length <= 0)
        return length == 0;
    const bool whole = m_llPos % kSector == 0 && length % kSector == 0;
    const bool inside = length <= m_Device.Size() - m_llPos;
    if (!whole || !inside)
        return WriteNow(data, length);
    if (length >= kDirect && keep) {
        if (!PutOutGathered() || !Queue(Job{m_llPos, data, length, std::move(keep)}))
            return false;
        m_llPos += length;
        return true;
    }
    // Gathered, a buffer at a time: bytes the caller takes back at once are
    // still written on the writer's thread, while the caller reads on.
    while (length > 0) {
        const qint64 n = qMin(length, kCapacity);
        if (m_llFill != 0 && (m_llStart + m_llFill != m_llPos || m_llFill + n > kCapacity) && !PutOutGathered())
            return false;
        if (m_llFill == 0) {
            if (!m_pBuffer)
                m_pBuffer = NewBuffer();
            if (!m_pBuffer)
                return WriteNow(data, length);
            m_llStart = m_llPos;
        }
        std::memcpy(m_pBuffer.get() + m_llFill, data, size_t(n));
        m_llFill += n;
        m_llPos += n;
        data += n;
        length -= n;
    }
    return true;
}
