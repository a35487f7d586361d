#pragma once
// The NTFS restore's record writer: every non-resident attribute of a
// restored record gets new clusters on the target (ClusterAllocator), its run
// list is rewritten and its data written from the image; the records go to
// the new MFT through the MftRecordCache; $Boot's block becomes the target's
// boot sector; files left out leave their folders' indexes
// (ExcludedEntries). This class reads the records' data sets and drives those
// parts, also for the file extraction.

#include "engine/image/datasetio.h"
#include "engine/image/imagerecords.h"
#include "ondisk/ntfslayout.h"
#include "engine/ntfs/clusterallocator.h"
#include "engine/ntfs/excludedentries.h"
#include "engine/ntfs/extensioncheck.h"
#include "engine/ntfs/mftrecordcache.h"
#include "engine/ntfs/ntfstarget.h"
#include "ondisk/runlist.h"
#include "engine/ntfs/targetwriter.h"

#include <QByteArray>
#include <QVector>
#include <functional>
#include <memory>

class CPartNtfsRestore;
class ExtractOutput;
struct ExtractEntry;
class ImageFile;
class TamsorCompress;

class CResFileRecord
{
public:
    explicit CResFileRecord(CPartNtfsRestore* owner);
    virtual ~CResFileRecord();
    CResFileRecord(const CResFileRecord&) = delete;
    CResFileRecord& operator=(const CResFileRecord&) = delete;

    bool AllocRecordCache();
    bool InitDecompressor();
    // A new image of the chain begins: the page/hibernation rule of its version.
    void BeginImage(int imageVersion);

    bool RestoreRecord(quint32 mftNo, char* record, bool excluded);
    bool SkipRecordData(quint32 mftNo, char* record);
    // File extraction (ntfsextract.cpp): writes the entry's file from its
    // record (or from an extension record of it) and the data sets after it.
    void SetExtractOutput(ExtractOutput* output) { m_pExtract = output; }
    bool ExtractRecord(const ExtractEntry& entry, char* record);
    bool ExtractNonResident(ntfs::Attribute& a, const ExtractEntry& entry);
    bool FlushMftRecords();
    bool WriteMftBitmap(const QByteArray& bitmap);
    bool WriteVolumeBitmap();
    bool WriteMftMirror();
    // Removes the index entries of the excluded records from their folders
    // (after the MFT has been written).
    bool RemoveExcludedEntries();

    // The rules the record walk and the check of the chain before the format
    // share, in the same words. Why the header of in-use record `mftNo` (its
    // fix-ups applied) cannot be walked; empty when it can.
    static QString RecordHeaderFault(const ntfs::FileRecord& fr, quint32 recordSize, quint32 mftNo);
    // Why a data set of record `mftNo` could not be read; empty when the
    // next volume failed, which has said why itself.
    static QString DataSetFaultText(DataSetError error, quint32 mftNo);
    // Why $Boot's block, as stored (`packed`), cannot be the boot code of
    // an attribute of `allocated` bytes; empty when it can. `boot` gets it unpacked.
    static QString BootBlockFault(const QByteArray& packed, qint64 allocated, QByteArray* boot);

private:
    enum class Item { None, DataSet, BootBlock };

    bool ApplyFixup();
    void RemoveFixup();
    bool WalkAttributes(bool restore);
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
    bool SkipAttributeData(ntfs::Attribute& a);
    void OnFileName(quint32 mftNo, const ntfs::FileNameInfo& name);
    bool CacheRecord(bool asZeros);
    bool WriteCache(bool logCount);

    Item ItemOf(const ntfs::Attribute& a) const;
    bool DecodeAttributeRuns(const ntfs::Attribute& a, QVector<RunPair>& runs, qint64& allocated, bool& sparse);
    bool ReadDataSetHeader();
    // Logs the reader's failure in the record's words; false.
    bool DataSetFailed();
    // The data set's contents, fragment by fragment, decompressed when stored
    // so, handed to `sink`; exactly `expected` bytes or the set is refused.
    bool ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink);
    bool TargetSink(const char* data, qint64 length);
    bool FlushStage();
    bool WriteOut(const char* data, qint64 length);
    bool Progress(qint64 bytes);
    bool Fail(const QString& text);
    // Puts out the gathered data writes; false after logging.
    bool FlushWrites();
    bool ReadAttributeList(ntfs::Attribute& a, QByteArray& value);

    CPartNtfsRestore* m_pOwner;
    // The owner's target device and geometry, and its image, not owned: the
    // owner keeps each one object for its whole life.
    const NtfsTarget m_Target;
    VolumeDevice& m_Device;
    ImageFile* const m_pImage;
    const quint32 m_nClusterSize;
    const quint32 m_nRecordSize;
    char* m_pRecord;
    quint32 m_nMftNo;
    ntfs::SwapFileRule m_SwapRule;
    ntfs::SwapFileKind m_CurrentKind;
    int m_nImageVersion;
    char* m_pTransfer;
    int m_nTransferSize;
    char* m_pStage;
    // Holds the read-ahead's set being written (null for other data).
    std::shared_ptr<const void> m_pKeep;
    qint64 m_llStageFill;
    quint8 m_byCompressLevel;
    TamsorCompress* m_pCompress;
    // Why the decompressor refused the data set being read, for the lines
    // that report the failure further up; empty when it did not.
    QString m_strDecodeReason;
    // The data set being read, through the same reader as every engine's.
    DataSetReader m_DataSet{nullptr, nullptr};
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
    ExtensionRecordCheck m_Extensions;
    // Files being extracted (not owned).
    ExtractOutput* m_pExtract = nullptr;
};
