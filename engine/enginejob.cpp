#include "enginejob.h"

#include <QMetaMethod>

namespace {

thread_local EngineJob* t_pCurrentJob = nullptr;

} // namespace

EngineJob::EngineJob()
    : QObject(nullptr)
{
}

EngineJob::~EngineJob() = default;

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
    return reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reason);
}
