#include "engine/ntfs/ntfsbackupdata.h"

#include "engine/ntfs/ntfsbackup.h"
#include "engine/image/recordstream.h"
#include "ondisk/runlist.h"
#include "disk/volumedevice.h"
#include "engine/orderedpool.h"

#include "TamsorCompress/TamsorCompress.h"
#include "TamsorCompress/chunkencoder.h"

#include <QObject>


#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// ---- compressor threads ------------------------------------------------------

namespace {

constexpr int kDictionarySize = int(ChunkEncoder::kDictionarySize);
constexpr int kCopyJob = -1;

} // namespace

// One chunk of a data set: its raw bytes in, its stored bytes out.
struct CompressJob
{
    int kind = 0;          // CompressKind; kCopyJob: stored as it is, only its CRC worked out
    QByteArray input;
    QByteArray dictionary; // deflate: the 32 KiB before the chunk
    bool last = false;     // deflate: the chunk that ends the stream
    QByteArray output;
    bool checked = false;  // the image carries check values: compute outputCrc
    quint32 outputCrc = 0; // CRC-32 of output, worked out beside the compression
    bool ok = false;
    const char* reason = nullptr; // why the coder failed, in words
    // A small set read on the worker: its runs (byte position, length) in
    // order, read into `input` (with room for them) before it is compressed.
    const VolumeDevice* source = nullptr;
    std::vector<std::pair<qint64, qint64>> reads;
    bool readFailed = false;

    bool Read()
    {
        qint64 total = 0;
        for (const auto& r : reads) total += r.second;
        input.resize(int(total));
        qint64 at = 0;
        for (const auto& r : reads) {
            if (!source->ReadSectorsAt(r.first, input.data() + at, r.second)) return false;
            at += r.second;
        }
        return true;
    }

    bool Encode()
    {
        if (source && !Read()) {
            readFailed = true;
            return false;
        }
        if (kind == kCopyJob) {
            output = input; // shared, not copied
            outputCrc = Crc32(0, output.constData(), output.size());
            return true;
        }
        // Within the capacity the job thread gave it: no allocation here.
        output.resize(int(ChunkEncoder::Bound(kind, size_t(input.size()))));
        size_t used = 0;
        if (!ChunkEncoder::Encode(kind, input.constData(), size_t(input.size()), dictionary.constData(),
                                  size_t(dictionary.size()), last, output.data(), size_t(output.size()), &used,
                                  &reason))
            return false;
        output.resize(int(used));
        if (checked)
            outputCrc = Crc32(0, output.constData(), output.size());
        return true;
    }
};

// One worker task: chunks compressed one after another. Small data sets
// (files of a few KiB) are gathered into one task, so that the hand-over to
// a worker is paid once for many of them.
struct CompressBatch : OrderedTask
{
    std::vector<std::shared_ptr<CompressJob>> chunks;
    qint64 bytes = 0;

    void Run() override
    {
        // The buffers stay with the jobs: the job thread, which allocated
        // them, takes them back for the next pieces.
        for (const std::shared_ptr<CompressJob>& job : chunks)
            job->ok = job->Encode();
        chunks.clear();
    }
};

// ---- ordered items of the record stream ----------------------------------------

struct CNtfsBackupData::Op
{
    enum Kind { Record, BeginSet, Data, EndSet, BootBlock, StreamEnd } kind = Data;
    quint32 mftNo = 0;
    QByteArray bytes;                 // record, raw piece or boot block
    std::shared_ptr<CompressJob> job; // compressed piece
    std::shared_ptr<CompressBatch> task; // the worker task that compresses it
    bool storedRaw = false;
    qint64 weight = 0;                // bytes held while queued
};

namespace {

// Bytes of raw data that may wait for the compressor before the job thread
// writes out what is ready.
qint64 QueueLimit(int threads) { return qint64(std::max(16, threads * 8)) * CNtfsBackupData::kPieceSize; }

} // namespace

