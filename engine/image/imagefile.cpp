#include "engine/image/imagefile.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace {

// Big-endian number read that yields 0 when the file ends early.
template <typename T> T readNumber(QDataStream *stream)
{
    uchar buf[sizeof(T)];
    if (stream->readRawData(reinterpret_cast<char *>(buf), int(sizeof(T))) != int(sizeof(T)))
        return T(0);
    return qFromBigEndian<T>(buf);
}

template <typename T> void writeNumber(QDataStream *stream, T value)
{
    uchar buf[sizeof(T)];
    qToBigEndian<T>(value, buf);
    stream->writeRawData(reinterpret_cast<const char *>(buf), int(sizeof(T)));
}

// A vector item: its element count, then the elements; ReadVectorItem reads it back.
template <typename T> void writeVector(QDataStream *stream, const QVector<T> &vec)
{
    writeNumber<quint32>(stream, quint32(vec.size()));
    for (T v : vec)
        writeNumber<T>(stream, v);
}

constexpr quint32 kNullLength = 0xFFFFFFFFu;

// Texts in the records are file names, labels and MFT names, and byte arrays
// hold a sector, a digest or a short compressed comment: anything far larger
// is a corrupt length, whatever the size of the volume behind it.
constexpr quint32 kMaxTextBytes = 64 * 1024;
constexpr quint32 kMaxByteArray = 16 * 1024 * 1024;
constexpr quint32 kMaxPartitions = 4096;
// Vectors are read in steps, so memory follows the bytes actually present.
constexpr qsizetype kVectorStep = 64 * 1024;

} // namespace

ImageFile::ImageFile() = default;

ImageFile::~ImageFile()
{
    delete stream;
    delete file;
}

bool ImageFile::Open(const QString &fileName, int mode)
{
    if (fileName.isEmpty())
        return false;
    name = fileName;
    if (!file)
        file = new QFile;
    if (!stream) {
        stream = new QDataStream(file);
        stream->setVersion(QDataStream::Qt_4_8);
    }
    if (file->isOpen())
        file->close();
    // A failed read on an earlier volume must not block writes to this one.
    stream->resetStatus();
    file->setFileName(fileName);

    QIODevice::OpenMode qmode = QIODevice::NotOpen;
    if (mode & ImageOpenReadWrite) {
        qmode = QIODevice::ReadWrite;
    } else {
        if (mode & ImageOpenRead)
            qmode |= QIODevice::ReadOnly;
        if (mode & ImageOpenWrite)
            qmode |= QIODevice::WriteOnly;
    }
    if (mode & ImageOpenAppend)
        qmode |= QIODevice::Append;
    if (mode & ImageOpenTruncate)
        qmode |= QIODevice::Truncate;
    readOnlySize = -1;
    if (qmode == QIODevice::NotOpen)
        return false;
    if (!file->open(qmode))
        return false;
    if (qmode == QIODevice::ReadOnly)
        readOnlySize = file->size();
    return true;
}

bool ImageFile::Close()
{
    readOnlySize = -1;
    if (!file || !file->isOpen())
        return true;
    bool ok = true;
    if (file->openMode() & QIODevice::WriteOnly)
        ok = Flush();
    file->close();
    // close() flushes once more; an error there is a lost write as well.
    if (file->error() != QFileDevice::NoError)
        ok = false;
    return ok;
}

bool ImageFile::Flush()
{
    if (!file || !file->isOpen())
        return false;
    const bool flushed = file->flush();
    return flushed && !HasError();
}

bool ImageFile::HasError() const
{
    if (!file)
        return false;
    if (file->error() != QFileDevice::NoError)
        return true;
    return stream && stream->status() == QDataStream::WriteFailed;
}

bool ImageFile::Seek(qint64 offset, int whence)
{
    if (!file || !file->isOpen())
        return false;
    qint64 target;
    switch (whence) {
    case 0:
        target = offset;
        break;
    case 1:
        target = file->pos() + offset;
        break;
    case 2:
        if (offset > 0)
            return false;
        target = file->size() + offset;
        break;
    default:
        return false;
    }
    if (target < 0)
        return false;
    return file->seek(target);
}

