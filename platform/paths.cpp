// Paths: drive-letter paths resolved under their mount points, the volume
// or network file system a path lies on, free space, and whether a path is
// (or lies inside) something a backup must not write over.
#include "volumeuse.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

using namespace plat;

namespace {

bool isDriveLetterPath(const QString& path)
{
    // An ASCII letter, a colon, then either nothing or a slash of either kind. "C:", "c:/x" and
    // "C:\x" pass; "C:x" and "é:" do not.
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 && path.at(1) == QLatin1Char(':') &&
           (path.size() == 2 || path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
}

// The nearest folder of path that exists.
QString existingFolder(const QString& path)
{
    // A folder stands for itself, anything else for its parent. The loop climbs until a folder
    // exists, and it stops at the root, whose absolutePath is itself.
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

QString PlatPathOnVolume(QChar letter, const QString& path)
{
    // Empty when the letter has no mount point. Otherwise the path's first two characters are
    // dropped whenever the second is a colon, whatever letter they name.
    QString mp = PlatMountPoint(letter);
    if (mp.isEmpty())
        return QString();
    QString rest = path;
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':'))
        rest = rest.mid(2);
    // With the mount point "/media/d/", "D:\a\b" becomes "/a/b" and then "/media/d/a/b"; the
    // trailing slash is chopped so none is doubled.
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!rest.startsWith(QLatin1Char('/')))
        rest.prepend(QLatin1Char('/'));
    if (mp.endsWith(QLatin1Char('/')))
        mp.chop(1);
    return mp + rest;
}

bool PlatGetPathFreeSpace(const QString& path, qint64& total, qint64& free)
{
    struct statvfs st;
    if (statvfs(QFile::encodeName(path).constData(), &st) != 0) {
        t_lastError = errno;
        return false;
    }
    total = qint64(st.f_blocks) * qint64(st.f_frsize);
    // f_bavail is the space available to a user without privilege, and both values are in f_frsize
    // units.
    free = qint64(st.f_bavail) * qint64(st.f_frsize);
    return true;
}

QString PlatResolvePath(const QString& path)
{
    // Any other path comes back unchanged. A drive-letter path comes back empty when its letter is
    // not mounted.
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
    // Letters are tried A to Z, and the first whose mount point is on the same st_dev as the
    // nearest existing folder wins.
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
    // UNC-style prefixes count as network without looking any further.
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")))
        return true;
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return false;
    // The canonical path follows links, so a link into a network mount is judged by where it
    // leads.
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
        // Appending the slash keeps "/mnt/a" from holding "/mnt/ab".
        const bool holds = folder == mp || mp == QLatin1String("/") ||
                           folder.startsWith(mp + QLatin1Char('/'));
        // The longest mount point holding the folder wins. With >=, a later line of the same
        // length, mounted over the earlier one, replaces it.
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
    // A disk's own file or device, the file behind it, or a device over any
    // of its bytes: what the path stands on meets what the disk does.
    const RootRange at = resolveStat(st);
    if (!at.root.valid)
        return false;
    QVector<DiskEntry> disks;
    {
        // The disk table is copied under the mutex, so the overlap checks run without holding it.
        // diskNumber gets the index of the first disk that overlaps.
        QMutexLocker lock(&g_tableMutex);
        ensureBuilt();
        disks = g_tables.disks;
    }
    for (int i = 0; i < disks.size(); ++i) {
        if (disks[i].valid && diskRoot(disks[i]).overlaps(at)) {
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
    const RootRange volume = partitionRoot(d, p);
    struct stat st;
    // A block device path counts when its range overlaps the volume's.
    if (stat(QFile::encodeName(resolved).constData(), &st) == 0 && S_ISBLK(st.st_mode)
        && resolveBlock(st.st_rdev).overlaps(volume))
        return true;
    // The folder the file would be created in decides where its bytes go:
    // a file system on a device over the volume's bytes (through any chain
    // of loop devices), or a FUSE mount of the volume.
    struct stat folder;
    if (stat(QFile::encodeName(existingFolder(resolved)).constData(), &folder) != 0)
        return false;
    // Major 0 means the folder's file system has no block device behind it. For such folders, only
    // the volume's own mounts are checked below.
    if (major(folder.st_dev) != 0 && resolveBlock(folder.st_dev).overlaps(volume))
        return true;
    const QVector<VolumeMount> mounts = volumeMounts(d, p);
    for (const VolumeMount& m : mounts) {
        if (m.fsDev == folder.st_dev)
            return true;
    }
    return false;
}
