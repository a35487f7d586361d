/*
 * Sets up disk images and runs synthetic and real image jobs for the engine tests. A pseudo-random
 * source partition and an empty target are built once into a cached fixture, copied per test
 * folder, and exposed as letters S and T through process environment variables. JobWatcher objects
 * form a newest-first chain through a file-level pointer, and AttachAll lets every live watcher
 * hook a job's log and state signals. SyntheticBackup writes a body made of a count, a directory
 * of offset/length pairs and one data set per entry, which SyntheticRestore reads back along the
 * image chain, keeping the first bytes found per offset. The remaining helpers dump a volume's
 * data-set headers, run an NTFS backup with a chosen header and version, and rewrite a version-4
 * image into the version-3 layout.
 */
#include "base_helpers.h"

#include "diskimagebuilder.h"
#include "disk/disklist.h"
#include "disk/volumedevice.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/streamitems.h"
#include "engine/image/imagefile.h"
#include "engine/wantedimage.h"
#include "ondisk/ntfslayout.h"
#include "ondisk/runlist.h"
#include "platform/platform.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QtEndian>
#include <cstring>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace basetest {

namespace {

#pragma pack(push, 1)
// Packed to 16 bytes so that its memory layout is written and read as-is in the synthetic body's
// directory; DumpVolume skips count times its size.
struct DirEntry {
    qint64 offset;
    qint64 length;
};
#pragma pack(pop)

// An existing fixture is reused only if its size is exactly kDiskSize. Otherwise it is built under
// a name carrying the process id, so concurrent test processes each build their own file, and then
// renamed into place.
QString BuildCachedDisk()
{
    const QString path = testenv::fixtureDir() + QStringLiteral("/engine-base-disk.img");
    if (QFileInfo(path).size() == kDiskSize)
        return path;
    const QString tmp = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    // Source partition: deterministic pseudo-random bytes; target: zeros.
    const QString table = QStringLiteral("label: dos\nstart=%1, size=%2, type=7\nstart=%3, size=%4, type=7\n")
                              .arg(kSourceStart / 512)
                              .arg(kSourceLength / 512)
                              .arg(kTargetStart / 512)
                              .arg(kTargetLength / 512);
    // A fixed seed gives every build the same source bytes.
    if (!diskimg::makeSparse(tmp, kDiskSize) || !diskimg::fillRandom(tmp, kSourceStart, kSourceLength, 20261214) ||
        !diskimg::partition(tmp, table))
        return QString();
    // QFile::rename does not replace an existing file, so a stale fixture of the wrong size is
    // removed first. If the rename still fails, a file of the right size found at path is used.
    QFile::remove(path);
    if (!QFile::rename(tmp, path))
        return QFileInfo(path).size() == kDiskSize ? path : QString();
    return path;
}

} // namespace

QString SetUpDisk(const QString& folder)
{
    const QString cached = BuildCachedDisk();
    if (cached.isEmpty())
        return QString();
    const QString disk = folder + QStringLiteral("/disk.img");
    QFile::remove(disk);
    QProcess cp;
    // --sparse=always keeps the copy sparse, like the fixture; the copy gets 60 s, and a timeout
    // or a nonzero exit returns an empty string.
    cp.start(QStringLiteral("/bin/cp"), {QStringLiteral("--sparse=always"), cached, disk});
    if (!cp.waitForFinished(60000) || cp.exitCode() != 0)
        return QString();
    qputenv("TAMSOR_DISKS", QFile::encodeName(disk));
    // S is the first partition of disk 0 (the source) and T the second (the target).
    qputenv("TAMSOR_LETTERS", "S=0:1,T=0:2");
    PlatReloadDisks();
    return disk;
}

QByteArray ReadDisk(const QString& disk, qint64 offset, qint64 length)
{
    return diskimg::readBytes(disk, offset, length);
}

QByteArray HashRange(const QString& disk, qint64 offset, qint64 length)
{
    return diskimg::sha256(disk, offset, length);
}

// Lowers the soft file-size limit and ignores SIGXFSZ, so that a write past the limit fails with
// an error instead of ending the process. m_ok records whether setrlimit succeeded.
FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0)
        return;
    m_oldCur = lim.rlim_cur;
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    lim.rlim_cur = rlim_t(bytes);
    m_ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

// Puts back the soft limit and the SIGXFSZ handler saved by the constructor.
FileSizeLimit::~FileSizeLimit()
{
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0) {
        lim.rlim_cur = rlim_t(m_oldCur);
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    signal(SIGXFSZ, m_oldHandler);
}

