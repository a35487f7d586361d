#pragma once
// NTFS run lists (mapping pairs): decoding, encoding and a reader that reads a
// non-resident attribute by byte offset.

#include <QString>
#include <QVector>
#include <QtGlobal>

#include "ondisk/ntfslayout.h"

// The LCN of a sparse run (a hole): no clusters lie behind it, and it reads
// as zeros. LCN 0 is a real cluster ($Boot's), so it cannot stand for one.
constexpr qint64 kHoleLcn = -1;

// One run of a decoded list.
struct RunPair
{
    qint64 lcn = kHoleLcn;
    qint64 length = 0;
    bool isHole() const { return lcn == kHoleLcn; }
};

// One run with its place in the attribute record (RunReader). VCNs count
// from 0 at the record's first run, whatever its lowest VCN.
struct RunEntry
{
    qint64 lcn = kHoleLcn;
    qint64 length = 0;
    qint64 firstVcn = 0;
    qint64 lastVcn = -1;
};

// What a decoder does with a list that is not sound. Each reader needs its own
// answer: the engines must never act on a damaged list, the attribute reader
// reads what a damaged list still maps, and the start-up probe judges every
// byte of it.
enum class RunListTolerance {
    // The engines: the runs of the attribute's own VCN range, from its lowest
    // VCN up to the run that reaches its highest (what follows is not read).
    // Any fault fails: a bad header byte, a pair passing the attribute, a
    // negative length or LCN, an overflow. A pair whose offset is 0 is a
    // hole, except in $Boot (`mftNo` 7), whose one run lies at LCN 0.
    Strict,
    // The attribute reader: runs from VCN 0 until the terminator; a bad
    // header byte, a pair cut off by the attribute's end, a negative length
    // or a run past the attribute's VCN range ends the list there with
    // success. Only a negative LCN fails. A pair whose offset is 0 is a hole.
    UpToFault,
    // The start-up probe: every run up to the terminator (or the attribute's
    // end), whatever the VCN range says. Faults fail as with Strict. A pair
    // without offset bytes is a hole; offset bytes of value 0 name the
    // previous LCN again.
    WholeList,
};

// The one run-list decoder. False on a fault the tolerance does not accept;
// the runs decoded before it stay in `runs`. `mftNo` is the record the
// attribute belongs to (only Strict asks).
bool DecodeRunList(const ntfs::Attribute& attribute, RunListTolerance tolerance, QVector<RunPair>& runs,
                   quint32 mftNo = 0);

// What a run list maps, decoded by the Strict rules without keeping the
// runs, every run up to the terminator (also past the highest VCN): for the
// checks that look at every record of an image.
struct RunListSummary
{
    int runs = 0;
    qint64 vcns = 0;         // clusters of every run, holes included
    qint64 clusters = 0;     // clusters of the runs that are not holes
    qint64 lastCluster = -1; // the highest LCN a run reaches
    bool emptyRun = false;   // a run of length 0
};
bool SummarizeRunList(const ntfs::Attribute& attribute, quint32 mftNo, RunListSummary* out);

// Bytes needed to store `value` as a signed little-endian number (0 for 0).
quint8 SignedByteCount(qint64 value);

// The writers replace the attribute's run list, growing the attribute (and
// moving the rest of the record) when the new list does not fit. They refuse,
// leaving the record unchanged, when the record would pass its size.
// One run of `length` clusters at `lcn`, or a hole at kHoleLcn.
bool EncodeRun(ntfs::FileRecord& record, ntfs::Attribute& attribute, qint64 length, qint64 lcn);
bool EncodeTwoRuns(ntfs::FileRecord& record, ntfs::Attribute& attribute, qint64 length1, qint64 lcn1,
                   qint64 length2, qint64 offset2);
// Writes the given runs in order; a run at kHoleLcn is a hole.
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
