#include "TamsorCompress.h"
#include "quicklz.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Largest block the decoder accepts: a stored 32 KiB chunk with the long header.
constexpr size_t kMaxBlock = TamsorCompress::kQlzChunk + qlz::kMaxHeader;

// A byte buffer that only grows. Growth happens when a caller hands over a
// larger piece than before, so steady streaming allocates nothing.
struct ByteBuffer {
    char* data = nullptr;
    size_t cap = 0;
    ~ByteBuffer() { std::free(data); }
    bool reserve(size_t n)
    {
        if (n <= cap)
            return true;
        size_t want = cap ? cap : 64 * 1024;
        while (want < n)
            want *= 2;
        char* p = static_cast<char*>(std::realloc(data, want));
        if (!p)
            return false;
        data = p;
        cap = want;
        return true;
    }
};

// Stored data passes through unchanged, into the buffer the caller hands over.
int copyStored(const char* in, unsigned int len, char** out)
{
    if (len && (!out || !*out || !in))
        return -1;
    if (len)
        std::memcpy(*out, in, len);
    return 0;
}

const char kOutOfMemory[] = "out of memory";

// zlib's own words for a failed call.
std::string ZlibReason(int code, const char* message)
{
    return std::string("zlib: ") + (message ? message : zError(code));
}

// ISA-L's inflate result in words, as zlib would say it.
std::string InflateReason(int code)
{
    switch (code) {
    case ISAL_INVALID_BLOCK:
        return "invalid deflate block";
    case ISAL_INVALID_SYMBOL:
        return "invalid deflate code";
    case ISAL_INVALID_LOOKBACK:
        return "invalid deflate distance (too far back)";
    default:
        return "corrupt deflate stream (inflate error " + std::to_string(code) + ")";
    }
}

} // namespace

struct QlzStreamState {
    bool allocated = false;
    // Compression: the carried tail sits at the start of the staging buffer
    // and the next input is appended behind it.
    char* stage = nullptr;
    size_t carryLen = 0;
    char* output = nullptr;
    char* work = nullptr;        // one block, when the output buffer is nearly full
    // A block left in `work` because it did not fit: it is the compression of
    // the first `readyIn` carried bytes and goes out first on the next call.
    size_t readyLen = 0;
    size_t readyIn = 0;
    qlz::CompressState* cstate = nullptr;
    // Decompression: input not yet turned into output (an incomplete block,
    // or whole blocks left over when the output buffer filled up).
    ByteBuffer pend;
    size_t pendPos = 0;
    size_t pendLen = 0;
    qlz::DecompressState* dstate = nullptr;

    QlzStreamState()
    {
        stage = static_cast<char*>(std::calloc(1, TamsorCompress::kQlzBuffer));
        output = static_cast<char*>(std::calloc(1, TamsorCompress::kQlzBuffer));
        work = static_cast<char*>(std::calloc(1, TamsorCompress::kQlzChunk + qlz::kOverhead));
        cstate = static_cast<qlz::CompressState*>(std::calloc(1, sizeof(qlz::CompressState)));
        dstate = static_cast<qlz::DecompressState*>(std::calloc(1, sizeof(qlz::DecompressState)));
        allocated = stage && output && work && cstate && dstate;
    }
    ~QlzStreamState()
    {
        std::free(stage);
        std::free(output);
        std::free(work);
        std::free(cstate);
        std::free(dstate);
    }
};

struct ZStreamState {
    enum Mode { None, Deflating, Inflating };
    // Deflating: zlib's stream. Inflating: the input and output fields of
    // `strm` stand for ISA-L's, which decodes the same streams about twice
    // as fast; `inflater` does the work.
    z_stream strm;
    inflate_state* inflater = nullptr;
    Mode mode = None;
    bool needInit = true;
    bool high = false;
    bool pending = false;        // output remains to be fetched with len 0
    bool started = false;        // the inflating stream has had input
    bool ended = false;          // the inflating stream reached its end
    int lastResult = Z_OK;
    int inflateError = 0;        // ISA-L's result behind the last Z_DATA_ERROR
    bool allocated = false;
    char* output = nullptr;
    size_t fill = 0;             // inflated bytes waiting in the output buffer
    ByteBuffer hold;             // unread input kept while output is pending

    explicit ZStreamState(bool h) : high(h)
    {
        std::memset(&strm, 0, sizeof(strm));
        output = static_cast<char*>(std::calloc(1, TamsorCompress::kDeflateOutput));
        allocated = output != nullptr;
    }
    ~ZStreamState()
    {
        closeStream();
        std::free(output);
        delete inflater;
    }