qint64 ImageFile::Pos() const
{
    return file ? file->pos() : 0;
}

qint64 ImageFile::Size() const
{
    if (readOnlySize >= 0 && file && file->isOpen())
        return readOnlySize;
    return file ? file->size() : 0;
}

qint64 ImageFile::Remaining() const
{
    if (!file || !file->isOpen())
        return 0;
    const qint64 left = Size() - file->pos();
    return left > 0 ? left : 0;
}

void ImageFile::EndRead()
{
    // Qt refuses writes after a failed read; reads report by their values.
    const QDataStream::Status st = stream->status();
    if (st == QDataStream::ReadPastEnd || st == QDataStream::ReadCorruptData)
        stream->resetStatus();
}

int ImageFile::ReadRaw(char *buffer, int length)
{
    if (!stream || !file->isOpen() || length < 0)
        return -1;
    const int n = stream->readRawData(buffer, length);
    EndRead();
    return n;
}

int ImageFile::WriteRaw(const char *buffer, int length)
{
    if (!stream || !file->isOpen() || length < 0)
        return -1;
    return stream->writeRawData(buffer, length);
}

bool ImageFile::ReadTextItem(QString &text)
{
    const qint64 avail = Remaining();
    const quint32 bytes = readNumber<quint32>(stream);
    if (avail < 4) {
        text = QString();
        return false;
    }
    if (bytes == kNullLength) {
        text = QString();
        return true;
    }
    if (bytes == 0) {
        text = QLatin1String("");
        return true;
    }
    if (bytes & 1) {
        // Corrupt count: the text is empty, the bytes behind it are not taken.
        text = QLatin1String("");
        return false;
    }
    if (qint64(bytes) > avail - 4 || bytes > kMaxTextBytes) {
        // Claims more than the file holds: empty, and the rest is consumed.
        text = QLatin1String("");
        file->seek(file->size());
        return false;
    }
    const int units = int(bytes / 2);
    QByteArray raw(int(bytes), Qt::Uninitialized);
    if (stream->readRawData(raw.data(), int(bytes)) != int(bytes)) {
        text = QLatin1String("");
        return false;
    }
    text.resize(units);
    const uchar *p = reinterpret_cast<const uchar *>(raw.constData());
    QChar *out = text.data();
    for (int i = 0; i < units; ++i)
        out[i] = QChar(qFromBigEndian<quint16>(p + 2 * i));
    return true;
}

bool ImageFile::ReadBytesItem(QByteArray &bytes)
{
    const qint64 avail = Remaining();
    const quint32 len = readNumber<quint32>(stream);
    bytes = QByteArray();
    if (avail < 4)
        return false;
    if (len == kNullLength || len == 0)
        return true;
    if (qint64(len) > avail - 4 || len > kMaxByteArray) {
        file->seek(file->size());
        return false;
    }
    QByteArray data(int(len), Qt::Uninitialized);
    if (stream->readRawData(data.data(), int(len)) != int(len))
        return false;
    bytes = data;
    return true;
}

template <typename T> bool ImageFile::ReadVectorItem(QVector<T> &vec, quint32 maxCount)
{
    const qint64 avail = Remaining();
    const quint32 count = readNumber<quint32>(stream);
    vec = QVector<T>();
    if (avail < 4)
        return false;
    if (qint64(count) * qint64(sizeof(T)) > avail - 4 || count > maxCount) {
        file->seek(file->size());
        return false;
    }
    QByteArray raw;
    qsizetype done = 0;
    while (done < qsizetype(count)) {
        const qsizetype step = std::min<qsizetype>(kVectorStep, qsizetype(count) - done);
        raw.resize(step * qsizetype(sizeof(T)));
        if (stream->readRawData(raw.data(), int(raw.size())) != int(raw.size())) {
            vec = QVector<T>(); // drop what a bad count made us allocate
            return false;
        }
        const uchar *p = reinterpret_cast<const uchar *>(raw.constData());
        for (qsizetype i = 0; i < step; ++i)
            vec.append(qFromBigEndian<T>(p + i * qsizetype(sizeof(T))));
        done += step;
    }
    return true;
}

