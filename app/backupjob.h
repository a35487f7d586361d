#pragma once
// What the backup wizard and the unattended dialog share when they prepare a
// backup: reading the records of an image to extend, filling the source disk
// and partition into the job record, and the destination rules that depend on
// where a path lies.
//
// The message boxes of these functions are translated in the caller's
// context (its class name), so each window keeps its own translations.

#include <QChar>
#include <QString>

#include "appsettings.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagerecords.h"
#include "engine/jobrequest.h"

// Outcome of reading the first volume of an image (Invalid also when the
// password record does not check out).
using ImageRead = VolumeCheck;

// Reads the header, options, disk and partition records of an image's first
// volume. Shows nothing.
ImageRead ReadImageRecords(const QString &path, ImageHeader &header, BackupOptions &options, DiskLocation &disk,
                           PartitionRecord &partition);

// ReadImageRecords with its error box: "Open Image file %1 failed!" or
// "Image file %1 is invalide!" (a later volume counts as invalid), titled
// "Error", translated in `context`. False after the box.
bool ReadImageInfo(const QString &path, ImageHeader &header, BackupOptions &options, DiskLocation &disk,
                   PartitionRecord &partition, const char *context);

// The header of a new full image at `imagePath`: a new chain whose id and
// time are now, level 0, first volume, extending nothing. The engine
// stores its own version and check value.
ImageHeader NewFullHeader(const QString &imagePath);

// The disk that holds a lettered partition: number, signature and size. An
// error box ("Get disk information failed (%1:)!", translated in `context`)
// and false when the disk list has none.
bool FindSourceDisk(QChar letter, int *diskNumber, quint32 *signature, qint64 *diskSize, const char *context);

// Fills job.disk and job.partition (first disk sector included) for the
// lettered source partition from the disk list, whose entry for it first
// takes the used size, label and file system the partition has now. An
// error box ("Get disk information failed (%1:)!" or "Backup MBR failed!",
// translated in `context`) and false when the disk or its first sector
// cannot be read.
bool FillSourceRecords(QChar letter, JobRequest &job, const char *context);

// The drive a destination path lies on: the letter of a path written with a
// drive letter ("E:/img/a.bkp"), else the lettered partition whose mounted
// file system holds it; a null QChar when none does.
QChar DriveOfPath(const QString &path);

// The path a backup writes its image to: every reader of an image (the
// restore wizard, the explorer's file list, the command line) wants the
// lower-case ".bkp" ending, so a path without it gets it appended
// ("noext" -> "noext.bkp", "UPPER.BKP" -> "UPPER.BKP.bkp"). Empty stays empty.
QString WithImageSuffix(const QString &path);
// Whether an image path is relative: it would land in whatever folder the
// program was started from. Network ("//host/...") and drive-letter paths
// are not.
bool IsRelativeImagePath(const QString &path);
// The folder a new image at `path` goes into, when it does not exist (empty
// when it does, and for network or unmounted drive-letter paths).
QString MissingImageFolder(const QString &path);

// Free bytes for a new image at `path`: those of the file system that holds
// its folder. 0 when the folder does not exist (or a drive-letter path names
// no mounted partition).
qint64 DestinationFreeBytes(const QString &path);

// How the wizard's "Fixed size" choice (0 Auto, 1 "4 GB", 2 "8 GB") splits
// an image: -1 (one volume), 4 GiB or 8 GiB, as "/FIXSIZE" does.
qint64 SplitSizeOfSizeIndex(int index);
