#include "engine/ntfs/bootsector.h"

#include "disk/volumedevice.h"
#include "engine/ntfs/ntfstarget.h"
#include "ondisk/ntfslayout.h"

#include <QObject>
#include <cstring>

using namespace ntfs;

namespace {

// The boot code runs from the end of the BPB up to the 0xAA55 signature; only
// it is copied onto a freshly formatted volume's own boot sector.
constexpr int kBootCodeBytes = boot::Signature - boot::BootCode;
// Head counts a BPB may carry: 240 is kept when the image had it, else 255.
constexpr int kHeads240 = 240;
constexpr int kHeads255 = 255;

bool Failed(QString* error, const QString& text)
{
    *error = text;
    return false;
}

} // namespace

bool WriteBootSector(const NtfsTarget& target, const QByteArray& boot, qint64 mftLcn, qint64 mirrorLcn,
                     QString* error)
{
    VolumeDevice& device = target.device;
    const qint64 mark = device.Pos();
    if (!device.Seek(0, 0))
        return Failed(error, QObject::tr("Seek partition to 0 offset failed!"));
    QByteArray sector(boot::Size, 0);
    const quint32 bps = target.bytesPerSector;
    // A target the format tool made keeps its own BPB (its size and geometry
    // are right for it); only where the MFT and mirror now lie, the record
    // sizes and the boot code come from the image. An unformatted target gets
    // the image's whole boot block with the target's own size patched in.
    if (target.formatted) {
        if (device.Read(sector.data(), boot::Size) != boot::Size)
            return Failed(error, QObject::tr("Read dbr failed!"));
        uchar* s = reinterpret_cast<uchar*>(sector.data());
        PutLe64(s + boot::MftLcn, quint64(mftLcn));
        PutLe64(s + boot::MftMirrLcn, quint64(mirrorLcn));
        // The records and folders keep the image's sizes.
        s[boot::ClustersPerRecord] = uchar(boot[boot::ClustersPerRecord]);
        s[boot::ClustersPerIndex] = uchar(boot[boot::ClustersPerIndex]);
        std::memcpy(s + boot::BootCode, boot.constData() + boot::BootCode, kBootCodeBytes);
        if (!device.Seek(0, 0))
            return Failed(error, QObject::tr("Seek partition to 0 offset failed!"));
        if (device.Write(sector.constData(), boot::Size) != boot::Size)
            return Failed(error, QObject::tr("Write boot code failed!"));
        if (!device.Seek(boot::Size, 0))
            return Failed(error, QObject::tr("Seek partition to 512 offset failed!"));
        const qint64 rest = boot.size() - boot::Size;
        if (rest > 0 && device.Write(boot.constData() + boot::Size, rest) != rest)
            return Failed(error, QObject::tr("Write boot code failed!"));
    } else {
        QByteArray block = boot;
        uchar* s = reinterpret_cast<uchar*>(block.data());
        PutLe64(s + boot::TotalSectors, quint64(target.sectors));
        PutLe64(s + boot::MftLcn, quint64(mftLcn));
        PutLe64(s + boot::MftMirrLcn, quint64(mirrorLcn));
        const int heads = target.heads;
        if (heads != 0)
            PutLe16(s + boot::Heads,
                    (heads == kHeads240 && GetLe16(s + boot::Heads) == kHeads240) ? kHeads240 : kHeads255);
        if (device.Write(block.constData(), block.size()) != block.size())
            return Failed(error, QObject::tr("Write boot code failed!"));
        sector = block.left(boot::Size);
    }
    // NTFS keeps a copy of the boot sector in the partition's last sector.
    const qint64 backup = (target.volumeSize / bps - 1) * bps;
    if (!device.Seek(backup, 0) || device.Write(sector.constData(), boot::Size) != boot::Size)
        return Failed(error, QObject::tr("Write boot code failed!"));
    if (!device.Seek(mark, 0))
        return Failed(error, QObject::tr("Seek partition to %1 offset failed!").arg(mark));
    return true;
}
