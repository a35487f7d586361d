// Data sets: one file's stored bytes in the image, possibly spread over
// several volumes. Two shapes, by image version:
//  - unchecked (before version 5): one header per volume part, written as a
//    placeholder first and rewritten with the part's length once it is known
//    (the stream cannot be sized in advance: it comes out of the compressor);
//  - checked (5 on): a row of frames, each with its own header and CRC, so a
//    reader can test every piece before it hands it on, and no header needs
//    rewriting. A frame marked "next volume" ends the part in this volume.
#include "engine/image/datasetio.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>

DataSetWriter::DataSetWriter(ImageFile *f, qint64 *volumeCounter, qint64 split, NextVolumeFunc next)
    : file(f), counter(volumeCounter), splitSize(split), nextVolume(std::move(next))
{
}

bool DataSetWriter::Begin(bool raw)
{
    storedRaw = raw;
    inVolume = 0;
    volumesTouched = 1;
    storedBefore = 0;
    framesBefore = 0;
    error = DataSetError::None;
    // Frames carry their own headers.
    if (file->Checked())
        return true;
    headerPos = file->Pos();
    DataSetHeader h;
    h.bStoredRaw = storedRaw ? 1 : 0;
    if (!file->WriteDataSetHeader(h)) {
        error = DataSetError::HeaderWrite;
        return false;
    }
    return true;
}

// Goes back to the part's placeholder header, fills in the length and
// whether the set continues in the next volume, and returns to the end.
bool DataSetWriter::RewriteHeader(bool continued)
{
    const qint64 end = file->Pos();
    DataSetHeader h;
    h.bStoredRaw = storedRaw ? 1 : 0;
    h.llStoredLength = inVolume;
    h.bContinued = continued ? 1 : 0;
    if (!file->Seek(headerPos, 0)) {
        error = DataSetError::Seek;
        return false;
    }
    if (!file->WriteDataSetHeader(h)) {
        error = DataSetError::HeaderWrite;
        return false;
    }
    if (!file->Seek(end, 0)) {
        error = DataSetError::Seek;
        return false;
    }
    return true;
}

bool DataSetWriter::WriteFrame(const char *bytes, quint32 length, quint8 next, const quint32 *bytesCrc)
{
    DataSetHeader h;
    h.bStoredRaw = storedRaw ? 1 : 0;
    h.llStoredLength = length;
    h.bContinued = next;
    char head[kFrameHeaderSize];
    std::memcpy(head, &h, kDataSetHeaderSize);
    // The set is known by the place of its first frame header.
    if (framesBefore == 0)
        setBinding = file->Binding(file->Pos());
    const quint32 seed = file->Bound() ? FrameBinding(setBinding, storedBefore, framesBefore) : 0;
    const quint32 headCrc = Crc32(seed, &h, kDataSetHeaderSize);
    // A CRC the caller already has over the bytes (computed while it read
    // them) is combined in rather than computed over them again.
    const quint32 crc = bytesCrc ? Crc32Combine(headCrc, *bytesCrc, length) : Crc32(headCrc, bytes, length);
    qToLittleEndian<quint32>(crc, head + kDataSetHeaderSize);
    if (file->WriteRaw(head, kFrameHeaderSize) != kFrameHeaderSize) {
        error = DataSetError::HeaderWrite;
        return false;
    }
    if (length > 0 && file->WriteRaw(bytes, int(length)) != int(length)) {
        error = DataSetError::PieceWrite;
        return false;
    }
    *counter += kFrameHeaderSize + qint64(length);
    inVolume += length;
    storedBefore += length;
    ++framesBefore;
    return true;
}

bool DataSetWriter::WriteChecked(const char *piece, quint32 length, const quint32 *pieceCrc)
{
    // A known CRC serves only a piece that goes into one frame.
    if (length > kMaxFrameLength)
        pieceCrc = nullptr;
    while (length > 0) {
        const quint32 n = std::min(length, kMaxFrameLength);
        if (SplitNeeded(quint64(*counter), kFrameHeaderSize + n, splitSize)) {
            if (!WriteFrame(nullptr, 0, kFrameNextVolume))
                return false;
            if (!nextVolume || !nextVolume()) {
                error = DataSetError::NextVolume;
                return false;
            }
            // The set goes on behind the new volume's header.
            *counter = 0;
            inVolume = 0;
            ++volumesTouched;
        }
        if (!WriteFrame(piece, n, kFrameMore, pieceCrc))
            return false;
        piece += n;
        length -= n;
    }
    return true;
}

bool DataSetWriter::Write(const char *piece, quint32 length, quint32 pieceCrc)
{
    if (file->Checked())
        return WriteChecked(piece, length, &pieceCrc);
    return Write(piece, length);
}

