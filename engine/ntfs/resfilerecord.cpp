#include "engine/ntfs/resfilerecord.h"

#include "engine/ntfs/ntfsrestore.h"
#include "engine/ntfs/runlist.h"
#include "engine/sigmessage.h"
#include "TamsorCompress.h"
#include "disk/volumedevice.h"

#include <QMap>
#include <QObject>
#include <algorithm>
#include <cstring>
#include <new>

using namespace ntfs;

namespace {

constexpr int kTransferSize = 262144;
constexpr int kMaxCacheEntries = 65536; // 64 MiB of records; the cache is flushed in sorted batches when full
constexpr int kMinCacheEntries = 5000;
constexpr int kBatchRecords = 256;
constexpr qint64 kMaxBootBlock = 1 << 20;
// The boot code runs from the end of the BPB up to the 0xAA55 signature; only
// it is copied onto a freshly formatted volume's own boot sector.
constexpr int kBootCodeBytes = boot::Signature - boot::BootCode;

} // namespace

CResFileRecord::CResFileRecord(CPartNtfsRestore* owner)
    : m_pOwner(owner)
    , m_pDevice(owner->m_pDevice)
    , m_pImage(owner->m_pImage)
    , m_nClusterSize(owner->m_nClusterSize)
    , m_nRecordSize(owner->m_nRecordSize)
    , m_pRecord(owner->m_pRecord)
    , m_nMftNo(0)
    , m_SwapRule(4)
    , m_CurrentKind(SwapFileKind::None)
    , m_nImageVersion(4)
    , m_pBitmap(nullptr)
    , m_pTransfer(nullptr)
    , m_nTransferSize(kTransferSize)
    , m_pStage(nullptr)
    , m_llStageFill(0)
    , m_byCompressLevel(owner->m_byCompressLevel)
    , m_pCompress(nullptr)
    , m_llVolumeSize(owner->m_llTargetSize)
    , m_llFreeBytes(owner->m_llFreeBytes)
    , m_llClusters(owner->m_llTargetClusters)
    , m_llMftLcn(0)
    , m_llMftClusters(0)
    , m_llMftBitmapLcn(0)
    , m_llMftBitmapClusters(0)
    , m_llMirrorLcn(0)
    , m_llLow(0)
    , m_llHigh(0)
    , m_bLowOpen(true)
    , m_llWritten(0)
    , m_llSplitBytes(0)
    , m_llSplitLcn(0)
    , m_bSplit(false)
    , m_nPiece(0)
    , m_llPieceEnd(0)
    , m_llZoneEnd(0)
    , m_llScanAbove(0)
    , m_llScanBelow(0)
    , m_pCacheBlock(nullptr)
    , m_nCacheUsed(0)
{
    const qint64 cs = m_nClusterSize ? m_nClusterSize : 1;
    m_llMftLcn = kMftStartBytes / cs;
    m_llMftBitmapLcn = (kMftStartBytes / cs) / 2;
    m_llMirrorLcn = (m_llVolumeSize / 2) / cs;
    m_llHigh = m_llMirrorLcn + (8 * qint64(m_nRecordSize)) / cs;
    m_llLow = m_llMftLcn;
}

CResFileRecord::~CResFileRecord()
{
    delete m_pBitmap;
    delete[] m_pTransfer;
    delete[] m_pStage;
    delete m_pCompress;
    delete[] m_pCacheBlock;
}

bool CResFileRecord::Fail(const QString& text)
{
    LogText(text, LOG_ERROR);
    return false;
}

bool CResFileRecord::Progress(qint64 bytes)
{
    if (m_pOwner->m_pProgress && m_pOwner->m_pProgress(bytes, m_pOwner->m_pUser) != 0)
        return Fail(QObject::tr("User cancel restore partition!"));
    return true;
}

