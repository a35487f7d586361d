#pragma once
// Base of the backup engines: the source volume, the image volume being
// written, the four records of the first volume, the end record under
// construction and the counters of the cutting rule. The file-system engines
// write the body and the final end record.
//
// Every volume is written under a hidden temporary name in the folder of its
// final name; the volumes get their final names (replacing an older image of
// the same name) only once the last one is sealed. Then the older image's
// further volumes move aside to hidden names, the new volumes take their
// names (the first one last) and the older ones are removed: at every point
// one image is whole under the name, the older one (a restore finds its
// volumes aside) or the new one. A backup that fails or is cancelled puts
// back and removes what it moved or wrote, so the old image stays as it was;
// one that is killed leaves hidden ".part" and ".old" files behind, from
// which the next backup of the same image puts the older image back, or
// finishes the new one, whichever is whole (the first volume stays locked
// while its backup lives).

#include "engine/image/datasetio.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagerecords.h"
#include "enginejob.h"

#include <QSet>
#include <QString>
#include <QVector>

class VolumeDevice;
class ReplaceSteps;

class CPartBackup
{
public:
    // Reports to `job`, which outlives the engine and is its thread's
    // current job while it lives.
    explicit CPartBackup(EngineJob& job);
    virtual ~CPartBackup();
    CPartBackup(const CPartBackup&) = delete;
    CPartBackup& operator=(const CPartBackup&) = delete;

    // Before anything is written: holds the image `header` names for this
    // job alone and, for an increment, the image it extends (shared) until
    // the job ends, and checks that the latter is still the image the
    // header was made from. False when another job uses either image or the
    // image extended was replaced meanwhile; the reason is logged.
    bool HoldImages(const ImageHeader& header);
    // Opens the source partition ("X:") and creates the first volume. The
    // source is held for this job first (shared: other backups may read it,
    // no restore may write it) until the engine goes; a source that another
    // job is writing is refused.
    bool CreateImage(QString partition, QString imagePath);
    // The four records of the first volume, in this order, right after
    // CreateImage. WriteHeader gives the image a new id and, for an
    // increment, names its previous image (the header's strPrevFileName,
    // read now) by time and id.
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
    // Closes the last volume after its end record and gives every volume its
    // final name; false when anything written was lost or a final name is taken
    // by a file that may not be replaced.
    bool CloseImage();

    // A data-set writer bound to this image: cuts volumes through
    // CreateNextVolume and counts into m_llVolumeBytes.
    DataSetWriter MakeDataSetWriter();

protected:
    // Removes the volumes of an image that was not finished; the destructor
    // calls it when CloseImage did not succeed.
    void DiscardVolumes();

    // The job's header names a previous image and a level above 0.
    bool IsIncrement() const;
    // For an increment: whether WriteHeader could read the previous image's
    // first volume; logs "Open %1 file failed!" or "%1 file is invalide!"
    // when not. True for a full image.
    bool CheckPreviousImage();
    // Whether `prev` is the first volume of the image WriteHeader named as
    // the previous one (the engines read it again later).
    bool IsNamedPreviousImage(const ImageHeader& prev) const;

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
    EngineJob& m_Job;
    EngineJob::Scope m_JobScope;
    QString m_strCurFileName;
    qint64 m_llVolumeBytes;
    qint64 m_llSplitSize;
    bool m_bStoredRaw;

private:
    void NamePreviousImage();
    bool CanReplaceVolume(const QString& path, int index, bool announce);
    // Whether a volume may not be written at `path` at all (a disk, inside
    // the source partition, no regular file, a file that is no image); the
    // reason is kept in m_strRefusal for the caller to log.
    bool RefusedDestination(const QString& path);
    // Creates the hidden file that stands for `finalPath` until the image is
    // sealed, and opens it as the current volume.
    bool OpenTempVolume(const QString& finalPath);
    bool SealVolume();
    bool CommitVolumes();
    // After a failure while the volumes took their names: the new ones that
    // had theirs go, the older ones moved aside come back.
    void PutBackOlderVolumes(ReplaceSteps& steps, const QVector<int>& aside, const QVector<int>& placed);
    // Path of volume `index` of this image under its final name.
    QString FinalVolumePath(int index) const;
    // Finishes what a killed backup of this image left: the older image put
    // back, or the new one kept, whichever is whole.
    void RemoveOrphans();
    void PutBackOlderImage(const QString& token, const QSet<QString>& present, const QVector<int>& asides);
    void RemoveAsideVolumes(const QString& token, const QVector<int>& asides);
    void ReleaseLock();

    QString m_strImagePath;
    QStringList m_lstTempVolumes;   // by volume index
    QStringList m_lstFinalVolumes;  // by volume index
    QString m_strTempToken;         // shared by the temporary names of this backup's volumes
    int m_nLockFd;                  // holds a lock on the first volume while the backup runs
    bool m_bCommitted;
    bool m_bPutBackPending;         // the older image was not put back whole: the first volume stays as the mark
    int m_nTakenBack;               // new volumes that a put-back removed from their final names
    QString m_strRefusal;
    VolumeCheck m_nPrevCheck = VolumeCheck::Ok; // how WriteHeader read an increment's previous image
};

// Whether a file's data is stored uncompressed because its extension shows
// already-compressed content.
bool IsStoredRaw(QString fileName);
