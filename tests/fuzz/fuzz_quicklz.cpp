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
    return 0;
}
