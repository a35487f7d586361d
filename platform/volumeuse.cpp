// Mounts and openers of a volume, found through sysfs, mountinfo and /proc,
// by what devices and files stand on rather than by their names.
#include "volumeuse.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace plat;

namespace {

// Loops over loops (over partitions of loops ...) deeper than this are not
// followed: such a device counts as unresolved.
constexpr int kMaxStackDepth = 16;
constexpr qint64 kSectorBytes = 512;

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

// A device number in the kernel's 32-bit encoding (the loop status fields).
dev_t kernelDev(quint64 v)
{
    return makedev(uint((v >> 8) & 0xfff), uint((v & 0xff) | ((v >> 12) & 0xfff00)));
}

BackingId blockId(dev_t dev)
{
    BackingId id;
    id.valid = id.block = true;
    id.dev = dev;
    return id;
}

// Moves `r`, a range of a device that starts `offset` bytes into the device
// below it and is `size` bytes long (0: to the end of that one), onto the
// device below.
void stepDown(RootRange& r, qint64 offset, qint64 size)
{
    if (size > 0) {
        r.end = qMin(r.end, size);
        r.start = qMin(r.start, r.end);
    }
    r.start += offset;
    if (r.end != kOpenEnd)
        r.end += offset;
}

// What a bound loop device reads, and where.
struct LoopBacking {
    BackingId id;
    qint64 offset = 0;
    qint64 sizeLimit = 0;
    QString name;       // the backing file's name, as sysfs shows it
};

bool loopBacking(const QString& loop, LoopBacking& b)
{
    const QString sys = QStringLiteral("/sys/block/%1/loop").arg(loop);
    QString file = QString::fromUtf8(sysText(sys + QStringLiteral("/backing_file")));
    static const QLatin1String deleted(" (deleted)");
    const bool gone = file.endsWith(deleted);
    if (gone)
        file.chop(deleted.size());
    b.name = QFileInfo(file).fileName();
    // The kernel's own identity of the backing file holds whatever became of
    // its name, and wherever it was opened from.
    const int fd = ::open(QFile::encodeName(QStringLiteral("/dev/") + loop).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct loop_info64 info;
        memset(&info, 0, sizeof info);
        const bool ok = ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (ok) {
            b.offset = qint64(info.lo_offset);
            b.sizeLimit = qint64(info.lo_sizelimit);
            if (info.lo_rdevice != 0) {
                b.id = blockId(kernelDev(info.lo_rdevice));
            } else {
                b.id.valid = true;
                b.id.dev = kernelDev(info.lo_device);
                b.id.ino = ino_t(info.lo_inode);
            }
            return true;
        }
    }
    // Without access to the device: its backing path, while that still
    // names the file it reads.
    struct stat st;
    if (file.isEmpty() || gone || stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    b.id = backingIdOfStat(st);
    b.offset = sysText(sys + QStringLiteral("/offset")).toLongLong();
    b.sizeLimit = sysText(sys + QStringLiteral("/sizelimit")).toLongLong();
    return b.id.valid;
}

// The process, other than this one (and `only` when given), that holds a
// block device open for which `counts` is true, or 0. Only links into /dev
// are looked at, so no stat ever waits on a file system that does not
// answer.
pid_t devOpenElsewhere(const std::function<bool(dev_t)>& counts, pid_t only = 0)
{
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QByteArray wanted = only > 0 ? QByteArray::number(qint64(only)) : QByteArray();
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    pid_t found = 0;
    while (!found) {
        const dirent* pe = readdir(proc);
        if (!pe)
            break;
        if (pe->d_name[0] < '1' || pe->d_name[0] > '9' || self == pe->d_name
            || (!wanted.isEmpty() && wanted != pe->d_name))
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
            if (stat(target, &st) == 0 && S_ISBLK(st.st_mode) && counts(st.st_rdev)) {
                found = pid_t(QByteArray(pe->d_name).toLong());
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

// Block devices resolved once per question.
class BlockRoots
{
public:
    const RootRange& of(dev_t dev)
    {
        auto it = m_seen.constFind(dev);
        if (it == m_seen.constEnd())
            it = m_seen.insert(dev, resolveBlock(dev));
        return *it;
    }

private:
    QHash<dev_t, RootRange> m_seen;
};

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
        id = blockId(st.st_rdev);
    } else if (S_ISREG(st.st_mode)) {
        id.valid = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

QByteArray sysText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

RootRange resolveBlock(dev_t dev, qint64 start, qint64 end)
{
    RootRange r;
    r.start = start;
    r.end = end;
    r.whole = start == 0 && end == kOpenEnd;
    for (int depth = 0; depth < kMaxStackDepth; ++depth) {
        const QString sys = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(dev)).arg(minor(dev)))
                                .canonicalFilePath();
        if (!sys.isEmpty() && QFileInfo::exists(sys + QStringLiteral("/partition"))) {
            // A partition of any disk, a loop device's included.
            dev_t disk;
            if (!parseDevNumber(sysText(QFileInfo(sys).absolutePath() + QStringLiteral("/dev")), disk))
                return RootRange{};
            stepDown(r, sysText(sys + QStringLiteral("/start")).toLongLong() * kSectorBytes,
                     qMax<qint64>(1, sysText(sys + QStringLiteral("/size")).toLongLong() * kSectorBytes));
            r.whole = false;
            dev = disk;
            continue;
        }
        if (sys.isEmpty() || !QFileInfo::exists(sys + QStringLiteral("/loop"))) {
            r.root = blockId(dev);
            return r;
        }
        LoopBacking b;
        if (!loopBacking(QFileInfo(sys).fileName(), b))
            return RootRange{};
        stepDown(r, b.offset, b.sizeLimit);
        r.whole = r.whole && b.offset == 0 && b.sizeLimit == 0;
        if (!b.name.isEmpty())
            r.names << b.name;
        if (!b.id.block) {
            r.root = b.id;
            return r;
        }
        dev = b.id.dev;
    }
    return RootRange{};
}

RootRange resolveStat(const struct stat& st, qint64 start, qint64 end)
{
    if (S_ISBLK(st.st_mode))
        return resolveBlock(st.st_rdev, start, end);
    RootRange r;
    if (!S_ISREG(st.st_mode))
        return r;
    r.root = backingIdOfStat(st);
    r.start = start;
    r.end = end;
    r.whole = start == 0 && end == kOpenEnd;
    return r;
}

RootRange resolvePath(const QString& path, qint64 start, qint64 end)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return RootRange{};
    RootRange r = resolveStat(st, start, end);
    if (S_ISREG(st.st_mode))
        r.names << QFileInfo(path).fileName() << QFileInfo(QFileInfo(path).canonicalFilePath()).fileName();
    return r;
}

RootRange diskRoot(const DiskEntry& d)
{
    return resolvePath(d.path);
}

RootRange partitionRoot(const DiskEntry& d, const PlatPartition& p)
{
    return resolvePath(d.path, p.llStart, p.llStart + p.llLength);
}

// Every mount of a file system that lives on the volume, from mountinfo: by
// the mount's device number, or by its source (FUSE file systems such as
// ntfs-3g name the device or file they were given there).
QVector<VolumeMount> volumeMounts(const DiskEntry& d, const PlatPartition& p)
{
    QVector<VolumeMount> out;
    const RootRange vol = partitionRoot(d, p);
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!vol.root.valid || !f.open(QIODevice::ReadOnly))
        return out;
    BlockRoots roots;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        dev_t dev;
        if (!parseDevNumber(fields[2], dev))
            continue;
        const VolumeMount mount{unescapeMount(QString::fromUtf8(fields[4])), dev};
        // Major 0: a file system on no block device (tmpfs, FUSE, NFS ...).
        if (major(dev) != 0 && roots.of(dev).overlaps(vol)) {
            out << mount;
            continue;
        }
        const int sep = fields.indexOf(QByteArray("-"), 5);
        if (sep < 0 || sep + 2 >= fields.size())
            continue;
        const QString source = unescapeMount(QString::fromUtf8(fields[sep + 2]));
        // Only device nodes and files named like a file the volume lies in
        // are looked at: a stat on some other file system's path could wait
        // on a dead server.
        if (!source.startsWith(QLatin1String("/dev/")) && !vol.names.contains(QFileInfo(source).fileName()))
            continue;
        struct stat st;
        if (stat(QFile::encodeName(source).constData(), &st) != 0)
            continue;
        // A file given whole (the disk's own file): its window is not known,
        // so it counts as holding every volume.
        const RootRange from = S_ISBLK(st.st_mode) ? roots.of(st.st_rdev) : resolveStat(st);
        if (from.overlaps(vol))
            out << mount;
    }
    return out;
}

