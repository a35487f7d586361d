#include "chunkencoder.h"

#include "TamsorCompress.h"
#include "quicklz.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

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
    bool Reset(int wantLevel)
    {
        if (ready && level == wantLevel)
            return deflateReset(&strm) == Z_OK;
        if (ready)
            deflateEnd(&strm);
        ready = false;
        std::memset(&strm, 0, sizeof(strm));
        if (deflateInit2(&strm, wantLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        ready = true;
        level = wantLevel;
        return true;
    }
};

bool EncodeFast(const char* in, std::size_t n, char* out, std::size_t outCap, std::size_t* used)
{
    thread_local qlz::CompressState state;
    std::size_t at = 0;
    *used = 0;
    while (at < n) {
        const std::size_t len = std::min<std::size_t>(TamsorCompress::kQlzChunk, n - at);
        if (outCap - *used < len + qlz::kOverhead)
            return false;
        const std::size_t made = qlz::compress(in + at, out + *used, len, &state);
        if (made == 0)
            return false;
        *used += made;
        at += len;
    }
    return true;
}

bool EncodeDeflate(int kind, const char* in, std::size_t len, const char* dictionary, std::size_t dictionaryLen,
                   bool last, char* out, std::size_t outCap, std::size_t* used)
{
    thread_local DeflateState state;
    if (!state.Reset(kind == COMPRESS_NORMAL ? 1 : Z_DEFAULT_COMPRESSION))
        return false;
    z_stream& s = state.strm;
    if (dictionaryLen
        && deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary), uInt(dictionaryLen)) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    s.avail_in = uInt(len);
    s.next_out = reinterpret_cast<Bytef*>(out);
    s.avail_out = uInt(outCap);
    // A chunk that does not end the stream ends on a byte boundary (an
    // empty stored block), so the next chunk's bytes simply follow it.
    const int rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && s.avail_in == 0 && s.avail_out > 0);
    if (!ok)
        return false;
    *used = outCap - s.avail_out;
    return true;
}

} // namespace

namespace ChunkEncoder {

std::size_t Bound(int kind, std::size_t len)
{
    if (kind == COMPRESS_FAST) {
        const std::size_t blocks = (len + TamsorCompress::kQlzChunk - 1) / TamsorCompress::kQlzChunk;
        return len + blocks * qlz::kOverhead;
    }
    // deflateBound of a raw stream, and room for the flush's empty stored block.
    return len + (len >> 12) + (len >> 14) + (len >> 25) + 7 + 64;
}

bool Encode(int kind, const char* in, std::size_t len, const char* dictionary, std::size_t dictionaryLen, bool last,
            char* out, std::size_t outCap, std::size_t* used)
{
    *used = 0;
    if (kind == COMPRESS_FAST)
        return EncodeFast(in, len, out, outCap, used);
    return EncodeDeflate(kind, in, len, dictionary, dictionaryLen, last, out, outCap, used);
}

} // namespace ChunkEncoder

namespace ChunkDecoder {

bool ScanFastBlock(const char* in, std::size_t rest, std::size_t* block, std::size_t* size)
{
    if ((static_cast<unsigned char>(in[0]) & 0xFC) != 0x44 || qlz::headerSize(in, rest) == 0)
        return false;
    *block = qlz::sizeCompressed(in, rest);
    *size = qlz::sizeDecompressed(in, rest);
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
        if (!ScanFastBlock(in + pos, len - pos, &block, &size) || size > outLen - fill)
            return false;
        if (beforeBlock)
            beforeBlock(pos, block);
        if (qlz::decompress(in + pos, block, out + fill, size, &state) != size)
            return false;
        fill += size;
        pos += block;
    }
    return fill == outLen;
}

} // namespace ChunkDecoder
