// Disk table, letter table and device handles backed by image files and block devices.
#include "platform.h"
#include "fsprobe.h"
#include "workerthread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Starts the disk on what a handle has written so far, on a thread of its
// own: the call waits whenever the disk's queue is full, and the writes that
// follow must not wait with it.
class WriteBackStarter
{
public:
    explicit WriteBackStarter(int fd) : m_fd(fd) {}
    WriteBackStarter(const WriteBackStarter&) = delete;
    WriteBackStarter& operator=(const WriteBackStarter&) = delete;

    void Kick()
    {
        bool here;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bPending = true;
            if (m_Starter.Count() == 0 && !m_bNoThread)
                m_bNoThread = !m_Starter.Start([this] { Run(); });
            here = m_bNoThread;
        }
        if (here)
            Start();
        else
            m_Starter.WakeOne();
    }

private:
    void Start() { ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_Starter.Wait(lock, [this] { return m_bPending; });
            // A handle that closes is flushed first: nothing is left to start.
            if (m_Starter.Stopping())
                return;
            m_bPending = false;
            lock.unlock();
            Start();
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    bool m_bPending = false;
    bool m_bNoThread = false; // no thread to be had: started on the writer's
    WorkerThread m_Starter{m_mutex}; // last: stopped and joined first
};

struct PlatDevice {
    int fd = -1;
    int exclFd = -1;          // O_EXCL hold on a partition node while locked
    qint64 base = 0;          // window start inside fd
    qint64 length = 0;
    bool isVolume = false;
    bool writable = false;
    bool dirty = false;
    qint64 unflushed = 0;     // bytes written since the last write-back was started
    std::unique_ptr<WriteBackStarter> writeBack;
    bool locked = false;
    int disk = -1;
    int part = 0;
    QString node;             // partition node of a block device, else empty
};

namespace {

thread_local int t_lastError = 0;

// Bytes written between two starts of the write-back. Started on a thread of
// its own, it costs the writes nothing; the less is left unstarted at the
// end, the shorter the flush there.
constexpr qint64 kWriteBackStep = 8 << 20;

struct DiskEntry {
    bool valid = false;
    QString path;
    bool isBlock = false;
    bool removable = false;
    qint64 size = 0;
    PlatLayout layout;
    int heads = 255;
    int sectorsPerTrack = 63;
};

struct LetterEntry {
    int disk = -1;
    int part = 0;
};

struct Tables {
    bool built = false;
    QVector<DiskEntry> disks;
    QMap<QChar, LetterEntry> letters;
};

QMutex g_tableMutex;
Tables g_tables;

// Repeats a positioned transfer until all of it is moved, the file ends or it fails;
// `step(done)` moves what it can of the rest, starting `done` bytes in.
template <typename Step>
qint64 transferAll(qint64 len, Step step)
{
    qint64 done = 0;
    while (done < len) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            t_lastError = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 preadAll(int fd, qint64 pos, void* buf, qint64 len)
{
    return transferAll(len, [&](qint64 done) {
        return ::pread(fd, static_cast<char*>(buf) + done, size_t(len - done), off_t(pos + done));
    });
}

qint64 pwriteAll(int fd, qint64 pos, const void* buf, qint64 len)
{
    return transferAll(len, [&](qint64 done) {
        return ::pwrite(fd, static_cast<const char*>(buf) + done, size_t(len - done), off_t(pos + done));
    });
}

qint64 fdSize(int fd, bool& isBlock)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    isBlock = S_ISBLK(st.st_mode);
    if (isBlock) {
        quint64 sz = 0;
        if (ioctl(fd, BLKGETSIZE64, &sz) != 0)
            return -1;
        return qint64(sz);
    }
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
}

qint64 fdReader(void* ctx, qint64 pos, void* buf, qint64 len)
{
    return preadAll(*static_cast<int*>(ctx), pos, buf, len);
}

QStringList sysBlockDisks()
{
    static const QStringList skip = {QStringLiteral("loop"), QStringLiteral("ram"), QStringLiteral("zram"),
                                     QStringLiteral("sr"), QStringLiteral("fd"), QStringLiteral("dm-"),
                                     QStringLiteral("md"), QStringLiteral("nbd")};
    QStringList out;
    const QStringList names = QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& n : names) {
        bool skipped = false;
        for (const QString& s : skip)
            if (n.startsWith(s))
                skipped = true;
        if (!skipped)
            out << QStringLiteral("/dev/") + n;
    }
    return out;
}

