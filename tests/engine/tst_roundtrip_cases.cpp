// The NTFS round trip of tst_roundtrip_random on fixed cases: what the random
// runs found, and the changes an increment must see, each as small as it
// gets. A fresh volume filled by a script through ntfs-3g, a full image, the
// changes, an increment, and both restored and judged by ntfsfix, ntfsresize,
// the sleuthkit listing, ntfscat and an ntfs-3g mount.

#include "roundtrip_random.h"

using namespace roundtriptest;

class TstRoundTripCases : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { fattest::SetMtoolsEnvironment(); }
    void ntfsCase_data();
    void ntfsCase();
};

// Fixed cases: what the random runs found, and the changes an increment
// must see, each as small as it gets.
void TstRoundTripCases::ntfsCase_data()
{
    QTest::addColumn<int>("cluster");
    QTest::addColumn<QStringList>("fill");
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("missed"); // a known fault, or empty
    QTest::addColumn<QString>("marker"); // what the known fault's report holds
    const QStringList base{"mkdir /d", "write /d/empty 0", "write /d/small 300", "write /d/big 70000",
                           "stream /d/big:s 100", "mkdir /c", "compress /c", "write /c/text 90000",
                           "write /sp 0", "sparse /sp 3000000", "write /d/two 5000", "link /d/two /two-b"};
    QTest::newRow("grow, shrink, sparse, compressed, links")
        << 1024 << base
        << QStringList{"append /d/small 5000", "write /d/big 10", "sparse /sp 9000000", "append /c/text 70000",
                       "rm /two-b", "mv /d/empty /c/moved", "stream /d/small:new 200000", "touch /d/small"}
        << QString() << QString();
    QTest::newRow("streams come and go, times touched")
        << 4096 << base
        << QStringList{"stream /d/empty:e 0", "touch /d/empty", "unstream /d/big:s", "touch /d/big",
                       "stream /d/two:x 1", "touch /d/two"}
        << QString() << QString();
    // ntfs-3g adds a stream without touching the record's times, and an
    // empty stream on an empty file leaves its last $DATA size at 0: the
    // record looks unchanged to the increment. Windows marks the record
    // changed, which the increment does see.
    // The restore lays files out anew: from the end of the MFT zone up to the
    // mirror in the middle, then from just above the mirror on. A compressed
    // or sparse file that does not fit below the middle leaves the rest of
    // the lower half unused, and the MFT zone keeps up to the source's free
    // space: on a nearly full volume the last files find no room there and
    // go to the holes left.
    QTest::newRow("nearly full, a compressed file across the middle")
        << 4096 << QStringList{"mkdir /c", "compress /c", "random /a 11000000", "random /c/z 2000000", "fill /b"}
        << QStringList{"touch /a"} << QString() << QString();
    // Compressed, sparse and fragmented files filling the volume to about
    // 99 %: what the usual layout cannot place goes to the holes left.
    QTest::newRow("99 % full: compressed, sparse and fragmented files")
        << 4096
        << QStringList{"mkdir /c", "compress /c", "write /c/t1 1500000", "write /c/t2 1200000",
                       "random /c/z 1500000", "write /sp 0", "sparse /sp 6000000", "random /f1 900000",
                       "random /f2 700000", "random /f3 800000", "random /f4 600000", "write /c/t3 800000", "rm /f2",
                       "rm /f4", "random /g 3000000", "write /small 1500000", "fill /c/b", "rm /small",
                       "random /c/z2 1200000", "write /c/t4 100000"}
        << QStringList{"touch /f1"} << QString() << QString();
    QTest::newRow("empty stream added by ntfs-3g to an empty file")
        << 4096 << base << QStringList{"stream /d/empty:e 0"}
        << QStringLiteral("the increment cannot see a record whose times, names and sizes all stayed")
        << QStringLiteral("chain onto the same size: fls listing differs");
}

void TstRoundTripCases::ntfsCase()
{
    QFETCH(int, cluster);
    QFETCH(QStringList, fill);
    QFETCH(QStringList, change);
    QFETCH(QString, missed);
    QFETCH(QString, marker);
    if (!CanMount())
        TAMSOR_SKIP_MISSING("needs root and /dev/fuse for the ntfs-3g mount");
    QTemporaryDir dir;
    const QString fault = NtfsRoundTrip(
        dir.path(), cluster, 24 * MiB, 1, 2, -1, 7, [&](const QString& mnt) { return RunScript(mnt, fill); },
        [&](const QString& mnt) { return RunScript(mnt, change); });
    if (!missed.isEmpty() && !fault.isEmpty()) {
        // Only the known fault; a layout fault never on the larger partition.
        QVERIFY2(fault.contains(marker), qPrintable(fault));
        if (marker.startsWith(QLatin1String("The target partition")))
            QVERIFY2(!fault.contains(QLatin1String("larger partition")), qPrintable(fault));
        QEXPECT_FAIL("", qPrintable(missed), Continue);
    }
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_GUILESS_MAIN(TstRoundTripCases)
#include "tst_roundtrip_cases.moc"
