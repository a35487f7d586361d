// Disk enumeration into the disk list, and the lookups on it.
#include "disklist.h"
#include "volumeinfo.h"
#include "systools.h"
#include "ondisk/byteorder.h"
#include "ondisk/mbr.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>
#include <QSet>

// Notes gathered while the disk list is built, before the log exists; start-up
// copies them into the log. Guarded, because the list can be rebuilt on a
// thread other than the one that reads the notes.
QStringList g_LogList;
QMutex g_LogListMutex;

QStringList GetLogList()
{
    QMutexLocker lock(&g_LogListMutex);
    return g_LogList;
}

void AppendLogList(const QString& line)
{
    QMutexLocker lock(&g_LogListMutex);
    g_LogList.append(line);
}

void ClearLogList()
{
    QMutexLocker lock(&g_LogListMutex);
    g_LogList.clear();
}

namespace {

// The notes are translated under the same context as the GUI's own texts.
QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

QString volumePath(const QString& letter)
{
    return QStringLiteral("\\\\.\\%1:").arg(letter.isEmpty() ? QChar() : letter.at(0).toUpper());
}

QString diskPath(int diskNumber) { return QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(diskNumber); }

// X: is the RAM drive a WinPE boot runs from: never a source or a target.
bool startsWithX(const QString& text) { return text.toUpper().startsWith(QLatin1Char('X')); }

// Matching rule of every lookup by letter. A partition whose letter was only
// proposed (bNoLetter) is never found by it.
bool hasLetter(const PartInfo& p, QChar letter)
{
    return !p.bNoLetter && !p.strLetter.isEmpty() && p.strLetter.at(0).toUpper() == letter.toUpper();
}

const PartInfo* findLetter(QChar letter, const QVector<DiskInfo>& list)
{
    for (const DiskInfo& d : list)
        for (const PartInfo& p : d.vecParts)
            if (hasLetter(p, letter))
                return &p;
    return nullptr;
}

const DiskInfo* findDisk(int diskNumber, const QVector<DiskInfo>& list)
{
    for (const DiskInfo& d : list)
        if (d.nDiskNumber == diskNumber)
            return &d;
    return nullptr;
}

} // namespace

bool EnumerateDisks(QVector<DiskInfo>& list)
{
    ClearLogList();
    list.clear();
    // Disks are found through their lettered volumes: a disk without one has
    // nothing the wizards could offer. Each disk is read once, in the order
    // its first letter appears.
    QVector<int> numbers;
    for (const QString& text : GetFixedLetters()) {
        if (startsWithX(text)) {
            AppendLogList(QStringLiteral("Filter X partition which is WinPE partition!"));
            continue;
        }
        int number = -1;
        if (!GetVolumeDiskNumber(text, number) || number == -1) {
            AppendLogList(QStringLiteral("Get %1 partition's disk number failed!").arg(text));
            AppendLogList(QStringLiteral("Filter this partition (%1)").arg(text));
            continue;
        }
        if (!numbers.contains(number))
            numbers.append(number);
    }
    for (int number : numbers) {
        DiskInfo disk;
        if (ReadDiskLayout(number, disk))
            list.append(disk);
    }
    // A disk that cannot be read is left out with its reason in the notes;
    // the list itself never fails, so the program starts on what it found.
    return true;
}

