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

// Reads and unpacks the $MFT bitmap at end.llMftBitmapPos. False when the
// position cannot be reached, the item cannot be read, or it does not unpack
// to the length it claims (at most kMaxMftBitmap bytes).
bool ReadImageMftBitmap(ImageFile& image, const VolumeEndRecord& end, QByteArray* bitmap);
constexpr quint32 kMaxMftBitmap = 64u * 1024 * 1024;

// Whether record `mftNo` is in use by the bitmap; numbers past its end are unused.
bool MftRecordInUse(const QByteArray& bitmap, quint32 mftNo);

// Reads the info list at end.llMftInfoPos, at most end.dwRecordCount entries,
// and hands each to `visit` with its index in the list. Stops at the end of
// the list's data (a read that fails) or when `visit` returns false. Returns
// the number of entries handed over, or -1 when the list cannot be reached.
qint64 ReadImageMftInfoList(ImageFile& image, const VolumeEndRecord& end,
                            const std::function<bool(quint32 index, const MftInfoRecord& info)>& visit);

// The same count for a checked image, each item tested against its check
// value and nothing kept: what a restore reads the list for.
qint64 PassImageMftInfoList(ImageFile& image, const VolumeEndRecord& end);
