#pragma once
// Who else reaches a volume. Every disk, device and file is resolved to the
// object at the bottom of it (a file, or a block device that stands on
// nothing further) and the bytes of that object it exposes; two names of the
// same bytes then meet however they reach them. The holds, the locks, the
// "mounted" and "held open" checks and the path checks all ask these.

#include "disktable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>
#include <sys/stat.h>
#include <sys/types.h>

namespace plat {

// A file's device and inode, or a block device's number. Comparing these,
// not path strings, finds the disk however a path reaches it (links, bind
// mounts, a loop device set up through another folder or a name since
// removed).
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

BackingId backingIdOfStat(const struct stat& st);
// A sysfs or proc file's text, trimmed; empty when it cannot be read.
QByteArray sysText(const QString& path);

// The end of a range that runs to the end of its object.
constexpr qint64 kOpenEnd = std::numeric_limits<qint64>::max();

// The object a file or block device stands on at the bottom, and the bytes
// [start, end) of it that it exposes: a regular file is itself; a loop
// device is what it reads (its backing file as the kernel knows it, by
// device and inode, or the block device behind it), from its offset and
// within its size limit; a partition is its whole disk from the partition's
// start; any other block device is itself.
struct RootRange {
    BackingId root;         // not valid: could not be resolved
    qint64 start = 0;
    qint64 end = kOpenEnd;
    bool whole = true;      // every byte of the root, as a whole disk is
    QStringList names;      // names of the files met on the way down
    bool overlaps(const RootRange& o) const
    {
        return root == o.root && start < o.end && o.start < end;
    }
};

RootRange resolveStat(const struct stat& st, qint64 start = 0, qint64 end = kOpenEnd);
RootRange resolveBlock(dev_t dev, qint64 start = 0, qint64 end = kOpenEnd);
// Links followed; not valid when nothing (or no file or block device) is there.
RootRange resolvePath(const QString& path, qint64 start = 0, qint64 end = kOpenEnd);
// A listed disk, and the bytes of one of its partitions, on their root.
RootRange diskRoot(const DiskEntry& d);
RootRange partitionRoot(const DiskEntry& d, const PlatPartition& p);

struct VolumeMount {
    QString mountPoint;
    dev_t fsDev = 0;          // st_dev of the files on that file system
};

QVector<VolumeMount> volumeMounts(const DiskEntry& d, const PlatPartition& p);
// The first mount point of the volume; empty when it is not mounted.
QString mountPointOf(const DiskEntry& d, const PlatPartition& p);
pid_t openerOf(const DiskEntry& d, const PlatPartition& p);
bool volumeInUse(int disk, int part);
// A mountinfo field with its octal escapes ("\040" for a space) undone.
QString unescapeMount(const QString& s);

// The hold files `hold` has its locks on (for tests of the hold folder).
QStringList holdFilesOf(HoldHandle hold);

} // namespace plat