bool ReadDiskLayout(int diskNumber, DiskInfo& disk)
{
    const QString path = diskPath(diskNumber);
    // Enumeration only reads, so the disk is opened for reading.
    DeviceHandle h = PlatOpenDevice(path, false);
    if (h == kInvalidDevice) {
        AppendLogList(tr("Open %1 failed! -- %2").arg(path, LastErrorText()));
        return false;
    }
    PlatLayout layout;
    if (!PlatGetDriveLayout(h, layout)) {
        AppendLogList(tr("Get %1 DriveLayoutInfo failed! -- %2").arg(path, LastErrorText()));
        PlatCloseDevice(h);
        return false;
    }
    for (const QString& w : layout.warnings)
        AppendLogList(QStringLiteral("%1: %2").arg(path, w));
    quint32 signature = 0;
    qint64 size = 0;
    if (!GetDiskIdAndSize(h, signature, size)) {
        PlatCloseDevice(h);
        return false;
    }
    disk.nDiskNumber = diskNumber;
    disk.dwSignature = signature;
    disk.llDiskSize = size;
    disk.vecParts.clear();

    // Lettered volumes of this disk, by start offset: the layout knows where
    // a partition lies, the letter table which letter it has, and the start
    // offset is what both agree on.
    QMap<qint64, QString> letterAt;
    for (const QString& text : GetFixedLetters()) {
        if (startsWithX(text))
            continue;
        int number = -1;
        if (!GetVolumeDiskNumber(text, number) || number != diskNumber)
            continue;
        qint64 offset = GetVolumeOffset(text);
        if (offset == 0) {
            AppendLogList(tr("Get partition %1 offset failed, filter this partition").arg(text));
            continue;
        }
        letterAt.insert(offset, text);
    }

    QVector<MbrEntry> table;
    if (layout.nStyle == PLAT_STYLE_GPT) {
        AppendLogList(QStringLiteral("disk %1 disk type is GPT").arg(diskNumber));
        disk.nStyle = 1;
    } else if (layout.nStyle == PLAT_STYLE_MBR) {
        AppendLogList(QStringLiteral("disk %1 disk type is MBR").arg(diskNumber));
        disk.nStyle = 0;
        // The four slots of the MBR itself tell primaries from logical
        // partitions; the layout lists both alike.
        if (!ReadMbrTable(h, table)) {
            AppendLogList(QStringLiteral("Get disk %1 disktable failed!").arg(diskNumber));
            table.clear();
        }
    } else {
        AppendLogList(tr("%1 disk is raw disk!").arg(path));
        PlatCloseDevice(h);
        return false;
    }

    for (const PlatPartition& lp : layout.parts) {
        PartInfo part;
        part.nPartNumber = lp.nPartNumber;
        part.llStart = lp.llStart;
        part.llLength = lp.llLength;
        if (disk.nStyle == 1) {
            // GPT has no boot flag, no extended partitions and no type byte.
            part.bActive = false;
            part.bPrimary = true;
            part.byType = 0;
        } else {
            if (lp.llStart == 0 && lp.llLength == 0)
                continue;   // an empty slot
            part.byType = lp.byType;
            part.bActive = lp.bBoot;
            part.bPrimary = false;
            // Primary means named by an MBR slot; an MBR slot holds 32-bit
            // sector numbers, so nothing past 2 TiB can match one.
            const quint64 lba = quint64(lp.llStart / 512);
            for (const MbrEntry& e : table)
                if (lba < (quint64(1) << 32) && quint32(lba) == e.dwStartLba)
                    part.bPrimary = true;
        }

        auto it = letterAt.constFind(part.llStart);
        if (it != letterAt.constEnd()) {
            part.bNoLetter = false;
            part.strLetter = it.value();
            ReadVolumeFacts(part);
        } else {
            part.bNoLetter = true;
            part.llUsed = part.llLength;
            // A vendor's recovery partition (type 0x12) has no letter by
            // default; giving it one lets the user back it up like any other.
            if (disk.nStyle == 0 && part.byType == 0x12) {
                AppendLogList(tr("Find a 0x12 EISA primary partition!"));
                QChar letter;
                FindUnusedLetter(letter);
                if (letter == QLatin1Char('A')) {   // FindUnusedLetter's "none free"
                    AppendLogList(tr("Can not find unused letter!"));
                } else {
                    AssignLetterByDiskpart(diskNumber, part.nPartNumber, letter);
                    // The letter must now exist and belong to this very partition.
                    int gotDisk = -1, gotPart = -1;
                    bool present = false;
                    for (const QString& text : GetFixedLetters())
                        if (text.toUpper().startsWith(letter.toUpper()))
                            present = true;
                    if (present && PlatLetterLocation(letter, gotDisk, gotPart) && gotDisk == diskNumber &&
                        gotPart == part.nPartNumber) {
                        AppendLogList(tr("Alloc letter for EISA to %1 success!").arg(letter));
                        part.strLetter = QString(letter);
                    }
                }
            }
        }
        disk.vecParts.append(part);
    }
    PlatCloseDevice(h);
    return true;
}