// Maps each path relative to folder to "<dir>", "<special>" or the hex SHA-256 of its content. A
// symlink to a directory is passed to stat, which follows it, so it reads "<special>". A file that
// cannot be opened gets the digest of no bytes.
QMap<QString, QByteArray> FolderState(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            out.insert(rel, QByteArray("<dir>"));
            continue;
        }
        // A FIFO or device is never opened: a FIFO would wait for a writer.
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            out.insert(rel, QByteArray("<special>"));
            continue;
        }
        QFile f(path);
        QCryptographicHash h(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
        out.insert(rel, h.result().toHex());
    }
    return out;
}

namespace {
// Head of the newest-first chain of live watchers, linked through m_pPrevious.
JobWatcher* s_liveWatcher = nullptr;
} // namespace

JobWatcher::JobWatcher() : m_pPrevious(s_liveWatcher)
{
    s_liveWatcher = this;
}

JobWatcher::~JobWatcher()
{
    for (const auto& c : m_conns)
        QObject::disconnect(c);
    // Pops only when this watcher is the head, restoring the one created before it.
    if (s_liveWatcher == this)
        s_liveWatcher = m_pPrevious;
}

void JobWatcher::AttachAll(EngineJob* job)
{
    // Each watcher on the chain attaches to job, newest first.
    for (JobWatcher* w = s_liveWatcher; w; w = w->m_pPrevious)
        w->Attach(job);
}

void LogCatcher::Attach(EngineJob* job)
{
    // Direct: lines of a job on another thread land here in order, at once.
    m_conns << QObject::connect(job, &EngineJob::sigLogText, job,
                                [this](QString text, int level) { lines.append({text, level}); },
                                Qt::DirectConnection);
    m_conns << QObject::connect(job, &EngineJob::sigProcState, job, [this](QString s) { states << s; },
                                Qt::DirectConnection);
}



bool LogCatcher::Has(const QString& text, int level) const
{
    // True only for a line with exactly this text and this level.
    for (const LogLine& l : lines) {
        if (l.text == text && l.level == level)
            return true;
    }
    return false;
}

bool LogCatcher::Contains(const QString& part, int level) const
{
    for (const LogLine& l : lines) {
        // Matches a substring; a negative level accepts any level.
        if (l.text.contains(part) && (level < 0 || l.level == level))
            return true;
    }
    return false;
}

int LogCatcher::Count(const QString& text) const
{
    int n = 0;
    // Counts lines with exactly this text, whatever their level.
    for (const LogLine& l : lines)
        n += l.text == text ? 1 : 0;
    return n;
}

QString LogCatcher::Dump() const
{
    QStringList out;
    for (const LogLine& l : lines)
        out << QStringLiteral("[%1] %2").arg(l.level).arg(l.text);
    return out.join(QLatin1Char('\n'));
}

// Writes the header records, then an end record with fixed cluster and sector sizes and made-up
// MFT positions, a 512-byte boot block, and the body. The body is a count, the directory, and one
// data set per spec whose bytes are read from the device in pieces of pieceSize.
// countedBeforeEachSet is added to m_llVolumeBytes before each set, and any failing step returns
// false at once.
bool SyntheticBackup::Run(const QString& partition, const QString& imagePath, ImageHeader header,
                          BackupOptions options, const QVector<SetSpec>& sets, int pieceSize,
                          qint64 countedBeforeEachSet)
{
    DiskLocation disk;
    PartitionRecord part;
    // An empty partition string gives a null letter.
    part.chLetter = partition.isEmpty() ? QChar() : partition.at(0);
    part.byFsType = qint8(fsType);
    if (!CreateImage(partition, imagePath))
        return false;
    WriteHeader(header);
    WriteOptions(options);
    WriteDiskLocation(disk);
    WritePartitionRecord(part);
    m_nCompressLevel = options.byCompressLevel;

    m_EndRecord.dwClusterSize = 4096;
    m_EndRecord.dwBytesPerSector = 512;
    m_EndRecord.llMftInfoPos = fakeMftInfoPos;
    m_EndRecord.llMftNumbersPos = fakeMftInfoPos + 1;
    // A stand-in boot block, so that its position is set in volume 0 only.
    m_EndRecord.llBootBlockPos = m_pImage->Pos();
    QByteArray boot(512, '\xB0');
    m_pImage->WriteRaw(boot.constData(), boot.size());

    m_EndRecord.llBodyPos = m_pImage->Pos();
    const qint32 count = sets.size();
    // The count is stored as four bytes in host order; ReadBody reads it back the same way.
    m_pImage->WriteRaw(reinterpret_cast<const char*>(&count), 4);
    for (const SetSpec& s : sets) {
        DirEntry e{s.offset, s.length};
        m_pImage->WriteRaw(reinterpret_cast<const char*>(&e), sizeof e);
    }
    m_llVolumeBytes = 0;

    for (const SetSpec& s : sets) {
        m_llVolumeBytes += countedBeforeEachSet;
        DataSetWriter writer = MakeDataSetWriter();
        if (!writer.Begin(false))
            return false;
        qint64 done = 0;
        while (done < s.length) {
            // Pieces are pieceSize except the last; for example, a length of 10000 with pieceSize
            // 4096 reads 4096, 4096 and 1808.
            const int n = int(qMin<qint64>(pieceSize, s.length - done));
            if (m_pDevice->ReadAt(s.offset + done, m_pBuffer, n) != n) {
                LogText(QStringLiteral("synthetic: read source failed"), 2);
                return false;
            }
            if (!writer.Write(m_pBuffer, quint32(n)))
                return false;
            if (!m_Job.Progress(n))
                return false;
            done += n;
        }
        if (!writer.Finish())
            return false;
    }
    m_EndRecord.bLastVolume = 1;
    if (!WriteEndRecord())
        return false;
    return CloseImage();
}

