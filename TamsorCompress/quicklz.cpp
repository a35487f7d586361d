#include "quicklz.h"

#include <cstring>

namespace qlz {

namespace {

#if defined(__GNUC__)
#define QLZ_INLINE __attribute__((always_inline))
#else
#define QLZ_INLINE
#endif

constexpr uint32_t kSentinel = 0x80000000u;
// Blocks shorter than this use the 3-byte header.
constexpr size_t kShortLimit = 216;
// Matches start no later than n - kMatchTail and leave the last 4 bytes alone.
constexpr size_t kMatchTail = 11;
constexpr size_t kLastLiterals = 4;
constexpr size_t kMaxMatch = 255;
constexpr size_t kMinPayload = 9;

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

inline void copy8(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 8);
}

inline void copy16(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 16);
}

// Room a match copied by copyMatchWild() needs after its end.
constexpr size_t kWildRoom = 16;

// Copies a match of len bytes (len >= 3) from dist bytes back (dist >= 3),
// forward, so that an overlapping source repeats its pattern. Works in 8- or
// 16-byte steps, each of which reads only finished bytes, and may write up to
// kWildRoom - 1 bytes past the match: the caller provides that room, and the
// bytes are written again by the items that follow.
inline void copyMatchWild(uint8_t* out, size_t dist, size_t len)
{
    const uint8_t* from = out - dist;
    if (dist >= 16) {
        copy16(out, from);
        for (size_t k = 16; k < len; k += 16)
            copy16(out + k, from + k);
    } else if (dist >= 8) {
        for (size_t k = 0; k < len; k += 8)
            copy8(out + k, from + k);
    } else {
        // The first 8 bytes one by one, then 8 at a time from a whole number
        // of periods back: step is a multiple of dist, at least 8 and at most
        // 8 + dist, so every step reads finished bytes only.
        for (size_t k = 0; k < 8; ++k)
            out[k] = from[k];
        const size_t step = dist * ((8 + dist - 1) / dist);
        for (size_t k = 8; k < len; k += 8)
            copy8(out + k, out + k - step);
    }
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

// Length of a match item from its first bytes (little-endian): the low nibble
// of the first byte plus 2, or the third byte when that nibble is 0.
inline size_t matchLen(uint32_t w)
{
    size_t len = (w & 0xFu) + 2;
    if ((w & 0xFu) == 0)
        len = (w >> 16) & 0xFFu;
    return len;
}

// Enters the positions still pending before a match at d (from..d, with
// d - 2 <= from <= d, d >= 3) in the decoder's table, in order. Runs before
// the match is copied: the match's first bytes are those of its source (src4,
// read little-endian), which was entered under h, the hash of those bytes,
// so d goes to slot h.
inline void enterBeforeMatch(uint32_t* table, uint32_t base, const uint8_t* dst, size_t from,
                             size_t d, uint32_t src4, uint32_t h)
{
    if (from < d) {
        const uint32_t b1 = dst[d - 1];
        if (from + 2 == d)
            table[hashOf24(dst[d - 2] | b1 << 8 | (src4 & 0xFFu) << 16)] = base + uint32_t(d - 2);
        table[hashOf24(b1 | (src4 & 0xFFFFu) << 8)] = base + uint32_t(d - 1);
    }
    table[h] = base + uint32_t(d);
}

// Enters the positions a run of k literals at d completes (up to d + k - 3).
// Positions left over from a run that a control word cut off are read back
// from the output, the run's own from its input bytes at lit, of which one
// more than k must be readable. Returns the first position not entered.
inline size_t enterLiterals(uint32_t* table, uint32_t base, const uint8_t* dst, size_t from,
                            size_t d, const uint8_t* lit, size_t k)
{
    const size_t end = d + k;
    size_t q = from;
    if (q < d) {
        for (; q < d && q + 3 <= end; ++q)
            table[hash24(dst + q)] = base + uint32_t(q);
    }
    for (; q + 3 <= end; ++q)
        table[hash24(lit + (q - d))] = base + uint32_t(q);
    return q;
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

    // Slots hold base + position. Whatever earlier blocks left behind is below
    // base and so reads as a source far past the output, which the source
    // check refuses like a slot never filled. The table is cleared only when
    // the numbers would wrap.
    uint32_t* const table = state->table;
    uint32_t base = state->nextBase;
    if (base == 0 || uint64_t(base) + n > 0xFFFFFFFFu) {
        std::memset(table, 0, sizeof(state->table));
        base = 1;
    }
    state->nextBase = uint32_t(base + n);

    const uint8_t* ip = src + hdr;
    const uint8_t* const iend = src + total;
    const size_t matchEnd = n >= kMatchTail ? n - kMatchTail : 0;
    size_t d = 0;
    size_t nextHash = 0;         // first position not yet entered in the table
    uint32_t reg = 1;

    // The bulk of a block, where nothing can reach the end of the input or of
    // the output. A group, its control word and at most 31 items of at most
    // 3 bytes, reads at most kFastIn bytes, the wild copy of the literals
    // included. One step, up to 31 literals and a match, writes at most
    // kFastOut bytes, the match's wild copy included, all before the match
    // region's end. Only the source of a match still needs checking.
    constexpr size_t kFastIn = 4 + 31 * 3 + 32;
    constexpr size_t kFastOut = 31 + kMaxMatch + kWildRoom + kMatchTail;
    if (total - hdr >= kFastIn && n >= kFastOut) {
        const uint8_t* const ipFast = iend - kFastIn;
        const size_t dFast = n - kFastOut;
        // A match: false when its source is not in what is decoded. pending
        // says whether positions before d still wait to be entered, which
        // only literals leave behind.
        auto match = [&](bool pending) QLZ_INLINE {
            reg >>= 1;
            const uint32_t w = load32(ip);
            const uint32_t h = (w >> 4) & 0xFFFu;
            // Mostly the short form: as a predicted branch, the next item's
            // address does not wait for this one's bytes.
            size_t len;
            if (__builtin_expect((w & 0xFu) != 0, 1)) {
                len = (w & 0xFu) + 2;
                ip += 2;
            } else {
                len = (w >> 16) & 0xFFu;
                ip += 3;
                if (len < 3)
                    return false;
            }
            const size_t o = uint32_t(table[h] - base);
            if (o + 3 > d)
                return false;
            if (pending)
                enterBeforeMatch(table, base, dst, nextHash, d, load32(dst + o), h);
            else
                table[h] = base + uint32_t(d);
            copyMatchWild(dst + d, d - o, len);
            d += len;
            nextHash = d;
            return true;
        };
        while (d <= dFast) {
            if (reg == 1) {
                if (ip > ipFast)
                    break;
                reg = load32(ip);
                ip += 4;
                if ((reg & kSentinel) == 0)
                    return 0;
            }
            if (reg & 1) {
                // Positions wait only when a group ended in literals.
                if (!match(nextHash < d))
                    return 0;
            } else {
                const size_t k = size_t(__builtin_ctz(reg));
                reg >>= k;
                copy16(dst + d, ip);
                copy16(dst + d + 16, ip + 16);
                if (nextHash + 3 <= d + k)
                    nextHash = enterLiterals(table, base, dst, nextHash, d, ip, k);
                ip += k;
                d += k;
                // Unless the group ends here, a match follows.
                if (reg != 1 && !match(true))
                    return 0;
            }
        }
    }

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
            // At least 4 literals follow every match in a block that decodes,
            // so 4 bytes can be read here whatever the form.
            if (iend - ip < 4)
                return 0;
            const uint32_t w = load32(ip);
            const uint32_t h = (w >> 4) & 0xFFFu;
            const size_t len = matchLen(w);
            ip += (w & 0xFu) ? 2 : 3;
            const size_t o = uint32_t(table[h] - base);
            // The source must lie in what is already decoded, three bytes
            // back at least; the match must leave the last 4 bytes alone.
            if (len < 3 || o + 3 > d || d + len + kLastLiterals > n)
                return 0;
            enterBeforeMatch(table, base, dst, nextHash, d, load32(dst + o), h);
            uint8_t* const out = dst + d;
            if (n - d - len >= kWildRoom) {
                copyMatchWild(out, d - o, len);
            } else {
                const uint8_t* const from = dst + o;
                for (size_t k = 0; k < len; ++k)
                    out[k] = from[k];
            }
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
                table[hash24(dst + nextHash)] = base + uint32_t(nextHash);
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
