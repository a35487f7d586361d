#pragma once
// The test of an NTFS image chain before a restore formats its target: a
// visitor of the chain's walk (NtfsChainWalk) that reads every image, volume
// and record the restore will read, in the same order and by the same
// rules, and writes nothing. Everything stored is tested against its check
// value: the records, $Boot's block, every frame of every data set (on
// worker threads, DataSetTester, while the walk passes over them) and the
// stream's end marks. Every record the restore will write is judged by the
// record checks (NtfsRecordCheck) as the walk passes it, and the blocks of
// the directory indexes it writes once their data set is decoded on the
// workers.
// Whatever would stop the restore, or leave a volume the file system cannot
// read, fails here, before the target is touched, with the damage named.

#include "engine/datasettester.h"
#include "engine/image/datasetio.h"
#include "engine/image/imagefile.h"
#include "engine/ntfs/chainwalk.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QVector>

class ImageChainReader;

class NtfsChainTest : private NtfsChainWalk::Visitor
{
public:
    // `chain` has found the chain's volumes (CheckChain); `newestCount` and
    // `recordSize` are the newest image's; `excluded` the records the
    // restore leaves out.
    NtfsChainTest(ImageChainReader& chain, quint32 newestCount, quint32 recordSize, const QSet<qint32>& excluded);
    // False when the restore must not begin; the reason is logged.
    bool Run();

private:
    bool OpenImage(int index, ImageFile** file, ImageRecords* records) override;
    bool BeginImage(const WalkImage& image, bool* readStream) override;
    bool Record(WalkRecord& record) override;
    bool Fault(const QString& why) override;

    // Volume `index` of the image being read, as the chain's check found it.
    bool OpenVolume(int index);
    bool NextVolume();
    // The user's Cancel, heard through the progress callback.
    bool Stopped();
    bool PassItem(const WalkRecord& record, ntfs::Attribute& a, StoredItem item);
    // The check of an index's blocks, for a data set of its $INDEX_ALLOCATION
    // (null when its blocks cannot be told apart there).
    std::shared_ptr<const DataSetTester::ContentCheck> IndexCheck(const WalkRecord& record,
                                                                  const ntfs::Attribute& a) const;

    ImageChainReader& m_Chain;
    const quint32 m_nRecordSize;
    const QSet<qint32> m_setExcluded;
    const QVector<QStringList> m_vecVolumes;
    NtfsChainWalk m_Walk;
    ImageFile m_File;
    DataSetTester m_Tester;
    // One reader passes over every set: its buffer serves them all.
    DataSetReader m_Passer;
    int m_nImage = 0;
    int m_nVolume = 0;
    int m_nVersion = 0;
    int m_nLevel = 0;
    VolumeEndRecord m_End; // of the volume being read
    QElapsedTimer m_SinceAsked;
    QByteArray m_baPacked;
};
