/*
 * Backup wizard: two choice steps and a progress page, with Return, Option, Previous and a shared
 * bottom-right slot for Next, Start or Cancel. SetStepStyles shows one step's page and buttons.
 * Start validates, fills the global job as a full or incremental backup, sets the bar's total from
 * the partition's used size and starts the single BackupcoreThread, created on first use and kept
 * for later runs. The thread's finished signal brings OnBackupFinish, which shows the outcome,
 * adds a new image to the catalogue and hands control back through SigRetruenBtnClicked;
 * m_bRunning refuses a second start meanwhile.
 */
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
    : QWidget(parent), m_pThread(nullptr)
{
    resize(760, 485);

    m_steps.Build(this);
    auto button = [this](const char *name, const QRect &geometry) { return WizardButton(this, name, geometry); };
    m_returnBtn = button("m_returnBtn", QRect(19, 410, 140, 34));
    m_optionBtn = button("m_optionBtn", QRect(200, 410, 70, 34));
    m_nextBtn = button("m_nextBtn", QRect(578, 410, 140, 34));
    // Next, Cancel and Start share one rectangle; SetStepStyles and OnBackupStart keep at most one
    // of them visible at a time.
    m_pCancelBtn = button("m_pCancelBtn", QRect(578, 410, 140, 34));
    m_pStartBtn = button("m_pStartBtn", QRect(578, 410, 140, 34));
    m_preBtn = button("m_preBtn", QRect(411, 410, 140, 34));
    m_pCancelBtn->hide();
    m_pStartBtn->hide();
    connect(m_returnBtn, &QPushButton::clicked, this, &BackupWidget::SigRetruenBtnClicked);
    connect(m_optionBtn, &QPushButton::clicked, this, &BackupWidget::OnOptionBtnClicked);
    connect(m_nextBtn, &QPushButton::clicked, this, &BackupWidget::OnStep2Show);
    connect(m_pCancelBtn, &QPushButton::clicked, this, &BackupWidget::OnBackupCancel);
    connect(m_pStartBtn, &QPushButton::clicked, this, &BackupWidget::OnBackupStart);
    connect(m_preBtn, &QPushButton::clicked, this, &BackupWidget::OnStep1Show);

    m_pBkWidget1 = new BkWidget1(this);
    m_pBkWidget2 = new BkWidget2(this);
    // false selects backup mode for the progress page.
    m_pStartBkWidget = new StartBkWidget(this, false);
    for (QWidget *page : {static_cast<QWidget *>(m_pBkWidget1), static_cast<QWidget *>(m_pBkWidget2),
                          static_cast<QWidget *>(m_pStartBkWidget)})
        page->move(190, 20);
    connect(this, &BackupWidget::SigFinish, m_pStartBkWidget, &StartBkWidget::finish);
    m_pOptionDlg = new OptionDlg(this);

    Retranslate();
    // The wizard opens on step 1.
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
    m_steps.SetTexts(tr("Step 1"), tr("choose partition "), tr("step 2"), tr("choose destination"));
    m_returnBtn->setText(tr("Return"));
    m_optionBtn->setText(tr("Option"));
    m_nextBtn->setText(tr("Next"));
    m_pCancelBtn->setText(tr("Cancel"));
    m_pStartBtn->setText(tr("Start"));
    m_preBtn->setText(tr("Previous"));
    m_pBkWidget1->Retranslate();
    m_pBkWidget2->Retranslate();
    m_pOptionDlg->Retranslate();
    m_pStartBkWidget->Retranslate();
}

void BackupWidget::SetStepStyles(bool step1)
{
    m_steps.Show(step1);
    m_preBtn->setVisible(!step1);
    m_nextBtn->setVisible(step1);
    // Cancel is shown only by OnBackupStart, so both steps hide it.
    m_pCancelBtn->hide();
    m_pStartBtn->setVisible(!step1);
    m_pBkWidget1->setVisible(step1);
    m_pBkWidget2->setVisible(!step1);
    m_pStartBkWidget->hide();
}

void BackupWidget::OnStep1Show()
{
    SetStepStyles(true);
}