QString mountPointOf(const DiskEntry& d, const PlatPartition& p)
{
    const QVector<VolumeMount> mounts = volumeMounts(d, p);
    return mounts.isEmpty() ? QString() : mounts.first().mountPoint;
}

// Another process that holds open a device that exposes bytes of the volume
// and not the whole disk, or 0. A device over the whole disk says nothing of
// this partition: partitioning tools, disk monitors and our own jobs on the
// disk's other partitions keep it open. A partition node or a window loop
// device is opened for what lies in it.
pid_t openerOf(const DiskEntry& d, const PlatPartition& p)
{
    const RootRange vol = partitionRoot(d, p);
    const RootRange disk = diskRoot(d);
    if (!vol.root.valid)
        return 0;
    BlockRoots roots;
    const auto counts = [&](dev_t dev) {
        const RootRange& r = roots.of(dev);
        const bool wholeDisk = r.whole || (r.root == disk.root && r.start <= disk.start && r.end >= disk.end);
        return !wholeDisk && r.overlaps(vol);
    };
    // A device open for a moment is no use of the volume: a job of ours
    // that asks this question about its own volume opens, for an instant,
    // each loop device it finds open elsewhere to learn what that stands
    // on, and tools that survey devices (losetup looking for a free or an
    // overlapping loop device) do the same. An opener counts when the same
    // process still holds such a device a little later.
    pid_t found = devOpenElsewhere(counts);
    for (int look = 0; found && look < 2; ++look) {
        ::usleep(50000);
        found = devOpenElsewhere(counts, found);
    }
    return found;
}

// Whether the volume is in use: mounted through any device, or a device
// that exposes it (not the whole disk) is open in another process.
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
    if (!mountPointOf(d, p).isEmpty())
        return true;
    return openerOf(d, p) != 0;
}

} // namespace plat

QString PlatMountPoint(QChar letter)
{
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p))
        return QString();
    return mountPointOf(d, p);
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