QString partitionNode(const QString& diskPath, int part)
{
    if (!diskPath.isEmpty() && diskPath.back().isDigit())
        return diskPath + QLatin1Char('p') + QString::number(part);
    return diskPath + QString::number(part);
}

bool mountableType(const PlatPartition& p, int style)
{
    if (style == PLAT_STYLE_GPT) {
        static const uchar basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                            0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
        return p.typeGuid == QByteArray(reinterpret_cast<const char*>(basicData), 16);
    }
    switch (p.byType) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

const PlatPartition* findPart(const DiskEntry& d, int partNumber)
{
    for (const PlatPartition& p : d.layout.parts)
        if (p.nPartNumber == partNumber)
            return &p;
    return nullptr;
}

void buildLocked()
{
    g_tables = Tables();
    g_tables.built = true;

    QStringList entries;
    if (!qEnvironmentVariableIsSet("TAMSOR_DISKS")) {
        entries = sysBlockDisks();
    } else {
        const QStringList raw = qEnvironmentVariable("TAMSOR_DISKS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& e : raw) {
            if (e == QLatin1String("sys"))
                entries << sysBlockDisks();
            else
                entries << e;
        }
    }

    for (const QString& path : entries) {
        DiskEntry d;
        d.path = path;
        int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            bool isBlock = false;
            qint64 size = fdSize(fd, isBlock);
            if (size >= 512) {
                d.valid = true;
                d.isBlock = isBlock;
                d.size = size;
                d.layout = PlatParseLayout(fdReader, &fd, size);
                if (isBlock) {
                    struct hd_geometry geo;
                    if (ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads && geo.sectors) {
                        d.heads = geo.heads;
                        d.sectorsPerTrack = geo.sectors;
                    }
                    QString name = QFileInfo(path).canonicalFilePath().section(QLatin1Char('/'), -1);
                    QFile rem(QStringLiteral("/sys/block/%1/removable").arg(name));
                    if (rem.open(QIODevice::ReadOnly))
                        d.removable = rem.readAll().trimmed() == "1";
                }
            }
            ::close(fd);
        }
        g_tables.disks.append(d);
    }

    // Pinned letters first; they are the only way to get X:.
    QSet<QPair<int, int>> pinned;
    const QStringList pins = qEnvironmentVariable("TAMSOR_LETTERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    static const QRegularExpression pinRe(QStringLiteral("^\\s*([A-Za-z])\\s*=\\s*(\\d+)\\s*:\\s*(\\d+)\\s*$"));
    for (const QString& pin : pins) {
        QRegularExpressionMatch m = pinRe.match(pin);
        if (!m.hasMatch())
            continue;
        QChar letter = m.captured(1).at(0).toUpper();
        int disk = m.captured(2).toInt(), part = m.captured(3).toInt();
        if (letter < QLatin1Char('C') || disk >= g_tables.disks.size() || !g_tables.disks[disk].valid ||
            !findPart(g_tables.disks[disk], part) || g_tables.letters.contains(letter) || pinned.contains({disk, part}))
            continue;
        g_tables.letters.insert(letter, {disk, part});
        pinned.insert({disk, part});
    }

    char next = 'C';
    for (int di = 0; di < g_tables.disks.size(); ++di) {
        const DiskEntry& d = g_tables.disks[di];
        if (!d.valid)
            continue;
        int fd = ::open(QFile::encodeName(d.path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (const PlatPartition& p : d.layout.parts) {
            if (pinned.contains({di, p.nPartNumber}) || !mountableType(p, d.layout.nStyle))
                continue;
            QByteArray boot(512, 0);
            if (preadAll(fd, p.llStart, boot.data(), 512) != 512 || !IsMountableBootSector(boot))
                continue;
            while (next <= 'Z' && (next == 'X' || g_tables.letters.contains(QLatin1Char(next))))
                ++next;
            if (next > 'Z')
                break;
            g_tables.letters.insert(QLatin1Char(next), {di, p.nPartNumber});
            ++next;
        }
        ::close(fd);
    }
}

void ensureBuilt()
{
    if (!g_tables.built)
        buildLocked();
}

bool lookupLetter(QChar letter, LetterEntry& le, DiskEntry& de, PlatPartition& pe)
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    auto it = g_tables.letters.constFind(letter.toUpper());
    if (it == g_tables.letters.constEnd())
        return false;
    le = it.value();
    de = g_tables.disks.value(le.disk);
    const PlatPartition* p = findPart(de, le.part);
    if (!p)
        return false;
    pe = *p;
    return true;
}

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

// What backs a disk: a block device's number, or a file's device and inode.
// Comparing these, not path strings, finds the disk however a path reaches it
// (links, bind mounts, a loop device set up through another folder).
struct BackingId {
    bool valid = false;
    bool block = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const BackingId& o) const
    {
        return valid && o.valid && block == o.block && dev == o.dev && (block || ino == o.ino);
    }
};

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

bool overlaps(qint64 aStart, qint64 aEnd, qint64 bStart, qint64 bEnd)
{
    return aStart < bEnd && bStart < aEnd;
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

struct VolumeMount {
    QString mountPoint;
    dev_t fsDev = 0;          // st_dev of the files on that file system
};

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

// Job holds lie this far past the start of the object that backs the disk:
// beyond any disk, so that they never meet the volume lock's range on an
// image file.
constexpr qint64 kHoldBase = qint64(1) << 62;

// The object that really backs a partition, and where the partition starts
// on it: an image file as such; a loop device as the file behind it, past
// the loop's offset, so that a loop device over a listed image meets that
// image; any other block device as its whole-disk node.
void holdObject(const DiskEntry& d, const PlatPartition& p, QString& path, qint64& start)
{
    path = d.path;
    start = p.llStart;
    if (!d.isBlock)
        return;
    const QString name = QFileInfo(QFileInfo(d.path).canonicalFilePath()).fileName();
    const QString sys = QStringLiteral("/sys/block/%1/loop").arg(name);
    if (!name.startsWith(QLatin1String("loop")) || !QFileInfo::exists(sys))
        return;
    // Only a backing path that is visible from here and still names the
    // file the loop device reads; else the loop device itself.
    const QString backing = QString::fromUtf8(sysText(sys + QStringLiteral("/backing_file")));
    if (backing.isEmpty() || !(backingIdOf(backing) == loopBackingId(name)))
        return;
    path = backing;
    start += sysText(sys + QStringLiteral("/offset")).toLongLong();
}

struct flock rangeLock(short type, qint64 start, qint64 length)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(length);
    return fl;
}

// Whether another open file description holds a lock on the range of
// `path`. Asked through `ownFd` (open on the same file) when there is one,
// the locks of that description are not counted.
bool rangeLockedElsewhere(const QString& path, qint64 start, qint64 length, int ownFd = -1)
{
    const int fd = ownFd >= 0 ? ownFd : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl = rangeLock(F_WRLCK, start, length);
    const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    if (fd != ownFd)
        ::close(fd);
    return held;
}

} // namespace

