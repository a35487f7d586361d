#include "engine/image/imagerecords.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

quint16 WrittenImageVersion()
{
    return qEnvironmentVariableIntValue("TAMSOR_TEST_IMAGE_VERSION") == 4 ? quint16(4) : kImageVersion;
}

quint32 VolumeEndRecord::ComputeCrc() const
{
    VolumeEndRecord copy = *this;
    std::memset(copy.byReserved, 0, kCheckValueSize);
    return Crc32(0, &copy, sizeof copy);
}

quint32 VolumeEndRecord::StoredCrc() const
{
    quint32 v;
    std::memcpy(&v, byReserved, sizeof v);
    return v;
}

void VolumeEndRecord::UpdateCrc()
{
    const quint32 v = ComputeCrc();
    std::memcpy(byReserved, &v, sizeof v);
}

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

bool SplitNeeded(quint64 counter, quint64 pieceLength, qint64 splitSize)
{
    return counter + pieceLength > quint64(splitSize);
}
