#pragma once
// The explorer's extraction thread: runs an extraction job for a list of
// entries. The engine's log texts do not reach the log; its warnings and
// errors are kept for the result box.

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

#include "engine/jobrequest.h"
#include "engine/ntfs/extractentry.h"

class EngineJob;

class SaveThread : public QThread
{
    Q_OBJECT
public:
    SaveThread();
    // Asks a running extraction to stop and waits for it. The owner answers
    // or drops a pending next-file question first (see ImageWidget).
    ~SaveThread() override;

    // The extraction to run next (JobKind::Extract).
    void SetRequest(const JobRequest &request) { m_request = request; }
    QList<ExtractEntry> Entries() const { return m_request.entries; }
    // Starts an extraction unless one is running.
    void StartSave();

    // Valid after finished().
    bool Result() const { return m_result; }
    // The engine's warnings and errors of the last run, in order.
    QStringList Errors() const { return m_errors; }
    // Set by the owner to give up; the job stops at its next progress
    // report or question.
    void SetStop(bool stop) { m_stop = stop; }
    // Connects the job's reports to this thread and the stop flag to the
    // job; run() does it for its job. Call it in the job's thread.
    void Follow(EngineJob *job);

signals:
    void SigProgress(int percent);
    void sigProcessBytes(quint64 bytes);
    void sigFileName(QString name);
    void sigProcState(QString state);
    // Emitted from the worker; the owner connects it blocking, so the answer
    // is in *path when the emit returns.
    void SigNeedNextFile(QString *path);

public slots:
    void RecvLogText(QString text, int level);
    void RecvProcessBytes(quint64 bytes);
    void RecvFileName(QString name);
    void RecvProcState(QString state);

protected:
    void run() override;

private:
    JobRequest m_request;
    bool m_result = true;
    std::atomic<bool> m_stop{false};
    quint32 m_count = 0;
    quint32 m_total = 0;
    QStringList m_errors;
};
