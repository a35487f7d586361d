#pragma once
// FAT32 restore: builds a new FAT32 file system sized for the target (512-byte
// sectors, 1 or 8 sectors per cluster, 38 reserved sectors, two FATs, root at
// cluster 2) and places every directory and file of the image's directory
// stream anew, allocating clusters strictly in stream order. The FATs are
// written as clusters are handed out; the boot sector, FSInfo and their
// backups come last.

#include "ondisk/fatdirentry.h"
#include "engine/partrestore.h"

#include <QStringDecoder>

#include <memory>

class DataSetPrefetch;
class TamsorCompress;

class CPartFatRestore : public CPartRestore
{
public:
    CPartFatRestore(QString imagePath, QString target, EngineJob& job, bool restoreMbr);
    ~CPartFatRestore() override;

    // The whole restore. A target too small for the image is refused before
    // it is formatted or written.
    // A check value of the image that does not match fails it, with the
    // damage logged (ReportDamage).
    bool RestorePartition();

    bool InitFromEndRecord();
    bool PrepareBootSector();
    bool BuildBootSector();
    // 8 from 260 MiB (272,629,760 bytes) up, else 1.
    int SectorsPerCluster() const;
    // One directory of the stream, recursively; `parent` goes into "..".
    bool RebuildTree(quint32 parent);
    void ShowEntryName(const fat32::LongName& longName);
    // Data and FAT chain of the current file entry, whose data-set header
    // has been read.
    bool RestoreFileData();
    bool CopyData();
    bool WriteChain();
    // Boot area, FSInfo and the backup boot sector with its FSInfo copy.
    bool WriteBootSectors();

    // Layout of a new FAT32 on `totalSectors` 512-byte sectors with
    // `sectorsPerCluster`: the FAT size loop, no lower bound on the cluster
    // count. False below 42 sectors or when the count would pass 0x0FFFFFF0.
    struct Layout {
        quint32 sectorsPerCluster = 0;
        quint32 fatSectors = 0;
        quint32 clusters = 0;
        qint64 dataStart = 0;
    };
    static bool ComputeLayout(qint64 totalSectors, quint32 sectorsPerCluster, Layout& layout);
    // The layout this engine gives a target of `targetBytes`: the cluster
    // size of SectorsPerCluster, doubled while the count would not fit, and
    // at least 65,525 clusters, below which every driver reads the volume
    // as FAT16 or FAT12. False when no such layout exists.
    static bool ChooseLayout(qint64 targetBytes, Layout& layout);

    // After a restore: what the last run handed out.

private:
    bool RestoreAll();
    bool LoadBootArea(QByteArray& area);
    bool CheckTargetFits();
    bool CountClusters(quint32 clusterSize, quint64& needed);
    // The lookahead's walk of the directory stream (its own thread).
    static void PrefetchWalk(DataSetPrefetch& ahead);
    bool SkipDataSet();
    bool RebuildTreeAt(quint32 parent, bool isRoot, int depth);
    bool TakeClusters(quint64 count, quint32& first);
    bool WriteFatEntries(quint32 firstCluster, const unsigned char* values, quint32 count);
    bool WriteFatEntry(quint32 cluster, quint32 value);
    bool Emit(const char* data, quint32 length, quint64& written);
    bool FlushStage();
    bool WriteOut(const char* data, quint32 length);
    qint64 ClusterPos(quint32 cluster) const;
    void LogTooSmall(quint64 neededClusters, quint64 availableClusters);

    quint32 m_dwClusterSize;
    quint32 m_dwBytesPerSector;
    int m_nCompressLevel;
    qint64 m_llTargetSize;
    qint64 m_llTotalSectors;
    char* m_pBoot;
    quint16 m_wBootLength;
    TamsorCompress* m_pCompress;
    fat32::DirEntry m_strDirEntry;
    qint64 m_llDirStreamPos;
    qint64 m_llFatOffset;
    quint32 m_dwFatBytes;
    qint64 m_llDataStart;
    quint32 m_dwNextCluster;

    quint32 m_dwClusterCount;     // clusters of the new file system
    quint64 m_llNeededClusters;   // what the image needs at this cluster size
    quint32 m_dwNeededFor;        // the cluster size that count was made for
    quint16 m_wFsInfoSector;
    quint16 m_wBackupBootSector;
    std::unique_ptr<DataSetReader> m_pReader;
    // Decompressed file data waits here so that the device sees large,
    // sector-aligned writes.
    char* m_pStage;
    qint64 m_llStageLen;
    qint64 m_llStagePos;
    QStringDecoder m_Codec;
};