bool CResFileRecord::AllocRecordCache()
{
    m_pBitmap = new (std::nothrow) CResBitmap;
    if (!m_pBitmap || m_pBitmap->Init(m_llClusters, m_nClusterSize) != 0)
        return false;
    // One entry per record when memory allows (at most 64 MiB); at least
    // 5,000, or every record of a smaller MFT.
    const int floor = int(qMin<quint32>(m_pOwner->m_nRecordCount, kMinCacheEntries));
    int want = int(qMin<quint32>(m_pOwner->m_nRecordCount, kMaxCacheEntries));
    while (!(m_pCacheBlock = new (std::nothrow) char[size_t(want) * m_nRecordSize])) {
        if (want <= floor) {
            LogText(QObject::tr("Not memory for mft record, so small!"), LOG_ERROR);
            return false;
        }
        want = qMax(floor, want / 2);
    }
    m_lstCache.reserve(want);
    for (int i = 0; i < want; ++i) {
        RecordCacheEntry e;
        e.pBuffer = m_pCacheBlock + size_t(i) * m_nRecordSize;
        m_lstCache.append(e);
    }
    LogText(QObject::tr("MFT buff counts=%1!").arg(want), LOG_NOTICE);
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
            QPair<quint32, quint32> link(parent, owner);
            if (!m_vecExcludedLinks.contains(link))
                m_vecExcludedLinks.append(link);
        }
        m_vecExcludedRecords.append(mftNo);
        m_pOwner->ClearKeptBitmapBit(mftNo);
        if (!WalkAttributes(false))
            return false;
        NoteRecordLinks(fr);
        return CacheRecord(true);
    }
    if (!WalkAttributes(true))
        return false;
    NoteRecordLinks(fr);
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
    quint32 pos = fr.attrsOffset();
    if (pos < quint32(rec::MinHeader) || pos % 8)
        return Fail(QObject::tr("MFT record %1 is damaged: first attribute offset %2!").arg(m_nMftNo).arg(pos));
    // The record goes to the target with its header as it is: sizes that no
    // reader accepts must not pass.
    if (fr.bytesAllocated() != m_nRecordSize || fr.bytesInUse() > m_nRecordSize || fr.bytesInUse() <= pos)
        return Fail(QObject::tr("MFT record %1 is damaged: %2 bytes in use, %3 allocated!")
                        .arg(m_nMftNo).arg(fr.bytesInUse()).arg(fr.bytesAllocated()));
    for (;;) {
        const quint32 limit = fr.usedLimit();
        if (pos + 4 > limit)
            return Fail(QObject::tr("MFT record %1 is damaged: no end of attributes!").arg(m_nMftNo));
        uchar* p = fr.data() + pos;
        if (GetLe32(p) == kAttrEnd)
            return true;
        Attribute a;
        QString why;
        if (!Attribute::Check(p, limit - pos, &a, &why))
            return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(why));
        if (a.isNonResident()) {
            bool ok;
            if (restore)
                ok = (m_nMftNo < kFirstUserRecord) ? PlaceAttribute(a) : PlaceFileData(a);
            else
                ok = SkipAttributeData(a);
            if (!ok) {
                LogText(QObject::tr("Process non-resident data error!"), LOG_ERROR);
                return false;
            }
        } else if (a.type() == kAttrFileName) {
            FileNameInfo n;
            if (ReadFileName(a, &n))
                OnFileName(m_nMftNo, n);
        }
        pos += GetLe32(fr.data() + pos + attr::Length);
    }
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
    if (span < 0 || vcns > span || allocated > m_llClusters)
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
    return m_DataSet.Begin() || DataSetFailed();
}

bool CResFileRecord::DataSetFailed()
{
    switch (m_DataSet.LastError()) {
    case DataSetError::NextVolume:
        return false; // the volume search has said why
    case DataSetError::HeaderRead:
        return Fail(QObject::tr("Read data set of MFT record %1 failed!").arg(m_nMftNo));
    case DataSetError::Seek:
        return Fail(QObject::tr("Seek file failed!"));
    case DataSetError::ShortRead:
        return Fail(QObject::tr("Read image file failed!"));
    default:
        return Fail(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo));
    }
}

bool CResFileRecord::ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink)
{
    const bool compressed = m_byCompressLevel != 0 && !m_DataSet.StoredRaw();
    if (compressed && !m_pCompress)
        return Fail(QObject::tr("Initialize decompress failed!"));
    qint64 produced = 0;
    auto deliver = [&](const char* p, qint64 n) -> bool {
        if (n <= 0)
            return true;
        if (n > expected - produced)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its %2 bytes!")
                            .arg(m_nMftNo).arg(expected));
        produced += n;
        return sink(p, n);
    };
    auto decompress = [&](const char* in, unsigned int len, bool finish) {
        const int rc = m_pCompress->DecompressAll(in, len, finish, deliver);
        if (rc != 0 && rc != TamsorCompress::kSinkStopped)
            return Fail(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo));
        return rc == 0;
    };
    // Decompressed ahead on the worker threads: only passed over here.
    const std::shared_ptr<const QByteArray> ready = compressed ? m_pOwner->TakeDecoded(expected) : nullptr;
    if (ready && !m_DataSet.Skip())
        return DataSetFailed();
    for (qint64 at = 0; ready && at < ready->size(); at += m_nTransferSize)
        if (!deliver(ready->constData() + at, qMin<qint64>(m_nTransferSize, ready->size() - at)))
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