    // Ends whichever zlib stream is open and clears it for the next one.
    void closeStream()
    {
        if (mode == Deflating)
            deflateEnd(&strm);
        mode = None;
        std::memset(&strm, 0, sizeof(strm));
        pending = false;
    }

    // After a reset the stream keeps no pointer into a caller's buffers.
    void forgetBuffers()
    {
        strm.next_in = nullptr;
        strm.avail_in = 0;
        strm.next_out = nullptr;
        strm.avail_out = 0;
    }

    // Readies the inflater for a new raw deflate stream.
    void restartInflater()
    {
        isal_inflate_init(inflater);
        inflater->crc_flag = ISAL_DEFLATE;
    }

    // One step of ISA-L's inflate over strm's buffers, with zlib's answer:
    // Z_STREAM_END once the stream has ended, Z_BUF_ERROR when nothing could
    // be done, Z_DATA_ERROR for a damaged stream, else Z_OK.
    int inflateStep()
    {
        inflate_state* st = inflater;
        const unsigned inBefore = strm.avail_in;
        const unsigned outBefore = strm.avail_out;
        st->next_in = strm.next_in;
        st->avail_in = strm.avail_in;
        st->next_out = strm.next_out;
        st->avail_out = strm.avail_out;
        const int r = st->block_state == ISAL_BLOCK_FINISH ? ISAL_DECOMP_OK : isal_inflate(st);
        strm.next_in = st->next_in;
        strm.avail_in = st->avail_in;
        strm.next_out = st->next_out;
        strm.avail_out = st->avail_out;
        if (r < 0) {
            inflateError = r;
            return Z_DATA_ERROR;
        }
        if (st->block_state == ISAL_BLOCK_FINISH)
            return Z_STREAM_END;
        return strm.avail_in == inBefore && strm.avail_out == outBefore ? Z_BUF_ERROR : Z_OK;
    }

    // When output is pending the caller may reuse its input buffer before the
    // next call, so the unread rest moves into our own buffer.
    bool holdInput()
    {
        if (strm.avail_in == 0)
            return true;
        const char* p = reinterpret_cast<const char*>(strm.next_in);
        if (hold.data && p >= hold.data && p < hold.data + hold.cap)
            return true;
        if (!hold.reserve(strm.avail_in))
            return false;
        std::memcpy(hold.data, p, strm.avail_in);
        strm.next_in = reinterpret_cast<Bytef*>(hold.data);
        return true;
    }
};

TamsorCompress::TamsorCompress(int k)
    : ok(true), kind(k)
{
    if (kind == COMPRESS_FAST) {
        m_qlz = new (std::nothrow) QlzStreamState;
        if (!m_qlz)
            ok = false;
        else if (!m_qlz->allocated)
            Fail(ErrorNotEnoughMemory, kOutOfMemory);
    } else if (kind == COMPRESS_NORMAL || kind == COMPRESS_HIGH) {
        m_z = new (std::nothrow) ZStreamState(kind == COMPRESS_HIGH);
        if (!m_z) {
            ok = false;
        } else if (!m_z->allocated) {
            Fail(ErrorNotEnoughMemory, kOutOfMemory);
        }
    }
}

TamsorCompress::~TamsorCompress()
{
    delete m_qlz;
    delete m_z;
}

int TamsorCompress::LastError() const
{
    return m_error;
}

const std::string& TamsorCompress::ErrorText() const
{
    return m_strError;
}

void TamsorCompress::Fail(int code, const std::string& reason)
{
    m_error = code;
    m_strError = reason;
}

int TamsorCompress::Compress(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen,
                             bool* more)
{
    switch (kind) {
    case COMPRESS_STORE:
        return copyStored(in, len, out);
    case COMPRESS_FAST:
        return CompressFast(in, len, finish, out, outLen, more);
    case COMPRESS_NORMAL:
    case COMPRESS_HIGH:
        return CompressDeflate(in, len, finish, out, outLen, more);
    default:
        Fail(ErrorInvalidHandle, "unknown compression kind " + std::to_string(kind));
        return -1;
    }
}

int TamsorCompress::Decompress(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen,
                               bool* more)
{
    switch (kind) {
    case COMPRESS_STORE:
        return copyStored(in, len, out);
    case COMPRESS_FAST:
        return DecompressFast(in, len, finish, out, outLen, more);
    case COMPRESS_NORMAL:
    case COMPRESS_HIGH:
        return InflateData(in, len, finish, out, outLen, more);
    default:
        Fail(ErrorInvalidHandle, "unknown compression kind " + std::to_string(kind));
        return -1;
    }
}

