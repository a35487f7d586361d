#pragma once
// The backup wizard: step 1 the source partition, step 2 the destination,
// the options dialog, and on Start the checks, the job record, the summary in
// the log and the job thread. While the job runs the progress page stands in
// for the step pages; when it has ended the result box shows, a new image
// goes into the catalogue and the wizard hands back to the start page.

#include <QChar>
#include <QString>
#include <QWidget>

#include <optional>

#include "engine/image/imagerecords.h"
#include "jobbuilder.h"
#include "wizardframe.h"

class BackupcoreThread;
struct JobRequest;
class BkWidget1;
class BkWidget2;
class OptionDlg;
class QLabel;
class QPushButton;
class StartBkWidget;

class BackupWidget : public WizardFrame
{
    Q_OBJECT
public:
    explicit BackupWidget(QWidget *parent = nullptr);
    ~BackupWidget() override;

    void Retranslate();

    // The checks of a Start, in their order; the first that fails shows its
    // box (and may switch the step) and gives false. The image to extend is
    // read here, once: BuildJob carries the reading its password was asked
    // for and its source compared with.
    bool ValidateBackup();
    // Whether the image to extend (whose records `disk` and `partition` are)
    // was made from this partition; its own box when not.
    bool CheckSameSource(QChar letter, const QString &prevImagePath, const DiskLocation &disk,
                         const PartitionRecord &partition);
    bool ReadImageInfo(const QString &path, ImageHeader *header, BackupOptions *options, DiskLocation *disk,
                       PartitionRecord *partition);
    // The job the pages describe, an increment with the image to extend as
    // ValidateBackup read it; false after an error box.
    bool BuildJob(JobRequest *request);
    // Adds the new image to the catalogue when its file exists.
    void RegisterNewImage();
    // Shows on step 2 what a Start would do: the image file (with the ending
    // it gets), whether it gets a password, and its comment.
    void UpdateSummary();
    // The source list read again from the disk list.
    void ReloadPartitions();

    // Whether a job is running (from Start until its end has been handled).
    bool IsJobRunning() const { return m_bRunning; }

    BkWidget1 *SourcePage() const { return m_pBkWidget1; }
    BkWidget2 *DestinationPage() const { return m_pBkWidget2; }
    OptionDlg *Options() const { return m_pOptionDlg; }
    StartBkWidget *ProgressPage() const { return m_pStartBkWidget; }
    BackupcoreThread *Thread() const { return m_pThread; }

signals:
    void SigUpdateImageList();

public slots:
    void OnOptionBtnClicked();
    void OnBackupStart();
    void OnBackupCancel();
    void OnBackupFinish();

private:
    void LogSummary(const JobRequest &request);
    // The image name's own checks: a full path, a file name, a folder that
    // exists; then the ".bkp" ending, which the field then shows. False
    // after the refusal's box.
    bool CheckImageName(QChar source);
    void LogAnsweredNo(const QString &question);

    QPushButton *m_optionBtn;
    BkWidget1 *m_pBkWidget1;
    BkWidget2 *m_pBkWidget2;
    OptionDlg *m_pOptionDlg;
    StartBkWidget *m_pStartBkWidget;
    BackupcoreThread *m_pThread;
    bool m_bRunning = false;
    // The image to extend as the last Start's checks read it.
    std::optional<PreviousImage> m_previous;
};
