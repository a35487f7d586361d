// The backup wizard's checks before a Start and the filling of the job
// record from its pages.

#include <QDateTime>
#include <QFileInfo>

#include "appsettings.h"
#include "backupjob.h"
#include "backupwidget.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "bmessagebox.h"
#include "disk/disklist.h"
#include "jobrules.h"
#include "optiondlg.h"
#include "platform/platform.h"
#include "pwddlg.h"

namespace {

// How far a disk or partition may differ in size from the one an image was
// made of and still count as the same.
constexpr qint64 kSizeSlack = 104857600; // 100 MiB

bool IsNetworkDestination(const QString &path)
{
    return path.startsWith(QLatin1String("//")) || PlatIsNetworkPath(path);
}

} // namespace

bool BackupWidget::ValidateBackup()
{
    const OptionDlg *options = m_pOptionDlg;
    const QString password = options->Password();
    const QString confirm = options->ConfirmPassword();
    const QChar source = m_pBkWidget1->SelectedLetter();
    const bool full = m_pBkWidget2->m_bNewArchive;
    const QString newPath = m_pBkWidget2->NewImagePath();
    const QString prevPath = m_pBkWidget2->PrevImagePath();
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;

    auto shortPassword = [](const QString &text) { return text.size() >= 1 && text.size() <= 5; };
    if (shortPassword(password) || shortPassword(confirm)) {
        ShowError(this, tr("Passward Error"), tr("Passward must be empty or 6 words at least!"), BOX_OK);
        return false;
    }
    if (password != confirm) {
        ShowError(this, tr("Passward Error"), tr("Your first input passward is different to the second!"), BOX_OK);
        return false;
    }
    if (source.isNull()) {
        ShowError(this, tr("Error"), tr("Please select a partitition to backup!"), BOX_OK);
        OnStep1Show();
        return false;
    }
    if (full && newPath.isEmpty()) {
        ShowError(this, tr("Error"), tr("Please Select a destination!"), BOX_OK);
        OnStep2Show();
        return false;
    }
    if (!full) {
        if (prevPath.isEmpty()) {
            ShowError(this, tr("Error"), tr("Please Select a partition previous backup image!"), BOX_OK);
            OnStep2Show();
            return false;
        }
        if (!CheckSameSource(source, prevPath))
            return false;
        ImageHeader header;
        BackupOptions prevOptions;
        DiskLocation disk;
        PartitionRecord partition;
        if (!ReadImageInfo(prevPath, &header, &prevOptions, &disk, &partition))
            return false;
        if (!AskImagePassword(this, prevOptions.baPassword))
            return false;
    }
    const QChar target = m_pBkWidget2->TargetLetter();
    if (!target.isNull() && target == source.toUpper()) {
        ShowError(this, tr("Error"), tr("Destinate partition is the same of source partition!"), BOX_OK);
        OnStep2Show();
        return false;
    }
    const QString resolved = PlatResolvePath(newPath);
    // An increment must leave every file of the chain it extends intact.
    if (!full && WouldOverwrite(resolved, ChainFiles(PlatResolvePath(prevPath)))) {
        ShowError(this, tr("Error"),
                  tr("The image file %1 would overwrite a file of the image chain it extends!").arg(newPath), BOX_OK);
        OnStep2Show();
        return false;
    }
    // Never over a disk, into the partition being read, or over a file that
    // is no image.
    if (!CheckBackupDestination(newPath, source, "BackupWidget")) {
        OnStep2Show();
        return false;
    }
    if (!IsNetworkDestination(newPath)) {
        const qint64 free = DestinationFreeBytes(newPath);
        if (free <= 0) {
            const QString where = target.isNull() ? QFileInfo(newPath).absolutePath() : QString(target);
            ShowError(this, tr("Error"), tr("Get destination partition %1: free size failed!").arg(where), BOX_OK);
            return false;
        }
        const qint64 used = GetPartUsed(source, disks);
        if (used <= 0) {
            ShowError(this, tr("Error"), tr("Get %1: partition used size failed!").arg(source), BOX_OK);
            return false;
        }
        if (double(free) < 0.8 * double(used)
            && ShowWarning(this, tr("Error"),
                           tr("Destinate partition have not enough space!\nDo you want to continue?"),
                           BOX_YES | BOX_NO)
                != 1)
            return false;
    }
    // An existing file is replaced only when the user says so.
    if (!resolved.isEmpty() && QFileInfo::exists(resolved)
        && ShowWarning(this, tr("Warning"), tr("The file %1 already exists.\nDo you want to replace it?").arg(newPath),
                       BOX_YES | BOX_NO)
            != 1) {
        OnStep2Show();
        return false;
    }
    return true;
}

