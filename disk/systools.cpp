// Format, check and letter assignment, carried out by the platform's tools.
#include "systools.h"
#include "toolrunner.h"
#include "platform.h"

// Only a clean check counts: a check that repaired something means the volume
// was damaged, and a failed run tells us nothing.
bool RunChkdsk(QChar letter)
{
    return CheckVolume(letter).outcome == PlatCheck::Clean;
}

PlatCheck CheckVolume(QChar letter)
{
    return PlatCheckVolume(letter.toUpper());
}

bool FormatVolume(QChar letter, QString fileSystem, int clusterSize)
{
    // The restore engines only rebuild these two; formatting to anything else
    // would leave a target that nothing fills.
    fileSystem = fileSystem.toUpper();
    if (fileSystem != QLatin1String("NTFS") && fileSystem != QLatin1String("FAT32"))
        return false;
    return PlatFormatVolume(letter.toUpper(), fileSystem, clusterSize);
}

bool AssignLetterByDiskpart(int diskNumber, int partitionNumber, QChar letter)
{
    return PlatAssignLetter(diskNumber, partitionNumber, letter);
}
