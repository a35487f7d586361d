#include "ondisk/crc32.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>

quint32 Crc32(quint32 crc, const void *data, qint64 length)
{
    // ISA-L's reflected IEEE CRC-32 takes and gives the same values as
    // zlib's crc32(), chaining included.
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (length > 0) {
        const uint64_t n = uint64_t(std::min<qint64>(length, 1 << 30));
        crc = quint32(crc32_gzip_refl(crc, p, n));
        p += n;
        length -= n;
    }
    return crc;
}

quint32 Crc32Combine(quint32 crcA, quint32 crcB, qint64 lengthB)
{
    return quint32(crc32_combine(uLong(crcA), uLong(crcB), z_off_t(lengthB)));
}
