#pragma once
// One image volume file: typed stream records (big-endian, QDataStream
// version 12 encoding) and raw blocks copied byte for byte.
//
// No operation logs or shows anything; results tell the caller what failed.
// Record readers treat the file as untrusted: a length or count that claims
// more bytes than remain in the file yields an empty item, never a large
// allocation.

#include "engine/image/imagerecords.h"
#include "ondisk/byteorder.h"

#include <QString>
#include <QVector>

class QFile;
class QDataStream;

// What a volume is known by: every volume has a header and an end record;
// the options, disk location and partition record are stored in the first
// volume of an image only (left default for a later volume).
struct ImageRecords {
    ImageHeader header;
    BackupOptions options;
    DiskLocation disk;
    PartitionRecord partition;
    VolumeEndRecord end;
};

// Why a volume was refused; each caller words it for its own user.
enum class VolumeCheck {
    Ok,
    OpenFailed,     // the file cannot be opened
    Invalid,        // header, end record or a record does not check out
    NotFirstVolume, // a sound volume, but not the first of its image
    NotRegularFile, // a folder, device, FIFO or socket: never opened as an image
};

// The unpacked length qCompress puts in front of a packed record (the $MFT
// bitmap, the boot block); 0 when too short to hold one. Checked before
// qUncompress, which would believe it.
inline quint32 PackedLength(const QByteArray &packed)
{
    return packed.size() < 4 ? 0 : GetBe32(packed.constData());
}

// ImageFile::Open mode bits.
enum ImageOpenMode {
    ImageOpenRead = 0x01,
    ImageOpenWrite = 0x02,
    ImageOpenReadWrite = 0x04, // when set, read and write bits are ignored
    ImageOpenAppend = 0x08,
    ImageOpenTruncate = 0x10,
};

class ImageFile {
public:
    ImageFile();
    ~ImageFile();
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Closes the open file (if any) and opens `name`. An empty name changes
    // nothing and fails. Resets the stream status, so a failed read on an
    // earlier volume never blocks writes to this one. For reading, only a
    // regular file (a link to one included) is opened: anything else that
    // stands at `name` fails at once, without being opened for long (a FIFO
    // would block the open until a writer came), and NotRegularFile tells so.
    bool Open(const QString &name, int mode);
    // The last Open failed because `name` is not a regular file.
    bool NotRegularFile() const { return notRegular; }
    // Flushes and closes; false when a write or the flush failed (full disk).
    bool Close();
    // Writes out buffered data; false when the file reports any error.
    bool Flush();
    // Whether the file has seen a write or read error since it was opened.
    bool HasError() const;
    // The system's words for the first failed read, write or flush since the
    // file was opened ("File too large", "Input/output error"); empty while
    // none failed.
    QString ErrorText() const;
    // Test seam: every read of every image file fails (EIO) while set, as
    // reads of a disk that went bad.
    static void FailReadsForTest(bool fail);

    // whence: 0 start, 1 current, 2 end (offset must be <= 0).
    bool Seek(qint64 offset, int whence);
    qint64 Pos() const;
    qint64 Size() const;
    QString Name() const { return name; }
    // The open file's descriptor (-1 when none), for reads at a position
    // by other threads; ImageFile keeps it.
    int Handle() const;

    int ReadRaw(char *buffer, int length);
    int WriteRaw(const char *buffer, int length);

    // Version of the image whose volume is open, with the image's id and the
    // volume's index: set by ReadHeader, VerifyHeader and WriteHeader (or by
    // SetHeader, for a header judged elsewhere), cleared by Open. From
    // kFirstCheckedVersion on every item read or written below carries its
    // CRC-32; from kFirstBoundVersion on that CRC-32 is bound to the item's
    // place (Binding).
    quint16 Version() const { return version; }
    void SetHeader(const ImageHeader &header);
    bool Checked() const { return VersionChecked(version); }
    bool Bound() const { return VersionBound(version); }
    // Where the CRC-32 of an item (or data set) at `offset` of this volume
    // starts: its ItemBinding in an image whose check values are bound, else 0.
    quint32 Binding(qint64 offset) const;

    // A raw block of a fixed size (an FAT32 directory entry): in a checked
    // image followed by its CRC-32, which ReadBlock tests. Both return
    // whether the whole block (and its check value) went through.
    bool ReadBlock(char *buffer, int length);
    bool WriteBlock(const char *buffer, int length);

    // An item made of several raw reads or writes: BeginItem starts its
    // CRC-32 (only in a checked image; from the item's Binding), EndItemWrite
    // writes it and EndItemRead reads and tests it. Without check values they
    // do nothing.
    void BeginItem();
    bool EndItemWrite();
    bool EndItemRead();

