#include "partrestore.h"

#include "disk/disklist.h"
#include "disk/firstsector.h"
#include "disk/systools.h"
#include "disk/volumedevice.h"
#include "ondisk/mbr.h"

#include <QObject>
#include <QThread>

#include <new>

namespace {

// Between two attempts to lock the target: another process that only looked
// at the partition (a disk probe, another program's start-up reading the
// volume labels) has let go of it by then.
constexpr unsigned long kLockRetryPauseMs = 500;

// Cluster size to ask of the format: the image's, when it is one NTFS can use.
int FormatClusterSize(const PartitionRecord& part, const VolumeEndRecord& end)
{
    const quint32 c = end.dwClusterSize;
    if (part.byFsType != FS_NTFS || c < 512 || c > 65536 || (c & (c - 1)) != 0)
        return 0;
    return int(c);
}

} // namespace

CPartRestore::CPartRestore(QString imagePath, QString target, EngineJob& job, bool restoreMbr)
    : ImageChainReader(imagePath, job)
    , m_pDevice(nullptr)
    , m_nTargetHeads(0)
    , m_strTarget(target)
    , m_bRestoreMbr(restoreMbr)
    , m_pBootArea(nullptr)
    , m_nBootAreaSize(0)
    , m_bFormatted(false)
{
}

CPartRestore::~CPartRestore()
{
    // The lookahead goes before the device and the image.
    StopPrefetch();
    delete m_pDevice;
    delete[] m_pBootArea;
    m_Job.ReleasePartition();
}

bool CPartRestore::CreateDevice()
{
    if (!m_pDevice)
        m_pDevice = new (std::nothrow) VolumeDevice;
    if (m_pDevice)
        return true;
    LogText(QObject::tr("Allocate memory failed!"), LOG_ERROR);
    return false;
}

QString CPartRestore::IncompleteText() const
{
    // Whatever stopped the restore, the user must not take the partition
    // for what it held before, nor for a restored one.
    const QString text = m_bFormatted
        ? QObject::tr("The target partition %1 was formatted and is now incomplete: restore the image again "
                      "before you use it!")
        : QObject::tr("The target partition %1 was partly written and is now incomplete: restore the image again "
                      "before you use it!");
    return text.arg(m_strTarget);
}

void CPartRestore::MarkTargetTouched(bool touched)
{
    m_bTargetTouched = touched;
    // Said even by a process that ends before the job could say it.
    m_Job.SetEndNote(touched ? IncompleteText() : QString());
}

bool CPartRestore::EndRestore(bool ok)
{
    if (!ok && m_bTargetTouched)
        LogText(IncompleteText(), LOG_CRITICAL);
    m_Job.SetEndNote(QString());
    return ok;
}

bool CPartRestore::PreparePartition()
{
    m_nTargetHeads = 0;
    // The image is read and checked before the target is touched: a missing,
    // cut-off or foreign file must not cost the user the target's contents.
    if (!OpenImageFile() || !CreateDevice())
        return false;
    const PartitionRecord part = m_Partition;
    const VolumeEndRecord end = m_EndRecord;
    // A boot code asked for must be there to be written: found missing only
    // after the restore, the job would fail with the target replaced.
    if (m_bRestoreMbr && part.baMbrSector.size() != mbr::kSectorSize) {
        LogText(QObject::tr("The image %1 holds no whole first disk sector (%2 bytes): its boot code cannot be "
                            "restored!")
                    .arg(m_strImagePath)
                    .arg(part.baMbrSector.size()),
                LOG_ERROR);
        return false;
    }

    // Likewise a target in use is refused before the format.
    if (!m_pDevice->Open(m_strTarget)) {
        LogText(QObject::tr("Open partition %1 failed!").arg(m_strTarget), LOG_ERROR);
        return false;
    }
    if (!LockPartition())
        return false;
    // The lock stays through the format where the format tool can work
    // beside it (a window of an image); a partition node the tool must have
    // to itself is let go, and the job's hold keeps our other jobs out.
    const bool keepLock = m_pDevice->LockAdmitsTools();
    if (!keepLock)
        m_pDevice->Close();

    // The last point where a stop (the Cancel button, a signal) leaves the
    // target as it was.
    m_Job.TestStep("format");
    if (!ReportProgress(0, QObject::tr("User cancel restore!")))
        return false;

    ShowProcState(QObject::tr("Format Partition ..."));
    const QChar letter = m_strTarget.isEmpty() ? QChar() : m_strTarget.at(0).toUpper();
    // Even a format that fails may have written part of its layout.
    MarkTargetTouched(true);
    m_bFormatted = FormatVolume(letter, QStringLiteral("NTFS"), FormatClusterSize(part, end));
    // Said again now that it is known whether the format went through.
    MarkTargetTouched(true);
    if (m_bFormatted) {
        LogText(QObject::tr("Format partition %1 success!").arg(m_strTarget), LOG_NOTICE);
        m_Job.TestStep("formatted");
    } else {
        LogText(QObject::tr("Format partition %1 failed!").arg(m_strTarget), LOG_NOTICE);
        int diskNumber = -1;
        if (!GetVolumeDiskNumber(m_strTarget, diskNumber) || diskNumber == -1) {
            LogText(QObject::tr("Get disk number failed"), LOG_NOTICE);
            LogText(QObject::tr("Use src partition headers!"), LOG_NOTICE);
        } else {
            int heads = 0;
            // Only a line this lookup adds explains its failure.
            const int notesBefore = GetLogList().size();
            if (GetDiskHeads(diskNumber, heads)) {
                m_nTargetHeads = heads;
                LogText(QObject::tr("%1: headers is %2!").arg(letter).arg(heads), LOG_NOTICE);
            } else {
                const QStringList notes = GetLogList();
                if (notes.size() > notesBefore)
                    LogText(notes.at(notesBefore), LOG_NOTICE);
                LogText(QObject::tr("Use src partition headers!"), LOG_NOTICE);
            }
        }
    }

    if (keepLock)
        return true;
    if (!m_pDevice->Open(m_strTarget)) {
        LogText(QObject::tr("Open partition %1 failed!").arg(m_strTarget), LOG_ERROR);
        return false;
    }
    // Held again at once: a new file system is what an automounter looks for.
    return LockPartition();
}