// ---------------------------------------------------------------- QuickLZ

int TamsorCompress::CompressFast(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen,
                                 bool* more)
{
    QlzStreamState* q = m_qlz;
    if (!q || !q->allocated) {
        Fail(ErrorInvalidHandle, kOutOfMemory);
        return -1;
    }
    *out = nullptr;
    *outLen = 0;
    *more = false;

    const size_t total = q->carryLen + size_t(len);
    if (total > kQlzBuffer) {
        Fail(ErrorInternal, "more than 512 KiB of input in one call");
        return -1;
    }
    const char* src = in;
    if (q->carryLen) {
        if (len)
            std::memcpy(q->stage + q->carryLen, in, len);
        src = q->stage;
    }
    q->carryLen = 0;
    m_error = ErrorNone;
    // A ready block only stands for a chunk that starts the carry.
    const bool carried = src == q->stage;
    if (!carried)
        q->readyLen = 0;
    if (total == 0)
        return 0;

    size_t pos = 0;
    size_t fill = 0;
    while (pos < total) {
        const size_t chunk = total - pos < kQlzChunk ? total - pos : kQlzChunk;
        if (!finish && chunk < kQlzChunk)
            break;                               // a short tail waits for more input
        const size_t room = kQlzBuffer - fill;
        size_t block;
        if (q->readyLen && pos == 0 && chunk == q->readyIn) {
            // Made on the previous call from these same carried bytes.
            block = q->readyLen;
            std::memcpy(q->output, q->work, block);
        } else if (room >= chunk + qlz::kOverhead) {
            block = qlz::compress(src + pos, q->output + fill, chunk, q->cstate);
        } else {
            block = qlz::compress(src + pos, q->work, chunk, q->cstate);
            if (block && block > room) {
                *more = true;                    // the rest goes out on the next call
                q->readyLen = block;
                q->readyIn = chunk;
                break;
            }
            if (block)
                std::memcpy(q->output + fill, q->work, block);
        }
        if (block == 0) {
            Fail(ErrorInternal, "QuickLZ could not compress a block");
            return -1;
        }
        fill += block;
        pos += chunk;
        q->readyLen = 0;
    }

    if (pos < total) {
        // src may be the staging buffer itself, hence memmove.
        std::memmove(q->stage, src + pos, total - pos);
        q->carryLen = total - pos;
    }
    if (fill) {
        *out = q->output;
        *outLen = unsigned(fill);
    }
    return 0;
}

int TamsorCompress::DecompressFast(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen,
                                   bool* more)
{
    QlzStreamState* q = m_qlz;
    if (!q || !q->allocated) {
        Fail(ErrorInvalidHandle, kOutOfMemory);
        return -1;
    }
    *out = nullptr;
    *outLen = 0;
    *more = false;

    // Whole blocks are decoded straight from the caller's piece; only what
    // cannot be decoded now is copied and kept for the next call.
    const char* src;
    size_t avail;
    const bool fromPend = q->pendLen > q->pendPos;
    if (fromPend) {
        const size_t kept = q->pendLen - q->pendPos;
        if (q->pendPos) {
            std::memmove(q->pend.data, q->pend.data + q->pendPos, kept);
            q->pendPos = 0;
            q->pendLen = kept;
        }
        if (len) {
            if (!q->pend.reserve(kept + len)) {
                Fail(ErrorNotEnoughMemory, kOutOfMemory);
                return -1;
            }
            std::memcpy(q->pend.data + kept, in, len);
            q->pendLen = kept + len;
        }
        src = q->pend.data;
        avail = q->pendLen;
    } else {
        q->pendPos = q->pendLen = 0;
        src = in;
        avail = len;
    }

    size_t pos = 0;
    size_t fill = 0;
    bool bad = false;
    while (pos < avail) {
        const size_t rest = avail - pos;
        const unsigned char first = static_cast<unsigned char>(src[pos]);
        if ((first & 0xFC) != 0x44) {
            bad = true;
            break;
        }
        const size_t hdr = qlz::headerSize(src + pos, rest);
        if (hdr == 0)
            break;                               // header not complete yet
        const size_t block = qlz::sizeCompressed(src + pos, rest);
        const size_t size = qlz::sizeDecompressed(src + pos, rest);
        if (block < qlz::kMinBlock || block > kMaxBlock || size == 0 || size > kQlzChunk) {
            bad = true;
            break;
        }
        if (block > rest)
            break;                               // block not complete yet
        if (size > kQlzBuffer - fill) {
            *more = true;
            break;
        }
        if (qlz::decompress(src + pos, block, q->output + fill, kQlzBuffer - fill, q->dstate) != size) {
            bad = true;
            break;
        }
        fill += size;
        pos += block;
    }

    const size_t rest = avail - pos;
    if (bad || (finish && rest && !*more)) {
        // A corrupt block, or a data set that ends inside a block.
        q->pendPos = q->pendLen = 0;
        Fail(ErrorInternal, bad ? "corrupt QuickLZ block" : "data set ends inside a QuickLZ block");
        *more = false;
        return -1;
    }
    if (fromPend) {
        q->pendPos = pos;
        if (q->pendPos == q->pendLen)
            q->pendPos = q->pendLen = 0;
    } else if (rest) {
        if (!q->pend.reserve(rest)) {
            Fail(ErrorNotEnoughMemory, kOutOfMemory);
            return -1;
        }
        std::memcpy(q->pend.data, src + pos, rest);
        q->pendPos = 0;
        q->pendLen = rest;
    }
    if (fill) {
        *out = q->output;
        *outLen = unsigned(fill);
    }
    m_error = ErrorNone;
    return 0;
}

