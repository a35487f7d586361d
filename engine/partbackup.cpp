#include "partbackup.h"

#include "disk/volumedevice.h"

#include <QFileInfo>
#include <QObject>
#include <QSet>

#include <new>

namespace {

constexpr int kTransferBufferSize = 512 * 1024;

QString FileNamePart(const QString& path)
{
    return path.isEmpty() ? path : QFileInfo(path).fileName();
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
{
}

CPartBackup::~CPartBackup()
{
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
    m_strVolumePath = imagePath;
    m_strVolumePrefix = VolumePrefix(imagePath);

    if (!m_pDevice)
        m_pDevice = new (std::nothrow) VolumeDevice;
    if (!m_pImage)
        m_pImage = new (std::nothrow) ImageFile;
    if (!m_pBuffer)
        m_pBuffer = new (std::nothrow) char[m_nBufferSize];
    if (!m_pDevice || !m_pImage || !m_pBuffer) {
        g_SigMessage->SendLogText(QObject::tr("Allocate memory failed!"), 3);
        return false;
    }
    if (!m_pDevice->Open(partition)) {
        LogText(QObject::tr("Can't open partition %1").arg(partition), 2);
        return false;
    }
    if (!m_pImage->Open(imagePath, ImageOpenReadWrite | ImageOpenTruncate)) {
        LogText(QObject::tr("Can't create image file %1").arg(imagePath), 2);
        return false;
    }
    if (!m_pImage->Seek(0, 0)) {
        LogText(QObject::tr("Seek fale failed"), 2);
        return false;
    }
    return true;
}

void CPartBackup::WriteHeader(ImageHeader& header)
{
    m_Header = header;
    // Every image this program writes carries its own format version.
    m_Header.wVersion = kImageVersion;
    m_Header.strFileName = FileNamePart(m_Header.strFileName);
    m_Header.strPrevFileName = FileNamePart(m_Header.strPrevFileName);
    if (m_pImage)
        m_pImage->WriteHeader(m_Header);
    // Keep the caller's full paths; later volumes reduce them again.
    const quint16 checkSum = m_Header.wCheckSum;
    m_Header = header;
    m_Header.wVersion = kImageVersion;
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
        LogText(QObject::tr("Write end information failed!"), 2);
        return false;
    }
    return true;
}

bool CPartBackup::CloseImage()
{
    if (!m_pImage)
        return false;
    if (!m_pImage->Close()) {
        LogText(QObject::tr("Write end information failed!"), 2);
        return false;
    }
    return true;
}

bool CPartBackup::CanReplaceVolume(const QString& path, int index)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;

    bool replaceable = false;
    if (info.isFile() && !info.isSymLink()) {
        ImageFile old;
        if (old.Open(path, ImageOpenRead) && old.VerifyHeader() && old.CheckEndRecord()) {
            ImageHeader h;
            old.ReadHeader(h);
            // Only a volume that stood at this very place of an image may go:
            // never a first volume, and never another image of our own chain
            // (an increment must not destroy what it builds on).
            const bool samePlace = h.wVolumeIndex == index && h.strFileName == info.fileName();
            const bool ownChain = h.llChainId == m_Header.llChainId && h.llTime != m_Header.llTime;
            replaceable = samePlace && !ownChain;
        }
        old.Close();
    }
    if (!replaceable) {
        LogText(QObject::tr("%1 is not an old volume of this image, it is not overwritten!").arg(path), 2);
        return false;
    }
    LogText(QObject::tr("Replace old image file %1").arg(path), 1);
    return true;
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

    if (!m_pImage->Close()) {
        LogText(QObject::tr("Write end information failed!"), 2);
        return false;
    }

    const int nextIndex = int(m_Header.wVolumeIndex) + 1;
    const QString path = m_strVolumePrefix + QString::number(nextIndex) + QLatin1String(".bkp");
    m_strVolumePath = path;

    if (!CanReplaceVolume(path, nextIndex)
        || !m_pImage->Open(path, ImageOpenReadWrite | ImageOpenTruncate)) {
        LogText(QObject::tr("Can not create %1 file!").arg(path), 2);
        return false;
    }

    const QString fullPrev = m_Header.strPrevFileName;
    m_Header.strFileName = FileNamePart(path);
    m_Header.strPrevFileName = FileNamePart(fullPrev);
    m_Header.wVolumeIndex = quint16(nextIndex);
    m_Header.wVersion = kImageVersion;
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
