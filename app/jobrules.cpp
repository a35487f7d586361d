/*
 * Holds the checks that every way of starting a job shares: parsing the unattended size and
 * compression options, capping split sizes on FAT, and making and testing stored password digests.
 * It also lists an image chain's files, tests whether a new image would land on one of them, and
 * finds a destination's file system. Paths are compared in canonical form, so two spellings of one
 * file match. Only CheckBackupDestination reports to the user.
 */
#include "jobrules.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "bmessagebox.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagerecords.h"
#include "engine/imagedestination.h"
#include "gbk.h"
#include "logfile.h"
#include "appsettings.h"
#include "disk/disklist.h"
#include "platform/platform.h"

#include <sys/vfs.h>

qint64 SplitSizeOfFixSize(const QString &fixSize)
{
    // Matching ignores case. "4GB" is 4 × 1024³ bytes, and "Auto" or any unknown value gives -1.
    const QString value = fixSize.toUpper();
    if (value == QLatin1String("4GB"))
        return 4294967296LL;
    if (value == QLatin1String("8GB"))
        return 8589934592LL;
    return -1;
}

qint64 CapSplitSize(qint64 splitSize, int destFsType)
{
    // On FAT16 this is 2147483648 − 67108864 = 2080374784 bytes; any other FsType keeps the chosen
    // size.
    if (destFsType == FS_FAT16)
        return 2147483648LL - kFatVolumeRoom;
    if (destFsType == FS_FAT32)
        return 4294967296LL - kFatVolumeRoom;
    return splitSize;
}

int CompressLevelOf(const QString &level)
{
    const QString value = level.toUpper();
    if (value == QLatin1String("NORMAL"))
        return 2;
    if (value == QLatin1String("HIGH"))
        return 3;
    return 1;
}

QByteArray PasswordDigest(const QString &password)
{
    if (password.isEmpty())
        return QByteArray(kNoPassword);
    return qCompress(QCryptographicHash::hash(ToGbk(password), QCryptographicHash::Md5));
}

bool HasPassword(const QByteArray &stored)
{
    return stored != QByteArray(kNoPassword);
}

bool PasswordRecordValid(const QByteArray &stored)
{
    // A real digest must decompress to exactly 16 bytes, the MD5 length; data that qUncompress
    // cannot read gives an empty array and fails.
    return !HasPassword(stored) || qUncompress(stored).size() == 16;
}

bool PasswordMatches(const QByteArray &stored, const QString &password)
{
    // An image without a password opens with any password, the empty one included.
    if (!HasPassword(stored))
        return true;
    const QByteArray digest = qUncompress(stored);
    return digest.size() == 16
        && digest == QCryptographicHash::hash(ToGbk(password), QCryptographicHash::Md5);
}

bool PasswordStorable(const QString &password)
{
    return GbkHolds(password);
}

const char *PasswordNotStorableText(bool opening)
{
    return opening ? QT_TRANSLATE_NOOP("PwdDlg", "The password holds characters that an image cannot store, such as "
                                                 "emoji. An image made earlier with such a password opens with a "
                                                 "\"?\" in place of each of them.")
                   : QT_TRANSLATE_NOOP("PwdDlg", "The password holds characters that an image cannot store, such as "
                                                 "emoji: use letters, digits, punctuation or Chinese characters!");
}

namespace {

// Absolute path with the folder resolved through links, so two spellings of
// one file compare equal even before the file exists.
QString Canonical(const QString &path)
{
    const QFileInfo info(PlatResolvePath(path));
    // Resolves the folder even before the file exists; when the folder itself is missing,
    // canonicalFilePath is empty and its absolute path is used.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString base = folder.isEmpty() ? info.absolutePath() : folder;
    const QFileInfo full(base + QLatin1Char('/') + info.fileName());
    // An existing file is resolved as a whole, so a link to an image compares equal to the image
    // itself.
    if (full.exists() && !full.canonicalFilePath().isEmpty())
        return full.canonicalFilePath();
    return full.absoluteFilePath();
}

} // namespace

