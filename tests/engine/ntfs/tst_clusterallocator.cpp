// Where the NTFS restore puts clusters: the fixed places, the low region up
// to the mirror, the split of a file at the mirror, the high region, and the
// holes left when nothing else fits.

#include <QtTest>

#include "engine/ntfs/clusterallocator.h"

namespace {

// A 64 MiB volume of 4 KiB clusters: 16,384 clusters, the mirror at 8,192,
// H at 8,194; a 1 MiB MFT leaves L at 4 + 256 + 1,792 + 1 = 2,053.
constexpr qint64 kVolume = 64 << 20;
constexpr quint32 kCluster = 4096;
constexpr qint64 kMft = 1 << 20;

// The allocator of that volume with the MFT placed.
bool Prepare(ClusterAllocator& a)
{
    return a.Init() && a.PlaceMft(kMft, kVolume, 0);
}

QString Pieces(const QVector<RunPair>& pieces)
{
    QStringList out;
    for (const RunPair& p : pieces)
        out << QStringLiteral("%1+%2").arg(p.lcn).arg(p.length);
    return out.join(QLatin1Char(' '));
}

QString Plan(ClusterAllocator& a, qint64 clusters, bool flagged)
{
    ClusterAllocator::FilePlan p;
    if (!a.PlanFileData(clusters, flagged, p, 99))
        return QStringLiteral("fail: ") + a.Error();
    switch (p.kind) {
    case ClusterAllocator::FilePlan::Whole:
        return QStringLiteral("at %1").arg(p.lcn);
    case ClusterAllocator::FilePlan::Split:
        return QStringLiteral("at %1 +%2, rest at %3").arg(p.lcn).arg(p.firstClusters).arg(p.highLcn);
    default:
        return QStringLiteral("scatter");
    }
}

} // namespace

class TestClusterAllocator : public QObject
{
    Q_OBJECT
private slots:
    void fixedPlaces();
    void fileData_data();
    void fileData();
    void reserveRefusesUsedAndMissingClusters();
    void scatteredPiecesUseTheHolesLeft();
};

void TestClusterAllocator::fixedPlaces()
{
    ClusterAllocator a(kVolume, kVolume / kCluster, kCluster, 1024);
    QVERIFY(a.Init());
    QCOMPARE(a.MftLcn(), 4);
    QCOMPARE(a.MftBitmapLcn(), 2);
    QCOMPARE(a.MirrorLcn(), 8192);
    QVERIFY(a.PlaceMft(kMft, kVolume, 0));
    QCOMPARE(a.MftClusters(), 256);
    QVERIFY(!a.Fits(4, 1) && !a.Fits(259, 1) && a.Fits(260, 1));
    // A small MFT bitmap stays before the MFT; the mirror is four records.
    QVERIFY(a.PlaceMftBitmap(1, 0));
    QCOMPARE(a.MftBitmapLcn(), 2);
    bool ok = false;
    QCOMPARE(a.PlaceMirror(1, &ok), 1);
    QVERIFY(ok);
    QVERIFY(!a.Fits(8192, 1));
    // The volume bitmap takes the next stretch at H.
    QVERIFY(a.PlaceVolumeBitmap(6));
    QCOMPARE(a.Bitmap().Lcn(), 8194);
    // An MFT larger than half the volume has no place.
    ClusterAllocator b(kVolume, kVolume / kCluster, kCluster, 1024);
    QVERIFY(b.Init());
    QVERIFY(!b.PlaceMft(kVolume / 2 + kCluster, kVolume, 0));
    QCOMPARE(ClusterAllocator::MftZoneEnd(kVolume, kMft, kVolume, kCluster), 2053);
}

void TestClusterAllocator::fileData_data()
{
    QTest::addColumn<QList<qint64>>("clusters"); // negative: flagged (compressed, sparse, encrypted)
    QTest::addColumn<QStringList>("plans");

    QTest::newRow("one behind the other below the mirror")
        << QList<qint64>{100, 1, 50} << QStringList{"at 2053", "at 2153", "at 2154"};
    QTest::newRow("split at the mirror in 32 KiB units, then on from H")
        << QList<qint64>{7000, 10} << QStringList{"at 2053 +6136, rest at 8194", "at 9058"};
    QTest::newRow("flagged data is never split")
        << QList<qint64>{-7000, 10} << QStringList{"at 8194", "at 15194"};
    QTest::newRow("a gap under 32 KiB is skipped")
        << QList<qint64>{6135, 20, 1} << QStringList{"at 2053", "at 8194", "at 8214"};
    QTest::newRow("what fits nowhere in a row is scattered")
        << QList<qint64>{6000, 9000, 100} << QStringList{"at 2053", "scatter", "at 8194"};
}

void TestClusterAllocator::fileData()
{
    QFETCH(QList<qint64>, clusters);
    QFETCH(QStringList, plans);
    ClusterAllocator a(kVolume, kVolume / kCluster, kCluster, 1024);
    QVERIFY(Prepare(a));
    QStringList got;
    for (qint64 c : clusters)
        got << Plan(a, qAbs(c), c < 0);
    QCOMPARE(got, plans);
}

void TestClusterAllocator::reserveRefusesUsedAndMissingClusters()
{
    ClusterAllocator a(kVolume, kVolume / kCluster, kCluster, 1024);
    QVERIFY(a.Init());
    QVERIFY(a.Reserve(100, 10, 42));
    QVERIFY(!a.Reserve(109, 2, 42));
    QVERIFY(a.Error().contains(QLatin1String("already in use")));
    QVERIFY(!a.Reserve(16380, 5, 42));
    QVERIFY(a.Error().contains(QLatin1String("too small")));
    QVERIFY(a.Reserve(16379, 5, 42));
}

void TestClusterAllocator::scatteredPiecesUseTheHolesLeft()
{
    ClusterAllocator a(kVolume, kVolume / kCluster, kCluster, 1024);
    QVERIFY(Prepare(a));
    // Everything above the MFT zone is taken: the zone's own room is used,
    // before the MFT and then its reserve.
    QVERIFY(a.Reserve(2053, 16384 - 2053, 1));
    QVector<RunPair> pieces;
    QVERIFY(a.FindFreeClusters(10, pieces, 5));
    QCOMPARE(Pieces(pieces), QStringLiteral("0+4 260+6"));
    QVERIFY(!a.FindFreeClusters(2000, pieces, 5));
    QVERIFY(a.Error().contains(QLatin1String("too small")));
    ClusterAllocator b(kVolume, kVolume / kCluster, kCluster, 1024);
    QVERIFY(Prepare(b));
    QVERIFY(b.Reserve(2053, 3000, 1) && b.Reserve(5056, 11328, 1)); // holes: 5053-5055
    QVERIFY(b.FindFreeClusters(5, pieces, 5));
    // Above the zone first (3 clusters), then the zone from its start.
    QCOMPARE(Pieces(pieces), QStringLiteral("5053+3 0+2"));
}

QTEST_APPLESS_MAIN(TestClusterAllocator)
#include "tst_clusterallocator.moc"
