/*
 * Restores NTFS file records onto a target volume. Each record the chain's walk hands over is
 * either cached as zeros (not in use, or excluded, after noting its folder links and clearing its
 * bit in the kept bitmap) or has its non-resident attributes placed and their data sets written,
 * then is cached for the new MFT. Data sets go through the stage buffer into WriteOut, which cuts
 * writes at the split point or at piece ends and seeks the TargetWriter there. Any step that
 * touches m_Device directly calls FlushWrites first, so queued writes land before it.
 * AllocRecordCache sets up the cache and stage that restoring records uses.
 */
#include "engine/ntfs/resfilerecord.h"

#include "engine/imagechain.h"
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

CResFileRecord::CResFileRecord(ImageChainReader& chain, const NtfsTarget& target, const RestoreRecordsInput& input)
    : NtfsRecordReader(chain, target.clusterSize, target.recordSize)
    , m_Target(target)
    , m_Device(m_Target.device)
    , m_Input(input)
    , m_llStageFill(0)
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
    delete[] m_pStage;
}
bool CResFileRecord::FlushWrites()
{
    // Flush's success alone gives true; Fail is reached only when a queued or gathered write
    // failed.
    return m_Writer.Flush() || Fail(QObject::tr("Write partition failed!"));
}
bool CResFileRecord::AllocRecordCache()
{
    if (!m_Alloc.Init())
        return false;
    if (!m_Cache.Allocate(m_Input.recordCount)) {
        LogText(QObject::tr("Not memory for mft record, so small!"), LOG_ERROR);
        return false;
    }
    LogText(QObject::tr("MFT buff counts=%1!").arg(m_Cache.Capacity()), LOG_NOTICE);
    // The stage is allocated once and kept across calls, sized to the reader's transfer size.
    if (!m_pStage)
        m_pStage = new (std::nothrow) char[m_nTransferSize];
    return m_pStage && InitDecompressor();
}
// ---------------------------------------------------------------------------
// records

bool CResFileRecord::RestoreRecord(const WalkRecord& r)
{
    // Taken before any branch, so every kind of record, unused ones too, becomes the current
    // record.
    TakeRecord(r);
    if (!r.inUse)
        return CacheRecord(false);
    FileRecord fr(r.data, m_nRecordSize);
    if (r.excluded) {
        // A base reference of 0 means the record is its own base, so the link names the record's
        // own number.
        const quint64 base = RefNumber(fr.baseRecord());
        for (const FileNameInfo& n : ReadFileNames(fr)) {
            const quint32 parent = quint32(RefNumber(n.parentRef));
            // A folder's index names the base record, also for a name kept in an extension record.
            m_Excluded.NoteLink(parent, base != 0 ? quint32(base) : r.number);
        }
        m_Excluded.NoteRecord(r.number);
        // The record is noted as excluded and its bit cleared before its attributes are skipped,
        // so both hold even when the skip fails.
        ClearKeptBitmapBit(r.number);
        if (!SkipAttributes())
            return false;
        return CacheRecord(true);
    }
    if (!PlaceAttributes())
        return false;
    RemoveFixup();
    return CacheRecord(false);
}

bool CResFileRecord::PlaceAttributes()
{
    return WalkAttributes([this](Attribute& a) {
        // Records below kFirstUserRecord are system files with their own placement; every other
        // record's attributes go to PlaceFileData.
        return m_nMftNo < kFirstUserRecord ? PlaceAttribute(a) : PlaceFileData(a);
    });
}

