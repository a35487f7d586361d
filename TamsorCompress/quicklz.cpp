#include "quicklz.h"

#include <cstring>

namespace qlz {

namespace {

constexpr uint32_t kSentinel = 0x80000000u;
// Blocks shorter than this use the 3-byte header.
constexpr size_t kShortLimit = 216;
// Matches start no later than n - kMatchTail and leave the last 4 bytes alone.
constexpr size_t kMatchTail = 11;
constexpr size_t kLastLiterals = 4;
constexpr size_t kMaxMatch = 255;
constexpr size_t kMinPayload = 9;
// The decoder's "slot never filled" mark; it fails every source bound check.
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t hashOf24(uint32_t v)
{
    return ((v >> 12) ^ v) & 0xFFFu;
}

// Hash of the 3 bytes at p, read as one 4-byte load: callers guarantee that
// p[3] is inside the buffer (its value does not matter).
inline uint32_t hash24(const uint8_t* p)
{
    return hashOf24(load32(p) & 0xFFFFFFu);
}

// Length of the common prefix of a and b, counted from 3 (the first three
// bytes are known to be equal), at most limit.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit)
{
    size_t len = 3;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (len + 8 <= limit) {
        uint64_t x = load64(a + len) ^ load64(b + len);
        if (x)
            return len + size_t(__builtin_ctzll(x) >> 3);
        len += 8;
    }
#endif
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

// A block header: the flag byte (0x44, plus 1 for a compressed block and 2 for
// the long form), then the block's total and uncompressed sizes, one byte each
// in the 3-byte form, four each in the 9-byte one.
void writeHeader(uint8_t* dst, size_t hdr, bool compressed, size_t total, size_t n)
{
    dst[0] = uint8_t(0x44 | (compressed ? 1 : 0) | (hdr == 3 ? 0 : 2));
    if (hdr == 3) {
        dst[1] = uint8_t(total);
        dst[2] = uint8_t(n);
    } else {
        store32(dst + 1, uint32_t(total));
        store32(dst + 5, uint32_t(n));
    }
}

size_t writeStored(const uint8_t* src, uint8_t* dst, size_t n)
{
    const size_t hdr = n < kShortLimit ? 3 : 9;
    const size_t total = hdr + n;
    writeHeader(dst, hdr, false, total, n);
    std::memcpy(dst + hdr, src, n);
    return total;
}

} // namespace

size_t headerSize(const void* srcv, size_t avail)
{
    const uint8_t* src = static_cast<const uint8_t*>(srcv);
    if (avail < 1 || (src[0] & 0xFC) != 0x44)
        return 0;
    const size_t hdr = (src[0] & 2) ? 9 : 3;
    return avail < hdr ? 0 : hdr;
}

size_t sizeCompressed(const void* srcv, size_t avail)
{
    const uint8_t* src = static_cast<const uint8_t*>(srcv);
    const size_t hdr = headerSize(src, avail);
    if (hdr == 0)
        return 0;
    return hdr == 3 ? src[1] : load32(src + 1);
}

size_t sizeDecompressed(const void* srcv, size_t avail)
{
    const uint8_t* src = static_cast<const uint8_t*>(srcv);
    const size_t hdr = headerSize(src, avail);
    if (hdr == 0)
        return 0;
    return hdr == 3 ? src[2] : load32(src + 5);
}

size_t compress(const void* srcv, void* dstv, size_t n, CompressState* state)
{
    if (n == 0 || n > kMaxInput)
        return 0;
    const uint8_t* src = static_cast<const uint8_t*>(srcv);
    uint8_t* dst = static_cast<uint8_t*>(dstv);
    uint32_t* table = state->table;
    // 0 means empty. Position 0 is therefore never a match source, which is
    // what the 64-bit reference does and what keeps our blocks identical to it.
    std::memset(table, 0, sizeof(state->table));

    const size_t hdr = n < kShortLimit ? 3 : 9;
    uint8_t* const payload = dst + hdr;
    uint8_t* ctrl = payload;     // control word of the open group
    uint8_t* op = payload + 4;
    uint32_t flags = 0;
    unsigned items = 0;          // items in the open group
    size_t i = 0;
    size_t lits = 0;             // literals since the last match
    const size_t half = n / 2;

    while (i + kMatchTail <= n) {
        if (items == 31) {
            // Incompressible so far: past the middle and barely below the
            // input size, the block is stored instead.
            const size_t produced = size_t(op - payload);
            if (i > half && produced > i - i / 32)
                return writeStored(src, dst, n);
            store32(ctrl, flags | kSentinel);
            ctrl = op;
            op += 4;
            flags = 0;
            items = 0;
        }
        const uint32_t v = load32(src + i) & 0xFFFFFFu;
        const uint32_t h = hashOf24(v);
        const uint32_t o = table[h];
        table[h] = uint32_t(i);
        bool take = false;
        if (o != 0 && (load32(src + o) & 0xFFFFFFu) == v) {
            if (i - o >= 3) {
                take = true;
            } else if (o == i - 1 && lits >= 3 && i >= 4) {
                // A run: the decoder finds i-3 in this slot instead of i-1,
                // so the seven bytes around i must all be equal.
                const uint8_t c = src[i];
                take = src[i - 3] == c && src[i - 2] == c && src[i - 1] == c
                    && src[i + 1] == c && src[i + 2] == c && src[i + 3] == c;
            }
        }
        if (take) {
            size_t limit = n - kLastLiterals - i;
            if (limit > kMaxMatch)
                limit = kMaxMatch;
            const size_t len = matchLength(src + o, src + i, limit);
            if (len <= 17) {
                const uint32_t w = (h << 4) | uint32_t(len - 2);
                op[0] = uint8_t(w);
                op[1] = uint8_t(w >> 8);
                op += 2;
            } else {
                op[0] = uint8_t((h & 0xF) << 4);
                op[1] = uint8_t(h >> 4);
                op[2] = uint8_t(len);
                op += 3;
            }
            flags |= 1u << items;
            ++items;
            i += len;
            lits = 0;
        } else {
            *op++ = src[i];
            ++items;
            ++i;
            ++lits;
        }
    }

    while (i < n) {
        if (items == 31) {
            store32(ctrl, flags | kSentinel);
            ctrl = op;
            op += 4;
            flags = 0;
            items = 0;
        }
        *op++ = src[i++];
        ++items;
    }
    store32(ctrl, flags | kSentinel);

    size_t payloadLen = size_t(op - payload);
    if (payloadLen < kMinPayload) {
        std::memset(op, 0, kMinPayload - payloadLen);
        payloadLen = kMinPayload;
    }
    const size_t total = hdr + payloadLen;
    writeHeader(dst, hdr, true, total, n);
    return total;
}

size_t decompress(const void* srcv, size_t avail, void* dstv, size_t dstCap,
                  DecompressState* state)
{
    const uint8_t* src = static_cast<const uint8_t*>(srcv);
    uint8_t* dst = static_cast<uint8_t*>(dstv);

    const size_t hdr = headerSize(src, avail);
    if (hdr == 0)
        return 0;
    const size_t total = sizeCompressed(src, avail);
    const size_t n = sizeDecompressed(src, avail);
    if (total < hdr || total > avail || n == 0 || n > dstCap)
        return 0;

    if ((src[0] & 1) == 0) {
        if (total != hdr + n)
            return 0;
        std::memcpy(dst, src + hdr, n);
        return n;
    }
    if (total < hdr + kMinPayload)
        return 0;

    uint32_t* table = state->table;
    std::memset(table, 0xFF, sizeof(state->table));

    const uint8_t* ip = src + hdr;
    const uint8_t* const iend = src + total;
    const size_t matchEnd = n >= kMatchTail ? n - kMatchTail : 0;
    size_t d = 0;
    size_t nextHash = 0;         // first position not yet entered in the table
    uint32_t reg = 1;

    for (;;) {
        if (reg == 1) {
            if (iend - ip < 4)
                return 0;
            reg = load32(ip);
            ip += 4;
            if ((reg & kSentinel) == 0)
                return 0;
        }
        if (reg & 1) {
            reg >>= 1;
            if (iend - ip < 2)
                return 0;
            const uint32_t b0 = ip[0];
            uint32_t h;
            size_t len;
            if (b0 & 0xF) {
                h = (b0 >> 4) | (uint32_t(ip[1]) << 4);
                len = (b0 & 0xF) + 2;
                ip += 2;
            } else {
                if (iend - ip < 3)
                    return 0;
                h = (b0 >> 4) | (uint32_t(ip[1]) << 4);
                len = ip[2];
                ip += 3;
                if (len < 3)
                    return 0;
            }
            const uint32_t o = table[h];
            // The source must lie in what is already decoded, three bytes
            // back at least; the match must leave the last 4 bytes alone.
            if (o == kEmptySlot || size_t(o) + 3 > d || d + len + kLastLiterals > n)
                return 0;
            uint8_t* out = dst + d;
            const uint8_t* from = dst + o;
            const size_t dist = d - o;
            if (dist >= 8 && d + len + 8 <= n) {
                // 8-byte steps, each reading only finished bytes (overlap
                // included). The last step may write up to 7 bytes past the
                // match; they are inside the block and are written again.
                for (size_t k = 0; k < len; k += 8)
                    std::memcpy(out + k, from + k, 8);
            } else if (dist >= len) {
                std::memcpy(out, from, len);
            } else {
                for (size_t k = 0; k < len; ++k)
                    out[k] = from[k];
            }
            for (; nextHash <= d; ++nextHash)
                table[hash24(dst + nextHash)] = uint32_t(nextHash);
            d += len;
            nextHash = d;
        } else if (d < matchEnd) {
            // A run of literal flags: copy them together, stopping where the
            // match region ends.
            size_t k = size_t(__builtin_ctz(reg));
            if (k > matchEnd - d)
                k = matchEnd - d;
            if (size_t(iend - ip) < k)
                return 0;
            std::memcpy(dst + d, ip, k);
            ip += k;
            d += k;
            reg >>= k;
            for (; nextHash + 3 <= d; ++nextHash)
                table[hash24(dst + nextHash)] = uint32_t(nextHash);
        } else {
            // The rest of the block is literals; control words are skipped.
            while (d < n) {
                if (reg == 1) {
                    if (iend - ip < 4)
                        return 0;
                    ip += 4;
                    reg = kSentinel;
                }
                if (ip >= iend)
                    return 0;
                dst[d++] = *ip++;
                reg >>= 1;
            }
            break;
        }
    }

    // Anything after the items other than the padding up to the 9-byte
    // minimum payload is not something an encoder writes.
    const size_t used = size_t(ip - src);
    if (used != total && !(used < hdr + kMinPayload && total == hdr + kMinPayload))
        return 0;
    return n;
}

} // namespace qlz
