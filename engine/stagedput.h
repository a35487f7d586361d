#pragma once
// Data on its way to the target in pieces of any size. Small pieces are
// gathered in a stage, which goes out whole when full; while nothing is
// gathered, the whole stages of a large piece go out from where they lie, with
// no copy, a few megabytes at a time so that the progress keeps moving.

#include <QtGlobal>

#include <cstring>

// Puts `length` bytes through the stage (`capacity` bytes, `fill` of them
// gathered). `out(data, n)` puts bytes out and says whether it could.
template <class Out>
bool StagedPut(char* stage, qint64 capacity, qint64& fill, const char* data, qint64 length, Out&& out)
{
    constexpr qint64 kDirectStep = 4 << 20;
    const qint64 mostDirect = qMax(capacity, kDirectStep - kDirectStep % capacity);
    while (length > 0) {
        if (fill == 0 && length >= capacity) {
            const qint64 n = qMin(length - length % capacity, mostDirect);
            if (!out(data, n))
                return false;
            data += n;
            length -= n;
            continue;
        }
        const qint64 n = qMin(length, capacity - fill);
        std::memcpy(stage + fill, data, size_t(n));
        fill += n;
        data += n;
        length -= n;
        if (fill == capacity) {
            fill = 0;
            if (!out(stage, capacity))
                return false;
        }
    }
    return true;
}
