/*
 * Takes and releases a job's platform holds on partitions and images, and builds the log texts for
 * a held or busy partition. JobHold keeps one volume hold, released before each new Take;
 * ImageHolds keeps every image hold it took plus the names held shared or exclusively, so a
 * repeated Take is answered from those lists without another platform call.
 */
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
    // The previous hold goes first, so a second Take never leaves two volume holds open.
    Release();
    // Only the first character, upper-cased, names the volume: "d:" holds D, and an empty
    // partition passes a null QChar.
    const QChar letter = partition.isEmpty() ? QChar() : partition.at(0).toUpper();
    m_hHold = PlatHoldVolume(letter, exclusive);
    // Only EBUSY counts as refused; any other failure leaves Refused() false for the caller to
    // report.
    m_bRefused = !m_hHold && PlatLastError() == EBUSY;
    if (m_bRefused)
        LogText(InUseByJobText(partition), LOG_ERROR);
    return m_hHold != nullptr;
}

bool ImageHolds::Take(const QString& firstVolume, bool exclusive)
{
    // An exclusive hold also covers a shared request, so that returns true with no new hold; an
    // exclusive request on an image held only shared takes a new hold.
    if (m_lstExclusive.contains(firstVolume) || (!exclusive && m_lstShared.contains(firstVolume)))
        return true;
    const HoldHandle hold = PlatHoldImage(firstVolume, exclusive);
    if (!hold) {
        const int error = PlatLastError();
        if (error == ENOENT)
            return true;
        if (error == EBUSY)
            LogText(QObject::tr("The image %1 is in use by another job!").arg(firstVolume), LOG_ERROR);
        else
            LogText(WithReason(QObject::tr("Open %1 file failed!").arg(firstVolume), PlatErrorText(error)), LOG_ERROR);
        return false;
    }
    m_vecHolds << hold;
    (exclusive ? m_lstExclusive : m_lstShared) << firstVolume;
    return true;
}

void ImageHolds::Release()
{
    for (HoldHandle hold : std::as_const(m_vecHolds))
        PlatReleaseHold(hold);
    m_vecHolds.clear();
    m_lstShared.clear();
    m_lstExclusive.clear();
}

void JobHold::Release()
{
    PlatReleaseHold(m_hHold);
    m_hHold = nullptr;
}

QString ImageReplacedText(const QString& image)
{
    return QObject::tr("The image %1 was replaced by another job after this job read it!").arg(image);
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
