#pragma once
// Base of the backup engines: the source volume, the image volume being
// written, the four records of the first volume, the end record under
// construction and the counters of the cutting rule. The file-system engines
// write the body and the final end record.

#include "datasetio.h"
#include "imagefile.h"
#include "imagerecords.h"
#include "sigmessage.h"

#include <QString>

class VolumeDevice;

class CPartBackup
{
public:
    CPartBackup();
    virtual ~CPartBackup();
    CPartBackup(const CPartBackup&) = delete;
    CPartBackup& operator=(const CPartBackup&) = delete;

    void SetCallbacks(ProgressFunc progress, NeedNextFileFunc nextFile, void* user);

    // Opens the source partition ("X:") and creates the first volume.
    bool CreateImage(QString partition, QString imagePath);
    // The four records of the first volume, in this order, right after CreateImage.
    void WriteHeader(ImageHeader& header);
    void WriteOptions(BackupOptions& options);
    void WriteDiskLocation(DiskLocation& disk);
    void WritePartitionRecord(PartitionRecord& partition);

    // Writes the end record at the current position and makes sure it (and
    // everything before it) reached the file.
    bool WriteEndRecord();
    // Closes the current volume with its end record and begins the next one;
    // the file is left after the new header.
    bool CreateNextVolume();
    // Closes the last volume after its end record; false when anything
    // written to it was lost.
    bool CloseImage();

    // A data-set writer bound to this image: cuts volumes through
    // CreateNextVolume and counts into m_llVolumeBytes.
    DataSetWriter MakeDataSetWriter();

protected:
    VolumeDevice* m_pDevice;
    ImageFile* m_pImage;
    char* m_pBuffer;
    int m_nBufferSize;
    QString m_strPartition;
    QString m_strVolumePath;
    QString m_strVolumePrefix;
    ImageHeader m_Header;
    BackupOptions m_Options;
    DiskLocation m_Disk;
    PartitionRecord m_Partition;
    VolumeEndRecord m_EndRecord;
    int m_nCompressLevel;
    NeedNextFileFunc m_pNextFile;
    ProgressFunc m_pProgress;
    void* m_pUser;
    QString m_strCurFileName;
    qint64 m_llVolumeBytes;
    qint64 m_llSplitSize;
    bool m_bStoredRaw;

private:
    bool CanReplaceVolume(const QString& path, int index);
};

// Whether a file's data is stored uncompressed because its extension shows
// already-compressed content.
bool IsStoredRaw(QString fileName);