void ReadVolumeFacts(PartInfo& part)
{
    // Used space sizes the free-space check of a backup. A volume whose
    // file system does not tell (unformatted, foreign) counts as full.
    qint64 total = 0, free = 0;
    if (!GetFreeSpace(part.strLetter, &total, &free)) {
        if (!GetVolumeSize(part.strLetter, total))
            total = 0;
        free = 0;
    }
    part.llUsed = total - free;
    part.strLabel = GetVolumeLabel(part.strLetter);
    part.strFsName = GetFsName(part.strLetter);
}

bool RefreshVolumeFacts(QChar letter, QVector<DiskInfo>& list)
{
    // Written through the list's own (detaching) access: a copy of the list
    // keeps what it held.
    for (DiskInfo& d : list)
        for (PartInfo& p : d.vecParts)
            if (hasLetter(p, letter)) {
                ReadVolumeFacts(p);
                return true;
            }
    return false;
}

// Network, optical and RAM drives cannot hold a partition we could image.
QStringList GetFixedLetters()
{
    QStringList out;
    const quint32 mask = PlatGetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const QChar letter(char16_t('A' + i));
        const int type = PlatGetDriveType(letter);
        if (type == PLAT_DRIVE_FIXED || type == PLAT_DRIVE_REMOVABLE)
            out << QString(letter) + QLatin1Char(':');
    }
    return out;
}

bool GetVolumeDiskNumber(QString letter, int& diskNumber)
{
    const QString path = volumePath(letter);
    DeviceHandle h = letter.isEmpty() ? kInvalidDevice : PlatOpenDevice(path, false);
    if (h == kInvalidDevice) {
        AppendLogList(tr("Open %1 failed!").arg(path));
        return false;
    }
    int part = 0;
    bool ok = PlatGetDeviceNumber(h, diskNumber, part);
    if (!ok)
        AppendLogList(tr("Get %1 device number failed!").arg(path));
    PlatCloseDevice(h);
    return ok;
}

qint64 GetVolumeOffset(QString letter)
{
    const QString path = volumePath(letter);
    DeviceHandle h = letter.isEmpty() ? kInvalidDevice : PlatOpenDevice(path, false);
    if (h == kInvalidDevice) {
        AppendLogList(tr("Open %1 failed! --- %2").arg(path, LastErrorText()));
        return 0;
    }
    PlatPartition part;
    qint64 offset = 0;
    if (PlatGetPartitionInfo(h, part))
        offset = part.llStart;
    else
        AppendLogList(tr("Get %1 information failed! --- %2").arg(path, LastErrorText()));
    PlatCloseDevice(h);
    return offset;
}

bool GetVolumeSize(QString letter, qint64& size)
{
    const QString upper = letter.isEmpty() ? QString() : QString(letter.at(0).toUpper());
    DeviceHandle h = letter.isEmpty() ? kInvalidDevice : PlatOpenDevice(volumePath(letter), false);
    if (h == kInvalidDevice) {
        AppendLogList(tr("Open %1: failed! --- %2").arg(upper, LastErrorText()));
        return false;
    }
    qint64 length = 0;
    bool ok = PlatGetLength(h, length);
    if (ok)
        size = length;
    else
        AppendLogList(tr("Set %1: to end position failed! --- %2").arg(upper, LastErrorText()));
    PlatCloseDevice(h);
    return ok;
}

bool ReadMbrTable(DeviceHandle disk, QVector<MbrEntry>& entries)
{
    uchar sector[512];
    qint64 n = PlatReadAt(disk, 0, sector, 512);
    if (n != 512) {
        AppendLogList(tr("Read disk failed! -- %1").arg(LastErrorText()));
        return false;
    }
    for (int i = 0; i < mbr::kEntries; ++i) {
        const mbr::Partition p = mbr::ReadPartition(sector, i);
        if (!p.used())
            continue;
        MbrEntry m;
        m.bActive = p.active;
        m.byType = p.type;
        m.dwStartLba = p.startLba;
        m.dwSectorCount = p.sectorCount;
        entries.append(m);
    }
    return true;
}

