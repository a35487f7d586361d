#pragma once
// The NTFS restore's record cache and cluster placement: every non-resident
// attribute of a restored record gets new clusters on the target, its run
// list is rewritten and its data written from the image; the records go to
// the new MFT in sorted batches. Also reads the record stream's data sets for
// the file extraction.

#include "engine/image/datasetio.h"
#include "engine/image/imagerecords.h"
#include "ondisk/ntfslayout.h"
#include "engine/ntfs/resbitmap.h"
#include "ondisk/runlist.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QList>
#include <QPair>
#include <QVector>
#include <functional>

class CPartNtfsRestore;
class ExtractOutput;
struct ExtractEntry;
class ImageFile;
class TamsorCompress;
class VolumeDevice;

struct RecordCacheEntry
{
    quint32 nMftNo = 0;
    char* pBuffer = nullptr; // r bytes inside the cache block
};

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

    // The MFT is placed this far into the volume, clear of the boot sector's
    // area; the MFT's bitmap goes halfway there.
    static constexpr qint64 kMftStartBytes = 16384;

    // First cluster for file data behind an MFT of `mftSize` bytes and its
    // reserve; -1 when the MFT would need more than half the volume.
    static qint64 MftZoneEnd(qint64 volumeSize, qint64 mftSize, qint64 freeBytes, quint32 clusterSize);

    // Placement state, for tests.
    qint64 MftLcn() const { return m_llMftLcn; }
    qint64 MftBitmapLcn() const { return m_llMftBitmapLcn; }
    qint64 MirrorLcn() const { return m_llMirrorLcn; }
    qint64 LowLcn() const { return m_llLow; }
    qint64 HighLcn() const { return m_llHigh; }
    bool LowRegionOpen() const { return m_bLowOpen; }
    const CResBitmap* Bitmap() const { return m_pBitmap; }
    qint32 PageFileNumber() const { return m_SwapRule.PageFileNumber(); }
    qint32 HiberFileNumber() const { return m_SwapRule.HiberFileNumber(); }
    int CacheCapacity() const { return m_lstCache.size(); }

    // Places `count` clusters on the target bitmap after checking that they
    // exist and are free; logs and fails otherwise.
    bool Reserve(qint64 lcn, qint64 count);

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
    bool PlaceContiguous(ntfs::Attribute& a, const QVector<RunPair>& runs, qint64 clusters);
    bool PlaceRebased(ntfs::Attribute& a, qint64 clusters);
    bool PlaceNoData(ntfs::Attribute& a, const QVector<RunPair>& runs, qint64 clusters);
    // When the usual place does not fit: the attribute's clusters go to the
    // free holes left, first fit, its run list split to match.
    bool PlaceScattered(ntfs::Attribute& a, const QVector<RunPair>& runs, qint64 clusters, bool withData);
    bool FindFreeClusters(qint64 clusters, QVector<RunPair>& pieces);
    bool Fits(qint64 lcn, qint64 count) const;
    bool MakeSparse(ntfs::Attribute& a, const QString& why);
    bool RestoreBootCode(ntfs::Attribute& a);
    bool ReadRawData(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn);
    bool ReadCompressedData(qint64 expected, bool split, qint64 splitBytes, qint64 splitLcn);
    bool SkipAttributeData(ntfs::Attribute& a);
    void OnFileName(quint32 mftNo, const ntfs::FileNameInfo& name);
    bool CacheRecord(bool asZeros);
    bool WriteCache(bool logCount);
    void NoteRecordLinks(const ntfs::FileRecord& fr);
    bool CheckExtensionRecords();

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
    bool Progress(qint64 bytes);
    qint64 NextLcn(qint64 clusters); // L, or H while placing system data in the low phase
    bool Fail(const QString& text);
    bool RemoveEntriesFrom(quint32 parent, const QVector<quint32>& children);

    CPartNtfsRestore* m_pOwner;
    // The owner's target and image objects, not owned: the owner keeps each
    // one object for its whole life (a retried lock opens the device again in
    // place), so these never dangle.
    VolumeDevice* const m_pDevice;
    ImageFile* const m_pImage;
    quint32 m_nClusterSize;
    quint32 m_nRecordSize;
    char* m_pRecord;
    quint32 m_nMftNo;
    ntfs::SwapFileRule m_SwapRule;
    ntfs::SwapFileKind m_CurrentKind;
    int m_nImageVersion;
    CResBitmap* m_pBitmap;
    char* m_pTransfer;
    int m_nTransferSize;
    char* m_pStage;
    qint64 m_llStageFill;
    quint8 m_byCompressLevel;
    TamsorCompress* m_pCompress;
    qint64 m_llVolumeSize;
    qint64 m_llFreeBytes;
    qint64 m_llClusters;
    qint64 m_llMftLcn;
    qint64 m_llMftClusters;
    qint64 m_llMftBitmapLcn;
    qint64 m_llMftBitmapClusters;
    qint64 m_llMirrorLcn;
    qint64 m_llLow;
    qint64 m_llHigh;
    bool m_bLowOpen;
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
    // Where file data begins behind the MFT and its reserve, and how far the
    // search for free holes has used up each side of it.
    qint64 m_llZoneEnd;
    qint64 m_llScanAbove;
    qint64 m_llScanBelow;
    // Record cache.
    char* m_pCacheBlock;
    QList<RecordCacheEntry> m_lstCache;
    quint32 m_nCacheUsed;
    // Excluded in-use records and the folders that list them.
    QVector<QPair<quint32, quint32>> m_vecExcludedLinks; // (parent, child)
    QVector<quint32> m_vecExcludedRecords;
    // Extension records and what their bases' attribute lists claim, checked
    // once every record of the chain is known.
    QVector<QPair<quint32, quint64>> m_vecExtensions; // (record, base reference)
    QHash<quint32, quint16> m_hashListBases;          // base with an attribute list -> its sequence number
    QSet<quint32> m_setOpenListBases;                 // ... whose list is not resident (not read here)
    QSet<quint64> m_setListedExtensions;              // (base << 32) | record named in a base's list
    // Files being extracted (not owned).
    ExtractOutput* m_pExtract = nullptr;
    bool ReadAttributeList(ntfs::Attribute& a, QByteArray& value);
};
