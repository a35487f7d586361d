// LZNT1, the compression of NTFS compressed files. A compression unit is a
// row of chunks, each standing for 4 KiB of data: a 2-byte header (bit 15:
// compressed, low 12 bits: stored length - 1) and the chunk's bytes. In a
// compressed chunk a flag byte precedes each group of eight items; a clear
// bit is a literal byte, a set bit a 2-byte back reference.
#include "ondisk/lznt1.h"

#include "ondisk/byteorder.h"

#include <cstring>

namespace {

constexpr qint64 kChunkSize = 4096;
constexpr quint16 kChunkCompressed = 0x8000;
constexpr quint16 kChunkLengthMask = 0x0FFF;

// One compressed chunk into out[0 .. room); returns the bytes produced or -1.
qint64 DecompressChunk(const uchar* src, const uchar* srcEnd, uchar* out, qint64 room)
{
    qint64 pos = 0;
    while (src < srcEnd && pos < room) {
        const uchar flags = *src++;
        for (int bit = 0; bit < 8 && src < srcEnd && pos < room; ++bit) {
            if (!(flags & (1u << bit))) {
                out[pos++] = *src++;
                continue;
            }
            // A reference needs two bytes and something before it to copy.
            if (srcEnd - src < 2 || pos == 0)
                return -1;
            const quint16 token = GetLe16(src);
            src += 2;
            // The further into the chunk, the more bits the offset takes.
            int offsetBits = 4;
            for (qint64 i = pos - 1; i >= 0x10; i >>= 1)
                ++offsetBits;
            const int lengthBits = 16 - offsetBits;
            const qint64 offset = (token >> lengthBits) + 1;
            const qint64 length = (token & ((1u << lengthBits) - 1)) + 3;
            // Damaged input must not reach before the chunk or past the room.
            if (offset > pos || length > room - pos)
                return -1;
            for (qint64 i = 0; i < length; ++i, ++pos)
                out[pos] = out[pos - offset]; // may overlap: byte by byte
        }
    }
    return pos;
}

} // namespace

bool Lznt1Decompress(const uchar* in, qint64 inLength, uchar* out, qint64 outLength)
{
    if (!in || !out || inLength < 0 || outLength < 0)
        return false;
    qint64 inPos = 0;
    qint64 outPos = 0;
    while (outPos < outLength && inLength - inPos >= 2) {
        const quint16 header = GetLe16(in + inPos);
        if (header == 0)
            break; // the unit's data ends here
        const qint64 length = qint64(header & kChunkLengthMask) + 1;
        if (length > inLength - inPos - 2)
            return false;
        const uchar* src = in + inPos + 2;
        const qint64 room = qMin(kChunkSize, outLength - outPos);
        qint64 produced;
        if (header & kChunkCompressed) {
            produced = DecompressChunk(src, src + length, out + outPos, room);
            if (produced < 0)
                return false;
        } else {
            if (length > room)
                return false;
            std::memcpy(out + outPos, src, size_t(length));
            produced = length;
        }
        // A chunk stands for 4 KiB of output; what it leaves out is zeros.
        std::memset(out + outPos + produced, 0, size_t(room - produced));
        outPos += room;
        inPos += 2 + length;
    }
    if (outPos < outLength)
        std::memset(out + outPos, 0, size_t(outLength - outPos));
    return true;
}
