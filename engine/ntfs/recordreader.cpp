/*
 * Reads the data behind the MFT records of an image chain for a restore. A record is handed in by
 * TakeRecord or SkipRecordData; its attributes are then walked, resident $FILE_NAMEs are shown as
 * progress, and each non-resident attribute goes to a callback that skips or reads its data set.
 * ReadDataSet takes a set either as bytes the chain decoded ahead (TakeDecoded) or in
 * kTransferSize pieces through the decompressor, and checks that exactly the expected bytes come
 * out. InitDecompressor has to run before a compressed set is read, since it allocates the
 * transfer buffer and the decompressor. Each failure is logged through Fail and returned as false.
 */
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

// The compression level is read from the chain here and again in InitDecompressor; the image
// version holds kImageVersion until BeginImage sets it.
NtfsRecordReader::NtfsRecordReader(ImageChainReader& chain, quint32 clusterSize, quint32 recordSize)
    : m_Chain(chain)
    , m_pImage(chain.Image())
    , m_nClusterSize(clusterSize)
    , m_nRecordSize(recordSize)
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

// The transfer buffer is allocated once and kept across calls. The decompressor is rebuilt on each
// call from the chain's current level, and level 0 leaves none. The call fails if either
// allocation fails or the new decompressor reports it is not ok.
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
}

void NtfsRecordReader::TakeRecord(const WalkRecord& record)
{
    m_pRecord = record.data;
    m_nMftNo = record.number;
    m_CurrentKind = record.kind;
}

bool NtfsRecordReader::SkipRecordData(const WalkRecord& record)
{
    TakeRecord(record);
    // A record that is not in use is taken without walking its attributes.
    return !record.inUse || SkipAttributes();
}

// Walks the attributes while they may move: a run list that grows moves the
// rest of the record, so the next attribute is found from the current one.
bool NtfsRecordReader::WalkAttributes(const std::function<bool(Attribute&)>& nonResident)
{
    FileRecord fr(m_pRecord, m_nRecordSize);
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


void NtfsRecordReader::RemoveFixup()
{
    RemoveFixups(reinterpret_cast<uchar*>(m_pRecord), m_nRecordSize);
}


void NtfsRecordReader::OnFileName(quint32 mftNo, const FileNameInfo& name)
{
    Q_UNUSED(mftNo);
    // Empty names, DOS names and directories are not shown.
    if (name.name.isEmpty() || name.isDos() || name.isDirectory())
        return;
    ShowFileName(name.name);
}


NtfsRecordReader::Item NtfsRecordReader::ItemOf(const Attribute& a) const
{
    // Which item an attribute has in the image depends on whether the record is a swap-file kind
    // and on the image version.
    return ItemBehind(a, m_nMftNo, m_CurrentKind != SwapFileKind::None, m_nImageVersion);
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
    return text.isEmpty() ? false : Fail(text);
}


bool NtfsRecordReader::ReadDataSet(qint64 expected, const std::function<bool(const char*, qint64)>& sink)
{
    // Sets stored raw skip the decompressor even in a compressed image.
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
    // Refuses any piece that would pass the expected size: with 100 bytes expected and 80 already
    // produced, a piece of 30 fails. Empty pieces are passed over.
    auto deliver = [this, d = &delivery](const char* p, qint64 n) -> bool {
        if (n <= 0)
            return true;
        if (n > d->expected - d->produced)
            return Fail(QObject::tr("The data set of MFT record %1 holds more than its %2 bytes!")
                            .arg(m_nMftNo).arg(d->expected));
        d->produced += n;
        return d->sink(p, n);
    };
    // kSinkStopped means `deliver` returned false and has already logged why, so only the
    // decoder's own errors give the damage text. Either way a nonzero code returns false.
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
    // Runs only when nothing was decoded ahead, and ends when a read returns 0.
    for (; !ready;) {
        const qint64 got = m_DataSet.Read(m_pTransfer, m_nTransferSize);
        if (got < 0)
            return DataSetFailed();
        if (got == 0)
            break;
        if (!(compressed ? decompress(m_pTransfer, unsigned(got), false) : deliver(m_pTransfer, got)))
            return false;
    }
    // The finishing call flushes whatever the decompressor still holds.
    if (compressed && !ready && !decompress(nullptr, 0, true))
        return false;
    // Catches a set that ended short, for example 80 bytes produced where 100 were expected.
    if (produced != expected)
        return Fail(QObject::tr("The data set of MFT record %1 holds %2 bytes instead of %3!")
                        .arg(m_nMftNo).arg(produced).arg(expected));
    return true;
}


bool NtfsRecordReader::SkipAttributeData(Attribute& a)
{
    const Item item = ItemOf(a);
    if (item == Item::None) {
        // A swap file's $DATA has no data set, but its allocated size still counts toward
        // progress.
        if (a.type() == kAttrData && m_CurrentKind != SwapFileKind::None && a.allocatedSize() > 0)
            return Progress(a.allocatedSize());
        return true;
    }
    if (item == Item::BootBlock) {
        QByteArray block;
        // The boot block is read only to pass over it; its bytes are dropped.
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


// The claimed size is checked before qUncompress, so a damaged header cannot make it allocate a
// huge buffer. A claim below boot::Size or above kMaxBootBlockBytes fails. qUncompress gives an
// empty array on a bad stream, which then fails the size test after it.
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
