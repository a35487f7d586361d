#include "engine/ntfs/ntfsbackup.h"

#include "engine/ntfs/mftinfolist.h"
#include "engine/ntfs/ntfsbackupdata.h"
#include "engine/ntfs/streamitems.h"
#include "engine/ntfs/volumesource.h"
#include "disk/volumedevice.h"
#include "engine/imagedestination.h"

#include <QBitArray>
#include <QDateTime>
#include <QObject>
#include <QPair>

#include <algorithm>
#include <cstring>
#include <new>

using namespace ntfs;

namespace {

// The MFT is read through one buffer of at most this many bytes; a larger
// MFT is read in buffer-fulls.
constexpr qint64 kMaxMftBuffer = 32 * 1024 * 1024;
// $Boot is a few KiB; anything far larger is not a boot file.
constexpr qint64 kMaxBootBlock = 16 * 1024 * 1024;
// Records 0 to 31 (system files and their reserve) go into every increment.
constexpr quint32 kAlwaysStored = 32;

// NTFS times count 100 ns from 1601-01-01 UTC.
qint64 FileTimeFromMSecs(qint64 ms) { return (ms + 11644473600000LL) * 10000; }

bool HasFileMagic(const char* record) { return std::memcmp(record, "FILE", 4) == 0; }

// What a record gave its info entry, so that the attributes of a file spread
// over several records can be gathered onto its base record's entry.
enum InfoFound : quint8 {
    kFoundTimes = 1,       // $STANDARD_INFORMATION
    kFoundLongName = 2,    // a $FILE_NAME outside the DOS namespace
    kFoundAnyName = 4,     // any $FILE_NAME
    kFoundUnnamedData = 8, // the unnamed $DATA (its first extent)
    kFoundAnyData = 16,    // any $DATA (first extent)
};

// Fills `info` from a fixed-up, in-use record alone; returns what it found.
// The size stored is that of the stream's data, as an extraction writes it;
// `allocated` (when given) gets the stream's allocated size, which lists
// written before held instead.
quint8 FillFromFixed(const QByteArray& fixed, MftInfoRecord& info, qint64* allocated = nullptr)
{
    FileRecord rec(const_cast<char*>(fixed.constData()), quint32(fixed.size()));
    AttributeWalker walker(rec);
    Attribute a;
    int nonResident = 0;
    quint8 found = 0;
    while (walker.Next(&a)) {
        if (a.isNonResident()) ++nonResident;
        switch (a.type()) {
        case kAttrData: {
            // Only an attribute's first extent carries its sizes.
            if (a.isNonResident() && a.lowestVcn() != 0) break;
            const qint64 size = a.isNonResident() ? a.dataSize() : qint64(a.valueLength());
            const qint64 clusters = a.isNonResident() ? a.allocatedSize() : size;
            // The file's size is that of its unnamed stream, not of a named one after it.
            if (a.name().isEmpty() || !(found & kFoundUnnamedData)) {
                info.llDataSize = size;
                if (allocated) *allocated = clusters;
                found |= a.name().isEmpty() ? quint8(kFoundUnnamedData | kFoundAnyData) : quint8(kFoundAnyData);
            }
            break;
        }
        case kAttrStandardInformation: {
            StandardInfo si;
            if (!a.isNonResident() && ReadStandardInfo(a, &si)) {
                info.llCreateTime = si.creationTime;
                info.llModifyTime = si.modificationTime;
                info.nAttributes = qint32(si.fileAttributes);
                found |= kFoundTimes;
            }
            break;
        }
        case kAttrFileName: {
            FileNameInfo fn;
            if (!a.isNonResident() && ReadFileName(a, &fn)) {
                const bool isLong = !fn.name.isEmpty() && !fn.isDos();
                // Folder and flags belong to the name shown.
                if (isLong || !(found & kFoundLongName)) {
                    info.nNameFlags = qint32(fn.flags);
                    info.nParentRef = qint32(fn.parentLow32());
                }
                if (isLong) {
                    info.strName = fn.name;
                    found |= kFoundLongName;
                }
                found |= kFoundAnyName;
            }
            break;
        }
        default:
            break;
        }
    }
    info.byNonResidentCount = qint8(nonResident);
    return found;
}

// Adds what extension record `ext` found to its base record's entry: the
// first record (base, then extensions in MFT order) that holds an attribute
// gives its fields.
void MergeExtension(MftInfoRecord& base, quint8& baseFound, qint64& baseAllocated, const MftInfoRecord& ext,
                    quint8 extFound, qint64 extAllocated)
{
    if ((extFound & kFoundTimes) && !(baseFound & kFoundTimes)) {
        base.llCreateTime = ext.llCreateTime;
        base.llModifyTime = ext.llModifyTime;
        base.nAttributes = ext.nAttributes;
    }
    if (((extFound & kFoundLongName) && !(baseFound & kFoundLongName))
        || ((extFound & kFoundAnyName) && !(baseFound & kFoundAnyName))) {
        base.nNameFlags = ext.nNameFlags;
        base.nParentRef = ext.nParentRef;
        if (extFound & kFoundLongName) base.strName = ext.strName;
    }
    if (((extFound & kFoundUnnamedData) && !(baseFound & kFoundUnnamedData))
        || ((extFound & kFoundAnyData) && !(baseFound & kFoundAnyData))) {
        base.llDataSize = ext.llDataSize;
        baseAllocated = extAllocated;
    }
    baseFound |= extFound;
    // Counted over the whole file, so that an increment sees extents come and go.
    base.byNonResidentCount = qint8(quint8(base.byNonResidentCount) + quint8(ext.byNonResidentCount));
}

} // namespace

