#pragma once
// The volume bitmap that an NTFS restore builds while it places clusters.

#include <QtGlobal>

class CResBitmap
{
public:
    CResBitmap();
    virtual ~CResBitmap();
    CResBitmap(const CResBitmap&) = delete;
    CResBitmap& operator=(const CResBitmap&) = delete;

    // Every cluster free; the padding bits past `clusters` (clusters that do
    // not exist) set. 0, or -1 when the buffer cannot be allocated.
    int Init(qint64 clusters, quint32 clusterSize);
    void SetRange(qint64 first, qint64 count);
    bool Test(qint64 cluster) const;
    // True when [first, first + count) lies on the volume and no cluster of
    // it is taken yet.
    bool IsFree(qint64 first, qint64 count) const;
    qint64 CountSet(qint64 first, qint64 count) const;

    qint64 Clusters() const { return m_llClusters; }
    quint32 BufferSize() const { return m_nBufferSize; }
    quint32 Length() const { return m_nLength; }
    qint64 Lcn() const { return m_llLcn; }
    void SetLcn(qint64 lcn) { m_llLcn = lcn; }
    const uchar* Data() const { return m_pBuffer; }

private:
    uchar* m_pBuffer;
    quint32 m_nBufferSize;
    quint32 m_nLength;
    qint64 m_llClusters;
    qint64 m_llLcn;
};
