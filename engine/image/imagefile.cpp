#include "engine/image/imagefile.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kNullLength = 0xFFFFFFFFu;

// Texts in the records are file names, labels and MFT names, and byte arrays
// hold a sector, a digest or a short compressed comment: anything far larger
// is a corrupt length, whatever the size of the volume behind it.
constexpr quint32 kMaxTextBytes = 64 * 1024;
constexpr quint32 kMaxByteArray = 16 * 1024 * 1024;
constexpr quint32 kMaxPartitions = 4096;
// The fixed fields of an MFT info item (number, non-resident count, data
// size, two times, attributes, name flags, parent), read in one go.
constexpr int kMftInfoFixedBytes = 4 + 1 + 3 * 8 + 3 * 4;
// Vectors are read in steps, so memory follows the bytes actually present.
constexpr qsizetype kVectorStep = 64 * 1024;

// Marks a version-5 end record (byReserved[4..7]); older writers leave those
// bytes zero, so a header whose version was changed to an older one is caught.
constexpr quint32 kEndRecordTag = 0x35564354u; // "TCV5"

quint32 EndRecordTag(const VolumeEndRecord &record)
{
    quint32 v;
    memcpy(&v, record.byReserved + kCheckValueSize, sizeof v);
    return v;
}

} // namespace

template <typename T> T ImageFile::readNum()
{
    uchar buf[sizeof(T)];
    if (rd(reinterpret_cast<char *>(buf), int(sizeof(T))) != int(sizeof(T)))
        return T(0);
    return qFromBigEndian<T>(buf);
}

template <typename T> void ImageFile::writeNum(T value)
{
    uchar buf[sizeof(T)];
    qToBigEndian<T>(value, buf);
    wr(reinterpret_cast<const char *>(buf), int(sizeof(T)));
}

