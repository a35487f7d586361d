#pragma once
// Records edited as a damaged disk would hold them, for the record checks'
// tests: each edit breaks one rule a restored record must keep, in a real
// record of a real volume. Shared by tst_recordcheck (the checker alone),
// tst_recordguard (images whose records are edited, their check values
// recomputed) and the backup's warning (a source volume edited).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ondisk/ntfslayout.h"

namespace recordedit {

// What some edits need of the volume.
struct Volume {
    quint32 clusterSize = 0;
    qint64 clusters = 0;      // of the volume
    qint64 highestInUse = -1; // the highest record number its $MFT bitmap marks in use
};

// The edits, by name:
//  "data size 2^40", "initialized past data", "allocated odd",
//  "highest past allocated", "run past volume", "highest lowered"
//      (the unnamed non-resident $DATA at VCN 0, of at least 4 clusters);
//  "name past value", "empty name" (the first $FILE_NAME);
//  "short si" ($STANDARD_INFORMATION); "attribute long" (the unnamed $DATA);
//  "mft data halved" (record 0's $DATA real and initialized sizes),
//  "mft bitmap short" (record 0's $BITMAP, below the highest record in use);
//  "index entry long", "index key name", "index entry unused" (the first
//      entry of $INDEX_ROOT:$I30: past its buffer, its name past its key,
//      naming a record not in use, which the checks let pass).
// Applies `edit` to the fixed-up record; false (and why) when the record
// has nothing it applies to.
bool Apply(ntfs::FileRecord& record, const QString& edit, const Volume& volume, QString* why);

// Rewrites record `number` of the record stream of the single-volume image
// `path` with `edit`: its fix-ups are applied, the edit made, the fix-ups
// put back and the item's check value recomputed, so that only the rules
// of NTFS can tell.
bool EditImageRecord(const QString& path, quint32 number, const QString& edit, QString* why);

// Rewrites record `number` of the NTFS volume at byte `base` of `disk` with
// `edit`, its fix-ups recomputed (as a damaged disk holds it).
bool EditVolumeRecord(const QString& disk, qint64 base, quint32 number, const QString& edit, QString* why);

} // namespace recordedit
