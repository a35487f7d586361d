#include "engine/ntfs/resfilerecord.h"

#include "engine/ntfs/ntfsrestore.h"
#include "engine/ntfs/streamitems.h"
#include "ondisk/runlist.h"
#include "engine/ntfs/bootsector.h"
#include "engine/enginejob.h"
#include "TamsorCompress.h"
#include "disk/volumedevice.h"
#include "engine/stagedput.h"

#include <QObject>
#include <cstring>
#include <new>

using namespace ntfs;

namespace {

// Data sets are read, and their contents written, in pieces of this size.
constexpr int kTransferSize = 262144;

} // namespace

CResFileRecord::CResFileRecord(CPartNtfsRestore* owner)
    : m_pOwner(owner)
    , m_Target(owner->Target())
    , m_Device(m_Target.device)
    , m_pImage(owner->m_pImage)
    , m_nClusterSize(m_Target.clusterSize)
    , m_nRecordSize(m_Target.recordSize)
    , m_pRecord(owner->m_pRecord)
    , m_nMftNo(0)
    , m_SwapRule(kImageVersion) // until BeginImage names the image's own
    , m_CurrentKind(SwapFileKind::None)
    , m_nImageVersion(kImageVersion)
    , m_pTransfer(nullptr)
    , m_nTransferSize(kTransferSize)
    , m_pStage(nullptr)
    , m_llStageFill(0)
    , m_byCompressLevel(owner->m_byCompressLevel)
    , m_pCompress(nullptr)
    , m_llWritten(0)
    , m_llSplitBytes(0)
    , m_llSplitLcn(0)
    , m_bSplit(false)
    , m_nPiece(0)
    , m_llPieceEnd(0)
    , m_Writer(m_Target.device)
    , m_Alloc(m_Target.volumeSize, m_Target.clusters, m_Target.clusterSize, m_Target.recordSize)
    , m_Cache(m_Target.recordSize)
{
}

CResFileRecord::~CResFileRecord()
{
    delete[] m_pTransfer;
    delete[] m_pStage;
    delete m_pCompress;
}

bool CResFileRecord::Fail(const QString& text)
{
    LogText(text, LOG_ERROR);
    return false;
}

bool CResFileRecord::FlushWrites()
{
    return m_Writer.Flush() || Fail(QObject::tr("Write partition failed!"));
}

bool CResFileRecord::Progress(qint64 bytes)
{
    return m_pOwner->ReportProgress(bytes, QObject::tr("User cancel restore partition!"));
}

bool CResFileRecord::AllocRecordCache()
{
    if (!m_Alloc.Init())
        return false;
    if (!m_Cache.Allocate(m_pOwner->m_nRecordCount)) {
        LogText(QObject::tr("Not memory for mft record, so small!"), LOG_ERROR);
        return false;
    }
    LogText(QObject::tr("MFT buff counts=%1!").arg(m_Cache.Capacity()), LOG_NOTICE);
    return InitDecompressor();
}

bool CResFileRecord::InitDecompressor()
{
    if (!m_pTransfer)
        m_pTransfer = new (std::nothrow) char[m_nTransferSize];
    if (!m_pStage)
        m_pStage = new (std::nothrow) char[m_nTransferSize];
    if (!m_pTransfer || !m_pStage)
        return false;
    m_byCompressLevel = quint8(m_pOwner->CurrentCompressLevel());
    delete m_pCompress;
    m_pCompress = nullptr;
    if (m_byCompressLevel != 0) {
        m_pCompress = new (std::nothrow) TamsorCompress(m_byCompressLevel);
        if (!m_pCompress || !m_pCompress->ok)
            return false;
    }
    return true;
}

void CResFileRecord::BeginImage(int imageVersion)
{
    m_nImageVersion = imageVersion;
    // Each image is judged by its own rule, with the numbers found afresh,
    // exactly as the backup that wrote it did.
    m_SwapRule = SwapFileRule(imageVersion);
}

bool CResFileRecord::ApplyFixup()
{
    QString why;
    if (!ApplyFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize, &why))
        return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(why));
    return true;
}

void CResFileRecord::RemoveFixup()
{
    RemoveFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize);
}

// ---------------------------------------------------------------------------
// records

