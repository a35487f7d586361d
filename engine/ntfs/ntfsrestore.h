#pragma once
// Restore of an NTFS image chain onto a partition, newest image first.

#include "engine/partrestore.h"
#include "engine/ntfs/ntfstarget.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QVector>

class DataSetPrefetch;

class CPartNtfsRestore : public CPartRestore
{
public:
    // Whole partition onto `target` ("X:").
    CPartNtfsRestore(QString imagePath, QString target, EngineJob& job, bool restoreMbr);
    ~CPartNtfsRestore() override;

    // MFT numbers whose files are left out of the restore.
    void SetExcludeList(QList<qint32> list);
    // Fails on a check value of the image that does not match, with the
    // damage logged (ReportDamage).
    bool RestorePartition();

private:
    class RestoreVisitor;
    bool RestoreAll();

public:
    bool InitFromEndRecord();

private:
    // Reads and checks the image's chain (every image and volume) and the
    // target's size before anything touches the target.
    bool CheckImageAndTarget();
    bool CheckImageVolume(ImageFile& file, const ImageRecords& records, const QString& path, int level);
    // Reads the whole chain once, before the format, testing every stored
    // check value the restore will meet (and, without them, the structure)
    // and every record it will write.
    bool TestChain();
    // Cluster count and sector geometry of the target, from the boot sector
    // the format wrote (or, unformatted, from the target's size).
    bool ReadTargetGeometry();
    // The target device and its geometry, for the record writer.
    NtfsTarget Target() const;
    bool ExtendExcludeList();
    quint32 m_nMftNo = 0;
    QByteArray m_baKeptBitmap; // of the newest image, excluded records cleared: becomes the MFT's bitmap
    quint32 m_nClusterSize = 0;
    quint32 m_nBytesPerSector = 0;
    quint32 m_nRecordCount = 0;
    quint32 m_nRecordSize = 0;
    qint64 m_llUsedBytes = 0;
    qint64 m_llTargetSize = 0;
    qint64 m_llTargetSectors = 0;
    qint64 m_llTargetClusters = 0;
    qint64 m_llFreeBytes = 0;
    quint8 m_byCompressLevel = 0;
    QList<qint32> m_lstExclude;
    QSet<qint32> m_setExcluded;
    QVector<qint32> m_vecExcludedInUse; // excluded records met in use, for the index clean-up
};
