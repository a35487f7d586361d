// Sector-aligned access to one volume.
#include "volumedevice.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Raw volumes are read and written in whole sectors only (as Windows demands
// of an unbuffered volume handle); unaligned calls go through a bounce buffer.
const qint64 kSector = 512;
// Caps the bounce buffer: callers loop on short counts anyway.
const qint64 kMaxSpan = qint64(1) << 31;

// The whole sectors that carry `length` bytes at `pos`: `head` is where pos lies in its
// first sector and `span` the bytes of those sectors. A span past kMaxSpan is cut to it,
// and `length` with it, so one call moves at most that much.
void coverWithSectors(qint64 pos, qint64& length, qint64& head, qint64& span)
{
    head = pos % kSector;
    span = (head + length + kSector - 1) / kSector * kSector;
    if (span > kMaxSpan) {
        span = kMaxSpan;
        length = span - head;
    }
}
}

VolumeDevice::VolumeDevice() : m_hDevice(kInvalidDevice), m_llPos(0), m_llSize(0), m_bLocked(false) {}

VolumeDevice::~VolumeDevice()
{
    Close();
}

bool VolumeDevice::Open(QString letter)
{
    // A second Open never leaks the first handle, and a failed one leaves nothing open.
    Close();
    m_nError = 0;
    if (letter.isEmpty() || !letter.at(0).isLetter())
        return false;
    const QString path = QStringLiteral("\\\\.\\%1:").arg(letter.at(0).toUpper());
    m_hDevice = PlatOpenDevice(path, true);
    if (m_hDevice == kInvalidDevice) {
        const int err = PlatLastError();
        // A read-only image or node still serves a backup; writes then fail.
        if (err == EACCES || err == EROFS || err == EPERM)
            m_hDevice = PlatOpenDevice(path, false);
        if (m_hDevice == kInvalidDevice)
            return false;
    }
    qint64 length = 0;
    if (!PlatGetLength(m_hDevice, length)) {
        Close();
        return false;
    }
    // A trailing part sector cannot be moved in whole sectors: it is not ours.
    m_llSize = length / kSector * kSector;
    return true;
}

// whence as in fseek: 0 from the start, 1 from here, 2 from the end. Seeking
// to the end itself is allowed (the next read returns 0), past it is not.
bool VolumeDevice::Seek(qint64 offset, int whence)
{
    qint64 target;
    switch (whence) {
    case 0: target = offset; break;
    case 1: target = m_llPos + offset; break;
    case 2: target = m_llSize + offset; break;
    default: return false;
    }
    if (target < 0 || target > m_llSize)
        return false;
    m_llPos = target;
    return true;
}

// Page-aligned, as the Windows volume calls this stands in for require.
// aligned_alloc wants a size that is a multiple of the alignment.
static char* allocBounce(qint64 span)
{
    const size_t size = (size_t(span) + 4095) & ~size_t(4095);
    return static_cast<char*>(std::aligned_alloc(4096, size));
}

qint64 VolumeDevice::ReadRawAt(qint64 position, void* buffer, qint64 length)
{
    if (m_hDevice == kInvalidDevice || position < 0)
        return -1;
    // The stream calls report a failure as "nothing moved": callers see a
    // short count and the reason is kept for ErrorText().
    qint64 n = PlatReadAt(m_hDevice, position, buffer, length);
    NoteError(n < 0);
    return n < 0 ? 0 : n;
}

qint64 VolumeDevice::WriteRawAt(qint64 position, const void* buffer, qint64 length)
{
    if (m_hDevice == kInvalidDevice || position < 0)
        return -1;
    qint64 n = PlatWriteAt(m_hDevice, position, buffer, length);
    NoteError(n < 0);
    return n < 0 ? 0 : n;
}

void VolumeDevice::NoteError(bool failed)
{
    if (failed)
        m_nError = PlatLastError();
}

qint64 VolumeDevice::SpanInVolume(qint64 head, qint64 span, qint64 length) const
{
    // The last sectors of a span may lie past the volume's end; those are not moved.
    if (m_hDevice != kInvalidDevice && m_llPos < m_llSize && length > m_llSize - m_llPos)
        return head + (m_llSize - m_llPos);
    return span;
}

