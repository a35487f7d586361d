#pragma once
// QuickLZ 1.5.0 block codec, level 1, no streaming buffer.
//
// Every block stands alone: a 3- or 9-byte header (total size and input size)
// followed by the input stored as it is or the compressed items. Blocks carry
// their own length, so they can be concatenated and read back one by one.
// The encoder reproduces the published 1.5.0 (64-bit build) byte for byte; the
// decoder treats every block as untrusted and never reads or writes outside the
// buffers it is given.

#include <cstddef>
#include <cstdint>

namespace qlz {

// Largest input accepted by compress() (the format stores sizes in 32 bits and
// the worst case adds a few hundred bytes).
constexpr size_t kMaxInput = 0xFFFFFFFFu - 400u;
// Room compress() may need beyond the input size.
constexpr size_t kOverhead = 400;
// Smallest possible block: 3-byte header and a 9-byte payload.
constexpr size_t kMinBlock = 12;
// Header bytes needed before sizeCompressed()/sizeDecompressed() can answer
// for any block (a short header needs only 3).
constexpr size_t kMaxHeader = 9;

constexpr int kHashSize = 4096;

// Working memory of one encoder or decoder. Each thread needs its own.
// The encoder resets its state for every block.
struct CompressState {
    uint32_t table[kHashSize];
};
// The decoder keeps its table from block to block and tells the entries of
// the current block from older ones by a running base; a state must start out
// default-constructed or zero-filled (calloc), and is then good for any
// number of blocks.
struct DecompressState {
    uint32_t nextBase = 0;
    uint32_t table[kHashSize];
};

// Compresses n bytes (1 <= n <= kMaxInput) into dst, which must hold at least
// n + kOverhead bytes. Returns the block size, 0 when n is out of range.
size_t compress(const void* src, void* dst, size_t n, CompressState* state);

// Decodes the block at the start of src (avail bytes readable) into dst
// (dstCap bytes writable). Returns the decoded size, or 0 when the block is
// malformed, larger than avail, or decodes to more than dstCap bytes. Reads
// nothing past the block and writes nothing past its decoded size, so dstCap
// needs no room to spare; a refused block may leave anything in that part.
size_t decompress(const void* src, size_t avail, void* dst, size_t dstCap,
                  DecompressState* state);

// Header queries. They return 0 when the header is not a level-1 block header
// or when fewer bytes than the header needs are available.
size_t headerSize(const void* src, size_t avail);
size_t sizeCompressed(const void* src, size_t avail);
size_t sizeDecompressed(const void* src, size_t avail);

} // namespace qlz