bool CResFileRecord::RestoreRecord(quint32 mftNo, char* record, bool excluded)
{
    m_pRecord = record;
    m_nMftNo = mftNo;
    FileRecord fr(record, m_nRecordSize);
    if (!fr.hasFileMagic() || m_pOwner->IsRecordUnused(mftNo))
        return CacheRecord(false);
    if (!ApplyFixup())
        return false;
    m_CurrentKind = m_SwapRule.Observe(mftNo, fr);
    // An extension record belongs to its base record's file.
    const quint64 base = fr.baseRecord();
    if (!excluded && base != 0 && RefNumber(base) != 0 && m_pOwner->IsExcluded(quint32(RefNumber(base))))
        excluded = true;
    if (excluded && mftNo >= kFirstUserRecord) {
        for (const FileNameInfo& n : ReadFileNames(fr)) {
            const quint32 parent = quint32(RefNumber(n.parentRef));
            // A folder's index names the base record, also for a name kept in an extension record.
            const quint32 owner = base != 0 && RefNumber(base) != 0 ? quint32(RefNumber(base)) : mftNo;
            m_Excluded.NoteLink(parent, owner);
        }
        m_Excluded.NoteRecord(mftNo);
        m_pOwner->ClearKeptBitmapBit(mftNo);
        if (!WalkAttributes(false))
            return false;
        m_Extensions.Note(m_nMftNo, fr);
        return CacheRecord(true);
    }
    if (!WalkAttributes(true))
        return false;
    m_Extensions.Note(m_nMftNo, fr);
    RemoveFixup();
    return CacheRecord(false);
}

bool CResFileRecord::SkipRecordData(quint32 mftNo, char* record)
{
    m_pRecord = record;
    m_nMftNo = mftNo;
    FileRecord fr(record, m_nRecordSize);
    if (!fr.hasFileMagic() || m_pOwner->IsRecordUnused(mftNo))
        return true;
    if (!ApplyFixup())
        return false;
    m_CurrentKind = m_SwapRule.Observe(mftNo, fr);
    return WalkAttributes(false);
}

// Walks the attributes while they may move: a run list that grows moves the
// rest of the record, so the next attribute is found from the current one.
bool CResFileRecord::WalkAttributes(bool restore)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const QString fault = RecordHeaderFault(fr, m_nRecordSize, m_nMftNo);
    if (!fault.isEmpty())
        return Fail(fault);
    AttributeWalker walker(fr);
    Attribute a;
    while (walker.Next(&a)) {
        if (a.isNonResident()) {
            bool ok;
            if (restore)
                ok = (m_nMftNo < kFirstUserRecord) ? PlaceAttribute(a) : PlaceFileData(a);
            else
                ok = SkipAttributeData(a);
            if (!ok) {
                // A cancel is no data error; the outcome box gives this last
                // line, so it carries the decoder's reason too.
                if (!m_pOwner->Cancelled())
                    LogText(WithReason(QObject::tr("Process non-resident data error!"), m_strDecodeReason), LOG_ERROR);
                return false;
            }
        } else if (a.type() == kAttrFileName) {
            FileNameInfo n;
            if (ReadFileName(a, &n))
                OnFileName(m_nMftNo, n);
        }
    }
    if (!walker.ok())
        return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(walker.error()));
    return true;
}

QString CResFileRecord::RecordHeaderFault(const FileRecord& fr, quint32 recordSize, quint32 mftNo)
{
    const quint32 pos = fr.attrsOffset();
    if (pos < quint32(rec::MinHeader) || pos % kAttrAlign)
        return QObject::tr("MFT record %1 is damaged: first attribute offset %2!").arg(mftNo).arg(pos);
    // The record goes to the target with its header as it is: sizes that no
    // reader accepts must not pass.
    if (fr.bytesAllocated() != recordSize || fr.bytesInUse() > recordSize || fr.bytesInUse() <= pos)
        return QObject::tr("MFT record %1 is damaged: %2 bytes in use, %3 allocated!")
            .arg(mftNo).arg(fr.bytesInUse()).arg(fr.bytesAllocated());
    return QString();
}

void CResFileRecord::OnFileName(quint32 mftNo, const FileNameInfo& name)
{
    Q_UNUSED(mftNo);
    if (name.name.isEmpty() || name.isDos() || name.isDirectory())
        return;
    ShowFileName(name.name);
}

CResFileRecord::Item CResFileRecord::ItemOf(const Attribute& a) const
{
    switch (AttributeStreamItem(a, m_nMftNo, m_CurrentKind != SwapFileKind::None)) {
    case StreamItem::BootBlock:
        // The backup refuses an empty $Boot, so no image holds a block for one.
        return a.allocatedSize() != 0 ? Item::BootBlock : Item::None;
    case StreamItem::DataSet:
        return AttributeHasDataSet(a, m_nMftNo, m_nImageVersion) ? Item::DataSet : Item::None;
    default:
        return Item::None;
    }
}