QStringList ChainFiles(const QString &imagePath)
{
    QStringList files;
    QSet<QString> seen;
    QString current = PlatResolvePath(imagePath);
    // A chain is walked from the newest image back to its full image; the
    // bound stops a chain whose names loop.
    for (int level = 0; level < 1000 && !current.isEmpty(); ++level) {
        const QString key = Canonical(current);
        if (seen.contains(key))
            break;
        seen.insert(key);
        // A missing image ends the walk, and the files listed so far are returned.
        if (!QFileInfo::exists(current))
            break;
        files << key;
        // Further volumes are taken from index 1 upward until the first missing one, so a gap
        // hides any volumes after it.
        for (int index = 1; index < 65536; ++index) {
            const QString volume = VolumePath(current, index);
            if (!QFileInfo::exists(volume))
                break;
            files << Canonical(volume);
        }
        ImageFile image;
        ImageRecords records;
        // An image that will not open ends the chain, though its own files are already listed.
        if (image.OpenVolume(current, records) != VolumeCheck::Ok)
            break;
        const ImageHeader &header = records.header;
        if (header.strPrevFileName.isEmpty())
            break;
        // Images store the bare name of the image they extend; it lies beside them.
        const QString prevName = QFileInfo(QString(header.strPrevFileName).replace(QLatin1Char('\\'), QLatin1Char('/')))
                                     .fileName();
        current = QFileInfo(current).absolutePath() + QLatin1Char('/') + prevName;
    }
    return files;
}

bool WouldOverwrite(const QString &newImage, const QStringList &files)
{
    const QString first = Canonical(newImage);
    // Volume k of the new image is its prefix, the number and ".bkp".
    const QString prefix = VolumePrefix(first);
    for (const QString &file : files) {
        if (file == first)
            return true;
        if (file.startsWith(prefix) && file.endsWith(QLatin1String(".bkp"))) {
            // The part between the prefix and ".bkp" must be a plain decimal of at least 1: "3"
            // matches, while "03", "0" or "3a" do not.
            const QString middle = file.mid(prefix.size(), file.size() - prefix.size() - 4);
            bool number = false;
            const int k = middle.toInt(&number);
            if (number && k >= 1 && middle == QString::number(k))
                return true;
        }
    }
    return false;
}

QChar LetterOfImagePath(const QString &path)
{
    if (path.startsWith(QLatin1String("//")))
        return QChar();
    return PlatLetterOfPath(path);
}

int DestinationFsType(const QString &path)
{
    const QChar letter = LetterOfImagePath(path);
    if (!letter.isNull())
        return GetFsTypeOfLetter(letter, g_AppSettings.DiskList);
    if (path.startsWith(QLatin1String("//")))
        return 0;
    // The nearest existing folder of the path.
    QFileInfo info(PlatResolvePath(path));
    QString folder = info.absolutePath();
    // Climbs toward the root until a folder exists; the root's parent is the root itself, which
    // stops the climb.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    struct statfs fs;
    constexpr long kMsdosMagic = 0x4d44;
    // 0x4d44 is the f_type Linux reports for its msdos and vfat file systems. Every FAT volume
    // found this way is treated as FsType 3, which gets the FAT32 cap.
    if (!folder.isEmpty() && statfs(QFile::encodeName(folder).constData(), &fs) == 0 && long(fs.f_type) == kMsdosMagic)
        return 3;
    return 0;
}

bool CheckBackupDestination(const QString &imagePath, QChar source, const char *context)
{
    const QChar letter = source.toUpper();
    const DestinationFault fault = JudgeImageDestination(imagePath, letter);
    if (fault == DestinationFault::None)
        return true;
    const char *text = DestinationFaultText(fault);
    // The log gets the English reason and the box gets the one translated in context, both with
    // the image path as %1; only the source-volume reason has a second placeholder, filled with
    // the letter.
    QString logged = QString::fromLatin1(text).arg(imagePath);
    QString shown = QCoreApplication::translate(context, text).arg(imagePath);
    if (fault == DestinationFault::SourceVolume) {
        logged = logged.arg(letter);
        shown = shown.arg(letter);
    }
    LogFile::Instance()->Write(logged, LOG_ERROR);
    ShowError(nullptr, QCoreApplication::translate(context, "Error"), shown, BOX_OK);
    return false;
}