struct PlatHold {
    int fd = -1;
};

int PlatLastError() { return t_lastError; }
QString PlatErrorText(int code)
{
    if (code == 0)
        return QString();
    return QString::fromLocal8Bit(strerror(code));
}

void PlatReloadDisks()
{
    QMutexLocker lock(&g_tableMutex);
    buildLocked();
}

int PlatDiskCount()
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    return g_tables.disks.size();
}

QString PlatDiskPath(int diskNumber)
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    if (diskNumber < 0 || diskNumber >= g_tables.disks.size() || !g_tables.disks[diskNumber].valid)
        return QString();
    return g_tables.disks[diskNumber].path;
}

DeviceHandle PlatOpenDevice(const QString& path, bool writable)
{
    static const QRegularExpression diskRe(QStringLiteral("^\\\\\\\\\\.\\\\PHYSICALDRIVE(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression volRe(QStringLiteral("^\\\\\\\\\\.\\\\(.):$"));
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;

    QRegularExpressionMatch m = diskRe.match(path);
    if (m.hasMatch()) {
        bool ok = false;
        int n = m.captured(1).toInt(&ok);
        DiskEntry d;
        {
            QMutexLocker lock(&g_tableMutex);
            ensureBuilt();
            if (ok && n >= 0 && n < g_tables.disks.size())
                d = g_tables.disks[n];
        }
        if (!d.valid) {
            t_lastError = ENOENT;
            return kInvalidDevice;
        }
        int fd = ::open(QFile::encodeName(d.path).constData(), flags);
        if (fd < 0) {
            t_lastError = errno;
            return kInvalidDevice;
        }
        bool isBlock = false;
        qint64 size = fdSize(fd, isBlock);
        if (size < 0) {
            t_lastError = errno ? errno : EIO;
            ::close(fd);
            return kInvalidDevice;
        }
        auto* h = new PlatDevice;
        h->fd = fd;
        h->length = size;
        h->writable = writable;
        h->disk = n;
        return h;
    }

    m = volRe.match(path);
    if (m.hasMatch()) {
        LetterEntry le;
        DiskEntry d;
        PlatPartition p;
        if (!lookupLetter(m.captured(1).at(0), le, d, p)) {
            t_lastError = ENOENT;
            return kInvalidDevice;
        }
        QString node = d.isBlock ? partitionNode(d.path, le.part) : QString();
        if (!node.isEmpty() && !QFileInfo::exists(node))
            node.clear();   // no partition node (no partition scan): a window of the disk device
        int fd = ::open(QFile::encodeName(node.isEmpty() ? d.path : node).constData(), flags);
        if (fd < 0) {
            t_lastError = errno;
            return kInvalidDevice;
        }
        auto* h = new PlatDevice;
        h->fd = fd;
        h->isVolume = true;
        h->writable = writable;
        h->disk = le.disk;
        h->part = le.part;
        h->node = node;
        if (!node.isEmpty()) {
            bool isBlock = false;
            h->length = fdSize(fd, isBlock);
            if (h->length < 0) {
                t_lastError = errno ? errno : EIO;
                PlatCloseDevice(h);
                return kInvalidDevice;
            }
        } else {
            h->base = p.llStart;
            h->length = p.llLength;
            bool isBlock = false;
            if (fdSize(fd, isBlock) < p.llStart + p.llLength) {   // image shorter than its table says
                t_lastError = EIO;
                PlatCloseDevice(h);
                return kInvalidDevice;
            }
        }
        return h;
    }
    t_lastError = ENOENT;
    return kInvalidDevice;
}

void PlatCloseDevice(DeviceHandle h)
{
    if (!h)
        return;
    if (h->locked)
        PlatUnlockVolume(h);
    // A close has no result to give; a restore flushes first and checks.
    PlatFlushDevice(h);
    h->writeBack.reset();
    if (h->fd >= 0)
        ::close(h->fd);
    delete h;
}

qint64 PlatReadAt(DeviceHandle h, qint64 pos, void* buf, qint64 len)
{
    if (!h || pos < 0 || len < 0) {
        t_lastError = EINVAL;
        return -1;
    }
    if (pos >= h->length)
        return 0;
    len = qMin(len, h->length - pos);
    return preadAll(h->fd, h->base + pos, buf, len);
}

qint64 PlatWriteAt(DeviceHandle h, qint64 pos, const void* buf, qint64 len)
{
    if (!h || pos < 0 || len < 0 || !h->writable) {
        t_lastError = h && !h->writable ? EBADF : EINVAL;
        return -1;
    }
    if (pos >= h->length)
        return 0;
    len = qMin(len, h->length - pos);
    h->dirty = true;
    const qint64 n = pwriteAll(h->fd, h->base + pos, buf, len);
    // A long run of writes starts the disk on what it has written so far, so
    // that the flush at the end has little left to wait for.
    h->unflushed += qMax<qint64>(n, 0);
    if (h->unflushed >= kWriteBackStep) {
        h->unflushed = 0;
        if (!h->writeBack)
            h->writeBack = std::make_unique<WriteBackStarter>(h->fd);
        h->writeBack->Kick();
    }
    return n;
}

bool PlatFlushDevice(DeviceHandle h)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    if (!h->dirty)
        return true;
    // Test seam: TAMSOR_TEST_FLUSH_FAILS=1 makes the disk refuse the flush,
    // as a disk does whose write-back met a bad sector.
    if (qEnvironmentVariableIntValue("TAMSOR_TEST_FLUSH_FAILS") == 1) {
        t_lastError = EIO;
        return false;
    }
    if (::fsync(h->fd) != 0) {
        t_lastError = errno;
        return false;
    }
    h->dirty = false;
    return true;
}

bool PlatGetLength(DeviceHandle h, qint64& length)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    length = h->length;
    return true;
}

