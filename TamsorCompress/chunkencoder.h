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

namespace ChunkEncoder {

// Deflate's window: all a chunk can refer back to.
constexpr std::size_t kDictionarySize = 32 * 1024;

// Room the output of `len` input bytes may need.
std::size_t Bound(int kind, std::size_t len);

// Encodes `len` bytes of `in` by `kind` (CompressKind FAST, NORMAL or HIGH)
// into `out` (Bound bytes); `*used` gets the stored length. `last` ends the
// deflate stream. False when the coder fails.
bool Encode(int kind, const char* in, std::size_t len, const char* dictionary, std::size_t dictionaryLen, bool last,
            char* out, std::size_t outCap, std::size_t* used);

} // namespace ChunkEncoder
