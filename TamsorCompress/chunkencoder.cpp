/*
 * Encodes one chunk of a data set at a time and decodes FAST sets, keeping coder state per thread
 * so worker threads share nothing. Encode sends FAST input to EncodeFast, which compresses it as
 * consecutive QuickLZ blocks of at most kQlzChunk bytes. Other kinds go to EncodeDeflate, which
 * resets a thread-local raw deflate stream, primes it with the dictionary, then finishes or
 * sync-flushes. ScanFastBlock checks one block header, and DecodeFast walks the blocks, checking
 * each against the output still free before decoding it.
 */
#include "chunkencoder.h"

#include "TamsorCompress.h"
#include "quicklz.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Per-thread deflate stream, kept across chunks and reset for each.
struct DeflateState {
    z_stream strm;
    int level = -2;
    bool ready = false;
    ~DeflateState()
    {
        if (ready)
            deflateEnd(&strm);
    }
    // zlib's result: Z_OK when the stream is ready.
    int Reset(int wantLevel)
    {
        // An unchanged level reuses the allocated stream through deflateReset; a new level ends it
        // and initializes again.
        if (ready && level == wantLevel)
            return deflateReset(&strm);
        if (ready)
            deflateEnd(&strm);
        ready = false;
        // Zeroed zalloc, zfree and opaque make zlib use its default allocator.
        std::memset(&strm, 0, sizeof(strm));
        // Window bits -15 give a raw deflate stream (no zlib header or checksum) with a 32 KiB
        // window.
        const int rc = deflateInit2(&strm, wantLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // ready stays false here, so the destructor skips deflateEnd and the next Reset
        // initializes again.
        if (rc != Z_OK)
            return rc;
        ready = true;
        level = wantLevel;
        return Z_OK;
    }
};

bool EncodeFast(const char* in, std::size_t n, char* out, std::size_t outCap, std::size_t* used, const char** reason)
{
    thread_local qlz::CompressState state;
    std::size_t at = 0;
    *used = 0;
    while (at < n) {
        const std::size_t len = std::min<std::size_t>(TamsorCompress::kQlzChunk, n - at);
        // Room is checked per block: 40000 input bytes make blocks of 32768 and 7232, each needing
        // its length plus kOverhead free.
        if (outCap - *used < len + qlz::kOverhead) {
            *reason = "output buffer too small";
            return false;
        }
        const std::size_t made = qlz::compress(in + at, out + *used, len, &state);
        if (made == 0) {
            *reason = "QuickLZ could not compress a block";
            return false;
        }
        *used += made;
        at += len;
    }
    return true;
}

bool EncodeDeflate(int kind, const char* in, std::size_t len, const char* dictionary, std::size_t dictionaryLen,
                   bool last, char* out, std::size_t outCap, std::size_t* used, const char** reason)
{
    thread_local DeflateState state;
    // zlib's own words for a failed call, kept until this thread's next failure.
    thread_local std::string words;
    auto failed = [reason](int rc, const char* message) {
        // words is thread_local, so the pointer put in *reason stays valid after return until this
        // thread fails again.
        words = std::string("zlib: ") + (message ? message : zError(rc));
        *reason = words.c_str();
        return false;
    };
    // NORMAL uses level 1; any other kind reaching here uses zlib's default.
    int rc = state.Reset(kind == COMPRESS_NORMAL ? 1 : Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        return failed(rc, state.ready ? state.strm.msg : nullptr);
    z_stream& s = state.strm;
    // Priming with the bytes before this chunk lets its matches reach back across the chunk
    // boundary.
    if (dictionaryLen) {
        rc = deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary), uInt(dictionaryLen));
        if (rc != Z_OK)
            return failed(rc, s.msg);
    }
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    s.avail_in = uInt(len);
    s.next_out = reinterpret_cast<Bytef*>(out);
    s.avail_out = uInt(outCap);
    // A chunk that does not end the stream ends on a byte boundary (an
    // empty stored block), so the next chunk's bytes simply follow it.
    rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return failed(rc, s.msg);
    // A middle chunk must use all its input and leave output room; avail_out 0 may mean the flush
    // did not fit.
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && s.avail_in == 0 && s.avail_out > 0);
    if (!ok) {
        *reason = "output buffer too small";
        return false;
    }
    *used = outCap - s.avail_out;
    return true;
}

} // namespace

namespace ChunkEncoder {

std::size_t Bound(int kind, std::size_t len)
{
    if (kind == COMPRESS_FAST) {
        // Example: 70000 bytes make 3 blocks, so the bound is 70000 + 3 * kOverhead.
        const std::size_t blocks = (len + TamsorCompress::kQlzChunk - 1) / TamsorCompress::kQlzChunk;
        return len + blocks * qlz::kOverhead;
    }
    // deflateBound of a raw stream, and room for the flush's empty stored block.
    return len + (len >> 12) + (len >> 14) + (len >> 25) + 7 + 64;
}

bool Encode(int kind, const char* in, std::size_t len, const char* dictionary, std::size_t dictionaryLen, bool last,
            char* out, std::size_t outCap, std::size_t* used, const char** reason)
{
    *used = 0;
    const char* why = nullptr;
    const bool ok = kind == COMPRESS_FAST ? EncodeFast(in, len, out, outCap, used, &why)
                                          : EncodeDeflate(kind, in, len, dictionary, dictionaryLen, last, out, outCap,
                                                          used, &why);
    if (reason)
        *reason = ok ? nullptr : why;
    return ok;
}

} // namespace ChunkEncoder

namespace ChunkDecoder {

bool ScanFastBlock(const char* in, std::size_t rest, std::size_t* block, std::size_t* size)
{
    // Bits 0 and 1 of the flag byte are free, so only 0x44 to 0x47 pass.
    if ((static_cast<unsigned char>(in[0]) & 0xFC) != 0x44 || qlz::headerSize(in, rest) == 0)
        return false;
    *block = qlz::sizeCompressed(in, rest);
    *size = qlz::sizeDecompressed(in, rest);
    // A FAST block holds 1 to kQlzChunk decoded bytes and fits in the bytes left.
    return *block >= qlz::kMinBlock && *block <= TamsorCompress::kQlzChunk + qlz::kMaxHeader && *size != 0
        && *size <= TamsorCompress::kQlzChunk && *block <= rest;
}

bool DecodeFast(const char* in, std::size_t len, char* out, std::size_t outLen,
                const std::function<void(std::size_t, std::size_t)>& beforeBlock)
{
    thread_local qlz::DecompressState state;
    std::size_t pos = 0;
    std::size_t fill = 0;
    while (pos < len) {
        std::size_t block = 0, size = 0;
        // The size check keeps every block inside out before anything is written.
        if (!ScanFastBlock(in + pos, len - pos, &block, &size) || size > outLen - fill)
            return false;
        if (beforeBlock)
            beforeBlock(pos, block);
        // decompress returns 0 for a refused block, so any result other than the header's size
        // fails.
        if (qlz::decompress(in + pos, block, out + fill, size, &state) != size)
            return false;
        fill += size;
        pos += block;
    }
    // Blocks that fill fewer than outLen bytes also fail.
    return fill == outLen;
}

} // namespace ChunkDecoder
