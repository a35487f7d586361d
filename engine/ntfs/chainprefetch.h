#pragma once
// The read-ahead of an NTFS restore: a visitor of the chain's walk
// (NtfsChainWalk), on the lookahead's own thread and through its own file
// object, that hands every data set the restore will write to the workers
// (DataSetPrefetch) and passes over the rest, as the restore will meet them.

#include <QSet>
#include <QtGlobal>

class DataSetPrefetch;

// Reads nothing of the restore: the newest image's sizes and the records
// left out come as values, while the restore's thread goes on with its own.
// Ends quietly at anything it cannot read: the restore meets it itself.
void PrefetchNtfsChain(DataSetPrefetch& ahead, quint32 newestCount, quint32 recordSize, const QSet<qint32>& excluded);
