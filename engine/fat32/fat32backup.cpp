// FAT32 backup. The image body is not a copy of the volume's clusters but
// the directory tree in walk order: each directory's 32-byte entries as they
// are on disk, and after each file entry that file's data as one data set,
// read along its cluster chain. A restore rebuilds the FAT and lays the data
// out afresh, so free clusters and fragmentation are not carried over.
#include "engine/fat32/fat32backup.h"

#include "TamsorCompress/TamsorCompress.h"
#include "disk/volumedevice.h"
#include "ondisk/fat32boot.h"

#include <QByteArray>
#include <QObject>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using namespace fat32;

namespace {

// FAT allows a directory at most 65,536 entries.
constexpr qint64 kMaxDirectoryBytes = 65536LL * kEntrySize;

bool IsPowerOfTwo(quint32 v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

// ---------------------------------------------------------------- MemoryBuffer

MemoryBuffer::MemoryBuffer() : size(0), data(nullptr), position(0) {}

MemoryBuffer::~MemoryBuffer()
{
    delete[] data;
}

bool MemoryBuffer::Allocate(int n)
{
    delete[] data;
    data = nullptr;
    size = 0;
    position = 0;
    if (n < 0)
        return false;
    data = new (std::nothrow) char[size_t(n) + 1];
    if (!data)
        return false;
    size = n;
    return true;
}

int MemoryBuffer::Read(void* destination, unsigned n)
{
    if (unsigned(position) >= unsigned(size))
        return 0;
    n = std::min(n, unsigned(size - position));
    std::memcpy(destination, data + position, n);
    position += int(n);
    return int(n);
}

int MemoryBuffer::Write(const void* source, unsigned n)
{
    if (unsigned(position) >= unsigned(size))
        return 0;
    n = std::min(n, unsigned(size - position));
    std::memcpy(data + position, source, n);
    position += int(n);
    return int(n);
}

bool MemoryBuffer::Seek(int offset, int whence)
{
    qint64 target;
    switch (whence) {
    case 0:
        target = offset;
        break;
    case 1:
        target = qint64(position) + offset;
        break;
    case 2:
        if (offset > 0)
            return false;
        target = qint64(size) + offset;
        break;
    default:
        return false;
    }
    if (target < 0 || target > size)
        return false;
    position = int(target);
    return true;
}

// ---------------------------------------------------------------- CPartFat32Backup

CPartFat32Backup::CPartFat32Backup(EngineJob& job)
    : CPartBackup(job)
    , m_llFatOffset(0)
    , m_dwFatBytes(0)
    , m_llDataStart(0)
    , m_dwRootCluster(0)
    , m_llRootPos(0)
    , m_dwClusterSize(0)
    , m_dwBytesPerSector(0)
    , m_dwReadInCluster(0)
    , m_pCompress(nullptr)
    , m_pFat(nullptr)
    , m_dwClusterCount(0)
    , m_Codec("GBK")
{
    std::memset(m_BootSector, 0, sizeof m_BootSector);
}

CPartFat32Backup::~CPartFat32Backup()
{
    delete m_pCompress;
    delete m_pFat;
}

bool CPartFat32Backup::ReportProgress(qint64 bytes)
{
    if (!m_Job.Progress(bytes)) {
        LogText(m_Job.CancelText(QObject::tr("User cancel backup!")), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFat32Backup::Backup()
{
    if (!m_pDevice || !m_pImage || !m_pBuffer)
        return false;
    // An increment copies the whole volume, but still names the image it extends.
    if (!CheckPreviousImage())
        return false;
    m_nCompressLevel = m_Options.byCompressLevel;
    LogText(QObject::tr("Get boot code information"), LOG_NOTICE);
    ShowProcState(QObject::tr("Get boot code information"));

    if (m_nCompressLevel != 0) {
        if (m_nCompressLevel >= COMPRESS_FAST && m_nCompressLevel <= COMPRESS_HIGH)
            m_pCompress = new (std::nothrow) TamsorCompress(m_nCompressLevel);
        if (!m_pCompress || !m_pCompress->ok) {
            LogText(QObject::tr("Initialize compress failed!"), LOG_ERROR);
            return false;
        }
    }

    // The boot area goes first, compressed whole; the FAT is only read, never
    // stored: a restore builds a new one from the chains it lays out.
    if (!ReadBootArea() || !ReadFat())
        return false;

    m_EndRecord.llBodyPos = m_pImage->Pos();
    m_pWriter.reset(new (std::nothrow) DataSetWriter(MakeDataSetWriter()));
    if (!m_pWriter) {
        LogText(QObject::tr("Not enough memory!"), LOG_ERROR);
        return false;
    }
    // Guards the walk against directories that are their own ancestors.
    m_setDirClusters.clear();

    if (!BackupDirectory(0))
        return false;

    m_EndRecord.bLastVolume = 1;
    if (!WriteEndRecord() || !CloseImage())
        return false;
    LogText(QObject::tr("Backup success!"), LOG_NOTICE);
    return true;
}

bool CPartFat32Backup::ReadBootArea()
{
    m_EndRecord.llBootBlockPos = m_pImage->Pos();
    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to zero failed!"), LOG_ERROR);
        return false;
    }
    QByteArray area(kBootAreaSize, '\0');
    if (m_pDevice->Read(area.data(), kBootAreaSize) != kBootAreaSize) {
        LogText(QObject::tr("Read partition failed!"), LOG_ERROR);
        return false;
    }
    std::memcpy(m_BootSector, area.constData(), sizeof m_BootSector);

    BootSector boot;
    ReadBootSector(m_BootSector, sizeof m_BootSector, &boot);
    const quint32 bytesPerSector = boot.bytesPerSector;
    const quint32 sectorsPerCluster = boot.sectorsPerCluster;
    const quint32 reservedSectors = boot.reservedSectors;
    const quint32 fatCount = boot.fatCount;
    const quint32 fatSectors = boot.fatSectors32;
    const quint32 totalSectors = boot.totalSectors();
    m_dwRootCluster = boot.rootCluster;

    m_dwBytesPerSector = bytesPerSector;
    m_dwClusterSize = sectorsPerCluster * bytesPerSector;
    m_llFatOffset = qint64(reservedSectors) * bytesPerSector;
    m_dwFatBytes = quint32(qMin<quint64>(quint64(fatSectors) * bytesPerSector, UINT_MAX));
    // Layout: reserved sectors (boot, FSInfo, backup boot), then the FAT
    // copies, then the clusters, numbered from 2.
    m_llDataStart = m_llFatOffset + qint64(fatCount) * m_dwFatBytes;

    // Everything below is read from the partition and walked: numbers that
    // no FAT32 volume can have would send the walk outside it.
    const qint64 volumeBytes = qint64(totalSectors) * bytesPerSector;
    bool valid = (bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048
                  || bytesPerSector == 4096)
        && IsPowerOfTwo(sectorsPerCluster) && m_dwClusterSize <= 65536 && reservedSectors != 0 && fatCount != 0
        && fatSectors != 0 && quint64(fatSectors) * bytesPerSector <= quint64(INT_MAX)
        && m_llDataStart < volumeBytes && m_dwRootCluster >= kFirstDataCluster;
    if (valid) {
        const qint64 dataClusters = (volumeBytes - m_llDataStart) / m_dwClusterSize;
        // The usable count is what both the data area and the FAT can hold;
        // 0x0FFFFFF5 and up are reserved values, not cluster numbers.
        const qint64 fatClusters = qint64(m_dwFatBytes / 4) - 2;
        m_dwClusterCount = quint32(std::clamp<qint64>(std::min(dataClusters, fatClusters), 0, 0x0FFFFFF5));
        valid = m_dwClusterCount != 0 && IsDataCluster(m_dwRootCluster);
    }
    if (!valid) {
        LogText(QObject::tr("%1 holds no valid FAT32 boot sector!").arg(m_strPartition), LOG_ERROR);
        return false;
    }
    m_llRootPos = ClusterPos(m_dwRootCluster);
    m_EndRecord.dwClusterSize = m_dwClusterSize;
    m_EndRecord.dwBytesPerSector = m_dwBytesPerSector;

    // Only the directory stream counts towards the split size, so the boot
    // area never forces a new volume before the first entry.
    m_llVolumeBytes = 0;
    m_pImage->WriteBytes(qCompress(area));
    if (m_pImage->HasError()) {
        LogText(WithReason(QObject::tr("Write file failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    return true;
}

// The first FAT is read whole into memory: every file's chain is followed
// through it, and seeking the device for each link would be slow. The boot
// sector check above keeps its size within an int.
bool CPartFat32Backup::ReadFat()
{
    delete m_pFat;
    m_pFat = new (std::nothrow) MemoryBuffer;
    if (!m_pFat) {
        LogText(QObject::tr("Not enough memory -- fat object"), LOG_ERROR);
        return false;
    }
    if (!m_pFat->Allocate(int(m_dwFatBytes))) {
        LogText(QObject::tr("Not enough memory -- fat"), LOG_ERROR);
        return false;
    }
    if (!m_pDevice->Seek(m_llFatOffset, 0)) {
        LogText(QObject::tr("Seek partition to fat offset failed!"), LOG_ERROR);
        return false;
    }
    quint32 remaining = m_dwFatBytes;
    while (remaining > 0) {
        const quint32 piece = std::min<quint32>(remaining, quint32(m_nBufferSize));
        if (m_pDevice->Read(m_pBuffer, piece) != qint64(piece)) {
            LogText(QObject::tr("Read Fat failed!"), LOG_ERROR);
            return false;
        }
        if (m_pFat->Write(m_pBuffer, piece) != int(piece)) {
            LogText(QObject::tr("Write Fat failed!"), LOG_ERROR);
            return false;
        }
        remaining -= piece;
    }
    if (!m_pFat->Seek(0, 0)) {
        LogText(QObject::tr("Seek Fat failed!"), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFat32Backup::IsDataCluster(quint32 cluster) const
{
    return cluster >= kFirstDataCluster && quint64(cluster) < quint64(m_dwClusterCount) + kFirstDataCluster;
}

qint64 CPartFat32Backup::ClusterPos(quint32 cluster) const
{
    return qint64(cluster - kFirstDataCluster) * qint64(m_dwClusterSize) + m_llDataStart;
}

bool CPartFat32Backup::NextCluster(quint32 cluster, quint32& next)
{
    const qint64 offset = qint64(cluster) * 4;
    if (!m_pFat || offset > qint64(m_pFat->Size()) - 4 || !m_pFat->Seek(int(offset), 0))
        return false;
    unsigned char value[4];
    if (m_pFat->Read(value, 4) != 4)
        return false;
    // The top four bits of an entry are reserved and must be ignored.
    next = GetLe32(value) & kClusterMask;
    return true;
}

// Position 0 means the root; any other is a byte position inside the data
// area, turned back into its cluster.
bool CPartFat32Backup::BackupDirectory(qint64 position)
{
    if (position == 0)
        return BackupDirectoryAt(m_dwRootCluster, true, 0);
    if (position < m_llDataStart || m_dwClusterSize == 0) {
        LogText(QObject::tr("Seek %1 partition failed!").arg(m_strPartition), LOG_ERROR);
        return false;
    }
    const quint32 cluster = quint32((position - m_llDataStart) / m_dwClusterSize) + kFirstDataCluster;
    return BackupDirectoryAt(cluster, false, 1);
}

bool CPartFat32Backup::BackupDirectoryAt(quint32 firstCluster, bool isRoot, int depth)
{
    if (!IsDataCluster(firstCluster)) {
        LogText(QObject::tr("Seek %1 partition failed!").arg(m_strPartition), LOG_ERROR);
        return false;
    }
    if (depth > kMaxDirectoryDepth || m_setDirClusters.contains(firstCluster)) {
        LogText(QObject::tr("The directory at cluster %1 is part of a loop or too deep!").arg(firstCluster), LOG_ERROR);
        return false;
    }
    m_setDirClusters.insert(firstCluster);

    // One cluster of entries at a time; the walk below moves the device
    // position for subdirectories and file data.
    QByteArray cluster(int(m_dwClusterSize), '\0');
    LongName longName;
    quint32 current = firstCluster;
    qint64 walked = 0;
    if (!m_pDevice->Seek(ClusterPos(current), 0)) {
        LogText(QObject::tr("Seek %1 partition failed!").arg(m_strPartition), LOG_ERROR);
        return false;
    }
    if (m_pDevice->Read(cluster.data(), m_dwClusterSize) != qint64(m_dwClusterSize)) {
        LogText(QObject::tr("Read dir entry failed!"), LOG_ERROR);
        return false;
    }
    const quint32 perCluster = m_dwClusterSize / kEntrySize;
    quint32 index = 0;

    for (;;) {
        if (index == perCluster) {
            quint32 next = 0;
            if (!NextCluster(current, next)) {
                LogText(QObject::tr("Read next fat failed!"), LOG_ERROR);
                return false;
            }
            // A directory that fills its last cluster has no end entry on
            // disk; the stream still gets one, so a restore knows it ended.
            if (next >= kEndOfChainMin) {
                m_Entry.Clear();
                return WriteDirEntry();
            }
            walked += m_dwClusterSize;
            if (!IsDataCluster(next) || walked >= kMaxDirectoryBytes) {
                LogText(QObject::tr("Read next fat failed!"), LOG_ERROR);
                return false;
            }
            current = next;
            index = 0;
            if (!m_pDevice->Seek(ClusterPos(current), 0)) {
                LogText(QObject::tr("Seek partition failed!"), LOG_ERROR);
                return false;
            }
            if (m_pDevice->Read(cluster.data(), m_dwClusterSize) != qint64(m_dwClusterSize)) {
                LogText(QObject::tr("Read dir entry failed!"), LOG_ERROR);
                return false;
            }
        }
        std::memcpy(m_Entry.raw, cluster.constData() + index * kEntrySize, kEntrySize);
        ++index;

        // Deleted entries are dropped: a restore writes the directory packed.
        // Everything else is stored as it is, long-name pieces included.
        switch (Classify(m_Entry)) {
        case EntryClass::Deleted:
            break;
        case EntryClass::End:
            m_Entry.Clear();
            return WriteDirEntry();
        case EntryClass::Dot:
            if (!WriteDirEntry())
                return false;
            break;
        case EntryClass::LabelOrLongName:
            if (m_Entry.Attr() == kAttrLongName)
                longName.Add(m_Entry);
            if (!WriteDirEntry())
                return false;
            break;
        case EntryClass::Directory: {
            const quint32 sub = m_Entry.FirstCluster();
            if (!WriteDirEntry() || !BackupDirectoryAt(sub, false, depth + 1))
                return false;
            longName.Clear();
            break;
        }
        case EntryClass::File:
            // The page file keeps its entry but no data: its first cluster
            // is cleared so the restored entry owns none.
            // Its size still counts as done, so progress reaches the end.
            if (IsDroppedPageFile(m_Entry, isRoot, kImageVersion)) {
                if (!ReportProgress(m_Entry.FileSize()))
                    return false;
                m_Entry.SetFirstCluster(0);
                if (!WriteDirEntry())
                    return false;
                longName.Clear();
                break;
            }
            MakeDisplayName(longName);
            longName.Clear();
            {
                const bool withData = HasDataSet(m_Entry, isRoot, kImageVersion);
                const quint32 first = m_Entry.FirstCluster();
                if (!WriteDirEntry())
                    return false;
                if (withData && (!BeginDataSet() || !BackupFileData(first)))
                    return false;
            }
            break;
        }
    }
}

void CPartFat32Backup::MakeDisplayName(const LongName& longName)
{
    const QString name = DisplayName(m_Entry, longName, m_Codec);
    m_bStoredRaw = IsStoredRaw(name);
    ShowFileName(name);
}

// Each entry is one block of the image stream; with check values on, each
// block carries its own, which counts towards the volume's size.
bool CPartFat32Backup::WriteDirEntry()
{
    m_llVolumeBytes += kEntrySize + (m_pImage->Checked() ? kCheckValueSize : 0);
    if (!m_pImage->WriteBlock(reinterpret_cast<const char*>(m_Entry.raw), kEntrySize)) {
        LogText(WithReason(QObject::tr("Write dir entry failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFat32Backup::BeginDataSet()
{
    if (!m_pWriter || !m_pWriter->Begin(m_bStoredRaw)) {
        LogText(WithReason(QObject::tr("Write data set failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFat32Backup::WriteData(const char* piece, quint32 length)
{
    if (m_pWriter->Write(piece, length))
        return true;
    switch (m_pWriter->LastError()) {
    case DataSetError::Seek:
        LogText(QObject::tr("Seek file failed!"), LOG_ERROR);
        break;
    case DataSetError::NextVolume:
        break; // the next volume has told why
    default:
        LogText(WithReason(QObject::tr("Write file failed!"), m_pImage->ErrorText()), LOG_ERROR);
        break;
    }
    return false;
}

bool CPartFat32Backup::CloseDataSet()
{
    if (m_pWriter->Finish())
        return true;
    if (m_pWriter->LastError() == DataSetError::Seek)
        LogText(QObject::tr("Seek file failed!"), LOG_ERROR);
    else
        LogText(WithReason(QObject::tr("Write file failed!"), m_pImage->ErrorText()), LOG_ERROR);
    return false;
}

bool CPartFat32Backup::BackupFileData(quint32 firstCluster)
{
    // The data set holds exactly the file's size: the slack of its last
    // cluster is not kept.
    quint32 remaining = m_Entry.FileSize();
    if (!IsDataCluster(firstCluster) || !m_pDevice->Seek(ClusterPos(firstCluster), 0)) {
        LogText(QObject::tr("Seek partition failed!"), LOG_ERROR);
        return false;
    }
    m_dwReadInCluster = 0;
    quint32 cluster = firstCluster;
    const bool compress = m_nCompressLevel != 0 && !m_bStoredRaw;
    auto write = [this](const char* out, unsigned int outLen) { return WriteData(out, outLen); };
    auto compressFailed = [this] {
        LogText(WithReason(QObject::tr("Compress data failed!"), QString::fromStdString(m_pCompress->ErrorText())),
                LOG_ERROR);
    };

    while (remaining > 0) {
        const quint32 piece = std::min<quint32>(remaining, quint32(m_nBufferSize));
        if (!ReadClusters(m_pBuffer, piece, cluster))
            return false;
        if (compress) {
            const int rc = m_pCompress->CompressAll(m_pBuffer, piece, false, write);
            if (rc == TamsorCompress::kSinkStopped)
                return false;
            if (rc != 0) {
                compressFailed();
                return false;
            }
        } else if (!WriteData(m_pBuffer, piece)) {
            return false;
        }
        if (!ReportProgress(piece))
            return false;
        remaining -= piece;
    }

    if (compress) {
        // The finishing call can hand back more than one buffer.
        const int rc = m_pCompress->CompressAll(nullptr, 0, true, write);
        if (rc == TamsorCompress::kSinkStopped)
            return false;
        if (rc != 0) {
            compressFailed();
            return false;
        }
    }
    return CloseDataSet();
}

bool CPartFat32Backup::ReadClusters(char* buffer, quint32 length, quint32& cluster)
{
    quint32 done = 0;
    while (done < length) {
        if (m_dwReadInCluster == m_dwClusterSize) {
            quint32 next = 0;
            if (!NextCluster(cluster, next)) {
                LogText(QObject::tr("Seek next fat failed!"), LOG_ERROR);
                return false;
            }
            // A chain that ends (or leaves the volume) before the file's size does.
            if (!IsDataCluster(next)) {
                LogText(QObject::tr("Seek partition failed!"), LOG_ERROR);
                return false;
            }
            cluster = next;
            m_dwReadInCluster = 0;
        }
        const qint64 pos = ClusterPos(cluster) + m_dwReadInCluster;
        quint32 span = std::min(length - done, m_dwClusterSize - m_dwReadInCluster);
        m_dwReadInCluster += span;
        // Clusters that follow one another on disk are read in one go.
        while (done + span < length && m_dwReadInCluster == m_dwClusterSize) {
            quint32 next = 0;
            if (!NextCluster(cluster, next) || next != cluster + 1 || !IsDataCluster(next))
                break;
            cluster = next;
            const quint32 take = std::min(length - done - span, m_dwClusterSize);
            span += take;
            m_dwReadInCluster = take;
        }
        if (!m_pDevice->Seek(pos, 0)) {
            LogText(QObject::tr("Seek partition failed!"), LOG_ERROR);
            return false;
        }
        if (m_pDevice->Read(buffer + done, span) != qint64(span)) {
            LogText(QObject::tr("Read partition failed!"), LOG_ERROR);
            return false;
        }
        done += span;
    }
    return true;
}
