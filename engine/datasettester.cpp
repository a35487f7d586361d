#include "engine/datasettester.h"

#include "engine/image/imagefile.h"
#include "engine/orderedpool.h"

#include "TamsorCompress/TamsorCompress.h"

#include <QObject>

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

// What a worker keeps from one batch to the next: its file object and its
// reader, whose frame buffer (up to a frame's 4 MiB) is made once per worker,
// not once per batch: a fresh buffer costs a page fault for every 4 KiB of
// the first frame read into it, more than testing the frame.
struct TesterWorker
{
    ImageFile file;
    int open = -1;
    std::shared_ptr<const QVector<DataSetTester::Volume>> volumes;
    quint16 version = 0;
    QString volumeFault;
    DataSetReader reader{&file, [this] { return OpenVolume(open + 1) && file.Seek(volumes->at(open).bodyPos, 0); }};
    // For sets whose contents are judged: one decoder per level, made when first needed.
    std::unique_ptr<TamsorCompress> codecs[4];

    // The last set judged could not be decoded to its size.
    bool undecodable = false;

    // Reads the set begun in `reader` whole (its frames tested) and judges
    // its decoded contents; false with `fault` set when they are wrong,
    // with `undecodable` set when they cannot be decoded to their size, and
    // with neither when the set could not be read.
    bool Judge(const DataSetTester::ContentCheck& check, QString* fault)
    {
        undecodable = false;
        QByteArray stored;
        char piece[65536];
        for (;;) {
            const qint64 got = reader.Read(piece, sizeof piece);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            stored.append(piece, int(got));
        }
        QByteArray contents;
        const int level = check.level;
        if (level == 0 || reader.StoredRaw()) {
            contents = stored;
        } else if (level > 0 && level < 4) {
            if (!codecs[level])
                codecs[level].reset(new TamsorCompress(level));
            contents.reserve(int(qMin<qint64>(check.bytes, 1 << 30)));
            const int rc = codecs[level]->DecompressAll(stored.constData(), unsigned(stored.size()), true,
                                                        [&](const char* out, unsigned int n) {
                                                            contents.append(out, int(n));
                                                            return contents.size() <= check.bytes;
                                                        });
            if (rc != 0 && rc != TamsorCompress::kSinkStopped) {
                // The decoder's state is unknown after a failure.
                codecs[level].reset();
                undecodable = true;
                return false;
            }
            if (rc != 0)
                codecs[level].reset();
        }
        if (contents.size() != check.bytes) {
            undecodable = true;
            return false;
        }
        *fault = check.judge(contents);
        return fault->isEmpty();
    }

    bool OpenVolume(int index)
    {
        // Opened and judged as every reader of an image opens a volume, so
        // that its sets are read by the rules of what it says it is.
        const QString path = volumes->value(index).path;
        ImageRecords records;
        const VolumeCheck check = path.isEmpty() ? VolumeCheck::OpenFailed : file.OpenVolume(path, records);
        if (check != VolumeCheck::Ok || int(records.header.wVolumeIndex) != index || file.Version() != version) {
            volumeFault = check == VolumeCheck::OpenFailed
                ? QObject::tr("Open %1 file failed!").arg(path)
                : QObject::tr("Your select image file%1 is invalide ").arg(path);
            open = -1;
            return false;
        }
        open = index;
        return true;
    }
};

struct SetTestTask : OrderedTask
{
    struct Set {
        int volume = 0;
        qint64 pos = 0;
        quint32 tag = 0;
        std::shared_ptr<const DataSetTester::ContentCheck> check;
    };
    std::vector<Set> sets;
    std::shared_ptr<const QVector<DataSetTester::Volume>> volumes;
    quint16 version = 0;
    std::atomic<bool> ran{false};
    bool ok = true;
    DataSetTester::Failure failure;

    void Run() override
    {
        // Lives as long as the worker thread (the tester's pool).
        thread_local std::unique_ptr<TesterWorker> kept;
        if (!kept)
            kept.reset(new TesterWorker);
        TesterWorker& w = *kept;
        if (w.volumes != volumes || w.version != version) {
            w.volumes = volumes;
            w.version = version;
            w.open = -1;
        }
        w.volumeFault.clear();
        w.undecodable = false;
        w.file.ClearDamage();
        for (const Set& s : sets) {
            QString fault;
            if ((s.volume != w.open && !w.OpenVolume(s.volume)) || !w.file.Seek(s.pos, 0) || !w.reader.Begin()
                || !(s.check ? w.Judge(*s.check, &fault) : w.reader.Skip(DataSetReader::SkipMode::Test))) {
                ok = false;
                failure.tag = s.tag;
                failure.contentFault = fault;
                failure.volumeFault = w.volumeFault;
                failure.error = w.reader.LastError();
                if (failure.volumeFault.isEmpty() && failure.contentFault.isEmpty()
                    && failure.error == DataSetError::None)
                    failure.error = w.undecodable ? DataSetError::Damaged : DataSetError::Seek;
                if (w.file.Damaged()) {
                    failure.damageFile = w.file.DamageFile();
                    failure.damageAt = w.file.DamageOffset();
                }
                // Its state is no longer known: the next batch starts afresh.
                w.open = -1;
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

void DataSetTester::Add(int volume, qint64 pos, quint32 tag, qint64 storedBytes,
                        std::shared_ptr<const ContentCheck> check)
{
    if (!m_pBatch) {
        m_pBatch = std::make_shared<SetTestTask>();
        m_pBatch->volumes = m_pVolumes;
        m_pBatch->version = m_nVersion;
    }
    m_pBatch->sets.push_back(SetTestTask::Set{volume, pos, tag, std::move(check)});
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
