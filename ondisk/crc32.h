#pragma once
// CRC-32 (the one of zlib, gzip and GPT: polynomial 0xEDB88320, reflected,
// inverted in and out), for the image's check values and the GPT's.

#include <QtGlobal>

// Continues `crc` (0 to start) over `length` bytes.
quint32 Crc32(quint32 crc, const void *data, qint64 length);
// The CRC-32 of A followed by B, from the CRC-32 of each and B's length.
quint32 Crc32Combine(quint32 crcA, quint32 crcB, qint64 lengthB);
