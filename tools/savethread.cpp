/*
 * Runs one extraction on a worker thread. StartSave resets the counters, the errors and the stop
 * flag, then starts run(), which creates a BackupCore, wires it through Follow and runs the stored
 * request. Log, file-name and state reports are queued back to this object, while progress and
 * next-file questions run directly inside the engine's call, so the stop flag is seen while the
 * job works.
 */
#include "savethread.h"

#include <new>

#include "backupcorethread.h"
#include "engine/backupcore.h"

SaveThread::SaveThread() = default;

SaveThread::~SaveThread()
{
    if (isRunning()) {
        // Stopping first lets the job cancel at its next report instead of running to the end.
        m_stop = true;
        wait();
    }
}

void SaveThread::StartSave()
{
    if (isRunning())
        return;
    m_result = true;
    m_stop = false;
    m_errors.clear();
    m_count = 0;
    // Progress counts reported file names against the number of entries.
    m_total = quint32(m_request.entries.size());
    start();
}

void SaveThread::run()
{
    BackupCore *core = new (std::nothrow) BackupCore;
    // If allocation fails the run reports failure and nothing is extracted.
    if (!core) {
        m_result = false;
        return;
    }
    Follow(core);
    BackupcoreThread::AnnounceJobStarted(core);
    m_result = core->Run(m_request);
    delete core;
}

void SaveThread::Follow(EngineJob *job)
{
    connect(job, &EngineJob::sigLogText, this, &SaveThread::RecvLogText, Qt::QueuedConnection);
    connect(job, &EngineJob::sigFileName, this, &SaveThread::RecvFileName, Qt::QueuedConnection);
    connect(job, &EngineJob::sigProcState, this, &SaveThread::RecvProcState, Qt::QueuedConnection);
    // Both in the job's thread, in the engine's call.
    connect(job, &EngineJob::sigProgress, job, [this, job](qint64 bytes) {
        emit sigProcessBytes(quint64(bytes));
        if (m_stop)
            job->Cancel();
    }, Qt::DirectConnection);
    connect(job, &EngineJob::sigNeedNextFile, job, [this, job](QString *path) {
        // The flag is tested again after the blocking question, because a stop can arrive while
        // the owner answers it.
        if (!m_stop)
            emit SigNeedNextFile(path);
        if (m_stop)
            job->Cancel();
    }, Qt::DirectConnection);
}

void SaveThread::RecvLogText(QString text, int level)
{
    // Nothing of an extraction reaches the log; its warnings and errors are
    // kept for the box that ends it.
    if (level >= 1)
        m_errors.append(text);
}

void SaveThread::RecvProcessBytes(quint64 bytes)
{
    emit sigProcessBytes(bytes);
}

void SaveThread::RecvFileName(QString name)
{
    Q_UNUSED(name);
    ++m_count;
    // Without entries no percent is sent, which also avoids dividing by zero.
    if (m_total == 0)
        return;
    // For example, 3 names out of 8 entries gives 300 / 8 = 37; more names than entries are capped
    // at 100.
    emit SigProgress(int(qMin<quint64>(100, quint64(m_count) * 100 / m_total)));
}

void SaveThread::RecvProcState(QString state)
{
    emit sigProcState(state);
}

