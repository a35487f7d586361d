// FAT32 restore. The target gets a new FAT32 of its own size (not the
// source's geometry): a new boot sector, two empty FATs, and then the
// directory stream of the image replayed in order, each directory and file
// placed in the next free clusters and chained as it is written. The
// result is unfragmented, with every cluster number new, so directory
// entries are patched as they pass.
#include "engine/fat32/fatrestore.h"
#include "engine/stagedput.h"

#include "TamsorCompress/TamsorCompress.h"
#include "disk/volumedevice.h"
#include "engine/datasetprefetch.h"
#include "ondisk/fat32boot.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using namespace fat32;

namespace {

constexpr qint64 kNewSector = 512;
// Reserved area of the new volume; the boot sector, FSInfo (1) and the
// backup boot sector (6) lie in it.
constexpr quint32 kReservedSectors = 38;
constexpr qint64 kFatOffset = kReservedSectors * kNewSector; // 19,456
constexpr qint64 kOneSectorPerClusterLimit = 272629759;    // 0x103FFFFF: up to just under 260 MiB
constexpr quint32 kMaxClusters = 0x0FFFFFF0;
// Fewer clusters make every driver take the volume for FAT16 or FAT12.
constexpr quint32 kMinFat32Clusters = 65525;
// Writes to the target are gathered up to this size, so that a run of small
// files costs a few large writes instead of many small ones.
constexpr int kStageSize = 512 * 1024;

} // namespace

CPartFatRestore::CPartFatRestore(QString imagePath, QString target, EngineJob& job, bool restoreMbr)
    : CPartRestore(imagePath, target, job, restoreMbr)
    , m_dwClusterSize(0)
    , m_dwBytesPerSector(0)
    , m_nCompressLevel(0)
    , m_llTargetSize(0)
    , m_llTotalSectors(0)
    , m_pBoot(nullptr)
    , m_wBootLength(0)
    , m_pCompress(nullptr)
    , m_llDirStreamPos(0)
    , m_llFatOffset(kFatOffset)
    , m_dwFatBytes(0)
    , m_llDataStart(0)
    , m_dwNextCluster(1)
    , m_dwClusterCount(0)
    , m_llNeededClusters(0)
    , m_dwNeededFor(0)
    , m_wFsInfoSector(1)
    , m_wBackupBootSector(6)
    , m_pStage(nullptr)
    , m_llStageLen(0)
    , m_llStagePos(0)
    , m_Codec("GBK")
{
}

CPartFatRestore::~CPartFatRestore()
{
    delete m_pCompress;
    delete[] m_pBoot;
    delete[] m_pStage;
}

// ---------------------------------------------------------------- layout

bool CPartFatRestore::ComputeLayout(qint64 totalSectors, quint32 sectorsPerCluster, Layout& layout)
{
    if (totalSectors < 42 || sectorsPerCluster == 0)
        return false;
    // The FAT's size depends on the cluster count, which depends on what is
    // left after the FATs: grow the FAT (f sectors each, two copies) until it
    // holds an entry for every cluster, the two reserved entries included.
    qint64 f = 1;
    auto clustersFor = [&](qint64 fat) { return (totalSectors - kReservedSectors - 2 * fat) / sectorsPerCluster; };
    qint64 clusters = clustersFor(f);
    qint64 needed = (clusters * 4 + 519) / 512 - f;
    while (needed > 0) {
        f += (needed | 2) / 2;
        clusters = clustersFor(f);
        if (clusters < 0)
            return false;
        needed = (clusters * 4 + 519) / 512 - f;
    }
    if (clusters < 1 || clusters > kMaxClusters)
        return false;
    layout.sectorsPerCluster = sectorsPerCluster;
    layout.fatSectors = quint32(f);
    layout.clusters = quint32(clusters);
    layout.dataStart = kFatOffset + 2 * f * kNewSector;
    return true;
}