bool PlatGetDeviceNumber(DeviceHandle h, int& diskNumber, int& partNumber)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    diskNumber = h->disk;
    partNumber = h->part;
    return true;
}

bool PlatGetDriveLayout(DeviceHandle h, PlatLayout& layout)
{
    if (!h || h->isVolume) {
        t_lastError = EINVAL;
        return false;
    }
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    if (h->disk < 0 || h->disk >= g_tables.disks.size()) {
        t_lastError = ENOENT;
        return false;
    }
    layout = g_tables.disks[h->disk].layout;
    return true;
}

bool PlatGetPartitionInfo(DeviceHandle h, PlatPartition& part)
{
    if (!h || !h->isVolume) {
        t_lastError = EINVAL;
        return false;
    }
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    const PlatPartition* p = h->disk < g_tables.disks.size() ? findPart(g_tables.disks[h->disk], h->part) : nullptr;
    if (!p) {
        t_lastError = ENOENT;
        return false;
    }
    part = *p;
    return true;
}

bool PlatGetGeometry(DeviceHandle h, PlatGeometry& geo)
{
    if (!h) {
        t_lastError = EBADF;
        return false;
    }
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    if (h->disk < 0 || h->disk >= g_tables.disks.size()) {
        t_lastError = ENOENT;
        return false;
    }
    const DiskEntry& d = g_tables.disks[h->disk];
    geo = PlatGeometry();
    geo.llDiskSize = d.size;
    geo.nTracksPerCylinder = d.heads;
    geo.nSectorsPerTrack = d.sectorsPerTrack;
    geo.llCylinders = d.size / (qint64(d.heads) * d.sectorsPerTrack * 512);
    return true;
}

