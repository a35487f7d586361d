/*
 * Runs the backup wizard from the first step to the job's end. The constructor wires the option,
 * Cancel and Start buttons, gives the frame its three pages, and has edits on step 2 refresh the
 * summary. A Start passes the checks, switches to the progress page, builds and logs the job
 * request, and hands it to one job thread, which is made on the first Start and then kept. The
 * thread's finished signal calls OnBackupFinish, which reports the outcome, registers a new image
 * and resets the options. m_bRunning is true from just before the job starts until its end has
 * been handled.
 */
#include "backupwidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>

#include "appsettings.h"
#include "backupcorethread.h"
#include "backupjob.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "bmessagebox.h"
#include "jobbuilder.h"
#include "language.h"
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
    // BkWidget2 connected its own slots to these signals in its constructor, before these
    // connections. So the page has already recorded the new text and the new or increment choice
    // when UpdateSummary reads them.
    connect(m_pBkWidget2->Ui().fullEdit, &QLineEdit::textChanged, this, &BackupWidget::UpdateSummary);
    connect(m_pBkWidget2->Ui().bk2_newRadioBtn, &QRadioButton::toggled, this, &BackupWidget::UpdateSummary);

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
    UpdateSummary();
}

void BackupWidget::OnOptionBtnClicked()
{
    m_pOptionDlg->exec();
    UpdateSummary();
}

void BackupWidget::UpdateSummary()
{
    const QString path = m_pBkWidget2->NewImagePath();
    QStringList lines;
    // An empty name gives the "none chosen yet" line. Otherwise the name is shown with native
    // separators and the image ending it will get.
    lines << (path.isEmpty() ? tr("Image file: none chosen yet")
                             : tr("Image file: %1").arg(QDir::toNativeSeparators(WithImageSuffix(path))));
    // An increment keeps the password of the image it extends, so the option dialog's password
    // says nothing about it.
    if (!m_pBkWidget2->m_bNewArchive)
        lines << tr("Password: that of the image it extends");
    else
        lines << (m_pOptionDlg->Password().isEmpty() ? tr("Password: none") : tr("Password: set"));
    // One line of the comment is enough to recognise it.
    const QString comment = m_pOptionDlg->Comment().trimmed().simplified();
    // An 80-character comment shows as its first 57 characters plus "...", which is 60 in all. A
    // comment of exactly 60 characters is shown whole.
    lines << tr("Comment: %1").arg(comment.size() > 60 ? comment.left(57) + QStringLiteral("...") : comment);
    m_pBkWidget2->SetSummary(lines.join(QLatin1Char('\n')));
}

void BackupWidget::ReloadPartitions()
{
    m_pBkWidget1->Reload();
}

void BackupWidget::OnBackupStart()
{
    // One job at a time, whatever asks for another.
    if (m_bRunning)
        return;
    if (!ValidateBackup())
        return;

    // The progress page shows before the job is built, so a failed build below must go back to
    // step 2 itself.
    ShowProgressPage();

    // The thread, its progress follower and its finished connection are set up only once, so later
    // Starts reuse them without adding a second connection.
    if (!m_pThread) {
        m_pThread = new BackupcoreThread;
        m_pStartBkWidget->FollowJob(m_pThread);
        connect(m_pThread, &QThread::finished, this, &BackupWidget::OnBackupFinish);
    }

    JobRequest request;
    if (!BuildJob(&request)) {
        // Nothing has started: back to the step the user pressed Start on.
        OnStep2Show();
        return;
    }

    // The used size the job read from the source when it was built.
    m_pStartBkWidget->SetTotal(request.partition.llUsed);
    // Going back and changing options are locked while the job runs. OnBackupFinish enables the
    // option button again.
    m_returnBtn->setEnabled(false);
    m_optionBtn->setEnabled(false);
    LogSummary(request);
    // Set only after every early return above, so a refused or failed Start leaves the wizard not
    // running.
    m_bRunning = true;
    m_pThread->StartJob(request);
}

void BackupWidget::LogSummary(const JobRequest &request)
{
    for (const QString &line : BackupSummary(request, m_pBkWidget2->NewImagePath(), SummaryStyle::Wizard))
        LogFile::Instance()->Write(line, LOG_NOTICE);
}

void BackupWidget::OnBackupCancel()
{
    // The wizard stays in charge until the job has ended.
    RequestCancel(m_pThread);
}

void BackupWidget::OnBackupFinish()
{
    if (m_pThread) {
        // Waits until the thread has fully stopped before reading its result and failure reason.
        m_pThread->wait();
        // Cleared before the signals go out, so anything that reacts to them sees IsJobRunning()
        // as false.
        m_bRunning = false;
        emit SigJobEnded();
        const bool result = m_pThread->m_bResult;
        m_pStartBkWidget->ShowOutcome(true, result);
        emit SigFinish();
        // A failure says why beneath the box's own text.
        const QString reason = m_pThread->FailureReason();
        if (result) {
            ShowInformation(this, ByLanguage(QStringLiteral("成功"), QStringLiteral("成功"), tr("Success")),
                            ByLanguage(QStringLiteral("备份成功!"), QStringLiteral("備份成功!"), tr("Backup success!")),
                            BOX_OK);
            // Only a successful job adds its image to the catalogue.
            RegisterNewImage();
        } else {
            ShowError(this, ByLanguage(QStringLiteral("失败"), QStringLiteral("失敗"), tr("Failed")),
                      ByLanguage(QStringLiteral("备份失败!"), QStringLiteral("備份失敗!"), tr("Backup failed!")) + reason,
                      BOX_OK);
        }
    }
    // The next backup starts without this one's password and comment.
    m_pOptionDlg->StartNewBackup();
    // Refreshed after the reset, so step 2 no longer shows the finished job's password and
    // comment.
    UpdateSummary();
    m_optionBtn->setEnabled(true);
    ReturnAfterJob();
}

void BackupWidget::RegisterNewImage()
{
    const QString image = PlatResolvePath(m_pBkWidget2->NewImagePath());
    if (!QFile::exists(image))
        return;
    // A failed catalogue update is only logged as a warning. Listeners are still told to reload
    // the image list.
    if (!AddImageToList(CataloguePath(), image))
        LogFile::Instance()->Write(QStringLiteral("The image list %1 was not updated.").arg(CataloguePath()),
                                   LOG_WARNING);
    emit SigUpdateImageList();
}
