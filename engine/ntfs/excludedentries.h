#pragma once
// Files left out of a restore: their records go to the new MFT as zeros, and
// once the MFT is written the folders that list them forget them (their $I30
// entries are removed).

#include <QPair>
#include <QVector>

struct NtfsTarget;

class ExcludedEntries
{
public:
    // Record `child` is left out and folder `parent` lists it.
    void NoteLink(quint32 parent, quint32 child);
    // Record `mftNo` is left out (a folder left out is not edited).
    void NoteRecord(quint32 mftNo) { m_vecRecords.append(mftNo); }
    // Edits the folders in the MFT at cluster `mftLcn` of the target; logs
    // and returns false when the target cannot be read or written.
    bool Remove(const NtfsTarget& target, qint64 mftLcn) const;

private:
    bool RemoveFrom(const NtfsTarget& target, qint64 mftLcn, quint32 parent, const QVector<quint32>& children) const;

    QVector<QPair<quint32, quint32>> m_vecLinks; // (parent, child)
    QVector<quint32> m_vecRecords;
};
