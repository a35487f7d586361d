#include "engine/ntfs/recordreader.h"

#include "engine/imagechain.h"
#include "engine/ntfs/bootsector.h"
#include "engine/ntfs/mftinfolist.h"
#include "engine/ntfs/streamitems.h"
#include "engine/enginejob.h"
#include "TamsorCompress.h"

#include <QObject>
#include <new>

using namespace ntfs;

namespace {

// Data sets are read in pieces of this size.
constexpr int kTransferSize = 262144;

} // namespace

NtfsRecordReader::NtfsRecordReader(ImageChainReader& chain, quint32 clusterSize, quint32 recordSize)
    : m_Chain(chain)
    , m_pImage(chain.Image())
    , m_nClusterSize(clusterSize)
    , m_nRecordSize(recordSize)
    , m_SwapRule(kImageVersion) // until BeginImage names the image's own
    , m_nImageVersion(kImageVersion)
    , m_nTransferSize(kTransferSize)
    , m_byCompressLevel(quint8(chain.CurrentCompressLevel()))
{
}

NtfsRecordReader::~NtfsRecordReader()
{
    delete[] m_pTransfer;
    delete m_pCompress;
}

bool NtfsRecordReader::InitDecompressor()
{
    if (!m_pTransfer)
        m_pTransfer = new (std::nothrow) char[m_nTransferSize];
    if (!m_pTransfer)
        return false;
    m_byCompressLevel = quint8(m_Chain.CurrentCompressLevel());
    delete m_pCompress;
    m_pCompress = nullptr;
    if (m_byCompressLevel != 0) {
        m_pCompress = new (std::nothrow) TamsorCompress(m_byCompressLevel);
        if (!m_pCompress || !m_pCompress->ok)
            return false;
    }
    return true;
}

void NtfsRecordReader::BeginImage(int imageVersion)
{
    m_nImageVersion = imageVersion;
    // Each image is judged by its own rule, with the numbers found afresh,
    // exactly as the backup that wrote it did.
    m_SwapRule = SwapFileRule(imageVersion);
}

bool NtfsRecordReader::ReadMftBitmap()
{
    switch (ReadMftBitmapAt(*m_pImage, m_Chain.EndRecord().llMftBitmapPos, &m_baMftBitmap)) {
    case MftBitmapRead::Ok:
        return true;
    case MftBitmapRead::SeekFailed:
        LogText(QObject::tr("Seek file failed!"), LOG_ERROR);
        return false;
    case MftBitmapRead::Unpacked:
        LogText(QObject::tr("Allocate memory for mft bitmap failed!"), LOG_ERROR);
        return false;
    default:
        LogText(ImageFaultText(QObject::tr("The $MFT bitmap of %1 is damaged!").arg(m_pImage->Name())), LOG_ERROR);
        return false;
    }
}

QString NtfsRecordReader::ImageFaultText(const QString& damaged) const
{
    // A read the system failed is no damage: its reason is the fault.
    const QString why = m_pImage->ErrorText();
    return why.isEmpty() ? damaged : WithReason(QObject::tr("Read image file failed!"), why);
}

bool NtfsRecordReader::ReadNumberList(MftNumberList& numbers)
{
    numbers.clear();
    if (!m_pImage->Seek(m_Chain.EndRecord().llMftNumbersPos, 0)) {
        LogText(QObject::tr("Seek file failed!"), LOG_ERROR);
        return false;
    }
    m_pImage->ReadMftNumbers(numbers);
    if (m_pImage->HasError()) {
        LogText(ImageFaultText(QObject::tr("The MFT number list of %1 is damaged!").arg(m_pImage->Name())),
                LOG_ERROR);
        return false;
    }
    return true;
}

bool NtfsRecordReader::RecordUnused(quint32 mftNo) const
{
    return !MftRecordInUse(m_baMftBitmap, mftNo);
}

bool NtfsRecordReader::SkipRecordData(quint32 mftNo, char* record)
{
    m_pRecord = record;
    m_nMftNo = mftNo;
    FileRecord fr(record, m_nRecordSize);
    if (!fr.hasFileMagic() || RecordUnused(mftNo))
        return true;
    if (!ApplyFixup())
        return false;
    m_CurrentKind = m_SwapRule.Observe(mftNo, fr);
    return SkipAttributes();
}

