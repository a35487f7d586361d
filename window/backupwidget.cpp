#include "backupwidget.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "appsettings.h"
#include "backupcorethread.h"
#include "backupjob.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "bmessagebox.h"
#include "disk/disklist.h"
#include "disk/volumeinfo.h"
#include "engine/image/imagelist.h"
#include "logfile.h"
#include "optiondlg.h"
#include "platform/platform.h"
#include "startbkwidget.h"
#include "wizardframe.h"

BackupWidget::BackupWidget(QWidget *parent)
    : WizardFrame(parent), m_pThread(nullptr)
{
    m_optionBtn = WizardButton(this, "m_optionBtn", QRect(200, 410, 70, 34));
    connect(m_optionBtn, &QPushButton::clicked, this, &BackupWidget::OnOptionBtnClicked);
    connect(m_pCancelBtn, &QPushButton::clicked, this, &BackupWidget::OnBackupCancel);
    connect(m_pStartBtn, &QPushButton::clicked, this, &BackupWidget::OnBackupStart);

    m_pBkWidget1 = new BkWidget1(this);
    m_pBkWidget2 = new BkWidget2(this);
    m_pStartBkWidget = new StartBkWidget(this, false);
    SetPages(m_pBkWidget1, m_pBkWidget2, m_pStartBkWidget);
    m_pOptionDlg = new OptionDlg(this);

    Retranslate();
    OnStep1Show();
}

BackupWidget::~BackupWidget()
{
    // The job ends before its owner does; the thread itself still cancels
    // and waits for a running job, as the last guard.
    delete m_pThread;
}

void BackupWidget::Retranslate()
{
    RetranslateFrame(tr("choose partition "), tr("choose destination"));
    m_optionBtn->setText(tr("Option"));
    m_pBkWidget1->Retranslate();
    m_pBkWidget2->Retranslate();
    m_pOptionDlg->Retranslate();
    m_pStartBkWidget->Retranslate();
}

void BackupWidget::OnOptionBtnClicked()
{
    m_pOptionDlg->exec();
}

void BackupWidget::OnBackupStart()
{
    // One job at a time, whatever asks for another.
    if (m_bRunning)
        return;
    if (!ValidateBackup())
        return;

    ShowProgressPage();

    if (!m_pThread) {
        m_pThread = new BackupcoreThread;
        m_pStartBkWidget->FollowJob(m_pThread);
        connect(m_pThread, &QThread::finished, this, &BackupWidget::OnBackupFinish);
    }

    const bool filled = m_pBkWidget2->m_bNewArchive ? FillFullBackupJob() : FillIncrementalBackupJob();
    if (!filled) {
        // Nothing has started: back to the step the user pressed Start on.
        OnStep2Show();
        return;
    }

    m_pStartBkWidget->SetTotal(GetPartUsed(m_pBkWidget1->SelectedLetter(), g_AppSettings.DiskList));
    m_returnBtn->setEnabled(false);
    m_optionBtn->setEnabled(false);
    LogSummary();
    m_bRunning = true;
    m_pThread->StartJob(true);
}

void BackupWidget::LogSummary()
{
    LogFile *log = LogFile::Instance();
    const BackupJob &job = g_BackupJob;
    log->Write(tr("start backup"), LOG_NOTICE);
    log->Write(QStringLiteral("partition: %1(%2)").arg(job.Partition.chLetter).arg(job.Partition.strLabel), LOG_NOTICE);
    log->Write(QStringLiteral("capacity: %1").arg(job.Partition.llLength), LOG_NOTICE);
    log->Write(QStringLiteral("Used Size: %1").arg(job.Partition.llUsed), LOG_NOTICE);
    log->Write(QStringLiteral("source partition file system: %1")
                   .arg(FsTypeName(GetFsTypeOfLetter(job.Partition.chLetter, g_AppSettings.DiskList))),
               LOG_NOTICE);
    log->Write(job.Header.wLevel == 0 ? QStringLiteral("Full bakcup")
                                      : QStringLiteral("%1 increamental backup").arg(job.Header.wLevel),
               LOG_NOTICE);
    log->Write(QStringLiteral("Compress type: %1").arg(int(job.Options.byCompressLevel)), LOG_NOTICE);
    log->Write(QStringLiteral("divide volume: %1").arg(job.Options.llSplitSize), LOG_NOTICE);
    const QString destination = m_pBkWidget2->NewImagePath();
    log->Write(QStringLiteral("dstination: %1").arg(destination), LOG_NOTICE);
    // Only a destination on a lettered partition has a file system to name.
    const QChar drive = DriveOfPath(destination);
    if (!drive.isNull())
        log->Write(QStringLiteral("destination partition file system: %1")
                       .arg(FsTypeName(GetFsTypeOfLetter(drive, g_AppSettings.DiskList))),
                   LOG_NOTICE);
}

void BackupWidget::OnBackupCancel()
{
    // The wizard stays in charge until the job has ended.
    RequestCancel(m_pThread);
}

void BackupWidget::OnBackupFinish()
{
    if (m_pThread) {
        m_pThread->wait();
        m_bRunning = false;
        const bool result = m_pThread->m_bResult;
        m_pStartBkWidget->ShowOutcome(true, result);
        emit SigFinish();
        // A failure says why beneath the box's own text.
        const QString reason = m_pThread->FailureReason();
        if (result) {
            if (g_LanguageIndex == 0)
                ShowInformation(this, QStringLiteral("成功"), QStringLiteral("备份成功!"), BOX_OK);
            else if (g_LanguageIndex == 1)
                ShowInformation(this, QStringLiteral("成功"), QStringLiteral("備份成功!"), BOX_OK);
            else
                ShowInformation(this, tr("Success"), tr("Backup success!"), BOX_OK);
            RegisterNewImage();
        } else {
            if (g_LanguageIndex == 0)
                ShowError(this, QStringLiteral("失败"), QStringLiteral("备份失败!") + reason, BOX_OK);
            else if (g_LanguageIndex == 1)
                ShowError(this, QStringLiteral("失敗"), QStringLiteral("備份失敗!") + reason, BOX_OK);
            else
                ShowError(this, tr("Failed"), tr("Backup failed!") + reason, BOX_OK);
        }
    }
    m_optionBtn->setEnabled(true);
    ReturnAfterJob();
}

void BackupWidget::RegisterNewImage()
{
    const QString image = PlatResolvePath(m_pBkWidget2->NewImagePath());
    if (!QFile::exists(image))
        return;
    if (!AddImageToList(CataloguePath(), image))
        LogFile::Instance()->Write(QStringLiteral("The image list %1 was not updated.").arg(CataloguePath()),
                                   LOG_WARNING);
    emit SigUpdateImageList();
}