void CResFileRecord::ClearKeptBitmapBit(quint32 mftNo)
{
    QByteArray& kept = *m_Input.keptBitmap;
    // For record 13: byte 1, and bit 5 is cleared. A record past the bitmap's end leaves it
    // unchanged.
    const qint64 byte = qint64(mftNo) / 8;
    if (byte < kept.size())
        kept[int(byte)] = char(uchar(kept.at(int(byte))) & ~(1u << (mftNo % 8)));
}
bool CResFileRecord::DecodeAttributeRuns(const Attribute& a, QVector<RunPair>& runs, qint64& allocated, bool& sparse)
{
    allocated = 0;
    sparse = false;
    // Example: lowest VCN 0, highest 9 gives a span of 10; runs of 4 data clusters and a 3-cluster
    // hole cover 7 VCNs, so allocated is 4 and sparse is true because 3 VCNs are unlisted. A list
    // covering more than the span, or allocating more than the target has, fails.
    if (!DecodeRunList(a, RunListTolerance::Strict, runs, m_nMftNo))
        return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
    qint64 vcns = 0;
    for (const RunPair& r : runs) {
        if (r.length <= 0)
            return Fail(QObject::tr("Run list of MFT record %1 is damaged!").arg(m_nMftNo));
        vcns += r.length;
        if (r.isHole())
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
// data sets onto the target

bool CResFileRecord::WriteOut(const char* data, qint64 length)
{
    qint64 off = 0;
    const bool pieces = !m_vecPieces.isEmpty();
    // Each pass writes up to the next boundary. Example: split at 8192 bytes, 6000 written, 4096
    // given: 2192 are written, the writer seeks to the split LCN, and the next pass writes 1904. A
    // piece boundary works the same way with m_llPieceEnd.
    while (off < length) {
        qint64 n = length - off;
        if (m_bSplit && m_llWritten < m_llSplitBytes && m_llWritten + n > m_llSplitBytes)
            n = m_llSplitBytes - m_llWritten;
        if (pieces && m_llWritten + n > m_llPieceEnd)
            n = m_llPieceEnd - m_llWritten;
        // n reaches 0 only when data remains after the last piece or the split is full, which
        // means the set holds more than its placed clusters.
        if (n <= 0)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its clusters!").arg(m_nMftNo));
        // Stage bytes get no keeper, so the writer copies them before the stage is reused; other
        // bytes go with m_pKeep, so a large write can be made from where they lie.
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
    // The fill is reset before writing, so the stage is empty afterwards even if the write fails.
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
    // Byte count at which the first piece is full; with no pieces it is unused.
    m_llPieceEnd = m_vecPieces.isEmpty() ? 0 : m_vecPieces.first().length * m_nClusterSize;
    if (!ReadDataSet(expected, [this](const char* p, qint64 n) { return TargetSink(p, n); }))
        return false;
    // Puts out the tail the staging still holds.
    return FlushStage();
}
// ---------------------------------------------------------------------------
// $Boot

bool CResFileRecord::RestoreBootCode(Attribute& a)
{
    // $Boot's clusters are reserved from LCN 0.
    const qint64 bootClusters = a.allocatedSize() / m_nClusterSize;
    if (!Reserve(0, bootClusters))
        return false;
    // The boot block is read only where the chain's end record places it in the image.
    if (m_pImage->Pos() != m_Chain.EndRecord().llBootBlockPos)
        return Fail(QObject::tr("boot code position is different!"));
    QByteArray packed;
    m_pImage->ReadBytes(packed);
    if (m_pImage->HasError())
        return Fail(QObject::tr("Read image file failed!"));
    QByteArray boot;
    const QString fault = BootBlockFault(packed, a.allocatedSize(), &boot);
    if (!fault.isEmpty())
        return Fail(fault);
    // WriteBootSector writes the device directly, so gathered data writes must land first.
    if (!FlushWrites())
        return false;
    QString why;
    if (!WriteBootSector(m_Target, boot, m_Alloc.MftLcn(), m_Alloc.MirrorLcn(), &why))
        return Fail(why);
    return Progress(a.allocatedSize());
}
// ---------------------------------------------------------------------------
// record cache and the new MFT

bool CResFileRecord::CacheRecord(bool asZeros)
{
    // A full cache is written out, without a log line, to make room.
    if (m_Cache.Full() && !WriteCache(false))
        return false;
    // A cache with no capacity takes nothing; false is returned without a message.
    if (m_Cache.Capacity() == 0)
        return false;
    m_Cache.Add(m_nMftNo, asZeros ? nullptr : m_pRecord);
    return true;
}

bool CResFileRecord::FlushMftRecords()
{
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
    // Zero-filled to the bitmap's whole clusters; a longer input is cut off. Example: 2 clusters
    // of 4096 give 8192 bytes, so a 5000-byte bitmap is followed by 3192 zero bytes.
    QByteArray block(int(bytes), 0);
    std::memcpy(block.data(), bitmap.constData(), size_t(qMin<qint64>(bytes, bitmap.size())));
    if (!m_Device.Seek(m_Alloc.MftBitmapLcn() * m_nClusterSize, 0))
        return false;
    if (m_Device.Write(block.constData(), bytes) != bytes)
        return false;
    // Records past the restored count hold nothing: clear what the format left there.
    const qint64 usedBytes = qint64(m_Input.recordCount) * m_nRecordSize;
    const qint64 mftBytes = m_Alloc.MftClusters() * m_nClusterSize;
    if (usedBytes < mftBytes) {
        // Zeroed once, then written in chunks of at most the transfer size. Example: 1000 records
        // of 1024 bytes make the zeroing start at byte 1024000 of the MFT.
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
    // The allocator's volume bitmap is written whole at its own LCN.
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
    // The mirror's records are read back from the new MFT on the device, so they are whatever the
    // cache flush wrote there.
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