bool CResFileRecord::FlushStage()
{
    qint64 off = 0;
    const bool pieces = !m_vecPieces.isEmpty();
    while (off < m_llStageFill) {
        qint64 n = m_llStageFill - off;
        if (m_bSplit && m_llWritten < m_llSplitBytes && m_llWritten + n > m_llSplitBytes)
            n = m_llSplitBytes - m_llWritten;
        if (pieces && m_llWritten + n > m_llPieceEnd)
            n = m_llPieceEnd - m_llWritten;
        if (n <= 0)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its clusters!").arg(m_nMftNo));
        if (m_pDevice->Write(m_pStage + off, n) != n)
            return Fail(QObject::tr("Write partition failed!"));
        m_llWritten += n;
        off += n;
        if (m_bSplit && m_llWritten == m_llSplitBytes
            && !m_pDevice->Seek(m_llSplitLcn * m_nClusterSize, 0))
            return Fail(QObject::tr("Seek partition failed!"));
        if (pieces && m_llWritten == m_llPieceEnd && m_nPiece + 1 < m_vecPieces.size()) {
            ++m_nPiece;
            m_llPieceEnd += m_vecPieces[m_nPiece].length * m_nClusterSize;
            if (!m_pDevice->Seek(m_vecPieces[m_nPiece].lcn * m_nClusterSize, 0))
                return Fail(QObject::tr("Seek partition failed!"));
        }
        if (!Progress(n))
            return false;
    }
    m_llStageFill = 0;
    return true;
}

bool CResFileRecord::TargetSink(const char* data, qint64 length)
{
    while (length > 0) {
        const qint64 n = qMin<qint64>(length, m_nTransferSize - m_llStageFill);
        std::memcpy(m_pStage + m_llStageFill, data, size_t(n));
        m_llStageFill += n;
        data += n;
        length -= n;
        if (m_llStageFill == m_nTransferSize && !FlushStage())
            return false;
    }
    return true;
}

bool CResFileRecord::ReadRawData(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn)
{
    return ReadCompressedData(expected, split, splitBytes, splitLcn);
}

bool CResFileRecord::ReadCompressedData(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn)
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
    const qint64 cs = m_nClusterSize;
    const qint64 bootClusters = a.allocatedSize() / cs;
    if (!Reserve(0, bootClusters))
        return false;
    if (m_pImage->Pos() != m_pOwner->m_EndRecord.llBootBlockPos)
        return Fail(QObject::tr("boot code position is different!"));
    QByteArray packed;
    m_pImage->ReadBytes(packed);
    if (m_pImage->HasError() || packed.size() < 4)
        return Fail(QObject::tr("Read image file failed!"));
    const quint32 claimed = GetBe32(packed.constData());
    if (claimed < boot::Size || claimed > kMaxBootBlock)
        return Fail(QObject::tr("The boot block of the image is damaged!"));
    const QByteArray boot = qUncompress(packed);
    if (boot.size() < boot::Size || qint64(boot.size()) > a.allocatedSize())
        return Fail(QObject::tr("Allocate memory for boot code failed! (%1)").arg(claimed));
    const qint64 mark = m_pDevice->Pos();
    if (!m_pDevice->Seek(0, 0))
        return Fail(QObject::tr("Seek partition to 0 offset failed!"));
    QByteArray sector(boot::Size, 0);
    const quint32 bps = m_pOwner->m_nBytesPerSector;
    if (m_pOwner->m_bFormatted) {
        if (m_pDevice->Read(sector.data(), boot::Size) != boot::Size)
            return Fail(QObject::tr("Read dbr failed!"));
        uchar* s = reinterpret_cast<uchar*>(sector.data());
        PutLe64(s + boot::MftLcn, quint64(m_llMftLcn));
        PutLe64(s + boot::MftMirrLcn, quint64(m_llMirrorLcn));
        // The records and folders keep the image's sizes.
        s[boot::ClustersPerRecord] = uchar(boot[boot::ClustersPerRecord]);
        s[boot::ClustersPerIndex] = uchar(boot[boot::ClustersPerIndex]);
        std::memcpy(s + boot::BootCode, boot.constData() + boot::BootCode, kBootCodeBytes);
        if (!m_pDevice->Seek(0, 0))
            return Fail(QObject::tr("Seek partition to 0 offset failed!"));
        if (m_pDevice->Write(sector.constData(), boot::Size) != boot::Size)
            return Fail(QObject::tr("Write boot code failed!"));
        if (!m_pDevice->Seek(boot::Size, 0))
            return Fail(QObject::tr("Seek partition to 512 offset failed!"));
        const qint64 rest = boot.size() - boot::Size;
        if (rest > 0 && m_pDevice->Write(boot.constData() + boot::Size, rest) != rest)
            return Fail(QObject::tr("Write boot code failed!"));
    } else {
        QByteArray block = boot;
        uchar* s = reinterpret_cast<uchar*>(block.data());
        PutLe64(s + boot::TotalSectors, quint64(m_pOwner->m_llTargetSectors));
        PutLe64(s + boot::MftLcn, quint64(m_llMftLcn));
        PutLe64(s + boot::MftMirrLcn, quint64(m_llMirrorLcn));
        const int heads = m_pOwner->m_nTargetHeads;
        if (heads != 0)
            PutLe16(s + boot::Heads, (heads == 240 && GetLe16(s + boot::Heads) == 240) ? 240 : 255);
        if (m_pDevice->Write(block.constData(), block.size()) != block.size())
            return Fail(QObject::tr("Write boot code failed!"));
        sector = block.left(boot::Size);
    }
    // NTFS keeps a copy of the boot sector in the partition's last sector.
    const qint64 backup = (m_llVolumeSize / bps - 1) * bps;
    if (!m_pDevice->Seek(backup, 0) || m_pDevice->Write(sector.constData(), boot::Size) != boot::Size)
        return Fail(QObject::tr("Write boot code failed!"));
    if (!m_pDevice->Seek(mark, 0))
        return Fail(QObject::tr("Seek partition to %1 offset failed!").arg(mark));
    return Progress(a.allocatedSize());
}