CNtfsBackupData::CNtfsBackupData(CPartNtfsBackup* owner)
    : m_pOwner(owner)
    , m_pDevice(owner->m_pDevice)
    , m_pImage(owner->m_pImage)
    , m_dwClusterSize(owner->m_dwClusterSize)
    , m_byCompressLevel(quint8(owner->m_nCompressLevel))
    , m_pPool(nullptr)
    , m_nMftNo(0)
    , m_bStoredRaw(false)
    , m_Writer(owner->MakeDataSetWriter())
    , m_llQueuedBytes(0)
    , m_pReadBuffer(nullptr)
    , m_bFailed(false)
{
}

CNtfsBackupData::~CNtfsBackupData()
{
    // Let running jobs end before their results go away.
    SubmitBatch();
    for (const std::unique_ptr<Op>& op : m_queue)
        if (op->task && m_pPool) m_pPool->Wait(*op->task);
    m_queue.clear();
    delete m_pPool;
    delete[] m_pReadBuffer;
}

bool CNtfsBackupData::Fail(const QString& text)
{
    if (!m_bFailed) m_strError = text;
    m_bFailed = true;
    return false;
}

bool CNtfsBackupData::WriteFailed(const QString& text)
{
    return Fail(WithReason(text, m_pImage->ErrorText()));
}

bool CNtfsBackupData::InitCompressor()
{
    m_pReadBuffer = new (std::nothrow) char[kReadSize];
    if (!m_pReadBuffer) return Fail(QObject::tr("Allocate memory failed NBD!"));
    // Stored pieces of a checked image get their CRC-32 on the threads too.
    if (m_byCompressLevel == COMPRESS_STORE && !m_pImage->Checked()) return true;
    if (m_byCompressLevel > COMPRESS_HIGH) return Fail(QObject::tr("Initialize compress failed!"));
    m_pPool = new (std::nothrow) OrderedPool(OrderedPool::WorkerCount());
    m_llQueueLimit = QueueLimit(OrderedPool::WorkerCount());
    if (!m_pPool || !m_pPool->Running()) return Fail(QObject::tr("Initialize compress failed!"));
    return true;
}

bool CNtfsBackupData::Progress(qint64 bytes)
{
    if (!m_pOwner->m_Job.Progress(bytes))
        return Fail(m_pOwner->m_Job.CancelText(QObject::tr("User cancel backup!")));
    return true;
}

// ---- writer side -----------------------------------------------------------------

bool CNtfsBackupData::BeginDataSet()
{
    if (!m_Writer.Begin(m_Header.bStoredRaw != 0)) return WriteFailed(QObject::tr("Write Image failed!"));
    return true;
}

bool CNtfsBackupData::WriteData(const char* buffer, quint32 length, const quint32* crc)
{
    if (length == 0) return true;
    if (crc ? m_Writer.Write(buffer, length, *crc) : m_Writer.Write(buffer, length)) return true;
    switch (m_Writer.LastError()) {
    case DataSetError::Seek: return Fail(QObject::tr("Seek image failed!"));
    case DataSetError::NextVolume: return Fail(QString()); // CreateNextVolume has said why
    default: return WriteFailed(QObject::tr("Write image failed!"));
    }
}

bool CNtfsBackupData::EndDataSet()
{
    if (m_Writer.Finish()) return true;
    return Fail(m_Writer.LastError() == DataSetError::Seek ? QObject::tr("Seek image failed!")
                                                           : WithReason(QObject::tr("Write image failed!"),
                                                                        m_pImage->ErrorText()));
}

