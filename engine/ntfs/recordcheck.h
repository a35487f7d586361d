#pragma once
// The checks that make an NTFS file record readable once it is restored:
// what a restore writes into the new MFT is the record as the image holds
// it, so a record the file system cannot read must be found before the
// target is formatted, not by the user afterwards. The test of the chain
// before the format, the extraction and the backup (which warns about its
// source) judge records by these same rules; the texts name the record, the
// attribute and what is wrong.
//
// Records are judged with their fix-ups applied. Only what NTFS itself
// requires is refused: sparse and compressed attributes, $MFT extents whose
// sizes are 0, $BadClus's huge sparse stream, resident values, non-resident
// attribute lists and the other things mkntfs and Windows write all pass.

#include "ondisk/ntfslayout.h"

#include <QString>

class NtfsRecordCheck
{
public:
    // What the records are judged against: the source volume, as the image
    // describes it.
    struct Volume {
        quint32 clusterSize = 0;
        quint32 recordSize = 0;
        qint64 clusters = 0;      // of the source volume; 0 when unknown (no bound)
        qint64 highestInUse = -1; // the highest record number the $MFT bitmap marks in use
    };

    NtfsRecordCheck() = default;
    explicit NtfsRecordCheck(const Volume& volume) : m_Volume(volume) {}
    const Volume& volume() const { return m_Volume; }

    // Why the header of record `mftNo` cannot be walked; empty when it can.
    static QString HeaderFault(const ntfs::FileRecord& fr, quint32 recordSize, quint32 mftNo);
    // Why in-use record `mftNo` would not be readable; empty when it is sound.
    QString Fault(const ntfs::FileRecord& fr, quint32 mftNo) const;
    // The same for one attribute of it (its header judged and the walk of
    // its attributes sound): for a caller that walks the record anyway.
    QString AttributeFault(const ntfs::Attribute& a, quint32 mftNo) const;

    // The attribute as the texts name it: "$DATA", "$INDEX_ROOT:$I30", ...
    static QString Label(const ntfs::Attribute& a);
    // "The <attribute> of MFT record <n> is damaged: <what>!"
    static QString DamageText(const ntfs::Attribute& a, quint32 mftNo, const QString& what);

    // What judging the blocks of an index allocation needs. Only an index
    // whose blocks can be told apart in its data set is judged: one extent
    // without holes (the set then holds its clusters in VCN order), its
    // $INDEX_ROOT and a resident $BITMAP in the same record. Others (rare:
    // an index spread over several records) are left to the file system.
    struct IndexLayout {
        quint32 mftNo = 0;
        QString label;        // "$INDEX_ALLOCATION:$I30"
        quint32 blockSize = 0;
        bool fileNames = false; // a folder's index: its keys are $FILE_NAMEs
        QByteArray inUse;     // the index's $BITMAP: the blocks in use
        qint64 bytes = 0;     // what its data set holds
    };
    bool IndexLayoutOf(const ntfs::FileRecord& fr, const ntfs::Attribute& allocation, quint32 mftNo,
                       IndexLayout* out) const;
    // Every block the bitmap marks in use must be an index block at its own
    // VCN, whose update sequence checks and whose entries lie inside it.
    // `contents` is the data set's (fix-ups are applied in place).
    QString IndexBlocksFault(uchar* contents, qint64 length, const IndexLayout& layout) const;

private:
    QString NonResidentFault(const ntfs::Attribute& a, quint32 mftNo) const;
    QString ResidentFault(const ntfs::Attribute& a, quint32 mftNo) const;
    QString MftFault(const ntfs::Attribute& a, quint32 mftNo) const;

    Volume m_Volume;
};

// The entries of one index node (an $INDEX_ROOT value or an index block) at
// `headerOffset` of `buffer`: inside it, ending with the end entry, and, in
// a file-name index, each key a $FILE_NAME whose name lies inside the key.
// Empty when sound, else what is wrong. An entry that names a record not in
// use is no fault here: a volume backed up while in use can show one (a file
// made or removed between the reads of its folder and of the $MFT bitmap),
// and the file system's own check drops it; refusing the whole image for it
// would leave the user with no restore at all.
QString IndexNodeFault(const uchar* buffer, quint32 length, quint32 headerOffset, bool fileNames);