// ---------------------------------------------------------------------------
// record cache and the new MFT

bool CResFileRecord::CacheRecord(bool asZeros)
{
    if (m_nCacheUsed >= quint32(m_lstCache.size()) && !WriteCache(false))
        return false;
    if (m_lstCache.isEmpty())
        return false;
    RecordCacheEntry& e = m_lstCache[int(m_nCacheUsed++)];
    e.nMftNo = m_nMftNo;
    if (asZeros)
        std::memset(e.pBuffer, 0, m_nRecordSize);
    else
        std::memcpy(e.pBuffer, m_pRecord, m_nRecordSize);
    return true;
}

// Called after the walk accepted the record's attributes.
void CResFileRecord::NoteRecordLinks(const FileRecord& fr)
{
    const quint64 base = fr.baseRecord();
    if (base != 0) {
        m_vecExtensions.append(qMakePair(m_nMftNo, base));
        return;
    }
    quint32 pos = fr.attrsOffset();
    const quint32 limit = fr.usedLimit();
    while (pos + 4 <= limit) {
        uchar* p = fr.data() + pos;
        if (GetLe32(p) == kAttrEnd)
            break;
        Attribute a;
        if (!Attribute::Check(p, limit - pos, &a))
            break;
        if (a.type() == kAttrAttributeList) {
            m_hashListBases.insert(m_nMftNo, fr.sequenceNumber());
            if (a.isNonResident()) {
                m_setOpenListBases.insert(m_nMftNo);
            } else {
                QVector<AttrListEntry> entries;
                ParseAttributeList(a.value(), a.valueLength(), &entries);
                for (const AttrListEntry& e : std::as_const(entries))
                    m_setListedExtensions.insert((quint64(m_nMftNo) << 32) | quint64(quint32(RefNumber(e.mftRef))));
            }
        }
        pos += GetLe32(p + attr::Length);
    }
}

// An extension record counts only when an in-use base record of the same
// sequence lists it; otherwise its data would be placed and marked for no file.
bool CResFileRecord::CheckExtensionRecords()
{
    const quint32 count = m_pOwner->m_nRecordCount;
    for (const QPair<quint32, quint64>& x : std::as_const(m_vecExtensions)) {
        const quint64 number = RefNumber(x.second);
        QString why;
        if (number >= count || number == x.first)
            why = QObject::tr("its base record %1 does not exist").arg(number);
        else if (!m_hashListBases.contains(quint32(number)))
            why = QObject::tr("its base record %1 has no attribute list").arg(number);
        else if (m_hashListBases.value(quint32(number)) != RefSequence(x.second))
            why = QObject::tr("its base record %1 has another sequence number").arg(number);
        else if (!m_setOpenListBases.contains(quint32(number))
                 && !m_setListedExtensions.contains((number << 32) | x.first))
            why = QObject::tr("the attribute list of its base record %1 does not name it").arg(number);
        if (!why.isEmpty())
            return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(x.first).arg(why));
    }
    return true;
}

