#include "engine/ntfs/ntfsrestore.h"

#include "engine/ntfs/resfilerecord.h"
#include "disk/disklist.h"
#include "disk/volumedevice.h"
#include "ondisk/ntfslayout.h"
#include "engine/image/recordstream.h"
#include "engine/datasetprefetch.h"
#include "engine/datasettester.h"
#include "engine/ntfs/streamitems.h"
#include "ondisk/runlist.h"
#include "engine/ntfs/mftinfolist.h"

#include <QBitArray>
#include <QElapsedTimer>
#include <QObject>
#include <cstring>
#include <new>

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
    delete[] m_pRecord;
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

// Reads the chain's record streams as RestorePartition and CResFileRecord
// do, with nothing written: the same records in the same order, each image's
// own bitmap, swap-file rule and level, and the data sets where the restore
// meets them. Sets of records the restore passes over (restored from a newer
// image, left out) are passed over here too. It reads no member of the
// restore: everything it needs is handed in when it starts.
void CPartNtfsRestore::PrefetchWalk(DataSetPrefetch& ahead, quint32 newestCount, quint32 recordSize,
                                    const QSet<qint32>& excluded)
{
    QBitArray restored;
    restored.resize(int(newestCount));
    QByteArray record(int(recordSize), 0);
    uchar* rec = reinterpret_cast<uchar*>(record.data());
    ImageFile& file = ahead.File();
    for (int image = 0; image < ahead.ImageCount(); ++image) {
        ImageRecords r;
        if (!ahead.OpenImage(image, r))
            return;
        const VolumeEndRecord& end = r.end;
        const int level = r.options.byCompressLevel;
        const int version = int(r.header.wVersion);
        const qint64 cs = end.dwClusterSize;
        if (end.dwRecordSize != recordSize || cs <= 0)
            return;
        QByteArray bitmap;
        MftNumberList numbers;
        if (ReadMftBitmapAt(file, end.llMftBitmapPos, &bitmap) != MftBitmapRead::Ok
            || !file.Seek(end.llMftNumbersPos, 0) || file.ReadMftNumbers(numbers).HasError())
            return;
        const quint32 imageCount = end.dwRecordCount;
        const quint32 limit = qMin(imageCount, newestCount);
        RecordStreamReader stream(&file, numbers, imageCount, recordSize);
        if (!stream.Begin(end.llBodyPos))
            return;
        ntfs::SwapFileRule swapRule(version);
        while (stream.Count() < limit) {
            if (ahead.Stopped())
                return;
            quint32 number = 0;
            const RecordStreamReader::Step step = stream.Next(number, record.data());
            if (step == RecordStreamReader::Step::Error)
                return;
            if (step == RecordStreamReader::Step::End)
                break;
            bool wanted = number < newestCount && !restored.testBit(int(number));
            if (wanted)
                restored.setBit(int(number));
            ntfs::FileRecord fr(record.data(), recordSize);
            if (!fr.hasFileMagic() || !MftRecordInUse(bitmap, number))
                continue;
            if (!ntfs::ApplyFixups(rec, recordSize))
                return;
            const ntfs::SwapFileKind kind = swapRule.Observe(number, fr);
            const quint64 base = fr.baseRecord();
            if (number >= ntfs::kFirstUserRecord
                && (excluded.contains(qint32(number))
                    || (base != 0 && ntfs::RefNumber(base) != 0 && excluded.contains(qint32(ntfs::RefNumber(base))))))
                wanted = false;
            ntfs::AttributeWalker walker(fr);
            ntfs::Attribute a;
            while (walker.Next(&a)) {
                if (a.isNonResident()) {
                    const StreamItem item = AttributeStreamItem(a, number, kind != ntfs::SwapFileKind::None);
                    if (item == StreamItem::BootBlock && a.allocatedSize() != 0) {
                        QByteArray block;
                        if (file.ReadBytes(block).HasError())
                            return;
                    } else if (item == StreamItem::DataSet && AttributeHasDataSet(a, number, version)) {
                        // The contents are the attribute's allocated clusters.
                        QVector<RunPair> runs;
                        qint64 clusters = 0;
                        if (DecodeRunList(a, RunListTolerance::Strict, runs, number))
                            for (const RunPair& run : std::as_const(runs))
                                if (!run.isHole() && run.length > 0)
                                    clusters += run.length;
                        if (!ahead.DataSet(wanted, clusters * cs, level))
                            return;
                    }
                }
            }
            // The restore meets a broken record itself and says so.
            if (!walker.ok())
                return;
        }
    }
}

