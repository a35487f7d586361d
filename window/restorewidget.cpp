#include "restorewidget.h"

#include <QCoreApplication>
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
#include "jobrules.h"
#include "logfile.h"
#include "platform/platform.h"
#include "pwddlg.h"
#include "rtwidget1.h"
#include "rtwidget2.h"
#include "startbkwidget.h"
#include "wizardframe.h"

namespace {

// The literal text of the interface language: simplified, traditional, or
// the translated English.
QString ByLanguage(const char *simplified, const char *traditional, const QString &english)
{
    if (g_LanguageIndex == 0)
        return QString::fromUtf8(simplified);
    if (g_LanguageIndex == 1)
        return QString::fromUtf8(traditional);
    return english;
}

} // namespace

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
            ShowError(this, tr("Error"), tr("Select partition to restore!"), BOX_OK);
            OnStep2Show();
            return;
        }
        g_RestoreJob.ImagePath = PlatResolvePath(m_rtWidget1->ImagePath());
        g_RestoreJob.TargetPartition = QStringLiteral("%1:").arg(letter);
        log->Write(tr("Just restore MBR"), LOG_NOTICE);
        RestoreMbrOnly();
        emit SigRetruenBtnClicked();
        return;
    }
    if (m_rtWidget1->IsPartitionChecked()) {
        if (!ValidateRestore())
            return;
        StartJob();
        return;
    }
    ShowError(this, ByLanguage("错误", "錯誤", QStringLiteral("Error")),
              ByLanguage("你必须选择分区或者MBR来还原！", "你必須選擇分區或者MBR來還原！",
                         QStringLiteral("You must select partition or MBR to Restore!")),
              BOX_OK);
    OnStep2Show();
}

bool RestoreWidget::ValidateRestore()
{
    const QString path = m_rtWidget1->ImagePath();
    if (path.isEmpty()) {
        ShowError(this, tr("Error"), tr("Select image file!"), BOX_OK);
        OnStep1Show();
        return false;
    }
    const QChar letter = m_rtWidget2->SelectedLetter();
    if (letter.isNull()) {
        ShowError(this, tr("Error"), tr("Select partition to restore!"), BOX_OK);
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
            ShowError(this, tr("Error"), tr("Can't no restore to %1 partition!").arg(letter), BOX_OK);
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
    const qint64 used = m_rtWidget1->ReadImageSize();
    if (used < 0) {
        OnStep2Show();
        return false;
    }
    const quint64 need = RestoreSpaceNeeded(used, m_rtWidget1->FilterEntries());
    if (need > quint64(qMax<qint64>(0, GetPartLength(letter, g_AppSettings.DiskList)))) {
        ShowError(this, tr("Error"), tr("The destinatin partition is small to restore!"), BOX_OK);
        OnStep2Show();
        return false;
    }
    if (!AskImagePassword(this, m_rtWidget1->PasswordRecord()))
        return false;
    if (!ConfirmOverwrite(letter))
        return false;
    g_RestoreJob.ImagePath = PlatResolvePath(path);
    g_RestoreJob.TargetPartition = QStringLiteral("%1:").arg(letter);
    g_RestoreJob.RestoreMbr = m_rtWidget1->IsMbrChecked();
    return true;
}

bool RestoreWidget::ConfirmOverwrite(QChar letter)
{
    const QVector<DiskInfo> &disks = g_AppSettings.DiskList;
    const QString label = GetPartLabel(letter, disks);
    const QString size = SizeToText(GetPartLength(letter, disks));
    const QString name = label.isEmpty() ? QStringLiteral("%1: (%2)").arg(letter).arg(size)
                                         : QStringLiteral("%1: \"%2\" (%3)").arg(letter).arg(label, size);
    return ShowWarning(this, tr("Restore confirm"),
                       tr("The partition %1 will be formatted and overwritten by the image: everything on it "
                          "is lost.\nDo you want to restore?")
                           .arg(name),
                       BOX_YES | BOX_NO)
        == 1;
}

void RestoreWidget::StartJob()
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

    LogFile *log = LogFile::Instance();
    log->Write(tr("Image file: %1").arg(g_RestoreJob.ImagePath), LOG_NOTICE);
    log->Write(QStringLiteral("partition: %1").arg(g_RestoreJob.TargetPartition), LOG_NOTICE);
    m_returnBtn->setEnabled(false);
    log->Write(tr("Restore Partiton"), LOG_NOTICE);
    log->Write(QStringLiteral("Restore MBR: %1").arg(g_RestoreJob.RestoreMbr ? QStringLiteral("Yes") : QStringLiteral("No")),
               LOG_NOTICE);
    g_RestoreJob.ExcludedRecords.clear();
    const QList<FilterEntry> entries = m_rtWidget1->FilterEntries();
    if (!entries.isEmpty()) {
        log->Write(QStringLiteral("Filter file counts:%1").arg(entries.size()), LOG_NOTICE);
        log->Write(QStringLiteral("Filter file name is:"), LOG_NOTICE);
    }
    for (const FilterEntry &e : entries) {
        log->Write(e.name, LOG_NOTICE);
        g_RestoreJob.ExcludedRecords.append(e.number);
    }
    m_bRunning = true;
    m_thread->StartJob(false);
}

