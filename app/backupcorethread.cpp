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

void BackupcoreThread::StartJob(bool backup)
{
    m_bResult = true;
    m_bCancel = false;
    m_bBackup = backup;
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

void BackupcoreThread::run()
{
    std::unique_ptr<BackupCore> core(new (std::nothrow) BackupCore);
    if (!core) {
        QueueLogLine(tr("Not enough memory!"), LOG_ERROR);
        m_bResult = false;
    } else {
        connect(core.get(), &BackupCore::sigLogText, this, &BackupcoreThread::RecvLogText, Qt::QueuedConnection);
        // Only the latest name is kept, in this thread: the window shows it on its own time.
        connect(core.get(), &BackupCore::sigFileName, this, &BackupcoreThread::RecvFileName, Qt::DirectConnection);
        connect(core.get(), &BackupCore::sigProcState, this, &BackupcoreThread::RecvProcState, Qt::QueuedConnection);
        connect(core.get(), &BackupCore::sigEnd, this, &BackupcoreThread::OnEnd, Qt::QueuedConnection);
        if (m_bBackup) {
            m_bResult = core->DoBackup(g_BackupJob.Header, g_BackupJob.Options, g_BackupJob.Disk,
                                       g_BackupJob.Partition, &BackupcoreThread::ProgressCallback,
                                       &BackupcoreThread::NextFileCallback, this);
        } else {
            m_bResult = core->DoRestore(g_RestoreJob.ImagePath, g_RestoreJob.TargetPartition,
                                        &BackupcoreThread::ProgressCallback, &BackupcoreThread::NextFileCallback,
                                        g_RestoreJob.RestoreMbr, QList<int>(g_RestoreJob.ExcludedRecords), this);
        }
    }
    if (m_bBackup)
        QueueLogLine(m_bResult ? tr("Backup Success!") : tr("Backup Failed!"), LOG_NOTICE);
    else
        QueueLogLine(m_bResult ? tr("Restore Success!") : tr("Restore Failed!"), LOG_NOTICE);
    core.reset();
}

int BackupcoreThread::ProgressCallback(qint64 bytes, void *user)
{
    if (!user)
        return 0;
    auto *thread = static_cast<BackupcoreThread *>(user);
    thread->m_unshownBytes.fetch_add(quint64(bytes), std::memory_order_relaxed);
    emit thread->sigProcessBytes(quint64(bytes));
    return thread->m_bCancel ? -1 : 0;
}

int BackupcoreThread::NextFileCallback(QString *path, void *user)
{
    if (!user)
        return 0;
    auto *thread = static_cast<BackupcoreThread *>(user);
    emit thread->SigNeedNextFile(path);
    return thread->m_bCancel ? -1 : 0;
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
    QString reason;
    for (const QString &line : {m_cancelReason, m_lastError})
        if (!line.isEmpty())
            reason += QLatin1Char('\n') + line;
    for (const QString &line : m_criticalLines)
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
