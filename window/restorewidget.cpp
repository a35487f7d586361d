#include "restorewidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "appsettings.h"
#include "backupcorethread.h"
#include "backupjob.h"
#include "nextfilequestion.h"
#include "bmessagebox.h"
#include "disk/disklist.h"
#include "disk/firstsector.h"
#include "disk/volumeinfo.h"
#include "ondisk/mbr.h"
#include "engine/image/imagefile.h"
#include "engine/imagedestination.h"
#include "filedialogs.h"
#include "jobbuilder.h"
#include "language.h"
#include "jobrules.h"
#include "logfile.h"
#include "platform/platform.h"
#include "pwddlg.h"
#include "rtwidget1.h"
#include "rtwidget2.h"
#include "startbkwidget.h"
#include "wizardframe.h"


quint64 RestoreSpaceNeeded(qint64 used, const QList<FilterEntry> &leftOut)
{
    quint64 need = quint64(qMax<qint64>(0, used));
    for (const FilterEntry &e : leftOut) {
        const quint64 size = quint64(qMax<qint64>(0, e.size));
        // Files left out can free no more than the image holds.
        need = size >= need ? 0 : need - size;
    }
    return need;
}

RestoreWidget::RestoreWidget(QWidget *parent)
    : WizardFrame(parent)
{
    connect(m_pCancelBtn, &QPushButton::clicked, this, &RestoreWidget::OnRestoreCancel);
    connect(m_pStartBtn, &QPushButton::clicked, this, &RestoreWidget::OnRestoreStart);

    m_rtWidget1 = new RtWidget1(this);
    m_rtWidget2 = new RtWidget2(this);
    m_progressPage = new StartBkWidget(this, true);
    SetPages(m_rtWidget1, m_rtWidget2, m_progressPage);

    Retranslate();
    m_rtWidget1->LoadImageList();
    OnStep1Show();
}

RestoreWidget::~RestoreWidget()
{
    // The job ends before its owner does; the thread itself still cancels
    // and waits for a running job, as the last guard.
    delete m_thread;
}

void RestoreWidget::Retranslate()
{
    RetranslateFrame(tr("choose image"), tr("choose destination"));
    m_rtWidget1->Retranslate();
    m_rtWidget2->Retranslate();
    m_progressPage->Retranslate();
}

void RestoreWidget::UpdateImageList()
{
    if (m_rtWidget1)
        m_rtWidget1->LoadImageList();
}

void RestoreWidget::OnRestoreStart()
{
    // One job at a time, whatever asks for another.
    if (m_bRunning)
        return;
    // The log view keeps the lines of earlier jobs: the reasons of a refused
    // start stay beside the last job's outcome.
    LogFile *log = LogFile::Instance();
    log->Write(tr("start restore"), LOG_NOTICE);

    if (m_rtWidget1->IsMbrChecked() && !m_rtWidget1->IsPartitionChecked()) {
        // The boot code goes to the disk of a partition the user chose, never
        // to whatever an empty letter would find.
        const QChar letter = m_rtWidget2->SelectedLetter();
        if (letter.isNull()) {
            ShowRefusal(this, tr("Error"), tr("Select partition to restore!"));
            OnStep2Show();
            return;
        }
        log->Write(tr("Just restore MBR"), LOG_NOTICE);
        // A refusal or a No leaves the wizard where it was, as every other
        // refusal of Start does.
        if (!RestoreMbrOnly(PlatResolvePath(m_rtWidget1->ImagePath()), QStringLiteral("%1:").arg(letter)))
            return;
        // The disk's first sector may have changed: its facts are read again.
        emit SigJobEnded();
        emit SigRetruenBtnClicked();
        return;
    }
    if (m_rtWidget1->IsPartitionChecked()) {
        JobRequest request;
        if (!ValidateRestore(&request))
            return;
        StartJob(request);
        return;
    }
    ShowRefusal(this, ByLanguage(QStringLiteral("错误"), QStringLiteral("錯誤"), QStringLiteral("Error")),
                ByLanguage(QStringLiteral("你必须选择分区或者MBR来还原！"), QStringLiteral("你必須選擇分區或者MBR來還原！"),
                           QStringLiteral("You must select partition or MBR to Restore!")));
    OnStep2Show();
}

