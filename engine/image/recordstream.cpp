// The NTFS image's record stream: each stored MFT record as its 4-byte
// number followed by the record, ended by kRecordStreamEnd. The numbers must
// follow the image's MFT number list one for one, which is what lets a
// restore trust that every record it expects is there, in order.
#include "engine/image/recordstream.h"

#include "engine/image/imagefile.h"

#include <QObject>
#include <QtEndian>

RecordStreamReader::RecordStreamReader(ImageFile *image, const MftNumberList &numbers, quint32 imageCount,
                                       quint32 recordSize)
    : m_pImage(image), m_numbers(numbers), m_imageCount(imageCount), m_recordSize(recordSize)
{
}

RecordStreamReader::Step RecordStreamReader::Fail(const QString &why)
{
    m_strError = why;
    return Step::Error;
}

bool RecordStreamReader::Begin(qint64 bodyPos)
{
    m_read = 0;
    m_strError.clear();
    if (!m_pImage->Seek(bodyPos, 0)) {
        m_strError = QObject::tr("Seek file failed!");
        return false;
    }
    return true;
}

RecordStreamReader::Step RecordStreamReader::Next(quint32 &number, char *record)
{
    uchar raw[4];
    // In a checked image the number and the record share one check value,
    // which is tested before either is trusted.
    m_pImage->BeginItem();
    if (m_pImage->ReadRaw(reinterpret_cast<char *>(raw), 4) != 4) {
        m_pImage->EndItemRead();
        return Fail(QObject::tr("%1 ends inside its record stream!").arg(m_pImage->Name()));
    }
    number = qFromLittleEndian<quint32>(raw);
    const bool end = number == kRecordStreamEnd;
    if (!end && m_pImage->ReadRaw(record, int(m_recordSize)) != int(m_recordSize)) {
        m_pImage->EndItemRead();
        return Fail(QObject::tr("%1 ends inside its record stream!").arg(m_pImage->Name()));
    }
    if (!m_pImage->EndItemRead())
        return Fail(QObject::tr("The record stream of %1 is damaged!").arg(m_pImage->Name()));
    if (end) {
        // An end before the list is done would leave listed records unread.
        if (int(m_read) != m_numbers.size())
            return Fail(QObject::tr("The record stream of %1 is out of step with its MFT number list!")
                            .arg(m_pImage->Name()));
        return Step::End;
    }
    // A number off the list, or past the MFT the image describes, would make
    // a restore write a record to the wrong place.
    if (int(m_read) >= m_numbers.size() || number != quint32(m_numbers[int(m_read)]) || number >= m_imageCount)
        return Fail(QObject::tr("The record stream of %1 is out of step with its MFT number list (record %2)!")
                        .arg(m_pImage->Name())
                        .arg(number));
    ++m_read;
    return Step::Record;
}

namespace RecordStreamWriter {

static bool WriteNumber(ImageFile *image, quint32 number)
{
    uchar raw[4];
    qToLittleEndian<quint32>(number, raw);
    return image->WriteRaw(reinterpret_cast<const char *>(raw), 4) == 4;
}

bool WriteRecord(ImageFile *image, quint32 number, const char *record, int size)
{
    image->BeginItem();
    // The item is ended even after a failed write, so the image's state stays
    // consistent for the error path.
    const bool written = WriteNumber(image, number) && image->WriteRaw(record, size) == size;
    return image->EndItemWrite() && written;
}

bool WriteEnd(ImageFile *image)
{
    image->BeginItem();
    const bool written = WriteNumber(image, kRecordStreamEnd);
    return image->EndItemWrite() && written;
}

} // namespace RecordStreamWriter
