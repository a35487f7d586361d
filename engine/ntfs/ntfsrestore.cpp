#include "engine/ntfs/ntfsrestore.h"

#include "engine/ntfs/resfilerecord.h"
#include "disk/disklist.h"
#include "disk/volumedevice.h"
#include "ondisk/ntfslayout.h"
#include "engine/ntfs/chainprefetch.h"
#include "engine/ntfs/chaintest.h"
#include "engine/ntfs/chainwalk.h"
#include "engine/ntfs/mftinfolist.h"

#include <QObject>

namespace {

constexpr quint32 kMaxRecordCount = 1u << 28;
// The restore lays the MFT out behind the first 16 KiB; a target without room
// for that and this many clusters holds no NTFS volume worth formatting.
constexpr qint64 kMinTargetClusters = 512;

} // namespace

CPartNtfsRestore::CPartNtfsRestore(QString imagePath, QString target, EngineJob& job, bool restoreMbr)
    : CPartRestore(imagePath, target, job, restoreMbr)
{
}

CPartNtfsRestore::~CPartNtfsRestore()
{
    // The lookahead reads members of this object.
    StopPrefetch();
}

void CPartNtfsRestore::SetExcludeList(QList<qint32> list)
{
    m_lstExclude = list;
}

NtfsTarget CPartNtfsRestore::Target() const
{
    NtfsTarget t{*m_pDevice};
    t.clusterSize = m_nClusterSize;
    t.recordSize = m_nRecordSize;
    t.bytesPerSector = m_nBytesPerSector;
    t.volumeSize = m_llTargetSize;
    t.clusters = m_llTargetClusters;
    t.sectors = m_llTargetSectors;
    t.freeBytes = m_llFreeBytes;
    t.heads = m_nTargetHeads;
    t.formatted = m_bFormatted;
    return t;
}

// Everything the restore will read is tested before the format
// (NtfsChainTest).
bool CPartNtfsRestore::TestChain()
{
    // Test seam: TAMSOR_TEST_NO_CHAIN_TEST=1 leaves this test out, for the
    // bench that weighs what it costs.
    if (qEnvironmentVariableIntValue("TAMSOR_TEST_NO_CHAIN_TEST") == 1)
        return true;
    NtfsChainTest test(*this, m_nRecordCount, m_nRecordSize, m_setExcluded);
    return test.Run();
}