bool PlatLockVolume(DeviceHandle h)
{
    if (!h || !h->isVolume) {
        t_lastError = EINVAL;
        return false;
    }
    if (h->locked)
        return true;
    // A file system mounted from the volume through any device (a loop device
    // over the disk image, the whole disk), or a device over it held open by
    // another process, makes it busy.
    if (volumeInUse(h->disk, h->part)) {
        t_lastError = EBUSY;
        return false;
    }
    if (!h->node.isEmpty()) {
        // The kernel refuses O_EXCL while the partition is mounted or held.
        int fd = ::open(QFile::encodeName(h->node).constData(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (fd < 0) {
            t_lastError = errno;
            return false;
        }
        h->exclFd = fd;
        h->locked = true;
        return true;
    }
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = h->writable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(h->base);
    fl.l_len = off_t(h->length);
    if (fcntl(h->fd, F_OFD_SETLK, &fl) != 0) {
        t_lastError = errno;
        return false;
    }
    h->locked = true;
    return true;
}

bool PlatUnlockVolume(DeviceHandle h)
{
    if (!h || !h->isVolume) {
        t_lastError = EINVAL;
        return false;
    }
    if (!h->locked)
        return true;
    if (h->exclFd >= 0) {
        ::close(h->exclFd);
        h->exclFd = -1;
    } else {
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(h->base);
        fl.l_len = off_t(h->length);
        if (fcntl(h->fd, F_OFD_SETLK, &fl) != 0) {
            t_lastError = errno;
            return false;
        }
    }
    h->locked = false;
    return true;
}

bool PlatLockAdmitsTools(DeviceHandle h)
{
    return h && h->isVolume && h->locked && h->exclFd < 0;
}

HoldHandle PlatHoldVolume(QChar letter, bool exclusive)
{
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p) || !d.valid) {
        t_lastError = ENOENT;
        return nullptr;
    }
    QString path;
    qint64 start = 0;
    holdObject(d, p, path, start);
    // A write lock needs a descriptor open for writing, a read lock one open
    // for reading.
    const int fd = ::open(QFile::encodeName(path).constData(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        t_lastError = errno;
        return nullptr;
    }
    // An open file description of its own: two holds of this process meet
    // as those of two processes do.
    struct flock fl = rangeLock(exclusive ? F_WRLCK : F_RDLCK, kHoldBase + start, p.llLength);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        t_lastError = errno == EAGAIN || errno == EACCES ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    auto* h = new PlatHold;
    h->fd = fd;
    return h;
}

void PlatReleaseHold(HoldHandle h)
{
    if (!h)
        return;
    // Closing the description lets go of its lock.
    ::close(h->fd);
    delete h;
}

PlatBusy PlatVolumeBusy(QChar letter, HoldHandle own)
{
    PlatBusy busy;
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p) || !d.valid)
        return busy;
    QString path;
    qint64 start = 0;
    holdObject(d, p, path, start);
    // Another job's hold, or the volume lock another job took on a window.
    const QString node = d.isBlock ? partitionNode(d.path, le.part) : QString();
    if (rangeLockedElsewhere(path, kHoldBase + start, p.llLength, own ? own->fd : -1)
        || ((node.isEmpty() || !QFileInfo::exists(node)) && rangeLockedElsewhere(d.path, p.llStart, p.llLength))) {
        busy.nKind = PLAT_BUSY_JOB;
        return busy;
    }
    busy.strWhere = mountPointOf(d, p, le.part);
    if (!busy.strWhere.isEmpty()) {
        busy.nKind = PLAT_BUSY_MOUNTED;
        return busy;
    }
    const pid_t opener = openerOf(d, p, le.part);
    if (opener) {
        busy.nKind = PLAT_BUSY_OPEN;
        const QString name = QString::fromUtf8(sysText(QStringLiteral("/proc/%1/comm").arg(opener)));
        busy.strWhere = name.isEmpty() ? QStringLiteral("pid %1").arg(opener)
                                       : QStringLiteral("%1, pid %2").arg(name).arg(opener);
    }
    return busy;
}