bool CNtfsBackupData::Execute(Op& op)
{
    switch (op.kind) {
    case Op::Record: {
        // A record counts towards the volume, its number does not.
        m_pOwner->m_llVolumeBytes += op.bytes.size();
        if (!RecordStreamWriter::WriteRecord(m_pImage, quint32(op.mftNo), op.bytes.constData(), op.bytes.size()))
            return WriteFailed(QObject::tr("Write Image failed!"));
        return true;
    }
    case Op::BeginSet:
        m_Header.bStoredRaw = op.storedRaw ? 1 : 0;
        return BeginDataSet();
    case Op::Data:
        if (op.job) {
            if (!op.job->ok)
                return Fail(op.job->readFailed ? QObject::tr("Read partition failed!")
                                               : WithReason(QObject::tr("Compress data failed!"),
                                                            QString::fromUtf8(op.job->reason)));
            return WriteData(op.job->output.constData(), quint32(op.job->output.size()),
                             op.job->checked ? &op.job->outputCrc : nullptr);
        }
        return WriteData(op.bytes.constData(), quint32(op.bytes.size()));
    case Op::EndSet:
        return EndDataSet();
    case Op::BootBlock:
        m_pOwner->m_EndRecord.llBootBlockPos = m_pImage->Pos();
        m_pImage->WriteBytes(op.bytes);
        if (m_pImage->HasError()) return WriteFailed(QObject::tr("Write image failed!"));
        return true;
    case Op::StreamEnd:
        if (!RecordStreamWriter::WriteEnd(m_pImage))
            return WriteFailed(QObject::tr("Write image failed!"));
        return true;
    }
    return false;
}

// Writes queued items from the front while they are ready. With `wait`, waits
// for the front until at most `keepBytes` are held back.
bool CNtfsBackupData::Drain(bool wait, qint64 keepBytes)
{
    while (!m_queue.empty() && !m_bFailed) {
        Op& op = *m_queue.front();
        if (op.task && !m_pPool->IsDone(*op.task)) {
            if (!wait || m_llQueuedBytes <= keepBytes) break;
            if (op.task == m_pBatch) SubmitBatch();
            m_pPool->Wait(*op.task);
        }
        m_llQueuedBytes -= op.weight;
        const bool ok = Execute(op);
        std::unique_ptr<Op> done = std::move(m_queue.front());
        m_queue.pop_front();
        Recycle(std::move(done));
        if (!ok) return false;
    }
    return !m_bFailed;
}

// ---- buffers and items used again ------------------------------------------------

// Many small data sets would otherwise allocate (and the workers free) a few
// buffers each; allocations on one thread freed on another make the threads
// take turns at the allocator's lock.
QByteArray CNtfsBackupData::TakeBuffer(qint64 capacity)
{
    int c = 0;
    while (c + 1 < kSpareClasses && (kSpareUnit << c) < capacity) ++c;
    std::vector<QByteArray>& spares = m_spares[c];
    if (!spares.empty() && spares.back().capacity() >= capacity) {
        QByteArray b = std::move(spares.back());
        spares.pop_back();
        return b;
    }
    QByteArray b;
    b.reserve(std::max(capacity, kSpareUnit << c));
    return b;
}

void CNtfsBackupData::GiveBuffer(QByteArray b)
{
    // Only a buffer no one else shares can be written again.
    if (!b.isDetached() || b.capacity() < kSpareUnit) return;
    int c = 0;
    while (c + 1 < kSpareClasses && (kSpareUnit << (c + 1)) <= b.capacity()) ++c;
    if (m_spares[c].size() >= kSparesPerClass) return;
    b.resize(0); // keeps its capacity
    m_spares[c].push_back(std::move(b));
}

std::unique_ptr<CNtfsBackupData::Op> CNtfsBackupData::NewOp(int kind)
{
    std::unique_ptr<Op> op;
    if (m_vecFreeOps.empty()) {
        op.reset(new Op);
    } else {
        op = std::move(m_vecFreeOps.back());
        m_vecFreeOps.pop_back();
    }
    op->kind = Op::Kind(kind);
    return op;
}

