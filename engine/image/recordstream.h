#pragma once
// The NTFS record stream of one image, from the end record's llBodyPos: for
// every record the image holds, its MFT number (4 bytes, little-endian) and
// the record itself, each followed by the data sets the record owns; then
// kRecordStreamEnd. The numbers are those of the image's MFT number list, in
// its order.
//
// One reader (restore, extraction, image scan) and one writer (backup). The
// data sets between records are read and written by the caller through
// datasetio.h. Nothing here logs: failures carry their reason.

#include "engine/image/imagerecords.h"

#include <QString>

class ImageFile;

// Stands where a record number would: no record follows.
constexpr quint32 kRecordStreamEnd = 0xFFFFFFFFu;

class RecordStreamReader {
public:
    enum class Step { Record, End, Error };

    // `numbers` is the image's MFT number list, `imageCount` its record count
    // (dwRecordCount); both outlive the reader.
    RecordStreamReader(ImageFile *image, const MftNumberList &numbers, quint32 imageCount, quint32 recordSize);

    // Seeks to the first record.
    bool Begin(qint64 bodyPos);
    // The next record's number and its recordSize bytes into `record`. End
    // comes only after every listed record; a number out of step with the
    // list, or a file that ends inside the stream, is an Error.
    Step Next(quint32 &number, char *record);

    // Records read so far.
    quint32 Count() const { return m_read; }
    QString Error() const { return m_strError; }

private:
    Step Fail(const QString &why);

    ImageFile *m_pImage;
    const MftNumberList &m_numbers;
    quint32 m_imageCount;
    quint32 m_recordSize;
    quint32 m_read = 0;
    QString m_strError;
};

namespace RecordStreamWriter {
// One record: its number, then the record's bytes.
bool WriteRecord(ImageFile *image, quint32 number, const char *record, int size);
// The end marker after the last record.
bool WriteEnd(ImageFile *image);
} // namespace RecordStreamWriter