bool SyntheticRestore::ReadBody(bool writeTarget)
{
    qint32 count = 0;
    // A count outside 0..10000 is treated as a damaged body.
    if (m_pImage->ReadRaw(reinterpret_cast<char*>(&count), 4) != 4 || count < 0 || count > 10000)
        return false;
    QVector<DirEntry> dir(count);
    for (DirEntry& e : dir) {
        if (m_pImage->ReadRaw(reinterpret_cast<char*>(&e), sizeof e) != int(sizeof e))
            return false;
    }
    // Each image visited along the chain is recorded with its compression level, newest first.
    imagesVisited << m_strImagePath;
    compressLevels << CurrentCompressLevel();
    for (const DirEntry& e : dir) {
        DataSetReader reader = MakeDataSetReader();
        if (!reader.Begin())
            return false;
        QByteArray bytes;
        for (;;) {
            // Each data set is read until Read returns 0; its total must then equal the
            // directory's length for that entry.
            const qint64 n = reader.Read(m_pBuffer, m_nBufferSize);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            bytes.append(m_pBuffer, int(n));
        }
        if (bytes.size() != e.length)
            return false;
        // The chain is walked from the newest image back, so the first image that gives an offset
        // wins. If levels 2 and 1 both hold offset A, level 1's copy is read but discarded.
        if (found.contains(e.offset))
            continue; // a newer image already gave these bytes
        found.insert(e.offset, bytes);
        if (writeTarget && m_pDevice->WriteAt(e.offset, bytes.constData(), bytes.size()) != bytes.size())
            return false;
    }
    // While the current image's level is above 0, the previous image is opened and its body read
    // in turn, down to level 0.
    if (m_Header.wLevel > 0) {
        if (!OpenPreviousImage())
            return false;
        return ReadBody(writeTarget);
    }
    return true;
}

bool SyntheticRestore::Run()
{
    if (!PreparePartition())
        return false;
    if (!LockPartition())
        return false;
    if (!m_pImage->Seek(m_EndRecord.llBodyPos, 0))
        return false;
    const bool ok = ReadBody(true);
    // The partition is unlocked whether ReadBody succeeded or not.
    UnlockPartition();
    return ok;
}

// Walks the whole chain without writing the target, so no lock is taken.
bool SyntheticRestore::Walk()
{
    if (!OpenImageFile())
        return false;
    if (!m_pImage->Seek(m_EndRecord.llBodyPos, 0))
        return false;
    return ReadBody(false);
}

// Records each asked path and the wanted-image text, which is empty when none is found. The next
// scripted answer replaces the path and 0 is returned; running out of answers, or an empty answer,
// returns -1.
int AnswerNextFile(QString* path, void* user)
{
    Answers* a = static_cast<Answers*>(user);
    a->questions << *path;
    WantedImage wanted;
    a->wanted << (FindWantedImage(*path, &wanted) ? WantedImageText(wanted) : QString());
    if (a->answers.isEmpty())
        return -1;
    const QString answer = a->answers.takeFirst();
    if (answer.isEmpty())
        return -1;
    *path = answer;
    return 0;
}

