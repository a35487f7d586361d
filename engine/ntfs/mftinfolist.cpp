/*
 * Reads the file-describing parts of an image volume: the compressed $MFT bitmap, whose claimed
 * length is checked before it is unpacked, and the MFT info list, which is walked entry by entry
 * up to the volume's end record. The readers position the image with Seek first, so these calls
 * move its read position.
 */
#include "engine/ntfs/mftinfolist.h"

#include "engine/image/imagefile.h"

bool UnpackMftBitmap(const QByteArray& packed, QByteArray* bitmap, MftBitmapRead* why)
{
    bitmap->clear();
    const quint32 claimed = PackedLength(packed);
    // A zero or oversized claim is refused before qUncompress would allocate that much.
    if (claimed == 0 || claimed > kMaxMftBitmap) {
        if (why)
            *why = MftBitmapRead::BadLength;
        return false;
    }
    *bitmap = qUncompress(packed);
    // qUncompress gives an empty array on failure, which also fails here because the claim is
    // nonzero.
    if (bitmap->size() != int(claimed)) {
        bitmap->clear();
        if (why)
            *why = MftBitmapRead::Unpacked;
        return false;
    }
    if (why)
        *why = MftBitmapRead::Ok;
    return true;
}

MftBitmapRead ReadMftBitmapAt(ImageFile& image, qint64 pos, QByteArray* bitmap)
{
    bitmap->clear();
    if (!image.Seek(pos, 0))
        return MftBitmapRead::SeekFailed;
    QByteArray packed;
    if (image.ReadBytes(packed).HasError())
        return MftBitmapRead::ReadFailed;
    MftBitmapRead why = MftBitmapRead::Ok;
    // The bool result is not needed: `why` already carries the outcome.
    UnpackMftBitmap(packed, bitmap, &why);
    return why;
}

bool ReadImageMftBitmap(ImageFile& image, const VolumeEndRecord& end, QByteArray* bitmap)
{
    bitmap->clear();
    return end.llMftBitmapPos > 0 && ReadMftBitmapAt(image, end.llMftBitmapPos, bitmap) == MftBitmapRead::Ok;
}

bool MftRecordInUse(const QByteArray& bitmap, quint32 mftNo)
{
    const quint32 byte = mftNo / 8;
    if (byte >= quint32(bitmap.size()))
        return false;
    // Bit `mftNo % 8` of byte `mftNo / 8`, so record 10 is bit 2 (mask 0x04) of byte 1.
    return (uchar(bitmap.at(int(byte))) & (1u << (mftNo % 8))) != 0;
}

qint64 HighestRecordInUse(const QByteArray& bitmap, quint32 count)
{
    qint64 bytes = qMin<qint64>(bitmap.size(), (qint64(count) + 7) / 8);
    // Trailing zero bytes are skipped. With count 20, three bytes are searched; bits 20 to 23 of
    // the last byte are dropped by the n < count test.
    while (bytes > 0 && bitmap.at(int(bytes - 1)) == 0)
        --bytes;
    for (qint64 n = bytes * 8 - 1; n >= 0; --n)
        if (n < qint64(count) && MftRecordInUse(bitmap, quint32(n)))
            return n;
    return -1;
}

qint64 ReadImageMftInfoList(ImageFile& image, const VolumeEndRecord& end,
                            const std::function<bool(quint32 index, const MftInfoRecord& info)>& visit)
{
    if (end.llMftInfoPos <= 0 || !image.Seek(end.llMftInfoPos, 0))
        return -1;
    // The list never reaches into the volume's end record; a read past the
    // data leaves the position where it was.
    const qint64 limit = image.Size() - kVolumeEndRecordSize;
    qint64 count = 0;
    for (quint32 i = 0; i < end.dwRecordCount; ++i) {
        const qint64 before = image.Pos();
        if (before >= limit)
            break;
        MftInfoRecord info;
        // A read that does not advance or crosses `limit` ends the walk, so damaged data can
        // neither loop nor reach the end record.
        if (image.ReadMftInfo(info).HasError() || image.Pos() <= before || image.Pos() > limit)
            break;
        ++count;
        if (!visit(i, info))
            break;
    }
    return count;
}

qint64 PassImageMftInfoList(ImageFile& image, const VolumeEndRecord& end)
{
    if (end.llMftInfoPos <= 0 || !image.Seek(end.llMftInfoPos, 0))
        return -1;
    return image.PassMftInfoItems(end.dwRecordCount, image.Size() - kVolumeEndRecordSize);
}
