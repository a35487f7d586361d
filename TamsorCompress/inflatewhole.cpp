#include "TamsorCompress/TamsorCompress.h"

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <new>

// ISA-L's one-shot inflate decodes the same streams as zlib's inflate, about
// twice as fast, straight into the caller's buffer.
long long TamsorCompress::InflateWhole(const char* in, size_t inLen, char* out, size_t outCap)
{
    if (inLen > UINT32_MAX || outCap > UINT32_MAX)
        return -1;
    thread_local std::unique_ptr<inflate_state> state;
    if (!state)
        state.reset(new (std::nothrow) inflate_state);
    if (!state)
        return -1;
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE;
    state->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in));
    state->avail_in = uint32_t(inLen);
    state->next_out = reinterpret_cast<uint8_t*>(out);
    state->avail_out = uint32_t(outCap);
    // Anything but a final block ending at the last byte is damage: more
    // input wanted (cut short), no room left, or bytes behind the stream.
    if (isal_inflate_stateless(state.get()) != ISAL_DECOMP_OK || state->avail_in != 0)
        return -1;
    return state->total_out;
}
