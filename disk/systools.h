#pragma once
// Format, check and letter assignment through the system's tools.

#include <QChar>
#include <QString>

#include "toolrunner.h"

// True only when the check ran and found the volume sound.
bool RunChkdsk(QChar letter);
// The check with what it found, or why it could not run.
PlatCheck CheckVolume(QChar letter);
// clusterSize 0 lets the tool choose; the NTFS restore passes the image's cluster size.
bool FormatVolume(QChar letter, QString fileSystem, int clusterSize = 0);
bool AssignLetterByDiskpart(int diskNumber, int partitionNumber, QChar letter);
