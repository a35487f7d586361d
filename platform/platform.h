#pragma once
// The one place that knows the program runs on Linux. Each function stands in
// for a Windows disk or volume call; disk/ and the engines call only these.
//
// Disks come from TAMSOR_DISKS (":"-separated image files, whole-disk block
// devices or the word "sys"; unset means "sys", set but empty means none).
// Letters come from the automatic rule plus TAMSOR_LETTERS ("E=0:1,X=1:2").
// Device paths keep their Windows spelling: "\\.\PHYSICALDRIVE0", "\\.\E:".

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

struct PlatDevice;                       // an open disk or volume (the HANDLE)
using DeviceHandle = PlatDevice*;
constexpr DeviceHandle kInvalidDevice = nullptr;

enum PlatStyle { PLAT_STYLE_MBR = 0, PLAT_STYLE_GPT = 1, PLAT_STYLE_RAW = 2 };

enum PlatDriveType { PLAT_DRIVE_UNKNOWN = 0, PLAT_DRIVE_NO_ROOT_DIR = 1, PLAT_DRIVE_REMOVABLE = 2,
                     PLAT_DRIVE_FIXED = 3 };

// Error codes are errno values (0 = none); the last one is kept per thread.
enum { PLAT_ERROR_NOT_FOUND = 2 /*ENOENT*/ };

// One entry of a drive layout.
struct PlatPartition {
    int nPartNumber = 0;      // 1-4 MBR slots, 5.. logical; GPT entry index + 1
    qint64 llStart = 0;       // bytes
    qint64 llLength = 0;      // bytes
    quint8 byType = 0;        // MBR type, 0 on GPT
    bool bBoot = false;       // MBR boot indicator
    bool bLogical = false;    // inside an extended partition
    QByteArray typeGuid;      // GPT partition type GUID (16 bytes, on-disk order)
};

struct PlatLayout {
    int nStyle = PLAT_STYLE_RAW;
    quint32 dwSignature = 0;  // MBR disk signature (offset 440)
    QVector<PlatPartition> parts;
    QStringList warnings;     // what the parser refused (entries past the disk, bad GPT copy, ...)
};

struct PlatGeometry {
    qint64 llDiskSize = 0;
    qint64 llCylinders = 0;
    int nTracksPerCylinder = 255;
    int nSectorsPerTrack = 63;
    int nBytesPerSector = 512;
};

// --- errors (GetLastError / FormatMessage) ---
int PlatLastError();
QString PlatErrorText(int code);

// --- disk table ---
// Rebuilds the disk and letter tables from the environment. Runs once by itself
// on first use; tests call it again after changing TAMSOR_DISKS / TAMSOR_LETTERS.
void PlatReloadDisks();
int PlatDiskCount();
QString PlatDiskPath(int diskNumber);      // backing file or block device, empty if none

// Parses a partition table from a reader over a disk of diskSize bytes.
// No 0x55AA -> raw; 0xEE with a valid GPT (primary, else backup) -> GPT; else MBR + EBR chain.
// Entries that do not lie inside the disk are dropped (noted in warnings).
using PlatSectorReader = qint64 (*)(void* ctx, qint64 pos, void* buf, qint64 len);
PlatLayout PlatParseLayout(PlatSectorReader read, void* ctx, qint64 diskSize);

// --- devices (CreateFile / ReadFile / WriteFile / DeviceIoControl) ---
DeviceHandle PlatOpenDevice(const QString& path, bool writable);
void PlatCloseDevice(DeviceHandle h);
// Transfers at an absolute byte position, clamped to the device (a volume's window).
// Loops on short transfers and EINTR. -1 on error; fewer bytes at the end.
qint64 PlatReadAt(DeviceHandle h, qint64 pos, void* buf, qint64 len);
qint64 PlatWriteAt(DeviceHandle h, qint64 pos, const void* buf, qint64 len);
// Puts what was written to the device on the disk (FlushFileBuffers); false
// when the disk did not take it.
bool PlatFlushDevice(DeviceHandle h);
bool PlatGetLength(DeviceHandle h, qint64& length);                 // IOCTL_DISK_GET_LENGTH_INFO
bool PlatGetDeviceNumber(DeviceHandle h, int& diskNumber, int& partNumber); // IOCTL_STORAGE_GET_DEVICE_NUMBER
bool PlatGetDriveLayout(DeviceHandle h, PlatLayout& layout);       // IOCTL_DISK_GET_DRIVE_LAYOUT_EX
bool PlatGetPartitionInfo(DeviceHandle h, PlatPartition& part);    // IOCTL_DISK_GET_PARTITION_INFO_EX
bool PlatGetGeometry(DeviceHandle h, PlatGeometry& geo);           // IOCTL_DISK_GET_DRIVE_GEOMETRY(_EX)
bool PlatLockVolume(DeviceHandle h);                               // FSCTL_LOCK_VOLUME
bool PlatUnlockVolume(DeviceHandle h);                             // FSCTL_UNLOCK_VOLUME
// The lock held on `h` still lets the system's check tools open the volume
// (the range lock of an image window); an exclusive hold of a partition node
// keeps them out.
bool PlatLockAdmitsTools(DeviceHandle h);