bool DataSetWriter::Write(const char *piece, quint32 length)
{
    if (file->Checked())
        return WriteChecked(piece, length, nullptr);
    if (SplitNeeded(quint64(*counter), length, splitSize)) {
        if (!RewriteHeader(true))
            return false;
        if (!nextVolume || !nextVolume()) {
            error = DataSetError::NextVolume;
            return false;
        }
        // The set goes on behind the new volume's header.
        if (!Begin(storedRaw))
            return false;
        *counter = 0;
    }
    inVolume += length;
    *counter += qint64(length);
    qint64 done = 0;
    while (done < qint64(length)) {
        const int chunk = int(std::min<qint64>(qint64(length) - done, INT_MAX));
        if (file->WriteRaw(piece + done, chunk) != chunk) {
            error = DataSetError::PieceWrite;
            return false;
        }
        done += chunk;
    }
    return true;
}

bool DataSetWriter::Finish()
{
    if (file->Checked())
        return WriteFrame(nullptr, 0, kFrameLast);
    return RewriteHeader(false);
}

DataSetReader::DataSetReader(ImageFile *f, NextVolumeFunc next) : file(f), nextVolume(std::move(next))
{
}

bool DataSetReader::Begin()
{
    framed = file->Checked();
    storedBefore = 0;
    framesBefore = 0;
    if (framed) {
        // Known by the place of its first frame header, also in the volumes
        // it continues into.
        bound = file->Bound();
        setBinding = file->Binding(file->Pos());
        return ReadFrame(false);
    }
    return ReadHeader(false);
}

bool DataSetReader::BeginHeld()
{
    holding = true;
    const bool ok = Begin();
    holding = false;
    return ok;
}

bool DataSetReader::Fail(DataSetError why)
{
    error = why;
    held = false;
    remaining = 0;
    continued = false;
    frame.clear();
    frameUsed = 0;
    pending = 0;
    next = kFrameLast;
    return false;
}

bool DataSetReader::ReadFrame(bool continuation)
{
    error = DataSetError::None;
    const qint64 at = file->Pos();
    char head[kFrameHeaderSize];
    if (file->ReadRaw(head, kFrameHeaderSize) != kFrameHeaderSize)
        return Fail(DataSetError::HeaderRead);
    DataSetHeader h;
    std::memcpy(&h, head, kDataSetHeaderSize);
    const qint64 room = std::max<qint64>(file->Size() - kVolumeEndRecordSize - file->Pos(), 0);
    // Flags, length and the raw flag of a continuation are tested before the
    // bytes are read: a changed length must not make us read the end record,
    // or allocate what a frame can never hold.
    const bool sound = h.bStoredRaw <= 1 && h.bContinued <= kFrameNextVolume && h.llStoredLength <= kMaxFrameLength
        && h.llStoredLength <= quint64(room) && (!continuation || (h.bStoredRaw != 0) == storedRaw);
    if (!sound) {
        file->MarkDamaged(at);
        return Fail(DataSetError::Damaged);
    }
    // The header's CRC-32, from where this frame belongs in its set.
    const quint32 headCrc = Crc32(bound ? FrameBinding(setBinding, storedBefore, framesBefore) : 0, &h,
                                  kDataSetHeaderSize);
    storedBefore += h.llStoredLength;
    ++framesBefore;
    held = false;
    if (holding && !passing && h.llStoredLength > 0) {
        // Left in the file: read and tested when they are wanted.
        frame.clear();
        pending = qint64(h.llStoredLength);
        heldCheck = FrameCheck{0, pending, headCrc, qFromLittleEndian<quint32>(head + kDataSetHeaderSize)};
        heldAt = at;
        held = true;
        handedOut += pending;
    } else if (passing) {
        // Passed over untested: another reader tests these bytes.
        frame.clear();
        if (h.llStoredLength > 0 && !file->Seek(qint64(h.llStoredLength), 1))
            return Fail(DataSetError::Seek);
    } else if (deferred && h.llStoredLength > 0) {
        // Read by Read, straight into the caller's buffer.
        frame.clear();
        pending = qint64(h.llStoredLength);
        deferred->push_back(FrameCheck{handedOut, pending, headCrc, qFromLittleEndian<quint32>(head + kDataSetHeaderSize)});
        handedOut += pending;
    } else {
        frame.resize(qsizetype(h.llStoredLength));
        if (h.llStoredLength > 0 && file->ReadRaw(frame.data(), int(frame.size())) != int(frame.size()))
            return Fail(DataSetError::ShortRead);
        const quint32 expected = qFromLittleEndian<quint32>(head + kDataSetHeaderSize);
        if (Crc32(headCrc, frame.constData(), frame.size()) != expected) {
            file->MarkDamaged(at);
            return Fail(DataSetError::Damaged);
        }
    }
    frameUsed = 0;
    next = h.bContinued;
    storedRaw = h.bStoredRaw != 0;
    remaining = quint64(frame.size() + pending);
    continued = next != kFrameLast;
    return true;
}

bool DataSetReader::LoadHeld()
{
    held = false;
    frame.resize(qsizetype(pending));
    if (file->ReadRaw(frame.data(), int(frame.size())) != int(frame.size()))
        return Fail(DataSetError::ShortRead);
    if (!heldCheck.Sound(frame.constData())) {
        file->MarkDamaged(heldAt);
        return Fail(DataSetError::Damaged);
    }
    pending = 0;
    frameUsed = 0;
    remaining = quint64(frame.size());
    return true;
}

