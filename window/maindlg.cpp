#include "maindlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QLabel>

#include "appsettings.h"
#include "backupwidget.h"
#include "bmessagebox.h"
#include "mainwidget.h"
#include "restorewidget.h"
#include "startup.h"
#include "imagewidget.h"
#include "toolwidget.h"

MainDlg::MainDlg(QWidget *parent)
    : BaseDlg(parent, Qt::WindowFlags())
{
    m_bgImage = QStringLiteral(":images/main_bg.png");
    resize(800, 600);
    InitTitleButtons();

    // All pages are made now and only shown or hidden later: the wizards keep
    // their job threads and the user's choices while another page shows.
    m_mainWidget = new MainWidget(this);
    m_mainWidget->move(20, 70);
    m_backupWidget = new BackupWidget(this);
    m_backupWidget->move(20, 70);
    m_backupWidget->hide();
    m_restoreWidget = new RestoreWidget(this);
    m_restoreWidget->move(20, 70);
    m_restoreWidget->hide();
    m_toolWidget = new ToolWidget(this);
    m_toolWidget->move(20, 70);
    m_toolWidget->hide();

    connect(m_mainWidget, &MainWidget::SigBackBtnClicked, this, &MainDlg::OnBackupWidgetShow);
    connect(m_mainWidget, &MainWidget::SigToolBtnClicked, this, &MainDlg::OnToolWidgetShow);
    connect(m_mainWidget, &MainWidget::SigLanguageChanged, this, &MainDlg::OnLanguageChanged);
    connect(m_backupWidget, &BackupWidget::SigRetruenBtnClicked, this, &MainDlg::OnMainWidgetShow);
    connect(m_mainWidget, &MainWidget::SigRestoreBtnClicked, this, &MainDlg::OnRestoreWidgetShow);
    connect(m_restoreWidget, &RestoreWidget::SigRetruenBtnClicked, this, &MainDlg::OnMainWidgetShow);
    // A finished backup shows up in the restore wizard's image list.
    connect(m_backupWidget, &BackupWidget::SigUpdateImageList, m_restoreWidget, &RestoreWidget::UpdateImageList);
    connect(m_toolWidget, &ToolWidget::SigRetruenBtnClicked, this, &MainDlg::OnMainWidgetShow);
    connect(m_backupWidget, &BackupWidget::SigJobEnded, this, &MainDlg::OnJobEnded);
    connect(m_restoreWidget, &RestoreWidget::SigJobEnded, this, &MainDlg::OnJobEnded);
    connect(m_toolWidget->Explorer(), &ImageWidget::SigBusyChanged, this, [this](bool busy) {
        if (!busy)
            OnJobEnded();
    });
    RetranslateTitle();
}

void MainDlg::RetranslateTitle()
{
    m_titleLabel->setText(tr("TamSor Recover %1.%2.%3")
                              .arg(unsigned(g_Version[0]))
                              .arg(unsigned(g_Version[1]))
                              .arg(unsigned(g_Version[2])));
    setWindowTitle(m_titleLabel->text());
    setAccessibleName(windowTitle());
    RetranslateTitleButtons();
}

void MainDlg::OnLanguageChanged(int index)
{
    // Start-up's pair of translators is the one this replaces: one holder
    // for the whole program.
    const int language = (index == 0 || index == 1) ? index : 2;
    InstallLanguage(language);
    g_LanguageIndex = language;
    RetranslateTitle();
    m_mainWidget->Retranslate();
    m_backupWidget->Retranslate();
    m_restoreWidget->Retranslate();
    m_toolWidget->Retranslate();
    // The list names the language in use, also the one start-up chose, so
    // that any other can be picked at once.
    const QSignalBlocker quiet(m_mainWidget->LanguageList());
    m_mainWidget->LanguageList()->setCurrentIndex(language);
}

void MainDlg::OnMainWidgetShow()
{
    m_bgImage = QStringLiteral(":images/main_bg.png");
    m_backupWidget->hide();
    m_restoreWidget->hide();
    m_toolWidget->hide();
    update();
    m_mainWidget->show();
}

void MainDlg::OnBackupWidgetShow()
{
    m_mainWidget->hide();
    m_bgImage = QStringLiteral(":images/Step_BG.png");
    update();
    m_backupWidget->show();
}

void MainDlg::OnRestoreWidgetShow()
{
    m_mainWidget->hide();
    m_bgImage = QStringLiteral(":images/Step_BG.png");
    update();
    m_restoreWidget->show();
}

void MainDlg::OnToolWidgetShow()
{
    m_mainWidget->hide();
    m_bgImage = QStringLiteral(":images/Step_BG.png");
    update();
    m_toolWidget->show();
}

bool MainDlg::JobRunning() const
{
    // The explorer's scan and extraction threads belong to the tools page.
    return m_backupWidget->IsJobRunning() || m_restoreWidget->IsJobRunning() || m_toolWidget->IsBusy();
}

void MainDlg::AskCancelJob()
{
    // Escape or the close button pressed again while the question is open
    // must not stack a second box over it.
    if (m_bAsking)
        return;
    m_bAsking = true;
    // Closed as No when the job ends before the user answers.
    const int answer =
        AskAboutJob(tr("Cancel confirm"), tr("The job is still running.\nDo you want to cancel it?"), BOX_YES | BOX_NO);
    m_bAsking = false;
    // Each job is asked again: one may have ended while the box was open,
    // and cancelling a finished job would spoil its result.
    if (answer == 1 && m_backupWidget->IsJobRunning())
        m_backupWidget->OnBackupCancel();
    if (answer == 1 && m_restoreWidget->IsJobRunning())
        m_restoreWidget->OnRestoreCancel();
    if (answer == 1 && m_toolWidget->IsBusy())
        m_toolWidget->CancelJobs();
}

void MainDlg::reject()
{
    // The job thread belongs to a page of this window: the window must
    // outlive it.
    if (JobRunning())
        AskCancelJob();
}

void MainDlg::OnJobEnded()
{
    if (!JobRunning())
        CloseJobQuestions();
    BuildDiskList();
    m_backupWidget->ReloadPartitions();
    m_restoreWidget->ReloadPartitions();
}

void MainDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
    }
    BaseDlg::keyPressEvent(event);
}

void MainDlg::closeEvent(QCloseEvent *event)
{
    if (JobRunning()) {
        event->ignore();
        AskCancelJob();
        return;
    }
    BaseDlg::closeEvent(event);
}

int RunInteractive(QApplication &app)
{
    MainDlg window(nullptr);
    window.OnLanguageChanged(g_LanguageIndex);
    window.show();
    return app.exec();
}
