/*
 * Prepares what a backup window needs: the records of an existing image, a new full header, the
 * job's source disk and partition from the disk list, and facts about a destination path.
 * ReadImageInfo, FindSourceDisk and FillSourceRecords report a failure through Refuse and then
 * return false. ReadImageRecords and the path helpers show nothing.
 */
#include "backupjob.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "bmessagebox.h"
#include "disk/disklist.h"
#include "disk/firstsector.h"
#include "disk/volumeinfo.h"
#include "engine/image/imagefile.h"
#include "engine/imagedestination.h"
#include "jobrules.h"
#include "logfile.h"
#include "platform/platform.h"

ImageRead ReadImageRecords(const QString &path, ImageHeader &header, BackupOptions &options, DiskLocation &disk,
                           PartitionRecord &partition)
{
    ImageFile image;
    ImageRecords records;
    const ImageRead read = image.OpenFirstVolume(path, records);
    // The out-parameters take whatever OpenFirstVolume left in the records even when it fails, so
    // read them only after checking the result.
    header = records.header;
    options = records.options;
    disk = records.disk;
    partition = records.partition;
    // A digest that does not unpack would otherwise pass for "no password".
    if (read == ImageRead::Ok && !PasswordRecordValid(options.baPassword))
        return ImageRead::Invalid;
    return read;
}

namespace {

// A refusal tells the user why on screen and in the log: the English text
// with the full path goes to the log at error level, the translated one with
// the file name into the box.
void Refuse(const char *context, const char *text, const QString &logArg, const QString &boxArg)
{
    // A null logArg means the text has no %1 and is used as it stands. Otherwise the log gets
    // logArg, the full path, and the box gets boxArg, which is the file name except for a path
    // that is not a regular file.
    QString logged = QString::fromLatin1(text);
    QString shown = QCoreApplication::translate(context, text);
    if (!logArg.isNull()) {
        logged = logged.arg(logArg);
        shown = shown.arg(boxArg);
    }
    LogFile::Instance()->Write(logged, LOG_ERROR);
    ShowError(nullptr, QCoreApplication::translate(context, "Error"), shown, BOX_OK);
}

} // namespace

bool ReadImageInfo(const QString &path, ImageHeader &header, BackupOptions &options, DiskLocation &disk,
                   PartitionRecord &partition, const char *context)
{
    const QString name = QFileInfo(path).fileName();
    // NotFirstVolume falls through to the same "invalid" box as Invalid, so opening a later volume
    // is refused like a damaged file.
    switch (ReadImageRecords(path, header, options, disk, partition)) {
    case ImageRead::Ok:
        return true;
    case ImageRead::OpenFailed:
        Refuse(context, "Open Image file %1 failed!", path, name);
        return false;
    case ImageRead::NotRegularFile:
        Refuse(context, NotRegularImageText(), path, path);
        return false;
    case ImageRead::Invalid:
    case ImageRead::NotFirstVolume:
        break;
    }
    Refuse(context, "Image file %1 is invalide!", path, name);
    return false;
}

ImageHeader NewFullHeader(const QString &imagePath)
{
    ImageHeader header;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    header.wVersion = kImageVersion;
    header.wReserved = 0;
    header.wCheckSum = 0;
    // Chain id and time share one millisecond value, read once, so the two fields always match on
    // a new full image.
    header.llChainId = now;
    header.llTime = now;
    header.wLevel = 0;
    header.wVolumeIndex = 0;
    header.strFileName = imagePath;
    header.strPrevFileName = QString();
    return header;
}

bool FindSourceDisk(QChar letter, int *diskNumber, quint32 *signature, qint64 *diskSize, const char *context)
{
    *diskNumber = -1;
    // The number is preset to -1 just above, so -1 after this call means no disk was found,
    // whether or not GetDiskOfLetter writes it.
    GetDiskOfLetter(letter, g_AppSettings.DiskList, *diskNumber, *signature, *diskSize);
    if (*diskNumber != -1)
        return true;
    Refuse(context, "Get disk information failed (%1:)!", QString(letter), QString(letter));
    return false;
}