void BackupWidget::OnStep2Show()
{
    SetStepStyles(false);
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
    // Validation comes before any widget change, so a refusal leaves the step exactly as it was.
    if (!ValidateBackup())
        return;

    m_preBtn->hide();
    m_nextBtn->hide();
    m_pStartBtn->hide();
    m_pCancelBtn->show();
    m_pCancelBtn->setEnabled(true);
    m_pBkWidget1->hide();
    m_pBkWidget2->hide();
    m_pStartBkWidget->show();

    // The thread, its progress hookup and the finished connection are made only once, so later
    // starts reuse them without duplicate connections.
    if (!m_pThread) {
        m_pThread = new BackupcoreThread;
        m_pStartBkWidget->FollowJob(m_pThread);
        connect(m_pThread, &QThread::finished, this, &BackupWidget::OnBackupFinish);
    }

    // BkWidget2's choice picks a new archive (full) or an addition to an existing one.
    const bool filled = m_pBkWidget2->m_bNewArchive ? FillFullBackupJob() : FillIncrementalBackupJob();
    if (!filled) {
        // Nothing has started: back to the step the user pressed Start on.
        OnStep2Show();
        return;
    }

    // The bar's expected total is the used size of the selected partition.
    m_pStartBkWidget->SetTotal(GetPartUsed(m_pBkWidget1->SelectedLetter(), g_AppSettings.DiskList));
    m_returnBtn->setEnabled(false);
    m_optionBtn->setEnabled(false);
    // Clearing the view first leaves only this job's lines in it.
    LogFile::Instance()->ClearView();
    LogSummary();
    // Set before the job starts, so a second Start during its run is refused from the first
    // instant.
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
    // Level 0 is a full backup; any other level is printed as the incremental level.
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
    // Only a request: the job notices it at its next progress report and
    // ends by itself; the wizard stays in charge until then.
    if (m_pThread && m_pThread->isRunning()) {
        // The flag is read by the job thread; disabling the button keeps the request from being
        // sent again.
        m_pThread->m_bCancel = true;
        m_pCancelBtn->setEnabled(false);
    }
}

void BackupWidget::OnBackupFinish()
{
    if (m_pThread) {
        // QThread::finished comes just before the thread ends; waiting makes the result and reason
        // below final.
        m_pThread->wait();
        m_bRunning = false;
        const bool result = m_pThread->m_bResult;
        m_pStartBkWidget->ShowOutcome(true, result);
        emit SigFinish();
        // A failure says why beneath the box's own text.
        const QString reason = m_pThread->FailureReason();
        if (result) {
            // Language indexes 0 and 1 get fixed texts; any other index goes through tr.
            if (g_LanguageIndex == 0)
                ShowInformation(this, QStringLiteral("成功"), QStringLiteral("备份成功!"), BOX_OK);
            else if (g_LanguageIndex == 1)
                ShowInformation(this, QStringLiteral("成功"), QStringLiteral("備份成功!"), BOX_OK);
            else
                ShowInformation(this, tr("Success"), tr("Backup success!"), BOX_OK);
            // Only a successful backup registers its image.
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
    // Success or failure, the wizard returns to step 1 with its buttons enabled, then signals its
    // return.
    m_preBtn->hide();
    OnStep1Show();
    m_returnBtn->setEnabled(true);
    m_optionBtn->setEnabled(true);
    m_nextBtn->setEnabled(true);
    emit SigRetruenBtnClicked();
}

void BackupWidget::RegisterNewImage()
{
    // Resolved first; when no file exists at the path, the catalogue is left alone and no update
    // is signalled.
    const QString image = PlatResolvePath(m_pBkWidget2->NewImagePath());
    if (!QFile::exists(image))
        return;
    // A failed catalogue update is only logged; the update signal is still sent.
    if (!AddImageToList(CataloguePath(), image))
        LogFile::Instance()->Write(QStringLiteral("The image list %1 was not updated.").arg(CataloguePath()),
                                   LOG_WARNING);
    emit SigUpdateImageList();
}

void BackupWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    PaintWizardBackground(this);
}
