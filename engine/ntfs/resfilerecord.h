#pragma once
// The NTFS restore's record writer: every non-resident attribute of a
// restored record gets new clusters on the target (ClusterAllocator), its run
// list is rewritten and its data written from the image; the records go to
// the new MFT through the MftRecordCache; $Boot's block becomes the target's
// boot sector; files left out leave their folders' indexes
// (ExcludedEntries). This class drives those parts; NtfsRecordReader reads
// the records' data sets.

#include "engine/ntfs/clusterallocator.h"
#include "engine/ntfs/excludedentries.h"
#include "engine/ntfs/mftrecordcache.h"
#include "engine/ntfs/ntfstarget.h"
#include "engine/ntfs/recordreader.h"
#include "ondisk/runlist.h"
#include "engine/ntfs/targetwriter.h"

#include <QByteArray>
#include <QSet>
#include <QVector>

// What the record writer is given of the restore besides the target: the
// bitmap the new MFT gets, which stays the restore's and outlives the
// writer. (Which records are left out the chain's walk says.)
struct RestoreRecordsInput
{
    quint32 recordCount = 0;            // records of the newest image
    QByteArray* keptBitmap = nullptr;   // the newest image's $MFT bitmap; left-out records are cleared
};

class CResFileRecord : public NtfsRecordReader
{
public:
    CResFileRecord(ImageChainReader& chain, const NtfsTarget& target, const RestoreRecordsInput& input);
    ~CResFileRecord() override;

    bool AllocRecordCache();

    // Places, writes and caches the record the chain's walk hands over (the
    // copy a restore writes); a record left out is cached as zeros.
    bool RestoreRecord(const WalkRecord& record);
    bool FlushMftRecords();
    bool WriteMftBitmap(const QByteArray& bitmap);
    bool WriteVolumeBitmap();
    bool WriteMftMirror();
    // Removes the index entries of the excluded records from their folders
    // (after the MFT has been written).
    bool RemoveExcludedEntries();

private:
    bool PlaceAttributes();
    // The newest image's bitmap loses a left-out record.
    void ClearKeptBitmapBit(quint32 mftNo);
    bool PlaceAttribute(ntfs::Attribute& a);
    bool PlaceFileData(ntfs::Attribute& a);
    bool PlaceMft(ntfs::Attribute& a);
    bool PlaceMftExtent(ntfs::Attribute& a);
    bool PlaceMftMirr(ntfs::Attribute& a);
    bool PlaceBitmap(ntfs::Attribute& a);
    bool PlaceBadClus(ntfs::Attribute& a);
    bool PlaceSystemData(ntfs::Attribute& a);
    bool PlaceContiguous(ntfs::Attribute& a, qint64 lcn);
    bool PlaceRebased(ntfs::Attribute& a, qint64 lcn);
    bool PlaceNoData(ntfs::Attribute& a, const QVector<RunPair>& runs, qint64 clusters);
    // When the usual place does not fit: the attribute's clusters go to the
    // free holes left, first fit, its run list split to match.
    bool PlaceScattered(ntfs::Attribute& a, const QVector<RunPair>& runs, qint64 clusters, bool withData);
    // Allocator steps in the record's words: false after logging its failure.
    bool Reserve(qint64 lcn, qint64 count);
    bool AllocFailed();
    bool MakeSparse(ntfs::Attribute& a, const QString& why);
    bool RestoreBootCode(ntfs::Attribute& a);
    // Writes the data set's contents from the target's current position; at
    // `splitBytes` (when `split`) it goes on at cluster `splitLcn`.
    bool WriteDataSet(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn);
    bool CacheRecord(bool asZeros);
    bool WriteCache(bool logCount);

    bool DecodeAttributeRuns(const ntfs::Attribute& a, QVector<RunPair>& runs, qint64& allocated, bool& sparse);
    bool TargetSink(const char* data, qint64 length);
    bool FlushStage();
    bool WriteOut(const char* data, qint64 length);
    // Puts out the gathered data writes; false after logging.
    bool FlushWrites();

    // The target device and geometry, not owned: the restore keeps one
    // device object for its whole life.
    const NtfsTarget m_Target;
    VolumeDevice& m_Device;
    const RestoreRecordsInput m_Input;
    char* m_pStage = nullptr;
    qint64 m_llStageFill;
    // Target writing of the data set in progress.
    qint64 m_llWritten;
    qint64 m_llSplitBytes;
    qint64 m_llSplitLcn;
    bool m_bSplit;
    // Data written piece by piece (a scattered placement); empty otherwise.
    QVector<RunPair> m_vecPieces;
    int m_nPiece;
    qint64 m_llPieceEnd; // bytes written when the current piece is full
    // The data sets' contents on their way to the target; flushed before
    // anything else reads or writes the target, so every write keeps its order.
    TargetWriter m_Writer;
    ClusterAllocator m_Alloc;
    MftRecordCache m_Cache;
    ExcludedEntries m_Excluded;
};