bool CPartFatRestore::ChooseLayout(qint64 targetBytes, Layout& layout)
{
    // The 32-bit sector count of the boot sector covers 2 TiB; a larger
    // partition gets a file system on its first 2 TiB.
    const qint64 totalSectors = std::min<qint64>(targetBytes / kNewSector, qint64(UINT_MAX));
    quint32 spc = targetBytes > kOneSectorPerClusterLimit ? 8 : 1;
    // Past about 1 TiB eight sectors per cluster give too many clusters.
    while (spc <= 64) {
        if (ComputeLayout(totalSectors, spc, layout))
            return layout.clusters >= kMinFat32Clusters;
        if (totalSectors < 42)
            return false;
        spc *= 2;
    }
    return false;
}

int CPartFatRestore::SectorsPerCluster() const
{
    return m_llTargetSize > kOneSectorPerClusterLimit ? 8 : 1;
}

qint64 CPartFatRestore::ClusterPos(quint32 cluster) const
{
    return qint64(cluster - kFirstDataCluster) * qint64(m_dwClusterSize) + m_llDataStart;
}

void CPartFatRestore::LogTooSmall(quint64 neededClusters, quint64 availableClusters)
{
    LogText(QObject::tr("The partition %1 is too small for this image: it needs %2 clusters of %3 bytes, "
                        "it holds %4!")
                .arg(m_strTarget)
                .arg(neededClusters)
                .arg(m_dwNeededFor ? m_dwNeededFor : m_dwClusterSize)
                .arg(availableClusters),
            LOG_ERROR);
}

// ---------------------------------------------------------------- whole restore

bool CPartFatRestore::RestorePartition()
{
    const bool ok = HoldTarget() && RestoreAll();
    ReleaseTarget();
    return EndRestore(ReportDamage() && ok);
}

bool CPartFatRestore::RestoreAll()
{
    // Everything that can be known before the target is touched is checked
    // first: every volume of the image (a FAT32 increment is a whole copy:
    // no older image is read), and whether its tree fits the new file system.
    if (!CheckChain(false, nullptr) || !CheckTargetFits())
        return false;
    // The read-ahead needs only the image: it starts before the format, and
    // has the first sets ready when the tree is rebuilt. It ends with this
    // function, however it ends.
    const PrefetchScope prefetchScope{this};
    StartPrefetch([](DataSetPrefetch& ahead) { PrefetchWalk(ahead); });

    if (!PreparePartition() || !InitFromEndRecord()
        || !PrepareBootSector())
        return false;
    if (m_dwNeededFor != m_dwClusterSize || m_llNeededClusters > m_dwClusterCount) {
        LogTooSmall(m_llNeededClusters, m_dwClusterCount);
        return false;
    }

    m_dwNextCluster = 1;
    if (!LockPartition())
        return false;

    if (!m_pDevice->Seek(m_llFatOffset, 0)) {
        LogText(QObject::tr("Seek to partition fat offset failed! --- %1").arg(m_llFatOffset), LOG_ERROR);
        return false;
    }
    // Both FATs are cleared whole: whatever the target held before must not
    // read as allocated chains.
    std::memset(m_pBuffer, 0, size_t(m_nBufferSize));
    qint64 remaining = 2 * qint64(m_dwFatBytes);
    while (remaining > 0) {
        const qint64 piece = std::min<qint64>(remaining, m_nBufferSize);
        if (m_pDevice->Write(m_pBuffer, piece) != piece) {
            LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
            return false;
        }
        remaining -= piece;
    }

    // Entries 0 and 1 are no clusters: the first repeats the media byte, the
    // second is an end-of-chain mark (its top bits are the clean flags).
    unsigned char firstEntries[8];
    PutLe32(firstEntries, 0x0FFFFF00u | quint8(m_pBoot[bs::Media]));
    PutLe32(firstEntries + 4, kEndOfChain);
    for (int fat = 0; fat < 2; ++fat) {
        if (!m_pDevice->Seek(m_llFatOffset + qint64(fat) * m_dwFatBytes, 0)) {
            LogText(QObject::tr("Seek partition to fat failed!"), LOG_ERROR);
            return false;
        }
        if (m_pDevice->Write(firstEntries, sizeof firstEntries) != qint64(sizeof firstEntries)) {
            LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
            return false;
        }
    }

    if (!m_pImage->Seek(m_llDirStreamPos, 0)) {
        LogText(QObject::tr("Seek to direntry offset failed! --- %1").arg(m_llDirStreamPos), LOG_ERROR);
        return false;
    }
    m_pReader.reset(new (std::nothrow) DataSetReader(MakeDataSetReader()));
    if (!m_pReader) {
        LogText(QObject::tr("Allocate memory failed!"), LOG_ERROR);
        return false;
    }

    ShowProcState(QObject::tr("Restoring partition ..."));
    const bool rebuilt = RebuildTree(0);
    StopPrefetch();
    // The boot sectors go last, with FSInfo's free count, which is only
    // known once every cluster is placed.
    if (!rebuilt || !WriteBootSectors() || !ReportDamage())
        return false;
    if (!m_pDevice->Flush()) {
        LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
        return false;
    }

    return CheckTargetAndRestoreMbr();
}