bool FillSourceRecords(QChar letter, JobRequest &job, const char *context)
{
    // The partition may have changed since the disk list was built: what
    // the image records of it (and a restore's size check relies on) is
    // read from it now.
    RefreshVolumeFacts(letter, g_AppSettings.DiskList);
    // Taken after the refresh, so each lookup below sees the partition's current used size, label
    // and file system.
    const QVector<DiskInfo> &list = g_AppSettings.DiskList;
    int diskNumber = -1;
    quint32 signature = 0;
    qint64 diskSize = 0;
    if (!FindSourceDisk(letter, &diskNumber, &signature, &diskSize, context))
        return false;
    job.disk.byDiskNumber = qint8(diskNumber);
    job.disk.nSignature = qint32(signature);
    job.disk.llDiskSize = diskSize;
    job.disk.byReserved = 0;
    job.disk.byPartCount = qint8(GetPartCount(diskNumber, list));
    job.disk.vecPartStarts = GetPartStarts(diskNumber, list);
    job.disk.vecPartLengths = GetPartLengths(diskNumber, list);

    job.partition.chLetter = letter;
    job.partition.strLabel = GetPartLabel(letter, list);
    job.partition.llStart = GetPartStart(letter, list);
    job.partition.llLength = GetPartLength(letter, list);
    job.partition.llUsed = GetPartUsed(letter, list);
    job.partition.byFsType = qint8(GetFsTypeOfLetter(letter, list));
    job.partition.bActive = IsPartActive(letter, list);
    job.partition.bPrimary = IsPartPrimary(letter, list);
    job.partition.bWindows = IsWindowsVolume(letter);
    job.partition.bBootPart = IsBootPart(letter, list);

    QByteArray sector;
    // The first sector is read through the letter's own device name ("E:" for E). When this fails,
    // job.disk and job.partition are already overwritten.
    if (!ReadMbrSector(QStringLiteral("%1:").arg(letter), sector)) {
        Refuse(context, "Backup MBR failed!", QString(), QString());
        return false;
    }
    job.partition.baMbrSector = sector;
    return true;
}

namespace {

bool IsDriveLetterPath(const QString &path)
{
    // Needs an ASCII letter and a colon that either ends the path or is followed by a separator:
    // "E:", "E:/img" and "e:\img" pass, while "E:img" and "1:/x" do not.
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 && path.at(1) == QLatin1Char(':')
        && (path.size() == 2 || path.at(2) == QLatin1Char('/') || path.at(2) == QLatin1Char('\\'));
}

} // namespace

QChar DriveOfPath(const QString &path)
{
    // A lettered path gives its upper-cased letter without any disk lookup ("e:/a.bkp" gives 'E');
    // any other path goes to LetterOfImagePath.
    if (IsDriveLetterPath(path))
        return path.at(0).toUpper();
    return LetterOfImagePath(path);
}

QString WithImageSuffix(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1String(".bkp"), Qt::CaseSensitive))
        return path;
    return path + QLatin1String(".bkp");
}

bool IsRelativeImagePath(const QString &path)
{
    // UNC prefixes and drive-letter paths are tested before QDir, so "E:/img/a.bkp" counts as
    // absolute on every platform. The empty path counts as not relative.
    if (path.isEmpty() || path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"))
        || IsDriveLetterPath(path))
        return false;
    return QDir::isRelativePath(path);
}

QString MissingImageFolder(const QString &path)
{
    // Only a resolved local path whose parent folder is absent yields a name: "/mnt/x/new/a.bkp"
    // with no "new" folder gives "/mnt/x/new".
    if (path.isEmpty() || PlatIsNetworkPath(path))
        return QString();
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return QString();
    const QString folder = QFileInfo(resolved).absolutePath();
    return QFileInfo(folder).isDir() ? QString() : folder;
}

qint64 DestinationFreeBytes(const QString &path)
{
    // Each failure (a path that does not resolve, a missing folder, free space that cannot be
    // read) returns 0, the same value as a full file system.
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return 0;
    const QFileInfo folder(QFileInfo(resolved).absolutePath());
    if (!folder.isDir())
        return 0;
    qint64 total = 0;
    qint64 free = 0;
    if (!PlatGetPathFreeSpace(folder.absoluteFilePath(), total, free))
        return 0;
    return free;
}

qint64 SplitSizeOfSizeIndex(int index)
{
    // Index 0 and any index out of range give -1, one volume.
    switch (index) {
    case 1:
        return SplitSizeOfFixSize(QStringLiteral("4GB"));
    case 2:
        return SplitSizeOfFixSize(QStringLiteral("8GB"));
    default:
        return -1;
    }
}
