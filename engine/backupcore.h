#pragma once
// The job object: one per job, created in the thread that runs the job. Its
// entry points pick the engine by the partition's file system, run it
// synchronously and return its result. It forwards the relay's messages as
// its own signals, so a job's listeners connect to one object per job.

#include "engine/ntfs/extractentry.h"
#include "engine/image/imagerecords.h"
#include "sigmessage.h"

#include <QList>
#include <QObject>
#include <QString>

class BackupCore : public QObject
{
    Q_OBJECT
public:
    BackupCore();
    ~BackupCore() override;

    // Full or incremental backup of the partition the records describe into
    // header.strFileName. A file system other than NTFS or FAT32 is refused
    // with a message, before anything is created.
    bool DoBackup(ImageHeader& header, BackupOptions& options, DiskLocation& disk, PartitionRecord& partition,
                  ProgressFunc progress, NeedNextFileFunc nextFile, void* user);
    // Restore of the image whose first volume is imagePath onto target ("X:").
    // The first volume's header and end record must check out before its
    // records are trusted. excluded: MFT records whose data an NTFS restore
    // leaves out (a FAT32 restore has none).
    bool DoRestore(QString imagePath, QString target, ProgressFunc progress, NeedNextFileFunc nextFile,
                   bool restoreMbr, QList<int> excluded, void* user);
    // Extraction of chosen entries of an NTFS image.
    bool ExtractFiles(QString imagePath, QList<ExtractEntry> entries, ProgressFunc progress,
                      NeedNextFileFunc nextFile, void* user);

signals:
    void sigEnd();
    void sigLogText(QString strError, int type = LOG_NOTICE);
    void sigFileName(QString strFileName);
    void sigProcState(QString strState);

};
