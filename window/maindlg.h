#pragma once
// Top-level window of the GUI. Pages are built once and swapped rather than
// recreated, so a wizard keeps its job thread and choices while the user
// looks elsewhere. It owns the translators, so a language switch is one call
// that re-texts every page.

#include "basedlg.h"

class BackupWidget;
class MainWidget;
class RestoreWidget;
class ToolWidget;
class QApplication;

class MainDlg : public BaseDlg
{
    Q_OBJECT
public:
    explicit MainDlg(QWidget *parent = nullptr);

    // The title label: "TamSor Recover 3.1.6" in the current language.
    void RetranslateTitle();

    MainWidget *StartPage() const { return m_mainWidget; }
    BackupWidget *BackupPage() const { return m_backupWidget; }
    RestoreWidget *RestorePage() const { return m_restoreWidget; }
    ToolWidget *ToolPage() const { return m_toolWidget; }
    QString BackgroundImage() const { return m_bgImage; }

public slots:
    void OnLanguageChanged(int index);
    // Escape never closes the window (a filled-in wizard would be lost to one
    // key): while a job runs it asks whether to cancel it, else it does
    // nothing. Quit and the close button close the window.
    void reject() override;
    // A job has ended: a question about it that is still open closes, and
    // the partition lists and facts are read again, since the job may have
    // changed labels, used sizes and boot code.
    void OnJobEnded();

protected slots:
    void OnMainWidgetShow();
    void OnBackupWidgetShow();
    void OnRestoreWidgetShow();
    void OnToolWidgetShow();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Return and Enter press no button of the window: a dialog clicks its
    // default button on them (for want of one set, the first push button it
    // finds when shown), which closed the window, and the user who pressed
    // Return after typing an image path or a destination lost the program
    // and the wizard's choices. The field that has the focus still takes
    // the key first.
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool JobRunning() const;
    void AskCancelJob();

    MainWidget *m_mainWidget;
    BackupWidget *m_backupWidget;
    RestoreWidget *m_restoreWidget;
    ToolWidget *m_toolWidget;
    bool m_bAsking = false;
};

// The interactive path of start-up: the main window in the start language,
// then the event loop until the window closes. Returns the loop's result.
int RunInteractive(QApplication &app);