bool GetDiskIdAndSize(DeviceHandle disk, quint32& signature, qint64& size)
{
    signature = 0;
    size = 0;
    if (disk == kInvalidDevice)
        return false;
    // The geometry's size is what the image records; the device length is
    // the fallback for devices that report no geometry.
    PlatGeometry geo;
    if (PlatGetGeometry(disk, geo)) {
        size = geo.llDiskSize;
    } else {
        AppendLogList(tr("Get disk geometry failed!-- %1").arg(LastErrorText()));
        if (!PlatGetLength(disk, size)) {
            AppendLogList(tr("Seek disk to end failed and set disk size to zero! -- %1").arg(LastErrorText()));
            size = 0;
        }
    }
    uchar sector[512];
    if (PlatReadAt(disk, 0, sector, 512) != 512) {
        AppendLogList(tr("Read disk failed! -- %1").arg(LastErrorText()));
        return false;
    }
    signature = mbr::DiskSignature(sector);
    return true;
}

void FindUnusedLetter(QChar& letter)
{
    // A and B stay with floppies by convention, so 'A' can mean "none".
    bool taken[26] = {};
    taken[0] = taken[1] = true;
    taken['X' - 'A'] = true;   // reserved for the preinstallation environment
    // Every letter in use counts, whatever kind of drive holds it.
    const quint32 mask = PlatGetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
            taken[i] = true;
    for (const QString& text : GetFixedLetters()) {
        const QChar c = text.at(0).toUpper();
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            taken[c.unicode() - 'A'] = true;
    }
    // From Z down, as Windows tools do, to stay clear of letters that USB
    // sticks plugged in later would take.
    letter = QLatin1Char('A');
    for (int i = 25; i >= 0; --i) {
        if (!taken[i]) {
            letter = QChar(char16_t('A' + i));
            return;
        }
    }
}

// ---- lookups ----

void GetDiskOfLetter(QChar letter, const QVector<DiskInfo>& list, int& diskNumber, quint32& signature,
                     qint64& diskSize)
{
    diskNumber = -1;
    signature = 0;
    diskSize = 0;
    // The last match wins; letters are unique, so there is only one.
    for (const DiskInfo& d : list)
        for (const PartInfo& p : d.vecParts)
            if (hasLetter(p, letter)) {
                diskNumber = d.nDiskNumber;
                signature = d.dwSignature;
                diskSize = d.llDiskSize;
            }
}

QVector<qint64> GetPartStarts(int diskNumber, const QVector<DiskInfo>& list)
{
    QVector<qint64> out;
    if (const DiskInfo* d = findDisk(diskNumber, list))
        for (const PartInfo& p : d->vecParts)
            out << p.llStart;
    return out;
}

QVector<qint64> GetPartLengths(int diskNumber, const QVector<DiskInfo>& list)
{
    QVector<qint64> out;
    if (const DiskInfo* d = findDisk(diskNumber, list))
        for (const PartInfo& p : d->vecParts)
            out << p.llLength;
    return out;
}

int GetPartCount(int diskNumber, const QVector<DiskInfo>& list)
{
    const DiskInfo* d = findDisk(diskNumber, list);
    return d ? d->vecParts.size() : -1;
}

// From the name the file system gave when the list was built; a volume
// formatted since then keeps its old type until the next scan.
int GetFsTypeOfLetter(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    if (!p)
        return FS_OTHER;
    const QString name = p->strFsName.toUpper();
    if (name == QLatin1String("NTFS"))
        return FS_NTFS;
    if (name == QLatin1String("FAT32"))
        return FS_FAT32;
    if (name == QLatin1String("FAT16"))
        return FS_FAT16;
    return FS_OTHER;
}

qint64 GetPartStart(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p ? p->llStart : 0;
}

qint64 GetPartLength(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p ? p->llLength : 0;
}

qint64 GetPartFree(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p ? p->llLength - p->llUsed : 0;
}

qint64 GetPartUsed(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p ? p->llUsed : 0;
}

QString GetPartLabel(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p ? p->strLabel : QString();
}

bool IsPartActive(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p && p->bActive;
}

bool IsPartPrimary(QChar letter, const QVector<DiskInfo>& list)
{
    const PartInfo* p = findLetter(letter, list);
    return p && p->bPrimary;
}

bool IsBootPart(QChar letter, const QVector<DiskInfo>& list)
{
    // The boot partition is the active one that holds the boot manager's
    // store; an unmounted volume cannot be looked into and is taken as not.
    const QString path = PlatPathOnVolume(letter, QStringLiteral("%1:/Boot/BCD").arg(letter));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    return IsPartActive(letter, list);
}
