#pragma once
// Writes the data sets of an NTFS backup: the allocated clusters of one
// non-resident attribute, read in run order, compressed at the image's level
// (or stored raw), behind a DataSetHeader, continued into the next volume
// when the split size would be passed.
//
// Everything the record stream holds goes through this object in order
// (records, data sets, the boot block), because compression runs ahead of
// the writing: pieces of data are compressed on worker threads while the
// job thread reads on, and the job thread writes the results in stream order.
// Only the job thread touches the image, the device, the log and the
// callbacks. Each data set is one compressed stream: QuickLZ blocks of 32 KiB
// of the set's bytes (FAST), or one raw deflate stream made of chunks that
// each end on a byte boundary and carry the previous 32 KiB as dictionary
// (NORMAL, HIGH).

#include "engine/image/datasetio.h"
#include "ondisk/ntfslayout.h"

#include <QByteArray>
#include <QVector>
#include <QString>

#include <deque>
#include <vector>
#include <memory>

class CPartNtfsBackup;
class VolumeDevice;
class ImageFile;
class OrderedPool;
struct CompressJob;
struct CompressBatch;

class CNtfsBackupData
{
public:
    explicit CNtfsBackupData(CPartNtfsBackup* owner);
    virtual ~CNtfsBackupData();
    CNtfsBackupData(const CNtfsBackupData&) = delete;
    CNtfsBackupData& operator=(const CNtfsBackupData&) = delete;

    // Starts the compressor threads (none at level 0).
    bool InitCompressor();
    // One data set holding the attribute's allocated clusters in run order.
    // The attribute lies in a fixed-up copy of record `mftNo`.
    bool BackupAttribute(const ntfs::Attribute& attribute, quint32 mftNo);

    // Items of the record stream that are not data sets, kept in order with them.
    bool WriteRecord(quint32 mftNo, const char* record, quint32 length);
    bool WriteBootBlock(const QByteArray& block);
    bool WriteStreamEnd();
    // Waits until everything queued has been written.
    bool Flush();

    QString ErrorText() const { return m_strError; }

    // Writer side (job thread, in stream order).
    bool BeginDataSet();
    // `crc`: the CRC-32 of the bytes when already known (a compressor thread worked it out).
    bool WriteData(const char* buffer, quint32 length, const quint32* crc = nullptr);

    // Raw bytes of one piece; the size of the pieces that go to the
    // compressor and of the raw pieces that the cutting rule sees.
    static constexpr quint32 kPieceSize = 128 * 1024;
    // Largest single read of the partition.
    static constexpr quint32 kReadSize = 1024 * 1024;
    // Raw bytes of small sets gathered into one worker task.
    static constexpr qint64 kBatchBytes = 4 * kPieceSize;

private:
    struct Op;
    bool Fail(const QString& text);
    // A failed write to the image, with the system's reason beside it.
    bool WriteFailed(const QString& text);
    bool Enqueue(std::unique_ptr<Op> op);
    bool Drain(bool wait, qint64 keepBytes);
    bool Execute(Op& op);
    bool EndDataSet();
    bool StorePiece(const char* data, quint32 length);
    bool SubmitChunk(bool last);
    bool QueueJob(const std::shared_ptr<CompressJob>& job, qint64 weight);
    bool SubmitReads(std::vector<std::pair<qint64, qint64>> reads);
    // Hands the chunks gathered so far to a worker.
    void SubmitBatch();
    bool Progress(qint64 bytes);
    // A buffer with room for `capacity` bytes (empty), one given back if
    // there is one; GiveBuffer keeps a buffer no one shares for later.
    QByteArray TakeBuffer(qint64 capacity);
    void GiveBuffer(QByteArray b);
    std::unique_ptr<Op> NewOp(int kind);
    // An item written: its buffers and itself kept for later.
    void Recycle(std::unique_ptr<Op> op);

    CPartNtfsBackup* m_pOwner;
    VolumeDevice* m_pDevice;
    ImageFile* m_pImage;
    quint32 m_dwClusterSize;
    quint8 m_byCompressLevel;
    OrderedPool* m_pPool;
    qint64 m_llQueueLimit = 0;

    // The data set in progress.
    quint32 m_nMftNo;
    DataSetHeader m_Header;
    bool m_bStoredRaw;
    DataSetWriter m_Writer;

    // Bytes of the set waiting to form the next compressor chunk, and the
    // last 32 KiB handed to the compressor (dictionary of the next deflate chunk).
    QByteArray m_baStage;
    QByteArray m_baDictionary;
    qint64 m_llSetLeft = 0; // bytes of the set in progress not yet staged
    // Buffers of pieces already written, by capacity (kSpareUnit << class),
    // and items of the stream, for the next ones.
    static constexpr int kSpareClasses = 6;
    static constexpr qint64 kSpareUnit = 4096;
    static constexpr size_t kSparesPerClass = 512;
    static constexpr size_t kFreeOps = 4096;
    std::vector<QByteArray> m_spares[kSpareClasses];
    std::vector<std::unique_ptr<Op>> m_vecFreeOps;

    std::deque<std::unique_ptr<Op>> m_queue;
    std::shared_ptr<CompressBatch> m_pBatch; // chunks gathered, not yet submitted
    qint64 m_llQueuedBytes;
    char* m_pReadBuffer;
    QString m_strError;
    bool m_bFailed;
};