quint32 PlatGetLogicalDrives()
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    quint32 mask = 0;
    for (auto it = g_tables.letters.constBegin(); it != g_tables.letters.constEnd(); ++it)
        mask |= 1u << (it.key().unicode() - 'A');
    return mask;
}

int PlatGetDriveType(QChar letter)
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    auto it = g_tables.letters.constFind(letter.toUpper());
    if (it == g_tables.letters.constEnd())
        return PLAT_DRIVE_NO_ROOT_DIR;
    return g_tables.disks[it.value().disk].removable ? PLAT_DRIVE_REMOVABLE : PLAT_DRIVE_FIXED;
}

static bool probeLetter(QChar letter, FsProbe& probe)
{
    DeviceHandle h = PlatOpenDevice(QStringLiteral("\\\\.\\%1:").arg(letter.toUpper()), false);
    if (!h)
        return false;
    bool ok = ProbeFileSystem(h, h->length, probe);
    PlatCloseDevice(h);
    if (!ok)
        t_lastError = EINVAL;   // unrecognised file system
    return ok;
}

bool PlatGetVolumeInformation(QChar letter, QString& label, QString& fsName)
{
    FsProbe probe;
    if (!probeLetter(letter, probe))
        return false;
    label = probe.strLabel;
    fsName = probe.strFsName;
    return true;
}