bool CResFileRecord::DecodeAttributeRuns(const Attribute& a, QVector<RunPair>& runs, qint64& allocated, bool& sparse)
{
    allocated = 0;
    sparse = false;
    if (!DecodeRuns(a, runs, m_nMftNo))
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    qint64 vcns = 0;
    for (const RunPair& r : runs) {
        if (r.length <= 0)
            return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
        vcns += r.length;
        if (r.lcn == 0)
            sparse = true;
        else
            allocated += r.length;
    }
    const qint64 span = a.highestVcn() - a.lowestVcn() + 1;
    if (span < 0 || vcns > span || allocated > m_Target.clusters)
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    if (vcns < span)
        sparse = true; // the VCNs the list leaves out are holes
    return true;
}

// ---------------------------------------------------------------------------
// data sets

bool CResFileRecord::ReadDataSetHeader()
{
    m_DataSet = m_pOwner->MakeDataSetReader();
    // The first frame is read when the set is: one the read-ahead tested is only passed over.
    return m_DataSet.BeginHeld() || DataSetFailed();
}

QString CResFileRecord::DataSetFaultText(DataSetError error, quint32 mftNo)
{
    switch (error) {
    case DataSetError::NextVolume:
        return QString(); // the volume search has said why
    case DataSetError::HeaderRead:
        return QObject::tr("Read data set of MFT record %1 failed!").arg(mftNo);
    case DataSetError::Seek:
        return QObject::tr("Seek file failed!");
    case DataSetError::ShortRead:
        return QObject::tr("Read image file failed!");
    default:
        return QObject::tr("The data set of MFT record %1 is damaged!").arg(mftNo);
    }
}

bool CResFileRecord::DataSetFailed()
{
    const QString text = DataSetFaultText(m_DataSet.LastError(), m_nMftNo);
    return text.isEmpty() ? false : Fail(text);
}

bool CResFileRecord::ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink)
{
    const bool compressed = m_byCompressLevel != 0 && !m_DataSet.StoredRaw();
    m_strDecodeReason.clear();
    if (compressed && !m_pCompress)
        return Fail(QObject::tr("Initialize decompress failed!"));
    // What the contents go through: `deliver` holds a pointer to it, no
    // more, so that handing it to the decompressor as its sink allocates
    // nothing (a file of a few KiB pays for every allocation).
    struct Delivery {
        qint64 expected;
        qint64 produced;
        const std::function<bool(const char*, qint64)>& sink;
    } delivery{expected, 0, sink};
    const qint64& produced = delivery.produced;
    auto deliver = [this, d = &delivery](const char* p, qint64 n) -> bool {
        if (n <= 0)
            return true;
        if (n > d->expected - d->produced)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its %2 bytes!")
                            .arg(m_nMftNo).arg(d->expected));
        d->produced += n;
        return d->sink(p, n);
    };
    auto decompress = [&](const char* in, unsigned int len, bool finish) {
        const int rc = m_pCompress->DecompressAll(in, len, finish, deliver);
        if (rc != 0 && rc != TamsorCompress::kSinkStopped) {
            m_strDecodeReason = QString::fromStdString(m_pCompress->ErrorText());
            return Fail(WithReason(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo),
                                   m_strDecodeReason));
        }
        return rc == 0;
    };
    // Tested (and decompressed) ahead on the worker threads: only passed
    // over here.
    const std::shared_ptr<const QByteArray> ready = m_pOwner->TakeDecoded(expected, compressed, m_DataSet.Unread());
    if (ready && !m_DataSet.Skip(DataSetReader::SkipMode::Pass))
        return DataSetFailed();
    // The set's bytes stay alive until the writer has written them.
    m_pKeep = ready;
    const bool delivered = !ready || deliver(ready->constData(), ready->size());
    m_pKeep.reset();
    if (!delivered)
        return false;
    for (; !ready;) {
        const qint64 got = m_DataSet.Read(m_pTransfer, m_nTransferSize);
        if (got < 0)
            return DataSetFailed();
        if (got == 0)
            break;
        if (!(compressed ? decompress(m_pTransfer, unsigned(got), false) : deliver(m_pTransfer, got)))
            return false;
    }
    if (compressed && !ready && !decompress(nullptr, 0, true))
        return false;
    if (produced != expected)
        return Fail(QObject::tr("The data set of MFT record %1 holds %2 bytes instead of %3!")
                        .arg(m_nMftNo).arg(produced).arg(expected));
    return true;
}

