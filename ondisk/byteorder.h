#pragma once
// Fields of on-disk structures (NTFS, FAT, partition tables) are
// little-endian; they are read and written byte by byte, whatever the host's
// order and alignment. The one big-endian field is the length qCompress puts
// in front of its output.

#include <QtGlobal>

inline quint16 GetLe16(const void* p)
{
    const uchar* b = static_cast<const uchar*>(p);
    return quint16(b[0] | (b[1] << 8));
}

inline quint32 GetLe32(const void* p)
{
    const uchar* b = static_cast<const uchar*>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

inline quint64 GetLe64(const void* p)
{
    return quint64(GetLe32(p)) | (quint64(GetLe32(static_cast<const uchar*>(p) + 4)) << 32);
}

inline void PutLe16(void* p, quint16 v)
{
    uchar* b = static_cast<uchar*>(p);
    b[0] = uchar(v);
    b[1] = uchar(v >> 8);
}

inline void PutLe32(void* p, quint32 v)
{
    uchar* b = static_cast<uchar*>(p);
    for (int i = 0; i < 4; ++i)
        b[i] = uchar(v >> (8 * i));
}

inline void PutLe64(void* p, quint64 v)
{
    uchar* b = static_cast<uchar*>(p);
    for (int i = 0; i < 8; ++i)
        b[i] = uchar(v >> (8 * i));
}

// An unsigned number stored in the low `bytes` bytes (0 to 8), as NTFS run
// lists store their lengths and offsets.
inline quint64 GetLeN(const void* p, int bytes)
{
    const uchar* b = static_cast<const uchar*>(p);
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint64(b[i]) << (8 * i);
    return v;
}

inline void PutLeN(void* p, quint64 v, int bytes)
{
    uchar* b = static_cast<uchar*>(p);
    for (int i = 0; i < bytes; ++i)
        b[i] = uchar(v >> (8 * i));
}

inline quint32 GetBe32(const void* p)
{
    const uchar* b = static_cast<const uchar*>(p);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}
