#include "backupcorethread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <memory>
#include <new>

#include "appsettings.h"
#include "engine/backupcore.h"
#include "logfile.h"

namespace {

QMutex s_hookLock;
BackupcoreThread::JobStartedHook s_jobStarted;

} // namespace

void BackupcoreThread::SetJobStartedHook(const JobStartedHook &hook)
{
    QMutexLocker lock(&s_hookLock);
    s_jobStarted = hook;
}

BackupcoreThread::BackupcoreThread()
    : QThread(nullptr), m_bResult(true), m_bCancel(false), m_bBackup(true), m_unshownBytes(0), m_bNameChanged(false),
      m_showTimer(new QTimer(this))
{
    m_showTimer->setInterval(150);
    connect(m_showTimer, &QTimer::timeout, this, &BackupcoreThread::ShowPending);
    // Connected before any owner's: what is left is shown before they hear of the finish.
    connect(this, &QThread::finished, this, [this] {
        m_showTimer->stop();
        ShowPending();
    });
}

BackupcoreThread::~BackupcoreThread()
{
    // Destroying a running QThread ends the process: owners wait for the end
    // of the job first. This is the last line of defence.
    if (isRunning()) {
        m_bCancel = true;
        wait();
    }
}

void BackupcoreThread::StartJob(const JobRequest &request)
{
    m_request = request;
    m_bResult = true;
    m_bCancel = false;
    m_bBackup = request.IsBackup();
    m_lastError.clear();
    m_cancelReason.clear();
    m_criticalLines.clear();
    m_unshownBytes = 0;
    {
        QMutexLocker lock(&m_nameLock);
        m_latestName.clear();
        m_bNameChanged = false;
    }
    m_showTimer->start();
    start(QThread::InheritPriority);
}

void BackupcoreThread::QueueLogLine(const QString &text, int level)
{
    QMetaObject::invokeMethod(this, "RecvLogText", Qt::QueuedConnection, Q_ARG(QString, text), Q_ARG(int, level));
}

void BackupcoreThread::AnnounceJobStarted(EngineJob *job)
{
    JobStartedHook hook;
    {
        QMutexLocker lock(&s_hookLock);
        hook = s_jobStarted;
    }
    if (hook)
        hook(job);
}

void BackupcoreThread::run()
{
    std::unique_ptr<BackupCore> core(new (std::nothrow) BackupCore);
    if (!core) {
        QueueLogLine(tr("Not enough memory!"), LOG_ERROR);
        m_bResult = false;
    } else {
        Follow(core.get());
        AnnounceJobStarted(core.get());
        emit sigJobStarted(core.get());
        m_bResult = core->Run(m_request);
    }
    if (m_bBackup)
        QueueLogLine(m_bResult ? tr("Backup Success!") : tr("Backup Failed!"), LOG_NOTICE);
    else
        QueueLogLine(m_bResult ? tr("Restore Success!") : tr("Restore Failed!"), LOG_NOTICE);
    core.reset();
}

void BackupcoreThread::Follow(EngineJob *job)
{
    connect(job, &EngineJob::sigLogText, this, &BackupcoreThread::RecvLogText, Qt::QueuedConnection);
    // Only the latest name is kept, in the job thread: the window shows it on its own time.
    connect(job, &EngineJob::sigFileName, this, &BackupcoreThread::RecvFileName, Qt::DirectConnection);
    connect(job, &EngineJob::sigProcState, this, &BackupcoreThread::RecvProcState, Qt::QueuedConnection);
    connect(job, &EngineJob::sigEnd, this, &BackupcoreThread::OnEnd, Qt::QueuedConnection);
    // Both run in the job thread, in the engine's call; a cancel request
    // made meanwhile reaches the engine as their answer.
    connect(job, &EngineJob::sigProgress, job, [this, job](qint64 bytes) {
        m_unshownBytes.fetch_add(quint64(bytes), std::memory_order_relaxed);
        emit sigProcessBytes(quint64(bytes));
        if (m_bCancel)
            job->Cancel();
    }, Qt::DirectConnection);
    connect(job, &EngineJob::sigNeedNextFile, job, [this, job](QString *path) {
        emit SigNeedNextFile(path);
        // The owner wrote its reason before the blocking call returned.
        if (m_bCancel)
            job->Cancel(m_cancelReason);
    }, Qt::DirectConnection);
}

void BackupcoreThread::OnEnd()
{
    ShowPending();
    emit sigEnd();
}

void BackupcoreThread::ShowPending()
{
    const quint64 bytes = m_unshownBytes.exchange(0);
    if (bytes)
        emit sigShowBytes(bytes);
    QString name;
    {
        QMutexLocker lock(&m_nameLock);
        if (!m_bNameChanged)
            return;
        name = m_latestName;
        m_bNameChanged = false;
    }
    emit sigFileName(name);
}

void BackupcoreThread::RecvLogText(QString text, int level)
{
    if (level >= LOG_CRITICAL) {
        if (!m_criticalLines.contains(text))
            m_criticalLines << text;
    } else if (level >= LOG_ERROR) {
        m_lastError = text;
    }
    LogFile::Instance()->Write(text, level);
}

QString BackupcoreThread::FailureReason() const
{
    // The job logs the reason it was stopped for as its last error: once is enough.
    QStringList lines{m_cancelReason};
    if (m_lastError != m_cancelReason)
        lines << m_lastError;
    lines << m_criticalLines;
    QString reason;
    for (const QString &line : std::as_const(lines))
        if (!line.isEmpty())
            reason += QLatin1Char('\n') + line;
    return reason;
}

void BackupcoreThread::RecvProcessBytes(quint64 bytes)
{
    emit sigProcessBytes(bytes);
}

void BackupcoreThread::RecvFileName(QString name)
{
    QMutexLocker lock(&m_nameLock);
    m_latestName = name;
    m_bNameChanged = true;
}

void BackupcoreThread::RecvProcState(QString state)
{
    ShowPending();
    emit sigProcState(state);
}
