#pragma once
// The restore wizard: step 1 the image (with the files it leaves out), step 2
// the target partition, and on Start the checks, the job record, the summary
// in the log and the job thread; or, when only the boot code is ticked, the
// boot code written at once. While the job runs the progress page stands in
// for the step pages and the wizard answers the engine's next-volume question;
// when it has ended the result box shows and the wizard hands back to the
// start page.

#include <QChar>
#include <QString>
#include <QWidget>

#include <QList>

#include "engine/jobrequest.h"
#include "restorefilter.h"
#include "wizardframe.h"

class BackupcoreThread;
class QLabel;
class QPushButton;
class RtWidget1;
class RtWidget2;
class StartBkWidget;

// Bytes a restore needs on its target: the image's used bytes less the
// sizes of the entries left out, never below zero.
quint64 RestoreSpaceNeeded(qint64 used, const QList<FilterEntry> &leftOut);

class RestoreWidget : public WizardFrame
{
    Q_OBJECT
public:
    explicit RestoreWidget(QWidget *parent = nullptr);
    ~RestoreWidget() override;

    void Retranslate();
    // The checks of a partition restore, in their order; the first that
    // fails shows its box (and may switch the step) and gives false. On
    // success `request` holds the image, the target and the boot-code flag.
    bool ValidateRestore(JobRequest *request);
    // Writes the boot code of the image's saved first sector onto the disk of
    // `target`, and shows the outcome. False when nothing was tried: the
    // image refused, the password wrong, or No to the question.
    bool RestoreMbrOnly(const QString &imagePath, const QString &target);

    bool IsJobRunning() const { return m_bRunning; }
    // The target list read again from the disk list.
    void ReloadPartitions();

    RtWidget1 *ImagePage() const { return m_rtWidget1; }
    RtWidget2 *TargetPage() const { return m_rtWidget2; }
    StartBkWidget *ProgressPage() const { return m_progressPage; }
    BackupcoreThread *Thread() const { return m_thread; }

public slots:
    void OnRestoreStart();
    void OnRestoreCancel();
    void OnRestoreFinish();
    void UpdateImageList();
    void OnNeedNextFile(QString *path);

private:
    void StartJob(const JobRequest &request);
    // The Yes/No question before the target is formatted.
    bool ConfirmOverwrite(QChar letter);
    // Before the boot code is written: the question that names the disk
    // whose first sector changes.
    bool ConfirmBootCode(QChar letter);
    void LogAnsweredNo(const QString &question);

    RtWidget1 *m_rtWidget1;
    RtWidget2 *m_rtWidget2;
    StartBkWidget *m_progressPage;
    BackupcoreThread *m_thread = nullptr;
    bool m_bRunning = false;
};