void ImageFile::WriteTextItem(const QString &text, bool keepNull)
{
    if (text.isNull() && keepNull) {
        writeNumber<quint32>(stream, kNullLength);
        return;
    }
    const int units = text.size();
    writeNumber<quint32>(stream, quint32(units) * 2u);
    if (units == 0)
        return;
    QByteArray raw(units * 2, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(raw.data());
    const QChar *in = text.constData();
    for (int i = 0; i < units; ++i)
        qToBigEndian<quint16>(in[i].unicode(), p + 2 * i);
    stream->writeRawData(raw.constData(), raw.size());
}

ImageFile &ImageFile::ReadBytes(QByteArray &bytes)
{
    if (!stream || !file->isOpen()) {
        bytes = QByteArray();
        return *this;
    }
    ReadBytesItem(bytes);
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteBytes(const QByteArray &bytes)
{
    if (!stream || !file->isOpen())
        return *this;
    if (bytes.isNull()) {
        writeNumber<quint32>(stream, kNullLength);
    } else {
        writeNumber<quint32>(stream, quint32(bytes.size()));
        stream->writeRawData(bytes.constData(), int(bytes.size()));
    }
    return *this;
}

ImageFile &ImageFile::ReadHeader(ImageHeader &header)
{
    header = ImageHeader();
    if (!Seek(0, 0))
        return *this;
    header.wVersion = readNumber<quint16>(stream);
    header.wReserved = readNumber<quint16>(stream);
    header.wCheckSum = readNumber<quint16>(stream);
    header.llChainId = readNumber<qint64>(stream);
    header.llTime = readNumber<qint64>(stream);
    header.wLevel = readNumber<quint16>(stream);
    header.wVolumeIndex = readNumber<quint16>(stream);
    ReadTextItem(header.strFileName);
    ReadTextItem(header.strPrevFileName);
    if (header.HasImageId()) {
        header.llImageId = readNumber<quint64>(stream);
        header.llPrevTime = readNumber<qint64>(stream);
        header.llPrevImageId = readNumber<quint64>(stream);
    }
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteHeader(ImageHeader &header)
{
    if (!Seek(0, 0))
        return *this;
    header.wCheckSum = HeaderCheckSum(header);
    writeNumber<quint16>(stream, header.wVersion);
    writeNumber<quint16>(stream, header.wReserved);
    writeNumber<quint16>(stream, header.wCheckSum);
    writeNumber<qint64>(stream, header.llChainId);
    writeNumber<qint64>(stream, header.llTime);
    writeNumber<quint16>(stream, header.wLevel);
    writeNumber<quint16>(stream, header.wVolumeIndex);
    WriteTextItem(header.strFileName, false);
    WriteTextItem(header.strPrevFileName, false);
    if (header.HasImageId()) {
        writeNumber<quint64>(stream, header.llImageId);
        writeNumber<qint64>(stream, header.llPrevTime);
        writeNumber<quint64>(stream, header.llPrevImageId);
    }
    return *this;
}

bool ImageFile::VerifyHeader()
{
    if (!Seek(0, 0))
        return false;
    if (Remaining() < 26) {
        EndRead();
        return false;
    }
    ImageHeader h;
    h.wVersion = readNumber<quint16>(stream);
    h.wReserved = readNumber<quint16>(stream);
    if (!HeaderVersionAccepted(h.wVersion, h.wReserved)) {
        EndRead();
        return false;
    }
    h.wCheckSum = readNumber<quint16>(stream);
    h.llChainId = readNumber<qint64>(stream);
    h.llTime = readNumber<qint64>(stream);
    h.wLevel = readNumber<quint16>(stream);
    h.wVolumeIndex = readNumber<quint16>(stream);
    EndRead();
    return HeaderCheckSum(h) == h.wCheckSum;
}

bool ImageFile::ReadEndRecord(VolumeEndRecord &record)
{
    record = VolumeEndRecord();
    if (!file || !file->isOpen() || file->size() < kVolumeEndRecordSize)
        return false;
    if (!Seek(-kVolumeEndRecordSize, 2))
        return false;
    VolumeEndRecord r;
    if (ReadRaw(reinterpret_cast<char *>(&r), kVolumeEndRecordSize) != kVolumeEndRecordSize)
        return false;
    record = r;
    return true;
}

bool ImageFile::CheckEndRecord()
{
    VolumeEndRecord r;
    if (!ReadEndRecord(r))
        return false;
    return r.CheckSumValid();
}

VolumeCheck ImageFile::CheckVolume(ImageRecords &records)
{
    records = ImageRecords();
    if (!VerifyHeader() || !CheckEndRecord())
        return VolumeCheck::Invalid;
    ImageRecords r;
    ReadHeader(r.header);
    if (r.header.wVolumeIndex == 0)
        ReadOptions(r.options).ReadDiskLocation(r.disk).ReadPartition(r.partition);
    if (HasError() || !ReadEndRecord(r.end))
        return VolumeCheck::Invalid;
    records = r;
    return VolumeCheck::Ok;
}

VolumeCheck ImageFile::OpenVolume(const QString &name, ImageRecords &records)
{
    records = ImageRecords();
    if (!Open(name, ImageOpenRead))
        return VolumeCheck::OpenFailed;
    return CheckVolume(records);
}

VolumeCheck ImageFile::OpenFirstVolume(const QString &name, ImageRecords &records)
{
    const VolumeCheck check = OpenVolume(name, records);
    if (check == VolumeCheck::Ok && records.header.wVolumeIndex != 0)
        return VolumeCheck::NotFirstVolume;
    return check;
}

bool ImageFile::WriteEndRecord(VolumeEndRecord &record)
{
    if (!stream || !file->isOpen())
        return false;
    record.UpdateCheckSum();
    if (WriteRaw(reinterpret_cast<const char *>(&record), kVolumeEndRecordSize) != kVolumeEndRecordSize)
        return false;
    // The end record seals the volume: it must really be on the disk.
    return Flush();
}

bool ImageFile::ReadDataSetHeader(DataSetHeader &header)
{
    header = DataSetHeader();
    DataSetHeader h;
    if (ReadRaw(reinterpret_cast<char *>(&h), kDataSetHeaderSize) != kDataSetHeaderSize)
        return false;
    header = h;
    return true;
}

bool ImageFile::WriteDataSetHeader(const DataSetHeader &header)
{
    return WriteRaw(reinterpret_cast<const char *>(&header), kDataSetHeaderSize) == kDataSetHeaderSize;
}

ImageFile &ImageFile::ReadOptions(BackupOptions &options)
{
    options = BackupOptions();
    if (!stream || !file->isOpen())
        return *this;
    options.byCompressLevel = readNumber<qint8>(stream);
    options.llSplitSize = readNumber<qint64>(stream);
    ReadBytesItem(options.baPassword);
    ReadBytesItem(options.baComment);
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteOptions(const BackupOptions &options)
{
    if (!stream || !file->isOpen())
        return *this;
    writeNumber<qint8>(stream, options.byCompressLevel);
    writeNumber<qint64>(stream, options.llSplitSize);
    WriteBytes(options.baPassword);
    WriteBytes(options.baComment);
    return *this;
}

ImageFile &ImageFile::ReadDiskLocation(DiskLocation &location)
{
    location = DiskLocation();
    if (!stream || !file->isOpen())
        return *this;
    location.byDiskNumber = readNumber<qint8>(stream);
    location.nSignature = readNumber<qint32>(stream);
    location.llDiskSize = readNumber<qint64>(stream);
    location.byReserved = readNumber<qint8>(stream);
    location.byPartCount = readNumber<qint8>(stream);
    // A disk has at most a few hundred partitions.
    ReadVectorItem(location.vecPartStarts, kMaxPartitions);
    ReadVectorItem(location.vecPartLengths, kMaxPartitions);
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteDiskLocation(const DiskLocation &location)
{
    if (!stream || !file->isOpen())
        return *this;
    writeNumber<qint8>(stream, location.byDiskNumber);
    writeNumber<qint32>(stream, location.nSignature);
    writeNumber<qint64>(stream, location.llDiskSize);
    writeNumber<qint8>(stream, location.byReserved);
    writeNumber<qint8>(stream, location.byPartCount);
    writeVector(stream, location.vecPartStarts);
    writeVector(stream, location.vecPartLengths);
    return *this;
}

ImageFile &ImageFile::ReadPartition(PartitionRecord &partition)
{
    partition = PartitionRecord();
    if (!stream || !file->isOpen())
        return *this;
    partition.chLetter = QChar(readNumber<quint16>(stream));
    ReadTextItem(partition.strLabel);
    partition.llStart = readNumber<qint64>(stream);
    partition.llLength = readNumber<qint64>(stream);
    partition.llUsed = readNumber<qint64>(stream);
    partition.byFsType = readNumber<qint8>(stream);
    partition.bActive = readNumber<qint8>(stream) != 0;
    partition.bWindows = readNumber<qint8>(stream) != 0;
    partition.bBootPart = readNumber<qint8>(stream) != 0;
    partition.bPrimary = readNumber<qint8>(stream) != 0;
    ReadBytesItem(partition.baMbrSector);
    EndRead();
    return *this;
}

ImageFile &ImageFile::WritePartition(const PartitionRecord &partition)
{
    if (!stream || !file->isOpen())
        return *this;
    writeNumber<quint16>(stream, partition.chLetter.unicode());
    WriteTextItem(partition.strLabel, false);
    writeNumber<qint64>(stream, partition.llStart);
    writeNumber<qint64>(stream, partition.llLength);
    writeNumber<qint64>(stream, partition.llUsed);
    writeNumber<qint8>(stream, partition.byFsType);
    writeNumber<qint8>(stream, qint8(partition.bActive));
    writeNumber<qint8>(stream, qint8(partition.bWindows));
    writeNumber<qint8>(stream, qint8(partition.bBootPart));
    writeNumber<qint8>(stream, qint8(partition.bPrimary));
    WriteBytes(partition.baMbrSector);
    return *this;
}

ImageFile &ImageFile::ReadMftInfo(MftInfoRecord &info)
{
    info = MftInfoRecord();
    if (!stream || !file->isOpen())
        return *this;
    info.nMftNo = readNumber<qint32>(stream);
    info.byNonResidentCount = readNumber<qint8>(stream);
    info.llDataSize = readNumber<qint64>(stream);
    info.llCreateTime = readNumber<qint64>(stream);
    info.llModifyTime = readNumber<qint64>(stream);
    info.nAttributes = readNumber<qint32>(stream);
    info.nNameFlags = readNumber<qint32>(stream);
    info.nParentRef = readNumber<qint32>(stream);
    ReadTextItem(info.strName);
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteMftInfo(const MftInfoRecord &info)
{
    if (!stream || !file->isOpen())
        return *this;
    writeNumber<qint32>(stream, info.nMftNo);
    writeNumber<qint8>(stream, info.byNonResidentCount);
    writeNumber<qint64>(stream, info.llDataSize);
    writeNumber<qint64>(stream, info.llCreateTime);
    writeNumber<qint64>(stream, info.llModifyTime);
    writeNumber<qint32>(stream, info.nAttributes);
    writeNumber<qint32>(stream, info.nNameFlags);
    writeNumber<qint32>(stream, info.nParentRef);
    // An unused entry's name was never assigned and keeps the null length.
    WriteTextItem(info.strName, true);
    return *this;
}

ImageFile &ImageFile::ReadMftNumbers(QVector<int> &numbers)
{
    numbers = QVector<int>();
    if (!stream || !file->isOpen())
        return *this;
    ReadVectorItem(numbers, 0xFFFFFFFEu);
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteMftNumbers(const QVector<int> &numbers)
{
    if (!stream || !file->isOpen())
        return *this;
    writeVector(stream, numbers);
    return *this;
}
