// Restored MFT records arrive one at a time in stream order; written one at
// a time they would cost a seek and a small write each. They are gathered
// here and written in runs of consecutive numbers.
#include "engine/ntfs/mftrecordcache.h"

#include "disk/volumedevice.h"

#include <QObject>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Records gathered into one write: 256 KiB of 1 KiB records.
constexpr int kBatchRecords = 256;

} // namespace

MftRecordCache::MftRecordCache(quint32 recordSize) : m_nRecordSize(recordSize) {}

MftRecordCache::~MftRecordCache()
{
    delete[] m_pBlock;
    delete[] m_pBatch;
}

bool MftRecordCache::Allocate(quint32 recordCount)
{
    if (!m_pBatch)
        m_pBatch = new (std::nothrow) char[size_t(kBatchRecords) * m_nRecordSize];
    if (!m_pBatch)
        return false;
    const int floor = int(qMin<quint32>(recordCount, kMinEntries));
    // Ask for as much as is useful, halving down to a floor when memory is
    // short: a smaller cache only means more, smaller writes.
    int want = int(qMin<quint32>(recordCount, kMaxEntries));
    while (!(m_pBlock = new (std::nothrow) char[size_t(want) * m_nRecordSize])) {
        if (want <= floor)
            return false;
        want = qMax(floor, want / 2);
    }
    m_lstEntries.reserve(want);
    for (int i = 0; i < want; ++i) {
        Entry e;
        e.pBuffer = m_pBlock + size_t(i) * m_nRecordSize;
        m_lstEntries.append(e);
    }
    return true;
}

void MftRecordCache::Add(quint32 mftNo, const char* record)
{
    Entry& e = m_lstEntries[int(m_nUsed++)];
    e.nMftNo = mftNo;
    if (record)
        std::memcpy(e.pBuffer, record, m_nRecordSize);
    else
        std::memset(e.pBuffer, 0, m_nRecordSize);
}

bool MftRecordCache::Flush(VolumeDevice& device, qint64 mftPos, qint64 mftBytes, QString* error)
{
    if (m_nUsed == 0)
        return true;
    // Sorted by number so that neighbours on disk go out in one write.
    std::sort(m_lstEntries.begin(), m_lstEntries.begin() + int(m_nUsed),
              [](const Entry& x, const Entry& y) { return x.nMftNo < y.nMftNo; });
    quint32 i = 0;
    while (i < m_nUsed) {
        const quint32 first = m_lstEntries[int(i)].nMftNo;
        quint32 count = 0;
        while (i + count < m_nUsed && count < quint32(kBatchRecords)
               && m_lstEntries[int(i + count)].nMftNo == first + count) {
            std::memcpy(m_pBatch + size_t(count) * m_nRecordSize, m_lstEntries[int(i + count)].pBuffer,
                        m_nRecordSize);
            ++count;
        }
        if (count == 0) { // a duplicate number: the later copy is dropped
            ++i;
            continue;
        }
        const qint64 offset = qint64(first) * m_nRecordSize;
        const qint64 bytes = qint64(count) * m_nRecordSize;
        // A number from a damaged image must not write past the MFT's own
        // clusters into whatever follows it on the target.
        if (offset + bytes > mftBytes) {
            *error = QObject::tr("MFT record %1 lies beyond the MFT!").arg(first + count - 1);
            return false;
        }
        if (!device.Seek(mftPos + offset, 0)) {
            *error = QObject::tr("Seek partition failed!");
            return false;
        }
        if (device.Write(m_pBatch, bytes) != bytes) {
            *error = QObject::tr("Write MFT record failed!");
            return false;
        }
        i += count;
    }
    m_nUsed = 0;
    return true;
}
