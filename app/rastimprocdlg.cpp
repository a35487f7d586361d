/*
 * Runs the one job that the unattended switches describe, from the checks before it to the outcome
 * after it. The constructor builds the panel and the job thread, then PrepareBackup or
 * PrepareRestore builds the request and refuses bad input by setting m_bRun false, which leaves
 * the thread unstarted. Each then asks the optional confirmation, logs the job summary and starts
 * the thread. While the job runs, the panel's Cancel raises the thread's cancel flag at once, and
 * Escape or closing asks first. The thread's finished signal leads to OnFinish, which records the
 * exit code, shows the outcome and ends the modal run with that code.
 */
#include "rastimprocdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <new>

#include "appsettings.h"
#include "backupcorethread.h"
#include "backupjob.h"
#include "jobbuilder.h"
#include "bmessagebox.h"
#include "nextfilequestion.h"
#include "disk/disklist.h"
#include "disk/firstsector.h"
#include "disk/volumeinfo.h"
#include "engine/image/imagefile.h"
#include "jobrules.h"
#include "language.h"
#include "logfile.h"
#include "platform/platform.h"
#include "startbkwidget.h"
#include "stopsignals.h"

namespace {


// Every line goes to the shared log file at the given level, LOG_NOTICE unless a caller passes
// another.
void Log(const QString &text, int level = LOG_NOTICE)
{
    LogFile::Instance()->Write(text, level);
}

// Why a job does not start; start-up logs the outcome line after it.
void LogReason(const QString &text)
{
    Log(text, LOG_ERROR);
}

// Without a display the question (`asked`: what it asks) cannot be asked and
// counts as No.
void LogQuestionRefused(const QString &asked)
{
    // With a display a No is a plain refusal; without one the line also goes to the console
    // through PrintLine, so whoever started the run learns how to avoid the question.
    if (g_Headless) {
        const QString reason = QStringLiteral("Without a display nobody can answer the question %1, which counts as "
                                              "No: add /NOCONFIRM to run the job without it.")
                                   .arg(asked);
        LogReason(reason);
        PrintLine(reason);
    } else {
        LogReason(QStringLiteral("The question was answered No: the job was not started."));
    }
}

// A protected image without any "/PASSWORD" asks for one; a given password
// that does not match is wrong.
void ShowPasswordRefusal(const QString &imagePath, const QString &password)
{
    // An empty password means none was given, so the message asks for one rather than calling it
    // wrong; only this box names the image, and by its file name alone.
    if (password.isEmpty()) {
        LogReason(QStringLiteral("The image %1 is protected by a password: give it with /PASSWORD!").arg(imagePath));
        ShowInformation(nullptr, RastimProcDlg::tr("Password"),
                        RastimProcDlg::tr("The image %1 is protected by a password: give it with /PASSWORD!")
                            .arg(QFileInfo(imagePath).fileName()),
                        BOX_OK);
        return;
    }
    LogReason(QStringLiteral("The password given with /PASSWORD does not open the image %1!").arg(imagePath));
    ShowInformation(nullptr, ByLanguage(QStringLiteral("密码"), QStringLiteral("密碼"), RastimProcDlg::tr("Password")),
                    ByLanguage(QStringLiteral("你输入的密码不正确!"), QStringLiteral("你輸入的密碼不正確!"),
                               RastimProcDlg::tr("Your input password is invalid!")),
                    BOX_OK);
}

} // namespace