void RestoreWidget::RestoreMbrOnly()
{
    const QString path = g_RestoreJob.ImagePath;
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    const ImageRead read = ReadImageRecords(path, header, options, disk, partition);
    LogFile *log = LogFile::Instance();
    if (read == ImageRead::OpenFailed) {
        log->Write(QStringLiteral("Open %1 failed").arg(path), LOG_ERROR);
        ShowError(this, ByLanguage("错误", "錯誤", tr("Error")),
                  ByLanguage("打开%1镜像文件出错", "打開%1鏡像文件出錯", tr("Open %1 failed")).arg(path), BOX_OK);
        return;
    }
    // A saved sector shorter than the boot code is no sector this program wrote.
    if (read == ImageRead::Invalid || (read == ImageRead::Ok && partition.baMbrSector.size() < mbr::kBootCodeSize)) {
        log->Write(QStringLiteral("%1 is invalide").arg(path), LOG_ERROR);
        ShowError(this, ByLanguage("错误", "錯誤", tr("Error")),
                  ByLanguage("%1 是不正确的镜像文件", "%1 是不正確的鏡像文件", tr("%1 is invalide")).arg(path), BOX_OK);
        return;
    }
    if (read == ImageRead::NotRegularFile) {
        log->Write(QString::fromLatin1(NotRegularImageText()).arg(path), LOG_ERROR);
        ShowError(this, tr("Error"), tr(NotRegularImageText()).arg(path), BOX_OK);
        return;
    }
    if (read == ImageRead::NotFirstVolume) {
        log->Write(QStringLiteral("You must select first image volume! --- %1").arg(path), LOG_ERROR);
        ShowError(this, tr("Error"), tr("You must select first image volume!"), BOX_OK);
        return;
    }
    QByteArray sector = partition.baMbrSector;
    if (sector.size() < 512)
        sector.append(QByteArray(512 - sector.size(), '\0'));
    const bool written = WriteBootCode(g_RestoreJob.TargetPartition, sector);
    log->Write(written ? QStringLiteral("Restore MBR success!") : QStringLiteral("Restore MBR failed!"),
               written ? LOG_NOTICE : LOG_ERROR);
    if (written)
        ShowInformation(this, ByLanguage("成功", "成功", tr("Success")),
                        ByLanguage("恢复MBR成功！", "恢復MBR成功！", tr("Restore MBR success!")), BOX_OK);
    else
        ShowError(this, ByLanguage("失败", "失敗", tr("Failed")),
                  ByLanguage("恢复MBR失败！", "恢復MBR失敗！", tr("Restore MBR failed!")), BOX_OK);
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
        m_progressPage->ShowOutcome(false, m_thread->m_bResult);
        emit SigFinish();
        if (m_thread->m_bResult)
            ShowInformation(this, ByLanguage("成功", "成功", tr("Success")),
                            ByLanguage("还原成功!", "還原成功!", tr("Restore success!")), BOX_OK);
        else
            ShowError(this, ByLanguage("失败", "失敗", tr("Failed")),
                      ByLanguage("还原失败!", "還原失敗!", tr("Restore failed!")) + m_thread->FailureReason(), BOX_OK);
    }
    ReturnAfterJob();
}

void RestoreWidget::OnNeedNextFile(QString *path)
{
    *path = AskForChainFile(this, *path, g_RestoreJob.ImagePath, g_RestoreJob.ImagePath, "RestoreWidget");
    if (path->isEmpty() && m_thread)
        m_thread->m_bCancel = true;
}
