#include "engine/ntfs/targetwriter.h"

#include "disk/volumedevice.h"

#include <cstring>
#include <new>

namespace {

// Only whole sectors are gathered: the device writes anything else by
// reading the sectors around it, which must see what came before.
constexpr qint64 kSector = 512;

} // namespace

TargetWriter::TargetWriter(VolumeDevice& device) : m_Device(device) {}

TargetWriter::~TargetWriter()
{
    delete[] m_pBuffer;
}

bool TargetWriter::Seek(qint64 pos)
{
    if (pos < 0 || pos > m_Device.Size())
        return false;
    m_llPos = pos;
    return true;
}

bool TargetWriter::Flush()
{
    if (m_llFill == 0)
        return true;
    const qint64 n = m_llFill;
    m_llFill = 0;
    return m_Device.Seek(m_llStart, 0) && m_Device.Write(m_pBuffer, n) == n;
}

bool TargetWriter::Write(const char* data, qint64 length)
{
    if (length <= 0)
        return length == 0;
    const bool whole = m_llPos % kSector == 0 && length % kSector == 0;
    const bool inside = length <= m_Device.Size() - m_llPos;
    if (!m_pBuffer)
        m_pBuffer = new (std::nothrow) char[kCapacity];
    if (!whole || !inside || !m_pBuffer || length >= kDirect) {
        if (!Flush() || !m_Device.Seek(m_llPos, 0) || m_Device.Write(data, length) != length)
            return false;
        m_llPos += length;
        return true;
    }
    if (m_llFill != 0 && (m_llStart + m_llFill != m_llPos || m_llFill + length > kCapacity) && !Flush())
        return false;
    if (m_llFill == 0)
        m_llStart = m_llPos;
    std::memcpy(m_pBuffer + m_llFill, data, size_t(length));
    m_llFill += length;
    m_llPos += length;
    return true;
}