bool CPartRestore::LockPartition()
{
    if (!CreateDevice())
        return false;
    // Test seam: TAMSOR_TEST_LOCK_FAILURES=n makes the first n attempts of
    // every lock fail as if someone else held the volume.
    const int failures = qEnvironmentVariableIntValue("TAMSOR_TEST_LOCK_FAILURES");
    int lockError = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt >= failures) {
            if (m_pDevice->Lock())
                return true;
            lockError = PlatLastError();
        }
        if (attempt < 2)
            QThread::msleep(kLockRetryPauseMs);
        // The same device object is opened again, never replaced: the
        // engine's helpers write through it.
        if (!m_pDevice->Open(m_strTarget)) {
            LogText(QObject::tr("Open partition %1 failed!").arg(m_strTarget), LOG_ERROR);
            return false;
        }
    }
    // Writing a volume that someone else has open would corrupt it.
    LogText(QObject::tr("Lock parition failed!"), LOG_ERROR);
    const QString why = PartitionBusyText(m_strTarget, m_Job.PartitionHold(), lockError);
    if (!why.isEmpty())
        LogText(why, LOG_ERROR);
    return false;
}

bool CPartRestore::HoldTarget()
{
    if (m_Job.PartitionHeld() || m_Job.HoldPartition(m_strTarget, true))
        return true;
    if (!m_Job.HoldRefused())
        LogText(QObject::tr("Open partition %1 failed!").arg(m_strTarget), LOG_ERROR);
    return false;
}

void CPartRestore::ReleaseTarget()
{
    // The device's own lock goes first: a job that gets the hold next finds
    // the volume free.
    if (m_pDevice)
        m_pDevice->Close();
    m_Job.ReleasePartition();
}

bool CPartRestore::UnlockPartition()
{
    if (!m_pDevice || !m_pDevice->IsOpen())
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_pDevice->Unlock())
            break;
        QThread::msleep(1000);
    }
    return true;
}

bool CPartRestore::CheckTargetAndRestoreMbr()
{
    // Every byte of the image is on the target now: whatever the check finds,
    // the partition is not one the restore left incomplete.
    MarkTargetTouched(false);
    // A stop asked for meanwhile is heard before the check, which may take
    // long on a large volume.
    if (!ReportProgress(0, QObject::tr("User cancel restore!")))
        return StoppedAtTheEnd(false);
    ShowProcState(QObject::tr("Checking partition ... !"));
    // The target stays locked until its check is over, where the check tool
    // can work beside the lock; an exclusive hold is given up first, and the
    // tool then holds the volume itself. The job's hold stays either way.
    const bool keepLock = m_pDevice->LockAdmitsTools();
    if (!keepLock) {
        UnlockPartition();
        m_pDevice->Close();
    }
    const QChar letter = m_strTarget.isEmpty() ? QChar() : m_strTarget.at(0).toUpper();
    const PlatCheck check = CheckVolume(letter);
    if (keepLock) {
        UnlockPartition();
        m_pDevice->Close();
    }
    m_Job.TestStep("checked");
    // A checker ended by a signal while the job was being stopped found
    // nothing: the stop is what happened.
    if (check.bKilled && !ReportProgress(0, QObject::tr("User cancel restore!")))
        return StoppedAtTheEnd(false);
    const bool sound = ReportCheck(check);
    // A stop asked for during the check is heard after it: the job fails,
    // saying what it has done. Faults the check found say enough.
    if (!ReportProgress(0, QObject::tr("User cancel restore!")))
        return sound && StoppedAtTheEnd(true);
    if (!m_bRestoreMbr)
        return sound;
    ShowProcState(QObject::tr("Restoring MBR"));
    LogText(QObject::tr("Restoring MBR"), LOG_NOTICE);
    QString why;
    if (WriteBootCode(m_strTarget, m_Partition.baMbrSector, &why))
        return sound;
    // The user asked for a disk that starts: without its boot code it may not.
    LogText(WithReason(QObject::tr("Restore MBR failed!"), why), LOG_ERROR);
    LogText(QObject::tr("The partition %1 was restored, but its boot code was not written!").arg(m_strTarget),
            LOG_ERROR);
    return false;
}

