#pragma once
// Data sets: the stored bytes of one file or attribute, behind a 10-byte
// DataSetHeader in each volume they touch. The writer applies the cutting
// rule before every piece; the reader follows continued sets into the next
// volume. Neither logs: the engines word their own messages from LastError().

#include "engine/image/imagefile.h"

#include <functional>

enum class DataSetError {
    None,
    HeaderWrite,  // a data-set header could not be written
    Seek,         // could not return to a header or to the end of the data
    NextVolume,   // the next-volume callback failed (it has reported why)
    PieceWrite,   // fewer bytes of a piece were written than asked
    HeaderRead,   // a data-set header could not be read
    ShortRead,    // the volume ended before the stored bytes did
    Damaged,      // a header with flags other than 0/1, a length past the
                  // volume's end record, or a continuation that changes the
                  // stored-raw flag
};

class DataSetWriter {
public:
    // Closes the current volume with its end record and leaves `file` open on
    // the next volume, positioned after its header.
    using NextVolumeFunc = std::function<bool()>;

    // `volumeCounter` is the volume's byte counter of the cutting rule, owned
    // by the caller (records and directory entries add to it too).
    DataSetWriter(ImageFile *file, qint64 *volumeCounter, qint64 splitSize, NextVolumeFunc nextVolume);

    // Writes the placeholder header at the current position.
    bool Begin(bool storedRaw);
    // Appends one piece; cuts the volume first when it would pass the split size.
    bool Write(const char *piece, quint32 length);
    // Rewrites the header with this volume's count and returns to the end.
    bool Finish();

    DataSetError LastError() const { return error; }
    quint64 StoredInVolume() const { return inVolume; }
    int Pieces() const { return volumesTouched; }

private:
    bool RewriteHeader(bool continued);

    ImageFile *file;
    qint64 *counter;
    qint64 splitSize;
    NextVolumeFunc nextVolume;
    bool storedRaw = false;
    qint64 headerPos = -1;
    quint64 inVolume = 0;
    int volumesTouched = 0;
    DataSetError error = DataSetError::None;
};

class DataSetReader {
public:
    // Opens the next volume on `file`, leaving the position at its llBodyPos.
    using NextVolumeFunc = std::function<bool()>;

    DataSetReader(ImageFile *file, NextVolumeFunc nextVolume);

    // Reads the set's first header at the current position.
    bool Begin();
    // Passes over the rest of the set, across volumes.
    bool Skip();
    // Reads up to `maxLength` stored bytes, crossing into the next volume when
    // the set continues. Returns the count (0 at the end of the set), or -1.
    qint64 Read(char *buffer, qint64 maxLength);
    bool AtEnd() const { return remaining == 0 && !continued; }
    bool StoredRaw() const { return storedRaw; }

    DataSetError LastError() const { return error; }

private:
    bool ReadHeader(bool continuation);
    // The set's header in the next volume.
    bool NextPiece();

    ImageFile *file;
    NextVolumeFunc nextVolume;
    quint64 remaining = 0;
    bool continued = false;
    bool storedRaw = false;
    DataSetError error = DataSetError::None;
};
