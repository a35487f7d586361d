/*
 * Finds, checks and opens the files of an image chain for reading, through one shared ImageFile
 * that is closed and reopened as reading moves from file to file. OpenImageFile or CheckChain
 * comes first: CheckChain walks every volume of the given image and, when asked, every older image
 * it extends, and records the paths in m_vecChain. OpenNextVolume, OpenPreviousImage and
 * OpenChainImage then try those remembered paths before anything else. Every lookup goes through
 * LocateChainFile, which tries the remembered path, then the expected name, then a search of the
 * known folders, then the user, until a file passes IsWantedFile. m_Header, m_EndRecord,
 * m_CurOptions and m_nImageOrdinal always describe the volume that is open.
 */
#include "imagechain.h"

#include "engine/datasetprefetch.h"
#include "engine/imagedestination.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <new>

namespace {

// Size of the transfer buffer, 512 KiB. CreateObjects allocates it the first time it is needed.
constexpr int kTransferBufferSize = 512 * 1024;

QString AbsoluteFolder(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

// The search list starts with the folder of the given image. Every file that is found later adds
// its own folder through AddSearchFolder.
ImageChainReader::ImageChainReader(QString imagePath, EngineJob& job)
    : m_pImage(nullptr)
    , m_pBuffer(nullptr)
    , m_nBufferSize(kTransferBufferSize)
    , m_strImagePath(imagePath)
    , m_strVolumePrefix(VolumePrefix(imagePath))
    , m_lstSearchFolders{AbsoluteFolder(imagePath)}
    , m_Job(job)
    , m_JobScope(&job)
{
}

// The lookahead is stopped before the image object and the buffer are freed.
ImageChainReader::~ImageChainReader()
{
    StopPrefetch();
    delete m_pImage;
    delete[] m_pBuffer;
}

// Allocates only what is still missing, without throwing. A retry after a failed allocation keeps
// whatever was already made. False while either one is null.
bool ImageChainReader::CreateObjects()
{
    if (!m_pImage)
        m_pImage = new (std::nothrow) ImageFile;
    if (!m_pBuffer)
        m_pBuffer = new (std::nothrow) char[m_nBufferSize];
    return m_pImage && m_pBuffer;
}

bool ImageChainReader::OpenImageFile()
{
    if (!CreateObjects()) {
        LogText(QObject::tr("Allocate memory failed!"), LOG_ERROR);
        return false;
    }
    // The given records are already checked, either by SetImageRecords or by an earlier open. The
    // file is opened and moved to its end (origin 2), and it gets the kept header without being
    // judged again.
    if (m_bGivenChecked) {
        if (!m_pImage->Open(m_strImagePath, ImageOpenRead) || !m_pImage->Seek(0, 2)) {
            LogText(m_pImage->NotRegularFile() ? QObject::tr(NotRegularImageText()).arg(m_strImagePath)
                                               : QObject::tr("Open %1 file failed!").arg(m_strImagePath),
                    LOG_ERROR);
            return false;
        }
        // The header was judged by whoever handed the records over.
        m_pImage->SetHeader(m_Given.header);
    } else {
        const VolumeCheck check = m_pImage->OpenVolume(m_strImagePath, m_Given);
        if (check == VolumeCheck::NotRegularFile) {
            LogText(QObject::tr(NotRegularImageText()).arg(m_strImagePath), LOG_ERROR);
            return false;
        }
        if (check == VolumeCheck::OpenFailed) {
            LogText(QObject::tr("Open %1 file failed!").arg(m_strImagePath), LOG_ERROR);
            return false;
        }
        // Any other result of the volume check, such as a bad header or end record, gets one
        // generic message.
        if (check != VolumeCheck::Ok) {
            LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
            return false;
        }
        m_bGivenChecked = true;
    }
    // Reopening puts the walk back at image 0, and the current state is reset to the given image's
    // records.
    m_nImageOrdinal = 0;
    m_Header = m_Given.header;
    m_Options = m_Given.options;
    m_CurOptions = m_Given.options;
    m_Disk = m_Given.disk;
    m_Partition = m_Given.partition;
    m_EndRecord = m_Given.end;
    return true;
}

// With no file given, the open volume is tested. Only the first damage is logged. Every later call
// on a damaged file still returns false, so the failure is not lost.
bool ImageChainReader::ReportDamage(const ImageFile* file)
{
    const ImageFile* f = file ? file : m_pImage;
    if (!f || !f->Damaged())
        return true;
    if (!m_bDamageReported)
        LogText(f->DamageText(), LOG_ERROR);
    m_bDamageReported = true;
    return false;
}

// As with damage, the cancel is logged only once. m_bCancelled stays set, so callers can tell a
// stop by the user from a data error.
bool ImageChainReader::ReportProgress(qint64 bytes, const QString& cancelText)
{
    if (m_Job.Progress(bytes))
        return true;
    if (!m_bCancelled)
        LogText(m_Job.CancelText(cancelText), LOG_ERROR);
    m_bCancelled = true;
    return false;
}

// These records are trusted from now on, and OpenImageFile takes its first branch.
void ImageChainReader::SetImageRecords(const ImageRecords& records)
{
    m_Given = records;
    m_bGivenChecked = true;
}

// imageTime < 0 and imageId == 0 work as wildcards. For example, the call (chain 7, level 1, index
// 0, -1, 0) accepts the first volume of any level-1 image of chain 7.
bool ImageChainReader::IsMatchingVolume(QString path, qint64 chainId, int level, int index, qint64 imageTime,
                                    quint64 imageId)
{
    // A file object of its own: the search must not disturb the volume being read.
    ImageFile file;
    ImageRecords records;
    if (file.OpenVolume(path, records) != VolumeCheck::Ok)
        return false;
    const ImageHeader& h = records.header;
    return h.llChainId == chainId && int(h.wLevel) == level && int(h.wVolumeIndex) == index
        && (imageTime < 0 || h.llTime == imageTime) && (imageId == 0 || h.llImageId == imageId);
}

// There are two passes over the same folders. Ordinary ".bkp" files come first, then hidden names
// that IsAsideVolumeName accepts. The first file that matches and is not in `skip` wins. Folders
// are searched in the order they were added.
QString ImageChainReader::FindVolume(qint64 chainId, int level, int index, qint64 imageTime, quint64 imageId,
                                 const QSet<QString>& skip)
{
    for (const QString& folder : std::as_const(m_lstSearchFolders)) {
        QDir dir(folder);
        const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.bkp")},
                                                      QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                      QDir::Unsorted);
        for (const QFileInfo& info : files) {
            // QDir name filters ignore case unless told otherwise, so this check drops names such
            // as "X.BKP".
            if (!info.fileName().endsWith(QLatin1String(".bkp"), Qt::CaseSensitive))
                continue;
            const QString path = info.absoluteFilePath();
            if (!skip.contains(path) && IsMatchingVolume(path, chainId, level, index, imageTime, imageId))
                return path;
        }
    }
    // A backup that replaces an image moves the older image's further
    // volumes aside while the new ones take their names; stopped before its
    // first volume took the name, it leaves the older image whole with those
    // volumes under their hidden names.
    for (const QString& folder : std::as_const(m_lstSearchFolders)) {
        const QFileInfoList files = QDir(folder).entryInfoList(QStringList{QStringLiteral(".*.old")},
                                                               QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                                               QDir::Unsorted);
        for (const QFileInfo& info : files) {
            const QString path = info.absoluteFilePath();
            if (IsAsideVolumeName(info.fileName()) && !skip.contains(path)
                && IsMatchingVolume(path, chainId, level, index, imageTime, imageId))
                return path;
        }
    }
    return QString();
}

// Duplicates are compared with case, so two spellings of one folder that differ only in case are
// both searched.
void ImageChainReader::AddSearchFolder(const QString& path)
{
    const QString folder = AbsoluteFolder(path);
    if (!m_lstSearchFolders.contains(folder, Qt::CaseSensitive))
        m_lstSearchFolders.append(folder);
}

// Judges the file that is open in m_pImage, not `path`. `path` is used only in the messages.
bool ImageChainReader::IsWantedFile(const QString& path, const ChainWanted& want, ImageRecords& records)
{
    ImageRecords r;
    if (m_pImage->CheckVolume(r) != VolumeCheck::Ok) {
        LogText(QObject::tr("Your select image file%1 is invalide ").arg(path), LOG_WARNING);
        // The refused file is not read further; another one may still do.
        if (m_pImage->Damaged())
            LogText(m_pImage->DamageText(), LOG_WARNING);
        // The damage is cleared so that a check value failing in a refused file does not later
        // fail the job through ReportDamage.
        m_pImage->ClearDamage();
        return false;
    }
    const ImageHeader& h = r.header;
    const bool sameLevel = h.llChainId == want.chainId && int(h.wLevel) == want.level;
    // The image time (and id, where images carry one) tells two increments
    // of one level apart: a volume of a sibling image would restore the
    // wrong data.
    const bool sameImage = sameLevel && (want.time < 0 || h.llTime == want.time)
        && (!want.exactImage || h.llImageId == want.imageId);
    // The same chain and level but another time or id means a sibling increment. When a previous
    // image is wanted, that is logged as its own case.
    if (sameLevel && !sameImage && want.previous) {
        LogText(QObject::tr("%1 belongs to another image of the chain, not to the one %2 was made from")
                    .arg(path, want.newer),
                LOG_WARNING);
        return false;
    }
    // The volume index must match as well. For a previous image, want.index stays 0, so only a
    // first volume is accepted.
    if (sameImage && int(h.wVolumeIndex) == want.index) {
        // Chain id and level are all an increment of version 3 or 4 knows
        // of its previous image, and a sibling increment made later from
        // the same image has both: only an older image can be the one it
        // was made from.
        if (want.before >= 0 && h.llTime >= want.before) {
            LogText(QObject::tr("%1 is not older than %2: it cannot be the image %2 was made from")
                        .arg(path, want.newer),
                    LOG_WARNING);
            return false;
        }
        records = r;
        return true;
    }
    // The log level shows how likely the user is to have picked the wrong file. A stranger's file
    // is only a warning; a wrong volume of the right image is an error.
    if (!sameImage)
        LogText(QObject::tr("%1 not the same partition backup image file of %2").arg(path, want.owner), LOG_WARNING);
    else if (want.previous)
        LogText(QObject::tr("%1 not the first image file of %2").arg(path, want.owner), LOG_ERROR);
    else
        LogText(QObject::tr("%1 not the next image file of %2").arg(path, want.owner), LOG_ERROR);
    return false;
}

// The loop ends only with an accepted file or with the user giving up. A path the user answers
// with that cannot be opened leads to another search and another question.
bool ImageChainReader::LocateChainFile(const ChainWanted& want, const ChainAccept& accept, QString& path,
                                   ImageRecords& records)
{
    // Files refused once are not offered again by the search.
    QSet<QString> refused;
    QStringList candidates;
    // An empty remembered path is skipped. The expected path is skipped when it equals the
    // remembered one, so no path is tried twice in a row.
    if (!want.remembered.isEmpty())
        candidates << want.remembered;
    if (want.expected != want.remembered)
        candidates << want.expected;
    QString unopened;
    for (;;) {
        QString candidate;
        if (!candidates.isEmpty()) {
            candidate = candidates.takeFirst();
        } else {
            candidate = FindVolume(want.chainId, want.level, want.index, want.time,
                                   want.exactImage ? want.imageId : 0, refused);
            if (candidate.isEmpty()) {
                // The question follows one line that says why: the file is
                // not there, or (logged when it was refused) it is not the
                // right one; either way the log says which image is wanted.
                if (!unopened.isEmpty())
                    LogText(QObject::tr("Can't find %1!").arg(unopened), LOG_WARNING);
                WantedImage wanted = want.wanted;
                for (const QString& folder : std::as_const(m_lstSearchFolders))
                    wanted.folders << QDir::toNativeSeparators(folder);
                LogText(WantedImageText(wanted), LOG_WARNING);
                const QString place = WantedPlaceText(wanted);
                if (!place.isEmpty())
                    LogText(QString(place).replace(QLatin1Char('\n'), QLatin1Char(' ')), LOG_WARNING);
                QString answer = want.question;
                const WantedImageNote note(want.question, wanted);
                if (!m_Job.AskNextFile(&answer)) {
                    LogText(m_Job.CancelText(want.cancelText), LOG_ERROR);
                    m_bCancelled = true;
                    return false;
                }
                candidate = answer;
            }
        }
        // `accept` runs while the candidate is still open in m_pImage. The sameLayout test in
        // CheckChain depends on this, because it reads m_pImage->Size().
        if (!m_pImage->Open(candidate, ImageOpenRead)) {
            // A FIFO or a device is no image, whatever its name.
            if (m_pImage->NotRegularFile()) {
                LogText(QObject::tr(NotRegularImageText()).arg(candidate), LOG_WARNING);
                refused.insert(QFileInfo(candidate).absoluteFilePath());
                unopened.clear();
                continue;
            }
            // A file that will not open is not added to `refused`. It is only kept for the "Can't
            // find" line, which is logged once the search comes back empty.
            unopened = candidate;
            continue;
        }
        unopened.clear();
        if (IsWantedFile(candidate, want, records) && (!accept || accept(candidate, records))) {
            path = candidate;
            return true;
        }
        // Refused paths are stored as absolute paths, because FindVolume compares them with
        // absoluteFilePath.
        refused.insert(QFileInfo(candidate).absoluteFilePath());
        m_pImage->Close();
    }
}

// The check after the hold asks for volume 0 with the header's time and id. For an image with no
// id (0), only the chain, level and time have to match.
bool ImageChainReader::HoldChainImage(const QString& path, const ImageRecords& records)
{
    if (!m_Job.HoldImage(path, false))
        return false;
    // It was found before the hold: a backup may have put another image
    // under its name since.
    const ImageHeader& h = records.header;
    if (IsMatchingVolume(path, h.llChainId, h.wLevel, 0, h.llTime, h.llImageId))
        return true;
    LogText(ImageReplacedText(path), LOG_ERROR);
    return false;
}

// The expected name is the prefix, the index and ".bkp". For example, prefix "P" and index 2 give
// "P2.bkp". The time is always set, so every volume is tied to its own image.
ImageChainReader::ChainWanted ImageChainReader::NextVolumeWanted(const ImageHeader& header, int index, const QString& prefix,
                                                        const QString& imagePath)
{
    ChainWanted want;
    want.chainId = header.llChainId;
    want.level = header.wLevel;
    want.time = header.llTime;
    // All volumes of an image carry its id.
    want.imageId = header.llImageId;
    want.exactImage = header.HasImageId();
    want.index = index;
    want.expected = prefix + QString::number(index) + QLatin1String(".bkp");
    want.question = QFileInfo(want.expected).fileName();
    want.wanted = {want.question, want.level, want.time};
    want.wanted.volume = index;
    want.wanted.image = QFileInfo(imagePath).fileName();
    want.owner = imagePath;
    want.cancelText = QObject::tr("User cancel restore!");
    return want;
}

// The previous image is looked for in the folder of the newer image, under the bare file name from
// the header. For example, a header that names "../x/base.bkp" leads to folder + "base.bkp".
ImageChainReader::ChainWanted ImageChainReader::PreviousImageWanted(const ImageHeader& header, const QString& imagePath)
{
    QString folder = AbsoluteFolder(imagePath);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    ChainWanted want;
    want.chainId = header.llChainId;
    want.level = int(header.wLevel) - 1;
    if (header.NamesExactPrevious()) {
        // The increment names the very image it was made from.
        want.time = header.llPrevTime;
        want.imageId = header.llPrevImageId;
        want.exactImage = true;
    } else {
        // Older increments know only chain and level: a sibling made later
        // from the same image has both, but only an older image can be the
        // one this increment was made from.
        want.before = header.llTime;
    }
    want.newer = imagePath;
    want.previous = true;
    // Headers hold a bare file name; never let one lead out of the folder.
    want.expected = folder + QFileInfo(header.strPrevFileName).fileName();
    want.question = want.expected;
    want.wanted = {QFileInfo(want.expected).fileName(), want.level, want.time};
    want.owner = want.expected;
    want.cancelText = QObject::tr("User cancel select previous backup image file!");
    return want;
}

// The first image with the same time and level wins. An index past its list yields an empty
// string, and LocateChainFile then skips the remembered step.
QString ImageChainReader::RememberedVolume(qint64 time, int level, int index) const
{
    for (const ChainImage& image : m_vecChain) {
        if (image.time == time && image.level == level)
            return image.volumes.value(index);
    }
    return QString();
}

// Any running lookahead is replaced. Without volumes found by CheckChain, nothing is started and
// TakeDecoded returns null.
void ImageChainReader::StartPrefetch(const std::function<void(DataSetPrefetch&)>& walk)
{
    StopPrefetch();
    const QVector<QStringList> chain = ChainVolumes();
    if (chain.isEmpty())
        return;
    m_pPrefetch.reset(new DataSetPrefetch(chain));
    m_pPrefetch->Start(walk);
}

void ImageChainReader::StopPrefetch()
{
    m_pPrefetch.reset();
}

// The key is the place of the set's first header. Pos() plus the bytes the reader left unread
// gives the offset where that header starts in the current volume of the current image.
std::shared_ptr<const QByteArray> ImageChainReader::TakeDecoded(qint64 expected, bool compressed, qint64 unread)
{
    // Sets stored as they are are read ahead only for their check values.
    if (!m_pPrefetch || !m_pImage || (!compressed && !m_pImage->Checked()))
        return nullptr;
    return m_pPrefetch->Take(DataSetKey{m_nImageOrdinal, int(m_Header.wVolumeIndex), m_pImage->Pos() + unread}, expected, !compressed);
}

QVector<QStringList> ImageChainReader::ChainVolumes() const
{
    QVector<QStringList> chain;
    for (const ChainImage& image : m_vecChain)
        chain << image.volumes;
    return chain;
}

// Only the level is compared. A chain holds one image per level, and the first volume (index 0) is
// returned.
QString ImageChainReader::RememberedImage(int level) const
{
    for (const ChainImage& image : m_vecChain) {
        if (image.level == level)
            return image.volumes.value(0);
    }
    return QString();
}

// Fills m_vecChain afresh. The given image's volumes are found first, then each older image down
// to level 0. The image check runs at log level 2 for the given image and at level 1 for the older
// images. At the end the file is closed, and m_Header and the rest still describe the given image.
bool ImageChainReader::CheckChain(bool wholeChain, const ImageCheck& checkImage)
{
    m_vecChain.clear();
    if (!OpenImageFile())
        return false;
    QString path = m_strImagePath;
    ImageRecords records = m_Given;
    if (records.header.wVolumeIndex != 0) {
        LogText(QObject::tr("%1 is not the first volume of a backup image!").arg(path), LOG_ERROR);
        return false;
    }
    if (checkImage && !checkImage(*m_pImage, records, path, 2))
        return false;

    // Every older image must have the cluster and sector sizes of the newest one.
    const VolumeEndRecord newest = records.end;
    for (;;) {
        const ImageHeader header = records.header;
        ChainImage image;
        image.time = header.llTime;
        image.level = header.wLevel;
        image.volumes << QFileInfo(path).absoluteFilePath();
        AddSearchFolder(path);
        const VolumeEndRecord first = records.end;
        VolumeEndRecord end = first;
        const QString prefix = VolumePrefix(path);
        // Every volume but the last says so in its end record; a volume cut
        // off, or a split backup that was stopped, leaves one that does not.
        while (!end.bLastVolume) {
            const ChainWanted want = NextVolumeWanted(header, image.volumes.size(), prefix, path);
            auto sameLayout = [&](const QString& candidate, const ImageRecords& found) {
                const VolumeEndRecord& e = found.end;
                // The body of the candidate must start after 0 and no later than the start of its
                // end record. For example, a size of 1000 with an end record of E bytes allows
                // llBodyPos from 1 to 1000 - E.
                const qint64 bodyEnd = m_pImage->Size() - kVolumeEndRecordSize;
                if (e.dwClusterSize == first.dwClusterSize && e.dwBytesPerSector == first.dwBytesPerSector
                    && e.llBodyPos > 0 && e.llBodyPos <= bodyEnd)
                    return true;
                LogText(QObject::tr("Your select image file%1 is invalide ").arg(candidate), LOG_WARNING);
                return false;
            };
            QString found;
            ImageRecords volume;
            if (!LocateChainFile(want, sameLayout, found, volume))
                return false;
            image.volumes << QFileInfo(found).absoluteFilePath();
            AddSearchFolder(found);
            end = volume.end;
        }
        m_vecChain << image;
        // Stops after the given image when the whole chain is not wanted, or when the image is a
        // full one (level 0).
        if (!wholeChain || header.wLevel == 0)
            break;

        const ChainWanted want = PreviousImageWanted(header, path);
        auto sound = [&](const QString& candidate, const ImageRecords& found) {
            const VolumeEndRecord& e = found.end;
            if (e.dwClusterSize != newest.dwClusterSize || e.dwBytesPerSector != newest.dwBytesPerSector) {
                LogText(QObject::tr("%1 not the same partition backup image file of %2").arg(candidate, want.owner),
                        LOG_WARNING);
                return false;
            }
            if (checkImage && !checkImage(*m_pImage, found, candidate, 1)) {
                LogText(QObject::tr("Your select image file%1 is invalide ").arg(candidate), LOG_WARNING);
                return false;
            }
            return true;
        };
        // `path` and `records` now belong to the older image, and the next round works on its
        // header.
        if (!LocateChainFile(want, sound, path, records) || !HoldChainImage(path, records))
            return false;
    }
    m_pImage->Close();
    return true;
}

// Moves on within the same image. The header and end record change, but the options and the image
// ordinal stay the same. No extra `accept` test runs here, as the remembered path has already
// passed one in CheckChain.
bool ImageChainReader::OpenNextVolume()
{
    if (!m_pImage)
        return false;
    m_pImage->Close();
    ChainWanted want = NextVolumeWanted(m_Header, int(m_Header.wVolumeIndex) + 1, m_strVolumePrefix, m_strImagePath);
    want.remembered = RememberedVolume(want.time, want.level, want.index);
    QString path;
    ImageRecords records;
    if (!LocateChainFile(want, nullptr, path, records))
        return false;
    m_Header = records.header;
    m_EndRecord = records.end;
    AddSearchFolder(path);
    if (!m_pImage->Seek(m_EndRecord.llBodyPos, 0)) {
        LogText(QObject::tr("Seek image file failed!"), LOG_ERROR);
        return false;
    }
    return true;
}

// Needs an increment (level at least 1). The ordinal, the options, the prefix and the path are
// updated only once a file has been found and held.
bool ImageChainReader::OpenPreviousImage()
{
    if (!m_pImage || m_Header.wLevel < 1) {
        LogText(QObject::tr("Invalide image file!"), LOG_ERROR);
        return false;
    }
    m_pImage->Close();
    ChainWanted want = PreviousImageWanted(m_Header, m_strImagePath);
    want.remembered = RememberedImage(want.level);
    m_strImagePath = want.expected;
    QString path;
    ImageRecords records;
    if (!LocateChainFile(want, nullptr, path, records) || !HoldChainImage(path, records))
        return false;
    // Each image of a chain has its own options (compression level).
    ++m_nImageOrdinal;
    m_CurOptions = records.options;
    m_Header = records.header;
    m_EndRecord = records.end;
    m_strImagePath = path;
    m_strVolumePrefix = VolumePrefix(path);
    AddSearchFolder(path);
    if (!m_pImage->Seek(m_EndRecord.llBodyPos, 0)) {
        LogText(QObject::tr("Seek %1 to %2 failed!").arg(path).arg(m_EndRecord.llBodyPos), LOG_ERROR);
        return false;
    }
    return true;
}

// Only the current image or the next older one can be reached. For example, with ordinal 0, index
// 1 opens the previous image, and index 2 returns false. The disk and partition given back are
// always those of the given image.
bool ImageChainReader::OpenChainImage(int index, ImageFile** file, ImageRecords* records)
{
    if (index != m_nImageOrdinal && (index != m_nImageOrdinal + 1 || !OpenPreviousImage()))
        return false;
    *file = m_pImage;
    records->header = m_Header;
    records->options = m_CurOptions;
    records->disk = m_Disk;
    records->partition = m_Partition;
    records->end = m_EndRecord;
    return m_pImage != nullptr;
}

// The callback captures `this`, so the reader must not outlive this object.
DataSetReader ImageChainReader::MakeDataSetReader()
{
    return DataSetReader(m_pImage, [this]() { return OpenNextVolume(); });
}