// Checks everything the restore will rely on in the first volume of one image
// of the chain (open in `file`); complaints are logged at `level`.
bool CPartNtfsRestore::CheckImageVolume(ImageFile& file, const ImageRecords& records, const QString& path, int level)
{
    auto refuse = [&](const QString& text) {
        LogText(text, level);
        // The volume being read reports its damage when the job ends.
        if (file.Damaged() && &file != m_pImage)
            LogText(file.DamageText(), level);
        return false;
    };
    const ImageHeader& header = records.header;
    const BackupOptions& options = records.options;
    const PartitionRecord& part = records.partition;
    const VolumeEndRecord& end = records.end;
    if (header.wVolumeIndex != 0)
        return refuse(QObject::tr("%1 is not the first volume of an image!").arg(path));
    if (part.byFsType != FS_NTFS)
        return refuse(QObject::tr("%1 does not hold an NTFS partition!").arg(path));
    if (options.byCompressLevel < 0 || options.byCompressLevel > 3)
        return refuse(QObject::tr("Invalide image file!"));
    if (end.dwClusterSize == 0 || end.dwRecordSize == 0 || end.dwBytesPerSector == 0)
        return refuse(QObject::tr("Invalide image file!"));
    const quint32 cs = end.dwClusterSize;
    if (cs < 512 || cs > 4096 || (cs & (cs - 1)) || end.dwBytesPerSector != 512)
        return refuse(QObject::tr("The image has %1-byte clusters and %2-byte sectors; only 512-byte sectors and "
                                  "clusters of 512 to 4096 bytes can be restored!")
                          .arg(cs).arg(end.dwBytesPerSector));
    if (end.dwRecordSize != 1024 || end.dwRecordCount == 0 || end.dwRecordCount > kMaxRecordCount)
        return refuse(QObject::tr("Invalide image file!"));
    const qint64 limit = file.Size() - kVolumeEndRecordSize;
    if (end.llMftBitmapPos <= 0 || end.llMftBitmapPos >= limit || end.llMftNumbersPos <= 0
        || end.llMftNumbersPos >= limit || end.llBodyPos <= 0 || end.llBodyPos > limit)
        return refuse(QObject::tr("Invalide image file!"));
    QByteArray bitmap;
    const MftBitmapRead read = ReadMftBitmapAt(file, end.llMftBitmapPos, &bitmap);
    if (read == MftBitmapRead::SeekFailed || read == MftBitmapRead::ReadFailed)
        return refuse(QObject::tr("Invalide image file!"));
    if (read != MftBitmapRead::Ok || qint64(bitmap.size()) * 8 < qint64(end.dwRecordCount))
        return refuse(QObject::tr("The $MFT bitmap of %1 is damaged!").arg(path));
    MftNumberList numbers;
    // A full image holds every record, and its restore reads exactly that many.
    if (!file.Seek(end.llMftNumbersPos, 0) || file.ReadMftNumbers(numbers).HasError() || numbers.isEmpty()
        || (header.wLevel == 0 && quint32(numbers.size()) != end.dwRecordCount))
        return refuse(QObject::tr("The MFT number list of %1 is damaged!").arg(path));
    for (int i = 0; i < numbers.size(); ++i) {
        if (numbers[i] < 0 || quint32(numbers[i]) >= end.dwRecordCount || (i && numbers[i] <= numbers[i - 1])
            || (header.wLevel == 0 && numbers[i] != i))
            return refuse(QObject::tr("The MFT number list of %1 is damaged!").arg(path));
    }
    // The restore does not need the info list, but a checked image is read
    // whole: a damaged entry there fails the restore before the target is touched.
    if (file.Checked() && PassImageMftInfoList(file, end) != qint64(end.dwRecordCount))
        return refuse(QObject::tr("Invalide image file!"));
    // Before version 6 no check value covers the body position: the stream
    // must start with the first listed record before the target is formatted.
    quint32 firstNumber = 0;
    if (!file.Seek(end.llBodyPos, 0) || file.ReadRaw(reinterpret_cast<char*>(&firstNumber), 4) != 4
        || firstNumber != quint32(numbers[0]))
        return refuse(QObject::tr("The record stream of %1 is out of step with its MFT number list!").arg(path));
    return true;
}

// The given image, the target's size, then every volume and older image of
// the chain are checked before anything touches the target.
bool CPartNtfsRestore::CheckImageAndTarget()
{
    if (!OpenImageFile() || !CheckImageVolume(*m_pImage, m_Given, m_strImagePath, LOG_ERROR))
        return false;
    m_pImage->Close();
    const PartitionRecord& part = m_Partition;
    const VolumeEndRecord& end = m_EndRecord;

    VolumeDevice target;
    if (!target.Open(m_strTarget)) {
        LogText(QObject::tr("Open partition %1 failed!").arg(m_strTarget), LOG_ERROR);
        return false;
    }
    const qint64 size = target.Size();
    target.Close();
    const qint64 minimum = qMax<qint64>(part.llUsed, ClusterAllocator::kMftStartBytes + kMinTargetClusters * qint64(end.dwClusterSize));
    if (size < minimum) {
        LogText(QObject::tr("The target partition %1 (%2 bytes) is too small for the image (%3 bytes in use)!")
                    .arg(m_strTarget).arg(size).arg(part.llUsed), LOG_ERROR);
        return false;
    }
    // The given image was checked above (its info list read whole): the
    // chain's walk starts with it and checks only the older ones.
    return CheckChain(true, [this, given = true](ImageFile& f, const ImageRecords& records, const QString& path,
                                                 int level) mutable {
        if (given) {
            given = false;
            return true;
        }
        return CheckImageVolume(f, records, path, level);
    });
}