bool RestoreWidget::ValidateRestore(JobRequest *request)
{
    const QString path = m_rtWidget1->ImagePath();
    if (path.isEmpty()) {
        ShowRefusal(this, tr("Error"), tr("Select image file!"));
        OnStep1Show();
        return false;
    }
    const QChar letter = m_rtWidget2->SelectedLetter();
    if (letter.isNull()) {
        ShowRefusal(this, tr("Error"), tr("Select partition to restore!"));
        OnStep2Show();
        return false;
    }
    // The restore formats its target: no file it reads may live there.
    if (!path.startsWith(QLatin1String("//"))) {
        bool onTarget = path.at(0).toUpper() == letter.toUpper();
        const QStringList chain = ChainFiles(PlatResolvePath(path));
        for (const QString &file : chain)
            onTarget = onTarget || LetterOfImagePath(file) == letter.toUpper();
        if (onTarget) {
            ShowRefusal(this, tr("Error"), tr("Can't no restore to %1 partition!").arg(letter));
            OnStep2Show();
            return false;
        }
    }
    // The digest and the left-out records belong to the image shown: a path
    // typed since then is shown (and its values read) first. One that cannot
    // be read is dropped from step 1 as any unreadable image is.
    if (path != m_rtWidget1->ShownImage() && !m_rtWidget1->ShowImageInfo(path)) {
        LogFile::Instance()->Write(
            QCoreApplication::translate("RtWidget1", "Invalide image file volume --- %1!").arg(path), LOG_ERROR);
        OnStep1Show();
        return false;
    }
    ImageIdentity image;
    const qint64 used = m_rtWidget1->ReadImageSize(&image);
    if (used < 0) {
        OnStep2Show();
        return false;
    }
    // Another image written under the shown one's name since it was shown:
    // its own records (and no files left out of the other) are shown first.
    if (image != m_rtWidget1->ShownIdentity()) {
        m_rtWidget1->ShowImageInfo(path);
        ShowRefusal(this, tr("Error"),
                    tr("The image file %1 has changed since it was shown: look at it again before you restore it!")
                        .arg(path));
        OnStep1Show();
        return false;
    }
    const quint64 need = RestoreSpaceNeeded(used, m_rtWidget1->FilterEntries());
    if (need > quint64(qMax<qint64>(0, GetPartLength(letter, g_AppSettings.DiskList)))) {
        ShowRefusal(this, tr("Error"), tr("The destinatin partition is small to restore!"));
        OnStep2Show();
        return false;
    }
    if (!AskImagePassword(this, image, m_rtWidget1->Passwords()))
        return false;
    if (!ConfirmOverwrite(letter))
        return false;
    QList<int> excluded;
    for (const FilterEntry &e : m_rtWidget1->FilterEntries())
        excluded.append(e.number);
    *request = BuildRestoreRequest(PlatResolvePath(path), QStringLiteral("%1:").arg(letter),
                                   m_rtWidget1->IsMbrChecked(), excluded);
    return true;
}

bool RestoreWidget::ConfirmOverwrite(QChar letter)
{
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;
    const QString label = GetPartLabel(letter, disks);
    const QString size = SizeToText(GetPartLength(letter, disks));
    const QString name = label.isEmpty() ? QStringLiteral("%1: (%2)").arg(letter).arg(size)
                                         : QStringLiteral("%1: \"%2\" (%3)").arg(letter).arg(label, size);
    const QString question = tr("The partition %1 will be formatted and overwritten by the image: everything on it "
                                "is lost.\nDo you want to restore?")
                                 .arg(name);
    if (ShowWarning(this, tr("Restore confirm"), question, BOX_YES | BOX_NO) == 1)
        return true;
    LogAnsweredNo(question);
    return false;
}

bool RestoreWidget::ConfirmBootCode(QChar letter)
{
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;
    int number = -1;
    quint32 signature = 0;
    qint64 size = 0;
    GetDiskOfLetter(letter, disks, number, signature, size);
    const QString label = GetPartLabel(letter, disks);
    const QString partition = label.isEmpty() ? QStringLiteral("%1:").arg(letter)
                                              : QStringLiteral("%1: \"%2\"").arg(letter).arg(label);
    const QString question =
        tr("The boot code in the first sector of disk %1 (%2, %3), the disk that holds the partition %4, will be "
           "overwritten by the boot code saved in the image. The partition table of that disk is kept.\nDo you "
           "want to write it?")
            .arg(number)
            .arg(QDir::toNativeSeparators(PlatDiskPath(number)), SizeToText(size), partition);
    if (ShowWarning(this, tr("Restore confirm"), question, BOX_YES | BOX_NO) == 1)
        return true;
    LogAnsweredNo(question);
    return false;
}

void RestoreWidget::LogAnsweredNo(const QString &question)
{
    LogFile::Instance()->Write(tr("%1 No: nothing is written.").arg(LogLineOf(question)), LOG_WARNING);
}

void RestoreWidget::ReloadPartitions()
{
    m_rtWidget2->Reload();
}

