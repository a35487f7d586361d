#pragma once
// Data sets: the stored bytes of one file or attribute.
//
// Versions 3 and 4: behind a 10-byte DataSetHeader in each volume they touch;
// the writer goes back to fill in the header's length when the set ends or is
// cut.
//
// Version 5 on (ImageFile::Checked): a sequence of frames, written straight
// through. Each Write becomes one or more frames of at most kMaxFrameLength
// bytes: DataSetHeader (length of the frame, bContinued kFrameMore), the
// CRC-32 of those 10 bytes and the frame's bytes, then the bytes. A cut ends
// the volume with an empty frame marked kFrameNextVolume, and the set goes on
// at llBodyPos of the next volume; Finish writes an empty frame marked
// kFrameLast. The reader reads a whole frame and tests it before it hands out
// any of its bytes, so nothing unverified reaches a target.
//
// Version 6 (ImageFile::Bound): the same frames, but each check value starts
// from FrameBinding: the image's id, the volume and offset where the set's
// first frame header stands, and the frame's place in the set (stored bytes
// and frames before it, end marks counted). A frame exchanged with another,
// repeated, moved or left out, and a set cut short or lengthened, fail like
// a changed byte. Writer and reader take all of it from the image file and
// their own counts; the caller passes nothing.
//
// The writer applies the cutting rule before every piece (frame); the reader
// follows continued sets into the next volume. Neither logs: the engines word
// their own messages from LastError(); a check value that does not match is
// Damaged, and the image file records where (ImageFile::Damaged).

#include "engine/image/imagefile.h"

#include <functional>
#include <vector>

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
    // The same, with the piece's CRC-32 (Crc32(0, piece, length)) already
    // known, so that a checked image need not run over the bytes again.
    bool Write(const char *piece, quint32 length, quint32 pieceCrc);
    // Rewrites the header with this volume's count and returns to the end.
    bool Finish();

    DataSetError LastError() const { return error; }
    quint64 StoredInVolume() const { return inVolume; }
    int Pieces() const { return volumesTouched; }

private:
    bool RewriteHeader(bool continued);
    bool WriteFrame(const char *bytes, quint32 length, quint8 next, const quint32 *bytesCrc = nullptr);
    bool WriteChecked(const char *piece, quint32 length, const quint32 *pieceCrc);

    ImageFile *file;
    qint64 *counter;
    qint64 splitSize;
    NextVolumeFunc nextVolume;
    bool storedRaw = false;
    qint64 headerPos = -1;
    quint64 inVolume = 0;
    int volumesTouched = 0;
    // Version 6: what the frames are bound to (FrameBinding).
    quint32 setBinding = 0;
    quint64 storedBefore = 0;
    quint32 framesBefore = 0;
    DataSetError error = DataSetError::None;
};

class DataSetReader {
public:
    // Opens the next volume on `file`, leaving the position at its llBodyPos.
    using NextVolumeFunc = std::function<bool()>;

    DataSetReader(ImageFile *file, NextVolumeFunc nextVolume);

    // Reads the set's first header at the current position.
    bool Begin();
    // The same, but (version 5 on) only the header of the first frame is read
    // and judged: its bytes stay in the file (Unread) until Read or a testing
    // Skip reads and tests them, or a passing Skip seeks over them, so that a
    // set another reader has tested costs no more than its headers.
    bool BeginHeld();
    // How Skip treats the bytes it passes over (version 5 on).
    enum class SkipMode {
        Test, // every frame read and tested
        Pass, // for a set whose bytes another reader tests: only the frame
              // headers are read, the bytes are sought over
    };
    // Passes over the rest of the set, across volumes.
    bool Skip(SkipMode mode = SkipMode::Test);
    // Reads up to `maxLength` stored bytes, crossing into the next volume when
    // the set continues. Returns the count (0 at the end of the set), or -1.
    qint64 Read(char *buffer, qint64 maxLength);
    // Like Read, but the bytes stay in the file, for another thread to read
    // there: `*filePos` gets where they begin in the open volume, and the file
    // is positioned past them. Only bytes not read yet can be left there; -1
    // when the next ones were read already (a frame tested as it was met).
    qint64 Locate(qint64 maxLength, qint64 *filePos);
    bool AtEnd() const { return remaining == 0 && !continued; }
    // Version 5 on: a frame handed out untested, with what it must match.
    struct FrameCheck {
        qint64 at = 0;          // where its bytes begin among the set's stored bytes
        qint64 length = 0;
        quint32 headCrc = 0;    // CRC-32 of the frame's header (from its binding in version 6)
        quint32 expected = 0;   // the stored check value (header and bytes)
        // Whether `stored` (the set's stored bytes) holds this frame unchanged.
        bool Sound(const char *stored) const;
    };
    // From here on Read hands out the bytes of frames untested, straight
    // from the file, and records their check values in `checks`, for another
    // thread to test before the bytes are used. The headers are still judged
    // (and empty frames tested) as they are read, so the set is followed as
    // safely as ever.
    void DeferChecks(std::vector<FrameCheck> *checks) { deferred = checks; }
    // Bytes of the current frame still in the file, not yet read.
    qint64 Unread() const { return pending; }
    bool StoredRaw() const { return storedRaw; }

    DataSetError LastError() const { return error; }

private:
    bool ReadHeader(bool continuation);
    // The set's header in the next volume.
    bool NextPiece();
    // Version 5 on: reads and tests the next frame into `frame`.
    bool ReadFrame(bool continuation);
    bool NextFrame();
    // Reads and tests the held first frame (BeginHeld).
    bool LoadHeld();
    bool Fail(DataSetError why);
    // Read (into `buffer`) or Locate (`buffer` null).
    qint64 Take(char *buffer, qint64 maxLength, qint64 *filePos);
    // The next `n` bytes: read into `buffer`, or passed over in the file.
    bool TakeFromFile(char *buffer, int n, qint64 *filePos);

    ImageFile *file;
    NextVolumeFunc nextVolume;
    quint64 remaining = 0;
    bool continued = false;
    bool storedRaw = false;
    DataSetError error = DataSetError::None;
    // Version 5 on: the frame being handed out and where the next one stands.
    bool framed = false;
    QByteArray frame;
    qint64 frameUsed = 0;
    quint8 next = 0;
    bool passing = false; // Skip(SkipMode::Pass) is under way
    std::vector<FrameCheck> *deferred = nullptr;
    qint64 handedOut = 0; // stored bytes of the set's frames met so far
    // Version 6: what the frames are bound to (FrameBinding), taken at Begin.
    bool bound = false;
    quint32 setBinding = 0;
    quint64 storedBefore = 0; // stored bytes of the set in the frames read so far
    quint32 framesBefore = 0; // frames read so far, end marks included
    qint64 pending = 0;   // bytes of the current untested frame not yet read
    bool holding = false; // BeginHeld: the first frame's bytes are left in the file
    bool held = false;    // the pending bytes are those of the held first frame
    FrameCheck heldCheck; // what they must match
    qint64 heldAt = 0;    // where the held frame's header stands
};
