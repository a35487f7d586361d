#include "savethread.h"

#include <new>

#include "engine/backupcore.h"

SaveThread::SaveThread() = default;

SaveThread::~SaveThread()
{
    if (isRunning()) {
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
    m_total = quint32(m_entries.size());
    start();
}

void SaveThread::run()
{
    BackupCore *core = new (std::nothrow) BackupCore;
    if (!core) {
        m_result = false;
        return;
    }
    connect(core, &BackupCore::sigLogText, this, &SaveThread::RecvLogText, Qt::QueuedConnection);
    connect(core, &BackupCore::sigFileName, this, &SaveThread::RecvFileName, Qt::QueuedConnection);
    connect(core, &BackupCore::sigProcState, this, &SaveThread::RecvProcState, Qt::QueuedConnection);
    m_result = core->ExtractFiles(m_imagePath, m_entries, &SaveThread::SaveProgressCallback,
                                  &SaveThread::SaveNextFileCallback, this);
    delete core;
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
    if (m_total == 0)
        return;
    emit SigProgress(int(qMin<quint64>(100, quint64(m_count) * 100 / m_total)));
}

void SaveThread::RecvProcState(QString state)
{
    emit sigProcState(state);
}

int SaveThread::SaveProgressCallback(qint64 bytes, void *user)
{
    auto *thread = static_cast<SaveThread *>(user);
    if (!thread)
        return 0;
    emit thread->sigProcessBytes(quint64(bytes));
    return thread->m_stop ? -1 : 0;
}

int SaveThread::SaveNextFileCallback(QString *path, void *user)
{
    auto *thread = static_cast<SaveThread *>(user);
    if (!thread)
        return 0;
    if (!thread->m_stop)
        emit thread->SigNeedNextFile(path);
    return thread->m_stop ? -1 : 0;
}