// --- job holds ---
// A job's claim on a partition, apart from the volume lock (which a restore
// gives up where the system's tools need the volume to themselves): a
// restore holds its target exclusively, a backup its source shared, from the
// job's first look at the partition to its end. Holds of two jobs meet
// whether the jobs run in two processes or in one, and however the disk is
// listed (an image file, a link or another path to it, a block device, a
// loop device over any of those or over another loop device, a partition
// node or a window of such a loop device): the hold is on the bytes of the
// object at the bottom of them all.
struct PlatHold;
using HoldHandle = PlatHold*;
// Null when refused; PlatLastError() is EBUSY when another job holds the
// partition in a way that excludes this hold.
HoldHandle PlatHoldVolume(QChar letter, bool exclusive);
// A job's claim on the image whose first volume is (or is to be) `path`: a
// backup holds the image it writes exclusively, a job that reads an image
// holds it shared. By the path's folder and name, so the hold comes before
// the file and meets every spelling of the path. Null when refused
// (PlatLastError() EBUSY) or when the path's folder is not there (ENOENT).
HoldHandle PlatHoldImage(const QString& path, bool exclusive);
void PlatReleaseHold(HoldHandle h);

// Why a volume cannot be locked or held: another job of ours holds it, it is
// mounted (strWhere: the mount point), or another process holds a device
// over it open (strWhere: "name, pid N").
enum PlatBusyKind { PLAT_BUSY_NONE = 0, PLAT_BUSY_JOB = 1, PLAT_BUSY_MOUNTED = 2, PLAT_BUSY_OPEN = 3 };
struct PlatBusy {
    int nKind = PLAT_BUSY_NONE;
    QString strWhere;
};
// `own`: the asking job's hold, which does not count.
PlatBusy PlatVolumeBusy(QChar letter, HoldHandle own = nullptr);

// --- drives (GetLogicalDrives / GetDriveType / GetVolumeInformation / GetDiskFreeSpace) ---
quint32 PlatGetLogicalDrives();                 // bit 0 = A
int PlatGetDriveType(QChar letter);             // PlatDriveType
bool PlatGetVolumeInformation(QChar letter, QString& label, QString& fsName);
bool PlatGetDiskFreeSpace(QChar letter, qint64& clusterBytes, qint64& totalClusters, qint64& freeClusters);
bool PlatLetterLocation(QChar letter, int& diskNumber, int& partNumber);
bool PlatAssignLetter(int diskNumber, int partNumber, QChar letter);  // this process only
QString PlatMountPoint(QChar letter);           // empty when the volume is not mounted
// Mounted through any device, or a device over it (a loop device, the
// partition node) held open by another process: never written then.
bool PlatVolumeInUse(QChar letter);
QString PlatPathOnVolume(QChar letter, const QString& path);  // "%1:/Windows" -> under the mount point, empty if unmounted

// Where a lettered volume lives, for the format and check tools.
struct PlatVolumeTarget {
    QString strFile;          // partition node, or the image file holding the window
    bool bWindow = false;     // strFile is an image; the volume is [llStart, llStart + llLength)
    qint64 llStart = 0;       // partition start on its disk (bytes)
    qint64 llLength = 0;
    int nHeads = 255;
    int nSectorsPerTrack = 63;
};
bool PlatGetVolumeTarget(QChar letter, PlatVolumeTarget& target);

// Free space of the file system that holds a Linux path (statvfs; what the caller may use).
bool PlatGetPathFreeSpace(const QString& path, qint64& total, qint64& free);

// --- paths of image files ---
// "E:\dir\a.bkp" or "E:/dir/a.bkp" -> the same path under E:'s mount point (empty when E: is
// not a mounted lettered partition); any other path is returned unchanged.
QString PlatResolvePath(const QString& path);
// The lettered partition whose mounted file system holds the path (its nearest existing
// folder), or a null QChar.
QChar PlatLetterOfPath(const QString& path);
// "//host/..." or a path on a network file system (cifs, nfs, sshfs, ...).
bool PlatIsNetworkPath(const QString& path);

// --- what a path must not be written over ---
// Whether the file a path names (links followed) is a disk of the disk table
// or a device over one: a disk's own image file or block device, a partition
// node of a listed block device, a loop device (or a partition of one) over
// any chain of loop devices that ends on bytes of a listed disk, or the file
// at the bottom of a listed loop device. `diskNumber` gets which.
bool PlatPathIsDisk(const QString& path, int* diskNumber = nullptr);
// Whether a file written at `path` would lie inside the lettered volume:
// the path's nearest existing folder is on a file system mounted from the
// volume (kernel or FUSE, through any device or chain of loop devices over
// its bytes), or the path is itself a device over the volume's bytes.
bool PlatPathInVolume(QChar letter, const QString& path);
