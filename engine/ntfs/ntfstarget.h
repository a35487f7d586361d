#pragma once
// The target of an NTFS restore as the record writer and its parts see it:
// the device and the geometry that hold for the whole job.

#include <QtGlobal>

class VolumeDevice;

struct NtfsTarget
{
    // Owned by the restore, which keeps this one object for its whole life (a
    // retried lock opens it again in place), so the reference never dangles.
    VolumeDevice& device;
    quint32 clusterSize = 0;    // cs, of the image
    quint32 recordSize = 0;     // r, of the image
    quint32 bytesPerSector = 0; // of the target's boot sector
    qint64 volumeSize = 0;      // V
    qint64 clusters = 0;        // V / cs
    qint64 sectors = 0;
    qint64 freeBytes = 0;       // the source's free bytes
    int heads = 0;              // the target's head count; 0 when unknown
    bool formatted = false;     // the target was formatted before the restore
};
