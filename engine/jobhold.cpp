#include "jobhold.h"

#include "loglevel.h"
#include "enginejob.h"

#include <QObject>

#include <cerrno>

namespace {

QString InUseByJobText(const QString& partition)
{
    return QObject::tr("Partition %1 is in use by another job!").arg(partition);
}

} // namespace

bool JobHold::Take(const QString& partition, bool exclusive)
{
    Release();
    const QChar letter = partition.isEmpty() ? QChar() : partition.at(0).toUpper();
    m_hHold = PlatHoldVolume(letter, exclusive);
    m_bRefused = !m_hHold && PlatLastError() == EBUSY;
    if (m_bRefused)
        LogText(InUseByJobText(partition), LOG_ERROR);
    return m_hHold != nullptr;
}

void JobHold::Release()
{
    PlatReleaseHold(m_hHold);
    m_hHold = nullptr;
}

QString PartitionBusyText(const QString& partition, HoldHandle own, int lockError)
{
    const QChar letter = partition.isEmpty() ? QChar() : partition.at(0).toUpper();
    const PlatBusy busy = PlatVolumeBusy(letter, own);
    switch (busy.nKind) {
    case PLAT_BUSY_JOB:
        return InUseByJobText(partition);
    case PLAT_BUSY_MOUNTED:
        return QObject::tr("Partition %1 is mounted at %2!").arg(partition, busy.strWhere);
    case PLAT_BUSY_OPEN:
        return QObject::tr("Partition %1 is held open by another process (%2)!").arg(partition, busy.strWhere);
    default:
        break;
    }
    if (lockError != 0)
        return QObject::tr("Partition %1 is in use: %2").arg(partition, PlatErrorText(lockError));
    return QString();
}
