#include "engine/image/imagerecords.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstring>

quint16 WrittenImageVersion()
{
    const int asked = qEnvironmentVariableIntValue("TAMSOR_TEST_IMAGE_VERSION");
    return asked == 4 || asked == 5 ? quint16(asked) : kImageVersion;
}

// A check value seeded with where its item lies: an intact block copied to
// another place, volume or image no longer checks, so a mixed-up chain or a
// shifted volume is caught, not only flipped bits.
quint32 ItemBinding(quint64 imageId, quint16 volume, qint64 offset)
{
    uchar b[8 + 2 + 8];
    qToLittleEndian<quint64>(imageId, b);
    qToLittleEndian<quint16>(volume, b + 8);
    qToLittleEndian<qint64>(offset, b + 10);
    return Crc32(0, b, sizeof b);
}

// Likewise for the frames of a data set: dropped or reordered frames change
// what comes before, so they fail even when each frame is intact.
quint32 FrameBinding(quint32 setBinding, quint64 storedBefore, quint32 framesBefore)
{
    uchar b[8 + 4];
    qToLittleEndian<quint64>(storedBefore, b);
    qToLittleEndian<quint32>(framesBefore, b + 8);
    return Crc32(setBinding, b, sizeof b);
}

quint32 VolumeEndRecord::ComputeCrc(quint32 seed) const
{
    // The CRC lives inside the record it covers: computed with its own
    // field zeroed.
    VolumeEndRecord copy = *this;
    std::memset(copy.byReserved, 0, kCheckValueSize);
    return Crc32(seed, &copy, sizeof copy);
}

quint32 VolumeEndRecord::StoredCrc() const
{
    quint32 v;
    std::memcpy(&v, byReserved, sizeof v);
    return v;
}

void VolumeEndRecord::UpdateCrc(quint32 seed)
{
    const quint32 v = ComputeCrc(seed);
    std::memcpy(byReserved, &v, sizeof v);
}

// The old weak sum, still written because every version's readers check
// it; it catches little, and from version 5 on the CRC above does the work.
int64_t VolumeEndRecord::ComputeCheckSum() const
{
    const uint32_t s = dwClusterSize + dwBytesPerSector;
    return int64_t(uint64_t(llBootBlockPos) + uint64_t(s));
}

quint16 HeaderCheckSum(const ImageHeader &header)
{
    QByteArray digits = QByteArray::number(header.llChainId);
    digits += QByteArray::number(header.llTime);
    digits += QByteArray::number(uint(header.wLevel));
    digits += QByteArray::number(uint(header.wVolumeIndex));
    return qChecksum(QByteArrayView(digits));
}

bool HeaderVersionAccepted(quint16 version, quint16 reserved)
{
    // Unsigned wrap-around makes this one test for both ends of the range.
    if (quint16(version - kImageVersionMin) > quint16(kImageVersionMax - kImageVersionMin))
        return false;
    return reserved <= kImageReservedMax;
}

QString VolumePrefix(const QString &firstVolumePath)
{
    const int cut = firstVolumePath.lastIndexOf(QLatin1String(".bkp"), -1, Qt::CaseSensitive);
    return cut < 0 ? firstVolumePath : firstVolumePath.left(cut);
}

QString VolumePath(const QString &firstVolumePath, int index)
{
    if (index <= 0)
        return firstVolumePath;
    return VolumePrefix(firstVolumePath) + QString::number(index) + QLatin1String(".bkp");
}

// A volume is written under a hidden name and renamed into place when done,
// so a half-written volume never bears the image's name; the older one is
// set aside the same way until the new one is in place.
QString HiddenVolumeName(const QString &volumeName, const QString &token, bool aside)
{
    QString base = volumeName;
    // A name near the system's limit leaves no room for the additions.
    if (QFile::encodeName(volumeName).size() > 200)
        base = QStringLiteral("tamsor-")
            + QString::fromLatin1(
                QCryptographicHash::hash(volumeName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return QLatin1Char('.') + base + QLatin1Char('.') + token + (aside ? QLatin1String(".old") : QLatin1String(".part"));
}

bool IsAsideVolumeName(const QString &fileName)
{
    static const QRegularExpression aside(QStringLiteral("^\\..+\\.\\d+(?:-\\d+)?\\.old$"));
    return aside.match(fileName).hasMatch();
}

// Asked before a piece is written, so that no volume ever passes the split
// size (a FAT32 destination cannot hold a file of 4 GiB).
bool SplitNeeded(quint64 counter, quint64 pieceLength, qint64 splitSize)
{
    return counter + pieceLength > quint64(splitSize);
}