ImageHeader MakeHeader(qint64 chainId, qint64 time, int level, const QString& fileName, const QString& prev)
{
    ImageHeader h;
    h.wVersion = kImageVersion;
    h.llChainId = chainId;
    h.llTime = time;
    h.wLevel = quint16(level);
    h.strFileName = fileName;
    h.strPrevFileName = prev;
    return h;
}

BackupOptions MakeOptions(qint64 splitSize, int compressLevel)
{
    BackupOptions o;
    o.byCompressLevel = qint8(compressLevel);
    o.llSplitSize = splitSize;
    o.baPassword = QByteArray(kNoPassword);
    // The comment is stored as the qCompress form of an empty byte array.
    o.baComment = qCompress(QByteArray());
    return o;
}

// ok is set only when the data-set headers, each followed by its stored bytes, end exactly at the
// end record. Only volume 0 has the directory; its count must equal setsInVolume0Directory unless
// that is negative.
VolumeDump DumpVolume(const QString& path, int setsInVolume0Directory)
{
    VolumeDump d;
    ImageFile f;
    if (!f.Open(path, ImageOpenRead) || !f.VerifyHeader() || !f.CheckEndRecord())
        return d;
    f.ReadHeader(d.header);
    if (!f.ReadEndRecord(d.end))
        return d;
    const qint64 endPos = f.Size() - kVolumeEndRecordSize;
    if (!f.Seek(d.end.llBodyPos, 0))
        return d;
    if (d.header.wVolumeIndex == 0) {
        qint32 count = 0;
        f.ReadRaw(reinterpret_cast<char*>(&count), 4);
        if (setsInVolume0Directory >= 0 && count != setsInVolume0Directory)
            return d;
        f.Seek(qint64(count) * qint64(sizeof(DirEntry)), 1);
    }
    while (f.Pos() < endPos) {
        DataSetHeader h;
        if (!f.ReadDataSetHeader(h))
            return d;
        d.sets << h;
        if (!f.Seek(qint64(h.llStoredLength), 1))
            return d;
    }
    d.ok = f.Pos() == endPos;
    return d;
}

// A progress callback that stops the job with -1 once the file named by user exists, and returns 0
// before that.
int StopOnceFileExists(qint64, void* user)
{
    return QFile::exists(*static_cast<const QString*>(user)) ? -1 : 0;
}

bool BackupNtfs(const QString& path, const NtfsImageSpec& spec, ProgressFunc progress, void* user)
{
    OwnNtfsBackup b;
    b.SetCallbacks(progress, nullptr, user);
    if (!b.CreateImage(QStringLiteral("S:"), path))
        return false;
    ImageHeader h;
    h.wVersion = quint16(spec.version);
    h.llChainId = spec.chain;
    // A negative spec.time derives one from chain and level; for example, chain 5 at level 2 gives
    // 2005.
    h.llTime = spec.time >= 0 ? spec.time : spec.chain + spec.level * 1000;
    h.wLevel = quint16(spec.level);
    h.strFileName = path;
    h.strPrevFileName = spec.prev;
    BackupOptions o;
    o.byCompressLevel = qint8(spec.compress);
    o.llSplitSize = spec.split;
    o.baPassword = QByteArray(kNoPassword);
    DiskLocation d;
    PartitionRecord p;
    p.chLetter = QLatin1Char('S');
    p.byFsType = qint8(spec.fsType);
    p.llUsed = spec.used;
    p.baMbrSector = spec.mbr;
    // The partition's length, as the backup wizard records it.
    GetVolumeSize(QStringLiteral("S"), p.llLength);
    // An older version asked for is written in the layout of version 4
    // (the engine writes no older one; callers patch the number for 3).
    const QByteArray seam = qgetenv("TAMSOR_TEST_IMAGE_VERSION");
    if (spec.version < kFirstCheckedVersion)
        qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
    b.WriteHeader(h);
    b.WriteOptions(o);
    b.WriteDiskLocation(d);
    b.WritePartitionRecord(p);
    const bool ok = b.Backup();
    // The variable is put back as it was before, or removed if it was unset.
    if (seam.isNull())
        qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
    else
        qputenv("TAMSOR_TEST_IMAGE_VERSION", seam);
    return ok;
}

// Version 4 sets the variable to "4"; 5 and above clear it. Below 4 nothing is changed, and the
// destructor then restores nothing.
WrittenVersion::WrittenVersion(int version)
    : m_saved(qgetenv("TAMSOR_TEST_IMAGE_VERSION")), m_active(version >= 4)
{
    if (version == 4)
        qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
    else if (m_active)
        qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
}

