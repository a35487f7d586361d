#pragma once
// NTFS run lists (mapping pairs): decoding, encoding and a reader that reads a
// non-resident attribute by byte offset.

#include <QString>
#include <QVector>
#include <QtGlobal>

#include "ondisk/ntfslayout.h"

// One run of a decoded list. LCN 0 stands for a sparse run.
struct RunPair
{
    qint64 lcn = 0;
    qint64 length = 0;
};

// One run with its place in the attribute record. LCN -1 is a sparse run;
// VCNs count from 0 at the record's first run, whatever its lowest VCN.
struct RunEntry
{
    qint64 lcn = -1;
    qint64 length = 0;
    qint64 firstVcn = 0;
    qint64 lastVcn = -1;
};

// Decodes the runs of a non-resident attribute record in order, from its
// lowest VCN up to its highest. `mftNo` 7 ($Boot) reads a run without
// offset bytes as real clusters at the current LCN. False on a broken list
// (negative LCN, bad header byte, a pair passing the attribute); the pairs
// decoded before the fault stay in `pairs`.
bool DecodeRuns(const ntfs::Attribute& attribute, QVector<RunPair>& pairs, quint32 mftNo);

// Decodes with the reader's bounds tests: a malformed pair, a negative length
// or a run beyond the attribute's VCN range ends the list early with success;
// only a negative LCN fails.
bool DecodeRunList(const ntfs::Attribute& attribute, QVector<RunEntry>& entries);

// Every run of the list up to its terminator (or the attribute's end),
// whatever the attribute's VCN range says; LCN -1 is a sparse run (a pair
// without offset bytes; offset bytes of value 0 name the previous LCN). For
// readers that judge the whole list, such as the start-up probe. False on a
// broken list (bad header byte, a pair passing the attribute, a negative
// length or LCN); the runs decoded before the fault stay in `entries`.
bool DecodeWholeRunList(const ntfs::Attribute& attribute, QVector<RunEntry>& entries);

// Bytes needed to store `value` as a signed little-endian number (0 for 0).
quint8 SignedByteCount(qint64 value);

// The writers replace the attribute's run list, growing the attribute (and
// moving the rest of the record) when the new list does not fit. They refuse,
// leaving the record unchanged, when the record would pass its size.
bool EncodeRun(ntfs::FileRecord& record, ntfs::Attribute& attribute, qint64 length, qint64 lcn);
bool EncodeTwoRuns(ntfs::FileRecord& record, ntfs::Attribute& attribute, qint64 length1, qint64 lcn1,
                   qint64 length2, qint64 offset2);
// Writes the given runs in order; a run with LCN 0 is a hole.
bool EncodeRuns(ntfs::FileRecord& record, ntfs::Attribute& attribute, const QVector<RunPair>& runs);
// Keeps the shape of the list (run lengths, which runs are sparse) and packs
// its allocated runs into one stretch starting at `newStart`.
bool RebaseRunList(ntfs::FileRecord& record, ntfs::Attribute& attribute, qint64 newStart);

// Where a RunReader reads clusters from: the volume device in the engines
// (engine/ntfs/volumesource.h), a plain file in tools and tests.
class ClusterSource
{
public:
    virtual ~ClusterSource() = default;
    virtual bool SeekTo(qint64 position) = 0;
    // Bytes delivered, or -1 on a failed transfer.
    virtual qint64 ReadBytes(void* buffer, qint64 length) = 0;
};

// Reads a non-resident attribute by byte offset. Made for one attribute:
// BuildRuns once, then Read any number of times; ErrorText after a false
// result. The attribute and the source stay the caller's.
class RunReader
{
public:
    RunReader(ClusterSource* source, const ntfs::Attribute& attribute, quint32 clusterSize);
    RunReader(const RunReader&) = delete;
    RunReader& operator=(const RunReader&) = delete;

    bool BuildRuns();
    bool Read(qint64 offset, void* buffer, quint32 length, quint32& done);
    bool ReadClusters(qint64 vcn, quint32 count, void* buffer, quint32 bufferSize, quint32& bytesRead);
    bool ReadRun(void* buffer, quint32 count, qint64 lcn);

    const QVector<RunEntry>& Runs() const { return m_runs; }
    QString ErrorText() const { return m_error; }

private:
    ClusterSource* m_source = nullptr;
    ntfs::Attribute m_attr;
    quint32 m_clusterSize = 0;
    QVector<RunEntry> m_runs;
    QString m_error;
};
