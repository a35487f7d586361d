#pragma once
// Extension records of a restore and what their bases' attribute lists
// claim, checked once every record of the chain is known: an extension record
// counts only when an in-use base record of the same sequence lists it
// (otherwise its data would be placed and marked for no file), and every
// record a resident attribute list names is an extension record of that
// base (otherwise the file's attributes there cannot be found).

#include "ondisk/ntfslayout.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

class ExtensionRecordCheck
{
public:
    // Notes what record `mftNo` (accepted by the walk) says about the links.
    void Note(quint32 mftNo, const ntfs::FileRecord& fr);
    // False with `error` naming the first extension record no base claims.
    bool Check(quint32 recordCount, QString* error) const;

private:
    QVector<QPair<quint32, quint64>> m_vecExtensions; // (record, base reference)
    QHash<quint32, quint16> m_hashListBases;          // base with an attribute list -> its sequence number
    QSet<quint32> m_setOpenListBases;                 // ... whose list is not resident (not read here)
    QSet<quint64> m_setListedExtensions;              // (base << 32) | record named in a base's list
};
