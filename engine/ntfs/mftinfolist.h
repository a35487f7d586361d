#pragma once
// The part of an NTFS image body that describes its files without their data:
// the compressed $MFT bitmap and the MFT info list (one entry per record
// number, from 0). Readers that only list files (the scan of the explorer and
// of the restore filter) use these; nothing here logs.

#include <QByteArray>
#include <QString>

#include <functional>

#include "engine/image/imagerecords.h"

class ImageFile;

// The most a stored $MFT bitmap may claim to unpack to (2^29 records, far
// past any volume we image): qUncompress believes the claim.
constexpr quint32 kMaxMftBitmap = 64u * 1024 * 1024;

// How reading a stored $MFT bitmap went; each caller words the failure for
// its own user.
enum class MftBitmapRead {
    Ok,
    SeekFailed, // its position cannot be reached
    ReadFailed, // the item cannot be read (or fails its check value)
    BadLength,  // it claims no length, or more than kMaxMftBitmap
    Unpacked,   // it does not unpack to the length it claims
};

// Unpacks a stored bitmap (a qCompress block); false and `bitmap` empty when
// its claimed length is refused or not what it unpacks to.
bool UnpackMftBitmap(const QByteArray& packed, QByteArray* bitmap, MftBitmapRead* why = nullptr);
// Reads the bitmap item at `pos` of the open volume and unpacks it.
MftBitmapRead ReadMftBitmapAt(ImageFile& image, qint64 pos, QByteArray* bitmap);
// The same at end.llMftBitmapPos; false also when the end record names no place.
bool ReadImageMftBitmap(ImageFile& image, const VolumeEndRecord& end, QByteArray* bitmap);

// Whether record `mftNo` is in use by the bitmap; numbers past its end are unused.
bool MftRecordInUse(const QByteArray& bitmap, quint32 mftNo);
// The highest record number below `count` that the bitmap marks in use; -1 when none.
qint64 HighestRecordInUse(const QByteArray& bitmap, quint32 count);

// Reads the info list at end.llMftInfoPos, at most end.dwRecordCount entries,
// and hands each to `visit` with its index in the list. Stops at the end of
// the list's data (a read that fails) or when `visit` returns false. Returns
// the number of entries handed over, or -1 when the list cannot be reached.
qint64 ReadImageMftInfoList(ImageFile& image, const VolumeEndRecord& end,
                            const std::function<bool(quint32 index, const MftInfoRecord& info)>& visit);

// The same count for a checked image, each item tested against its check
// value and nothing kept: what a restore reads the list for.
qint64 PassImageMftInfoList(ImageFile& image, const VolumeEndRecord& end);