bool CResFileRecord::FlushMftRecords()
{
    if (!CheckExtensionRecords())
        return false;
    return WriteCache(true);
}

bool CResFileRecord::WriteCache(bool logCount)
{
    if (m_nCacheUsed == 0)
        return true;
    if (logCount)
        LogText(QObject::tr("Flash MFT counts=%1!").arg(m_nCacheUsed), LOG_NOTICE);
    std::sort(m_lstCache.begin(), m_lstCache.begin() + int(m_nCacheUsed),
              [](const RecordCacheEntry& x, const RecordCacheEntry& y) { return x.nMftNo < y.nMftNo; });
    const qint64 mftBytes = m_llMftClusters * m_nClusterSize;
    const qint64 base = m_llMftLcn * m_nClusterSize;
    quint32 i = 0;
    while (i < m_nCacheUsed) {
        const quint32 first = m_lstCache[int(i)].nMftNo;
        quint32 count = 0;
        while (i + count < m_nCacheUsed && count < quint32(kBatchRecords)
               && m_lstCache[int(i + count)].nMftNo == first + count) {
            std::memcpy(m_pTransfer + size_t(count) * m_nRecordSize, m_lstCache[int(i + count)].pBuffer,
                        m_nRecordSize);
            ++count;
        }
        if (count == 0) { // a duplicate number: the later copy is dropped
            ++i;
            continue;
        }
        const qint64 offset = qint64(first) * m_nRecordSize;
        const qint64 bytes = qint64(count) * m_nRecordSize;
        if (offset + bytes > mftBytes)
            return Fail(QObject::tr("MFT record %1 lies beyond the MFT!").arg(first + count - 1));
        if (!m_pDevice->Seek(base + offset, 0))
            return Fail(QObject::tr("Seek partition failed!"));
        if (m_pDevice->Write(m_pTransfer, bytes) != bytes)
            return Fail(QObject::tr("Write MFT record failed!"));
        i += count;
    }
    m_nCacheUsed = 0;
    return true;
}

bool CResFileRecord::WriteMftBitmap(const QByteArray& bitmap)
{
    const qint64 bytes = m_llMftBitmapClusters * m_nClusterSize;
    if (bytes <= 0)
        return Fail(QObject::tr("The $MFT of the image has no bitmap!"));
    QByteArray block(int(bytes), 0);
    std::memcpy(block.data(), bitmap.constData(), size_t(qMin<qint64>(bytes, bitmap.size())));
    if (!m_pDevice->Seek(m_llMftBitmapLcn * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Write(block.constData(), bytes) != bytes)
        return false;
    // Records past the restored count hold nothing: clear what the format left there.
    const qint64 usedBytes = qint64(m_pOwner->m_nRecordCount) * m_nRecordSize;
    const qint64 mftBytes = m_llMftClusters * m_nClusterSize;
    if (usedBytes < mftBytes) {
        std::memset(m_pTransfer, 0, size_t(m_nTransferSize));
        qint64 pos = usedBytes;
        while (pos < mftBytes) {
            const qint64 n = qMin<qint64>(mftBytes - pos, m_nTransferSize);
            if (!m_pDevice->Seek(m_llMftLcn * m_nClusterSize + pos, 0) || m_pDevice->Write(m_pTransfer, n) != n)
                return false;
            pos += n;
        }
    }
    return Progress(bytes);
}

bool CResFileRecord::WriteVolumeBitmap()
{
    const qint64 bytes = m_pBitmap->BufferSize();
    if (!m_pDevice->Seek(m_pBitmap->Lcn() * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Write(m_pBitmap->Data(), bytes) != bytes)
        return false;
    return Progress(bytes);
}

bool CResFileRecord::WriteMftMirror()
{
    const qint64 bytes = 4 * qint64(m_nRecordSize);
    if (!m_pDevice->Seek(m_llMftLcn * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Read(m_pTransfer, bytes) != bytes)
        return false;
    if (!m_pDevice->Seek(m_llMirrorLcn * m_nClusterSize, 0))
        return false;
    if (m_pDevice->Write(m_pTransfer, bytes) != bytes)
        return false;
    return Progress(bytes);
}