qint64 VolumeDevice::Read(void* buffer, qint64 length)
{
    if (length < 0)
        return -1;
    if (m_llPos % kSector == 0 && length % kSector == 0) {
        qint64 n = ReadRawAt(m_llPos, buffer, length);
        if (n < 0)
            return -1;
        m_llPos += n;
        return n;
    }
    qint64 head = 0;
    qint64 span = 0;
    coverWithSectors(m_llPos, length, head, span);
    char* bounce = allocBounce(span);
    if (!bounce)
        return -1;
    qint64 got = ReadRawAt(m_llPos - head, bounce, SpanInVolume(head, span, length));
    if (got < 0) {
        std::free(bounce);
        return -1;
    }
    if (got < head) {   // ended before the first byte asked for
        std::free(bounce);
        return 0;
    }
    const qint64 delivered = qMin(got - head, length);
    memcpy(buffer, bounce + head, size_t(delivered));
    std::free(bounce);
    m_llPos += delivered;
    return delivered;
}

qint64 VolumeDevice::Write(const void* buffer, qint64 length)
{
    if (length < 0)
        return -1;
    if (m_llPos % kSector == 0 && length % kSector == 0) {
        qint64 n = WriteRawAt(m_llPos, buffer, length);
        if (n < 0)
            return -1;
        m_llPos += n;
        return n;
    }
    qint64 head = 0;
    qint64 span = 0;
    coverWithSectors(m_llPos, length, head, span);
    if (length == 0)
        return 0;
    char* bounce = allocBounce(span);
    if (!bounce)
        return -1;
    // Read-modify-write: the first and last sectors are only partly ours, so
    // their other bytes are read first and written back unchanged. A failed
    // read here must fail the write, or those bytes would be zeroed.
    if (head != 0 && ReadRawAt(m_llPos - head, bounce, kSector) != kSector) {
        std::free(bounce);
        return -1;
    }
    const qint64 end = m_llPos + length;
    // The last sector, unless it is the first one, which was read just above.
    if (end % kSector != 0 && (span > kSector || head == 0)) {
        if (ReadRawAt(end / kSector * kSector, bounce + span - kSector, kSector) != kSector) {
            std::free(bounce);
            return -1;
        }
    }
    memcpy(bounce + head, buffer, size_t(length));
    qint64 put = WriteRawAt(m_llPos - head, bounce, SpanInVolume(head, span, length));
    std::free(bounce);
    if (put < 0)
        return -1;
    if (put < head)
        return 0;
    const qint64 delivered = qMin(put - head, length);
    m_llPos += delivered;
    return delivered;
}

qint64 VolumeDevice::ReadAt(qint64 position, void* buffer, qint64 length)
{
    if (position < 0 || position > m_llSize)
        return 0;
    m_llPos = position;
    return Read(buffer, length);
}

// The sector calls refuse what the stream calls would clamp: a caller that
// asks for exact sectors gets all of them or a failure, never a short count.
bool VolumeDevice::WholeSectorsInside(qint64 position, qint64 length) const
{
    return m_hDevice != kInvalidDevice && position >= 0 && length >= 0 && position % kSector == 0
        && length % kSector == 0 && position <= m_llSize && length <= m_llSize - position;
}

bool VolumeDevice::ReadSectorsAt(qint64 position, void* buffer, qint64 length) const
{
    return WholeSectorsInside(position, length) && PlatReadAt(m_hDevice, position, buffer, length) == length;
}

bool VolumeDevice::WriteSectorsAt(qint64 position, const void* buffer, qint64 length)
{
    if (!WholeSectorsInside(position, length))
        return false;
    const qint64 n = PlatWriteAt(m_hDevice, position, buffer, length);
    NoteError(n < 0);
    return n == length;
}

qint64 VolumeDevice::WriteAt(qint64 position, const void* buffer, qint64 length)
{
    if (position < 0 || position > m_llSize)
        return 0;
    m_llPos = position;
    return Write(buffer, length);
}

bool VolumeDevice::Lock()
{
    if (m_hDevice == kInvalidDevice)
        return false;
    m_bLocked = PlatLockVolume(m_hDevice);
    return m_bLocked;
}

bool VolumeDevice::Unlock()
{
    if (m_hDevice == kInvalidDevice)
        return false;
    if (!m_bLocked)
        return true;
    // A failed unlock leaves us holding the lock, and Close() tries again.
    m_bLocked = !PlatUnlockVolume(m_hDevice);
    return !m_bLocked;
}

bool VolumeDevice::Flush()
{
    if (m_hDevice == kInvalidDevice)
        return false;
    const bool flushed = PlatFlushDevice(m_hDevice);
    NoteError(!flushed);
    return flushed;
}

void VolumeDevice::Close()
{
    if (m_hDevice == kInvalidDevice)
        return;
    if (m_bLocked)
        Unlock();
    PlatCloseDevice(m_hDevice);
    m_hDevice = kInvalidDevice;
    m_bLocked = false;
}