    // A check value that did not match: the first one since the damage was
    // last cleared. Kept across Open, so that a job reading several volumes
    // with one object can still tell at its end; HasError is true meanwhile.
    bool Damaged() const { return damaged; }
    qint64 DamageOffset() const { return damageAt; }
    QString DamageFile() const { return damageFile; }
    // "Image damaged: check value mismatch in <file> at offset <n>"
    QString DamageText() const;
    void ClearDamage();
    // Records a mismatch of the item that starts at `offset`; always false.
    bool MarkDamaged(qint64 offset);

    ImageFile &ReadBytes(QByteArray &bytes);
    ImageFile &WriteBytes(const QByteArray &bytes);

    // At offset 0. WriteHeader stores the computed check value in `header`.
    ImageFile &ReadHeader(ImageHeader &header);
    ImageFile &WriteHeader(ImageHeader &header);
    // Version range, reserved word and check value; leaves the position
    // after wVolumeIndex.
    bool VerifyHeader();
    // Check value of the last 85 bytes; leaves the position at the end.
    bool CheckEndRecord();

    // The end record in the last 85 bytes (false when short or unreadable;
    // the check value is not tested).
    bool ReadEndRecord(VolumeEndRecord &record);
    // Computes the check value into `record`, writes the 85 bytes at the
    // current position and flushes; false on a short write or any file error.
    bool WriteEndRecord(VolumeEndRecord &record);

    // The one way a volume is opened and judged: the header's version and
    // check value, the end record's check value, then the records. Leaves the
    // file open (also when refused) and positioned at its end.
    VolumeCheck OpenVolume(const QString &name, ImageRecords &records);
    // OpenVolume, and the volume must be the first of its image.
    VolumeCheck OpenFirstVolume(const QString &name, ImageRecords &records);
    // The same judgement of the volume already open.
    VolumeCheck CheckVolume(ImageRecords &records);

    bool ReadDataSetHeader(DataSetHeader &header);
    bool WriteDataSetHeader(const DataSetHeader &header);

    ImageFile &ReadOptions(BackupOptions &options);
    ImageFile &WriteOptions(const BackupOptions &options);
    ImageFile &ReadDiskLocation(DiskLocation &location);
    ImageFile &WriteDiskLocation(const DiskLocation &location);
    ImageFile &ReadPartition(PartitionRecord &partition);
    ImageFile &WritePartition(const PartitionRecord &partition);
    ImageFile &ReadMftInfo(MftInfoRecord &info);
    // Passes over up to `count` info items of a checked image from here, as
    // many ReadMftInfo calls would, testing each against its check value
    // but keeping nothing; stops at the first unsound item (marked damaged)
    // or one that would reach past `limit`. The number of sound items.
    qint64 PassMftInfoItems(quint32 count, qint64 limit);
    ImageFile &WriteMftInfo(const MftInfoRecord &info);
    ImageFile &ReadMftNumbers(QVector<int> &numbers);
    ImageFile &WriteMftNumbers(const QVector<int> &numbers);

private:
    int rd(char *buffer, int length);
    int wr(const char *buffer, int length);
    template <typename T> T readNum();
    template <typename T> void writeNum(T value);
    template <typename T> void writeVector(const QVector<T> &vec);
    bool ReadHeaderFields(ImageHeader &header, bool names);
    void WriteBytesItem(const QByteArray &bytes);
    qint64 Remaining() const;
    bool ReadTextItem(QString &text);
    bool ReadBytesItem(QByteArray &bytes);
    template <typename T> bool ReadVectorItem(QVector<T> &vec, quint32 maxCount);
    void WriteTextItem(const QString &text, bool keepNull);
    void EndRead();

    QFile *file = nullptr;
    QDataStream *stream = nullptr;
    QString name;
    bool notRegular = false;
    // Size of a file opened only for reading, taken once: nothing writes it
    // during a job, and the data-set reader asks for it at every set.
    qint64 readOnlySize = -1;
    quint16 version = 0;
    quint32 volumeBinding = 0; // CRC-32 of the image id and volume index
    // Running CRC-32 of the item being read or written.
    bool crcOn = false;
    bool itemReadFailed = false; // the system failed a read of the current item
    // The last call was a far Seek in a file open only for reading: a small
    // read now goes to the file directly (rd).
    bool sought = false;
    // Where the file stands when its own position lags behind (after such a
    // Seek or read); Settle moves it there before the file itself is used.
    qint64 lazyPos = -1;
    void Settle();
    // To the end of the file (an item that claims more than it holds).
    void ToEnd();
    static constexpr int kSmallRead = 64;
    static constexpr qint64 kReadBuffer = 16 * 1024; // what QFile reads ahead
    quint32 crc = 0;
    qint64 itemStart = 0;
    bool damaged = false;
    qint64 damageAt = 0;
    QString damageFile;
    // errno of the first failed read, write or flush since Open. QFile
    // words a write cut short by the system as "Unknown error", so errno is
    // taken right after the call that failed.
    int ioErrno = 0;
    void NoteError(int code);
};
