// The disk table (TAMSOR_DISKS, or the machine's disks), the letter table
// (TAMSOR_LETTERS and the automatic rule) and the drive queries answered
// from them.
#include "disktable.h"
#include "fsprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plat {

QMutex g_tableMutex;
Tables g_tables;

// Builds the kernel's name for a partition node: a disk path ending in a digit takes a "p" before
// the number, so "/dev/nvme0n1" with part 2 gives "/dev/nvme0n1p2", while "/dev/sda" with part 1
// gives "/dev/sda1".
QString partitionNode(const QString& diskPath, int part)
{
    if (!diskPath.isEmpty() && diskPath.back().isDigit())
        return diskPath + QLatin1Char('p') + QString::number(part);
    return diskPath + QString::number(part);
}

const PlatPartition* findPart(const DiskEntry& d, int partNumber)
{
    // Returns a pointer into the entry's own layout, so it stays usable only while that DiskEntry
    // lives unchanged; a partition number missing from the layout gives nullptr.
    for (const PlatPartition& p : d.layout.parts)
        if (p.nPartNumber == partNumber)
            return &p;
    return nullptr;
}

} // namespace plat

using namespace plat;

namespace {

qint64 fdReader(void* ctx, qint64 pos, void* buf, qint64 len)
{
    // The context is the address of an open descriptor; PlatParseLayout reads the disk through
    // this with absolute positions.
    return preadAll(*static_cast<int*>(ctx), pos, buf, len);
}

QStringList sysBlockDisks()
{
    // Names are matched by prefix, so "loop0", "dm-1" and "nbd3" are all skipped; everything else
    // under /sys/block becomes a /dev path.
    static const QStringList skip = {QStringLiteral("loop"), QStringLiteral("ram"), QStringLiteral("zram"),
                                     QStringLiteral("sr"), QStringLiteral("fd"), QStringLiteral("dm-"),
                                     QStringLiteral("md"), QStringLiteral("nbd")};
    QStringList out;
    // Sorted by name, so the disk numbers follow name order: sda before sdb gives them disks 0 and
    // 1.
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

bool mountableType(const PlatPartition& p, int style)
{
    if (style == PLAT_STYLE_GPT) {
        static const uchar basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                            0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
        // Compared byte for byte with the 16-byte type identifier held in the partition entry.
        return p.typeGuid == QByteArray(reinterpret_cast<const char*>(basicData), 16);
    }
    // An MBR-style partition qualifies only by one of these type bytes; any other type never gets
    // an automatic letter.
    switch (p.byType) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

void buildLocked()
{
    // Starts from empty tables, so a rebuild also drops every letter that PlatAssignLetter added.
    g_tables = Tables();
    g_tables.built = true;

    // Unset means the machine's disks; set but empty means none (what the
    // tests run with, so that no test ever sees a real disk).
    QStringList entries;
    if (!qEnvironmentVariableIsSet("TAMSOR_DISKS")) {
        entries = sysBlockDisks();
    } else {
        // Entries are colon-separated; the word "sys" expands in place to the machine's disks, so
        // "sys:/tmp/a.img" lists the real disks first and the image after them.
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
        // An entry that cannot be opened, or is shorter than one 512-byte sector, is still
        // appended below with valid false, so later entries keep their numbers.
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
                    // The kernel's geometry replaces the 255/63 defaults only when both values are
                    // nonzero.
                    if (ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads && geo.sectors) {
                        d.heads = geo.heads;
                        d.sectorsPerTrack = geo.sectors;
                    }
                    // Resolves a link such as a by-id path to the kernel's own name, which is what
                    // /sys/block/<name>/removable is keyed by.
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
    // Each pin reads like "E=0:1" (letter, disk number, partition number), separated by commas,
    // with spaces allowed around each part.
    const QStringList pins = qEnvironmentVariable("TAMSOR_LETTERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    static const QRegularExpression pinRe(QStringLiteral("^\\s*([A-Za-z])\\s*=\\s*(\\d+)\\s*:\\s*(\\d+)\\s*$"));
    for (const QString& pin : pins) {
        QRegularExpressionMatch m = pinRe.match(pin);
        if (!m.hasMatch())
            continue;
        QChar letter = m.captured(1).at(0).toUpper();
        int disk = m.captured(2).toInt(), part = m.captured(3).toInt();
        // A pin is dropped for a letter below C, a disk that is out of range or not valid, an
        // unknown partition, a letter already taken, or a partition already pinned; among
        // duplicates the first one wins.
        if (letter < QLatin1Char('C') || disk >= g_tables.disks.size() || !g_tables.disks[disk].valid ||
            !findPart(g_tables.disks[disk], part) || g_tables.letters.contains(letter) || pinned.contains({disk, part}))
            continue;
        g_tables.letters.insert(letter, {disk, part});
        pinned.insert({disk, part});
    }

    // Automatic letters go in disk order, then in each disk's partition order, starting at C.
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
            // A partition whose first sector cannot be read in full, or is not a boot sector
            // IsMountableBootSector accepts, gets no letter.
            if (preadAll(fd, p.llStart, boot.data(), 512) != 512 || !IsMountableBootSector(boot))
                continue;
            // Skips X and every letter a pin already holds.
            while (next <= 'Z' && (next == 'X' || g_tables.letters.contains(QLatin1Char(next))))
                ++next;
            // Once past Z no letter is left: this disk stops here and each later disk stops at its
            // first candidate.
            if (next > 'Z')
                break;
            g_tables.letters.insert(QLatin1Char(next), {di, p.nPartNumber});
            ++next;
        }
        ::close(fd);
    }
}

} // namespace

namespace plat {

void ensureBuilt()
{
    // Runs at most once until PlatReloadDisks; the caller must already hold g_tableMutex, since
    // buildLocked takes no lock.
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
    // value() gives a default, invalid entry with no partitions for a disk number out of range, so
    // findPart then fails and the letter reads as unknown.
    de = g_tables.disks.value(le.disk);
    const PlatPartition* p = findPart(de, le.part);
    if (!p)
        return false;
    pe = *p;
    return true;
}

} // namespace plat

void PlatReloadDisks()
{
    QMutexLocker lock(&g_tableMutex);
    // Rebuilds unconditionally; open handles keep their descriptors, but the disk and partition
    // numbers they store are looked up in the new tables.
    buildLocked();
}

int PlatDiskCount()
{
    QMutexLocker lock(&g_tableMutex);
    ensureBuilt();
    // Counts invalid entries too, since they keep their disk numbers.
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
    // Only block devices ever read the removable flag, so an image file always reports as fixed.
    return g_tables.disks[it.value().disk].removable ? PLAT_DRIVE_REMOVABLE : PLAT_DRIVE_FIXED;
}

static bool probeLetter(QChar letter, FsProbe& probe)
{
    // Builds the "\\.\C:" form that PlatOpenDevice recognises and opens the volume read-only;
    // h->length is then the volume's length, not the disk's.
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
    // A probe that recognised the file system but counted no free clusters (negative, as with
    // exFAT) fails here too.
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
    // Accepts only C to Z without X, a letter still free, and a partition that exists on a listed
    // disk.
    if (letter < QLatin1Char('C') || letter > QLatin1Char('Z') || letter == QLatin1Char('X') ||
        g_tables.letters.contains(letter) ||
        diskNumber < 0 || diskNumber >= g_tables.disks.size() || !findPart(g_tables.disks[diskNumber], partNumber))
        return false;
    // A partition that already has a letter, pinned or automatic, is refused a second one.
    for (const LetterEntry& le : g_tables.letters)
        if (le.disk == diskNumber && le.part == partNumber)
            return false;
    g_tables.letters.insert(letter, {diskNumber, partNumber});
    return true;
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
    // Makes the same choice as PlatOpenDevice: with no partition node on disk, the volume is a
    // window of the disk's file at llStart.
    target.bWindow = node.isEmpty() || !QFileInfo::exists(node);
    target.strFile = target.bWindow ? d.path : node;
    target.llStart = p.llStart;
    target.llLength = p.llLength;
    target.nHeads = d.heads;
    target.nSectorsPerTrack = d.sectorsPerTrack;
    return true;
}
