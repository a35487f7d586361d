#pragma once
// Who else reaches a volume: the devices that expose its bytes (its node,
// the whole disk, loop devices over its image), the file systems mounted
// from it and the processes that hold those devices open. The locks, the
// holds and the path checks all ask these.

#include "disktable.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <sys/stat.h>
#include <sys/types.h>

namespace plat {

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

BackingId backingIdOfStat(const struct stat& st);
BackingId backingIdOf(const QString& path);
BackingId loopBackingId(const QString& loop);
// A sysfs or proc file's text, trimmed; empty when it cannot be read.
QByteArray sysText(const QString& path);
bool wholeBlockDevice(dev_t dev, dev_t& whole, QString& name);
QVector<dev_t> volumeDevNumbers(const DiskEntry& d, const PlatPartition& p, int part);

struct VolumeMount {
    QString mountPoint;
    dev_t fsDev = 0;          // st_dev of the files on that file system
};

QVector<VolumeMount> volumeMounts(const DiskEntry& d, const PlatPartition& p, int part);
// The first mount point of the volume; empty when it is not mounted.
QString mountPointOf(const DiskEntry& d, const PlatPartition& p, int part);
pid_t openerOf(const DiskEntry& d, const PlatPartition& p, int part);
bool volumeInUse(int disk, int part);
// A mountinfo field with its octal escapes ("\040" for a space) undone.
QString unescapeMount(const QString& s);

} // namespace plat
