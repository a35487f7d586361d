#pragma once
// What the platform files share: the disk and letter tables built from
// TAMSOR_DISKS and TAMSOR_LETTERS, the record behind a DeviceHandle and the
// raw file helpers. Only platform/ includes this.

#include "platform.h"

#include <QChar>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVector>

#include <memory>

class WriteBackStarter;

// A disk, or a volume: a partition node of its own, or a window
// [base, base + length) of the disk's image file or block device.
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

namespace plat {

// The calling thread's last error (an errno value), for PlatLastError().
extern thread_local int t_lastError;

// One listed disk. Its index is its disk number, so an entry that cannot be
// opened stays in the table (not valid) rather than renumber the disks
// after it.
struct DiskEntry {
    bool valid = false;       // opened, and at least one sector long
    QString path;
    bool isBlock = false;
    bool removable = false;
    qint64 size = 0;
    PlatLayout layout;        // read once, when the table is built
    int heads = 255;          // the kernel's geometry for a block device;
    int sectorsPerTrack = 63; // what partitioning tools assume for a file
};

// Where a drive letter points: a disk number and a partition number.
struct LetterEntry {
    int disk = -1;
    int part = 0;
};

struct Tables {
    bool built = false;
    QVector<DiskEntry> disks;
    QMap<QChar, LetterEntry> letters;
};

// The tables, built on first use; every access takes the mutex.
extern QMutex g_tableMutex;
extern Tables g_tables;

// Builds the tables if nothing has yet; the caller holds g_tableMutex.
void ensureBuilt();
const PlatPartition* findPart(const DiskEntry& d, int partNumber);
// Copies of a letter's entries, taken under the lock; false for an unknown
// letter or one whose partition is gone.
bool lookupLetter(QChar letter, LetterEntry& le, DiskEntry& de, PlatPartition& pe);
// The node the kernel gives partition `part` of a block device.
QString partitionNode(const QString& diskPath, int part);

// Positioned read that loops over short transfers and EINTR; -1 (and
// t_lastError) on failure, fewer bytes at the end of the file.
qint64 preadAll(int fd, qint64 pos, void* buf, qint64 len);
// Size of the regular file or block device open on `fd`; -1 for anything else.
qint64 fdSize(int fd, bool& isBlock);

} // namespace plat
