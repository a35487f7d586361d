// Mounts and openers of a volume, found through sysfs, mountinfo and /proc,
// by device numbers and file identities rather than path strings.
#include "volumeuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// "MAJOR:MINOR" as a sysfs "dev" file holds it.
bool parseDevNumber(const QByteArray& text, dev_t& dev)
{
    const QList<QByteArray> parts = text.trimmed().split(':');
    bool okMajor = false, okMinor = false;
    if (parts.size() != 2)
        return false;
    const uint maj = parts[0].toUInt(&okMajor);
    const uint min = parts[1].toUInt(&okMinor);
    dev = makedev(maj, min);
    return okMajor && okMinor;
}

bool overlaps(qint64 aStart, qint64 aEnd, qint64 bStart, qint64 bEnd)
{
    return aStart < bEnd && bStart < aEnd;
}

// The process, other than this one, that holds one of the devices open, or
// 0. A FUSE file system (fusefat, ntfs-3g with some options) may show no
// device in mountinfo at all; its daemon still holds the device it serves.
// Only links into /dev are looked at, so no stat ever waits on a file system
// that does not answer.
pid_t devOpenElsewhere(const QVector<dev_t>& devs)
{
    if (devs.isEmpty())
        return 0;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    pid_t found = 0;
    while (!found) {
        const dirent* pe = readdir(proc);
        if (!pe)
            break;
        if (pe->d_name[0] < '1' || pe->d_name[0] > '9' || self == pe->d_name)
            continue;
        const QByteArray fdDir = QByteArray("/proc/") + pe->d_name + "/fd";
        DIR* fds = opendir(fdDir.constData());
        if (!fds)
            continue;
        while (const dirent* fe = readdir(fds)) {
            if (fe->d_name[0] == '.')
                continue;
            const QByteArray link = fdDir + '/' + fe->d_name;
            char target[512];
            const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
            if (n <= 5 || std::strncmp(target, "/dev/", 5) != 0)
                continue;
            target[n] = '\0';
            struct stat st;
            if (stat(target, &st) == 0 && S_ISBLK(st.st_mode) && devs.contains(st.st_rdev)) {
                found = pid_t(QByteArray(pe->d_name).toLong());
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

} // namespace

namespace plat {

QString unescapeMount(const QString& s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 3 < s.size()) {
            bool ok = false;
            int v = s.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

BackingId backingIdOfStat(const struct stat& st)
{
    BackingId id;
    if (S_ISBLK(st.st_mode)) {
        id.valid = id.block = true;
        id.dev = st.st_rdev;
    } else if (S_ISREG(st.st_mode)) {
        id.valid = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

BackingId backingIdOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return BackingId();
    return backingIdOfStat(st);
}

QByteArray sysText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// The file (or device) behind a bound loop device. A backing block device is
// known by its path; a backing file by the identity the kernel keeps for it,
// which holds even when its path is not visible from here.
BackingId loopBackingId(const QString& loop)
{
    const BackingId byPath =
        backingIdOf(QString::fromUtf8(sysText(QStringLiteral("/sys/block/%1/loop/backing_file").arg(loop))));
    if (byPath.valid && byPath.block)
        return byPath;
    const int fd = ::open(QFile::encodeName(QStringLiteral("/dev/") + loop).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return byPath;
    struct loop_info64 info;
    memset(&info, 0, sizeof info);
    const bool ok = ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (!ok)
        return byPath;
    // lo_device is the backing file's st_dev in the kernel's 32-bit encoding.
    BackingId id;
    id.valid = true;
    id.dev = makedev(uint((info.lo_device >> 8) & 0xfff), uint((info.lo_device & 0xff) | ((info.lo_device >> 12) & 0xfff00)));
    id.ino = ino_t(info.lo_inode);
    return id;
}

// Devices that expose any byte of the volume: its node and the whole disk
// for a block device, and every loop device (or partition of one) whose
// window over the disk overlaps the volume's.
QVector<dev_t> volumeDevNumbers(const DiskEntry& d, const PlatPartition& p, int part)
{
    QVector<dev_t> out;
    const BackingId disk = backingIdOf(d.path);
    if (!disk.valid)
        return out;
    struct stat st;
    if (disk.block) {
        out << disk.dev;
        if (stat(QFile::encodeName(partitionNode(d.path, part)).constData(), &st) == 0 && S_ISBLK(st.st_mode))
            out << st.st_rdev;
    }
    const qint64 volStart = p.llStart;
    const qint64 volEnd = p.llStart + p.llLength;
    const QStringList loops = QDir(QStringLiteral("/sys/block")).entryList({QStringLiteral("loop*")}, QDir::Dirs);
    for (const QString& l : loops) {
        const QString sys = QStringLiteral("/sys/block/") + l;
        if (!QFileInfo::exists(sys + QStringLiteral("/loop")))
            continue;  // not bound
        dev_t loopDev;
        if (!parseDevNumber(sysText(sys + QStringLiteral("/dev")), loopDev))
            continue;
        if (!(loopBackingId(l) == disk))
            continue;
        const qint64 offset = sysText(sys + QStringLiteral("/loop/offset")).toLongLong();
        const qint64 limit = sysText(sys + QStringLiteral("/loop/sizelimit")).toLongLong();
        const qint64 end = limit > 0 ? offset + limit : std::numeric_limits<qint64>::max();
        if (!overlaps(offset, end, volStart, volEnd))
            continue;
        out << loopDev;
        // Partitions the kernel found on the loop device (losetup -P).
        const QStringList parts = QDir(sys).entryList({l + QStringLiteral("p*")}, QDir::Dirs);
        for (const QString& lp : parts) {
            dev_t partDev;
            if (!parseDevNumber(sysText(sys + QLatin1Char('/') + lp + QStringLiteral("/dev")), partDev))
                continue;
            const qint64 pStart = offset + sysText(sys + QLatin1Char('/') + lp + QStringLiteral("/start")).toLongLong() * 512;
            const qint64 pEnd = pStart + sysText(sys + QLatin1Char('/') + lp + QStringLiteral("/size")).toLongLong() * 512;
            if (overlaps(pStart, qMin(pEnd, end), volStart, volEnd))
                out << partDev;
        }
    }
    return out;
}

// Every mount of a file system that lives on the volume, from mountinfo: by
// the mount's device number, or by its source (FUSE file systems such as
// ntfs-3g name the device or file they were given there).
QVector<VolumeMount> volumeMounts(const DiskEntry& d, const PlatPartition& p, int part)
{
    QVector<VolumeMount> out;
    const QVector<dev_t> devs = volumeDevNumbers(d, p, part);
    const BackingId disk = backingIdOf(d.path);
    const QString diskName = QFileInfo(QFileInfo(d.path).canonicalFilePath()).fileName();
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!disk.valid || !f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        dev_t dev;
        if (!parseDevNumber(fields[2], dev))
            continue;
        const VolumeMount mount{unescapeMount(QString::fromUtf8(fields[4])), dev};
        if (devs.contains(dev)) {
            out << mount;
            continue;
        }
        const int sep = fields.indexOf(QByteArray("-"), 5);
        if (sep < 0 || sep + 2 >= fields.size())
            continue;
        const QString source = unescapeMount(QString::fromUtf8(fields[sep + 2]));
        // Only device nodes and files named like the disk are looked at: a
        // stat on some other file system's path could wait on a dead server.
        if (!source.startsWith(QLatin1String("/dev/")) && QFileInfo(source).fileName() != diskName)
            continue;
        struct stat st;
        if (stat(QFile::encodeName(source).constData(), &st) != 0)
            continue;
        // A block device that exposes the volume, or the disk's own file
        // (its window is not known then: count it as holding every volume).
        if ((S_ISBLK(st.st_mode) && devs.contains(st.st_rdev)) || backingIdOfStat(st) == disk)
            out << mount;
    }
    return out;
}

QString mountPointOf(const DiskEntry& d, const PlatPartition& p, int part)
{
    const QVector<VolumeMount> mounts = volumeMounts(d, p, part);
    return mounts.isEmpty() ? QString() : mounts.first().mountPoint;
}

// The whole disk and its name for a block device number, from sysfs: itself,
// or the disk a partition belongs to.
bool wholeBlockDevice(dev_t dev, dev_t& whole, QString& name)
{
    const QString sys = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(dev)).arg(minor(dev)))
                            .canonicalFilePath();
    if (sys.isEmpty())
        return false;
    QString disk = sys;
    if (QFileInfo::exists(sys + QStringLiteral("/partition")))
        disk = QFileInfo(sys).absolutePath();
    if (!parseDevNumber(sysText(disk + QStringLiteral("/dev")), whole))
        return false;
    name = QFileInfo(disk).fileName();
    return true;
}

// Another process that holds a device other than the whole disk open that
// exposes the volume, or 0.
pid_t openerOf(const DiskEntry& d, const PlatPartition& p, int part)
{
    QVector<dev_t> devs = volumeDevNumbers(d, p, part);
    const BackingId whole = backingIdOf(d.path);
    if (whole.block)
        devs.removeAll(whole.dev);
    return devOpenElsewhere(devs);
}

// Whether the volume is in use: mounted through any device, or a device other
// than the whole disk that exposes it is open in another process.
bool volumeInUse(int disk, int part)
{
    DiskEntry d;
    PlatPartition p;
    {
        QMutexLocker lock(&g_tableMutex);
        ensureBuilt();
        if (disk < 0 || disk >= g_tables.disks.size())
            return false;
        const PlatPartition* found = findPart(g_tables.disks[disk], part);
        if (!found)
            return false;
        d = g_tables.disks[disk];
        p = *found;
    }
    if (!mountPointOf(d, p, part).isEmpty())
        return true;
    return openerOf(d, p, part) != 0;
}

} // namespace plat

using namespace plat;

QString PlatMountPoint(QChar letter)
{
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p))
        return QString();
    return mountPointOf(d, p, le.part);
}

bool PlatVolumeInUse(QChar letter)
{
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p))
        return false;
    return volumeInUse(le.disk, le.part);
}
