#pragma once
// Data-set compressor, used in both directions. Callers read files in
// whatever pieces suit them, so partial blocks are carried between calls and
// the output buffer is fixed in size: a call may have more to give than fits.
// Hence the loop every caller runs (CompressAll/DecompressAll run it):
//   - feed a piece (finish = false); drain with len = 0 while *more is set;
//   - end the set with finish = true, len = 0, again while *more is set.
// After that the next set starts fresh. Returned output lives in our buffer
// until the next call. Result 0 is success, -1 a bad object or a QuickLZ
// failure, anything else below 0 is zlib's own code.

#include <cstddef>
#include <functional>
#include <string>

enum CompressKind {
    COMPRESS_STORE = 0,   // no compressor: raw bytes
    COMPRESS_FAST = 1,    // "FAST": independent QuickLZ level-1 blocks of <= 32 KiB input
    COMPRESS_NORMAL = 2,  // "NORMAL": one raw deflate stream per data set, level 1
    COMPRESS_HIGH = 3     // "HIGH": one raw deflate stream per data set, zlib's default level
};

struct QlzStreamState;
struct ZStreamState;

class TamsorCompress
{
public:
    // Error codes kept by LastError(); the values are the Windows codes the
    // image tool has always reported.
    enum { ErrorNone = 0, ErrorInvalidHandle = 6, ErrorNotEnoughMemory = 8, ErrorInternal = 1359 };

    // Input size of one QuickLZ block and the buffer sizes of the streams.
    static constexpr unsigned int kQlzChunk = 32768;
    static constexpr unsigned int kQlzBuffer = 512 * 1024;
    static constexpr unsigned int kDeflateOutput = 256 * 1024;
    static constexpr unsigned int kInflateUnit = 32 * 1024;

    explicit TamsorCompress(int kind);
    virtual ~TamsorCompress();
    TamsorCompress(const TamsorCompress&) = delete;
    TamsorCompress& operator=(const TamsorCompress&) = delete;

    int Compress(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen, bool* more);
    int Decompress(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen, bool* more);

    // One step of the protocol with its "while *more" loop: feeds `len` bytes
    // (or, with finish, ends the set) and hands every non-empty block of
    // output to `sink` until no more comes. Returns the call's result, or
    // kSinkStopped when `sink` returned false.
    using OutputSink = std::function<bool(const char* out, unsigned int outLen)>;
    static constexpr int kSinkStopped = 1;
    int CompressAll(const char* in, unsigned int len, bool finish, const OutputSink& sink);
    int DecompressAll(const char* in, unsigned int len, bool finish, const OutputSink& sink);

    // A whole NORMAL or HIGH data set in one call: the raw deflate stream in
    // `in` must end exactly at its last byte and decode to at most `outCap`
    // bytes. Returns the decoded size, or -1 when the stream is damaged, cut
    // short, followed by other bytes, or larger than `outCap`.
    static long long InflateWhole(const char* in, size_t inLen, char* out, size_t outCap);

    // Last condition: ErrorNone after success, else one of the codes above.
    int LastError() const;

    // What went wrong in the last failing call, in words ("corrupt QuickLZ
    // block", zlib's message, "out of memory"), for the caller's own
    // message; empty when nothing failed yet.
    const std::string& ErrorText() const;

    bool ok;    // false only when the state for the kind could not be created
    int kind;   // CompressKind

private:
    int CompressFast(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen, bool* more);
    int DecompressFast(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen, bool* more);
    int CompressDeflate(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen, bool* more);
    int InflateData(const char* in, unsigned int len, bool finish, char** out, unsigned int* outLen, bool* more);
    int SwitchToDeflate();
    int SwitchToInflate();
    void ResetInflate();

    QlzStreamState* m_qlz = nullptr;
    ZStreamState* m_z = nullptr;
    int m_error = ErrorNone;
    std::string m_strError;

    // Records a failure: its code for LastError() and its words for ErrorText().
    void Fail(int code, const std::string& reason);
};
