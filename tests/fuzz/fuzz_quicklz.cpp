// The QuickLZ block decoder on arbitrary bytes, and the encoder/decoder pair
// on arbitrary data. The decoder must refuse or decode within the announced
// size; whatever the encoder makes must decode back to its input.
#include "TamsorCompress/quicklz.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qlz::CompressState* cs = new qlz::CompressState;
    static qlz::DecompressState* ds = new qlz::DecompressState;

    // As a block: the destination is sized exactly as the header says (capped
    // at 32 KiB), so ASan sees any write past it.
    size_t cap = qlz::sizeDecompressed(data, size);
    if (cap == 0 || cap > 32768)
        cap = 32768;
    std::unique_ptr<uint8_t[]> dst(new uint8_t[cap]);
    const size_t n = qlz::decompress(data, size, dst.get(), cap, ds);
    if (n != 0 && n != qlz::sizeDecompressed(data, size))
        std::abort();

    // As plain data: compress, then decompress.
    if (size == 0 || size > 65536)
        return 0;
    std::vector<uint8_t> block(size + qlz::kOverhead);
    const size_t b = qlz::compress(data, block.data(), size, cs);
    if (b < qlz::kMinBlock || b > size + qlz::kOverhead)
        std::abort();
    if (qlz::sizeCompressed(block.data(), b) != b || qlz::sizeDecompressed(block.data(), b) != size)
        std::abort();
    std::vector<uint8_t> exactBlock(block.begin(), block.begin() + long(b));
    std::unique_ptr<uint8_t[]> back(new uint8_t[size]);
    if (qlz::decompress(exactBlock.data(), b, back.get(), size, ds) != size)
        std::abort();
    if (std::memcmp(back.get(), data, size) != 0)
        std::abort();

    // A valid block with a few bytes changed reaches much deeper into the
    // decoder than random bytes do. The changes come from the input itself.
    if (b > 4 && size >= 4) {
        const uint32_t pick = uint32_t(data[size - 1]) | uint32_t(data[size - 2]) << 8
                            | uint32_t(data[size - 3]) << 16 | uint32_t(data[size - 4]) << 24;
        const size_t hdr = qlz::headerSize(exactBlock.data(), b);
        for (int k = 0; k < 1 + int(pick % 3); ++k) {
            const size_t at = hdr + (pick >> (8 * k)) % (b - hdr);
            exactBlock[at] ^= uint8_t(1 + (pick >> (k + 3)) % 255);
        }
        std::unique_ptr<uint8_t[]> again(new uint8_t[size]);
        const size_t m = qlz::decompress(exactBlock.data(), b, again.get(), size, ds);
        if (m != 0 && m != size)
            std::abort();
    }
    return 0;
}