void CNtfsBackupData::Recycle(std::unique_ptr<Op> op)
{
    if (op->job) {
        QByteArray in = std::move(op->job->input), out = std::move(op->job->output);
        if (out.constData() == in.constData()) out = QByteArray(); // a copy job's output is its input
        GiveBuffer(std::move(in));
        GiveBuffer(std::move(out));
        op->job.reset();
    }
    op->task.reset();
    GiveBuffer(std::move(op->bytes));
    op->bytes = QByteArray();
    op->mftNo = 0;
    op->storedRaw = false;
    op->weight = 0;
    if (m_vecFreeOps.size() < kFreeOps) m_vecFreeOps.push_back(std::move(op));
}

bool CNtfsBackupData::Enqueue(std::unique_ptr<Op> op)
{
    if (m_bFailed) return false;
    // Nothing waits: write at once, without keeping a copy.
    if (m_queue.empty() && !op->job) {
        const bool ok = Execute(*op);
        Recycle(std::move(op));
        return ok;
    }
    m_llQueuedBytes += op->weight;
    m_queue.push_back(std::move(op));
    return Drain(true, m_pPool ? m_llQueueLimit : 0);
}

void CNtfsBackupData::SubmitBatch()
{
    if (!m_pBatch) return;
    m_pPool->Submit(m_pBatch);
    m_pBatch.reset();
}

bool CNtfsBackupData::Flush()
{
    return Drain(true, -1);
}

bool CNtfsBackupData::WriteRecord(quint32 mftNo, const char* record, quint32 length)
{
    if (m_bFailed) return false;
    if (m_queue.empty()) {
        m_pOwner->m_llVolumeBytes += length;
        if (!RecordStreamWriter::WriteRecord(m_pImage, mftNo, record, int(length)))
            return WriteFailed(QObject::tr("Write Image failed!"));
        return true;
    }
    std::unique_ptr<Op> op = NewOp(Op::Record);
    op->mftNo = mftNo;
    op->bytes = TakeBuffer(length);
    op->bytes.append(record, int(length));
    op->weight = length;
    return Enqueue(std::move(op));
}

bool CNtfsBackupData::WriteBootBlock(const QByteArray& block)
{
    std::unique_ptr<Op> op = NewOp(Op::BootBlock);
    op->bytes = block;
    op->weight = block.size();
    return Enqueue(std::move(op));
}

bool CNtfsBackupData::WriteStreamEnd()
{
    std::unique_ptr<Op> op = NewOp(Op::StreamEnd);
    return Enqueue(std::move(op)) && Flush();
}

// ---- reading an attribute ----------------------------------------------------------

// A raw piece: written as it is when the set is stored raw; otherwise
// gathered into chunks for the compressor.
bool CNtfsBackupData::StorePiece(const char* data, quint32 length)
{
    if (m_byCompressLevel == COMPRESS_STORE || m_bStoredRaw) {
        if (m_queue.empty()) return WriteData(data, length);
        std::unique_ptr<Op> op = NewOp(Op::Data);
        op->bytes = TakeBuffer(length);
        op->bytes.append(data, int(length));
        op->weight = length;
        return Enqueue(std::move(op));
    }
    while (length > 0) {
        // A full chunk is handed over only when more bytes follow, so the
        // chunk that ends the set is always known to be the last.
        if (quint32(m_baStage.size()) == kPieceSize && !SubmitChunk(false)) return false;
        if (m_baStage.isEmpty()) {
            // A buffer of about the set's size: small sets take small ones.
            const qint64 want = std::clamp<qint64>(m_llSetLeft, 1, kPieceSize);
            if (m_baStage.capacity() < want) m_baStage = TakeBuffer(want);
        }
        const quint32 take = std::min<quint32>(length, kPieceSize - quint32(m_baStage.size()));
        m_baStage.append(data, int(take));
        m_llSetLeft -= take;
        data += take;
        length -= take;
    }
    return true;
}

