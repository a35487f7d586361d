// Seeded random round trips, FAT32: a random tree on a fresh small volume, a
// full backup at a random level and split size, random changes, a second full
// image, and restores onto a blank partition of the same size, a larger and a
// smaller one. Every restored volume is judged by fsck.fat, mdir and mcopy
// against the source as it was at that backup; the bytes outside the target
// partition must stay as they were. The NTFS seeds are in tst_roundtrip_random.
//
// Three seeds run by default; TAMSOR_STRESS_SEEDS=N runs seeds 1..N
// (TAMSOR_STRESS_FIRST=K starts at K). TAMSOR_KEEP=1 keeps the work folders
// of failing rows.

#include "roundtrip_random.h"

using namespace roundtriptest;

class TstRoundTripRandomFat : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { fattest::SetMtoolsEnvironment(); }
    void fat32_data();
    void fat32();
};

void TstRoundTripRandomFat::fat32_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("changes");
    for (int s : Seeds())
        QTest::addRow("seed %d", s) << s << -1 << -1;
}

void TstRoundTripRandomFat::fat32()
{
    QFETCH(int, seed);
    QFETCH(int, files);
    QFETCH(int, changes);
    QTemporaryDir dir;
    const QString work = dir.path();
    Rng r(quint32(seed) * 104729u + 7u);
    // Sizes that give each cluster size at least 65,525 clusters.
    static const QList<QPair<int, int>> shapes{{512, 40}, {1024, 72}, {2048, 136}, {4096, 264}};
    const QPair<int, int> shape = r.Pick(shapes);
    const int cluster = shape.first;
    const qint64 partBytes = qint64(shape.second) * MiB;
    const int level = r.Between(0, 3);
    const int level2 = r.Between(0, 3);
    const qint64 split = r.Chance(50) ? -1 : qint64(r.Between(100, 2000)) * 1000;
    if (files < 0)
        files = r.Between(20, 120);
    if (changes < 0)
        changes = r.Between(5, 40);
    const QString info = QStringLiteral("seed %1: cluster %2, %3 MiB, levels %4/%5, split %6, %7 files, %8 changes")
                             .arg(seed).arg(cluster).arg(partBytes / MiB).arg(level).arg(level2).arg(split)
                             .arg(files).arg(changes);
    qInfo().noquote() << info;

    const QString src = work + QStringLiteral("/src.img");
    const QString side = work + QStringLiteral("/src.fat");
    QVERIFY(MakeDisk(src, partBytes, QStringLiteral("c"), quint32(seed)));
    QVERIFY(diskimg::makeSparse(side, partBytes));
    QVERIFY(fixtures::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-S"),
                                                       QStringLiteral("512"), QStringLiteral("-s"),
                                                       QString::number(cluster / 512), QStringLiteral("-h"),
                                                       QStringLiteral("2048"), QStringLiteral("-n"), QStringLiteral("SRC"),
                                                       side})
                .ok());
    QVERIFY(CopyIn(side, src, MiB));
    QFile::remove(side);

    FatTree tree;
    tree.v = fattest::Volume{src, MiB, partBytes};
    tree.stage = work + QStringLiteral("/stage");
    tree.r = &r;
    tree.cluster = cluster;
    tree.budget = qMin<qint64>(partBytes / 2, 24 * MiB);
    // mtools itself sometimes trips over its own assertions on long names.
    if (!tree.Fill(r.Between(3, 25), files))
        QSKIP(qPrintable(info + QStringLiteral(": mtools could not build the tree")));
    QVERIFY2(fattest::Fsck(tree.v, work).ok(), qPrintable(info));

    const qint64 largerBytes = partBytes / 4 * 5;
    // A FAT32 image goes back file by file, so a smaller partition that holds the files will do.
    const qint64 smallerBytes = partBytes / 4 * 3;
    const QString same = work + QStringLiteral("/same.img");
    const QString larger = work + QStringLiteral("/larger.img");
    const QString smaller = work + QStringLiteral("/smaller.img");
    const bool trySmaller = smallerBytes >= 40 * MiB;
    if (trySmaller) {
        QVERIFY(MakeDisk(smaller, smallerBytes, QStringLiteral("c"), quint32(seed) + 300));
        QVERIFY(diskimg::formatFat32(smaller, MiB, smallerBytes, QStringLiteral("BLANK")));
    }
    QVERIFY(MakeDisk(same, partBytes, QStringLiteral("c"), quint32(seed) + 100));
    QVERIFY(MakeDisk(larger, largerBytes, QStringLiteral("c"), quint32(seed) + 200));
    QVERIFY(diskimg::formatFat32(same, MiB, partBytes, QStringLiteral("BLANK")));
    QVERIFY(diskimg::formatFat32(larger, MiB, largerBytes, QStringLiteral("BLANK")));
    // A real format, and a disk check that cannot run (it would repair what is judged).
    const QString tools = fattest::MakeToolDir(work + QStringLiteral("/tools"), true);
    QVERIFY(!tools.isEmpty());
    qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    fattest::UseDisks({src, same, larger, trySmaller ? smaller : same}, QStringLiteral("S=0:1,T=1:1,U=2:1,V=3:1"));

    basetest::LogCatcher log;
    const QString full1 = work + QStringLiteral("/full1.bkp");
    const QString full2 = work + QStringLiteral("/full2.bkp");
    QVERIFY2(fattest::Backup(QStringLiteral("S:"), full1, level, split), qPrintable(info + QLatin1Char('\n') + log.Dump()));
    FatState first{fattest::Listing(tree.v), fattest::Contents(tree.v, work), FatAttributes(tree.v)};
    if (!tree.Mutate(changes))
        QSKIP(qPrintable(info + QStringLiteral(": mtools could not make the changes")));
    QVERIFY2(fattest::Fsck(tree.v, work).ok(), qPrintable(info));
    QVERIFY2(fattest::Backup(QStringLiteral("S:"), full2, level2, split), qPrintable(info + QLatin1Char('\n') + log.Dump()));
    FatState second{fattest::Listing(tree.v), fattest::Contents(tree.v, work), FatAttributes(tree.v)};
    qInfo().noquote() << QStringLiteral("entries %1 then %2").arg(first.contents.size()).arg(second.contents.size());

    struct Step {
        QString image, letter, disk;
        qint64 length;
        const FatState* want;
        const char* what;
    };
    QList<Step> steps{{full1, QStringLiteral("T:"), same, partBytes, &first, "first image onto the same size"},
                      {full2, QStringLiteral("T:"), same, partBytes, &second, "second image onto the same size"},
                      {full2, QStringLiteral("U:"), larger, largerBytes, &second, "second image onto a larger partition"}};
    if (trySmaller)
        steps.append({full2, QStringLiteral("V:"), smaller, smallerBytes, &second, "second image onto a smaller partition"});
    bool failed = false;
    for (const Step& s : steps) {
        log.lines.clear();
        const fixtures::Partition p = Window(s.length);
        QString fault = RestoreGuarded(s.disk, p, [&] { return fattest::Restore(s.image, s.letter); }, log);
        if (fault.isEmpty())
            fault = JudgeFat(fattest::Volume{s.disk, MiB, s.length}, work, *s.want);
        if (!fault.isEmpty()) {
            qWarning().noquote() << info << "-" << s.what << ":" << fault;
            failed = true;
        }
    }
    qunsetenv("TAMSOR_TOOL_DIR");
    if (failed && !qEnvironmentVariableIsEmpty("TAMSOR_KEEP")) {
        dir.setAutoRemove(false);
        qWarning().noquote() << "kept" << work;
    }
    QVERIFY2(!failed, qPrintable(info));
}

QTEST_GUILESS_MAIN(TstRoundTripRandomFat)
#include "tst_roundtrip_random_fat.moc"
