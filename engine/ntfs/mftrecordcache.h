#pragma once
// The restored records on their way to the new MFT: cached as they come (in
// stream order), written in number order, consecutive records in one write.

#include <QList>
#include <QString>
#include <QtGlobal>

class VolumeDevice;

class MftRecordCache
{
public:
    explicit MftRecordCache(quint32 recordSize);
    ~MftRecordCache();
    MftRecordCache(const MftRecordCache&) = delete;
    MftRecordCache& operator=(const MftRecordCache&) = delete;

    // One entry per record of `recordCount` when memory allows, fewer (but at
    // least kMinEntries, or every record) otherwise; false when not even that.
    bool Allocate(quint32 recordCount);
    int Capacity() const { return m_lstEntries.size(); }
    bool Full() const { return m_nUsed >= quint32(m_lstEntries.size()); }
    quint32 Used() const { return m_nUsed; }
    // Caches record `mftNo`: `record`'s r bytes, or zeros when it is null.
    // The cache must not be full.
    void Add(quint32 mftNo, const char* record);
    // Writes the cached records into the MFT at byte `mftPos` (`mftBytes`
    // long) and empties the cache; a later copy of a number is dropped.
    // False with `error` set on failure.
    bool Flush(VolumeDevice& device, qint64 mftPos, qint64 mftBytes, QString* error);

    // The cache stops growing at this many entries (64 MiB of 1 KiB records);
    // when full it is flushed and filled again.
    static constexpr int kMaxEntries = 65536;
    // Fewer entries than this (for an MFT that large) make the restore crawl.
    static constexpr int kMinEntries = 5000;

private:
    struct Entry
    {
        quint32 nMftNo = 0;
        char* pBuffer = nullptr; // r bytes inside the cache block
    };

    const quint32 m_nRecordSize;
    char* m_pBlock = nullptr;
    char* m_pBatch = nullptr;
    QList<Entry> m_lstEntries;
    quint32 m_nUsed = 0;
};
