#pragma once
// What one job is to do, to what, and with which options. The program's job
// builder makes it; the job thread hands it to BackupCore::Run. A plain
// value: nothing in it changes while the job runs.

#include "engine/image/imagerecords.h"
#include "engine/ntfs/extractentry.h"

#include <QList>
#include <QString>

enum class JobKind { Backup, Restore, Extract };

struct JobRequest {
    JobKind kind = JobKind::Backup;

    // Backup: the four records of the new image's first volume; the image
    // goes to header.strFileName, the source is partition.chLetter.
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;

    // Restore and extraction: the image's first volume.
    QString imagePath;
    // Restore: the target ("X:"), whether the boot code of the disk's first
    // sector is written back, and the MFT records an NTFS restore leaves out.
    QString target;
    bool restoreMbr = false;
    QList<int> excluded;
    // Extraction: the entries and where each goes.
    QList<ExtractEntry> entries;

    bool IsBackup() const { return kind == JobKind::Backup; }
};
