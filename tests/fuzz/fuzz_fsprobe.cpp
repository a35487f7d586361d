// libFuzzer harness for the file-system probe run at start-up for every
// lettered volume: the input is the start of a volume (NTFS, FAT12/16/32 or
// exFAT), probed once as a volume of exactly its length and once as a 64 MiB
// volume whose rest reads as zeros. What the probe reports must be sane, and
// a volume it names must also pass the boot-sector test the letter rule uses.
#include "platform/fsprobe.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

QString scratchDisk()
{
    static const QString path = [] {
        const QByteArray dir = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
        const QString p = QStringLiteral("%1/fuzz_fsprobe_%2.img").arg(QString::fromLocal8Bit(dir)).arg(getpid());
        QFile f(p);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray(512, 0)) == 512);
        f.close();
        qputenv("TAMSOR_DISKS", QFile::encodeName(p));
        qputenv("TAMSOR_LETTERS", "");
        PlatReloadDisks();
        atexit([] { QFile::remove(path); });
        return p;
    }();
    return path;
}

void probeAs(qint64 fileSize, const QByteArray& sector)
{
    DeviceHandle h = PlatOpenDevice(QStringLiteral("\\\\.\\PHYSICALDRIVE0"), false);
    check(h != kInvalidDevice);
    qint64 length = -1;
    check(PlatGetLength(h, length) && length == fileSize);
    FsProbe probe;
    const bool ok = ProbeFileSystem(h, length, probe);
    PlatCloseDevice(h);
    if (!ok) {
        check(probe.strFsName.isEmpty());
        return;
    }
    check(!probe.strFsName.isEmpty());
    check(IsMountableBootSector(sector));
    if (probe.strFsName == QLatin1String("exFAT"))
        return;
    // NTFS sectors may be as small as 256 bytes.
    check(probe.llClusterBytes >= 256 && (probe.llClusterBytes & (probe.llClusterBytes - 1)) == 0);
    check(probe.llTotalClusters >= 0 && probe.llTotalClusters <= fileSize / 256 + 1);
    check(probe.llFreeClusters >= -1 && probe.llFreeClusters <= probe.llTotalClusters);
    check(probe.strLabel.size() <= 32767);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = scratchDisk();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QByteArray sector = bytes.left(512);
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(f.write(bytes) == bytes.size());
    }
    probeAs(size, sector);
    const qint64 big = qint64(64) << 20;
    if (qint64(size) < big) {
        check(truncate(QFile::encodeName(path).constData(), big) == 0);
        probeAs(big, sector);
    }
    return 0;
}