bool CNtfsBackupData::SubmitChunk(bool last)
{
    std::shared_ptr<CompressJob> job = std::make_shared<CompressJob>();
    job->kind = m_byCompressLevel;
    job->last = last;
    job->checked = m_pImage->Checked();
    if (m_byCompressLevel != COMPRESS_FAST) {
        job->dictionary = m_baDictionary;
        const int keep = int(std::min<qsizetype>(kDictionarySize, m_baStage.size()));
        if (keep == kDictionarySize || m_baDictionary.isEmpty())
            m_baDictionary = m_baStage.right(keep);
        else
            m_baDictionary = (m_baDictionary + m_baStage).right(kDictionarySize);
    }
    job->input = std::move(m_baStage);
    m_baStage = QByteArray();
    job->output = TakeBuffer(qint64(ChunkEncoder::Bound(job->kind, size_t(job->input.size()))));
    // FAST has nothing to close a set with; deflate always ends its stream.
    if (job->input.isEmpty() && m_byCompressLevel == COMPRESS_FAST) return true;
    return QueueJob(job, job->input.size() + job->dictionary.size());
}

// A whole small set as one chunk that its worker reads from the volume: the
// job thread only hands over where it lies.
bool CNtfsBackupData::SubmitReads(std::vector<std::pair<qint64, qint64>> reads)
{
    std::shared_ptr<CompressJob> job = std::make_shared<CompressJob>();
    job->kind = m_byCompressLevel;
    job->last = true;
    job->checked = m_pImage->Checked();
    job->dictionary = m_baDictionary; // empty: the set begins with this chunk
    qint64 total = 0;
    for (const auto& r : reads) total += r.second;
    job->source = m_pDevice;
    job->reads = std::move(reads);
    job->input = std::move(m_baStage); // room for the set, filled by the worker
    m_baStage = QByteArray();
    if (job->input.capacity() < total) job->input = TakeBuffer(total);
    job->output = TakeBuffer(qint64(ChunkEncoder::Bound(job->kind, size_t(total))));
    return QueueJob(job, total + job->dictionary.size());
}

// Hands a chunk to the workers in the current batch and queues its place in
// the stream; `weight` is what it holds while queued.
bool CNtfsBackupData::QueueJob(const std::shared_ptr<CompressJob>& job, qint64 weight)
{
    std::unique_ptr<Op> op = NewOp(Op::Data);
    op->weight = weight;
    op->job = job;
    if (!m_pBatch) m_pBatch = std::make_shared<CompressBatch>();
    op->task = m_pBatch;
    m_pBatch->chunks.push_back(job);
    m_pBatch->bytes += weight;
    // A whole chunk is a task of its own; small sets are gathered into tasks
    // of several chunks' worth, so that a worker is woken less often.
    if (weight >= qint64(kPieceSize) || m_pBatch->bytes >= kBatchBytes) SubmitBatch();
    return Enqueue(std::move(op));
}

