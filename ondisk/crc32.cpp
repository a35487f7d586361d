#include "ondisk/crc32.h"

#include <zlib.h>

#include <algorithm>

quint32 Crc32(quint32 crc, const void *data, qint64 length)
{
    const Bytef *p = static_cast<const Bytef *>(data);
    while (length > 0) {
        const uInt n = uInt(std::min<qint64>(length, 1 << 30));
        crc = quint32(crc32(crc, p, n));
        p += n;
        length -= n;
    }
    return crc;
}

quint32 Crc32Combine(quint32 crcA, quint32 crcB, qint64 lengthB)
{
    return quint32(crc32_combine(uLong(crcA), uLong(crcB), z_off_t(lengthB)));
}
