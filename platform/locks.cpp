// Volume locks (a handle's claim on a volume while a job reads or writes
// it) and job holds (a job's claim on a partition, or on an image, for its
// whole run), all as open file description locks, and the reasons a volume
// is busy.
#include "volumeuse.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace plat;

// The hold files a hold has a lock on, and their names; a partition hold
// has one (see PlatVolumeBusy).
struct PlatHold {
    QVector<int> fds;
    QStringList names;
};

namespace {

// Every job of every process on the machine takes its holds on small files
// in one folder: /run/lock/tamsor where /run/lock is open to every user,
// else /tmp/tamsor-locks. The rule depends on nothing a process has of its
// own (its user, its TMPDIR), so all processes find the same folder.
QByteArray holdFolder()
{
    static const QByteArray folder = [] {
        struct stat st;
        const bool runLock = ::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH);
        return runLock ? QByteArray("/run/lock/tamsor") : QByteArray("/tmp/tamsor-locks");
    }();
    return folder;
}

// The path of the hold file `name`.
QByteArray holdPath(const QString& name)
{
    return holdFolder() + '/' + QFile::encodeName(name);
}

// Whether `fd` is open on the file that `name` names now: a hold file is
// removed by the last hold that lets go of it (see PlatReleaseHold), so a
// description opened just before may lock a file that has no name any more.
bool namesOpenFile(int fd, const QString& name)
{
    struct stat open;
    struct stat named;
    return ::fstat(fd, &open) == 0 && ::lstat(holdPath(name).constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

// Opens the hold file `name`, made (open to every user) when missing and
// `create`; -1 and errno when it cannot be had.
int openHoldFile(const QString& name, bool create)
{
    const QByteArray folder = holdFolder();
    // Sticky, as /tmp: nobody removes another user's files.
    if (create && ::mkdir(folder.constData(), 0777) == 0)
        ::chmod(folder.constData(), 01777);
    // The folder itself, not a link someone put in its place.
    struct stat dir;
    if (::lstat(folder.constData(), &dir) != 0)
        return -1;
    if (!S_ISDIR(dir.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    const QByteArray path = holdPath(name);
    // Never through a link, nor blocked on a FIFO someone put in its place.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | flags);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_RDONLY | flags);
        if (fd < 0 && errno == ENOENT && create) {
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;   // made by another process meanwhile
            if (fd >= 0)
                ::fchmod(fd, 0666);   // whatever the umask
        }
        if (fd < 0)
            return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    return -1;
}

// The hold file of a disk's root object (see RootRange).
QString rootHoldName(const BackingId& root)
{
    if (root.block)
        return QStringLiteral("blk-%1-%2").arg(major(root.dev)).arg(minor(root.dev));
    return QStringLiteral("file-%1-%2-%3").arg(major(root.dev)).arg(minor(root.dev)).arg(quint64(root.ino));
}

// The hold file of the image whose first volume is, or is to be, `path`:
// its folder's identity and its name there, which hold before the file
// exists and whatever spelling of the folder reaches it. Empty (errno set)
// when the folder is not there.
QString imageHoldName(const QString& path)
{
    const QFileInfo info(path);
    struct stat st;
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &st) != 0)
        return QString();
    const QByteArray name = QCryptographicHash::hash(QFile::encodeName(info.fileName()), QCryptographicHash::Sha1);
    return QStringLiteral("image-%1-%2-%3-%4")
        .arg(major(st.st_dev))
        .arg(minor(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(QString::fromLatin1(name.toHex()));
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

// Length of a lock over [start, end): 0 runs to the end of the file.
qint64 rangeLength(qint64 start, qint64 end)
{
    return end == kOpenEnd ? 0 : end - start;
}

// Whether another open file description than the one `fd` belongs to holds
// a lock on the range.
bool rangeLockedElsewhere(int fd, qint64 start, qint64 length)
{
    struct flock fl = rangeLock(F_WRLCK, start, length);
    return fd >= 0 && fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Removes the hold file `name`, open on `fd`, when no other description has
// a lock on it. The whole file is locked first: that fails while any other
// description holds a range of it, and keeps a newcomer from locking it
// until it has no name (the newcomer then finds that out and makes a new
// one, see takeHold). The lock goes with `fd`, which the caller closes.
void removeIfUnheld(int fd, const QString& name)
{
    struct flock whole = rangeLock(F_WRLCK, 0, 0);
    if (!name.isEmpty() && fcntl(fd, F_OFD_SETLK, &whole) == 0 && namesOpenFile(fd, name))
        ::unlink(holdPath(name).constData());
}

// Hold files of processes that ended without letting go of their holds
// (killed): no lock is left on them, and nobody would remove them. Each
// process clears them once, before its first hold, as their last holder
// would have.
void clearLeftHoldFiles()
{
    static std::atomic<pid_t> cleared{0};
    const pid_t self = ::getpid();
    if (cleared.exchange(self) == self)
        return;
    DIR* dir = ::opendir(holdFolder().constData());
    if (!dir)
        return;
    int looked = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (++looked > 1000)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        const int fd = openHoldFile(name, false);
        if (fd < 0)
            continue;
        removeIfUnheld(fd, name);
        ::close(fd);
    }
    ::closedir(dir);
}

// A lock on the range of the hold file `name`, through an open file
// description of its own, so that two holds of this process meet as those
// of two processes do: its descriptor, or -1 (t_lastError EBUSY when another
// hold is in the way).
int takeHold(const QString& name, bool exclusive, qint64 start, qint64 length)
{
    // A file removed between the open and the lock is opened again: the
    // holds of one name meet only on the file that bears it. A hold let go
    // of locks the whole file for the moment it takes to remove it (see
    // removeIfUnheld): a lock refused is asked again twice, a little later,
    // before it counts as another job's.
    clearLeftHoldFiles();
    int refused = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = openHoldFile(name, true);
        if (fd < 0) {
            // A hold folder that could not be made is no image folder that
            // is not there (see PlatHoldImage).
            t_lastError = errno == ENOENT ? ENOTDIR : errno;
            return -1;
        }
        struct flock fl = rangeLock(exclusive ? F_WRLCK : F_RDLCK, start, length);
        if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EAGAIN && error != EACCES) {
                t_lastError = error;
                return -1;
            }
            if (++refused > 2)
                break;
            ::usleep(20000);
            continue;
        }
        if (namesOpenFile(fd, name))
            return fd;
        ::close(fd);
    }
    t_lastError = EBUSY;
    return -1;
}

// Lets go of the hold on `fd`, and removes its file when no other hold has
// a lock on it, so the folder keeps only the files of holds in force.
void dropHold(int fd, const QString& name)
{
    removeIfUnheld(fd, name);
    // Closing the description lets go of its lock.
    ::close(fd);
}

} // namespace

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
    struct flock fl = rangeLock(h->writable ? F_WRLCK : F_RDLCK, h->base, h->length);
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
        struct flock fl = rangeLock(F_UNLCK, h->base, h->length);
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

QStringList plat::holdFilesOf(HoldHandle hold)
{
    QStringList files;
    if (hold)
        for (const QString& name : std::as_const(hold->names))
            files << QFile::decodeName(holdPath(name));
    return files;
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
    // On the bytes the partition is on the object at the bottom of the
    // disk: every way of listing the disk holds the same range of one file.
    const RootRange r = partitionRoot(d, p);
    if (!r.root.valid) {
        t_lastError = ENOENT;
        return nullptr;
    }
    const QString name = rootHoldName(r.root);
    const int fd = takeHold(name, exclusive, r.start, rangeLength(r.start, r.end));
    if (fd < 0)
        return nullptr;
    auto* h = new PlatHold;
    h->fds << fd;
    h->names << name;
    return h;
}

HoldHandle PlatHoldImage(const QString& path, bool exclusive)
{
    const QString resolved = PlatResolvePath(path);
    QStringList names{resolved.isEmpty() ? QString() : imageHoldName(resolved)};
    if (names.first().isEmpty()) {
        t_lastError = resolved.isEmpty() || errno == EBUSY || errno == 0 ? ENOENT : errno;
        return nullptr;
    }
    // A backup replaces a link at its path with its image; a reader reads
    // what the link leads to, and holds that image too.
    const QFileInfo info(resolved);
    if (!exclusive && info.isSymLink()) {
        const QString target = imageHoldName(info.canonicalFilePath());
        if (!target.isEmpty() && !names.contains(target))
            names << target;
    }
    auto* h = new PlatHold;
    for (const QString& name : std::as_const(names)) {
        const int fd = takeHold(name, exclusive, 0, 1);
        if (fd < 0) {
            const int error = t_lastError;
            PlatReleaseHold(h);
            t_lastError = error;
            return nullptr;
        }
        h->fds << fd;
        h->names << name;
    }
    return h;
}

void PlatReleaseHold(HoldHandle h)
{
    if (!h)
        return;
    for (int i = 0; i < h->fds.size(); ++i)
        dropHold(h->fds[i], h->names.value(i));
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
    // Another job's hold (asked through the asking job's own description,
    // whose locks do not count), or the volume lock another job took on a
    // window of the disk.
    const RootRange r = partitionRoot(d, p);
    const QString name = r.root.valid ? rootHoldName(r.root) : QString();
    const bool ownFile = own && !name.isEmpty() && own->names.value(0) == name;
    const int fd = ownFile ? own->fds.first() : name.isEmpty() ? -1 : openHoldFile(name, false);
    const bool held = rangeLockedElsewhere(fd, r.start, rangeLength(r.start, r.end));
    if (fd >= 0 && !ownFile)
        ::close(fd);
    bool windowLocked = false;
    const QString node = d.isBlock ? partitionNode(d.path, le.part) : QString();
    if (!held && (node.isEmpty() || !QFileInfo::exists(node))) {
        const int disk = ::open(QFile::encodeName(d.path).constData(), O_RDONLY | O_CLOEXEC);
        windowLocked = rangeLockedElsewhere(disk, p.llStart, p.llLength);
        if (disk >= 0)
            ::close(disk);
    }
    if (held || windowLocked) {
        busy.nKind = PLAT_BUSY_JOB;
        return busy;
    }
    busy.strWhere = mountPointOf(d, p);
    if (!busy.strWhere.isEmpty()) {
        busy.nKind = PLAT_BUSY_MOUNTED;
        return busy;
    }
    const pid_t opener = openerOf(d, p);
    if (opener) {
        busy.nKind = PLAT_BUSY_OPEN;
        const QString comm = QString::fromUtf8(sysText(QStringLiteral("/proc/%1/comm").arg(opener)));
        busy.strWhere = comm.isEmpty() ? QStringLiteral("pid %1").arg(opener)
                                       : QStringLiteral("%1, pid %2").arg(comm).arg(opener);
    }
    return busy;
}
