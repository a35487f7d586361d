#pragma once
// The one window of the unattended mode. Its constructor prepares the job
// from the unattended switches (job record, image and password checks, the
// safety checks, the confirmation question, the job summary in the log) and
// starts the job thread; start-up then runs it modally until the job has
// finished and its outcome has been shown.

#include <QByteArray>
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include "engine/image/imagerecords.h"
#include "engine/jobrequest.h"

class BackupcoreThread;
class RastimProcWidget;

class RastimProcDlg : public QDialog
{
    Q_OBJECT
public:
    explicit RastimProcDlg(QWidget *parent = nullptr);
    ~RastimProcDlg() override;

    // Installs the language's translations and retranslates the panel.
    void SetLanguage(int languageIndex);

    // Reads the four records of an image's first volume; shows an error box
    // and returns false when it cannot be opened or does not check out.
    bool ReadImageInfo(const QString &path, ImageHeader &header, BackupOptions &options, DiskLocation &disk,
                       PartitionRecord &partition);
    // The backup the switches describe, full or an increment; false after
    // an error box.
    bool BuildJob(bool increment, JobRequest *request);

    // The process's exit code once the modal run has returned: 0 when the
    // job succeeded, 1 when it ran and failed.
    int ExitCode() const { return m_bSucceeded ? 0 : 1; }
    // Whether the job has ended and its outcome has been shown.
    bool IsDone() const { return m_bDone; }
    BackupcoreThread *Thread() const { return m_thread; }
    RastimProcWidget *Panel() const { return m_panel; }

    bool m_bRun;

public slots:
    void OnCancel();
    void OnFinish();
    void OnNeedNextFile(QString *path);
    // Escape: while the job runs, asks whether to cancel; the dialog stays.
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void PrepareBackup();
    void PrepareRestore();
    void AskCancel();
    // The English text in the log, the translated one in the box; `text`
    // is translated in this dialog's context and filled with `args`.
    void ShowRefusal(const char *text, const QStringList &args);
    bool IsBackup() const;

    RastimProcWidget *m_panel;
    QPoint m_dragPos;
    QPoint m_movePos;
    bool m_bDrag;
    BackupcoreThread *m_thread;
    bool m_bStarted;
    bool m_bDone;
    bool m_bSucceeded;
    bool m_bAsking;
    QString m_strImagePath; // the image path as the engine sees it (drive letters resolved)
    // Loaded once: a resource image loaded per paint costs file and time-zone look-ups every time.
    QPixmap m_background;
};
