#pragma once
// A job's hold on its partition: one job at a time writes a partition, and
// nothing writes a partition that a backup is reading. A restore holds its
// target exclusively from its first look at it to the end of its file-system
// check; a backup holds its source shared while it reads.

#include "platform/platform.h"

#include <QString>
#include <QStringList>
#include <QVector>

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

// A job's holds on the images it reads or writes, each by its first volume:
// a backup holds the image it writes exclusively from before its first
// volume to its last rename, and a job that reads an image (the image an
// increment extends, the images a restore or an extraction reads) holds it
// shared to its end. So no job reads an image that another is replacing,
// and no two jobs write one image.
class ImageHolds
{
public:
    ImageHolds() = default;
    ~ImageHolds() { Release(); }
    ImageHolds(const ImageHolds&) = delete;
    ImageHolds& operator=(const ImageHolds&) = delete;

    // Adds a hold on the image `firstVolume`. False when another job uses
    // it in a way this hold excludes, which is logged naming the image, or
    // when it cannot be held at all, which is logged with the reason. An
    // image whose folder is not there holds nothing: no job can read or
    // write it, and the job says so where it tries.
    bool Take(const QString& firstVolume, bool exclusive);
    void Release();

private:
    QVector<HoldHandle> m_vecHolds;
    QStringList m_lstShared;    // images held shared, as given
    QStringList m_lstExclusive; // and exclusively
};

// The reason a job gives up an image that another job replaced after this
// one first read it, before its hold.
QString ImageReplacedText(const QString& image);

// Why `partition` cannot be locked: in use by another job, mounted (and
// where), or held open by another process; else the lock's error `lockError`
// (an errno value) when there is one. Empty when nothing is known. `own` is
// the asking job's hold.
QString PartitionBusyText(const QString& partition, HoldHandle own = nullptr, int lockError = 0);
