// The new $Bitmap of a restored NTFS volume: one bit per cluster, set when
// the cluster is used. Built in memory while clusters are placed, written
// once at the end. Bit n is bit (n % 8) of byte n / 8, as on disk.
#include "engine/ntfs/resbitmap.h"

#include <cstring>
#include <new>

CResBitmap::CResBitmap() : m_pBuffer(nullptr), m_nBufferSize(0), m_nLength(0), m_llClusters(0), m_llLcn(0) {}

CResBitmap::~CResBitmap()
{
    delete[] m_pBuffer;
}

int CResBitmap::Init(qint64 clusters, quint32 clusterSize)
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nBufferSize = m_nLength = 0;
    m_llClusters = 0;
    if (clusters <= 0 || clusterSize == 0)
        return -1;
    // The buffer is whole clusters, as the file is stored; the data length is
    // rounded to 8 bytes, as NTFS sizes $Bitmap's data.
    const qint64 bytes = (clusters + 7) / 8;
    const qint64 bufferSize = (bytes + clusterSize - 1) / clusterSize * clusterSize;
    const qint64 length = (bytes + 7) / 8 * 8;
    if (bufferSize > 0x7FFFFFFF || length > bufferSize)
        return -1;
    m_pBuffer = new (std::nothrow) uchar[size_t(bufferSize)];
    if (!m_pBuffer)
        return -1;
    std::memset(m_pBuffer, 0, size_t(bufferSize));
    m_nBufferSize = quint32(bufferSize);
    m_nLength = quint32(length);
    m_llClusters = clusters;
    // Clusters past the end of the volume count as taken, as NTFS expects.
    SetRange(clusters, qint64(length) * 8 - clusters);
    return 0;
}

void CResBitmap::SetRange(qint64 first, qint64 count)
{
    if (!m_pBuffer || first < 0 || count <= 0)
        return;
    qint64 last = first + count; // exclusive
    const qint64 bits = qint64(m_nBufferSize) * 8;
    if (last > bits)
        last = bits;
    // Bit by bit up to a byte boundary, whole bytes, then the last bits.
    qint64 n = first;
    while (n < last && (n & 7)) {
        m_pBuffer[n >> 3] |= uchar(1u << (n & 7));
        ++n;
    }
    if (last - n >= 8) {
        const qint64 whole = (last - n) / 8;
        std::memset(m_pBuffer + (n >> 3), 0xFF, size_t(whole));
        n += whole * 8;
    }
    while (n < last) {
        m_pBuffer[n >> 3] |= uchar(1u << (n & 7));
        ++n;
    }
}

bool CResBitmap::Test(qint64 cluster) const
{
    if (!m_pBuffer || cluster < 0 || cluster >= qint64(m_nBufferSize) * 8)
        return false;
    return m_pBuffer[cluster >> 3] & (1u << (cluster & 7));
}

qint64 CResBitmap::CountSet(qint64 first, qint64 count) const
{
    qint64 set = 0;
    for (qint64 n = first; n < first + count; ++n)
        if (Test(n))
            ++set;
    return set;
}

// A range that is not wholly on the volume is never free: the caller takes
// "not free" as "look elsewhere", which is the safe answer.
bool CResBitmap::IsFree(qint64 first, qint64 count) const
{
    if (!m_pBuffer || first < 0 || count < 0 || first > m_llClusters || count > m_llClusters - first)
        return false;
    qint64 n = first;
    const qint64 last = first + count;
    while (n < last && (n & 7)) {
        if (Test(n))
            return false;
        ++n;
    }
    while (last - n >= 8) {
        if (m_pBuffer[n >> 3])
            return false;
        n += 8;
    }
    while (n < last) {
        if (Test(n))
            return false;
        ++n;
    }
    return true;
}
