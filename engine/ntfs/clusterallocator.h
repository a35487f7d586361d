#pragma once
// Cluster placement for an NTFS restore. The target gets a fresh layout, not
// the source's (the target may differ in size), and the rules live here once
// so that the same image on the same target always lands the same way. System metadata gets fixed spots; file
// data fills contiguous runs first and falls back to leftover holes only when
// it must. Every reservation is checked against the new volume bitmap this
// class owns, so two records can never be given the same cluster.

#include "engine/ntfs/resbitmap.h"
#include "ondisk/runlist.h"

#include <QString>
#include <QVector>

class ClusterAllocator
{
public:
    // The MFT is placed this far into the volume, clear of the boot sector's
    // area; the MFT's bitmap goes halfway there.
    static constexpr qint64 kMftStartBytes = 16384;
    // The mirror holds the first four records ($MFT, $MFTMirr, $LogFile, $Volume).
    static constexpr qint64 kMirrorRecords = 4;
    // The high pointer starts this many records' worth of bytes past the
    // mirror, so the mirror keeps room for a full-sized copy.
    static constexpr qint64 kMirrorReserveRecords = 8;

    ClusterAllocator(qint64 volumeSize, qint64 clusters, quint32 clusterSize, quint32 recordSize);
    ClusterAllocator(const ClusterAllocator&) = delete;
    ClusterAllocator& operator=(const ClusterAllocator&) = delete;

    // The bitmap, every cluster free; false when it cannot be allocated.
    bool Init();

    // First cluster for file data behind an MFT of `mftSize` bytes and its
    // reserve; -1 when the MFT would need more than half the volume.
    static qint64 MftZoneEnd(qint64 volumeSize, qint64 mftSize, qint64 freeBytes, quint32 clusterSize);

    // Marks `count` clusters used after checking that they exist and are
    // free; `mftNo` names the record in the failure text (Error()).
    bool Reserve(qint64 lcn, qint64 count, quint32 mftNo);
    // The stretch exists on the volume and is free.
    bool Fits(qint64 lcn, qint64 count) const;
    // The next stretch for system data: H while the low region is open, else L.
    qint64 NextLcn(qint64 clusters);
    // Gives back the last NextLcn when its stretch did not fit.
    void UndoNextLcn(qint64 clusters);
    // Free holes for `clusters` clusters, first fit from behind the MFT's zone,
    // the zone itself last; false (Error()) when the volume has too few.
    bool FindFreeClusters(qint64 clusters, QVector<RunPair>& pieces, quint32 mftNo);

    // The MFT's $DATA of `bytes` (a whole number of clusters): reserved at
    // its fixed place; the low pointer moves behind its zone.
    bool PlaceMft(qint64 bytes, qint64 freeBytes, quint32 mftNo);
    // The MFT's $BITMAP of `clusters`: before the MFT when it fits there, else at H.
    bool PlaceMftBitmap(qint64 clusters, quint32 mftNo);
    // The mirror's clusters at M; their count.
    qint64 PlaceMirror(quint32 mftNo, bool* ok);
    // The volume bitmap's own clusters at the next stretch; false on failure.
    bool PlaceVolumeBitmap(quint32 mftNo);

    // Data without contents (page and hibernation files): L, or H when the
    // low region is open and L has no room below the mirror. `lcn` is -1
    // when that stretch is not free (the caller scatters it); false (Error())
    // when the reservation fails.
    bool TakeNoData(qint64 clusters, qint64& lcn, quint32 mftNo);

    // File data of a record above the system files.
    struct FilePlan {
        enum Kind { Whole, Split, Scatter } kind = Whole;
        qint64 lcn = 0;         // Whole: where it starts; Split: the low part's start
        qint64 firstClusters = 0; // Split: clusters below the mirror
        qint64 highLcn = 0;     // Split: where the rest goes
    };
    // Decides (and reserves) where `clusters` clusters of file data go;
    // `flagged` data (compressed, sparse, encrypted) is never split. False
    // (Error()) when a reservation fails.
    bool PlanFileData(qint64 clusters, bool flagged, FilePlan& plan, quint32 mftNo);

    QString Error() const { return m_strError; }
    CResBitmap& Bitmap() { return m_Bitmap; }
    const CResBitmap& Bitmap() const { return m_Bitmap; }
    qint64 MftLcn() const { return m_llMftLcn; }
    qint64 MftClusters() const { return m_llMftClusters; }
    qint64 MftBitmapLcn() const { return m_llMftBitmapLcn; }
    qint64 MftBitmapClusters() const { return m_llMftBitmapClusters; }
    qint64 MirrorLcn() const { return m_llMirrorLcn; }
    qint64 Clusters() const { return m_llClusters; }

private:
    bool Failed(const QString& text);

    CResBitmap m_Bitmap;
    const qint64 m_llVolumeSize;
    const qint64 m_llClusters;
    const quint32 m_nClusterSize;
    const quint32 m_nRecordSize;
    qint64 m_llMftLcn;
    qint64 m_llMftClusters = 0;
    qint64 m_llMftBitmapLcn;
    qint64 m_llMftBitmapClusters = 0;
    qint64 m_llMirrorLcn;
    qint64 m_llLow;  // L
    qint64 m_llHigh; // H
    bool m_bLowOpen = true;
    // Where file data begins behind the MFT and its reserve, and how far the
    // search for free holes has used up each side of it.
    qint64 m_llZoneEnd = 0;
    qint64 m_llScanAbove = 0;
    qint64 m_llScanBelow = 0;
    QString m_strError;
};
