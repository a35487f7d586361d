#pragma once
// FAT32 backup: the first 16 KiB of the partition, then the directory tree
// walked from the root, each entry stored raw in disk order, each
// subdirectory's stream right after its entry and each file's data right
// after its entry as one data set read along its cluster chain. Free space
// and the FATs are not stored: a restore builds new ones.

#include "ondisk/fatdirentry.h"
#include "engine/partbackup.h"

#include <QSet>
#include <QStringDecoder>

#include <memory>

class TamsorCompress;

// A byte array with a read/write position; holds the FAT copy.
class MemoryBuffer
{
public:
    MemoryBuffer();
    ~MemoryBuffer();
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    // size := n and a new array of n bytes; false when it cannot be had.
    bool Allocate(int n);
    // Copy up to n bytes from/to the position; 0 once the position is at the end.
    int Read(void* destination, unsigned n);
    int Write(const void* source, unsigned n);
    // whence 0 from the start, 1 from the position, 2 from the end (offset <= 0).
    bool Seek(int offset, int whence);

    int Size() const { return size; }
    int Pos() const { return position; }
    const char* Data() const { return data; }

private:
    int size;
    char* data;
    int position;
};

class CPartFat32Backup : public CPartBackup
{
public:
    explicit CPartFat32Backup(EngineJob& job);
    ~CPartFat32Backup() override;

    // The whole body and the final end record, after the base wrote the
    // first volume's header and records.
    bool Backup();

    bool ReadBootArea();
    bool ReadFat();
    // One directory stream, recursively; position 0 is the root.
    bool BackupDirectory(qint64 position);
    // Shows the file's name and sets the stored-raw flag from it.
    void MakeDisplayName(const fat32::LongName& longName);
    bool WriteDirEntry();
    bool BeginDataSet();
    bool BackupFileData(quint32 firstCluster);
    // Fills `length` bytes along the chain; `cluster` is the cluster reached.
    bool ReadClusters(char* buffer, quint32 length, quint32& cluster);
    // One piece of the current data set, under the cutting rule.
    bool WriteData(const char* piece, quint32 length);

private:
    // Successor of `cluster` in the FAT copy (masked to 28 bits); false when
    // its entry lies beyond the copy.
    bool NextCluster(quint32 cluster, quint32& next);
    bool IsDataCluster(quint32 cluster) const;
    qint64 ClusterPos(quint32 cluster) const;
    bool BackupDirectoryAt(quint32 firstCluster, bool isRoot, int depth);
    bool CloseDataSet();
    bool ReportProgress(qint64 bytes);

    unsigned char m_BootSector[512];
    qint64 m_llFatOffset;
    quint32 m_dwFatBytes;
    qint64 m_llDataStart;
    quint32 m_dwRootCluster;
    qint64 m_llRootPos;
    quint32 m_dwClusterSize;
    quint32 m_dwBytesPerSector;
    fat32::DirEntry m_Entry;
    quint32 m_dwReadInCluster;
    TamsorCompress* m_pCompress;
    MemoryBuffer* m_pFat;

    // Clusters 2 .. m_dwClusterCount + 1 hold data; anything else in a chain
    // or an entry is damage, never a place to read from.
    quint32 m_dwClusterCount;
    // First clusters of the directories walked so far: a directory that
    // names one of them again would make the walk endless.
    QSet<quint32> m_setDirClusters;
    std::unique_ptr<DataSetWriter> m_pWriter;
    QStringDecoder m_Codec;
};
