// TamsorCompress decompression of every kind on arbitrary stored bytes, fed
// through the calling protocol in pieces of a size taken from the input, then
// a round trip of the same bytes as raw data.
//
// Input layout: byte 0 = kind (1..3) and piece size selector, rest = data.
#include "TamsorCompress/TamsorCompress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool feed(TamsorCompress& c, bool compress, const uint8_t* data, size_t size, size_t piece,
          std::vector<uint8_t>* sink)
{
    int calls = 0;
    auto call = [&](const uint8_t* p, unsigned n, bool finish, bool* more) {
        char* out = nullptr;
        unsigned outLen = 0;
        *more = false;
        // A compressor that never clears `more` is a fault too.
        if (++calls > 4000000)
            std::abort();
        const int rc = compress ? c.Compress(reinterpret_cast<const char*>(p), n, finish, &out, &outLen, more)
                                : c.Decompress(reinterpret_cast<const char*>(p), n, finish, &out, &outLen, more);
        if (rc == 0 && outLen) {
            if (!out)
                std::abort();
            sink->insert(sink->end(), out, out + outLen);
        }
        return rc == 0;
    };
    bool more = false;
    for (size_t pos = 0; pos < size; pos += piece) {
        const size_t n = size - pos < piece ? size - pos : piece;
        // Each piece in its own exact heap copy: reads past it are caught.
        std::vector<uint8_t> copy(data + pos, data + pos + n);
        if (!call(copy.data(), unsigned(n), false, &more))
            return false;
        copy.assign(copy.size(), 0xEE);     // the compressor must not keep pointing at it
        while (more)
            if (!call(nullptr, 0, false, &more))
                return false;
    }
    do {
        if (!call(nullptr, 0, true, &more))
            return false;
    } while (more);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = 1 + data[0] % 3;
    static const size_t pieces[] = {1, 7, 64, 1000, 4096, 32768, 65536, 524288};
    const size_t piece = pieces[(data[0] / 3) % 8];
    ++data;
    --size;

    {
        // One object per kind for the whole run, as a job keeps one for all
        // its data sets: a failed set must not spoil the next one.
        static TamsorCompress* objects[4] = {nullptr, new TamsorCompress(1), new TamsorCompress(2),
                                             new TamsorCompress(3)};
        TamsorCompress& d = *objects[kind];
        std::vector<uint8_t> out;
        feed(d, false, data, size, piece, &out);
        // The same object must serve the next data set after a failure or success.
        std::vector<uint8_t> packed, back;
        if (!feed(d, true, data, size, piece, &packed))
            std::abort();
        if (!feed(d, false, packed.data(), packed.size(), piece, &back))
            std::abort();
        if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0))
            std::abort();

        // The stored bytes with a few changes, or cut short: deep inside the
        // decoders, and never more output than a stored byte can stand for.
        if (packed.size() > 2 && size >= 4) {
            const uint32_t pick = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16
                                | uint32_t(data[3]) << 24;
            if (pick & 1) {
                packed.resize(1 + pick % (packed.size() - 1));
            } else {
                for (int k = 0; k < 1 + int((pick >> 1) % 3); ++k)
                    packed[(pick >> (7 * k + 2)) % packed.size()] ^= uint8_t(1 + (pick >> (k + 5)) % 255);
            }
            std::vector<uint8_t> damaged;
            feed(d, false, packed.data(), packed.size(), piece, &damaged);
            if (damaged.size() > packed.size() * 1100 + 65536)
                std::abort();
        }
    }
    return 0;
}