bool CResFileRecord::WriteOut(const char* data, qint64 length)
{
    qint64 off = 0;
    const bool pieces = !m_vecPieces.isEmpty();
    while (off < length) {
        qint64 n = length - off;
        if (m_bSplit && m_llWritten < m_llSplitBytes && m_llWritten + n > m_llSplitBytes)
            n = m_llSplitBytes - m_llWritten;
        if (pieces && m_llWritten + n > m_llPieceEnd)
            n = m_llPieceEnd - m_llWritten;
        if (n <= 0)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its clusters!").arg(m_nMftNo));
        if (!m_Writer.Write(data + off, n, data == m_pStage ? nullptr : m_pKeep))
            return Fail(QObject::tr("Write partition failed!"));
        m_llWritten += n;
        off += n;
        if (m_bSplit && m_llWritten == m_llSplitBytes
            && !m_Writer.Seek(m_llSplitLcn * m_nClusterSize))
            return Fail(QObject::tr("Seek partition failed!"));
        if (pieces && m_llWritten == m_llPieceEnd && m_nPiece + 1 < m_vecPieces.size()) {
            ++m_nPiece;
            m_llPieceEnd += m_vecPieces[m_nPiece].length * m_nClusterSize;
            if (!m_Writer.Seek(m_vecPieces[m_nPiece].lcn * m_nClusterSize))
                return Fail(QObject::tr("Seek partition failed!"));
        }
        if (!Progress(n))
            return false;
    }
    return true;
}

bool CResFileRecord::FlushStage()
{
    const qint64 n = m_llStageFill;
    m_llStageFill = 0;
    return WriteOut(m_pStage, n);
}

bool CResFileRecord::TargetSink(const char* data, qint64 length)
{
    return StagedPut(m_pStage, m_nTransferSize, m_llStageFill, data, length,
                     [this](const char* p, qint64 n) { return WriteOut(p, n); });
}

bool CResFileRecord::WriteDataSet(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn)
{
    m_llWritten = 0;
    m_llStageFill = 0;
    m_bSplit = split;
    m_llSplitBytes = splitBytes;
    m_llSplitLcn = splitLcn;
    m_nPiece = 0;
    m_llPieceEnd = m_vecPieces.isEmpty() ? 0 : m_vecPieces.first().length * m_nClusterSize;
    if (!ReadDataSet(expected, [this](const char* p, qint64 n) { return TargetSink(p, n); }))
        return false;
    return FlushStage();
}

bool CResFileRecord::SkipAttributeData(Attribute& a)
{
    const Item item = ItemOf(a);
    if (item == Item::None) {
        if (a.type() == kAttrData && m_CurrentKind != SwapFileKind::None && a.allocatedSize() > 0)
            return Progress(a.allocatedSize());
        return true;
    }
    if (item == Item::BootBlock) {
        QByteArray block;
        m_pImage->ReadBytes(block);
        if (m_pImage->HasError())
            return Fail(QObject::tr("Read image file failed!"));
        return true;
    }
    if (!ReadDataSetHeader())
        return false;
    if (!m_DataSet.Skip())
        return DataSetFailed();
    return Progress(a.allocatedSize());
}

// ---------------------------------------------------------------------------
// $Boot

bool CResFileRecord::RestoreBootCode(Attribute& a)
{
    const qint64 bootClusters = a.allocatedSize() / m_nClusterSize;
    if (!Reserve(0, bootClusters))
        return false;
    if (m_pImage->Pos() != m_pOwner->m_EndRecord.llBootBlockPos)
        return Fail(QObject::tr("boot code position is different!"));
    QByteArray packed;
    m_pImage->ReadBytes(packed);
    if (m_pImage->HasError())
        return Fail(QObject::tr("Read image file failed!"));
    QByteArray boot;
    const QString fault = BootBlockFault(packed, a.allocatedSize(), &boot);
    if (!fault.isEmpty())
        return Fail(fault);
    if (!FlushWrites())
        return false;
    QString why;
    if (!WriteBootSector(m_Target, boot, m_Alloc.MftLcn(), m_Alloc.MirrorLcn(), &why))
        return Fail(why);
    return Progress(a.allocatedSize());
}

