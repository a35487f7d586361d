// The backup wizard's checks before a Start and the filling of the job
// record from its pages.

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>

#include "appsettings.h"
#include "backupjob.h"
#include "backupwidget.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "bmessagebox.h"
#include "disk/disklist.h"
#include "jobbuilder.h"
#include "jobrules.h"
#include "logfile.h"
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
    const QString prevPath = m_pBkWidget2->PrevImagePath();
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;
    // Every refusal says why in its box and, in the same words, in the log.
    auto refuse = [this](const QString &title, const QString &text) { ShowRefusal(this, title, text); };

    auto shortPassword = [](const QString &text) { return text.size() >= 1 && text.size() <= 5; };
    if (shortPassword(password) || shortPassword(confirm)) {
        refuse(tr("Passward Error"), tr("Passward must be empty or 6 words at least!"));
        return false;
    }
    if (password != confirm) {
        refuse(tr("Passward Error"), tr("Your first input passward is different to the second!"));
        return false;
    }
    // A character GBK lacks would become "?" in the digest.
    if (!PasswordStorable(password)) {
        refuse(tr("Passward Error"), PwdDlg::UnstorableText(false));
        return false;
    }
    if (source.isNull()) {
        refuse(tr("Error"), tr("Please select a partitition to backup!"));
        OnStep1Show();
        return false;
    }
    if (m_pBkWidget2->NewImagePath().isEmpty() && (full || !prevPath.isEmpty())) {
        refuse(tr("Error"), tr("Please Select a destination!"));
        OnStep2Show();
        return false;
    }
    if (!full && prevPath.isEmpty()) {
        refuse(tr("Error"), tr("Please Select a partition previous backup image!"));
        OnStep2Show();
        return false;
    }
    if (!CheckImageName(source))
        return false;
    // The name the image is written under, as the field now shows it.
    const QString newPath = m_pBkWidget2->NewImagePath();
    m_previous.reset();
    if (!full) {
        PreviousImage read;
        DiskLocation disk;
        PartitionRecord partition;
        if (!ReadImageInfo(prevPath, &read.header, &read.options, &disk, &partition))
            return false;
        if (!CheckSameSource(source, prevPath, disk, partition))
            return false;
        if (!AskImagePassword(this, read.options.baPassword))
            return false;
        m_previous = read;
    }
    const QChar target = m_pBkWidget2->TargetLetter();
    if (!target.isNull() && target == source.toUpper()) {
        refuse(tr("Error"), tr("Destinate partition is the same of source partition!"));
        OnStep2Show();
        return false;
    }
    const QString resolved = PlatResolvePath(newPath);
    // An increment must leave every file of the chain it extends intact.
    if (!full && WouldOverwrite(resolved, ChainFiles(PlatResolvePath(prevPath)))) {
        refuse(tr("Error"), tr("The image file %1 would overwrite a file of the image chain it extends!").arg(newPath));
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
            refuse(tr("Error"), tr("Get destination partition %1: free size failed!").arg(where));
            return false;
        }
        const qint64 used = GetPartUsed(source, disks);
        if (used <= 0) {
            refuse(tr("Error"), tr("Get %1: partition used size failed!").arg(source));
            return false;
        }
        if (double(free) < 0.8 * double(used)) {
            const QString question = tr("Destinate partition have not enough space!\nDo you want to continue?");
            if (ShowWarning(this, tr("Error"), question, BOX_YES | BOX_NO) != 1) {
                LogAnsweredNo(question);
                return false;
            }
        }
    }
    // An existing file is replaced only when the user says so.
    if (!resolved.isEmpty() && QFileInfo::exists(resolved)) {
        const QString question = tr("The file %1 already exists.\nDo you want to replace it?").arg(newPath);
        if (ShowWarning(this, tr("Warning"), question, BOX_YES | BOX_NO) != 1) {
            LogAnsweredNo(question);
            OnStep2Show();
            return false;
        }
    }
    return true;
}

void BackupWidget::LogAnsweredNo(const QString &question)
{
    LogFile::Instance()->Write(tr("%1 No: the backup does not start.").arg(LogLineOf(question)), LOG_WARNING);
}

bool BackupWidget::CheckImageName(QChar source)
{
    const QString typed = m_pBkWidget2->NewImagePath();
    auto refuse = [this](const QString &text) {
        ShowRefusal(this, tr("Error"), text);
        OnStep2Show();
        return false;
    };
    // A relative name would land in whatever folder the program was started from.
    if (IsRelativeImagePath(typed))
        return refuse(tr("The destination %1 is not a full path: type the whole path of the image file, from the "
                         "top folder (for example /home/me/backup/system.bkp)!")
                          .arg(typed));
    if (QFileInfo(typed).fileName().isEmpty())
        return refuse(tr("The destination %1 names a folder: add the name of the image file!").arg(typed));
    const QString folder = MissingImageFolder(typed);
    if (!folder.isEmpty())
        return refuse(tr("The folder %1 does not exist: choose a folder that exists!").arg(folder));
    const QString image = WithImageSuffix(typed);
    if (image == typed)
        return true;
    // Whatever stands at the typed name itself (a disk, a file that is no
    // image) is refused as it would be with the ending.
    if (QFileInfo::exists(PlatResolvePath(typed)) && !CheckBackupDestination(typed, source, "BackupWidget")) {
        OnStep2Show();
        return false;
    }
    // Restore, explorer and command line read only images that end in
    // ".bkp": the image gets the ending, and the field shows the name used.
    m_pBkWidget2->Ui().fullEdit->setText(image);
    LogFile::Instance()->Write(tr("The image file is named %1: an image file ends with \".bkp\".").arg(image),
                               LOG_NOTICE);
    UpdateSummary();
    return true;
}

bool BackupWidget::CheckSameSource(QChar letter, const QString &prevImagePath, const DiskLocation &disk,
                                   const PartitionRecord &partition)
{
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
        ShowRefusal(this, tr("Error"),
                    tr("Partition %1 and image file %2 is not the same partition!")
                        .arg(letter)
                        .arg(QFileInfo(prevImagePath).fileName()));
        return false;
    }
    return true;
}

bool BackupWidget::ReadImageInfo(const QString &path, ImageHeader *header, BackupOptions *options,
                                 DiskLocation *disk, PartitionRecord *partition)
{
    return ::ReadImageInfo(path, *header, *options, *disk, *partition, "BackupWidget");
}

bool BackupWidget::BuildJob(JobRequest *request)
{
    BackupChoice choice;
    choice.source = m_pBkWidget1->SelectedLetter();
    choice.imagePath = PlatResolvePath(m_pBkWidget2->NewImagePath());
    if (!m_pBkWidget2->m_bNewArchive) {
        choice.prevImagePath = PlatResolvePath(m_pBkWidget2->PrevImagePath());
        choice.previous = m_previous;
    }
    choice.splitSize = m_pOptionDlg->VolumeSize();
    choice.compressLevel = m_pOptionDlg->CompressLevel();
    choice.password = m_pOptionDlg->Password();
    choice.comment = m_pOptionDlg->Comment();
    return BuildBackupRequest(choice, "BackupWidget", request);
}