// ---------------------------------------------------------------- zlib

int TamsorCompress::SwitchToDeflate()
{
    ZStreamState* z = m_z;
    if (z->mode == ZStreamState::Deflating)
        return Z_OK;
    z->closeStream();
    const int ret = deflateInit2_(&z->strm, z->high ? Z_DEFAULT_COMPRESSION : 1, Z_DEFLATED, -15, 8,
                                  Z_DEFAULT_STRATEGY, "1.2.3", int(sizeof(z_stream)));
    z->lastResult = ret;
    if (ret != Z_OK) {
        Fail(ret == Z_MEM_ERROR ? ErrorNotEnoughMemory : ErrorInternal, ZlibReason(ret, z->strm.msg));
        return ret;
    }
    z->needInit = false;
    z->mode = ZStreamState::Deflating;
    return Z_OK;
}

int TamsorCompress::SwitchToInflate()
{
    ZStreamState* z = m_z;
    if (z->mode == ZStreamState::Inflating)
        return Z_OK;
    z->closeStream();
    z->started = z->ended = false;
    z->fill = 0;
    if (!z->inflater)
        z->inflater = new (std::nothrow) inflate_state;
    if (!z->inflater) {
        z->lastResult = Z_MEM_ERROR;
        Fail(ErrorNotEnoughMemory, kOutOfMemory);
        return Z_MEM_ERROR;
    }
    z->restartInflater();
    z->lastResult = Z_OK;
    z->needInit = false;
    z->mode = ZStreamState::Inflating;
    return Z_OK;
}

void TamsorCompress::ResetInflate()
{
    ZStreamState* z = m_z;
    if (z->mode == ZStreamState::Inflating)
        z->restartInflater();
    z->forgetBuffers();
    z->pending = false;
    z->started = z->ended = false;
    z->fill = 0;
}

int TamsorCompress::CompressDeflate(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen,
                                    bool* more)
{
    ZStreamState* z = m_z;
    *more = false;
    if (!z || !z->allocated) {
        Fail(ErrorInvalidHandle, kOutOfMemory);
        return -1;
    }
    *out = nullptr;
    *outLen = 0;
    int ret = SwitchToDeflate();
    if (ret != Z_OK)
        return ret;

    if (len) {
        if (z->strm.avail_in) {
            // New input while the previous piece is still being taken: the
            // caller skipped the len-0 calls. Refuse rather than drop bytes.
            Fail(ErrorInternal, "new input while output is still waiting");
            return Z_STREAM_ERROR;
        }
        z->strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z->strm.avail_in = len;
    }
    z->strm.next_out = reinterpret_cast<Bytef*>(z->output);
    z->strm.avail_out = kDeflateOutput;
    z->pending = false;

    ret = deflate(&z->strm, finish ? Z_FINISH : Z_NO_FLUSH);
    z->lastResult = ret;
    const unsigned produced = kDeflateOutput - z->strm.avail_out;
    if (!finish) {
        // Z_BUF_ERROR only says there was nothing to do (no input, nothing
        // waiting); that is no failure.
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            Fail(ErrorInternal, ZlibReason(ret, z->strm.msg));
            return ret;
        }
        if (z->strm.avail_out == 0)
            z->pending = *more = true;
    } else if (ret == Z_OK) {
        z->pending = *more = true;
    } else if (ret == Z_STREAM_END) {
        // The next data set begins a stream of its own.
        deflateReset(&z->strm);
        z->forgetBuffers();
    } else {
        Fail(ErrorInternal, ZlibReason(ret, z->strm.msg));
        return ret;
    }
    if (*more && !z->holdInput()) {
        Fail(ErrorNotEnoughMemory, kOutOfMemory);
        return -1;
    }
    if (produced) {
        *out = z->output;
        *outLen = produced;
    }
    m_error = ErrorNone;
    return 0;
}

