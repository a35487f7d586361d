#pragma once
// The job object: one per job, created in the thread that runs the job. Its
// entry points pick the engine by the partition's file system, run it
// synchronously on the calling thread and return its result; everything the
// engine reports leaves through this object's signals (see EngineJob).

#include "enginejob.h"
#include "engine/ntfs/extractentry.h"
#include "engine/image/imagerecords.h"
#include "jobrequest.h"

#include <QList>
#include <QObject>
#include <QString>

class BackupCore : public EngineJob
{
    Q_OBJECT
public:
    BackupCore();
    ~BackupCore() override;

    // The job `request` describes.
    bool Run(const JobRequest& request);

    // Full or incremental backup of the partition the records describe into
    // header.strFileName. A file system other than NTFS or FAT32 is refused
    // with a message, before anything is created.
    bool DoBackup(ImageHeader& header, BackupOptions& options, DiskLocation& disk, PartitionRecord& partition);
    // Restore of the image whose first volume is imagePath onto target ("X:").
    // The first volume's header and end record must check out before its
    // records are trusted. excluded: MFT records whose data an NTFS restore
    // leaves out (a FAT32 restore has none).
    bool DoRestore(QString imagePath, QString target, bool restoreMbr, QList<int> excluded);
    // Extraction of chosen entries of an NTFS image.
    bool ExtractFiles(QString imagePath, QList<ExtractEntry> entries);
};
