#include "partbackup.h"

#include "disk/volumedevice.h"
#include "imagedestination.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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

// The hidden names that stand for a volume's final path while the backup
// runs: its own volume under the ".part" name until the image is complete,
// and an older volume of that name under the ".old" name while the new
// volumes take their names. `token` is the same for every volume of one backup.
QString HiddenVolumePath(const QString& finalPath, const QString& token, bool aside)
{
    const QFileInfo info(finalPath);
    return QDir(info.path()).filePath(HiddenVolumeName(info.fileName(), token, aside));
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

// Whether `path` is volume `index` of the image whose first volume has
// the header `first`.
bool IsVolumeOf(const QString& path, const ImageHeader& first, int index)
{
    ImageHeader h;
    return ReadVolumeHeader(path, h) && h.llChainId == first.llChainId && h.llTime == first.llTime
        && h.llImageId == first.llImageId && h.wLevel == first.wLevel && int(h.wVolumeIndex) == index;
}

// The further volumes (1, 2, ...) of the image whose first volume is
// `firstVolume`, as far as they follow one another under their names;
// `complete` tells whether the last of them (or the first volume itself) is
// the image's last volume. Empty when the first volume does not check out.
QStringList FurtherVolumes(const QString& firstVolume, bool* complete)
{
    QStringList out;
    *complete = false;
    ImageHeader first;
    VolumeEndRecord end;
    if (!ReadVolumeHeader(firstVolume, first, &end) || first.wVolumeIndex != 0)
        return out;
    if (end.bLastVolume) {
        *complete = true;
        return out;
    }
    const QString prefix = VolumePrefix(firstVolume);
    for (int k = 1; k < 0x10000; ++k) {
        const QString path = prefix + QString::number(k) + QLatin1String(".bkp");
        ImageHeader h;
        if (!ReadVolumeHeader(path, h, &end) || h.llChainId != first.llChainId || h.llTime != first.llTime
            || h.wLevel != first.wLevel || int(h.wVolumeIndex) != k || h.strFileName != QFileInfo(path).fileName())
            break;
        out << path;
        if (end.bLastVolume) {
            *complete = true;
            break;
        }
    }
    return out;
}

// The volume index that an aside name's NAME part `base` stands for, for the
// image whose volume names begin with `prefixName`; 0 when none.
int AsideIndex(const QString& base, const QString& prefixName, const QString& token)
{
    if (base.startsWith(prefixName) && base.endsWith(QLatin1String(".bkp"))) {
        const QString middle = base.mid(prefixName.size(), base.size() - prefixName.size() - 4);
        bool number = false;
        const int k = middle.toInt(&number);
        if (number && k >= 1 && k < 0x10000 && middle == QString::number(k))
            return k;
    }
    if (!base.startsWith(QLatin1String("tamsor-")))
        return 0;
    // A long name is known only by its hash.
    const QString name = QLatin1Char('.') + base + QLatin1Char('.') + token + QLatin1String(".old");
    for (int k = 1; k < 0x10000; ++k) {
        if (HiddenVolumeName(prefixName + QString::number(k) + QLatin1String(".bkp"), token, true) == name)
            return k;
    }
    return 0;
}

} // namespace

// Test seams: TAMSOR_TEST_KILL_AT_RENAME=n ends the process (SIGKILL) just
// before the n-th step that moves or removes a volume while a finished image
// takes the place of an older one (counted from 1 in each backup, the putting
// back after a failure included); TAMSOR_TEST_FAIL_AT_RENAME=n[,m...] makes
// those steps fail as a file system that refuses them would (EIO).
class ReplaceSteps
{
public:
    ReplaceSteps()
        : m_nKillAt(qEnvironmentVariableIntValue("TAMSOR_TEST_KILL_AT_RENAME"))
    {
        const QStringList fail = qEnvironmentVariable("TAMSOR_TEST_FAIL_AT_RENAME").split(QLatin1Char(','));
        for (const QString& step : fail)
            m_vecFailAt << step.toInt();
    }
    bool Rename(const QString& from, const QString& to)
    {
        return Done(Step() && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0);
    }
    bool Remove(const QString& path) { return Done(Step() && ::unlink(QFile::encodeName(path).constData()) == 0); }
    // The system's reason for the last step that failed.
    QString Reason() const { return QString::fromLocal8Bit(::strerror(m_nError)); }

private:
    bool Step()
    {
        ++m_nStep;
        if (m_nStep == m_nKillAt)
            ::kill(::getpid(), SIGKILL);
        if (m_vecFailAt.contains(m_nStep)) {
            errno = EIO;
            return false;
        }
        return true;
    }
    bool Done(bool ok)
    {
        if (!ok)
            m_nError = errno;
        return ok;
    }