WrittenVersion::~WrittenVersion()
{
    if (!m_active)
        return;
    if (m_saved.isNull())
        qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
    else
        qputenv("TAMSOR_TEST_IMAGE_VERSION", m_saved);
}

// Rewrites a single-volume, uncompressed image as the version-3 rules would
// have written it: attribute extents carry no data set.
bool WriteVersion3(const QString& from, const QString& to, int* dropped)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = in.readAll();
    // The first two bytes, big-endian, must hold version 4.
    if (all.size() < 2 || qFromBigEndian<quint16>(all.constData()) != 4)
        return false;
    VolumeEndRecord end;
    std::memcpy(&end, all.constData() + all.size() - kVolumeEndRecordSize, kVolumeEndRecordSize);
    // The MFT bitmap item: a byte count and the packed bytes.
    if (end.llMftBitmapPos <= 0 || end.llMftBitmapPos + 4 > all.size())
        return false;
    // The bitmap item is a 4-byte big-endian packed size followed by qCompress data holding one
    // bit per MFT record.
    const quint32 packedSize = qFromBigEndian<quint32>(all.constData() + end.llMftBitmapPos);
    const QByteArray bitmap = qUncompress(all.mid(int(end.llMftBitmapPos) + 4, int(packedSize)));
    if (bitmap.isEmpty())
        return false;
    // Everything before the body is copied as it is. The body is then a series of 4-byte record
    // numbers in host order, each followed by a 1024-byte record, ending at 0xFFFFFFFF.
    QByteArray out = all.left(int(end.llBodyPos));
    qint64 pos = end.llBodyPos;
    auto take = [&](qint64 n) { out += all.mid(int(pos), int(n)); pos += n; };
    for (;;) {
        quint32 number;
        std::memcpy(&number, all.constData() + pos, 4);
        take(4);
        if (number == 0xFFFFFFFF)
            break;
        QByteArray rec = all.mid(int(pos), 1024);
        take(1024);
        // Bit number % 8 of byte number / 8; for example, record 13 is bit 5 of byte 1.
        const bool inUse = (uchar(bitmap.at(int(number / 8))) >> (number % 8)) & 1;
        if (!rec.startsWith("FILE") || !inUse)
            continue;
        if (!ntfs::ApplyFixups(reinterpret_cast<uchar*>(rec.data()), 1024))
            return false;
        ntfs::FileRecord fr(rec.data(), 1024);
        ntfs::SwapFileRule rule(4);
        const ntfs::SwapFileKind kind = rule.Observe(number, fr);
        ntfs::AttributeWalker w(fr);
        ntfs::Attribute a;
        while (w.Next(&a)) {
            if (!a.isNonResident())
                continue;
            const bool data = a.type() == ntfs::kAttrData;
            // These non-resident attributes have nothing in the body, so no bytes are consumed for
            // them: all of record 8, data and bitmap of record 0, data of records 1 and 6, and
            // data of a file the swap rule flags.
            if (number == 8 || (number == 0 && (data || a.type() == ntfs::kAttrBitmap))
                || (data && (number == 1 || number == 6)) || (data && kind != ntfs::SwapFileKind::None))
                continue;
            // Record 7's data is a 4-byte big-endian length followed by that many bytes, copied
            // over unchanged.
            if (data && number == 7) {
                quint32 len;
                std::memcpy(&len, all.constData() + pos, 4);
                take(4 + qFromBigEndian(len));
                continue;
            }
            if (!AttributeHasDataSet(a, number, 4))
                continue;
            DataSetHeader h;
            std::memcpy(&h, all.constData() + pos, sizeof h);
            // Only the extent starting at VCN 0 keeps its data set. Later extents are skipped over
            // (10 bytes plus the stored length) and counted in *dropped.
            if (a.lowestVcn() != 0) {
                pos += 10 + qint64(h.llStoredLength);
                ++*dropped;
            } else {
                take(10 + qint64(h.llStoredLength));
            }
        }
    }
    // The bytes after the record list are kept, the end record is appended unchanged, and the
    // first two bytes are set to big-endian 3.
    out += all.mid(int(pos), all.size() - int(pos) - kVolumeEndRecordSize);
    out += QByteArray(reinterpret_cast<const char*>(&end), kVolumeEndRecordSize);
    out[0] = 0;
    out[1] = 3;
    QFile o(to);
    return o.open(QIODevice::WriteOnly) && o.write(out) == out.size();
}

} // namespace basetest