// Walks the attributes while they may move: a run list that grows moves the
// rest of the record, so the next attribute is found from the current one.
bool NtfsRecordReader::WalkAttributes(const std::function<bool(Attribute&)>& nonResident)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
    const QString fault = RecordHeaderFault(fr, m_nRecordSize, m_nMftNo);
    if (!fault.isEmpty())
        return Fail(fault);
    AttributeWalker walker(fr);
    Attribute a;
    while (walker.Next(&a)) {
        if (a.isNonResident()) {
            if (!nonResident(a)) {
                // A cancel is no data error; the outcome box gives this last
                // line, so it carries the decoder's reason too.
                if (!m_Chain.Cancelled())
                    LogText(WithReason(QObject::tr("Process non-resident data error!"), m_strDecodeReason), LOG_ERROR);
                return false;
            }
        } else if (a.type() == kAttrFileName) {
            FileNameInfo n;
            if (ReadFileName(a, &n))
                OnFileName(m_nMftNo, n);
        }
    }
    if (!walker.ok())
        return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(walker.error()));
    return true;
}

bool NtfsRecordReader::SkipAttributes()
{
    return WalkAttributes([this](Attribute& a) { return SkipAttributeData(a); });
}


bool NtfsRecordReader::Fail(const QString& text)
{
    LogText(text, LOG_ERROR);
    return false;
}


bool NtfsRecordReader::Progress(qint64 bytes)
{
    return m_Chain.ReportProgress(bytes, QObject::tr("User cancel restore partition!"));
}


bool NtfsRecordReader::ApplyFixup()
{
    QString why;
    if (!ApplyFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize, &why))
        return Fail(QObject::tr("MFT record %1 is damaged: %2!").arg(m_nMftNo).arg(why));
    return true;
}


void NtfsRecordReader::RemoveFixup()
{
    RemoveFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize);
}


QString NtfsRecordReader::RecordHeaderFault(const FileRecord& fr, quint32 recordSize, quint32 mftNo)
{
    const quint32 pos = fr.attrsOffset();
    if (pos < quint32(rec::MinHeader) || pos % kAttrAlign)
        return QObject::tr("MFT record %1 is damaged: first attribute offset %2!").arg(mftNo).arg(pos);
    // The record goes to the target with its header as it is: sizes that no
    // reader accepts must not pass.
    if (fr.bytesAllocated() != recordSize || fr.bytesInUse() > recordSize || fr.bytesInUse() <= pos)
        return QObject::tr("MFT record %1 is damaged: %2 bytes in use, %3 allocated!")
            .arg(mftNo).arg(fr.bytesInUse()).arg(fr.bytesAllocated());
    return QString();
}


void NtfsRecordReader::OnFileName(quint32 mftNo, const FileNameInfo& name)
{
    Q_UNUSED(mftNo);
    if (name.name.isEmpty() || name.isDos() || name.isDirectory())
        return;
    ShowFileName(name.name);
}


NtfsRecordReader::Item NtfsRecordReader::ItemOf(const Attribute& a) const
{
    switch (AttributeStreamItem(a, m_nMftNo, m_CurrentKind != SwapFileKind::None)) {
    case StreamItem::BootBlock:
        // The backup refuses an empty $Boot, so no image holds a block for one.
        return a.allocatedSize() != 0 ? Item::BootBlock : Item::None;
    case StreamItem::DataSet:
        return AttributeHasDataSet(a, m_nMftNo, m_nImageVersion) ? Item::DataSet : Item::None;
    default:
        return Item::None;
    }
}


bool NtfsRecordReader::ReadDataSetHeader()
{
    m_DataSet = m_Chain.MakeDataSetReader();
    // The first frame is read when the set is: one the read-ahead tested is only passed over.
    return m_DataSet.BeginHeld() || DataSetFailed();
}


QString NtfsRecordReader::DataSetFaultText(DataSetError error, quint32 mftNo)
{
    switch (error) {
    case DataSetError::NextVolume:
        return QString(); // the volume search has said why
    case DataSetError::HeaderRead:
        return QObject::tr("Read data set of MFT record %1 failed!").arg(mftNo);
    case DataSetError::Seek:
        return QObject::tr("Seek file failed!");
    case DataSetError::ShortRead:
        return QObject::tr("Read image file failed!");
    default:
        return QObject::tr("The data set of MFT record %1 is damaged!").arg(mftNo);
    }
}


