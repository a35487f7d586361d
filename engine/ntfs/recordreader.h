#pragma once
// Reading an NTFS image's record stream behind its records (as the chain's
// walk hands them over): the data sets and boot block that follow their
// non-resident attributes, read (decompressed, tested) or passed over. The
// restore's record writer and the file extraction both read through this.

#include "engine/image/datasetio.h"
#include "engine/image/imagerecords.h"
#include "engine/ntfs/chainwalk.h"
#include "ondisk/ntfslayout.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class ImageChainReader;
class ImageFile;
class TamsorCompress;

class NtfsRecordReader
{
public:
    // `chain` is the job's reader, open at the image the records come from;
    // it outlives this object. Sizes are the image's.
    NtfsRecordReader(ImageChainReader& chain, quint32 clusterSize, quint32 recordSize);
    virtual ~NtfsRecordReader();
    NtfsRecordReader(const NtfsRecordReader&) = delete;
    NtfsRecordReader& operator=(const NtfsRecordReader&) = delete;

    // Buffers and the decompressor for the image now being read.
    bool InitDecompressor();
    // A new image of the chain begins: the items its version stores.
    void BeginImage(int imageVersion);

    // Passes over what the stream holds behind `record` (as the chain's
    // walk hands it over).
    bool SkipRecordData(const WalkRecord& record);

    // The rules the record walk and the check of the chain before the format
    // share, in the same words.
    // Why a data set of record `mftNo` could not be read; empty when the
    // next volume failed, which has said why itself.
    static QString DataSetFaultText(DataSetError error, quint32 mftNo);
    // Why $Boot's block, as stored (`packed`), cannot be the boot code of
    // an attribute of `allocated` bytes; empty when it can. `boot` gets it unpacked.
    static QString BootBlockFault(const QByteArray& packed, qint64 allocated, QByteArray* boot);

protected:
    using Item = StoredItem;

    // The record handed over becomes the current one.
    void TakeRecord(const WalkRecord& record);
    void RemoveFixup();
    // Walks the record's attributes, handing each non-resident one to
    // `nonResident`; a false from it is reported (unless the user stopped
    // the job) and ends the walk.
    bool WalkAttributes(const std::function<bool(ntfs::Attribute&)>& nonResident);
    bool SkipAttributes();
    bool SkipAttributeData(ntfs::Attribute& a);
    void OnFileName(quint32 mftNo, const ntfs::FileNameInfo& name);
    Item ItemOf(const ntfs::Attribute& a) const;

    bool ReadDataSetHeader();
    // Logs the reader's failure in the record's words; false.
    bool DataSetFailed();
    // The data set's contents, fragment by fragment, decompressed when stored
    // so, handed to `sink`; exactly `expected` bytes or the set is refused.
    bool ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink);
    bool Progress(qint64 bytes);
    bool Fail(const QString& text);

    ImageChainReader& m_Chain;
    // The chain's image, not owned: the chain keeps one object for its whole life.
    ImageFile* const m_pImage;
    const quint32 m_nClusterSize;
    const quint32 m_nRecordSize;
    char* m_pRecord = nullptr;
    quint32 m_nMftNo = 0;
    ntfs::SwapFileKind m_CurrentKind = ntfs::SwapFileKind::None;
    int m_nImageVersion;
    char* m_pTransfer = nullptr;
    const int m_nTransferSize;
    // Holds the read-ahead's set being delivered (null for other data).
    std::shared_ptr<const void> m_pKeep;
    quint8 m_byCompressLevel = 0;
    TamsorCompress* m_pCompress = nullptr;
    // Why the decompressor refused the data set being read, for the lines
    // that report the failure further up; empty when it did not.
    QString m_strDecodeReason;
    // The data set being read, through the same reader as every engine's.
    DataSetReader m_DataSet{nullptr, nullptr};
};