    int m_nStep = 0;
    int m_nError = 0;
    const int m_nKillAt;
    QVector<int> m_vecFailAt;
};

CPartBackup::CPartBackup(EngineJob& job)
    : m_pDevice(nullptr)
    , m_pImage(nullptr)
    , m_pBuffer(nullptr)
    , m_nBufferSize(kTransferBufferSize)
    , m_nCompressLevel(0)
    , m_Job(job)
    , m_JobScope(&job)
    , m_llVolumeBytes(0)
    , m_llSplitSize(0)
    , m_bStoredRaw(false)
    , m_nLockFd(-1)
    , m_bCommitted(false)
    , m_bPutBackPending(false)
    , m_nTakenBack(0)
{
}

CPartBackup::~CPartBackup()
{
    DiscardVolumes();
    ReleaseLock();
    delete m_pDevice;
    delete m_pImage;
    delete[] m_pBuffer;
    m_Job.ReleasePartition();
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
        LogText(QObject::tr("Allocate memory failed!"), LOG_CRITICAL);
        return false;
    }
    if (!m_Job.HoldPartition(partition, false) && m_Job.HoldRefused())
        return false;
    if (!m_Job.PartitionHeld() || !m_pDevice->Open(partition)) {
        LogText(QObject::tr("Can't open partition %1").arg(partition), LOG_ERROR);
        return false;
    }
    // An existing image (or a link to one) at the path is replaced once the
    // new one is sealed; nothing else ever is.
    const bool refused = RefusedDestination(imagePath);
    if (!refused)
        RemoveOrphans();
    if (refused || !OpenTempVolume(imagePath)) {
        LogText(QObject::tr("Can't create image file %1").arg(imagePath), LOG_ERROR);
        if (!m_strRefusal.isEmpty())
            LogText(m_strRefusal, LOG_ERROR);
        return false;
    }
    if (!m_pImage->Seek(0, 0)) {
        LogText(QObject::tr("Seek fale failed"), LOG_ERROR);
        return false;
    }
    return true;
}

