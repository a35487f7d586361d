/*
 * Keeps every live job in a process-wide set under a lock, so that a stop or a last note can reach
 * all of them, and keeps a per-thread pointer to the job whose engine runs on that thread. The
 * free report functions look up that pointer and forward to the job's signals. Outside any job,
 * log lines go to Qt's warning handler and other reports are dropped. Once Cancel sets the atomic
 * flag, Progress and AskNextFile return false, which stops the engine.
 */
#include "enginejob.h"

#include "disk/volumedevice.h"
#include "engine/image/imagefile.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <cstdio>

namespace {

// One per thread, so jobs on different threads never see each other's current job; only Scope
// changes it.
thread_local EngineJob* t_pCurrentJob = nullptr;

// Every job alive, for a stop that concerns them all.
QMutex s_liveLock;
// The constructor inserts each job and the destructor removes it, so each pointer here belongs to
// a live object.
QSet<EngineJob*> s_liveJobs;

} // namespace

EngineJob::EngineJob()
    : QObject(nullptr)
{
    QMutexLocker lock(&s_liveLock);
    s_liveJobs.insert(this);
}

EngineJob::~EngineJob()
{
    QMutexLocker lock(&s_liveLock);
    s_liveJobs.remove(this);
}

void EngineJob::Cancel(const QString& reason)
{
    if (!reason.isEmpty()) {
        QMutexLocker lock(&m_TextLock);
        if (m_strCancelReason.isEmpty())
            m_strCancelReason = reason;
    }
    // After the reason: whoever sees the cancel finds its reason.
    m_bCancel = true;
}

QString EngineJob::CancelText(const QString& userText) const
{
    QMutexLocker lock(&m_TextLock);
    return m_strCancelReason.isEmpty() ? userText : m_strCancelReason;
}

int EngineJob::CancelAll(const QString& reason)
{
    QMutexLocker lock(&s_liveLock);
    int stopped = 0;
    // Locks are taken in one order, the set's lock first and then a job's text lock. The inner
    // block releases the text lock before Cancel takes it again. With three jobs, one already
    // stopped for "SIGTERM", the count is 2.
    for (EngineJob* job : std::as_const(s_liveJobs)) {
        {
            QMutexLocker reasonLock(&job->m_TextLock);
            if (job->m_strCancelReason.isEmpty())
                ++stopped;
        }
        job->Cancel(reason);
    }
    return stopped;
}

int EngineJob::LiveCount()
{
    QMutexLocker lock(&s_liveLock);
    return int(s_liveJobs.size());
}

void EngineJob::SetEndNote(const QString& note)
{
    QMutexLocker lock(&m_TextLock);
    m_strEndNote = note;
}

QStringList EngineJob::EndNotes()
{
    QMutexLocker lock(&s_liveLock);
    QStringList notes;
    for (const EngineJob* job : std::as_const(s_liveJobs)) {
        QMutexLocker textLock(&job->m_TextLock);
        if (!job->m_strEndNote.isEmpty())
            notes << job->m_strEndNote;
    }
    return notes;
}

void EngineJob::TestStep(const char* step)
{
    if (qgetenv("TAMSOR_TEST_IMAGE_READS_FAIL") == step)
        ImageFile::FailReadsForTest(true);
    const QByteArray asked = qgetenv("TAMSOR_TEST_HOLD");
    const bool stays = asked.endsWith('!');
    // "format!" sets stays and compares "format"; "format" holds only until the job is cancelled.
    if (asked.isEmpty() || (stays ? asked.chopped(1) : asked) != step)
        return;
    std::fprintf(stderr, "tamsor test: held at %s\n", step);
    std::fflush(stderr);
    // At most a minute, or TAMSOR_TEST_HOLD_MS.
    const qint64 limit = qEnvironmentVariableIsSet("TAMSOR_TEST_HOLD_MS")
        ? qEnvironmentVariableIntValue("TAMSOR_TEST_HOLD_MS")
        : 60000;
    QElapsedTimer held;
    held.start();
    while ((stays || !m_bCancel) && held.elapsed() < limit)
        QThread::msleep(10);
}

void EngineJob::Log(const QString& text, int level)
{
    emit sigLogText(text, level);
}

void EngineJob::ShowFileName(const QString& name)
{
    emit sigFileName(name);
}

void EngineJob::ShowProcState(const QString& state)
{
    emit sigProcState(state);
}

void EngineJob::End()
{
    emit sigEnd();
}

bool EngineJob::Progress(qint64 bytes)
{
    emit sigProgress(bytes);
    return !m_bCancel;
}

bool EngineJob::AskNextFile(QString* path)
{
    // Without a listener the engine would take its own guess for the answer.
    if (!isSignalConnected(QMetaMethod::fromSignal(&EngineJob::sigNeedNextFile)))
        return false;
    emit sigNeedNextFile(path);
    // An empty answer counts as giving up, even though the listener ran.
    return !m_bCancel && !path->isEmpty();
}

EngineJob* EngineJob::Current()
{
    return t_pCurrentJob;
}

EngineJob::Scope::Scope(EngineJob* job)
    : m_pJob(job), m_pPrevious(t_pCurrentJob)
{
    t_pCurrentJob = job;
}

EngineJob::Scope::~Scope()
{
    // Restores the previous job only when the current one is still this scope's, so scopes must
    // end in reverse order of creation.
    if (t_pCurrentJob == m_pJob)
        t_pCurrentJob = m_pPrevious;
}

void LogText(QString text, int level)
{
    if (EngineJob* job = EngineJob::Current()) {
        job->Log(text, level);
        return;
    }
    qWarning("%s", qUtf8Printable(text));
}

void ShowFileName(QString name)
{
    if (EngineJob* job = EngineJob::Current())
        job->ShowFileName(name);
}

void ShowProcState(QString state)
{
    if (EngineJob* job = EngineJob::Current())
        job->ShowProcState(state);
}

void SendEnd()
{
    if (EngineJob* job = EngineJob::Current())
        job->End();
}

QString WithReason(const QString& text, const QString& reason)
{
    // ("Write image failed!", "File too large") gives "Write image failed! (File too large)".
    return reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reason);
}

QString WritePartitionFailedText(const VolumeDevice& target)
{
    return WithReason(QObject::tr("Write partition failed!"), target.ErrorText());
}