bool PlatGetDiskFreeSpace(QChar letter, qint64& clusterBytes, qint64& totalClusters, qint64& freeClusters)
{
    FsProbe probe;
    if (!probeLetter(letter, probe) || probe.llFreeClusters < 0) {
        t_lastError = EINVAL;
        return false;
    }
    clusterBytes = probe.llClusterBytes;
    totalClusters = probe.llTotalClusters;
    freeClusters = probe.llFreeClusters;
    return true;
}

bool PlatLetterLocation(QChar letter, int& diskNumber, int& partNumber)
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    auto it = g_tables.letters.constFind(letter.toUpper());
    if (it == g_tables.letters.constEnd())
        return false;
    diskNumber = it.value().disk;
    partNumber = it.value().part;
    return true;
}

bool PlatAssignLetter(int diskNumber, int partNumber, QChar letter)
{
    letter = letter.toUpper();
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    if (letter < QLatin1Char('C') || letter > QLatin1Char('Z') || letter == QLatin1Char('X') ||
        g_tables.letters.contains(letter) ||
        diskNumber < 0 || diskNumber >= g_tables.disks.size() || !findPart(g_tables.disks[diskNumber], partNumber))
        return false;
    for (const LetterEntry& le : g_tables.letters)
        if (le.disk == diskNumber && le.part == partNumber)
            return false;
    g_tables.letters.insert(letter, {diskNumber, partNumber});
    return true;
}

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

QString PlatPathOnVolume(QChar letter, const QString& path)
{
    QString mp = PlatMountPoint(letter);
    if (mp.isEmpty())
        return QString();
    QString rest = path;
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':'))
        rest = rest.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!rest.startsWith(QLatin1Char('/')))
        rest.prepend(QLatin1Char('/'));
    if (mp.endsWith(QLatin1Char('/')))
        mp.chop(1);
    return mp + rest;
}

bool PlatGetVolumeTarget(QChar letter, PlatVolumeTarget& target)
{
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p))
        return false;
    target = PlatVolumeTarget();
    const QString node = d.isBlock ? partitionNode(d.path, le.part) : QString();
    target.bWindow = node.isEmpty() || !QFileInfo::exists(node);
    target.strFile = target.bWindow ? d.path : node;
    target.llStart = p.llStart;
    target.llLength = p.llLength;
    target.nHeads = d.heads;
    target.nSectorsPerTrack = d.sectorsPerTrack;
    return true;
}

#include <sys/statvfs.h>

bool PlatGetPathFreeSpace(const QString& path, qint64& total, qint64& free)
{
    struct statvfs st;
    if (statvfs(QFile::encodeName(path).constData(), &st) != 0) {
        t_lastError = errno;
        return false;
    }
    total = qint64(st.f_blocks) * qint64(st.f_frsize);
    free = qint64(st.f_bavail) * qint64(st.f_frsize);
    return true;
}

namespace {
bool isDriveLetterPath(const QString& path)
{
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 && path.at(1) == QLatin1Char(':') &&
           (path.size() == 2 || path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
}

// The nearest folder of path that exists.
QString existingFolder(const QString& path)
{
    QFileInfo fi(path);
    QString dir = fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
    while (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir)
            break;
        dir = up;
    }
    return dir;
}
} // namespace

QString PlatResolvePath(const QString& path)
{
    if (!isDriveLetterPath(path))
        return path;
    return PlatPathOnVolume(path.at(0), path);
}

QChar PlatLetterOfPath(const QString& path)
{
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return QChar();
    struct stat st;
    if (stat(QFile::encodeName(existingFolder(resolved)).constData(), &st) != 0)
        return QChar();
    const quint32 mask = PlatGetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const QChar letter(char16_t('A' + i));
        const QString mp = PlatMountPoint(letter);
        struct stat mst;
        if (!mp.isEmpty() && stat(QFile::encodeName(mp).constData(), &mst) == 0 && mst.st_dev == st.st_dev)
            return letter;
    }
    return QChar();
}

