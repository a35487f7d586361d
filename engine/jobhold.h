#pragma once
// A job's hold on its partition: one job at a time writes a partition, and
// nothing writes a partition that a backup is reading. A restore holds its
// target exclusively from its first look at it to the end of its file-system
// check; a backup holds its source shared while it reads.

#include "platform/platform.h"

#include <QString>

class JobHold
{
public:
    JobHold() = default;
    ~JobHold() { Release(); }
    JobHold(const JobHold&) = delete;
    JobHold& operator=(const JobHold&) = delete;

    // Takes the hold on `partition` ("X:"). False when another job holds it,
    // which is logged, naming the partition, or when the partition cannot be
    // reached at all, which is left to the caller to say (Refused() false).
    bool Take(const QString& partition, bool exclusive);
    // The last Take failed because another job holds the partition.
    bool Refused() const { return m_bRefused; }
    void Release();
    bool IsHeld() const { return m_hHold != nullptr; }
    HoldHandle Handle() const { return m_hHold; }

private:
    HoldHandle m_hHold = nullptr;
    bool m_bRefused = false;
};

// Why `partition` cannot be locked: in use by another job, mounted (and
// where), or held open by another process; else the lock's error `lockError`
// (an errno value) when there is one. Empty when nothing is known. `own` is
// the asking job's hold.
QString PartitionBusyText(const QString& partition, HoldHandle own = nullptr, int lockError = 0);
