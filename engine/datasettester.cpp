#include "engine/datasettester.h"

#include "engine/image/imagefile.h"
#include "engine/orderedpool.h"

#include <atomic>
#include <vector>

namespace {

// A batch holds sets of about this many stored bytes together (or this many
// small sets): enough that handing it over costs little beside its testing,
// few enough that every worker has one.
constexpr qint64 kBatchBytes = 4LL << 20;
constexpr size_t kBatchSets = 512;
// Batches handed over and not collected yet, per worker: the walk stays
// ahead of the workers without holding the whole image in its queue.
constexpr size_t kInFlightPerWorker = 4;

} // namespace

struct SetTestTask : OrderedTask
{
    struct Set {
        int volume = 0;
        qint64 pos = 0;
        quint32 tag = 0;
    };
    std::vector<Set> sets;
    std::shared_ptr<const QVector<DataSetTester::Volume>> volumes;
    quint16 version = 0;
    std::atomic<bool> ran{false};
    bool ok = true;
    DataSetTester::Failure failure;

    void Run() override
    {
        ImageFile file;
        int open = -1;
        auto openVolume = [&](int index) {
            const QString path = volumes->value(index).path;
            if (path.isEmpty() || !file.Open(path, ImageOpenRead)) {
                failure.openFailed = path.isEmpty() ? QStringLiteral("?") : path;
                return false;
            }
            // The walk has judged the volume's header; its sets are read by
            // the rules of its image's version.
            file.SetVersion(version);
            open = index;
            return true;
        };
        // One reader for the batch: its frame buffer serves every set.
        DataSetReader reader(&file, [&] {
            return openVolume(open + 1) && file.Seek(volumes->at(open).bodyPos, 0);
        });
        for (const Set& s : sets) {
            if ((s.volume != open && !openVolume(s.volume)) || !file.Seek(s.pos, 0) || !reader.Begin()
                || !reader.Skip(DataSetReader::SkipMode::Test)) {
                ok = false;
                failure.tag = s.tag;
                failure.error = reader.LastError();
                if (failure.openFailed.isEmpty() && failure.error == DataSetError::None)
                    failure.error = DataSetError::Seek;
                if (file.Damaged()) {
                    failure.damageFile = file.DamageFile();
                    failure.damageAt = file.DamageOffset();
                }
                break;
            }
        }
        ran.store(true, std::memory_order_release);
    }
};

DataSetTester::DataSetTester() : m_pPool(new OrderedPool(OrderedPool::WorkerCount()))
{
}

DataSetTester::~DataSetTester()
{
    m_pPool.reset();
}

void DataSetTester::BeginImage(const QVector<Volume>& volumes, quint16 version)
{
    Submit();
    m_pVolumes = std::make_shared<const QVector<Volume>>(volumes);
    m_nVersion = version;
}

void DataSetTester::Add(int volume, qint64 pos, quint32 tag, qint64 storedBytes)
{
    if (!m_pBatch) {
        m_pBatch = std::make_shared<SetTestTask>();
        m_pBatch->volumes = m_pVolumes;
        m_pBatch->version = m_nVersion;
    }
    m_pBatch->sets.push_back(SetTestTask::Set{volume, pos, tag});
    m_llBatchBytes += qMax<qint64>(storedBytes, 0);
    if (m_llBatchBytes >= kBatchBytes || m_pBatch->sets.size() >= kBatchSets)
        Submit();
}

void DataSetTester::Submit()
{
    if (!m_pBatch)
        return;
    // Room first: the oldest batches are collected while too many are out.
    while (!m_bFailed && m_inFlight.size() >= kInFlightPerWorker * size_t(OrderedPool::WorkerCount()))
        CollectFront(true);
    m_pPool->Submit(m_pBatch);
    m_inFlight.push_back(std::move(m_pBatch));
    m_pBatch.reset();
    m_llBatchBytes = 0;
}

bool DataSetTester::CollectFront(bool wait)
{
    if (m_inFlight.empty())
        return !m_bFailed;
    SetTestTask& task = *m_inFlight.front();
    if (!wait && !m_pPool->IsDone(task))
        return !m_bFailed;
    m_pPool->Wait(task);
    if (!m_bFailed && (!task.ran.load(std::memory_order_acquire) || !task.ok)) {
        m_bFailed = true;
        m_Failure = task.failure;
    }
    m_inFlight.pop_front();
    return !m_bFailed;
}

bool DataSetTester::Failed()
{
    while (!m_bFailed && !m_inFlight.empty() && m_pPool->IsDone(*m_inFlight.front()))
        CollectFront(false);
    return m_bFailed;
}

bool DataSetTester::Finish(Failure* failure)
{
    Submit();
    while (!m_bFailed && !m_inFlight.empty())
        CollectFront(true);
    if (m_bFailed && failure)
        *failure = m_Failure;
    return !m_bFailed;
}