int TamsorCompress::InflateData(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen,
                                bool* more)
{
    ZStreamState* z = m_z;
    *more = false;
    if (!z || !z->allocated) {
        Fail(ErrorInvalidHandle, kOutOfMemory);
        return -1;
    }
    *out = nullptr;
    *outLen = 0;

    if (finish && len == 0 && !z->pending) {
        // End of the data set. Every byte of a complete stream has been
        // delivered by the call that reached its end; a stream that has not
        // ended was cut short.
        const bool truncated = z->mode == ZStreamState::Inflating && z->started && !z->ended;
        if (z->mode == ZStreamState::Inflating)
            ResetInflate();
        if (truncated) {
            Fail(ErrorInternal, "deflate stream cut short");
            return Z_BUF_ERROR;
        }
        m_error = ErrorNone;
        return 0;
    }

    int ret = SwitchToInflate();
    if (ret != Z_OK)
        return ret;

    if (len) {
        if (z->strm.avail_in) {
            Fail(ErrorInternal, "new input while output is still waiting");
            return Z_STREAM_ERROR;
        }
        z->strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z->strm.avail_in = len;
        z->started = true;
    }
    if (z->fill >= kInflateUnit)
        z->fill = 0;
    z->strm.next_out = reinterpret_cast<Bytef*>(z->output + z->fill);
    z->strm.avail_out = unsigned(kInflateUnit - z->fill);
    z->pending = false;

    ret = z->inflateStep();
    z->lastResult = ret;
    z->fill = kInflateUnit - z->strm.avail_out;

    bool deliver = false;
    if (ret == Z_STREAM_END) {
        if (z->strm.avail_in) {
            // Bytes after the end of the stream: the data set is corrupt.
            Fail(ErrorInternal, "bytes after the end of the deflate stream");
            ResetInflate();
            return Z_DATA_ERROR;
        }
        z->ended = true;
        deliver = true;
        if (!finish && z->fill == kInflateUnit)
            z->pending = *more = true;
    } else if (ret == Z_OK || ret == Z_BUF_ERROR) {
        if (z->strm.avail_out == 0) {
            deliver = true;
            z->pending = *more = true;
        } else if (finish) {
            // Input used up and the stream has not ended.
            Fail(ErrorInternal, "deflate stream cut short");
            ResetInflate();
            return Z_BUF_ERROR;
        } else if (ret == Z_BUF_ERROR) {
            deliver = true;                      // nothing more can happen now
        }
    } else {
        Fail(ErrorInternal, ret == Z_DATA_ERROR ? InflateReason(z->inflateError) : ZlibReason(ret, nullptr));
        ResetInflate();
        return ret;
    }

    if (deliver && z->fill) {
        *out = z->output;
        *outLen = unsigned(z->fill);
    }
    if (*more && !z->holdInput()) {
        Fail(ErrorNotEnoughMemory, kOutOfMemory);
        return -1;
    }
    if (deliver && !*more)
        z->fill = 0;
    if (finish && ret == Z_STREAM_END)
        ResetInflate();
    m_error = ErrorNone;
    return 0;
}

namespace {

using StepFunc = int (TamsorCompress::*)(const char*, unsigned int, bool, char**, unsigned int*, bool*);

// Repeats the step with no new input while the coder says more output waits.
int DrainSteps(TamsorCompress& coder, StepFunc step, const char* in, unsigned int len, bool finish,
               const TamsorCompress::OutputSink& sink)
{
    bool more = false;
    do {
        char* out = nullptr;
        unsigned int outLen = 0;
        const int rc = (coder.*step)(in, len, finish, &out, &outLen, &more);
        if (rc != 0)
            return rc;
        if (out && outLen && !sink(out, outLen))
            return TamsorCompress::kSinkStopped;
        in = nullptr;
        len = 0;
    } while (more);
    return 0;
}

} // namespace

int TamsorCompress::CompressAll(const char* in, unsigned int len, bool finish, const OutputSink& sink)
{
    return DrainSteps(*this, &TamsorCompress::Compress, in, len, finish, sink);
}

int TamsorCompress::DecompressAll(const char* in, unsigned int len, bool finish, const OutputSink& sink)
{
    return DrainSteps(*this, &TamsorCompress::Decompress, in, len, finish, sink);
}
