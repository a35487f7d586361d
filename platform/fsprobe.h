#pragma once
// Reads what GetVolumeInformation / GetDiskFreeSpace report, straight from the
// file system's own structures, without mounting.

#include "platform.h"

struct FsProbe {
    QString strFsName;        // "NTFS", "FAT32", "FAT" (FAT12/16), "exFAT", empty when unknown
    QString strLabel;
    qint64 llClusterBytes = 0;
    qint64 llTotalClusters = 0;
    qint64 llFreeClusters = -1;   // -1 when not known (exFAT)
    bool bMarkedForCheck = false; // NTFS: $Volume's dirty flag (a check is due)
};

// Reads the volume open at h (a window of length bytes).
bool ProbeFileSystem(DeviceHandle h, qint64 length, FsProbe& probe);
// Recognises the boot sector alone: NTFS, FAT or exFAT.
bool IsMountableBootSector(const QByteArray& sector);