bool IsSameMftInfo(const MftInfoRecord& a, const MftInfoRecord& b)
{
    return a.byNonResidentCount == b.byNonResidentCount && a.llDataSize == b.llDataSize
        && a.llCreateTime == b.llCreateTime && a.llModifyTime == b.llModifyTime && a.nAttributes == b.nAttributes
        && a.nNameFlags == b.nNameFlags && a.nParentRef == b.nParentRef && a.strName == b.strName;
}

bool IsUnchangedMftInfo(const MftInfoRecord& now, qint64 allocated, const MftInfoRecord& old)
{
    if (IsSameMftInfo(now, old)) return true;
    // An older list holds the allocated size where this one holds the data
    // size: with the same allocated size and all else equal, the file is the
    // same (a write changes its times as well). Without this the first
    // increment after that change would store every non-resident file again.
    if (old.llDataSize != allocated || allocated == now.llDataSize) return false;
    MftInfoRecord before = now;
    before.llDataSize = allocated;
    return IsSameMftInfo(before, old);
}

CPartNtfsBackup::CPartNtfsBackup(EngineJob& job)
    : CPartBackup(job)
    , m_dwBytesPerSector(0)
    , m_dwClusterSize(0)
    , m_pData(nullptr)
    , m_dwFileRecordSize(kRecordSize)
    , m_dwIndexRecordSize(0)
    , m_llMftLcn(0)
    , m_dwRecordCount(0)
    , m_SwapRule(kImageVersion)
    , m_CurrentKind(SwapFileKind::None)
    , m_pMftBuffer(nullptr)
    , m_llMftBufferSize(0)
    , m_llMftBufferStart(-1)
    , m_llMftBufferFill(0)
{
}

CPartNtfsBackup::~CPartNtfsBackup()
{
    delete m_pData;
    delete[] m_pMftBuffer;
}

void CPartNtfsBackup::FillMftInfo(quint32 mftNo, const char* record, quint32 length, bool inUse, MftInfoRecord& info)
{
    info = MftInfoRecord();
    info.nMftNo = qint32(mftNo);
    if (!inUse || length < 4 || !HasFileMagic(record)) return;
    const QByteArray fixed = FixedUpCopy(reinterpret_cast<const uchar*>(record), length);
    if (!fixed.isEmpty()) FillFromFixed(fixed, info);
}

