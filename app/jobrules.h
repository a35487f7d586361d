#pragma once
// Rules that every way of starting a job applies before anything is written:
// the split size a destination allows, the password test, and the paths that
// a job must never write over.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

// FAT file systems hold files below 4 GiB (FAT32) or 2 GiB (FAT16). The split
// count covers file data and records but not the headers, end records and
// data-set headers around them: keep this much room for those.
constexpr qint64 kFatVolumeRoom = 64LL * 1024 * 1024;

// "/FIXSIZE" value ("Auto", "4GB", "8GB", any case) -> split size, -1 for one volume.
qint64 SplitSizeOfFixSize(const QString &fixSize);
// The split size capped for a destination file system (FsType: 2 FAT16, 3 FAT32).
qint64 CapSplitSize(qint64 splitSize, int destFsType);
// "/COMPRESSLEVEL" value -> CompressKind (1 fast, 2 normal, 3 high; anything else 1).
int CompressLevelOf(const QString &level);

// The stored digest of a password: qCompress of the MD5 of its GBK bytes,
// or "000000" for none.
QByteArray PasswordDigest(const QString &password);
// Whether the image's stored digest has a password at all.
bool HasPassword(const QByteArray &stored);
// Whether a stored digest is well formed: "000000", or a compressed 16-byte digest.
bool PasswordRecordValid(const QByteArray &stored);
// Whether `password` opens an image with this stored digest (always for none).
bool PasswordMatches(const QByteArray &stored, const QString &password);
// Whether a password can be used at all: the digest is made from its GBK
// bytes, in which every character GBK lacks (an emoji) becomes "?", so that
// all such passwords of one length would open the same image.
bool PasswordStorable(const QString &password);
// Why PasswordStorable refused, in English (translated in the context
// "PwdDlg"): for a new image, or (`opening`) for the password of an
// existing one.
const char *PasswordNotStorableText(bool opening);

// Every file of the image chain that ends with the image at `imagePath`: each
// image's volumes that exist, then the images it extends (found beside it).
QStringList ChainFiles(const QString &imagePath);
// Whether a new image at `newImage` (any of its volumes) would write over one of `files`.
bool WouldOverwrite(const QString &newImage, const QStringList &files);
// FsType of the file system an image path will be written to: that of its
// lettered partition, else 3 for any FAT file system that holds it (a USB
// stick outside the disk list), else 0.
int DestinationFsType(const QString &path);
// The lettered partition that holds a path (an image path may be a Linux
// path or a drive-letter path); a null QChar when none does.
QChar LetterOfImagePath(const QString &path);

// Where a backup of the lettered partition `source` may write its image
// (JudgeImageDestination): never over a disk of the disk list or a device
// over one, never inside the source partition, only to a regular file, and
// over an existing file only when it is an image of this program (whose own
// question and rules then apply). A refusal is logged with its reason and
// shown in an error box titled "Error", both translated in `context`, and
// gives false. The backup engine applies the same rules again to every volume.
bool CheckBackupDestination(const QString &imagePath, QChar source, const char *context);