bool CPartRestore::StoppedAtTheEnd(bool checked)
{
    if (m_pDevice) {
        UnlockPartition();
        m_pDevice->Close();
    }
    QString text;
    if (checked)
        text = m_bRestoreMbr ? QObject::tr("Partition %1 was restored and checked, but not given its boot code: the "
                                           "job was stopped!")
                             : QObject::tr("Partition %1 was restored and checked, but the job was stopped before its "
                                           "end!");
    else
        text = m_bRestoreMbr ? QObject::tr("Partition %1 was restored, but neither checked nor given its boot code: "
                                           "the job was stopped!")
                             : QObject::tr("Partition %1 was restored, but not checked: the job was stopped!");
    // Beneath the stop's own line, which stays the reason the job failed.
    LogText(text.arg(m_strTarget), LOG_WARNING);
    return false;
}

bool CPartRestore::ReportCheck(const PlatCheck& check)
{
    if (check.outcome == PlatCheck::Clean) {
        if (check.bMarkLeft)
            LogText(QObject::tr("Partition %1 checks clean but is still marked for a check.").arg(m_strTarget),
                    LOG_WARNING);
        return true;
    }
    if (check.outcome == PlatCheck::NotRun) {
        // Nothing was found wrong, and the image was checked as it was
        // read: the user is told, and the restore stands.
        QString why;
        switch (check.why) {
        case PlatCheck::NoTool:
            why = QObject::tr("the check tool %1 is not installed").arg(check.strTool);
            break;
        case PlatCheck::NoLoopDevice:
            why = QObject::tr("no loop device could be set up for it");
            break;
        case PlatCheck::Unfinished:
            why = QObject::tr("%1 did not finish in time").arg(check.strTool);
            break;
        default: {
            const PlatBusy busy = PlatVolumeBusy(m_strTarget.isEmpty() ? QChar() : m_strTarget.at(0),
                                                 m_Job.PartitionHold());
            if (busy.nKind == PLAT_BUSY_MOUNTED)
                why = QObject::tr("it is mounted at %1").arg(busy.strWhere);
            else if (busy.nKind == PLAT_BUSY_OPEN)
                why = QObject::tr("another process holds it open (%1)").arg(busy.strWhere);
            else
                why = QObject::tr("it could not be reached");
            break;
        }
        }
        LogText(QObject::tr("Partition %1 was restored but not checked: %2").arg(m_strTarget, why), LOG_WARNING);
        return true;
    }
    LogText(QObject::tr("Check partition %1 failed!").arg(m_strTarget), LOG_ERROR);
    if (check.bKilled)
        LogText(QObject::tr("%1 was ended by a signal before it finished.").arg(check.strTool), LOG_WARNING);
    if (check.why == PlatCheck::NoFileSystem) {
        LogText(QObject::tr("No NTFS or FAT32 file system was found on partition %1.").arg(m_strTarget), LOG_WARNING);
    } else {
        // What the checker found, in its own words; a few lines are enough
        // to tell what is wrong.
        constexpr int kShownLines = 10;
        for (int i = 0; i < check.lstOutput.size() && i < kShownLines; ++i)
            LogText(QStringLiteral("%1: %2").arg(check.strTool, check.lstOutput.at(i)), LOG_WARNING);
        if (check.lstOutput.size() > kShownLines)
            LogText(QObject::tr("%1: (%2 more lines)").arg(check.strTool).arg(check.lstOutput.size() - kShownLines),
                    LOG_WARNING);
    }
    LogText(QObject::tr("Partition %1 was restored, but its file system check failed!").arg(m_strTarget), LOG_ERROR);
    return false;
}
