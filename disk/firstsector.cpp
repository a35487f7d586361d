// First disk sector: read it, write its boot code back, and the disk's heads.
#include "firstsector.h"
#include "disklist.h"
#include "volumeinfo.h"
#include "ondisk/mbr.h"

#include <cstring>

namespace {
QString diskPath(int diskNumber) { return QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(diskNumber); }

// The first sector belongs to the disk, not the volume: go from the letter to
// its disk number and open the whole disk.
DeviceHandle openDiskOfLetter(const QString& letter, bool writable)
{
    int number = -1;
    if (!GetVolumeDiskNumber(letter, number))
        return kInvalidDevice;
    return PlatOpenDevice(diskPath(number), writable);
}
}

bool ReadMbrSector(QString letter, QByteArray& sector)
{
    DeviceHandle h = openDiskOfLetter(letter, false);
    if (h == kInvalidDevice)
        return false;
    QByteArray buf(512, 0);
    const bool ok = PlatReadAt(h, 0, buf.data(), 512) == 512;
    PlatCloseDevice(h);
    if (ok)
        sector = buf;
    return ok;
}

bool WriteBootCode(QString letter, QByteArray code, QString* why)
{
    // Only a whole saved sector is trusted as boot code.
    if (code.size() != mbr::kSectorSize)
        return false;
    DeviceHandle h = openDiskOfLetter(letter, true);
    if (h == kInvalidDevice) {
        if (why)
            *why = LastErrorText();
        return false;
    }
    // Only the boot code is taken from the image. The disk's own signature and
    // partition table stay as they are: the image's may describe another disk,
    // and writing them would lose this disk's partitions.
    QByteArray sector(mbr::kSectorSize, 0);
    bool ok = PlatReadAt(h, 0, sector.data(), mbr::kSectorSize) == mbr::kSectorSize;
    if (ok) {
        memcpy(sector.data(), code.constData(), mbr::kBootCodeSize);
        ok = PlatWriteAt(h, 0, sector.constData(), mbr::kSectorSize) == mbr::kSectorSize;
    }
    if (!ok && why)
        *why = LastErrorText();
    PlatCloseDevice(h);
    return ok;
}

bool GetDiskHeads(int diskNumber, int& heads)
{
    ClearLogList();
    const QString path = diskPath(diskNumber);
    DeviceHandle h = PlatOpenDevice(path, false);
    if (h == kInvalidDevice) {
        AppendLogList(QStringLiteral("open %1 failed! -- %2").arg(path, LastErrorText()));
        return false;
    }
    // The head count goes into the restored boot sector's geometry field when
    // the target's own could not be had; old loaders still read CHS values.
    PlatGeometry geo;
    const bool ok = PlatGetGeometry(h, geo);
    if (ok)
        heads = geo.nTracksPerCylinder;
    else
        AppendLogList(QStringLiteral("call ioctl to get geomtry failed!"));
    PlatCloseDevice(h);
    return ok;
}