bool DataSetReader::FrameCheck::Sound(const char *stored) const
{
    return Crc32(headCrc, stored + at, length) == expected;
}

bool DataSetReader::NextFrame()
{
    if (next == kFrameNextVolume && (!nextVolume || !nextVolume()))
        return Fail(DataSetError::NextVolume);
    return ReadFrame(true);
}

bool DataSetReader::ReadHeader(bool continuation)
{
    error = DataSetError::None;
    DataSetHeader h;
    const bool read = file->ReadDataSetHeader(h);
    // The stored bytes lie before the volume's end record; a length that
    // claims more would read the end record (or beyond) as data.
    const qint64 room = std::max<qint64>(file->Size() - kVolumeEndRecordSize - file->Pos(), 0);
    const bool sound = h.bStoredRaw <= 1 && h.bContinued <= 1 && h.llStoredLength <= quint64(room)
        && (!continuation || (h.bStoredRaw != 0) == storedRaw);
    if (!read || !sound) {
        error = read ? DataSetError::Damaged : DataSetError::HeaderRead;
        remaining = 0;
        continued = false;
        return false;
    }
    remaining = h.llStoredLength;
    continued = h.bContinued != 0;
    storedRaw = h.bStoredRaw != 0;
    return true;
}

bool DataSetReader::Skip(SkipMode mode)
{
    if (framed) {
        // Every frame is read and tested: a damaged header would lose the
        // place of everything behind the set. Passing, only the frame
        // headers are read (and their flags and lengths judged).
        // A held frame is tested like any other, unless another reader tests it.
        if (held && mode == SkipMode::Test && !LoadHeld())
            return false;
        held = false;
        remaining = 0;
        frameUsed = frame.size();
        if (pending > 0 && !file->Seek(pending, 1))
            return Fail(DataSetError::Seek);
        pending = 0;
        passing = mode == SkipMode::Pass;
        // What is skipped is tested here or not at all, never left for later.
        std::vector<FrameCheck> *const keep = deferred;
        deferred = nullptr;
        bool ok = true;
        while (ok && next != kFrameLast)
            ok = NextFrame();
        deferred = keep;
        passing = false;
        if (!ok)
            return false;
        continued = false;
        return true;
    }
    for (;;) {
        if (remaining > 0) {
            if (!file->Seek(qint64(remaining), 1)) {
                error = DataSetError::Seek;
                return false;
            }
            remaining = 0;
        }
        if (!continued)
            return true;
        if (!NextPiece())
            return false;
    }
}

bool DataSetReader::NextPiece()
{
    if (!nextVolume || !nextVolume()) {
        error = DataSetError::NextVolume;
        return false;
    }
    return ReadHeader(true);
}

qint64 DataSetReader::Read(char *buffer, qint64 maxLength)
{
    return Take(buffer, maxLength, nullptr);
}

qint64 DataSetReader::Locate(qint64 maxLength, qint64 *filePos)
{
    return Take(nullptr, maxLength, filePos);
}

bool DataSetReader::TakeFromFile(char *buffer, int n, qint64 *filePos)
{
    if (buffer)
        return file->ReadRaw(buffer, n) == n;
    *filePos = file->Pos();
    return file->Seek(n, 1);
}

qint64 DataSetReader::Take(char *buffer, qint64 maxLength, qint64 *filePos)
{
    if (held && (!buffer || !LoadHeld()))
        return -1;
    if (framed) {
        while (frameUsed == frame.size() && pending == 0) {
            if (next == kFrameLast)
                return 0;
            if (!NextFrame())
                return -1;
        }
        if (pending > 0) {
            const int n = int(std::min<qint64>({std::max<qint64>(maxLength, 0), pending, INT_MAX}));
            if (!TakeFromFile(buffer, n, filePos)) {
                Fail(buffer ? DataSetError::ShortRead : DataSetError::Seek);
                return -1;
            }
            pending -= n;
            remaining = quint64(pending);
            return n;
        }
        if (!buffer)
            return -1;
        const qint64 n = std::min<qint64>(std::max<qint64>(maxLength, 0), frame.size() - frameUsed);
        std::memcpy(buffer, frame.constData() + frameUsed, size_t(n));
        frameUsed += n;
        remaining = quint64(frame.size() - frameUsed);
        return n;
    }
    while (remaining == 0) {
        if (!continued)
            return 0;
        if (!NextPiece())
            return -1;
    }
    const int want = int(std::min<quint64>(std::min<quint64>(remaining, quint64(std::max<qint64>(maxLength, 0))), INT_MAX));
    if (want == 0)
        return 0;
    if (!TakeFromFile(buffer, want, filePos)) {
        error = buffer ? DataSetError::ShortRead : DataSetError::Seek;
        return -1;
    }
    remaining -= quint64(want);
    return want;
}