void RestoreWidget::StartJob(const JobRequest &request)
{
    if (!m_thread) {
        m_thread = new BackupcoreThread;
        m_progressPage->FollowJob(m_thread);
        // The job thread waits for the answer, which is asked in the GUI thread.
        connect(m_thread, &BackupcoreThread::SigNeedNextFile, this, &RestoreWidget::OnNeedNextFile,
                Qt::BlockingQueuedConnection);
        connect(m_thread, &QThread::finished, this, &RestoreWidget::OnRestoreFinish);
    }
    ShowProgressPage();
    m_progressPage->SetTotal(m_rtWidget1->m_usedSize);

    m_returnBtn->setEnabled(false);
    // A given password serves one job.
    m_rtWidget1->Passwords().Forget();
    QStringList leftOut;
    for (const FilterEntry &e : m_rtWidget1->FilterEntries())
        leftOut << e.name;
    for (const QString &line : RestoreSummary(request, SummaryStyle::Wizard, leftOut))
        LogFile::Instance()->Write(line, LOG_NOTICE);
    m_bRunning = true;
    m_thread->StartJob(request);
}

bool RestoreWidget::RestoreMbrOnly(const QString &path, const QString &target)
{
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    const ImageRead read = ReadImageRecords(path, header, options, disk, partition);
    if (read == ImageRead::OpenFailed) {
        ShowRefusal(this, ByLanguage(QStringLiteral("错误"), QStringLiteral("錯誤"), tr("Error")),
                    ByLanguage(QStringLiteral("打开%1镜像文件出错"), QStringLiteral("打開%1鏡像文件出錯"),
                               tr("Open %1 failed"))
                        .arg(path));
        return false;
    }
    // A saved sector shorter than the boot code is no sector this program wrote.
    if (read == ImageRead::Invalid || (read == ImageRead::Ok && partition.baMbrSector.size() < mbr::kBootCodeSize)) {
        ShowRefusal(this, ByLanguage(QStringLiteral("错误"), QStringLiteral("錯誤"), tr("Error")),
                    ByLanguage(QStringLiteral("%1 是不正确的镜像文件"), QStringLiteral("%1 是不正確的鏡像文件"),
                               tr("%1 is invalide"))
                        .arg(path));
        return false;
    }
    if (read == ImageRead::NotRegularFile) {
        ShowRefusal(this, tr("Error"), tr(NotRegularImageText()).arg(path));
        return false;
    }
    if (read == ImageRead::NotFirstVolume) {
        ShowRefusal(this, tr("Error"), tr("You must select first image volume!"));
        return false;
    }
    // The boot code is the image's too: it takes the image's password, and
    // the user says yes to the disk whose first sector it replaces.
    if (!AskImagePassword(this, ImageIdentity::Of(path, header, options), m_rtWidget1->Passwords()))
        return false;
    if (!ConfirmBootCode(target.at(0)))
        return false;
    // A given password serves one job.
    m_rtWidget1->Passwords().Forget();
    QByteArray sector = partition.baMbrSector;
    if (sector.size() < 512)
        sector.append(QByteArray(512 - sector.size(), '\0'));
    if (!WriteBootCode(target, sector)) {
        ShowRefusal(this, ByLanguage(QStringLiteral("失败"), QStringLiteral("失敗"), tr("Failed")),
                    ByLanguage(QStringLiteral("恢复MBR失败！"), QStringLiteral("恢復MBR失敗！"), tr("Restore MBR failed!")));
        return true;
    }
    // The log says what the box says.
    const QString done =
        ByLanguage(QStringLiteral("恢复MBR成功！"), QStringLiteral("恢復MBR成功！"), tr("Restore MBR success!"));
    LogFile::Instance()->Write(done, LOG_NOTICE);
    ShowInformation(this, ByLanguage(QStringLiteral("成功"), QStringLiteral("成功"), tr("Success")), done, BOX_OK);
    return true;
}

void RestoreWidget::OnRestoreCancel()
{
    m_returnBtn->setEnabled(true);
    RequestCancel(m_thread);
}

void RestoreWidget::OnRestoreFinish()
{
    if (m_thread) {
        m_thread->wait();
        m_bRunning = false;
        emit SigJobEnded();
        m_progressPage->ShowOutcome(false, m_thread->m_bResult);
        emit SigFinish();
        if (m_thread->m_bResult)
            ShowInformation(this, ByLanguage(QStringLiteral("成功"), QStringLiteral("成功"), tr("Success")),
                            ByLanguage(QStringLiteral("还原成功!"), QStringLiteral("還原成功!"), tr("Restore success!")), BOX_OK);
        else
            ShowError(this, ByLanguage(QStringLiteral("失败"), QStringLiteral("失敗"), tr("Failed")),
                      ByLanguage(QStringLiteral("还原失败!"), QStringLiteral("還原失敗!"), tr("Restore failed!")) + m_thread->FailureReason(), BOX_OK);
    }
    ReturnAfterJob();
}

void RestoreWidget::OnNeedNextFile(QString *path)
{
    const QString image = m_thread ? m_thread->Request().imagePath : QString();
    *path = AskForChainFile(this, *path, image, image, "RestoreWidget");
    if (path->isEmpty() && m_thread)
        m_thread->m_bCancel = true;
}