// A vector item: its element count, then the elements; ReadVectorItem reads it back.
template <typename T> void ImageFile::writeVector(const QVector<T> &vec)
{
    writeNum<quint32>(quint32(vec.size()));
    QByteArray raw(vec.size() * qsizetype(sizeof(T)), Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(raw.data());
    for (T v : vec) {
        qToBigEndian<T>(v, p);
        p += sizeof(T);
    }
    wr(raw.constData(), int(raw.size()));
}

namespace {
std::atomic<bool> s_readsFail{false};
} // namespace

void ImageFile::FailReadsForTest(bool fail)
{
    s_readsFail = fail;
}

int ImageFile::rd(char *buffer, int length)
{
    if (s_readsFail.load(std::memory_order_relaxed)) {
        NoteError(EIO);
        itemReadFailed = true;
        sought = false;
        return -1;
    }
    errno = 0;
    int got;
    if (sought && length <= kSmallRead) {
        // Just sought far in a file read from: filling its read buffer
        // would copy far more than these few bytes (a frame header behind
        // bytes passed over). The file is moved only when it is used.
        const qint64 pos = Pos();
        ssize_t n;
        do
            n = ::pread(file->handle(), buffer, size_t(length), off_t(pos));
        while (n < 0 && errno == EINTR);
        got = n < 0 ? -1 : int(n);
        if (n > 0)
            lazyPos = pos + n;
    } else {
        Settle();
        got = stream->readRawData(buffer, length);
    }
    sought = false;
    if (got < 0) {
        NoteError(errno ? errno : EIO);
        itemReadFailed = true;
    }
    if (crcOn && got > 0)
        crc = Crc32(crc, buffer, got);
    return got;
}

// Seeks are recorded, not done (see rd): the QFile is moved only before a
// buffered read or write needs it there.
void ImageFile::Settle()
{
    if (lazyPos >= 0) {
        file->seek(lazyPos);
        lazyPos = -1;
    }
}

void ImageFile::ToEnd()
{
    lazyPos = -1;
    sought = false;
    file->seek(file->size());
}

int ImageFile::wr(const char *buffer, int length)
{
    Settle();
    if (crcOn && length > 0)
        crc = Crc32(crc, buffer, length);
    errno = 0;
    const int written = stream->writeRawData(buffer, length);
    if (written != length)
        NoteError(errno);
    return written;
}

// Keeps the first errno of a failed transfer: later failures are usually its
// consequence, and the first one (ENOSPC, EFBIG, EIO) is the reason to show.
void ImageFile::NoteError(int code)
{
    if (!ioErrno && code)
        ioErrno = code;
}

void ImageFile::SetHeader(const ImageHeader &header)
{
    version = header.wVersion;
    // ItemBinding over the id and index, which every item of the volume
    // shares; Binding goes on over the offset.
    uchar b[8 + 2];
    qToLittleEndian<quint64>(header.llImageId, b);
    qToLittleEndian<quint16>(header.wVolumeIndex, b + 8);
    volumeBinding = Crc32(0, b, sizeof b);
}

quint32 ImageFile::Binding(qint64 offset) const
{
    if (!Bound())
        return 0;
    uchar b[8];
    qToLittleEndian<qint64>(offset, b);
    return Crc32(volumeBinding, b, sizeof b);
}

// An item is what one check value covers. Between BeginItem and EndItem*
// every byte read or written is folded into the CRC (rd and wr do it), so
// callers need no buffer of their own for the item.
void ImageFile::BeginItem()
{
    if (!Checked())
        return;
    crcOn = true;
    itemReadFailed = false;
    itemStart = Pos();
    crc = Binding(itemStart);
}

bool ImageFile::EndItemWrite()
{
    if (!crcOn)
        return true;
    crcOn = false;
    uchar raw[kCheckValueSize];
    qToLittleEndian<quint32>(crc, raw);
    Settle();
    errno = 0;
    if (stream->writeRawData(reinterpret_cast<const char *>(raw), kCheckValueSize) == kCheckValueSize)
        return true;
    NoteError(errno);
    return false;
}

bool ImageFile::EndItemRead()
{
    if (!crcOn)
        return true;
    crcOn = false;
    uchar raw[kCheckValueSize];
    // An item the system could not read is not known to be damaged: the
    // read failure (ErrorText) is what the reader reports.
    if (itemReadFailed)
        return false;
    const int got = rd(reinterpret_cast<char *>(raw), kCheckValueSize);
    EndRead();
    if (got < 0)
        return false;
    // An item that runs into the end of the file is as damaged as one whose
    // bytes changed.
    if (got != kCheckValueSize || qFromLittleEndian<quint32>(raw) != crc)
        return MarkDamaged(itemStart);
    return true;
}

bool ImageFile::ReadBlock(char *buffer, int length)
{
    BeginItem();
    const bool read = ReadRaw(buffer, length) == length;
    const bool sound = EndItemRead();
    return read && sound;
}

bool ImageFile::WriteBlock(const char *buffer, int length)
{
    BeginItem();
    const bool written = WriteRaw(buffer, length) == length;
    return EndItemWrite() && written;
}

// Only the first damage is kept: it is where the reader lost the thread,
// and what follows it may be damaged only in consequence. Returns false so
// a reader can end with `return MarkDamaged(...)`.
bool ImageFile::MarkDamaged(qint64 offset)
{
    if (!damaged) {
        damaged = true;
        damageAt = offset;
        damageFile = name;
    }
    return false;
}

void ImageFile::ClearDamage()
{
    damaged = false;
    damageAt = 0;
    damageFile.clear();
}

QString ImageFile::DamageText() const
{
    return QStringLiteral("Image damaged: check value mismatch in %1 at offset %2").arg(damageFile).arg(damageAt);
}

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
    version = 0;
    volumeBinding = 0;
    crcOn = false;
    ioErrno = 0;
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
    sought = false;
    lazyPos = -1;
    notRegular = false;
    if (qmode == QIODevice::NotOpen)
        return false;
    // Volumes are written only to files the backup created itself.
    if (qmode != QIODevice::ReadOnly)
        return file->open(qmode);
    // An image is read only from a regular file. What stands at the name may
    // change after the stat: the file is opened without waiting (a FIFO
    // would wait for a writer) and judged again.
    const QByteArray encoded = QFile::encodeName(fileName);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        notRegular = true;
        return false;
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool judged = ::fstat(fd, &st) == 0;
    if (!judged || !S_ISREG(st.st_mode)) {
        notRegular = judged;
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
        || !file->open(fd, qmode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    readOnlySize = file->size();
    return true;
}

bool ImageFile::Close()
{
    readOnlySize = -1;
    sought = false;
    lazyPos = -1;
    if (!file || !file->isOpen())
        return true;
    bool ok = true;
    if (file->openMode() & QIODevice::WriteOnly)
        ok = Flush();
    errno = 0;
    file->close();
    // close() flushes once more; an error there is a lost write as well.
    if (file->error() != QFileDevice::NoError) {
        NoteError(errno);
        ok = false;
    }
    return ok;
}

bool ImageFile::Flush()
{
    if (!file || !file->isOpen())
        return false;
    Settle();
    errno = 0;
    const bool flushed = file->flush();
    if (!flushed)
        NoteError(errno);
    return flushed && !HasError();
}

bool ImageFile::HasError() const
{
    if (!file)
        return false;
    if (file->error() != QFileDevice::NoError)
        return true;
    return damaged || (stream && stream->status() == QDataStream::WriteFailed);
}

QString ImageFile::ErrorText() const
{
    return ioErrno ? QString::fromLocal8Bit(strerror(ioErrno)) : QString();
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
        target = Pos() + offset;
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
    // A short skip forward stays within what the file has buffered. Any
    // other move in a file read from only notes the new place: the next
    // small read goes to the file directly there (rd).
    const qint64 from = Pos();
    if (readOnlySize >= 0 && (target < from || target - from >= kReadBuffer)) {
        lazyPos = target;
        sought = true;
        return true;
    }
    lazyPos = -1;
    sought = false;
    return file->seek(target);
}

int ImageFile::Handle() const
{
    return file && file->isOpen() ? file->handle() : -1;
}

qint64 ImageFile::Pos() const
{
    return !file ? 0 : lazyPos >= 0 ? lazyPos : file->pos();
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
    const qint64 left = Size() - Pos();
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
    const int n = rd(buffer, length);
    EndRead();
    return n;
}

int ImageFile::WriteRaw(const char *buffer, int length)
{
    if (!stream || !file->isOpen() || length < 0)
        return -1;
    return wr(buffer, length);
}

bool ImageFile::ReadTextItem(QString &text)
{
    const qint64 avail = Remaining();
    const quint32 bytes = readNum<quint32>();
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
        ToEnd();
        return false;
    }
    // Read into the text's own room, then turned into this machine's order.
    const int units = int(bytes / 2);
    text.resize(units);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    if (rd(reinterpret_cast<char *>(out), int(bytes)) != int(bytes)) {
        text = QLatin1String("");
        return false;
    }
    for (int i = 0; i < units; ++i)
        out[i] = qFromBigEndian<quint16>(out[i]);
    return true;
}

bool ImageFile::ReadBytesItem(QByteArray &bytes)
{
    const qint64 avail = Remaining();
    const quint32 len = readNum<quint32>();
    bytes = QByteArray();
    if (avail < 4)
        return false;
    if (len == kNullLength || len == 0)
        return true;
    if (qint64(len) > avail - 4 || len > kMaxByteArray) {
        ToEnd();
        return false;
    }
    QByteArray data(int(len), Qt::Uninitialized);
    if (rd(data.data(), int(len)) != int(len))
        return false;
    bytes = data;
    return true;
}

template <typename T> bool ImageFile::ReadVectorItem(QVector<T> &vec, quint32 maxCount)
{
    const qint64 avail = Remaining();
    const quint32 count = readNum<quint32>();
    vec = QVector<T>();
    if (avail < 4)
        return false;
    if (qint64(count) * qint64(sizeof(T)) > avail - 4 || count > maxCount) {
        ToEnd();
        return false;
    }
    QByteArray raw;
    qsizetype done = 0;
    while (done < qsizetype(count)) {
        const qsizetype step = std::min<qsizetype>(kVectorStep, qsizetype(count) - done);
        raw.resize(step * qsizetype(sizeof(T)));
        if (rd(raw.data(), int(raw.size())) != int(raw.size())) {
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
        writeNum<quint32>(kNullLength);
        return;
    }
    const int units = text.size();
    writeNum<quint32>(quint32(units) * 2u);
    if (units == 0)
        return;
    QByteArray raw(units * 2, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(raw.data());
    const QChar *in = text.constData();
    for (int i = 0; i < units; ++i)
        qToBigEndian<quint16>(in[i].unicode(), p + 2 * i);
    wr(raw.constData(), raw.size());
}

ImageFile &ImageFile::ReadBytes(QByteArray &bytes)
{
    if (!stream || !file->isOpen()) {
        bytes = QByteArray();
        return *this;
    }
    BeginItem();
    ReadBytesItem(bytes);
    if (!EndItemRead())
        bytes = QByteArray();
    EndRead();
    return *this;
}

void ImageFile::WriteBytesItem(const QByteArray &bytes)
{
    if (bytes.isNull()) {
        writeNum<quint32>(kNullLength);
    } else {
        writeNum<quint32>(quint32(bytes.size()));
        wr(bytes.constData(), int(bytes.size()));
    }
}

ImageFile &ImageFile::WriteBytes(const QByteArray &bytes)
{
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    WriteBytesItem(bytes);
    EndItemWrite();
    return *this;
}

// From offset 0: the fixed fields, then with `names` the two names and, from
// version 5 on, the three later fields and the check value, which is tested.
// Sets the version of the image. False when the check value does not match.
bool ImageFile::ReadHeaderFields(ImageHeader &h, bool names)
{
    crcOn = true;
    crc = 0;
    h.wVersion = readNum<quint16>();
    h.wReserved = readNum<quint16>();
    h.wCheckSum = readNum<quint16>();
    h.llChainId = readNum<qint64>();
    h.llTime = readNum<qint64>();
    h.wLevel = readNum<quint16>();
    h.wVolumeIndex = readNum<quint16>();
    bool sound = true;
    if (names) {
        ReadTextItem(h.strFileName);
        ReadTextItem(h.strPrevFileName);
        if (VersionChecked(h.wVersion)) {
            h.llImageId = readNum<quint64>();
            h.llPrevTime = readNum<qint64>();
            h.llPrevImageId = readNum<quint64>();
            itemStart = 0;
            sound = EndItemRead();
        }
    }
    SetHeader(h);
    crcOn = false;
    EndRead();
    return sound;
}

ImageFile &ImageFile::ReadHeader(ImageHeader &header)
{
    header = ImageHeader();
    if (!Seek(0, 0))
        return *this;
    ReadHeaderFields(header, true);
    return *this;
}

ImageFile &ImageFile::WriteHeader(ImageHeader &header)
{
    if (!Seek(0, 0))
        return *this;
    SetHeader(header);
    header.wCheckSum = HeaderCheckSum(header);
    crcOn = true;
    crc = 0;
    writeNum<quint16>(header.wVersion);
    writeNum<quint16>(header.wReserved);
    writeNum<quint16>(header.wCheckSum);
    writeNum<qint64>(header.llChainId);
    writeNum<qint64>(header.llTime);
    writeNum<quint16>(header.wLevel);
    writeNum<quint16>(header.wVolumeIndex);
    WriteTextItem(header.strFileName, false);
    WriteTextItem(header.strPrevFileName, false);
    if (Checked()) {
        writeNum<quint64>(header.llImageId);
        writeNum<qint64>(header.llPrevTime);
        writeNum<quint64>(header.llPrevImageId);
        EndItemWrite();
    }
    crcOn = false;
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
    h.wVersion = readNum<quint16>();
    h.wReserved = readNum<quint16>();
    EndRead();
    if (!HeaderVersionAccepted(h.wVersion, h.wReserved))
        return false;
    if (!Seek(0, 0) || !ReadHeaderFields(h, VersionChecked(h.wVersion)))
        return false;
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
    // Checked images carry the tag and the CRC-32; an older image never
    // carries the tag, so a version changed from 5 or 6 down to 3 or 4 is
    // caught, and the damage is the header's.
    const qint64 at = file->size() - kVolumeEndRecordSize;
    const bool tagged = EndRecordTag(r) == kEndRecordTag;
    if (version != 0 && !Checked() && tagged)
        return MarkDamaged(0);
    if (version != 0 && (Checked() != tagged || (tagged && r.StoredCrc() != r.ComputeCrc(Binding(at)))))
        return MarkDamaged(at);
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
        return notRegular ? VolumeCheck::NotRegularFile : VolumeCheck::OpenFailed;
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
    if (Checked()) {
        const quint32 tag = kEndRecordTag;
        memcpy(record.byReserved + kCheckValueSize, &tag, sizeof tag);
        record.UpdateCrc(Binding(Pos()));
    }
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
    BeginItem();
    options.byCompressLevel = readNum<qint8>();
    options.llSplitSize = readNum<qint64>();
    ReadBytesItem(options.baPassword);
    ReadBytesItem(options.baComment);
    if (!EndItemRead())
        options = BackupOptions();
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteOptions(const BackupOptions &options)
{
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    writeNum<qint8>(options.byCompressLevel);
    writeNum<qint64>(options.llSplitSize);
    WriteBytesItem(options.baPassword);
    WriteBytesItem(options.baComment);
    EndItemWrite();
    return *this;
}

ImageFile &ImageFile::ReadDiskLocation(DiskLocation &location)
{
    location = DiskLocation();
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    location.byDiskNumber = readNum<qint8>();
    location.nSignature = readNum<qint32>();
    location.llDiskSize = readNum<qint64>();
    location.byReserved = readNum<qint8>();
    location.byPartCount = readNum<qint8>();
    // A disk has at most a few hundred partitions.
    ReadVectorItem(location.vecPartStarts, kMaxPartitions);
    ReadVectorItem(location.vecPartLengths, kMaxPartitions);
    if (!EndItemRead())
        location = DiskLocation();
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteDiskLocation(const DiskLocation &location)
{
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    writeNum<qint8>(location.byDiskNumber);
    writeNum<qint32>(location.nSignature);
    writeNum<qint64>(location.llDiskSize);
    writeNum<qint8>(location.byReserved);
    writeNum<qint8>(location.byPartCount);
    writeVector(location.vecPartStarts);
    writeVector(location.vecPartLengths);
    EndItemWrite();
    return *this;
}

ImageFile &ImageFile::ReadPartition(PartitionRecord &partition)
{
    partition = PartitionRecord();
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    partition.chLetter = QChar(readNum<quint16>());
    ReadTextItem(partition.strLabel);
    partition.llStart = readNum<qint64>();
    partition.llLength = readNum<qint64>();
    partition.llUsed = readNum<qint64>();
    partition.byFsType = readNum<qint8>();
    partition.bActive = readNum<qint8>() != 0;
    partition.bWindows = readNum<qint8>() != 0;
    partition.bBootPart = readNum<qint8>() != 0;
    partition.bPrimary = readNum<qint8>() != 0;
    ReadBytesItem(partition.baMbrSector);
    if (!EndItemRead())
        partition = PartitionRecord();
    EndRead();
    return *this;
}

ImageFile &ImageFile::WritePartition(const PartitionRecord &partition)
{
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    writeNum<quint16>(partition.chLetter.unicode());
    WriteTextItem(partition.strLabel, false);
    writeNum<qint64>(partition.llStart);
    writeNum<qint64>(partition.llLength);
    writeNum<qint64>(partition.llUsed);
    writeNum<qint8>(partition.byFsType);
    writeNum<qint8>(qint8(partition.bActive));
    writeNum<qint8>(qint8(partition.bWindows));
    writeNum<qint8>(qint8(partition.bBootPart));
    writeNum<qint8>(qint8(partition.bPrimary));
    WriteBytesItem(partition.baMbrSector);
    EndItemWrite();
    return *this;
}

ImageFile &ImageFile::ReadMftInfo(MftInfoRecord &info)
{
    info = MftInfoRecord();
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    // The fixed fields in one read: the list is read whole before a restore.
    uchar f[kMftInfoFixedBytes];
    if (rd(reinterpret_cast<char *>(f), int(sizeof f)) == int(sizeof f)) {
        info.nMftNo = qFromBigEndian<qint32>(f);
        info.byNonResidentCount = qint8(f[4]);
        info.llDataSize = qFromBigEndian<qint64>(f + 5);
        info.llCreateTime = qFromBigEndian<qint64>(f + 13);
        info.llModifyTime = qFromBigEndian<qint64>(f + 21);
        info.nAttributes = qFromBigEndian<qint32>(f + 29);
        info.nNameFlags = qFromBigEndian<qint32>(f + 33);
        info.nParentRef = qFromBigEndian<qint32>(f + 37);
    }
    ReadTextItem(info.strName);
    if (!EndItemRead())
        info = MftInfoRecord();
    EndRead();
    return *this;
}

qint64 ImageFile::PassMftInfoItems(quint32 count, qint64 limit)
{
    if (!stream || !file->isOpen() || !Checked())
        return 0;
    // The fixed fields and the name's byte count, as ReadMftInfo reads them.
    constexpr qint64 kHead = kMftInfoFixedBytes + 4;
    constexpr qint64 kChunk = 1 << 20;
    // Read in large pieces and tested in memory: item by item through the
    // stream, the list of a volume of many files takes longer to read than
    // the rest of the checks before a restore.
    QByteArray buf;
    qint64 bufPos = Pos(); // file position of buf[0]
    qint64 at = bufPos;    // the item being tested
    const qint64 size = Size();
    auto have = [&](qint64 end) {
        // Makes [at, end) present in buf; false when the file ends first.
        if (end <= bufPos + buf.size())
            return true;
        if (end > size)
            return false;
        buf.remove(0, int(at - bufPos));
        bufPos = at;
        const qint64 want = std::max(end, std::min(size, at + kChunk)) - (bufPos + buf.size());
        const qint64 old = buf.size();
        buf.resize(int(old + want));
        Settle();
        if (!file->seek(bufPos + old) || stream->readRawData(buf.data() + old, int(want)) != int(want)) {
            buf.resize(int(old));
            return false;
        }
        return true;
    };
    qint64 passed = 0;
    for (; passed < qint64(count); ++passed) {
        if (at >= limit)
            break;
        if (!have(at + kHead)) {
            MarkDamaged(at);
            break;
        }
        const uchar *p = reinterpret_cast<const uchar *>(buf.constData() + (at - bufPos));
        const quint32 bytes = qFromBigEndian<quint32>(p + kHead - 4);
        // ReadTextItem's rules: no name, an empty one, an odd count (the
        // bytes behind it are not taken), or one beyond the file.
        qint64 name = 0;
        if (bytes != kNullLength && bytes != 0 && !(bytes & 1)) {
            if (qint64(bytes) > size - (at + kHead) || bytes > kMaxTextBytes) {
                MarkDamaged(at);
                break;
            }
            name = bytes;
        }
        const qint64 end = at + kHead + name + kCheckValueSize;
        if (!have(end)) {
            MarkDamaged(at);
            break;
        }
        p = reinterpret_cast<const uchar *>(buf.constData() + (at - bufPos));
        if (qFromLittleEndian<quint32>(p + kHead + name) != Crc32(Binding(at), p, kHead + name)) {
            MarkDamaged(at);
            break;
        }
        if (end > limit)
            break;
        at = end;
    }
    // The file stands behind the last sound item.
    Seek(at, 0);
    return passed;
}

ImageFile &ImageFile::WriteMftInfo(const MftInfoRecord &info)
{
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    writeNum<qint32>(info.nMftNo);
    writeNum<qint8>(info.byNonResidentCount);
    writeNum<qint64>(info.llDataSize);
    writeNum<qint64>(info.llCreateTime);
    writeNum<qint64>(info.llModifyTime);
    writeNum<qint32>(info.nAttributes);
    writeNum<qint32>(info.nNameFlags);
    writeNum<qint32>(info.nParentRef);
    // An unused entry's name was never assigned and keeps the null length.
    WriteTextItem(info.strName, true);
    EndItemWrite();
    return *this;
}

ImageFile &ImageFile::ReadMftNumbers(QVector<int> &numbers)
{
    numbers = QVector<int>();
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    ReadVectorItem(numbers, 0xFFFFFFFEu);
    if (!EndItemRead())
        numbers = QVector<int>();
    EndRead();
    return *this;
}

ImageFile &ImageFile::WriteMftNumbers(const QVector<int> &numbers)
{
    if (!stream || !file->isOpen())
        return *this;
    BeginItem();
    writeVector(numbers);
    EndItemWrite();
    return *this;
}