bool BackupWidget::CheckSameSource(QChar letter, const QString &prevImagePath)
{
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    if (!ReadImageInfo(prevImagePath, &header, &options, &disk, &partition))
        return false;
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;
    int diskNumber = -1;
    quint32 signature = 0;
    qint64 diskSize = 0;
    if (!FindSourceDisk(letter, &diskNumber, &signature, &diskSize, "BackupWidget"))
        return false;
    const qint64 diskGrowth = disk.llDiskSize - diskSize;
    const qint64 partGrowth = GetPartLength(letter, disks) - partition.llLength;
    const bool same = quint32(disk.nSignature) == signature && diskGrowth >= 0 && diskGrowth <= kSizeSlack
        && partition.llStart == GetPartStart(letter, disks) && partGrowth >= 0 && partGrowth <= kSizeSlack
        && int(partition.byFsType) == GetFsTypeOfLetter(letter, disks)
        && partition.bActive == IsPartActive(letter, disks) && partition.bPrimary == IsPartPrimary(letter, disks);
    if (!same) {
        ShowError(this, tr("Error"),
                  tr("Partition %1 and image file %2 is not the same partition!")
                      .arg(letter)
                      .arg(QFileInfo(prevImagePath).fileName()),
                  BOX_OK);
        return false;
    }
    return true;
}

bool BackupWidget::ReadImageInfo(const QString &path, ImageHeader *header, BackupOptions *options,
                                 DiskLocation *disk, PartitionRecord *partition)
{
    return ::ReadImageInfo(path, *header, *options, *disk, *partition, "BackupWidget");
}

void BackupWidget::FillOptionsCommon()
{
    BackupJob &job = g_BackupJob;
    const QString path = PlatResolvePath(m_pBkWidget2->NewImagePath());
    job.Header.strFileName = path;
    // FAT file systems cap the size of a volume whatever was chosen.
    job.Options.llSplitSize = CapSplitSize(m_pOptionDlg->VolumeSize(), DestinationFsType(path));
    job.Options.byCompressLevel = qint8(m_pOptionDlg->CompressLevel());
    job.Options.baComment = qCompress(m_pOptionDlg->Comment().trimmed().toUtf8());
}

bool BackupWidget::FillFullBackupJob()
{
    BackupJob &job = g_BackupJob;
    job = BackupJob();
    job.Header = NewFullHeader(QString());
    FillOptionsCommon();
    job.Options.baPassword = PasswordDigest(m_pOptionDlg->Password());
    return FillSourceRecords(m_pBkWidget1->SelectedLetter().toUpper(), job, "BackupWidget");
}

bool BackupWidget::FillIncrementalBackupJob()
{
    const QString prevPath = PlatResolvePath(m_pBkWidget2->PrevImagePath());
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    if (!ReadImageInfo(prevPath, &header, &options, &disk, &partition))
        return false;
    BackupJob &job = g_BackupJob;
    job = BackupJob();
    job.Header = header;
    job.Header.wLevel = quint16(header.wLevel + 1);
    job.Header.llTime = QDateTime::currentDateTime().toMSecsSinceEpoch();
    job.Header.strPrevFileName = prevPath;
    FillOptionsCommon();
    // An increment keeps the password of the image it extends.
    job.Options.baPassword = options.baPassword;
    return FillSourceRecords(m_pBkWidget1->SelectedLetter().toUpper(), job, "BackupWidget");
}
