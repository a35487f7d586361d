// Volume locks (a handle's claim on a volume while a job reads or writes
// it) and job holds (a job's claim on a partition for its whole run), both
// as open file description locks, and the reasons a volume is busy.
#include "volumeuse.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace plat;

struct PlatHold {
    int fd = -1;
};

namespace {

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
