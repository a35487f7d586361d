#include "engine/datasetprefetch.h"

#include "engine/orderedpool.h"

#include "TamsorCompress/TamsorCompress.h"

#include <QtGlobal>

#include <array>

// One data set's stored bytes in, its contents out.
struct DecodeTask : OrderedTask
{
    int level = 0;
    qint64 bound = 0;
    QByteArray stored;
    QByteArray output;
    bool ok = false;

    void Run() override
    {
        // Each worker keeps one coder per level; a set that fails leaves its
        // coder in no known state, so the next set gets a new one.
        thread_local std::array<std::unique_ptr<TamsorCompress>, 4> coders;
        std::unique_ptr<TamsorCompress>& coder = coders[size_t(level)];
        if (!coder)
            coder.reset(new (std::nothrow) TamsorCompress(level));
        ok = coder && coder->ok && Decode(*coder);
        if (!ok)
            coder.reset();
        stored = QByteArray();
        if (!ok)
            output = QByteArray();
    }

    bool Decode(TamsorCompress& coder)
    {
        output.reserve(int(bound));
        auto sink = [this](const char* p, unsigned int n) {
            if (output.size() + qint64(n) > bound)
                return false;
            output.append(p, int(n));
            return true;
        };
        return coder.DecompressAll(stored.constData(), unsigned(stored.size()), false, sink) == 0
            && coder.DecompressAll(nullptr, 0, true, sink) == 0;
    }
};

DataSetPrefetch::DataSetPrefetch(const QVector<QStringList>& chain) : m_vecChain(chain)
{
}

DataSetPrefetch::~DataSetPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_Changed.notify_all();
    if (m_Lookahead.joinable())
        m_Lookahead.join();
    m_pPool.reset();
}

void DataSetPrefetch::Start(Walk walk)
{
    m_pPool.reset(new OrderedPool(OrderedPool::WorkerCount()));
    m_Lookahead = std::thread([this, walk] {
        walk(*this);
        Finished();
    });
}

bool DataSetPrefetch::Stopped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStop;
}

void DataSetPrefetch::Finished()
{
    m_File.Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
    }
    m_Changed.notify_all();
}

bool DataSetPrefetch::OpenImage(int index, ImageRecords& records)
{
    if (index < 0 || index >= m_vecChain.size() || m_vecChain[index].isEmpty())
        return false;
    if (m_File.OpenVolume(m_vecChain[index].first(), records) != VolumeCheck::Ok)
        return false;
    m_nImage = index;
    m_nVolume = 0;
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
    return true;
}

void DataSetPrefetch::Passed(const DataSetKey& key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_Passed = key;
    }
    m_Changed.notify_all();
}

bool DataSetPrefetch::DataSet(bool wanted, qint64 bound, int level)
{
    DataSetReader reader(&m_File, [this] { return NextVolume(); });
    if (!reader.Begin())
        return false;
    const DataSetKey key{m_nImage, m_nVolume, m_File.Pos()};
    if (!wanted || level < 1 || level > 3 || reader.StoredRaw() || bound <= 0 || bound > kLargestSet) {
        if (!reader.Skip())
            return false;
        Passed(key);
        return !Stopped();
    }
    // Stored bytes beyond this cannot hold `bound` bytes of contents.
    const qint64 storedCap = bound + bound / 8 + (64 << 10);
    const qint64 weight = bound + storedCap;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_Changed.wait(lock, [&] { return m_bStop || m_llHeld == 0 || m_llHeld + weight <= kMemoryCap; });
        if (m_bStop)
            return false;
    }
    std::shared_ptr<DecodeTask> task = std::make_shared<DecodeTask>();
    task->level = level;
    task->bound = bound;
    for (;;) {
        if (task->stored.size() >= storedCap) {
            // Not a set the walk took it for: leave it to the restore.
            if (!reader.Skip())
                return false;
            Passed(key);
            return !Stopped();
        }
        const qint64 at = task->stored.size();
        task->stored.resize(int(qMin<qint64>(storedCap, at + (1 << 20))));
        const qint64 got = reader.Read(task->stored.data() + at, task->stored.size() - at);
        if (got < 0)
            return false;
        task->stored.resize(int(at + got));
        if (got == 0)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            return false;
        m_llHeld += weight;
        m_queue.push_back(Entry{key, task, weight});
        m_Passed = key;
    }
    m_pPool->Submit(task);
    m_Changed.notify_all();
    return true;
}

std::shared_ptr<const QByteArray> DataSetPrefetch::Take(const DataSetKey& key)
{
    std::shared_ptr<DecodeTask> task;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The lookahead reads nothing the restore needs, so it keeps ahead;
        // at the start, and behind a set it decodes, the restore waits for it.
        bool dropped = false;
        for (;;) {
            while (!m_queue.empty() && m_queue.front().key < key) {
                m_llHeld -= m_queue.front().weight;
                m_queue.pop_front();
                dropped = true;
            }
            if (!m_queue.empty()) {
                if (m_queue.front().key == key) {
                    task = m_queue.front().task;
                    m_llHeld -= m_queue.front().weight;
                    m_queue.pop_front();
                    dropped = true;
                }
                break;
            }
            if (m_bDone || m_bStop || !(m_Passed < key))
                break;
            if (dropped) {
                dropped = false;
                m_Changed.notify_all();
            }
            m_Changed.wait(lock);
        }
        if (dropped)
            m_Changed.notify_all();
    }
    if (!task)
        return nullptr;
    m_pPool->Wait(*task);
    if (!task->ok)
        return nullptr;
    return std::shared_ptr<const QByteArray>(task, &task->output);
}
