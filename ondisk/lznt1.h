#pragma once
// LZNT1, the compression NTFS applies to the compression units of a
// compressed attribute.

#include <QtGlobal>

// Decompresses one compression unit: `in` holds the unit's stored clusters,
// `out` receives exactly `outLength` bytes (a unit that ends early is filled
// with zeros). The input comes from an image, so every chunk length and back
// reference is checked; false on a damaged stream, with nothing read or
// written outside the two buffers.
bool Lznt1Decompress(const uchar* in, qint64 inLength, uchar* out, qint64 outLength);