QString CResFileRecord::BootBlockFault(const QByteArray& packed, qint64 allocated, QByteArray* boot)
{
    // qCompress's block: the 4-byte big-endian size, then the zlib stream.
    if (packed.size() < int(sizeof(quint32)))
        return QObject::tr("Read image file failed!");
    const quint32 claimed = GetBe32(packed.constData());
    if (claimed < boot::Size || claimed > kMaxBootBlockBytes)
        return QObject::tr("The boot block of the image is damaged!");
    *boot = qUncompress(packed);
    if (boot->size() < boot::Size || qint64(boot->size()) > allocated)
        return QObject::tr("Allocate memory for boot code failed! (%1)").arg(claimed);
    return QString();
}

// ---------------------------------------------------------------------------
// record cache and the new MFT

bool CResFileRecord::CacheRecord(bool asZeros)
{
    if (m_Cache.Full() && !WriteCache(false))
        return false;
    if (m_Cache.Capacity() == 0)
        return false;
    m_Cache.Add(m_nMftNo, asZeros ? nullptr : m_pRecord);
    return true;
}

bool CResFileRecord::FlushMftRecords()
{
    QString why;
    if (!m_Extensions.Check(m_pOwner->m_nRecordCount, &why))
        return Fail(why);
    return WriteCache(true);
}

bool CResFileRecord::WriteCache(bool logCount)
{
    if (!FlushWrites())
        return false;
    if (m_Cache.Used() == 0)
        return true;
    if (logCount)
        LogText(QObject::tr("Flash MFT counts=%1!").arg(m_Cache.Used()), LOG_NOTICE);
    QString why;
    if (!m_Cache.Flush(m_Device, m_Alloc.MftLcn() * m_nClusterSize, m_Alloc.MftClusters() * m_nClusterSize, &why))
        return Fail(why);
    return true;
}

bool CResFileRecord::RemoveExcludedEntries()
{
    if (!FlushWrites())
        return false;
    return m_Excluded.Remove(m_Target, m_Alloc.MftLcn());
}

bool CResFileRecord::WriteMftBitmap(const QByteArray& bitmap)
{
    if (!FlushWrites())
        return false;
    const qint64 bytes = m_Alloc.MftBitmapClusters() * m_nClusterSize;
    if (bytes <= 0)
        return Fail(QObject::tr("The $MFT of the image has no bitmap!"));
    QByteArray block(int(bytes), 0);
    std::memcpy(block.data(), bitmap.constData(), size_t(qMin<qint64>(bytes, bitmap.size())));
    if (!m_Device.Seek(m_Alloc.MftBitmapLcn() * m_nClusterSize, 0))
        return false;
    if (m_Device.Write(block.constData(), bytes) != bytes)
        return false;
    // Records past the restored count hold nothing: clear what the format left there.
    const qint64 usedBytes = qint64(m_pOwner->m_nRecordCount) * m_nRecordSize;
    const qint64 mftBytes = m_Alloc.MftClusters() * m_nClusterSize;
    if (usedBytes < mftBytes) {
        std::memset(m_pTransfer, 0, size_t(m_nTransferSize));
        qint64 pos = usedBytes;
        while (pos < mftBytes) {
            const qint64 n = qMin<qint64>(mftBytes - pos, m_nTransferSize);
            if (!m_Device.Seek(m_Alloc.MftLcn() * m_nClusterSize + pos, 0) || m_Device.Write(m_pTransfer, n) != n)
                return false;
            pos += n;
        }
    }
    return Progress(bytes);
}

bool CResFileRecord::WriteVolumeBitmap()
{
    if (!FlushWrites())
        return false;
    const qint64 bytes = m_Alloc.Bitmap().BufferSize();
    if (!m_Device.Seek(m_Alloc.Bitmap().Lcn() * m_nClusterSize, 0))
        return false;
    if (m_Device.Write(m_Alloc.Bitmap().Data(), bytes) != bytes)
        return false;
    return Progress(bytes);
}

bool CResFileRecord::WriteMftMirror()
{
    if (!FlushWrites())
        return false;
    const qint64 bytes = ClusterAllocator::kMirrorRecords * qint64(m_nRecordSize);
    if (!m_Device.Seek(m_Alloc.MftLcn() * m_nClusterSize, 0))
        return false;
    if (m_Device.Read(m_pTransfer, bytes) != bytes)
        return false;
    if (!m_Device.Seek(m_Alloc.MirrorLcn() * m_nClusterSize, 0))
        return false;
    if (m_Device.Write(m_pTransfer, bytes) != bytes)
        return false;
    return Progress(bytes);
}
