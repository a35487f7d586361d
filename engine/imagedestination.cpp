#include "imagedestination.h"

#include "engine/image/imagefile.h"
#include "platform/platform.h"

#include <QFile>

#include <sys/stat.h>

// Where a backup may write its image. The order matters: each test is the
// more dangerous case of the next (a disk's image file is also a regular
// file, a file on the source is also one to overwrite), so the worst fault
// found is the one reported. A path that does not exist yet is fine.
DestinationFault JudgeImageDestination(const QString &path, QChar source)
{
    const QString resolved = PlatResolvePath(path);
    if (resolved.isEmpty())
        return DestinationFault::None;
    // A disk first: a listed disk's own image file is a regular file too.
    if (PlatPathIsDisk(resolved))
        return DestinationFault::Disk;
    if (!source.isNull() && PlatPathInVolume(source, resolved))
        return DestinationFault::SourceVolume;
    const QByteArray encoded = QFile::encodeName(resolved);
    // lstat first: nothing there (not even a dangling link) means a new file.
    // Then stat, through links: a link to a device or folder is refused.
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return DestinationFault::None;
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return DestinationFault::NotRegularFile;
    // An image of this program, however damaged, still has its header.
    ImageFile file;
    if (!file.Open(resolved, ImageOpenRead))
        return file.NotRegularFile() ? DestinationFault::NotRegularFile : DestinationFault::NotImage;
    return file.VerifyHeader() ? DestinationFault::None : DestinationFault::NotImage;
}

const char *DestinationFaultText(DestinationFault fault)
{
    switch (fault) {
    case DestinationFault::None:
        break;
    case DestinationFault::Disk:
        return QT_TRANSLATE_NOOP("QObject", "The image file %1 is a disk (or a device over a disk) that this program "
                                            "works on: a backup never writes over a disk!");
    case DestinationFault::SourceVolume:
        return QT_TRANSLATE_NOOP("QObject", "The image file %1 lies on the partition %2: that is being backed up!");
    case DestinationFault::NotRegularFile:
        return QT_TRANSLATE_NOOP("QObject", "The image file %1 is not a regular file: a backup writes its image "
                                            "only to a regular file!");
    case DestinationFault::NotImage:
        return QT_TRANSLATE_NOOP("QObject", "The file %1 exists and is not an image of this program: it is not "
                                            "overwritten!");
    }
    return "";
}

const char *NotRegularImageText()
{
    return QT_TRANSLATE_NOOP("QObject", "The image file %1 is not a regular file!");
}
