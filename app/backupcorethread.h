#pragma once
// The job thread. The engine blocks for minutes and may need to ask for the
// next volume, so it must not run on the GUI thread. Parentless but created
// on the GUI thread, so its slots (log, questions) run there. Reused for
// every job; destroying it mid-run would pull the engine's callbacks away.

#include "engine/jobrequest.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class EngineJob;
class QTimer;

class BackupcoreThread : public QThread
{
    Q_OBJECT
public:
    BackupcoreThread();
    ~BackupcoreThread() override;

    // Clears the result and the cancel request, then runs `request` (a
    // backup or a restore) in this thread.
    void StartJob(const JobRequest &request);
    const JobRequest &Request() const { return m_request; }

    // Connects the job's reports to this thread's signals and the cancel
    // request to the job; run() does it for each job it starts. Call it in
    // the job's thread.
    void Follow(EngineJob *job);

    // Called in the job thread as a job of any job thread begins, before it
    // reports anything: the one way for a test harness to hold a job that a
    // window starts on its own. Null: nothing is called.
    using JobStartedHook = std::function<void(EngineJob *)>;
    static void SetJobStartedHook(const JobStartedHook &hook);
    // Calls the hook for `job`; every job thread (the explorer's too) calls
    // it as its job begins.
    static void AnnounceJobStarted(EngineJob *job);

    // Outcome of the last run; valid once the thread has finished.
    bool m_bResult;
    // Set by the GUI thread while a job runs; the job stops at its next
    // progress report or question.
    std::atomic<bool> m_bCancel;
    // Kind of the current run: true backup, false restore.
    bool m_bBackup;
    // The last error line of the current job, written in the GUI thread: the
    // reason an outcome box gives for a failure.
    QString m_lastError;
    // Why the owner cancelled the job when no person did (a question that
    // nobody could answer); cleared by StartJob.
    QString m_cancelReason;
    // The job's critical lines (a target formatted and left incomplete), in
    // order: whatever the reason, the outcome box shows them beneath it.
    QStringList m_criticalLines;
    // The reason of a cancel that no person made, the job's last error line
    // and its critical lines, each on a line of its own, for the failure box;
    // empty when there are none.
    QString FailureReason() const;

signals:
    void sigEnd();
    // Every progress callback, in the job thread: the bytes done since the last one.
    void sigProcessBytes(quint64 bytes);
    // For the window, in the GUI thread, a few times a second and once more
    // before every state, the end and the finish of the job: the bytes done
    // since the last time and the file the engine is at. A small file takes
    // the engine far less time than a label takes to lay itself out.
    void sigShowBytes(quint64 bytes);
    void sigFileName(QString name);
    void sigProcState(QString state);
    // The engine needs the path of a further volume or of a previous image.
    // Connected with a blocking queued connection by an owner that can ask.
    void SigNeedNextFile(QString *path);
    // A job begins, in the job thread, before it has reported anything:
    // for a watcher that must act in the job thread.
    void sigJobStarted(EngineJob *job);

public slots:
    void OnEnd();
    void RecvLogText(QString text, int level);
    void RecvProcessBytes(quint64 bytes);
    // Keeps the latest name for the next showing; safe from any thread.
    void RecvFileName(QString name);
    void RecvProcState(QString state);

protected:
    void run() override;

private slots:
    // Sends what the window has not been shown yet.
    void ShowPending();

private:
    // Hands a line to the log in the GUI thread, behind everything the job
    // object sent before it.
    void QueueLogLine(const QString &text, int level);

    JobRequest m_request;
    // Progress not shown yet, gathered from the job thread.
    std::atomic<quint64> m_unshownBytes;
    QMutex m_nameLock;
    QString m_latestName;
    bool m_bNameChanged;
    QTimer *m_showTimer;
};
