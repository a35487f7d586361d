#pragma once
// Format, check and letter assignment through the system's tools.

#include <QChar>
#include <QString>

bool RunChkdsk(QChar letter);
// clusterSize 0 lets the tool choose; the NTFS restore passes the image's cluster size.
bool FormatVolume(QChar letter, QString fileSystem, int clusterSize = 0);
bool AssignLetterByDiskpart(int diskNumber, int partitionNumber, QChar letter);
