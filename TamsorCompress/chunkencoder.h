#pragma once
// Encoders for one chunk of a data set at a time, for the backup's worker
// threads (each thread keeps its own coder state). The chunks of a set, put
// one after another, are the set's stored bytes as TamsorCompress::Compress
// would have made them:
//   FAST         independent QuickLZ blocks of kQlzChunk input bytes;
//   NORMAL/HIGH  pieces of one raw deflate stream, each primed with the
//                kDictionarySize bytes before it; every chunk but the last
//                ends on a byte boundary (an empty stored block).

#include <cstddef>
#include <functional>

namespace ChunkEncoder {

// Deflate's window: all a chunk can refer back to.
constexpr std::size_t kDictionarySize = 32 * 1024;

// Room the output of `len` input bytes may need.
std::size_t Bound(int kind, std::size_t len);

// Encodes `len` bytes of `in` by `kind` (CompressKind FAST, NORMAL or HIGH)
// into `out` (Bound bytes); `*used` gets the stored length. `last` ends the
// deflate stream. False when the coder fails; `*reason`, when given, then
// says why in words.
bool Encode(int kind, const char* in, std::size_t len, const char* dictionary, std::size_t dictionaryLen, bool last,
            char* out, std::size_t outCap, std::size_t* used, const char** reason = nullptr);

} // namespace ChunkEncoder

// The other way, for the restore's worker threads: the QuickLZ blocks of a
// FAST data set, walked and decoded with exactly the checks of
// TamsorCompress::Decompress, so that a set one of them accepts the other
// accepts too, with the same contents.
namespace ChunkDecoder {

// Walks the blocks of a set's `len` stored bytes by their headers, calling
// `visit(offset, blockSize, decodedSize)` for each. False when the bytes are
// not whole, well-formed block headers from start to end.
template <typename Visit>
bool ScanFast(const char* in, std::size_t len, Visit visit);

bool ScanFastBlock(const char* in, std::size_t rest, std::size_t* block, std::size_t* size);

// Decodes the whole blocks in `len` bytes of `in` into `out`, which must take
// exactly their decoded size (`outLen`). False when a block does not decode.
// `beforeBlock(offset, blockSize)`, if given, sees each block's stored bytes
// just before they are decoded (while they are in the processor's cache).
bool DecodeFast(const char* in, std::size_t len, char* out, std::size_t outLen,
                const std::function<void(std::size_t, std::size_t)>& beforeBlock = {});

template <typename Visit>
bool ScanFast(const char* in, std::size_t len, Visit visit)
{
    std::size_t pos = 0;
    while (pos < len) {
        std::size_t block = 0, size = 0;
        if (!ScanFastBlock(in + pos, len - pos, &block, &size))
            return false;
        visit(pos, block, size);
        pos += block;
    }
    return true;
}

} // namespace ChunkDecoder