bool CPartFatRestore::LoadBootArea(QByteArray& area)
{
    if (!m_pImage->Seek(m_EndRecord.llBootBlockPos, 0)) {
        LogText(QObject::tr("Seek file failed(dbr)! --- %1").arg(m_EndRecord.llBootBlockPos), LOG_ERROR);
        return false;
    }
    QByteArray packed;
    m_pImage->ReadBytes(packed);
    // qUncompress believes the length in front; only 16 KiB is ever right.
    area.clear();
    if (packed.size() > 4) {
        const quint32 expected = GetBe32(packed.constData());
        if (expected == quint32(kBootAreaSize))
            area = qUncompress(packed);
    }
    if (area.size() != kBootAreaSize) {
        LogText(WithReason(QObject::tr("Get Dbr failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFatRestore::CheckTargetFits()
{
    if (!OpenImageFile())
        return false;
    QByteArray area;
    if (!LoadBootArea(area))
        return false;

    qint64 size = 0;
    {
        VolumeDevice probe;
        if (!probe.Open(m_strTarget)) {
            LogText(QObject::tr("Open partition %1 failed!").arg(m_strTarget), LOG_ERROR);
            return false;
        }
        size = probe.Size();
    }
    Layout layout;
    // The same layout the restore will choose, worked out before anything is
    // written, so that a too small target is refused untouched.
    if (!ChooseLayout(size, layout)) {
        LogText(QObject::tr("The partition is too small --- %1!").arg(size / kNewSector), LOG_ERROR);
        return false;
    }
    const quint32 clusterSize = layout.sectorsPerCluster * quint32(kNewSector);
    if (!m_pImage->Seek(m_EndRecord.llBodyPos, 0)) {
        LogText(QObject::tr("Seek to direntry offset failed! --- %1").arg(m_EndRecord.llBodyPos), LOG_ERROR);
        return false;
    }
    quint64 needed = 0;
    if (!CountClusters(clusterSize, needed))
        return false;
    m_llNeededClusters = needed;
    m_dwNeededFor = clusterSize;
    if (needed > layout.clusters) {
        LogTooSmall(needed, layout.clusters);
        return false;
    }
    return true;
}

bool CPartFatRestore::SkipDataSet()
{
    DataSetReader reader = MakeDataSetReader();
    if (reader.Begin() && reader.Skip())
        return true;
    // A volume that could not be opened has said why.
    if (reader.LastError() != DataSetError::NextVolume)
        LogText(QObject::tr("Read file failed!"), LOG_ERROR);
    return false;
}

// Reads the directory stream as RebuildTree does, with nothing written,
// handing each file's data set to the lookahead.
void CPartFatRestore::PrefetchWalk(DataSetPrefetch& ahead)
{
    ImageRecords records;
    if (!ahead.OpenImage(0, records) || !ahead.File().Seek(records.end.llBodyPos, 0))
        return;
    const int level = records.options.byCompressLevel;
    const int version = int(records.header.wVersion);
    int depth = 1; // folders open, the root's included
    DirEntry entry;
    while (depth > 0 && !ahead.Stopped()) {
        if (!ahead.File().ReadBlock(reinterpret_cast<char*>(entry.raw), kEntrySize))
            return;
        switch (Classify(entry)) {
        case EntryClass::End:
            --depth;
            break;
        case EntryClass::Directory:
            if (++depth > kMaxDirectoryDepth + 1)
                return;
            break;
        case EntryClass::File:
            if (HasDataSet(entry, depth == 1, version) && !ahead.DataSet(true, qint64(entry.FileSize()), level))
                return;
            break;
        default:
            break;
        }
    }
}

bool CPartFatRestore::CountClusters(quint32 clusterSize, quint64& needed)
{
    // Walks the directory stream as RebuildTree will, without writing:
    // a directory of n entries takes n / (entries per cluster) + 1 clusters
    // (its terminator needs a slot), a file its size rounded up.
    const quint64 perCluster = clusterSize / kEntrySize;
    QVector<quint64> open{0}; // entries of each directory still being read
    DirEntry entry;
    needed = 0;
    for (;;) {
        if (!m_pImage->ReadBlock(reinterpret_cast<char*>(entry.raw), kEntrySize)) {
            LogText(QObject::tr("Read file direntry failed!"), LOG_ERROR);
            return false;
        }
        // Every folder below the root starts with "." and "..", which the
        // restore points at the new clusters; without them the folder is damaged.
        if (open.size() > 1 && open.last() < 2
            && !(open.last() == 0 ? IsDotEntry(entry) : IsDotDotEntry(entry))) {
            LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
            return false;
        }
        if (entry.First() == 0) {
            needed += open.last() / perCluster + 1;
            open.removeLast();
            if (open.isEmpty()) {
                // The tree ends where the image does: a damaged entry that
                // closes folders early would otherwise drop the rest unnoticed.
                if (!m_EndRecord.bLastVolume || m_pImage->Pos() != m_pImage->Size() - kVolumeEndRecordSize) {
                    LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
                    return false;
                }
                return true;
            }
            continue;
        }
        ++open.last();
        switch (Classify(entry)) {
        case EntryClass::Directory:
            if (open.size() > kMaxDirectoryDepth) {
                LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
                return false;
            }
            open.append(0);
            break;
        case EntryClass::File:
            if (HasDataSet(entry, open.size() == 1, m_Header.wVersion)) {
                needed += (quint64(entry.FileSize()) + clusterSize - 1) / clusterSize;
                if (!SkipDataSet())
                    return false;
            }
            break;
        default:
            break;
        }
    }
}

bool CPartFatRestore::InitFromEndRecord()
{
    m_dwClusterSize = m_EndRecord.dwClusterSize;
    m_dwBytesPerSector = m_EndRecord.dwBytesPerSector;
    m_llDirStreamPos = m_EndRecord.llBodyPos;
    if (!m_pDevice->Seek(0, 2)) {
        LogText(QObject::tr("Seek partition to end failed!"), LOG_ERROR);
        return false;
    }
    m_llTargetSize = m_pDevice->Pos();
    // The new file system has 512-byte sectors whatever the source had.
    m_llTotalSectors = m_llTargetSize / kNewSector;
    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to start failed!"), LOG_ERROR);
        return false;
    }
    m_nCompressLevel = m_Options.byCompressLevel;
    return true;
}

bool CPartFatRestore::PrepareBootSector()
{
    if (!BuildBootSector())
        return false;
    if (m_nCompressLevel != 0) {
        delete m_pCompress;
        m_pCompress = nullptr;
        if (m_nCompressLevel >= COMPRESS_FAST && m_nCompressLevel <= COMPRESS_HIGH)
            m_pCompress = new (std::nothrow) TamsorCompress(m_nCompressLevel);
        if (!m_pCompress || !m_pCompress->ok) {
            LogText(QObject::tr("Init compress faild!"), LOG_ERROR);
            return false;
        }
    }
    if (!m_pStage)
        m_pStage = new (std::nothrow) char[kStageSize];
    if (!m_pStage) {
        LogText(QObject::tr("Allocate memory failed!"), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFatRestore::BuildBootSector()
{
    QByteArray area;
    if (!LoadBootArea(area))
        return false;
    delete[] m_pBoot;
    m_pBoot = new (std::nothrow) char[kBootAreaSize];
    if (!m_pBoot) {
        LogText(QObject::tr("Not memory enough for dbr!"), LOG_ERROR);
        return false;
    }
    std::memcpy(m_pBoot, area.constData(), kBootAreaSize);
    m_wBootLength = quint16(kBootAreaSize);

    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to 0 failed"), LOG_ERROR);
        return false;
    }
    if (!m_pDevice->IsOpen())
        return false;

    quint16 sectorsPerTrack = 63;
    quint16 heads = 255;
    PlatGeometry geometry;
    if (PlatGetGeometry(m_pDevice->Handle(), geometry)) {
        sectorsPerTrack = quint16(geometry.nSectorsPerTrack);
        heads = quint16(geometry.nTracksPerCylinder);
    }

    Layout layout;
    if (m_llTotalSectors < 42 || !ChooseLayout(m_llTargetSize, layout)) {
        LogText(QObject::tr("The partition is too small --- %1!").arg(m_llTotalSectors), LOG_ERROR);
        return false;
    }

    // The boot code finds the partition through the hidden sectors.
    quint32 hidden = 0;
    PlatPartition part;
    if (PlatGetPartitionInfo(m_pDevice->Handle(), part) && part.llStart >= 0
        && part.llStart / kNewSector <= qint64(UINT_MAX))
        hidden = quint32(part.llStart / kNewSector);

    unsigned char* b = reinterpret_cast<unsigned char*>(m_pBoot);
    BootSector boot;
    ReadBootSector(b, kBootAreaSize, &boot);
    boot.bytesPerSector = quint16(kNewSector);
    boot.sectorsPerCluster = quint8(layout.sectorsPerCluster);
    boot.reservedSectors = quint16(kReservedSectors);
    boot.fatCount = 2;
    boot.rootEntries = 0;
    boot.totalSectors16 = 0;
    if (boot.media < 0xF0)
        boot.media = 0xF8;
    boot.fatSectors16 = 0;
    boot.sectorsPerTrack = sectorsPerTrack;
    boot.heads = heads;
    boot.hiddenSectors = hidden;
    boot.totalSectors32 = quint32(std::min<qint64>(m_llTotalSectors, qint64(UINT_MAX)));
    boot.fatSectors32 = layout.fatSectors;
    // Both FATs are written alike; an active FAT beyond the second cannot be.
    if ((boot.extFlags & 0x0F) >= 2)
        boot.extFlags = 0;
    boot.rootCluster = kFirstDataCluster;

    // FSInfo and the backup boot sector stay where the source had them when
    // that place lies inside the new reserved area and they do not overlap;
    // else they go to sectors 1 and 6.
    quint16 fsInfo = boot.fsInfoSector;
    quint16 backup = boot.backupBootSector;
    if (fsInfo == 0 || fsInfo >= kReservedSectors)
        fsInfo = 1;
    if (backup == 0 || backup == fsInfo || quint32(backup) + fsInfo >= kReservedSectors) {
        backup = 6;
        if (fsInfo == backup || quint32(backup) + fsInfo >= kReservedSectors)
            fsInfo = 1;
    }
    boot.fsInfoSector = fsInfo;
    boot.backupBootSector = backup;
    boot.signature = true;
    WriteBootSector(boot, b);
    // The file system is built anew: a source that was mounted when it was
    // read does not make the restored one in need of a check.
    b[bs::VolumeState] &= quint8(~kStateDirty);
    m_wFsInfoSector = fsInfo;
    m_wBackupBootSector = backup;

    m_dwClusterSize = layout.sectorsPerCluster * quint32(kNewSector);
    m_dwBytesPerSector = quint32(kNewSector);
    m_llFatOffset = kFatOffset;
    m_dwFatBytes = layout.fatSectors * quint32(kNewSector);
    m_llDataStart = layout.dataStart;
    m_dwClusterCount = layout.clusters;
    return true;
}

// ---------------------------------------------------------------- tree

bool CPartFatRestore::TakeClusters(quint64 count, quint32& first)
{
    const quint64 last = quint64(m_dwNextCluster) + count;
    if (last > quint64(m_dwClusterCount) + 1) {
        LogTooSmall(std::max<quint64>(m_llNeededClusters, last - 1), m_dwClusterCount);
        return false;
    }
    first = m_dwNextCluster + 1;
    m_dwNextCluster = quint32(last);
    return true;
}

bool CPartFatRestore::WriteFatEntries(quint32 firstCluster, const unsigned char* values, quint32 count)
{
    const qint64 length = qint64(count) * 4;
    for (int fat = 0; fat < 2; ++fat) {
        const qint64 pos = m_llFatOffset + qint64(fat) * m_dwFatBytes + qint64(firstCluster) * 4;
        if (m_pDevice->WriteAt(pos, values, length) != length)
            return false;
    }
    return true;
}

bool CPartFatRestore::WriteFatEntry(quint32 cluster, quint32 value)
{
    unsigned char bytes[4];
    PutLe32(bytes, value);
    return WriteFatEntries(cluster, bytes, 1);
}

bool CPartFatRestore::RebuildTree(quint32 parent)
{
    return RebuildTreeAt(parent, true, 0);
}

bool CPartFatRestore::RebuildTreeAt(quint32 parent, bool isRoot, int depth)
{
    if (depth > kMaxDirectoryDepth) {
        LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
        return false;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[m_dwClusterSize]);
    if (!buffer) {
        LogText(QObject::tr("Not memory enough for cluster!"), LOG_ERROR);
        return false;
    }
    std::memset(buffer.get(), 0, m_dwClusterSize);
    LongName longName;
    quint32 first = 0;
    if (!TakeClusters(1, first))
        return false;
    quint32 current = first;
    const quint32 perCluster = m_dwClusterSize / kEntrySize;
    quint32 index = 0;
    DirEntry& e = m_strDirEntry;

    for (;;) {
        if (index == perCluster) {
            quint32 next = 0;
            if (!TakeClusters(1, next))
                return false;
            if (m_pDevice->WriteAt(ClusterPos(current), buffer.get(), m_dwClusterSize) != qint64(m_dwClusterSize)
                || !WriteFatEntry(current, next)) {
                LogText(QObject::tr("Write partitin failed!"), LOG_ERROR);
                return false;
            }
            current = next;
            index = 0;
            std::memset(buffer.get(), 0, m_dwClusterSize);
        }
        if (!m_pImage->ReadBlock(reinterpret_cast<char*>(e.raw), kEntrySize)) {
            LogText(QObject::tr("Read file direntry failed!"), LOG_ERROR);
            return false;
        }
        ++index;
        char* slot = buffer.get() + (index - 1) * kEntrySize;

        switch (Classify(e)) {
        case EntryClass::End:
            if (m_pDevice->WriteAt(ClusterPos(current), buffer.get(), m_dwClusterSize) != qint64(m_dwClusterSize)) {
                LogText(WithReason(QObject::tr("Write partition direntry failed!"), m_pDevice->ErrorText()),
                        LOG_ERROR);
                return false;
            }
            if (!WriteFatEntry(current, kEndOfChain)) {
                LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
                return false;
            }
            return true;
        case EntryClass::Deleted:
            // Never stored by a backup; kept as a deleted entry that owns nothing.
            e.SetFirstCluster(0);
            break;
        case EntryClass::Dot:
            e.SetFirstCluster(IsDotEntry(e) ? first : parent);
            break;
        case EntryClass::LabelOrLongName:
            if (e.Attr() == kAttrLongName)
                longName.Add(e);
            break;
        case EntryClass::Directory:
            // The recursion takes the next cluster first and reads further
            // entries into m_strDirEntry, so the entry goes in now.
            e.SetFirstCluster(m_dwNextCluster + 1);
            std::memcpy(slot, e.raw, kEntrySize);
            if (!RebuildTreeAt(isRoot ? 0 : first, false, depth + 1))
                return false;
            longName.Clear();
            continue;
        case EntryClass::File:
            ShowEntryName(longName);
            longName.Clear();
            if (!HasDataSet(e, isRoot, m_Header.wVersion)) {
                // No data in the image: the dropped page file, an empty file,
                // or an entry that had a size but no cluster.
                e.SetFileSize(0);
                e.SetFirstCluster(0);
            } else {
                e.SetFirstCluster(m_dwNextCluster + 1);
                if (!m_pReader->BeginHeld()) {
                    LogText(QObject::tr("Write file failed!"), LOG_ERROR);
                    return false;
                }
                if (!RestoreFileData())
                    return false;
            }
            break;
        }
        std::memcpy(slot, e.raw, kEntrySize);
    }
}

void CPartFatRestore::ShowEntryName(const LongName& longName)
{
    ShowFileName(DisplayName(m_strDirEntry, longName, m_Codec));
}

bool CPartFatRestore::RestoreFileData()
{
    const quint64 clusters = (quint64(m_strDirEntry.FileSize()) + m_dwClusterSize - 1) / m_dwClusterSize;
    quint32 first = 0;
    if (!TakeClusters(clusters, first))
        return false;
    if (!m_pDevice->Seek(ClusterPos(first), 0)) {
        LogText(QObject::tr("Seek partition failed!"), LOG_ERROR);
        return false;
    }
    return CopyData() && WriteChain();
}

bool CPartFatRestore::WriteOut(const char* data, quint32 length)
{
    if (m_pDevice->WriteAt(m_llStagePos, data, length) != qint64(length)) {
        LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
        return false;
    }
    m_llStagePos += length;
    return ReportProgress(length, QObject::tr("User cancel restore!"));
}

bool CPartFatRestore::FlushStage()
{
    if (m_llStageLen == 0)
        return true;
    const qint64 n = m_llStageLen;
    m_llStageLen = 0;
    return WriteOut(m_pStage, quint32(n));
}

bool CPartFatRestore::Emit(const char* data, quint32 length, quint64& written)
{
    // More data than the entry's size would run into the next file's clusters.
    if (written + length > m_strDirEntry.FileSize()) {
        LogText(QObject::tr("decompress data size != m_strDirEntry.dwFileSize!"), LOG_ERROR);
        return false;
    }
    written += length;
    return StagedPut(m_pStage, kStageSize, m_llStageLen, data, length,
                     [this](const char* p, qint64 n) { return WriteOut(p, quint32(n)); });
}

bool CPartFatRestore::CopyData()
{
    quint64 written = 0;
    m_llStageLen = 0;
    m_llStagePos = m_pDevice->Pos();
    const bool compressed = m_nCompressLevel != 0 && !m_pReader->StoredRaw();
    auto toTarget = [&](const char* out, unsigned int outLen) { return Emit(out, outLen, written); };
    auto decompress = [&](const char* in, unsigned int len, bool finish) {
        const int rc = m_pCompress->DecompressAll(in, len, finish, toTarget);
        if (rc != 0 && rc != TamsorCompress::kSinkStopped)
            LogText(WithReason(QObject::tr("Decompress failed!"), QString::fromStdString(m_pCompress->ErrorText())),
                    LOG_ERROR);
        return rc == 0;
    };

    // Tested (and decompressed) ahead on the worker threads: only passed
    // over here.
    const std::shared_ptr<const QByteArray> ready = TakeDecoded(m_strDirEntry.FileSize(), compressed, m_pReader->Unread());
    if (ready && !m_pReader->Skip(DataSetReader::SkipMode::Pass)) {
        if (m_pReader->LastError() != DataSetError::NextVolume)
            LogText(QObject::tr("Read file failed!"), LOG_ERROR);
        return false;
    }
    if (ready && !Emit(ready->constData(), quint32(ready->size()), written))
        return false;
    for (; !ready;) {
        const qint64 got = m_pReader->Read(m_pBuffer, m_nBufferSize);
        if (got < 0) {
            if (m_pReader->LastError() != DataSetError::NextVolume)
                LogText(QObject::tr("Read file failed!"), LOG_ERROR);
            return false;
        }
        if (got == 0)
            break;
        if (!compressed) {
            if (!Emit(m_pBuffer, quint32(got), written))
                return false;
            continue;
        }
        if (!decompress(m_pBuffer, unsigned(got), false))
            return false;
    }
    if (compressed && !ready && !decompress(nullptr, 0, true))
        return false;
    if (!FlushStage())
        return false;
    if (written != m_strDirEntry.FileSize()) {
        LogText(QObject::tr("decompress data size != m_strDirEntry.dwFileSize!"), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartFatRestore::WriteChain()
{
    const quint32 size = m_strDirEntry.FileSize();
    if (size == 0)
        return true;
    const quint32 n = quint32((quint64(size) + m_dwClusterSize - 1) / m_dwClusterSize);
    // The file's clusters are the last n handed out.
    const quint32 first = m_dwNextCluster - n + 1;
    const quint32 perPiece = quint32(m_nBufferSize / 4);
    unsigned char* values = reinterpret_cast<unsigned char*>(m_pBuffer);
    for (quint32 done = 0; done < n;) {
        const quint32 count = std::min(n - done, perPiece);
        for (quint32 i = 0; i < count; ++i) {
            const quint32 cluster = first + done + i;
            PutLe32(values + 4 * i, done + i + 1 == n ? kEndOfChain : cluster + 1);
        }
        if (!WriteFatEntries(first + done, values, count)) {
            LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
            return false;
        }
        done += count;
    }
    return true;
}

bool CPartFatRestore::WriteBootSectors()
{
    // FSInfo: what is free now and where the next allocation should look.
    unsigned char fsInfo[fsinfo::Size];
    const quint32 used = m_dwNextCluster - 1;
    const quint32 nextFree = quint64(m_dwNextCluster) + 1 <= quint64(m_dwClusterCount) + 1 ? m_dwNextCluster + 1
                                                                                            : fsinfo::kUnknown;
    WriteFsInfo(fsInfo, m_dwClusterCount - used, nextFree);
    const qint64 fsInfoPos = qint64(m_wFsInfoSector) * kNewSector;
    if (fsInfoPos + kNewSector <= kBootAreaSize)
        std::memcpy(m_pBoot + fsInfoPos, fsInfo, sizeof fsInfo);

    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to 0 failed!"), LOG_ERROR);
        return false;
    }
    if (m_pDevice->Write(m_pBoot, kBootAreaSize) != kBootAreaSize
        || m_pDevice->WriteAt(fsInfoPos, fsInfo, kNewSector) != kNewSector) {
        LogText(QObject::tr("Restore dbr failed!"), LOG_ERROR);
        return false;
    }

    const qint64 backupPos = qint64(m_wBackupBootSector) * kNewSector;
    if (!m_pDevice->Seek(backupPos, 0)) {
        LogText(QObject::tr("Seek partition to %1 failed(backup dbr)!").arg(backupPos), LOG_ERROR);
        return false;
    }
    if (m_pDevice->Write(m_pBoot, kNewSector) != kNewSector
        || m_pDevice->WriteAt(backupPos + fsInfoPos, fsInfo, kNewSector) != kNewSector) {
        LogText(QObject::tr("Write backup dbr failed!"), LOG_ERROR);
        return false;
    }
    return true;
}
