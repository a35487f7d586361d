// Cross-checks extension records against their base records before their
// data is placed: an extension whose base does not exist, was reused
// (another sequence number) or does not list it belongs to no file, and
// clusters placed for it would be marked used for nothing.
#include "engine/ntfs/extensioncheck.h"

#include <QObject>

using namespace ntfs;

namespace {

// One key for a (base, extension) pair, for a set lookup.
quint64 ListedKey(quint64 base, quint32 record)
{
    return (base << 32) | quint64(record);
}

} // namespace

void ExtensionRecordCheck::Note(quint32 mftNo, const FileRecord& fr)
{
    const quint64 base = fr.baseRecord();
    if (base != 0) {
        m_vecExtensions.append(qMakePair(mftNo, base));
        return;
    }
    // A broken attribute ends the walk; the restore's own walk reports it.
    // Attributes are sorted by type: past the list's place there is none.
    AttributeWalker walker(fr);
    Attribute a;
    while (walker.Next(&a) && a.type() <= kAttrAttributeList) {
        if (a.type() != kAttrAttributeList)
            continue;
        m_hashListBases.insert(mftNo, fr.sequenceNumber());
        // A non-resident list is not read here; such a base vouches for any
        // extension that names it.
        if (a.isNonResident()) {
            m_setOpenListBases.insert(mftNo);
        } else {
            QVector<AttrListEntry> entries;
            ParseAttributeList(a.value(), a.valueLength(), &entries);
            for (const AttrListEntry& e : std::as_const(entries))
                m_setListedExtensions.insert(ListedKey(mftNo, quint32(RefNumber(e.mftRef))));
        }
    }
}

bool ExtensionRecordCheck::Check(quint32 count, QString* error) const
{
    for (const QPair<quint32, quint64>& x : std::as_const(m_vecExtensions)) {
        const quint64 number = RefNumber(x.second);
        QString why;
        if (number >= count || number == x.first)
            why = QObject::tr("its base record %1 does not exist").arg(number);
        else if (!m_hashListBases.contains(quint32(number)))
            why = QObject::tr("its base record %1 has no attribute list").arg(number);
        else if (m_hashListBases.value(quint32(number)) != RefSequence(x.second))
            why = QObject::tr("its base record %1 has another sequence number").arg(number);
        else if (!m_setOpenListBases.contains(quint32(number))
                 && !m_setListedExtensions.contains(ListedKey(number, x.first)))
            why = QObject::tr("the attribute list of its base record %1 does not name it").arg(number);
        if (!why.isEmpty()) {
            *error = QObject::tr("MFT record %1 is damaged: %2!").arg(x.first).arg(why);
            return false;
        }
    }
    QSet<quint64> extensions;
    for (const QPair<quint32, quint64>& x : std::as_const(m_vecExtensions))
        extensions.insert(ListedKey(RefNumber(x.second), x.first));
    for (quint64 listed : std::as_const(m_setListedExtensions)) {
        const quint32 base = quint32(listed >> 32);
        const quint32 record = quint32(listed);
        if (record != base && !extensions.contains(listed)) {
            *error = QObject::tr("MFT record %1 is damaged: its attribute list names record %2, which is no "
                                 "extension record of it!")
                         .arg(base)
                         .arg(record);
            return false;
        }
    }
    return true;
}