bool CPartNtfsRestore::ReadTargetGeometry()
{
    if (!m_pDevice->Seek(0, 2)) {
        LogText(QObject::tr("Seek partition to end failed!"), LOG_ERROR);
        return false;
    }
    m_llTargetSize = m_pDevice->Pos();
    if (m_bFormatted) {
        // The format chose the layout; the restore needs the image's sizes.
        uchar sector[512];
        ntfs::BootSector bs;
        QString why;
        if (!m_pDevice->Seek(0, 0) || m_pDevice->Read(sector, 512) != 512) {
            LogText(QObject::tr("Read dbr failed!"), LOG_ERROR);
            return false;
        }
        if (!ntfs::ParseBootSector(sector, 512, &bs, &why) || bs.bytesPerSector != m_nBytesPerSector
            || bs.clusterSize != m_nClusterSize) {
            LogText(QObject::tr("The formatted partition has %1-byte sectors and %2-byte clusters, the image "
                                "needs %3 and %4!")
                        .arg(bs.bytesPerSector).arg(bs.clusterSize).arg(m_nBytesPerSector).arg(m_nClusterSize),
                    LOG_ERROR);
            return false;
        }
        m_llTargetSectors = bs.totalSectors;
    } else {
        // The last sector keeps the backup boot sector.
        m_llTargetSectors = m_llTargetSize / m_nBytesPerSector - 1;
    }
    if (m_llTargetSectors <= 0 || m_llTargetSectors * m_nBytesPerSector > m_llTargetSize) {
        LogText(QObject::tr("The target partition is too small!"), LOG_ERROR);
        return false;
    }
    m_llTargetClusters = m_llTargetSectors * m_nBytesPerSector / m_nClusterSize;
    return true;
}

bool CPartNtfsRestore::InitFromEndRecord()
{
    m_nClusterSize = m_EndRecord.dwClusterSize;
    m_nBytesPerSector = m_EndRecord.dwBytesPerSector;
    // The record count and size were set before the read-ahead started
    // (RestoreAll), from this same end record: they are not written again.
    m_llUsedBytes = m_Partition.llUsed;
    if (!ReadTargetGeometry())
        return false;
    m_llFreeBytes = qMax<qint64>(0, m_llTargetSize - m_llUsedBytes);
    if (!m_pDevice->Seek(0, 0)) {
        LogText(QObject::tr("Seek partition to start failed!"), LOG_ERROR);
        return false;
    }
    m_byCompressLevel = quint8(m_Options.byCompressLevel);
    return true;
}

// A folder left out takes everything below it along (as the image's info list
// says), so that no restored file is left without its folder.
bool CPartNtfsRestore::ExtendExcludeList()
{
    m_setExcluded.clear();
    for (qint32 n : std::as_const(m_lstExclude)) {
        if (n >= qint32(ntfs::kFirstUserRecord))
            m_setExcluded.insert(n);
        else if (n >= 0)
            LogText(QObject::tr("MFT record %1 is a system file and is restored.").arg(n), LOG_WARNING);
    }
    if (m_setExcluded.isEmpty() || m_EndRecord.llMftInfoPos <= 0)
        return true;
    ImageFile file;
    if (!file.Open(m_strImagePath, ImageOpenRead) || !file.Seek(m_EndRecord.llMftInfoPos, 0))
        return true;
    file.SetHeader(m_Header);
    QVector<qint32> parent(int(m_nRecordCount), -1);
    for (quint32 i = 0; i < m_nRecordCount; ++i) {
        MftInfoRecord info;
        file.ReadMftInfo(info);
        // A damaged list could leave a file of a left-out folder behind.
        if (file.HasError())
            return ReportDamage(&file);
        if (info.nMftNo == qint32(i) && !info.strName.isNull())
            parent[int(i)] = info.nParentRef;
    }
    bool grew = true;
    while (grew) {
        grew = false;
        for (quint32 i = ntfs::kFirstUserRecord; i < m_nRecordCount; ++i) {
            const qint32 p = parent[int(i)];
            if (p >= qint32(ntfs::kFirstUserRecord) && p != qint32(i) && m_setExcluded.contains(p)
                && !m_setExcluded.contains(qint32(i))) {
                m_setExcluded.insert(qint32(i));
                grew = true;
            }
        }
    }
    return true;
}

bool CPartNtfsRestore::RestorePartition()
{
    const bool ok = HoldTarget() && RestoreAll();
    ReleaseTarget();
    return EndRestore(ReportDamage() && ok);
}

// The restore's visit of the chain: each record that no newer image holds
// is placed, written and cached; the others are passed over.
class CPartNtfsRestore::RestoreVisitor : public NtfsChainWalk::Visitor
{
public:
    RestoreVisitor(CPartNtfsRestore& owner, CResFileRecord& records) : m_Owner(owner), m_Records(records) {}