bool CPartNtfsBackup::Progress(qint64 bytes)
{
    if (!m_Job.Progress(bytes)) {
        LogText(QObject::tr("User cancel backup!"), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartNtfsBackup::Backup()
{
    if (!m_pDevice || !m_pImage) return false;
    m_nCompressLevel = m_Options.byCompressLevel;

    LogText(QObject::tr("Get boot code information"), LOG_NOTICE);
    ShowProcState(QObject::tr("Get boot code information"));
    if (!ReadBootSector()) return false;

    LogText(QObject::tr("Get MFT information"), LOG_NOTICE);
    ShowProcState(QObject::tr("Get MFT information"));
    if (!ReadMftLayout()) return false;

    if (!WriteMftBitmap() || !BackupFiles()) return false;
    if (!WriteEndRecord() || !CloseImage()) return false;
    SendEnd();
    return true;
}

bool CPartNtfsBackup::ReadBootSector()
{
    m_baBootSector = QByteArray(boot::Size, 0);
    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to 0 offset failed!"), LOG_ERROR);
        return false;
    }
    if (m_pDevice->Read(m_baBootSector.data(), boot::Size) != boot::Size) {
        LogText(QObject::tr("Read partition failed!"), LOG_ERROR);
        return false;
    }
    BootSector bs;
    QString why;
    if (!ParseBootSector(reinterpret_cast<const uchar*>(m_baBootSector.constData()), boot::Size, &bs, &why)) {
        LogText(QObject::tr("The partition holds no valid NTFS boot sector (%1)!").arg(why), LOG_ERROR);
        return false;
    }
    m_dwBytesPerSector = bs.bytesPerSector;
    m_dwClusterSize = bs.clusterSize;
    if (bs.fileRecordSize != kRecordSize) LogText(QObject::tr("file record size:%1").arg(bs.fileRecordSize), LOG_NOTICE);
    // The image keeps 1,024-byte records and the restore lays clusters of
    // at most 4 KiB; anything else would give an image that cannot come back.
    if (m_dwClusterSize > kMaxClusterSize) {
        LogText(QObject::tr("Cluster size %1 bytes is not supported: NTFS volumes with clusters larger than %2 "
                            "bytes cannot be backed up!")
                    .arg(m_dwClusterSize)
                    .arg(kMaxClusterSize),
                LOG_ERROR);
        return false;
    }
    if (bs.fileRecordSize != kRecordSize) {
        LogText(QObject::tr("File record size %1 bytes is not supported: only NTFS volumes with %2-byte file "
                            "records can be backed up!")
                    .arg(bs.fileRecordSize)
                    .arg(kRecordSize),
                LOG_ERROR);
        return false;
    }
    m_dwFileRecordSize = kRecordSize;
    m_dwIndexRecordSize = bs.indexRecordSize;
    m_llMftLcn = bs.mftLcn;

    m_EndRecord.dwClusterSize = m_dwClusterSize;
    m_EndRecord.dwBytesPerSector = m_dwBytesPerSector;
    m_EndRecord.dwRecordSize = kRecordSize;
    m_EndRecord.dwIndexRecordSize = m_dwIndexRecordSize;

    m_baRecord = QByteArray(int(kRecordSize), 0);
    if (m_baRecord.size() != int(kRecordSize)) {
        LogText(QObject::tr("Not enough memory for file record!"), LOG_ERROR);
        return false;
    }
    return true;
}

// ---- the MFT's own data ------------------------------------------------------------

bool CPartNtfsBackup::ReadMft(qint64 offset, char* buffer, qint64 length)
{
    // The MFT is a file like any other and may be fragmented: its bytes are
    // found through its own run list, collected from record 0.
    const qint64 cs = m_dwClusterSize;
    qint64 vcn = 0;
    for (const RunPair& run : m_vecMftRuns) {
        if (length <= 0) break;
        const qint64 runStart = vcn * cs;
        const qint64 runEnd = (vcn + run.length) * cs;
        vcn += run.length;
        if (offset >= runEnd) continue;
        const qint64 n = std::min(length, runEnd - offset);
        if (run.isHole()) {
            std::memset(buffer, 0, size_t(n));
        } else if (m_pDevice->ReadAt(run.lcn * cs + (offset - runStart), buffer, n) != n) {
            return false;
        }
        buffer += n;
        offset += n;
        length -= n;
    }
    return length <= 0;
}

bool CPartNtfsBackup::CollectMftExtents(const FileRecord& record0, const Attribute& data)
{
    m_vecMftRuns.clear();
    QVector<RunPair> pairs;
    if (!DecodeRunList(data, RunListTolerance::Strict, pairs, kMftMft) || pairs.isEmpty()) {
        LogText(QObject::tr("Get runlist failed!"), LOG_ERROR);
        return false;
    }
    m_vecMftRuns = pairs;
    qint64 covered = 0;
    for (const RunPair& p : pairs) covered += p.length;

    // A large, fragmented MFT keeps the rest of its run list in extension
    // records named by its attribute list.
    Attribute list;
    if (!FindAttribute(record0, kAttrAttributeList, &list)) return true;
    QByteArray value;
    if (list.isNonResident()) {
        const qint64 size = list.dataSize();
        if (size <= 0 || size > (1 << 24)) return true;
        value = QByteArray(int(size), 0);
        VolumeSource source(m_pDevice);
        RunReader reader(&source, list, m_dwClusterSize);
        quint32 done = 0;
        if (!reader.BuildRuns() || !reader.Read(0, value.data(), quint32(size), done) || done != quint32(size)) {
            LogText(reader.ErrorText(), LOG_ERROR);
            return false;
        }
    } else {
        value = QByteArray(reinterpret_cast<const char*>(list.value()), int(list.valueLength()));
    }
    QVector<AttrListEntry> entries;
    ParseAttributeList(reinterpret_cast<const uchar*>(value.constData()), quint32(value.size()), &entries);
    for (const AttrListEntry& e : entries) {
        if (e.type != kAttrData || !e.name.isEmpty() || e.lowestVcn <= 0) continue;
        if (e.lowestVcn < covered) continue;
        if (e.lowestVcn > covered) break; // a gap: the MFT ends where its runs are known
        const quint32 ext = quint32(RefNumber(e.mftRef));
        QByteArray rec(int(kRecordSize), 0);
        if (!ReadMft(qint64(ext) * kRecordSize, rec.data(), kRecordSize) || !HasFileMagic(rec.constData())
            || !ApplyFixups(reinterpret_cast<uchar*>(rec.data()), kRecordSize)) {
            LogText(QObject::tr("Read MFT record failed!"), LOG_ERROR);
            return false;
        }
        FileRecord extRec(rec.data(), kRecordSize);
        AttributeWalker walker(extRec);
        Attribute a;
        bool found = false;
        while (walker.Next(&a)) {
            if (a.type() != kAttrData || !a.isNonResident() || a.lowestVcn() != e.lowestVcn) continue;
            QVector<RunPair> more;
            if (!DecodeRunList(a, RunListTolerance::Strict, more, kMftMft)) break;
            for (const RunPair& p : more) covered += p.length;
            m_vecMftRuns += more;
            found = true;
            break;
        }
        if (!found) {
            LogText(QObject::tr("Get runlist failed!"), LOG_ERROR);
            return false;
        }
    }
    return true;
}

bool CPartNtfsBackup::ReadMftLayout()
{
    const qint64 pos = m_llMftLcn * m_dwClusterSize;
    if (m_llMftLcn <= 0 || pos / m_dwClusterSize != m_llMftLcn
        || m_pDevice->ReadAt(pos, m_baRecord.data(), kRecordSize) != kRecordSize) {
        LogText(QObject::tr("Read MFT record failed!"), LOG_ERROR);
        return false;
    }
    if (!HasFileMagic(m_baRecord.constData())) {
        LogText(QObject::tr("Incorrect MFT record!"), LOG_ERROR);
        return false;
    }
    // Parse a fixed-up copy: the run list may cross the update sequence slot.
    QString why;
    QByteArray fixed = FixedUpCopy(reinterpret_cast<const uchar*>(m_baRecord.constData()), kRecordSize, &why);
    if (fixed.isEmpty()) {
        LogText(QObject::tr("Set fix up failed!"), LOG_ERROR);
        return false;
    }
    FileRecord rec(fixed.data(), kRecordSize);

    quint64 count = 0xFFFFFFFFu;
    bool haveData = false;
    bool haveBitmap = false;
    AttributeWalker walker(rec);
    Attribute a;
    while (walker.Next(&a)) {
        if (a.type() == kAttrBitmap && a.name().isEmpty()) {
            haveBitmap = true;
            if (a.isNonResident()) {
                if (a.lowestVcn() != 0) continue;
                const qint64 alloc = a.allocatedSize();
                if (alloc <= 0 || alloc > (qint64(1) << 28)) {
                    LogText(QObject::tr("Incorrect MFT counts!"), LOG_ERROR);
                    return false;
                }
                count = std::min<quint64>(count, 8 * quint64(quint32(a.dataSize())));
                m_baMftBitmap = QByteArray(int(alloc), 0);
                if (m_baMftBitmap.size() != int(alloc)) {
                    LogText(QObject::tr("Allocate memory failed MBM!"), LOG_ERROR);
                    return false;
                }
                VolumeSource source(m_pDevice);
                RunReader reader(&source, a, m_dwClusterSize);
                quint32 done = 0;
                if (!reader.BuildRuns() || !reader.Read(0, m_baMftBitmap.data(), quint32(alloc), done)) {
                    LogText(reader.ErrorText(), LOG_ERROR);
                    return false;
                }
            } else {
                m_baMftBitmap = QByteArray(reinterpret_cast<const char*>(a.value()), int(a.valueLength()));
                count = std::min<quint64>(count, 8 * quint64(a.valueLength()));
            }
        } else if (a.type() == kAttrData && a.isNonResident() && a.name().isEmpty() && a.lowestVcn() == 0) {
            if (!CollectMftExtents(rec, a)) return false;
            count = std::min<quint64>(count, quint64(a.allocatedSize()) / kRecordSize);
            haveData = true;
        }
    }
    // Without its bitmap every record would look unused and the image
    // would hold no file at all.
    if (count == 0xFFFFFFFFu || !haveData || !haveBitmap || count == 0) {
        LogText(QObject::tr("Incorrect MFT counts!"), LOG_ERROR);
        return false;
    }
    m_dwRecordCount = quint32(count);
    return true;
}

bool CPartNtfsBackup::IsRecordUnused(quint32 mftNo) const
{
    // A record past the bitmap's end is one the volume never allocated.
    const quint32 byte = mftNo / 8;
    if (byte >= quint32(m_baMftBitmap.size())) return true;
    return (uchar(m_baMftBitmap.at(int(byte))) & (1u << (mftNo % 8))) == 0;
}

bool CPartNtfsBackup::WriteMftBitmap()
{
    m_EndRecord.llMftBitmapPos = m_pImage->Pos();
    m_pImage->WriteBytes(qCompress(m_baMftBitmap));
    if (m_pImage->HasError()) {
        LogText(WithReason(QObject::tr("Write image failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartNtfsBackup::AllocMftBuffer()
{
    if (m_pMftBuffer) return true;
    // The MFT is read through a window as large as memory allows (up to the
    // cap), halving on failure: a small window only means more reads.
    const qint64 whole = qint64(m_dwRecordCount) * kRecordSize;
    qint64 records = std::min(whole, kMaxMftBuffer) / kRecordSize;
    for (int k = 0;; ++k) {
        const qint64 size = (records >> k) * kRecordSize;
        if (size < qint64(kRecordSize)) {
            LogText(QObject::tr("Not memory enough for MFT!"), LOG_ERROR);
            return false;
        }
        m_pMftBuffer = new (std::nothrow) char[size_t(size)];
        if (m_pMftBuffer) {
            m_llMftBufferSize = size;
            m_llMftBufferStart = -1;
            m_llMftBufferFill = 0;
            return true;
        }
        LogText(QObject::tr("Can't allocate %1 bytes memory, set less memory!").arg(size), LOG_NOTICE);
    }
}

bool CPartNtfsBackup::LoadRecord(quint32 mftNo)
{
    // Records are asked for in order, so the window is refilled from the
    // asked record on whenever it falls outside.
    const qint64 offset = qint64(mftNo) * kRecordSize;
    if (m_llMftBufferStart < 0 || offset < m_llMftBufferStart
        || offset + kRecordSize > m_llMftBufferStart + m_llMftBufferFill) {
        const qint64 total = qint64(m_dwRecordCount) * kRecordSize;
        const qint64 fill = std::min(m_llMftBufferSize, total - offset);
        m_llMftBufferStart = -1;
        if (fill < qint64(kRecordSize) || !ReadMft(offset, m_pMftBuffer, fill)) {
            LogText(QObject::tr("Read partition failed!"), LOG_ERROR);
            return false;
        }
        m_llMftBufferStart = offset;
        m_llMftBufferFill = fill;
    }
    std::memcpy(m_baRecord.data(), m_pMftBuffer + (offset - m_llMftBufferStart), kRecordSize);
    return true;
}

// ---- the info list and the choice of records --------------------------------------

bool CPartNtfsBackup::OpenPreviousInfo(ImageFile& prev, quint32& prevCount)
{
    const QString path = m_Header.strPrevFileName;
    ImageRecords records;
    const VolumeCheck check = prev.OpenVolume(path, records);
    if (check == VolumeCheck::NotRegularFile) {
        LogText(QObject::tr(NotRegularImageText()).arg(path), LOG_ERROR);
        return false;
    }
    if (check == VolumeCheck::OpenFailed) {
        LogText(QObject::tr("Open %1 file failed!").arg(path), LOG_ERROR);
        return false;
    }
    // The file must still be the image the header names as the previous one.
    if (check != VolumeCheck::Ok || !IsNamedPreviousImage(records.header)) {
        LogText(QObject::tr("%1 file is invalide!").arg(path), LOG_ERROR);
        return false;
    }
    const VolumeEndRecord& end = records.end;
    if (end.llMftInfoPos <= 0) {
        LogText(QObject::tr("%1 is invalide image file!").arg(path), LOG_ERROR);
        return false;
    }
    if (!prev.Seek(end.llMftInfoPos, 0)) {
        LogText(QObject::tr("Seek %1 file failed!").arg(path), LOG_ERROR);
        return false;
    }
    prevCount = end.dwRecordCount;
    return true;
}

bool CPartNtfsBackup::ScanMft()
{
    m_EndRecord.llMftInfoPos = m_pImage->Pos();
    if (!AllocMftBuffer()) return false;

    const quint32 count = m_dwRecordCount;
    m_vecNumbers.clear();
    m_vecNumbers.reserve(int(std::min<quint32>(count, 1u << 24)));

    const bool incremental = !m_Header.strPrevFileName.isEmpty() && m_Header.wLevel > 0;
    ImageFile prev;
    quint32 prevCount = 0;
    QVector<bool> chosen;
    QVector<quint32> baseOf;
    QVector<quint32> parentOf;
    QVector<QPair<quint32, quint32>> linked; // (hard-linked record, one of its folders)
    QVector<qint64> changeTime;              // $STANDARD_INFORMATION's record change time
    qint64 latestOld = 0;                    // latest time the previous info list holds
    const qint64 now = FileTimeFromMSecs(QDateTime::currentMSecsSinceEpoch());
    if (incremental) {
        if (!OpenPreviousInfo(prev, prevCount)) return false;
        chosen.fill(false, int(count));
        baseOf.fill(0, int(count));
        parentOf.fill(0xFFFFFFFFu, int(count));
        changeTime.fill(0, int(count));
    }

    // The list is written once every record has been read: a file spread
    // over several records has its name, times and size gathered onto its
    // base record's entry.
    QVector<MftInfoRecord> infos(static_cast<qsizetype>(count));
    QVector<quint8> found(qsizetype(count), 0);
    QVector<qint64> allocatedOf(qsizetype(count), 0);
    QVector<quint32> extensionOf(qsizetype(count), 0);
    QBitArray used(static_cast<qsizetype>(count));
    for (quint32 i = 0; i < count; ++i) {
        if (!LoadRecord(i)) return false;
        const bool isFile = HasFileMagic(m_baRecord.constData());
        const bool inUse = isFile && !IsRecordUnused(i);
        used.setBit(int(i), inUse);
        MftInfoRecord& info = infos[int(i)];
        info.nMftNo = qint32(i);
        if (!inUse) continue;
        const QByteArray fixed = FixedUpCopy(reinterpret_cast<const uchar*>(m_baRecord.constData()), kRecordSize);
        if (fixed.isEmpty()) continue;
        found[int(i)] = FillFromFixed(fixed, info, &allocatedOf[int(i)]);
        const FileRecord rec(const_cast<char*>(fixed.constData()), kRecordSize);
        const quint32 base = RefLow32(rec.baseRecord());
        if (base != 0 && base < count && base != i) extensionOf[int(i)] = base;
        if (incremental) {
            if (extensionOf[int(i)]) baseOf[int(i)] = base;
            Attribute si;
            StandardInfo times;
            if (FindAttribute(rec, kAttrStandardInformation, &si) && ReadStandardInfo(si, &times))
                changeTime[int(i)] = times.mftChangeTime;
            const QVector<FileNameInfo> names = ReadFileNames(rec);
            int longNames = 0;
            for (const FileNameInfo& fn : names) {
                if (fn.parentLow32() != i && fn.parentLow32() < count && !IsRecordUnused(fn.parentLow32()))
                    parentOf[int(i)] = fn.parentLow32();
                if (!fn.isDos()) ++longNames;
            }
            if (longNames > 1)
                for (const FileNameInfo& fn : names)
                    if (!fn.isDos() && fn.parentLow32() < count) linked.append(qMakePair(i, fn.parentLow32()));
        }
    }
    // An extension record is no file of its own: its entry is that of an
    // unused record (number only, null name), which the scan leaves out.
    for (quint32 i = 0; i < count; ++i) {
        const quint32 base = extensionOf[int(i)];
        if (!base) continue;
        if (used.testBit(int(base)) && extensionOf[int(base)] == 0)
            MergeExtension(infos[int(base)], found[int(base)], allocatedOf[int(base)], infos[int(i)], found[int(i)],
                           allocatedOf[int(i)]);
        infos[int(i)] = MftInfoRecord();
        infos[int(i)].nMftNo = qint32(i);
    }

    for (quint32 i = 0; i < count; ++i) {
        const bool inUse = used.testBit(int(i));
        const MftInfoRecord& info = infos[int(i)];
        m_pImage->WriteMftInfo(info);

        if (!incremental) {
            m_vecNumbers.append(qint32(i));
            continue;
        }
        if (i >= prevCount) {
            chosen[int(i)] = true;
            continue;
        }
        MftInfoRecord old;
        prev.ReadMftInfo(old);
        if (prev.Damaged()) {
            LogText(prev.DamageText(), LOG_ERROR);
            return false;
        }
        if (old.nMftNo != qint32(i)) {
            LogText(QObject::tr("%1 file's' mft info's mft no invalid!").arg(m_Header.strPrevFileName), LOG_ERROR);
            return false;
        }
        // A time past the present is a wrong clock, not a bound.
        for (qint64 t : {old.llCreateTime, old.llModifyTime})
            if (t > latestOld && t <= now) latestOld = t;
        if (!inUse || i < kAlwaysStored || !IsUnchangedMftInfo(info, allocatedOf[int(i)], old)) chosen[int(i)] = true;
    }
    if (m_pImage->HasError()) {
        LogText(WithReason(QObject::tr("Write image failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    if (incremental) {
        // A name removed from a file that keeps another one leaves its entry
        // alike (times, last name, folder); its record's change time is what
        // shows it. Every time in the previous list predates that image, so
        // a record changed later is newer than all of them.
        for (quint32 i = kAlwaysStored; i < count; ++i)
            if (changeTime[int(i)] > latestOld) chosen[int(i)] = true;
        // The folder of a changed file keeps copies of its times and sizes in
        // its index: store the folder too, so the restored index agrees.
        for (quint32 i = kAlwaysStored; i < count; ++i)
            if (chosen[int(i)] && parentOf[int(i)] < count) chosen[int(parentOf[int(i)])] = true;
        // A folder that changed may have gained or lost a name of a file with
        // several names, which the file's own entry does not show.
        for (const QPair<quint32, quint32>& l : linked)
            if (chosen[int(l.second)]) chosen[int(l.first)] = true;
        // A file spread over several records is stored whole: its base record
        // and extension records describe one run list and one attribute list.
        for (quint32 i = 0; i < count; ++i)
            if (baseOf[int(i)] && chosen[int(i)]) chosen[int(baseOf[int(i)])] = true;
        for (quint32 i = 0; i < count; ++i)
            if (baseOf[int(i)] && chosen[int(baseOf[int(i)])]) chosen[int(i)] = true;
        for (quint32 i = 0; i < count; ++i)
            if (chosen[int(i)]) m_vecNumbers.append(qint32(i));
    }
    return true;
}

// ---- the record stream ------------------------------------------------------------

bool CPartNtfsBackup::BackupFiles()
{
    if (!ScanMft()) return false;
    if (m_vecNumbers.isEmpty()) {
        LogText(QObject::tr("Backup MFT no list is empty"), LOG_ERROR);
        return false;
    }
    m_EndRecord.llMftNumbersPos = m_pImage->Pos();
    m_pImage->WriteMftNumbers(m_vecNumbers);
    if (m_pImage->HasError()) {
        LogText(WithReason(QObject::tr("Write image failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }

    LogText(QObject::tr("Start backup files ..."), LOG_NOTICE);
    ShowProcState(QObject::tr("Start backup files ..."));
    // Everything written to volume 0 so far counts towards its split size.
    m_llVolumeBytes = m_pImage->Pos();

    m_pData = new (std::nothrow) CNtfsBackupData(this);
    if (!m_pData) {
        LogText(QObject::tr("Allocate memory failed NBD!"), LOG_ERROR);
        return false;
    }
    if (!m_pData->InitCompressor()) {
        LogText(m_pData->ErrorText(), LOG_ERROR);
        return false;
    }

    m_EndRecord.dwRecordCount = m_dwRecordCount;
    m_EndRecord.llBodyPos = m_pImage->Pos();
    m_EndRecord.bLastVolume = 1;
    m_SwapRule.Reset();
    // The records are judged as a restore of the image will judge them.
    NtfsRecordCheck::Volume volume;
    volume.clusterSize = m_dwClusterSize;
    volume.recordSize = kRecordSize;
    volume.clusters = m_Partition.llLength / m_dwClusterSize;
    volume.highestInUse = HighestRecordInUse(m_baMftBitmap, m_dwRecordCount);
    m_Check = NtfsRecordCheck(volume);

    for (qint32 n : m_vecNumbers) {
        const quint32 mftNo = quint32(n);
        if (!LoadRecord(mftNo)) return false;
        if (!WriteRecord(mftNo, m_baRecord.constData(), kRecordSize)) return false;
        if (HasFileMagic(m_baRecord.constData()) && !IsRecordUnused(mftNo) && !ProcessRecord(mftNo)) return false;
    }
    if (!m_pData->WriteStreamEnd()) {
        if (!m_pData->ErrorText().isEmpty()) LogText(m_pData->ErrorText(), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartNtfsBackup::WriteRecord(quint32 mftNo, const char* record, quint32 length)
{
    if (!Progress(kRecordSize)) return false;
    if (!m_pData->WriteRecord(mftNo, record, length)) {
        if (!m_pData->ErrorText().isEmpty()) LogText(m_pData->ErrorText(), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartNtfsBackup::ProcessRecord(quint32 mftNo)
{
    m_baFixed = m_baRecord;
    if (!ApplyFixups(reinterpret_cast<uchar*>(m_baFixed.data()), kRecordSize)) {
        LogText(QObject::tr("Set fix up failed!"), LOG_ERROR);
        return false;
    }
    FileRecord rec(m_baFixed.data(), kRecordSize);
    m_CurrentKind = m_SwapRule.Observe(mftNo, rec);
    // A record the file system cannot read is stored as it is, but the user
    // learns now that a restore will refuse it, not when the image is needed.
    const QString fault = m_Check.Fault(rec, mftNo);
    if (!fault.isEmpty())
        LogText(QObject::tr("%1 A restore of this image will refuse it: check the source volume with chkdsk and back "
                            "it up again.").arg(fault),
                LOG_WARNING);

    AttributeWalker walker(rec);
    Attribute a;
    while (walker.Next(&a)) {
        if (a.isNonResident()) {
            if (!HandleAttribute(mftNo, a)) return false;
        } else if (a.type() == kAttrFileName) {
            FileNameInfo name;
            if (ReadFileName(a, &name)) OnFileName(mftNo, name);
        }
    }
    // An image whose record the restore could not walk is no backup.
    if (!walker.ok()) {
        LogText(QObject::tr("MFT record %1 is damaged: %2!").arg(mftNo).arg(walker.error()), LOG_ERROR);
        return false;
    }
    return true;
}

void CPartNtfsBackup::OnFileName(quint32 mftNo, const FileNameInfo& name)
{
    Q_UNUSED(mftNo);
    if (name.name.isEmpty() || name.isDos()) return;
    m_strLastName = name.name;
    m_strCurFileName = name.name;
    m_bStoredRaw = IsStoredRaw(name.name);
    ShowFileName(name.name);
}

bool CPartNtfsBackup::HandleAttribute(quint32 mftNo, const Attribute& attribute)
{
    const StreamItem item = AttributeStreamItem(attribute, mftNo, m_CurrentKind != SwapFileKind::None);
    if (item == StreamItem::Skipped) return true;
    if (item != StreamItem::DataSet) {
        if (item == StreamItem::BootBlock && !WriteBootBlock(attribute.allocatedSize())) return false;
        return attribute.allocatedSize() <= 0 || Progress(attribute.allocatedSize());
    }
    if (!AttributeHasDataSet(attribute, mftNo, kImageVersion)) return true;
    if (!m_pData->BackupAttribute(attribute, mftNo)) {
        if (!m_pData->ErrorText().isEmpty()) LogText(m_pData->ErrorText(), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartNtfsBackup::WriteBootBlock(qint64 size)
{
    if (size <= 0 || size > kMaxBootBlock || size > m_pDevice->Size()) {
        LogText(QObject::tr("Incorrect boot file size %1!").arg(size), LOG_ERROR);
        return false;
    }
    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to 0 offset failed!"), LOG_ERROR);
        return false;
    }
    QByteArray bytes(int(size), 0);
    for (qint64 at = 0; at < size;) {
        const qint64 piece = std::min<qint64>(m_nBufferSize, size - at);
        if (m_pDevice->Read(bytes.data() + at, piece) != piece) {
            LogText(QObject::tr("Read partition failed!"), LOG_ERROR);
            return false;
        }
        at += piece;
    }
    if (!m_pData->WriteBootBlock(qCompress(bytes))) {
        if (!m_pData->ErrorText().isEmpty()) LogText(m_pData->ErrorText(), LOG_ERROR);
        return false;
    }
    return true;
}
