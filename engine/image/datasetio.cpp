#include "engine/image/datasetio.h"

#include <algorithm>
#include <climits>

DataSetWriter::DataSetWriter(ImageFile *f, qint64 *volumeCounter, qint64 split, NextVolumeFunc next)
    : file(f), counter(volumeCounter), splitSize(split), nextVolume(std::move(next))
{
}

bool DataSetWriter::Begin(bool raw)
{
    storedRaw = raw;
    inVolume = 0;
    volumesTouched = 1;
    error = DataSetError::None;
    headerPos = file->Pos();
    DataSetHeader h;
    h.bStoredRaw = storedRaw ? 1 : 0;
    if (!file->WriteDataSetHeader(h)) {
        error = DataSetError::HeaderWrite;
        return false;
    }
    return true;
}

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

bool DataSetWriter::Write(const char *piece, quint32 length)
{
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
    return RewriteHeader(false);
}

DataSetReader::DataSetReader(ImageFile *f, NextVolumeFunc next) : file(f), nextVolume(std::move(next))
{
}

bool DataSetReader::Begin()
{
    return ReadHeader(false);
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

bool DataSetReader::Skip()
{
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
    while (remaining == 0) {
        if (!continued)
            return 0;
        if (!NextPiece())
            return -1;
    }
    const int want = int(std::min<quint64>(std::min<quint64>(remaining, quint64(std::max<qint64>(maxLength, 0))), INT_MAX));
    if (want == 0)
        return 0;
    const int got = file->ReadRaw(buffer, want);
    if (got != want) {
        error = DataSetError::ShortRead;
        return -1;
    }
    remaining -= quint64(got);
    return got;
}
