#include "partbackup.h"

#include "disk/volumedevice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

constexpr int kTransferBufferSize = 512 * 1024;

QString FileNamePart(const QString& path)
{
    return path.isEmpty() ? path : QFileInfo(path).fileName();
}

// Makes what was written to `path` (a file or a folder) durable.
bool SyncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || (folder && errno == EINVAL);
    ::close(fd);
    return ok;
}

// lstat: whether something (a link included) stands at `path`, and what.
bool PathStat(const QString& path, struct stat& st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The hidden name that stands for `finalPath` while its volume is written:
// it neither ends in ".bkp" nor shows in a folder listing, so no volume
// search, file dialog or user mistakes it for an image. `token` is the same
// for every volume of one backup.
QString TempBase(const QString& finalName)
{
    // A name near the system's limit leaves no room for the additions.
    if (QFile::encodeName(finalName).size() <= 200)
        return finalName;
    return QStringLiteral("tamsor-") +
        QString::fromLatin1(QCryptographicHash::hash(finalName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString TempVolumeName(const QString& finalName, const QString& token)
{
    return QLatin1Char('.') + TempBase(finalName) + QLatin1Char('.') + token + QStringLiteral(".part");
}

QString TempVolumePath(const QString& finalPath, const QString& token)
{
    const QFileInfo info(finalPath);
    return QDir(info.path()).filePath(TempVolumeName(info.fileName(), token));
}

// The header (and end record) of a regular file that checks out as an image
// volume; false for anything else.
bool ReadVolumeHeader(const QString& path, ImageHeader& header, VolumeEndRecord* end = nullptr)
{
    struct stat st;
    if (!PathStat(path, st) || !S_ISREG(st.st_mode))
        return false;
    ImageFile f;
    ImageRecords records;
    if (f.OpenVolume(path, records) != VolumeCheck::Ok)
        return false;
    header = records.header;
    if (end)
        *end = records.end;
    return true;
}

// A fresh image id; 0 stays free to mean "none".
quint64 NewImageId()
{
    quint64 id = 0;
    while (id == 0)
        id = QRandomGenerator::system()->generate64();
    return id;
}

} // namespace

CPartBackup::CPartBackup()
    : m_pDevice(nullptr)
    , m_pImage(nullptr)
    , m_pBuffer(nullptr)
    , m_nBufferSize(kTransferBufferSize)
    , m_nCompressLevel(0)
    , m_pNextFile(nullptr)
    , m_pProgress(nullptr)
    , m_pUser(nullptr)
    , m_llVolumeBytes(0)
    , m_llSplitSize(0)
    , m_bStoredRaw(false)
    , m_nLockFd(-1)
    , m_bCommitted(false)
{
}

CPartBackup::~CPartBackup()
{
    DiscardVolumes();
    ReleaseLock();
    delete m_pDevice;
    delete m_pImage;
    delete[] m_pBuffer;
}

void CPartBackup::SetCallbacks(ProgressFunc progress, NeedNextFileFunc nextFile, void* user)
{
    m_pProgress = progress;
    m_pNextFile = nextFile;
    m_pUser = user;
}

bool CPartBackup::CreateImage(QString partition, QString imagePath)
{
    m_strPartition = partition;
    m_strImagePath = imagePath;
    m_strVolumePath = imagePath;
    m_strVolumePrefix = VolumePrefix(imagePath);

    if (!m_pDevice)
        m_pDevice = new (std::nothrow) VolumeDevice;
    if (!m_pImage)
        m_pImage = new (std::nothrow) ImageFile;
    if (!m_pBuffer)
        m_pBuffer = new (std::nothrow) char[m_nBufferSize];
    if (!m_pDevice || !m_pImage || !m_pBuffer) {
        g_SigMessage->SendLogText(QObject::tr("Allocate memory failed!"), LOG_CRITICAL);
        return false;
    }
    if (!m_SourceHold.Take(partition, false) && m_SourceHold.Refused())
        return false;
    if (!m_SourceHold.IsHeld() || !m_pDevice->Open(partition)) {
        LogText(QObject::tr("Can't open partition %1").arg(partition), LOG_ERROR);
        return false;
    }
    // An existing image (or a link) at the path is replaced once the new one
    // is sealed; a folder or a device node never is.
    struct stat st;
    const bool taken = !imagePath.isEmpty() && PathStat(imagePath, st) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    if (!taken)
        RemoveOrphans();
    if (taken || !OpenTempVolume(imagePath)) {
        LogText(QObject::tr("Can't create image file %1").arg(imagePath), LOG_ERROR);
        return false;
    }
    if (!m_pImage->Seek(0, 0)) {
        LogText(QObject::tr("Seek fale failed"), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartBackup::IsIncrement() const
{
    return m_Header.wLevel > 0 && !m_Header.strPrevFileName.isEmpty();
}

void CPartBackup::NamePreviousImage()
{
    // An increment is restored from exactly the image it was made from: its
    // time and id, as read here from that image's first volume, tell it from
    // a sibling increment of the same level. The previous image's own header
    // is what counts, not the copy the caller filled the job with.
    m_Header.llPrevTime = 0;
    m_Header.llPrevImageId = 0;
    m_nPrevCheck = VolumeCheck::Ok;
    if (!IsIncrement())
        return;
    ImageFile prev;
    ImageRecords records;
    m_nPrevCheck = prev.OpenVolume(m_Header.strPrevFileName, records);
    if (m_nPrevCheck != VolumeCheck::Ok)
        return;
    if (records.header.wVolumeIndex != 0) {
        m_nPrevCheck = VolumeCheck::Invalid;
        return;
    }
    m_Header.llPrevTime = records.header.llTime;
    m_Header.llPrevImageId = records.header.llImageId;
}

bool CPartBackup::CheckPreviousImage()
{
    if (!IsIncrement())
        return true;
    const QString& path = m_Header.strPrevFileName;
    if (m_nPrevCheck == VolumeCheck::OpenFailed) {
        LogText(QObject::tr("Open %1 file failed!").arg(path), LOG_ERROR);
        return false;
    }
    if (m_nPrevCheck != VolumeCheck::Ok) {
        LogText(QObject::tr("%1 file is invalide!").arg(path), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartBackup::IsNamedPreviousImage(const ImageHeader& prev) const
{
    return prev.wVolumeIndex == 0 && prev.llTime == m_Header.llPrevTime && prev.llImageId == m_Header.llPrevImageId;
}

void CPartBackup::WriteHeader(ImageHeader& header)
{
    m_Header = header;
    // Every image this program writes carries its own format version, and
    // its own id (the caller's header of an increment is a copy of the
    // previous image's).
    m_Header.wVersion = WrittenImageVersion();
    m_Header.llImageId = NewImageId();
    NamePreviousImage();
    const ImageHeader named = m_Header;
    m_Header.strFileName = FileNamePart(m_Header.strFileName);
    m_Header.strPrevFileName = FileNamePart(m_Header.strPrevFileName);
    if (m_pImage)
        m_pImage->WriteHeader(m_Header);
    // Keep the caller's full paths; later volumes reduce them again.
    const quint16 checkSum = m_Header.wCheckSum;
    m_Header = named;
    m_Header.wCheckSum = checkSum;
}

void CPartBackup::WriteOptions(BackupOptions& options)
{
    m_Options = options;
    // Test seam: TAMSOR_TEST_SPLIT_BYTES=n cuts the volumes at n bytes
    // whatever was asked, so that the program's own tests can make split
    // images small (the command line offers 4 GB and up).
    bool seam = false;
    const qint64 testSplit = qEnvironmentVariable("TAMSOR_TEST_SPLIT_BYTES").toLongLong(&seam);
    if (seam && testSplit > 0)
        m_Options.llSplitSize = testSplit;
    m_llSplitSize = m_Options.llSplitSize;
    if (m_pImage)
        m_pImage->WriteOptions(m_Options);
}

void CPartBackup::WriteDiskLocation(DiskLocation& disk)
{
    m_Disk = disk;
    if (m_pImage)
        m_pImage->WriteDiskLocation(m_Disk);
}

void CPartBackup::WritePartitionRecord(PartitionRecord& partition)
{
    m_Partition = partition;
    if (m_pImage)
        m_pImage->WritePartition(m_Partition);
}

bool CPartBackup::WriteEndRecord()
{
    // WriteEndRecord computes the check value, writes the 85 bytes and
    // flushes: a full disk shows here, not as a silently short image.
    if (!m_pImage || !m_pImage->WriteEndRecord(m_EndRecord)) {
        LogText(WithReason(QObject::tr("Write end information failed!"), m_pImage ? m_pImage->ErrorText() : QString()),
                LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartBackup::CloseImage()
{
    if (!m_pImage)
        return false;
    if (!SealVolume())
        return false;
    return CommitVolumes();
}

bool CPartBackup::SealVolume()
{
    // A volume counts as written only once it is on the disk: the new names
    // must never point at data that a crash could still take away.
    const bool closed = m_pImage->Close();
    if (!closed || m_lstTempVolumes.isEmpty() || !SyncPath(m_lstTempVolumes.last(), false)) {
        LogText(WithReason(QObject::tr("Write end information failed!"), m_pImage->ErrorText()), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartBackup::OpenTempVolume(const QString& finalPath)
{
    const bool first = m_strTempToken.isEmpty();
    for (int attempt = 0; attempt < (first ? 1000 : 1); ++attempt) {
        QString token = m_strTempToken;
        if (first) {
            token = QString::number(::getpid());
            if (attempt > 0)
                token += QLatin1Char('-') + QString::number(attempt);
        }
        const QString temp = TempVolumePath(finalPath, token);
        const int fd = ::open(QFile::encodeName(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (first && errno == EEXIST)
                continue;
            return false;
        }
        if (first) {
            // The lock tells a later backup that these files are still being
            // written; the system drops it when this process ends, however.
            m_strTempToken = token;
            m_nLockFd = fd;
            ::flock(fd, LOCK_EX | LOCK_NB);
        } else {
            ::close(fd);
        }
        m_lstTempVolumes.append(temp);
        m_lstFinalVolumes.append(finalPath);
        return m_pImage->Open(temp, ImageOpenReadWrite | ImageOpenTruncate);
    }
    return false;
}

void CPartBackup::ReleaseLock()
{
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
    m_nLockFd = -1;
}

void CPartBackup::RemoveOrphans()
{
    const QFileInfo image(m_strImagePath);
    const QString prefixName = QFileInfo(m_strVolumePrefix).fileName();
    const QRegularExpression firstTemp(QStringLiteral("^\\.%1\\.(\\d+(?:-\\d+)?)\\.part$")
                                           .arg(QRegularExpression::escape(TempBase(image.fileName()))));
    const QStringList names = image.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = firstTemp.match(name);
        if (!m.hasMatch())
            continue;
        const QString path = image.dir().filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Only files whose backup is gone: its lock is free.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const QString token = m.captured(1);
            QStringList orphans{path};
            for (int k = 1; k < 0x10000; ++k) {
                const QString volume = image.dir().filePath(
                    TempVolumeName(prefixName + QString::number(k) + QLatin1String(".bkp"), token));
                struct stat st;
                if (!PathStat(volume, st) || !S_ISREG(st.st_mode))
                    break;
                orphans << volume;
            }
            for (int k = orphans.size() - 1; k >= 0; --k) {
                if (QFile::remove(orphans[k]))
                    LogText(QObject::tr("Remove unfinished image file %1 of an earlier backup").arg(orphans[k]), LOG_WARNING);
            }
        }
        ::close(fd);
    }
}

bool CPartBackup::CanReplaceVolume(const QString& path, int index, bool announce)
{
    struct stat st;
    if (!PathStat(path, st))
        return true;

    // Only a volume that stood at this very place of an image may go: never
    // a first volume, and never another image of our own chain (an increment
    // must not destroy what it builds on).
    ImageHeader h;
    const bool replaceable = ReadVolumeHeader(path, h) && h.wVolumeIndex == index
        && h.strFileName == QFileInfo(path).fileName()
        && !(h.llChainId == m_Header.llChainId && h.llTime != m_Header.llTime);
    if (!replaceable) {
        LogText(QObject::tr("%1 is not an old volume of this image, it is not overwritten!").arg(path), LOG_ERROR);
        return false;
    }
    if (announce)
        LogText(QObject::tr("Replace old image file %1").arg(path), LOG_WARNING);
    return true;
}

QStringList CPartBackup::OldFurtherVolumes(const QString& firstVolume, int from)
{
    QStringList out;
    ImageHeader first;
    VolumeEndRecord end;
    if (!ReadVolumeHeader(firstVolume, first, &end) || first.wVolumeIndex != 0 || end.bLastVolume)
        return out;
    const QString prefix = VolumePrefix(firstVolume);
    for (int k = 1; k < 0x10000; ++k) {
        const QString path = prefix + QString::number(k) + QLatin1String(".bkp");
        ImageHeader h;
        if (!ReadVolumeHeader(path, h, &end) || h.llChainId != first.llChainId || h.llTime != first.llTime
            || h.wLevel != first.wLevel || int(h.wVolumeIndex) != k || h.strFileName != QFileInfo(path).fileName())
            break;
        if (k >= from)
            out << path;
        if (end.bLastVolume)
            break;
    }
    return out;
}

bool CPartBackup::CommitVolumes()
{
    const int count = m_lstFinalVolumes.size();
    if (count == 0 || count != m_lstTempVolumes.size())
        return false;

    // What stands at the final names is looked at again now: it may have
    // changed while the backup ran.
    struct stat st;
    if (PathStat(m_strImagePath, st)) {
        ImageHeader h;
        const bool ownChain = ReadVolumeHeader(m_strImagePath, h) && h.llChainId == m_Header.llChainId
            && h.llTime != m_Header.llTime;
        if (ownChain || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) {
            if (ownChain)
                LogText(QObject::tr("%1 belongs to the chain of this image, it is not overwritten!").arg(m_strImagePath),
                        LOG_ERROR);
            LogText(QObject::tr("Can't create image file %1").arg(m_strImagePath), LOG_ERROR);
            return false;
        }
    }
    for (int k = 1; k < count; ++k) {
        if (!CanReplaceVolume(m_lstFinalVolumes[k], k, true)) {
            LogText(QObject::tr("Can not create %1 file!").arg(m_lstFinalVolumes[k]), LOG_ERROR);
            return false;
        }
    }
    const QStringList stale = OldFurtherVolumes(m_strImagePath, count);

    // The first volume comes last: until it is in place the old image (if
    // any) is still what its name shows.
    QSet<QString> folders;
    for (int k = count - 1; k >= 0; --k) {
        const QString& temp = m_lstTempVolumes[k];
        const QString& final = m_lstFinalVolumes[k];
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(final).constData()) != 0) {
            LogText(k == 0 ? QObject::tr("Can't create image file %1").arg(final)
                           : QObject::tr("Can not create %1 file!").arg(final),
                    LOG_ERROR);
            if (k < count - 1)
                LogText(QObject::tr("Volumes of the older image %1 were already replaced; it is incomplete now!")
                            .arg(m_strImagePath),
                        LOG_ERROR);
            return false;
        }
        folders.insert(QFileInfo(final).absolutePath());
    }
    m_bCommitted = true;
    ReleaseLock();
    for (const QString& path : stale) {
        if (QFile::remove(path))
            LogText(QObject::tr("Remove old image file %1").arg(path), LOG_WARNING);
        else
            LogText(QObject::tr("Can't remove old image file %1").arg(path), LOG_WARNING);
    }
    for (const QString& folder : std::as_const(folders))
        SyncPath(folder, true);
    return true;
}

void CPartBackup::DiscardVolumes()
{
    if (m_bCommitted || m_lstTempVolumes.isEmpty())
        return;
    if (m_pImage)
        m_pImage->Close();
    int removed = 0;
    for (const QString& temp : std::as_const(m_lstTempVolumes)) {
        struct stat st;
        if (!PathStat(temp, st))
            continue;
        if (QFile::remove(temp))
            ++removed;
        else
            LogText(QObject::tr("Can't remove unfinished image file %1").arg(temp), LOG_WARNING);
    }
    LogText(QObject::tr("The backup did not finish: its %1 volume file(s) were removed").arg(removed), LOG_NOTICE);
    struct stat st;
    if (removed == m_lstTempVolumes.size() && PathStat(m_strImagePath, st))
        LogText(QObject::tr("The existing file %1 was left as it was").arg(m_strImagePath), LOG_NOTICE);
    m_lstTempVolumes.clear();
    m_lstFinalVolumes.clear();
    ReleaseLock();
}

bool CPartBackup::CreateNextVolume()
{
    if (!m_pImage)
        return false;
    m_EndRecord.bLastVolume = 0;
    if (!WriteEndRecord())
        return false;

    m_EndRecord.bLastVolume = 1;
    m_EndRecord.llBodyPos = 0;
    m_EndRecord.llBootBlockPos = 0;
    m_EndRecord.llMftBitmapPos = 0;

    if (!SealVolume())
        return false;

    const int nextIndex = int(m_Header.wVolumeIndex) + 1;
    const QString path = m_strVolumePrefix + QString::number(nextIndex) + QLatin1String(".bkp");
    m_strVolumePath = path;

    // A file that may not be replaced at the end is refused now, before the
    // rest of the backup is written in vain.
    if (!CanReplaceVolume(path, nextIndex, false) || !OpenTempVolume(path)) {
        LogText(QObject::tr("Can not create %1 file!").arg(path), LOG_ERROR);
        return false;
    }

    // The header names the volume by its final name.
    const QString fullPrev = m_Header.strPrevFileName;
    m_Header.strFileName = FileNamePart(path);
    m_Header.strPrevFileName = FileNamePart(fullPrev);
    m_Header.wVolumeIndex = quint16(nextIndex);
    m_Header.wVersion = WrittenImageVersion();
    m_pImage->WriteHeader(m_Header);

    m_EndRecord.llBodyPos = m_pImage->Pos();
    m_llVolumeBytes = m_EndRecord.llBodyPos;
    return true;
}

DataSetWriter CPartBackup::MakeDataSetWriter()
{
    return DataSetWriter(m_pImage, &m_llVolumeBytes, m_llSplitSize, [this]() { return CreateNextVolume(); });
}

bool IsStoredRaw(QString fileName)
{
    if (fileName.isEmpty())
        return false;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // Built once; read-only afterwards, so any thread may use it.
    static const QSet<QString> s_extensions = {
        QStringLiteral("7z"),  QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("flv"),
        QStringLiteral("mkv"), QStringLiteral("mpeg"), QStringLiteral("rmvb"), QStringLiteral("rm"),
        QStringLiteral("wmv"), QStringLiteral("wav"), QStringLiteral("wma"),  QStringLiteral("ram"),
        QStringLiteral("ra"),  QStringLiteral("mp3"), QStringLiteral("mpe"),  QStringLiteral("jpg"),
        QStringLiteral("mpg"), QStringLiteral("avi"), QStringLiteral("gz"),   QStringLiteral("tar"),
        QStringLiteral("rar"), QStringLiteral("zip"), QStringLiteral("chm"),  QStringLiteral("cab"),
    };
    return s_extensions.contains(fileName.mid(dot + 1));
}
