// Seeded random round trips, NTFS: a random tree on a fresh small volume, a
// full backup at a random level and split size, random changes, one or two
// increments, and restores onto a blank partition of the same size and of a
// larger one. Every restored volume is judged by independent tools against
// the source as it was at that backup: ntfsfix, ntfsresize, the sleuthkit
// listing, ntfscat and an ntfs-3g mount. The bytes outside the target
// partition must stay as they were. The FAT32 seeds are in
// tst_roundtrip_random_fat, the fixed cases in tst_roundtrip_cases.
//
// Three seeds run by default; TAMSOR_STRESS_SEEDS=N runs seeds 1..N
// (TAMSOR_STRESS_FIRST=K starts at K). TAMSOR_KEEP=1 keeps the work folders
// of failing rows, TAMSOR_KEEP=all those of every row.

#include "roundtrip_random.h"

using namespace roundtriptest;

class TstRoundTripRandom : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { fattest::SetMtoolsEnvironment(); }
    void ntfs_data();
    void ntfs();
};

// seed, then knobs a minimised case pins (-1: from the seed).
void TstRoundTripRandom::ntfs_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("changes");
    for (int s : Seeds())
        QTest::addRow("seed %d", s) << s << -1 << -1;
}

void TstRoundTripRandom::ntfs()
{
    QFETCH(int, seed);
    QFETCH(int, files);
    QFETCH(int, changes);
    if (!CanMount())
        TAMSOR_SKIP_MISSING("needs root and /dev/fuse for the ntfs-3g mount");
    QTemporaryDir dir;
    const QString work = dir.path();
    Rng r(quint32(seed) * 7919u + 1u);
    static const QList<int> clusters{512, 1024, 2048, 4096};
    const int cluster = r.Pick(clusters);
    const qint64 partBytes = qint64(r.Pick(QList<int>{24, 32, 48})) * MiB;
    const int level = r.Between(0, 3);
    const int incLevel = r.Between(0, 3);
    const qint64 split = r.Chance(50) ? -1 : qint64(r.Between(100, 2000)) * 1000;
    if (files < 0)
        files = r.Between(20, 120);
    if (changes < 0)
        changes = r.Between(5, 60);
    const QString info = QStringLiteral("seed %1: cluster %2, %3 MiB, levels %4/%5, split %6, %7 files, %8 changes")
                             .arg(seed).arg(cluster).arg(partBytes / MiB).arg(level).arg(incLevel).arg(split)
                             .arg(files).arg(changes);
    qInfo().noquote() << info;

    NtfsTree tree;
    tree.r = &r;
    tree.cluster = cluster;
    // From half empty to nearly full.
    tree.budget = partBytes * r.Between(30, 90) / 100;
    const int dirCount = r.Between(3, 25);
    const bool twoIncrements = r.Chance(50);
    const int changes2 = r.Between(5, 40);
    if (twoIncrements)
        qInfo().noquote() << QStringLiteral("second increment after %1 more changes").arg(changes2);
    const QString fault = NtfsRoundTrip(
        work, cluster, partBytes, level, incLevel, split, quint32(seed),
        [&](const QString& mnt) {
            tree.mnt = mnt;
            return tree.Fill(dirCount, files);
        },
        [&](const QString&) { return tree.Mutate(changes); },
        twoIncrements ? std::function<bool(const QString&)>([&](const QString&) { return tree.Mutate(changes2); })
                      : nullptr);
    if ((!fault.isEmpty() && !qEnvironmentVariableIsEmpty("TAMSOR_KEEP")) || qgetenv("TAMSOR_KEEP") == "all") {
        dir.setAutoRemove(false);
        qWarning().noquote() << "kept" << work;
    }
    QVERIFY2(fault.isEmpty(), qPrintable(info + QLatin1Char('\n') + fault));
}

QTEST_GUILESS_MAIN(TstRoundTripRandom)
#include "tst_roundtrip_random.moc"