    bool OpenImage(int index, ImageFile** file, ImageRecords* records) override
    {
        return m_Owner.OpenChainImage(index, file, records);
    }
    bool BeginImage(const WalkImage& image, bool*) override
    {
        if (!m_Records.InitDecompressor()) {
            LogText(QObject::tr("Initialize decompress failed!"), LOG_ERROR);
            return false;
        }
        m_Records.BeginImage(image.version());
        // The newest image's bitmap becomes the MFT's.
        if (image.ordinal == 0)
            m_Owner.m_baKeptBitmap = image.bitmap;
        return true;
    }
    bool Record(WalkRecord& record) override
    {
        m_Owner.m_nMftNo = record.number;
        return record.restored ? m_Records.RestoreRecord(record) : m_Records.SkipRecordData(record);
    }
    bool Fault(const QString& why) override
    {
        LogText(why, LOG_ERROR);
        return false;
    }

private:
    CPartNtfsRestore& m_Owner;
    CResFileRecord& m_Records;
};

bool CPartNtfsRestore::RestoreAll()
{
    ShowProcState(QObject::tr("Initilize ..."));
    if (!CheckImageAndTarget() || !OpenImageFile())
        return false;
    // The read-ahead needs the image's own sizes and nothing of the target:
    // it starts before the format, and has the first sets ready when the
    // records come.
    m_nRecordCount = m_EndRecord.dwRecordCount;
    m_nRecordSize = m_EndRecord.dwRecordSize;
    if (m_nRecordSize == 0) {
        LogText(QObject::tr("File Record size is zero!"), LOG_ERROR);
        return false;
    }
    if (!ExtendExcludeList())
        return false;
    // The lookahead ends with this function, however it ends.
    const PrefetchScope prefetchScope{this};
    StartPrefetch([count = m_nRecordCount, size = m_nRecordSize, excluded = m_setExcluded](DataSetPrefetch& ahead) {
        PrefetchNtfsChain(ahead, count, size, excluded);
    });

    // Everything the restore will read is tested before the format, while
    // the read-ahead gets the first sets ready.
    if (!TestChain())
        return false;
    if (!PreparePartition() || !InitFromEndRecord())
        return false;
    ShowProcState(QObject::tr("Restoring partition ..."));

    // Locked before the record writer exists: it writes through the device
    // that the lock holds.
    if (!LockPartition())
        return false;
    RestoreRecordsInput input;
    input.recordCount = m_nRecordCount;
    input.keptBitmap = &m_baKeptBitmap;
    CResFileRecord records(*this, Target(), input);
    if (!records.AllocRecordCache())
        return false;
    LogText(QObject::tr("Mft counts = %1").arg(m_nRecordCount), LOG_NOTICE);
    ShowProcState(QObject::tr("Start restore files ..."));
    RestoreVisitor visitor(*this, records);
    NtfsChainWalk walk(m_nRecordCount, m_nRecordSize, &m_setExcluded);
    if (!walk.Run(visitor))
        return false;
    StopPrefetch();
    const QString extensions = walk.ExtensionFault();
    if (!extensions.isEmpty()) {
        LogText(extensions, LOG_ERROR);
        return false;
    }

    if (!records.FlushMftRecords()) {
        LogText(QObject::tr("Flash MFT record failed!"), LOG_ERROR);
        return false;
    }
    if (!records.RemoveExcludedEntries())
        return false;
    ShowProcState(QObject::tr("Finish restore files!"));
    ShowFileName(QString());
    if (!records.WriteMftBitmap(m_baKeptBitmap) || !records.WriteVolumeBitmap() || !records.WriteMftMirror()) {
        if (!Cancelled())
            LogText(QObject::tr("Write partition failed!"), LOG_ERROR);
        return false;
    }
    if (!ReportDamage())
        return false;
    if (!m_pDevice->Flush()) {
        LogText(QObject::tr("Write partition failed!"), LOG_ERROR);
        return false;
    }
    SendEnd();

    const bool sound = CheckTargetAndRestoreMbr();
    ShowProcState(QObject::tr("Finishing restore partition"));
    return sound;
}