// Before the format: reads every image of the chain as the restore will (the
// same records in the same order, across the same volumes, each image by its
// own version's rules) and tests everything stored there against its check
// value: the records of the stream, $Boot's block, every frame of every data
// set and the stream's end mark. Nothing is decoded or written. The data
// sets are tested on worker threads (DataSetTester) while this walk passes
// over them, reading only their frame headers. In an image without check
// values the structure is followed as far as the restore would: records in
// step with the number list, their fix-ups and attribute headers, the data
// sets' headers and lengths. What would stop the restore here fails it now,
// in the restore's words, with the damage named.
bool CPartNtfsRestore::TestChain()
{
    // Test seam: TAMSOR_TEST_NO_CHAIN_TEST=1 leaves this test out, for the
    // bench that weighs what it costs.
    if (qEnvironmentVariableIntValue("TAMSOR_TEST_NO_CHAIN_TEST") == 1)
        return true;
    ShowProcState(QObject::tr("Checking image file ..."));
    const QVector<QStringList> chain = ChainVolumes();
    const quint32 newestCount = m_nRecordCount;
    const quint32 recordSize = m_nRecordSize;
    ImageFile file;
    DataSetTester tester;
    int image = 0;
    int volume = 0;
    VolumeEndRecord end;
    // A set the workers found wrong lies before whatever the walk met since:
    // it is the one reported.
    auto fail = [&](const QString& text) {
        DataSetTester::Failure set;
        if (!tester.Finish(&set)) {
            const QString why = !set.volumeFault.isEmpty() ? set.volumeFault
                                                           : NtfsRecordReader::DataSetFaultText(set.error, set.tag);
            if (!why.isEmpty())
                LogText(why, LOG_ERROR);
            if (set.damageAt >= 0) {
                ImageFile damaged;
                damaged.Open(set.damageFile, ImageOpenRead);
                damaged.MarkDamaged(set.damageAt);
                ReportDamage(&damaged);
            }
            return false;
        }
        if (!text.isEmpty())
            LogText(text, LOG_ERROR);
        ReportDamage(&file);
        return false;
    };
    // Volume `index` of the image being read, as CheckChain found it.
    auto open = [&](int index) {
        // Past the volumes found (a frame marked continued in the last one),
        // the failure names the volume that would have to follow.
        const bool found = index < chain.value(image).size();
        const QString path = found ? chain[image][index] : VolumePath(chain.value(image).value(0), index);
        ImageRecords r;
        const VolumeCheck check = found ? file.OpenVolume(path, r) : VolumeCheck::OpenFailed;
        if (check == VolumeCheck::OpenFailed)
            return fail(QObject::tr("Open %1 file failed!").arg(path));
        if (check != VolumeCheck::Ok || int(r.header.wVolumeIndex) != index)
            return fail(QObject::tr("Your select image file%1 is invalide ").arg(path));
        end = r.end;
        return true;
    };
    auto nextVolume = [&] {
        if (!open(volume + 1))
            return false;
        ++volume;
        return file.Seek(end.llBodyPos, 0) || fail(QObject::tr("Seek image file failed!"));
    };
    // The Cancel button is heard through the progress callback, at once and
    // then every tenth of a second; no work is reported, the bar is for the
    // restore.
    QElapsedTimer sinceAsked;
    auto stopped = [&] {
        if (sinceAsked.isValid() && sinceAsked.elapsed() < 100)
            return false;
        sinceAsked.start();
        return !ReportProgress(0, QObject::tr("User cancel restore partition!"));
    };

    QBitArray restored;
    restored.resize(int(newestCount));
    QByteArray record(int(recordSize), 0);
    char* const rec = record.data();
    // One reader passes over every set: its buffer serves them all.
    DataSetReader passer(&file, nextVolume);
    for (image = 0; image < chain.size(); ++image) {
        QVector<DataSetTester::Volume> volumes;
        for (int i = 0; i < chain[image].size(); ++i) {
            if (!open(i))
                return false;
            volumes.append(DataSetTester::Volume{chain[image][i], end.llBodyPos});
        }
        volume = 0;
        if (!open(0))
            return false;
        const quint16 version = file.Version();
        const bool checked = file.Checked();
        tester.BeginImage(volumes, version);
        QByteArray bitmap;
        if (ReadMftBitmapAt(file, end.llMftBitmapPos, &bitmap) != MftBitmapRead::Ok)
            return fail(QObject::tr("The $MFT bitmap of %1 is damaged!").arg(file.Name()));
        QByteArray packed;
        MftNumberList numbers;
        if (!file.Seek(end.llMftNumbersPos, 0) || file.ReadMftNumbers(numbers).HasError())
            return fail(QObject::tr("The MFT number list of %1 is damaged!").arg(file.Name()));
        const quint32 imageCount = end.dwRecordCount;
        const quint32 limit = qMin(imageCount, newestCount);
        RecordStreamReader stream(&file, numbers, imageCount, recordSize);
        if (!stream.Begin(end.llBodyPos))
            return fail(stream.Error());
        ntfs::SwapFileRule swapRule(version);
        bool ended = false;
        while (stream.Count() < limit) {
            if (stopped())
                return false;
            if (tester.Failed())
                return fail(QString());
            quint32 number = 0;
            const RecordStreamReader::Step step = stream.Next(number, rec);
            if (step == RecordStreamReader::Step::Error)
                return fail(stream.Error());
            if (step == RecordStreamReader::Step::End) {
                ended = true;
                break;
            }
            const bool restoring = number < newestCount && !restored.testBit(int(number));
            if (restoring)
                restored.setBit(int(number));
            ntfs::FileRecord fr(rec, recordSize);
            if (!fr.hasFileMagic() || !MftRecordInUse(bitmap, number))
                continue;
            QString why;
            if (!ntfs::ApplyFixups(reinterpret_cast<uchar*>(rec), recordSize, &why))
                return fail(QObject::tr("MFT record %1 is damaged: %2!").arg(number).arg(why));
            const ntfs::SwapFileKind kind = swapRule.Observe(number, fr);
            const QString fault = NtfsRecordReader::RecordHeaderFault(fr, recordSize, number);
            if (!fault.isEmpty())
                return fail(fault);
            const quint64 base = fr.baseRecord();
            ntfs::AttributeWalker walker(fr);
            ntfs::Attribute a;
            while (walker.Next(&a)) {
                if (!a.isNonResident())
                    continue;
                // $Boot's data becomes the target's boot sector: its block is
                // judged as the restore will judge it.
                if (restoring && number == ntfs::kMftBoot && a.type() == ntfs::kAttrData
                    && !(base != 0 && ntfs::RefNumber(base) == ntfs::kMftMft && a.name().isEmpty())) {
                    if (file.Pos() != end.llBootBlockPos)
                        return fail(QObject::tr("boot code position is different!"));
                    file.ReadBytes(packed);
                    if (file.HasError())
                        return fail(QObject::tr("Read image file failed!"));
                    QByteArray boot;
                    const QString bootFault = NtfsRecordReader::BootBlockFault(packed, a.allocatedSize(), &boot);
                    if (!bootFault.isEmpty())
                        return fail(bootFault);
                    continue;
                }
                const StreamItem item = AttributeStreamItem(a, number, kind != ntfs::SwapFileKind::None);
                if (item == StreamItem::BootBlock && a.allocatedSize() != 0) {
                    if (file.ReadBytes(packed).HasError())
                        return fail(QObject::tr("Read image file failed!"));
                } else if (item == StreamItem::DataSet && AttributeHasDataSet(a, number, version)) {
                    const int setVolume = volume;
                    const qint64 setPos = file.Pos();
                    // Checked sets: only the frame headers here, the bytes
                    // on the workers. Others have only headers to judge.
                    const bool passed = checked ? passer.BeginHeld() && passer.Skip(DataSetReader::SkipMode::Pass)
                                                : passer.Begin() && passer.Skip(DataSetReader::SkipMode::Test);
                    if (!passed)
                        return fail(NtfsRecordReader::DataSetFaultText(passer.LastError(), number));
                    if (checked)
                        tester.Add(setVolume, setPos, number, volume == setVolume ? file.Pos() - setPos : 1 << 20);
                }
            }
            if (!walker.ok())
                return fail(QObject::tr("MFT record %1 is damaged: %2!").arg(number).arg(walker.error()));
        }
        if (!ended && stream.Count() == quint32(numbers.size())) {
            quint32 number = 0;
            if (stream.Next(number, rec) != RecordStreamReader::Step::End)
                return fail(stream.Error().isEmpty() ? QObject::tr("Invalide image file!") : stream.Error());
        }
    }
    return tester.Finish(nullptr) || fail(QString());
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
    if (!NtfsListsInside(end, file.Size()))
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
        PrefetchWalk(ahead, count, size, excluded);
    });

    // Everything the restore will read is tested before the format, while
    // the read-ahead gets the first sets ready.
    if (!TestChain())
        return false;
    if (!PreparePartition() || !InitFromEndRecord())
        return false;
    m_pRecord = new (std::nothrow) char[m_nRecordSize];
    if (!m_pRecord) {
        LogText(QObject::tr("Allocate memory failed!"), LOG_ERROR);
        return false;
    }
    ShowProcState(QObject::tr("Restoring partition ..."));

    // Locked before the record writer exists: it writes through the device
    // that the lock holds.
    if (!LockPartition())
        return false;
    RestoreRecordsInput input;
    input.recordCount = m_nRecordCount;
    input.excluded = &m_setExcluded;
    input.keptBitmap = &m_baKeptBitmap;
    CResFileRecord records(*this, Target(), input);
    if (!records.AllocRecordCache())
        return false;
    LogText(QObject::tr("Mft counts = %1").arg(m_nRecordCount), LOG_NOTICE);
    QBitArray restored;
    restored.resize(int(m_nRecordCount));
    ShowProcState(QObject::tr("Start restore files ..."));

    const quint32 newestCount = m_nRecordCount;
    bool newest = true;
    for (;;) {
        if (!records.InitDecompressor()) {
            LogText(QObject::tr("Initialize decompress failed!"), LOG_ERROR);
            return false;
        }
        records.BeginImage(CurrentVersion());
        if (!records.ReadMftBitmap())
            return false;
        if (newest)
            m_baKeptBitmap = records.MftBitmap();
        MftNumberList numbers;
        if (!records.ReadNumberList(numbers))
            return false;
        const quint32 imageCount = m_EndRecord.dwRecordCount;
        const quint32 limit = qMin(imageCount, newestCount);
        RecordStreamReader stream(m_pImage, numbers, imageCount, m_nRecordSize);
        if (!stream.Begin(m_EndRecord.llBodyPos)) {
            LogText(stream.Error(), LOG_ERROR);
            return false;
        }
        bool ended = false;
        while (stream.Count() < limit) {
            quint32 number = 0;
            const RecordStreamReader::Step step = stream.Next(number, m_pRecord);
            if (step == RecordStreamReader::Step::Error) {
                LogText(stream.Error(), LOG_ERROR);
                return false;
            }
            if (step == RecordStreamReader::Step::End) {
                ended = true;
                break;
            }
            m_nMftNo = number;
            bool ok;
            if (number >= newestCount || restored.testBit(int(number))) {
                ok = records.SkipRecordData(number, m_pRecord);
            } else {
                ok = records.RestoreRecord(number, m_pRecord, IsExcluded(number));
                restored.setBit(int(number));
            }
            if (!ok)
                return false;
        }
        // An image read to its last record is read to its end mark too, so
        // that no stored byte of it goes unchecked.
        if (!ended && stream.Count() == quint32(numbers.size())) {
            quint32 number = 0;
            if (stream.Next(number, m_pRecord) != RecordStreamReader::Step::End) {
                LogText(stream.Error().isEmpty() ? QObject::tr("Invalide image file!") : stream.Error(), LOG_ERROR);
                return false;
            }
        }
        newest = false;
        if (m_Header.wLevel == 0)
            break;
        if (!OpenPreviousImage())
            return false;
    }
    StopPrefetch();

    if (!records.FlushMftRecords()) {
        LogText(WithReason(QObject::tr("Flash MFT record failed!"), m_pDevice->ErrorText()), LOG_ERROR);
        return false;
    }
    if (!records.RemoveExcludedEntries())
        return false;
    ShowProcState(QObject::tr("Finish restore files!"));
    ShowFileName(QString());
    if (!records.WriteMftBitmap(m_baKeptBitmap) || !records.WriteVolumeBitmap() || !records.WriteMftMirror()) {
        if (!Cancelled())
            LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
        return false;
    }
    if (!ReportDamage())
        return false;
    if (!m_pDevice->Flush()) {
        LogText(WritePartitionFailedText(*m_pDevice), LOG_ERROR);
        return false;
    }
    SendEnd();

    const bool sound = CheckTargetAndRestoreMbr();
    ShowProcState(QObject::tr("Finishing restore partition"));
    return sound;
}