RastimProcDlg::RastimProcDlg(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      m_bRun(true),
      m_panel(nullptr),
      m_bDrag(false),
      m_thread(nullptr),
      m_bStarted(false),
      m_bDone(false),
      m_bSucceeded(false),
      m_bAsking(false),
      m_background(QStringLiteral(":/images/FileBrowser_BG.png"))
{
    // The frameless, translucent window gets its look from the background pixmap drawn in
    // paintEvent; its 600 by 500 size matches the panel's.
    setFixedSize(600, 500);
    setAttribute(Qt::WA_TranslucentBackground);

    m_panel = new RastimProcWidget(this);
    m_panel->move(0, 0);
    connect(m_panel, &RastimProcWidget::SigCancel, this, &RastimProcDlg::OnCancel);
    m_panel->Retranslate();
    setWindowTitle(m_panel->TitleLabel()->text());
    setAccessibleName(windowTitle());

    // With nothrow a failed allocation gives a null thread, reported in a box, instead of an
    // exception leaving the constructor; no job is then prepared.
    m_thread = new (std::nothrow) BackupcoreThread;
    if (!m_thread) {
        LogReason(QStringLiteral("Not memory enough!"));
        ShowError(nullptr, tr("Error"), tr("Not memory enough!"), BOX_OK);
        m_bRun = false;
        return;
    }
    // The panel is connected to the thread's progress signals before any job starts, so it sees
    // the job's first report.
    m_panel->FollowJob(m_thread);
    connect(m_thread, &QThread::finished, this, &RastimProcDlg::OnFinish);

    // The request, the chain checks and the questions use this resolved path; log and box texts
    // elsewhere may name opt.ImageFile as typed.
    m_strImagePath = PlatResolvePath(g_RastimOptions.ImageFile);
    if (IsBackup())
        PrepareBackup();
    else
        PrepareRestore();
}

RastimProcDlg::~RastimProcDlg()
{
    // The job ends before its owner does; the thread itself still cancels
    // and waits for a running job, as the last guard.
    delete m_thread;
}

bool RastimProcDlg::IsBackup() const
{
    // Any Type but RESTORE, in any case, counts as a backup here; PrepareBackup then refuses a
    // type that is neither FULL_BACKUP nor INC_BACKUP.
    return g_RastimOptions.Type.compare(QLatin1String("RESTORE"), Qt::CaseInsensitive) != 0;
}

void RastimProcDlg::SetLanguage(int languageIndex)
{
    InstallLanguage(languageIndex);
    m_panel->Retranslate();
    // Screen readers and window lists name the dialog by its visible title.
    setWindowTitle(m_panel->TitleLabel()->text());
    setAccessibleName(windowTitle());
}

void RastimProcDlg::ShowRefusal(const char *text, const QStringList &args)
{
    // The untranslated text goes to the log and its tr translation to the box, both filled with
    // the same arguments; with neither one nor two arguments, both stay unfilled.
    QString logged = QString::fromLatin1(text);
    QString shown = tr(text);
    // All at once: a path may hold a "%2" of its own.
    if (args.size() == 1) {
        logged = logged.arg(args.at(0));
        shown = shown.arg(args.at(0));
    } else if (args.size() == 2) {
        logged = logged.arg(args.at(0), args.at(1));
        shown = shown.arg(args.at(0), args.at(1));
    }
    Log(logged, LOG_ERROR);
    ShowError(nullptr, tr("Error"), shown, BOX_OK);
}

// ---------------------------------------------------------------- backup

void RastimProcDlg::PrepareBackup()
{
    const RastimOptions &opt = g_RastimOptions;
    // Upper-cased once so the type matches in any case, e.g. inc_backup selects an increment.
    const QString type = opt.Type.toUpper();
    bool filled = false;
    JobRequest request;
    if (type == QLatin1String("FULL_BACKUP") || type == QLatin1String("INC_BACKUP")) {
        filled = BuildJob(type == QLatin1String("INC_BACKUP"), &request);
    } else {
        LogReason(QStringLiteral("Invalide BackupType!"));
        ShowError(nullptr, tr("Failed"), tr("Invalide BackupType!"), BOX_OK);
    }
    // filled is false both for an unknown type and when BuildJob refused after its own error box;
    // either way the thread is never started.
    if (!filled) {
        m_bRun = false;
        return;
    }

    // Expects Partition to hold at least one character; its first one, upper-cased, names the
    // source partition for every check below.
    const QChar letter = opt.Partition.at(0).toUpper();
    // An image written into the partition it copies changes that partition
    // while it is read, and is lost with it; one written over a disk destroys
    // the disk; a file that is no image is not the backup's to replace.
    if (!CheckBackupDestination(opt.ImageFile, letter, "RastimProcDlg")) {
        m_bRun = false;
        return;
    }
    // An increment must not replace any file of the chain it extends.
    if (type == QLatin1String("INC_BACKUP")
        && WouldOverwrite(m_strImagePath, ChainFiles(PlatResolvePath(opt.PrevImageFile)))) {
        ShowRefusal(QT_TR_NOOP("The image file %1 would overwrite a file of the image chain it extends!"),
                    {opt.ImageFile});
        m_bRun = false;
        return;
    }

    // The bar's total is the partition's used bytes as the disk list reports them.
    m_panel->SetTotal(GetPartUsed(letter, g_AppSettings.DiskList));

    // Only the value YES, in any case, asks; any other value starts the job unasked.
    if (opt.Confirm.toUpper() == QLatin1String("YES")) {
        QString question = ByLanguage(QStringLiteral("您确定进行备份吗?\n \"是\" 将进行备份, \"否\" 将退出!"),
                                      QStringLiteral("您確定進行備份嗎?\n \"是\" 將進行備份, \"否\" 將退出!"),
                                      QStringLiteral("Do you want to Backup?\n \"Yes\" to continue, \"No\" to quit!"));
        // The user must know that an existing file is about to be replaced.
        if (QFileInfo::exists(m_strImagePath))
            question = tr("The file %1 exists already and will be overwritten!").arg(m_strImagePath) + QLatin1Char('\n')
                + question;
        const int answer = ShowInformation(nullptr, ByLanguage(QStringLiteral("备份确认"),
                                                               QStringLiteral("備份確認"),
                                                               QStringLiteral("Backup confirm")), question,
                                           BOX_YES | BOX_NO);
        // An answer of 0 is taken as No; the logged refusal names the existing file when there is
        // one, as the question did.
        if (answer == 0) {
            LogQuestionRefused(QFileInfo::exists(m_strImagePath)
                                   ? QStringLiteral("whether to back up the partition %1: over the existing file %2")
                                         .arg(letter)
                                         .arg(m_strImagePath)
                                   : QStringLiteral("whether to back up the partition %1:").arg(letter));
            m_bRun = false;
            return;
        }
    }

    // The summary is logged before StartJob, so the log shows what was asked even if the job fails
    // at once.
    for (const QString &line : BackupSummary(request, opt.ImageFile, SummaryStyle::Unattended))
        Log(line);

    m_thread->StartJob(request);
    // m_bStarted records that StartJob was reached; every refusal above returns with it still
    // false.
    m_bStarted = true;
}

bool RastimProcDlg::BuildJob(bool increment, JobRequest *request)
{
    const RastimOptions &opt = g_RastimOptions;
    BackupChoice choice;
    // Only the first character of Partition is the source; anything after it, such as a colon, is
    // ignored here.
    choice.source = opt.Partition.at(0);
    choice.imagePath = m_strImagePath;
    if (increment)
        choice.prevImagePath = PlatResolvePath(opt.PrevImageFile);
    choice.splitSize = SplitSizeOfFixSize(opt.FixSize);
    choice.compressLevel = CompressLevelOf(opt.CompressLevel);
    choice.password = opt.Password;
    choice.comment = opt.Comment;
    // Unlike the wizard, nobody has typed the chain's password yet.
    return BuildBackupRequest(choice, "RastimProcDlg", request, [&opt](const BackupOptions &previous) {
        if (PasswordMatches(previous.baPassword, opt.Password))
            return true;
        ShowPasswordRefusal(opt.PrevImageFile, opt.Password);
        return false;
    });
}

// ---------------------------------------------------------------- restore

void RastimProcDlg::PrepareRestore()
{
    const RastimOptions &opt = g_RastimOptions;
    // The request is built first but used only once every check below passes; the MBR is restored
    // only when RestoreMbr reads YES in any case.
    const JobRequest request =
        BuildRestoreRequest(m_strImagePath, opt.Partition, opt.RestoreMbr.toUpper() == QLatin1String("YES"));

    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    // ReadImageInfo has already shown its error box, so only m_bRun is set here.
    if (!ReadImageInfo(m_strImagePath, header, options, disk, partition)) {
        m_bRun = false;
        return;
    }
    if (!PasswordMatches(options.baPassword, opt.Password)) {
        ShowPasswordRefusal(opt.ImageFile, opt.Password);
        m_bRun = false;
        return;
    }
    // The restore formats its target: no file it reads may live there.
    const QChar target = opt.Partition.at(0).toUpper();
    // Every file of the chain is checked, not only the one named: an image on D: whose chain holds
    // a file on E: cannot be restored to E:.
    const QStringList chain = ChainFiles(m_strImagePath);
    for (const QString &file : chain) {
        if (LetterOfImagePath(file) == target) {
            ShowRefusal(QT_TR_NOOP("The image file %1 lies on the target partition %2: that the restore would "
                                   "overwrite!"),
                        {file, QString(target)});
            m_bRun = false;
            return;
        }
    }

    // BlockingQueuedConnection runs OnNeedNextFile in this dialog's thread while the job thread
    // waits, so the path pointer stays valid until the slot has filled it. Only restores connect
    // it.
    connect(m_thread, &BackupcoreThread::SigNeedNextFile, this, &RastimProcDlg::OnNeedNextFile,
            Qt::BlockingQueuedConnection);
    // For a restore the bar's total is the used size recorded in the image, not the target
    // partition's size.
    m_panel->SetTotal(partition.llUsed);

    if (opt.Confirm.toUpper() == QLatin1String("YES")) {
        // The question names what the restore destroys.
        const QVector<DiskInfo> &list = g_AppSettings.DiskList;
        const QString label = GetPartLabel(target, list);
        const QString question =
            tr("The partition %1: \"%2\" (%3) will be overwritten with the image %4!")
                .arg(target)
                .arg(label, SizeToText(GetPartLength(target, list)), m_strImagePath)
            + QLatin1Char('\n')
            + ByLanguage(QStringLiteral("您确定进行恢复吗?\n \"是\" 将进行恢复, \"否\" 将退出!"),
                         QStringLiteral("您確定進行恢復嗎?\n \"是\" 將進行恢復, \"否\" 將退出!"),
                         QStringLiteral("Do you want to restore?\n \"Yes\" to continue, \"No\" to quit!"));
        const int answer = ShowInformation(nullptr, ByLanguage(QStringLiteral("恢复确认"),
                                                               QStringLiteral("恢復確認"),
                                                               QStringLiteral("Restore confirm")), question,
                                           BOX_YES | BOX_NO);
        if (answer == 0) {
            LogQuestionRefused(QStringLiteral("whether to overwrite the partition %1: with the image %2")
                                   .arg(target)
                                   .arg(m_strImagePath));
            m_bRun = false;
            return;
        }
    }

    for (const QString &line : RestoreSummary(request, SummaryStyle::Unattended))
        Log(line);

    m_thread->StartJob(request);
    m_bStarted = true;
}

bool RastimProcDlg::ReadImageInfo(const QString &path, ImageHeader &header, BackupOptions &options,
                                  DiskLocation &disk, PartitionRecord &partition)
{
    return ::ReadImageInfo(path, header, options, disk, partition, "RastimProcDlg");
}

// ---------------------------------------------------------------- while the job runs

void RastimProcDlg::OnCancel()
{
    // Only raises the thread's flag; the job notices it and ends, and OnFinish follows as for any
    // other end. After the thread has stopped this does nothing.
    if (m_thread && m_thread->isRunning())
        m_thread->m_bCancel = true;
}

void RastimProcDlg::AskCancel()
{
    // m_bAsking keeps a second Escape or close from stacking a question on the open one; after the
    // outcome nothing is asked.
    if (m_bAsking || m_bDone)
        return;
    m_bAsking = true;
    const int answer = ShowInformation(nullptr, tr("Cancel confirm"),
                                       tr("The job is still running.\nDo you want to cancel it?"), BOX_YES | BOX_NO);
    m_bAsking = false;
    // 1 is Yes; if the job ended while the box was open, OnCancel finds the thread stopped and
    // does nothing.
    if (answer == 1)
        OnCancel();
}

void RastimProcDlg::reject()
{
    // Once the outcome has been shown, Escape closes the dialog as usual.
    if (m_bDone) {
        QDialog::reject();
        return;
    }
    // The dialog must outlive its job thread: Escape only asks to cancel,
    // and the dialog closes once the job has ended and its outcome is shown.
    if (m_thread && m_thread->isRunning())
        AskCancel();
}

void RastimProcDlg::closeEvent(QCloseEvent *event)
{
    if (m_bDone) {
        QDialog::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window open; it can close only after OnFinish has set m_bDone.
    event->ignore();
    if (m_thread && m_thread->isRunning())
        AskCancel();
}

void RastimProcDlg::OnNeedNextFile(QString *path)
{
    // The running request's image path is passed as the image the chain belongs to; the job thread
    // stays blocked until *path is set.
    const QString image = m_thread->Request().imagePath;
    *path = AskForChainFile(nullptr, *path, image, image, "RastimProcDlg",
                            &m_thread->m_cancelReason);
    // An empty answer means no next file was chosen: the job is cancelled, with whatever reason
    // AskForChainFile wrote into m_cancelReason.
    if (path->isEmpty())
        m_thread->m_bCancel = true;
}

void RastimProcDlg::OnFinish()
{
    // Guards against a second finished signal showing the outcome twice.
    if (m_bDone)
        return;
    // finished is emitted from the job thread as it ends; wait lets the thread return fully before
    // its result fields are read.
    m_thread->wait();
    m_bSucceeded = m_thread->m_bResult;
    // The exit code is set before any of the boxes below, which wait for the user.
    SetStopExitCode(ExitCode());
    // A cancel question still open has nothing left to cancel.
    if (m_bAsking) {
        // Only a BMessageBox is closed, the kind the cancel question is shown in; AskCancel
        // resumes once this slot returns.
        if (auto *box = qobject_cast<BMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    }
    const bool backup = IsBackup();
    m_panel->ShowOutcome(backup, m_bSucceeded);
    // A failure says why: the job's last error line.
    const QString reason = m_thread->FailureReason();
    if (backup) {
        if (m_bSucceeded) {
            // The finished image is listed only if a file exists at the resolved path.
            if (QFileInfo::exists(m_strImagePath))
                ListFinishedImage(m_strImagePath);
            ShowInformation(nullptr, tr("Success"), tr("Backup success!"), BOX_OK);
        } else {
            ShowError(nullptr, tr("Failed"), tr("Backup failed!") + reason, BOX_OK);
        }
    } else {
        if (m_bSucceeded)
            ShowInformation(nullptr, tr("Success"), tr("Restore success!"), BOX_OK);
        else
            ShowError(nullptr, tr("Failed"), tr("Restore failed!") + reason, BOX_OK);
    }
    // m_bDone is set before done() so that reject and closeEvent, which hold the dialog open while
    // it is false, let it close; done ends the modal run with 0 or 1.
    m_bDone = true;
    done(ExitCode());
}

// ---------------------------------------------------------------- window

void RastimProcDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint local = event->position().toPoint();
    // Only a press in the top 70 pixels starts a drag.
    if (local.x() < width() && local.y() < 70) {
        m_bDrag = true;
        m_dragPos = event->globalPosition().toPoint();
    }
    QDialog::mousePressEvent(event);
}

void RastimProcDlg::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bDrag) {
        const QPoint global = event->globalPosition().toPoint();
        // The window moves by the cursor's movement since the last event, e.g. a cursor going from
        // (500,300) to (510,296) moves it 10 right and 4 up.
        m_movePos = pos() + (global - m_dragPos);
        m_dragPos = global;
        move(m_movePos);
    }
    QDialog::mouseMoveEvent(event);
}

void RastimProcDlg::mouseReleaseEvent(QMouseEvent *event)
{
    m_bDrag = false;
    QDialog::mouseReleaseEvent(event);
}

void RastimProcDlg::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The pixmap loaded in the constructor is stretched over the whole fixed-size window, under
    // the panel.
    painter.drawPixmap(rect(), m_background);
    QDialog::paintEvent(event);
}