bool CPartBackup::HoldImages(const ImageHeader& header)
{
    if (!m_Job.HoldImage(header.strFileName, true))
        return false;
    if (header.wLevel == 0 || header.strPrevFileName.isEmpty())
        return true;
    // Whoever made the header read the image it extends before this hold:
    // a backup may have replaced it since, and an increment of the image now
    // under that name would extend an image it was not made from.
    if (!m_Job.HoldImage(header.strPrevFileName, false))
        return false;
    ImageFile prev;
    ImageRecords records;
    if (prev.OpenVolume(header.strPrevFileName, records) != VolumeCheck::Ok)
        return true; // judged, and refused in its own words, when the header is written
    const ImageHeader& now = records.header;
    // The header of an increment starts as a copy of the previous image's.
    if (now.llChainId != header.llChainId || int(now.wLevel) + 1 != int(header.wLevel)
        || (header.llImageId != 0 && now.llImageId != header.llImageId)) {
        LogText(ImageReplacedText(header.strPrevFileName), LOG_ERROR);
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
    if (m_nPrevCheck == VolumeCheck::NotRegularFile) {
        LogText(QObject::tr(NotRegularImageText()).arg(path), LOG_ERROR);
        return false;
    }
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
            // Each backup of this process has its own token: what one leaves
            // behind is never taken for another's.
            static std::atomic<int> s_nBackups{0};
            const int n = s_nBackups++;
            token = QString::number(::getpid());
            if (n > 0)
                token += QLatin1Char('-') + QString::number(n);
        }
        const QString temp = HiddenVolumePath(finalPath, token, false);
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
    // What a backup of this image that did not end left behind, by its token:
    // its own volumes (".part") and the older volumes it had moved aside
    // (".old") while its volumes took their names.
    const QFileInfo image(m_strImagePath);
    const QString prefixName = QFileInfo(m_strVolumePrefix).fileName();
    static const QRegularExpression hidden(QStringLiteral("^\\.(.+)\\.(\\d+(?:-\\d+)?)\\.(part|old)$"));
    const QStringList names = image.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    QSet<QString> present;
    QStringList tokens;
    QSet<QString> unfinished; // tokens whose backup had not put its first volume in place
    QMap<QString, QVector<int>> asides;
    for (const QString& name : names) {
        const QRegularExpressionMatch m = hidden.match(name);
        if (!m.hasMatch())
            continue;
        present.insert(name);
        const QString token = m.captured(2);
        if (!tokens.contains(token))
            tokens << token;
        if (m.captured(3) == QLatin1String("part")) {
            unfinished.insert(token);
        } else {
            const int k = AsideIndex(m.captured(1), prefixName, token);
            if (k > 0)
                asides[token] << k;
        }
    }
    for (const QString& token : std::as_const(tokens)) {
        std::sort(asides[token].begin(), asides[token].end());
        if (present.contains(HiddenVolumeName(image.fileName(), token, false)))
            PutBackOlderImage(token, present, asides.value(token));
        else if (!unfinished.contains(token) && !asides.value(token).isEmpty())
            RemoveAsideVolumes(token, asides.value(token));
    }
}

QString CPartBackup::FinalVolumePath(int index) const
{
    return index == 0 ? m_strImagePath : m_strVolumePrefix + QString::number(index) + QLatin1String(".bkp");
}

void CPartBackup::PutBackOlderImage(const QString& token, const QSet<QString>& present, const QVector<int>& asides)
{
    // That backup never put its first volume in place: the older image is the
    // one to keep, whatever else it had moved.
    const QString first = HiddenVolumePath(m_strImagePath, token, false);
    const int fd = ::open(QFile::encodeName(first).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // Only files whose backup is gone: its lock is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    auto remove = [](const QString& path) {
        if (QFile::remove(path))
            LogText(QObject::tr("Remove unfinished image file %1 of an earlier backup").arg(path), LOG_WARNING);
        else
            LogText(QObject::tr("Can't remove unfinished image file %1").arg(path), LOG_WARNING);
    };
    ImageHeader made;
    const bool known = ReadVolumeHeader(first, made);
    // Its further volumes: still under their hidden names, or (the last ones
    // first) already under their final names.
    for (int k = 1; k < 0x10000; ++k) {
        const QString final = FinalVolumePath(k);
        const bool unplaced = present.contains(HiddenVolumeName(QFileInfo(final).fileName(), token, false));
        const bool placed = !unplaced && known && IsVolumeOf(final, made, k);
        if (!unplaced && !placed)
            break;
        if (unplaced)
            remove(HiddenVolumePath(final, token, false));
        else if (!asides.contains(k))
            remove(final); // an older volume aside takes its name back over it
    }
    bool whole = true;
    for (int k : asides) {
        const QString final = FinalVolumePath(k);
        const QString aside = HiddenVolumePath(final, token, true);
        struct stat st;
        // Only a volume of the unfinished image may stand in the way.
        const bool free = !PathStat(final, st) || (known && IsVolumeOf(final, made, k));
        if (free && ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(final).constData()) == 0) {
            LogText(QObject::tr("Put back old image file %1, which an unfinished backup had moved aside").arg(final),
                    LOG_WARNING);
            continue;
        }
        LogText(QObject::tr("Can't put back old image file %1; it is kept as %2").arg(final, aside), LOG_ERROR);
        whole = false;
    }
    // The first volume stays as the mark of what is still to be put back.
    if (whole)
        remove(first);
    SyncPath(QFileInfo(m_strImagePath).absolutePath(), true);
    ::close(fd);
}