bool CNtfsBackupData::BackupAttribute(const ntfs::Attribute& attribute, quint32 mftNo)
{
    if (m_bFailed) return false;
    m_nMftNo = mftNo;
    const bool storedRaw = m_pOwner->m_bStoredRaw;

    QVector<RunPair> runs;
    const bool decoded = DecodeRunList(attribute, RunListTolerance::Strict, runs, mftNo);

    std::unique_ptr<Op> begin = NewOp(Op::BeginSet);
    begin->storedRaw = storedRaw;
    if (!Enqueue(std::move(begin))) return false;
    // Decides how the pieces of this set are stored (read by StorePiece);
    // the writer keeps its own copy in the header it writes.
    m_bStoredRaw = storedRaw;
    m_baStage.resize(0);
    m_baDictionary.clear();

    if (!decoded) return Fail(QObject::tr("Get data run list failed!"));
    m_llSetLeft = 0;
    for (const RunPair& run : std::as_const(runs))
        if (!run.isHole() && run.length > 0) m_llSetLeft += run.length * qint64(m_dwClusterSize);

    const qint64 cs = m_dwClusterSize;
    const qint64 volumeClusters = m_pDevice->Size() / cs;
    // A set of one compressor chunk (a small file) is read into it whole,
    // by the worker that compresses it when there are workers.
    const bool oneChunk = m_byCompressLevel != COMPRESS_STORE && !m_bStoredRaw && m_llSetLeft <= qint64(kPieceSize);
    if (oneChunk && m_baStage.capacity() < m_llSetLeft) m_baStage = TakeBuffer(m_llSetLeft);
    const bool onWorker = oneChunk && m_pPool && cs % 512 == 0;
    std::vector<std::pair<qint64, qint64>> reads;
    for (int i = 0; i < runs.size(); ++i) {
        const qint64 lcn = runs[i].lcn;
        qint64 clusters = runs[i].length;
        if (runs[i].isHole() || clusters == 0) continue; // sparse: nothing stored, nothing read
        if (lcn < 0 || clusters < 0 || lcn > volumeClusters || clusters > volumeClusters - lcn)
            return Fail(QObject::tr("Read partition failed!"));
        // Runs that continue one another are read as one.
        while (i + 1 < runs.size() && runs[i + 1].lcn == lcn + clusters && runs[i + 1].length > 0
               && runs[i + 1].length <= volumeClusters - lcn - clusters) {
            clusters += runs[i + 1].length;
            ++i;
        }
        qint64 pos = lcn * cs;
        qint64 left = clusters * cs;
        // Stored as read, in a checked image: each read is one piece, read
        // straight into the job that works out its CRC-32 on a thread; at the
        // store level the worker reads it too, so that the reading is spread
        // over the workers.
        const bool copyJobs = (m_byCompressLevel == COMPRESS_STORE || m_bStoredRaw) && m_pPool && m_pImage->Checked();
        while (copyJobs && left > 0) {
            const quint32 want = quint32(std::min<qint64>(left, kReadSize));
            std::shared_ptr<CompressJob> job = std::make_shared<CompressJob>();
            job->kind = kCopyJob;
            job->checked = true;
            job->input = TakeBuffer(want);
            if (m_byCompressLevel == COMPRESS_STORE && cs % 512 == 0) {
                job->source = m_pDevice;
                job->reads.emplace_back(pos, want);
            } else {
                job->input.resize(int(want));
                if (m_pDevice->ReadAt(pos, job->input.data(), want) != qint64(want))
                    return Fail(QObject::tr("Read partition failed!"));
            }
            if (!QueueJob(job, want) || !Progress(want)) return false;
            pos += want;
            left -= want;
        }
        while (left > 0) {
            const quint32 want = quint32(std::min<qint64>(left, kReadSize));
            if (onWorker) {
                reads.emplace_back(pos, want);
                pos += want;
                left -= want;
                if (!Progress(want)) return false;
                continue;
            }
            if (oneChunk) {
                // Read straight into the chunk: no copy through the read buffer.
                const qint64 at = m_baStage.size();
                m_baStage.resize(at + want);
                if (m_pDevice->ReadAt(pos, m_baStage.data() + at, want) != qint64(want))
                    return Fail(QObject::tr("Read partition failed!"));
                pos += want;
                left -= want;
                if (!Progress(want)) return false;
                continue;
            }
            if (m_pDevice->ReadAt(pos, m_pReadBuffer, want) != qint64(want))
                return Fail(QObject::tr("Read partition failed!"));
            for (quint32 at = 0; at < want; at += kPieceSize)
                if (!StorePiece(m_pReadBuffer + at, std::min<quint32>(kPieceSize, want - at))) return false;
            if (!Progress(want)) return false;
            pos += want;
            left -= want;
        }
    }
    if (!reads.empty()) {
        if (!SubmitReads(std::move(reads))) return false;
    } else if (m_byCompressLevel != COMPRESS_STORE && !m_bStoredRaw && !SubmitChunk(true)) {
        return false;
    }

    std::unique_ptr<Op> end = NewOp(Op::EndSet);
    return Enqueue(std::move(end));
}
