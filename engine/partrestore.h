#pragma once
// Base of the partition restores: an image chain read onto a target volume,
// with the target's locking, format, check and hold.

#include "imagechain.h"
#include "platform/toolrunner.h"

#include <QString>

class VolumeDevice;

class CPartRestore : public ImageChainReader
{
public:
    // Whole-partition restore onto `target` ("X:").
    // Whole-partition restore onto `target` ("X:"), reporting to `job`, which
    // outlives the engine and is its thread's current job while it lives.
    CPartRestore(QString imagePath, QString target, EngineJob& job, bool restoreMbr);
    ~CPartRestore() override;

    // Opens and checks the image's first volume, then formats, opens and
    // locks the target. Nothing is written to the target unless the image
    // checks out and the target can be locked.
    bool PreparePartition();
    // Three tries; fails with "Lock parition failed!" when the target stays
    // in use, and says why (mounted, held open, another job).
    bool LockPartition();
    bool UnlockPartition();

    // The last word of a whole-partition restore: a failure after the format
    // says (critical, so that it reaches the outcome box beneath the reason)
    // that the target was formatted and is now incomplete. Returns `ok`.
    bool EndRestore(bool ok);

protected:
    // The target is this job's alone, from before its first check to the
    // end of the job: another job (in this process or another) that wants
    // it is refused, and so is this one when another job has it. Logs why
    // when refused.
    bool HoldTarget();
    // Closes the target and lets go of the hold.
    void ReleaseTarget();
    // What a failure leaves of the target once it has been touched: the
    // critical line of EndRestore.
    QString IncompleteText() const;
    // Whether a failure from here on leaves the target incomplete.
    void MarkTargetTouched(bool touched);

    // Last step of a whole-partition restore: has the target checked, still
    // locked where the check tool can work beside the lock, releases it and,
    // when asked, writes the image's boot code back. False when the check
    // found faults (the partition was restored but is not sound), when the
    // boot code asked for could not be written, or when the job was stopped
    // meanwhile: the job has failed. A check that could not run is a
    // warning.
    bool CheckTargetAndRestoreMbr();
    // Logs what the check came to; false when it found faults.
    bool ReportCheck(const PlatCheck& check);
    // The job was stopped after the last byte was written, before the check
    // or (`checked`) after a check that found nothing: the target is
    // released and the job fails, saying what was done.
    bool StoppedAtTheEnd(bool checked);

    VolumeDevice* m_pDevice;
    int m_nTargetHeads;
    QString m_strTarget;
    bool m_bRestoreMbr;
    char* m_pBootArea;
    int m_nBootAreaSize;
    bool m_bFormatted;
    // The format of the target has begun: a failure from here on leaves it
    // without its former contents and without the image's.
    bool m_bTargetTouched = false;

private:
    bool CreateDevice();
};
