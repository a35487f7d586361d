// Volume queries and the texts for sizes, speeds and file times.
#include "volumeinfo.h"
#include "disklist.h"
#include "platform.h"

#include <QDateTime>
#include <QFileInfo>

QString LastErrorText()
{
    return PlatErrorText(PlatLastError());
}

// Sizes for people, in binary units with the decimal names users expect.
QString SizeToText(qint64 bytes)
{
    if (bytes > 1073741824LL)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
    // Below a GiB the value goes through single precision, as the sizes always have.
    const float value = float(bytes);
    if (value > 1048576.0f)
        return QStringLiteral("%1 MB").arg(double(value / 1048576.0f), 0, 'f', 2);
    if (value > 1024.0f)
        return QStringLiteral("%1 KB").arg(double(value / 1024.0f), 0, 'f', 2);
    return QStringLiteral("%1 B").arg(bytes);
}

QString SpeedToText(double bytesPerSecond)
{
    if (bytesPerSecond > 1073741824.0)
        return QStringLiteral("%1 GB/S").arg(bytesPerSecond / 1073741824.0, 0, 'f', 2);
    if (bytesPerSecond > 1048576.0)
        return QStringLiteral("%1 MB/S").arg(bytesPerSecond / 1048576.0, 0, 'f', 2);
    if (bytesPerSecond > 1024.0)
        return QStringLiteral("%1 KB/S").arg(bytesPerSecond / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1 B/S").arg(bytesPerSecond, 0, 'f', 2);
}

// Names of the file-system codes kept in images and the disk list.
QString FsTypeName(int code)
{
    switch (code) {
    case FS_FAT16: return QStringLiteral("FAT16");
    case FS_FAT32: return QStringLiteral("FAT32");
    case FS_NTFS: return QStringLiteral("NTFS");
    default: return QStringLiteral("UNKNOWN");
    }
}

bool GetFreeSpace(QString root, qint64* total, qint64* free)
{
    if (total)
        *total = 0;
    if (free)
        *free = 0;
    if (root.isEmpty())
        return false;
    // An image destination can be any folder, lettered or not; a letter is
    // asked of its volume, so that the figure is the file system's own.
    if (root.startsWith(QLatin1Char('/'))) {
        qint64 t = 0, f = 0;
        if (!PlatGetPathFreeSpace(root, t, f))
            return false;
        if (total)
            *total = t;
        if (free)
            *free = f;
        return true;
    }
    qint64 clusterBytes = 0, totalClusters = 0, freeClusters = 0;
    if (!PlatGetDiskFreeSpace(root.at(0).toUpper(), clusterBytes, totalClusters, freeClusters))
        return false;
    if (total)
        *total = totalClusters * clusterBytes;
    if (free)
        *free = freeClusters * clusterBytes;
    return true;
}

QString GetVolumeLabel(QString letter)
{
    QString label, fsName;
    if (letter.isEmpty() || !PlatGetVolumeInformation(letter.at(0).toUpper(), label, fsName))
        return QString();
    return label;
}

QString GetFsName(QString letter)
{
    QString label, fsName;
    if (letter.isEmpty() || !PlatGetVolumeInformation(letter.at(0).toUpper(), label, fsName))
        return QStringLiteral("UNKNOWN");
    // Only names the engines and the wizard pages understand come through, in
    // their one spelling; anything else reads UNKNOWN and cannot be picked.
    static const char* const names[] = {"NTFS", "FAT32", "FAT16", "NTFS5", "FAT"};
    for (const char* n : names)
        if (fsName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return QLatin1String(n);
    return QStringLiteral("UNKNOWN");
}

// Told by its folders, which only a mounted volume lets us see: an unmounted
// one counts as no Windows volume.
bool IsWindowsVolume(QChar letter)
{
    static const char* const folders[] = {"%1:/Windows", "%1:/Program Files", "%1:/Windows/System32"};
    for (const char* f : folders) {
        const QString path = PlatPathOnVolume(letter, QString::fromLatin1(f).arg(letter));
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return false;
    }
    return true;
}

QString FileTimeToText(quint64 time)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // FILETIME values with the top bit set cannot be split. Damaged records
    // can hold any value, so such a time shows as zeros rather than failing.
    if (time < 0x8000000000000000ULL) {
        // 100 ns ticks since 1601 -> ms since 1970.
        const qint64 ms = qint64(time / 10000) - 11644473600000LL;
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
        if (dt.isValid()) {
            y = dt.date().year();
            mo = dt.date().month();
            d = dt.date().day();
            h = dt.time().hour();
            mi = dt.time().minute();
            s = dt.time().second();
        }
    }
    // The clock in two digits each, as every other time the program shows.
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(y)
        .arg(mo)
        .arg(d)
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(mi, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}