bool PlatIsNetworkPath(const QString& path)
{
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")))
        return true;
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return false;
    const QString folder = QFileInfo(existingFolder(resolved)).canonicalFilePath();
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (folder.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    static const QStringList network = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
                                        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("fuse.sshfs"),
                                        QStringLiteral("sshfs"), QStringLiteral("9p"), QStringLiteral("davfs"),
                                        QStringLiteral("fuse.davfs2"), QStringLiteral("afs"), QStringLiteral("ceph"),
                                        QStringLiteral("glusterfs"), QStringLiteral("fuse.glusterfs")};
    QString best, bestType;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QString l = QString::fromUtf8(line);
        const int sep = l.indexOf(QLatin1String(" - "));
        const QStringList fields = l.left(sep).split(QLatin1Char(' '));
        if (sep < 0 || fields.size() < 5)
            continue;
        const QString mp = unescapeMount(fields[4]);
        const bool holds = folder == mp || mp == QLatin1String("/") ||
                           folder.startsWith(mp + QLatin1Char('/'));
        if (holds && mp.size() >= best.size()) {
            best = mp;
            bestType = l.mid(sep + 3).section(QLatin1Char(' '), 0, 0);
        }
    }
    return network.contains(bestType);
}

bool PlatPathIsDisk(const QString& path, int* diskNumber)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QVector<DiskEntry> disks;
    {
        QMutexLocker lock(&g_tableMutex);
        ensureBuilt();
        disks = g_tables.disks;
    }
    // A block device: the whole disk it belongs to, and the loop device
    // behind it when it is one.
    dev_t whole = 0;
    QString wholeName;
    const bool block = S_ISBLK(st.st_mode) && wholeBlockDevice(st.st_rdev, whole, wholeName);
    const bool loop = block && wholeName.startsWith(QLatin1String("loop"))
        && QFileInfo::exists(QStringLiteral("/sys/block/%1/loop").arg(wholeName));
    const BackingId behindLoop = loop ? loopBackingId(wholeName) : BackingId();
    for (int i = 0; i < disks.size(); ++i) {
        if (!disks[i].valid)
            continue;
        const BackingId disk = backingIdOf(disks[i].path);
        bool hit = false;
        if (S_ISREG(st.st_mode)) {
            hit = backingIdOfStat(st) == disk;
            // The file behind a disk that is a loop device is that disk too.
            dev_t diskWhole = 0;
            QString diskName;
            if (!hit && disk.block && wholeBlockDevice(disk.dev, diskWhole, diskName)
                && diskName.startsWith(QLatin1String("loop")))
                hit = loopBackingId(diskName) == backingIdOfStat(st);
        } else if (S_ISBLK(st.st_mode))
            hit = (disk.block && (st.st_rdev == disk.dev || (block && whole == disk.dev))) || behindLoop == disk;
        if (hit) {
            if (diskNumber)
                *diskNumber = i;
            return true;
        }
    }
    return false;
}

bool PlatPathInVolume(QChar letter, const QString& path)
{
    LetterEntry le;
    DiskEntry d;
    PlatPartition p;
    if (!lookupLetter(letter, le, d, p))
        return false;
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return false;
    const QVector<dev_t> devs = volumeDevNumbers(d, p, le.part);
    struct stat st;
    if (stat(QFile::encodeName(resolved).constData(), &st) == 0 && S_ISBLK(st.st_mode) && devs.contains(st.st_rdev))
        return true;
    // The folder the file would be created in decides where its bytes go.
    struct stat folder;
    if (stat(QFile::encodeName(existingFolder(resolved)).constData(), &folder) != 0)
        return false;
    if (devs.contains(folder.st_dev))
        return true;
    const QVector<VolumeMount> mounts = volumeMounts(d, p, le.part);
    for (const VolumeMount& m : mounts) {
        if (m.fsDev == folder.st_dev)
            return true;
    }
    return false;
}