bool NtfsRecordReader::DataSetFailed()
{
    const QString text = DataSetFaultText(m_DataSet.LastError(), m_nMftNo);
    // The lines further up give the system's reason too.
    m_strDecodeReason = m_pImage->ErrorText();
    return text.isEmpty() ? false : Fail(WithReason(text, m_strDecodeReason));
}


bool NtfsRecordReader::ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink)
{
    const bool compressed = m_byCompressLevel != 0 && !m_DataSet.StoredRaw();
    m_strDecodeReason.clear();
    if (compressed && !m_pCompress)
        return Fail(QObject::tr("Initialize decompress failed!"));
    // What the contents go through: `deliver` holds a pointer to it, no
    // more, so that handing it to the decompressor as its sink allocates
    // nothing (a file of a few KiB pays for every allocation).
    struct Delivery {
        qint64 expected;
        qint64 produced;
        const std::function<bool(const char*, qint64)>& sink;
    } delivery{expected, 0, sink};
    const qint64& produced = delivery.produced;
    auto deliver = [this, d = &delivery](const char* p, qint64 n) -> bool {
        if (n <= 0)
            return true;
        if (n > d->expected - d->produced)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its %2 bytes!")
                            .arg(m_nMftNo).arg(d->expected));
        d->produced += n;
        return d->sink(p, n);
    };
    auto decompress = [&](const char* in, unsigned int len, bool finish) {
        const int rc = m_pCompress->DecompressAll(in, len, finish, deliver);
        if (rc != 0 && rc != TamsorCompress::kSinkStopped) {
            m_strDecodeReason = QString::fromStdString(m_pCompress->ErrorText());
            return Fail(WithReason(QObject::tr("The data set of MFT record %1 is damaged!").arg(m_nMftNo),
                                   m_strDecodeReason));
        }
        return rc == 0;
    };
    // Tested (and decompressed) ahead on the worker threads: only passed
    // over here.
    const std::shared_ptr<const QByteArray> ready = m_Chain.TakeDecoded(expected, compressed, m_DataSet.Unread());
    if (ready && !m_DataSet.Skip(DataSetReader::SkipMode::Pass))
        return DataSetFailed();
    // The set's bytes stay alive until the writer has written them.
    m_pKeep = ready;
    const bool delivered = !ready || deliver(ready->constData(), ready->size());
    m_pKeep.reset();
    if (!delivered)
        return false;
    for (; !ready;) {
        const qint64 got = m_DataSet.Read(m_pTransfer, m_nTransferSize);
        if (got < 0)
            return DataSetFailed();
        if (got == 0)
            break;
        if (!(compressed ? decompress(m_pTransfer, unsigned(got), false) : deliver(m_pTransfer, got)))
            return false;
    }
    if (compressed && !ready && !decompress(nullptr, 0, true))
        return false;
    if (produced != expected)
        return Fail(QObject::tr("The data set of MFT record %1 holds %2 bytes instead of %3!")
                        .arg(m_nMftNo).arg(produced).arg(expected));
    return true;
}


bool NtfsRecordReader::SkipAttributeData(Attribute& a)
{
    const Item item = ItemOf(a);
    if (item == Item::None) {
        if (a.type() == kAttrData && m_CurrentKind != SwapFileKind::None && a.allocatedSize() > 0)
            return Progress(a.allocatedSize());
        return true;
    }
    if (item == Item::BootBlock) {
        QByteArray block;
        m_pImage->ReadBytes(block);
        if (m_pImage->HasError())
            return Fail(QObject::tr("Read image file failed!"));
        return true;
    }
    if (!ReadDataSetHeader())
        return false;
    if (!m_DataSet.Skip())
        return DataSetFailed();
    return Progress(a.allocatedSize());
}


QString NtfsRecordReader::BootBlockFault(const QByteArray& packed, qint64 allocated, QByteArray* boot)
{
    // qCompress's block: the 4-byte big-endian size, then the zlib stream.
    if (packed.size() < int(sizeof(quint32)))
        return QObject::tr("Read image file failed!");
    const quint32 claimed = GetBe32(packed.constData());
    if (claimed < boot::Size || claimed > kMaxBootBlockBytes)
        return QObject::tr("The boot block of the image is damaged!");
    *boot = qUncompress(packed);
    if (boot->size() < boot::Size || qint64(boot->size()) > allocated)
        return QObject::tr("Allocate memory for boot code failed! (%1)").arg(claimed);
    return QString();
}