void CPartBackup::RemoveAsideVolumes(const QString& token, const QVector<int>& asides)
{
    // That backup put its whole image in place and was stopped while it
    // removed the older volumes. It holds a lock on its first volume until it
    // has removed them.
    const int fd = ::open(QFile::encodeName(m_strImagePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    // The older volumes go only when the image under the name is whole.
    bool complete = false;
    FurtherVolumes(m_strImagePath, &complete);
    for (int k : asides) {
        const QString aside = HiddenVolumePath(FinalVolumePath(k), token, true);
        if (!complete)
            LogText(QObject::tr("Old image file %1 is kept: the image %2 is not whole").arg(aside, m_strImagePath),
                    LOG_WARNING);
        else if (QFile::remove(aside))
            LogText(QObject::tr("Remove old image file %1").arg(aside), LOG_WARNING);
        else
            LogText(QObject::tr("Can't remove old image file %1").arg(aside), LOG_WARNING);
    }
    if (fd >= 0)
        ::close(fd);
}

bool CPartBackup::RefusedDestination(const QString& path)
{
    m_strRefusal.clear();
    const QChar source = m_strPartition.isEmpty() ? QChar() : m_strPartition.at(0).toUpper();
    const DestinationFault fault = JudgeImageDestination(path, source);
    if (fault == DestinationFault::None)
        return false;
    m_strRefusal = QObject::tr(DestinationFaultText(fault)).arg(path);
    if (fault == DestinationFault::SourceVolume)
        m_strRefusal = m_strRefusal.arg(source);
    return true;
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
        if (ReadVolumeHeader(m_strImagePath, h) && h.llChainId == m_Header.llChainId && h.llTime != m_Header.llTime) {
            LogText(QObject::tr("%1 belongs to the chain of this image, it is not overwritten!").arg(m_strImagePath),
                    LOG_ERROR);
            LogText(QObject::tr("Can't create image file %1").arg(m_strImagePath), LOG_ERROR);
            return false;
        }
    }
    if (RefusedDestination(m_strImagePath)) {
        LogText(QObject::tr("Can't create image file %1").arg(m_strImagePath), LOG_ERROR);
        LogText(m_strRefusal, LOG_ERROR);
        return false;
    }
    for (int k = 1; k < count; ++k) {
        const bool refused = RefusedDestination(m_lstFinalVolumes[k]);
        if (refused || !CanReplaceVolume(m_lstFinalVolumes[k], k, true)) {
            LogText(QObject::tr("Can not create %1 file!").arg(m_lstFinalVolumes[k]), LOG_ERROR);
            if (refused)
                LogText(m_strRefusal, LOG_ERROR);
            return false;
        }
    }

    // The older volumes that give way: the further volumes of the image that
    // has this name now, and any older volume where a new one goes.
    bool complete = false;
    const int chain = FurtherVolumes(m_strImagePath, &complete).size();
    QVector<int> older;
    for (int k = 1; k <= qMax(chain, count - 1); ++k) {
        if (k <= chain || PathStat(FinalVolumePath(k), st))
            older << k;
    }

    // Every step is one rename or removal, and at every point between two
    // steps one image is whole: the older one (its further volumes aside,
    // where a restore finds them, until the new first volume takes the name)
    // or the new one. The next backup of this image finishes what a killed
    // run began (RemoveOrphans).
    ReplaceSteps steps;
    const QString folder = QFileInfo(m_strImagePath).absolutePath();
    QVector<int> aside;  // older volumes moved aside
    QVector<int> placed; // new further volumes under their final names
    for (int k : older) {
        const QString final = FinalVolumePath(k);
        const QString hidden = HiddenVolumePath(final, m_strTempToken, true);
        if (!steps.Rename(final, hidden)) {
            LogText(QObject::tr("Can't move old image file %1 aside to %2: %3").arg(final, hidden, steps.Reason()),
                    LOG_ERROR);
            PutBackOlderVolumes(steps, aside, placed);
            return false;
        }
        aside << k;
    }
    SyncPath(folder, true);
    // The first volume comes last: until it is in place its name shows the
    // older image.
    for (int k = count - 1; k >= 0; --k) {
        const QString& final = m_lstFinalVolumes[k];
        if (!steps.Rename(m_lstTempVolumes[k], final)) {
            LogText(k == 0 ? QObject::tr("Can't create image file %1").arg(final)
                           : QObject::tr("Can not create %1 file!").arg(final),
                    LOG_ERROR);
            LogText(QObject::tr("Can't rename %1 to %2: %3").arg(m_lstTempVolumes[k], final, steps.Reason()), LOG_ERROR);
            PutBackOlderVolumes(steps, aside, placed);
            return false;
        }
        if (k > 0)
            placed << k;
    }
    m_bCommitted = true;
    SyncPath(folder, true);
    for (int k : std::as_const(aside)) {
        const QString hidden = HiddenVolumePath(FinalVolumePath(k), m_strTempToken, true);
        if (!steps.Remove(hidden))
            LogText(QObject::tr("Can't remove old image file %1").arg(hidden), LOG_WARNING);
        else if (k >= count)
            LogText(QObject::tr("Remove old image file %1").arg(FinalVolumePath(k)), LOG_WARNING);
    }
    SyncPath(folder, true);
    ReleaseLock();
    return true;
}

void CPartBackup::PutBackOlderVolumes(ReplaceSteps& steps, const QVector<int>& aside, const QVector<int>& placed)
{
    bool whole = true;
    for (int k : placed) {
        // An older volume aside takes its name back over the new one.
        if (aside.contains(k))
            continue;
        if (steps.Remove(m_lstFinalVolumes[k])) {
            ++m_nTakenBack;
        } else {
            LogText(QObject::tr("Can't remove unfinished image file %1").arg(m_lstFinalVolumes[k]), LOG_WARNING);
            whole = false;
        }
    }
    for (int k : aside) {
        const QString final = FinalVolumePath(k);
        const QString hidden = HiddenVolumePath(final, m_strTempToken, true);
        if (steps.Rename(hidden, final)) {
            if (placed.contains(k))
                ++m_nTakenBack;
        } else {
            LogText(QObject::tr("Can't put back old image file %1; it is kept as %2").arg(final, hidden), LOG_ERROR);
            whole = false;
        }
    }
    SyncPath(QFileInfo(m_strImagePath).absolutePath(), true);
    // While anything is left to undo, the new first volume stays under its
    // hidden name: it tells the next backup of this image to finish the job.
    m_bPutBackPending = !whole;
    if (whole)
        LogText(QObject::tr("The new image could not take the place of %1; the older image was kept as it was")
                    .arg(m_strImagePath),
                LOG_ERROR);
    else
        LogText(QObject::tr("The older image %1 could not be put back whole; a restore still finds its volumes, and "
                            "the next backup of this image puts them back")
                    .arg(m_strImagePath),
                LOG_ERROR);
}

void CPartBackup::DiscardVolumes()
{
    if (m_bCommitted || m_lstTempVolumes.isEmpty())
        return;
    if (m_pImage)
        m_pImage->Close();
    int removed = m_nTakenBack;
    for (int k = 0; k < m_lstTempVolumes.size(); ++k) {
        const QString& temp = m_lstTempVolumes[k];
        struct stat st;
        if ((k == 0 && m_bPutBackPending) || !PathStat(temp, st))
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
    const bool refused = RefusedDestination(path);
    if (refused || !CanReplaceVolume(path, nextIndex, false) || !OpenTempVolume(path)) {
        LogText(QObject::tr("Can not create %1 file!").arg(path), LOG_ERROR);
        if (refused)
            LogText(m_strRefusal, LOG_ERROR);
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
