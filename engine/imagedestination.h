#pragma once
// Where a backup may write an image volume. The wizard and the command line
// judge the image path before a job starts; the backup engine judges every
// volume path again before it creates the volume and before the volumes take
// their names, since what stands at a path may change in between.

#include <QChar>
#include <QString>

enum class DestinationFault {
    None,
    Disk,           // a disk of the disk table, or a device over one
    SourceVolume,   // inside the partition being backed up
    NotRegularFile, // a folder, device, FIFO, socket or a link to nothing
    NotImage,       // an existing file that is no volume of an image of this program
};

// Judges `path` (a Linux path or a drive-letter path) as the place of an
// image volume of a backup of the lettered partition `source` (a null QChar
// leaves that rule out). A path where nothing stands yet, or an existing
// volume of an image of this program (damaged or not), is no fault; the rules
// that decide whether such a volume may go are the caller's.
DestinationFault JudgeImageDestination(const QString &path, QChar source);

// The text that names the fault, untranslated: each caller translates it in
// its own context. %1 is the path, %2 (SourceVolume only) the source letter.
const char *DestinationFaultText(DestinationFault fault);

// The text for an image path to read that is not a regular file; %1 the path.
const char *NotRegularImageText();
