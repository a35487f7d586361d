// The disk list of the shared fixture disks, judged against their manifests.
#include "disklist.h"
#include "fixtures.h"
#include "platform.h"
#include "skip.h"

#include <QtTest>

namespace {
// MBR types arrive as "0x"-prefixed hex strings and are compared, after lowercasing, against a
// fixed set. A GPT type matches only the one GUID, ignoring case, and anything else is not
// mountable.
bool mountableType(const QString& type)
{
    static const QStringList mbr = {QStringLiteral("0x01"), QStringLiteral("0x04"), QStringLiteral("0x06"),
                                    QStringLiteral("0x07"), QStringLiteral("0x0b"), QStringLiteral("0x0c"),
                                    QStringLiteral("0x0e")};
    return mbr.contains(type.toLower()) ||
           type.compare(QLatin1String("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), Qt::CaseInsensitive) == 0;
}
} // namespace

class TestFixtureDisks : public QObject
{
    Q_OBJECT
private slots:
    // Clears TAMSOR_DISKS and reloads after every row, so no fixture disk stays visible to later
    // rows or tests.
    void cleanup()
    {
        qputenv("TAMSOR_DISKS", "");
        PlatReloadDisks();
    }

    void matchesManifest_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* n : {"mbr-basic", "gpt-basic", "mbr-oem", "gpt-esp", "ntfs-c512", "fat-s4096", "ntfs-s4096"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void matchesManifest()
    {
        QFETCH(QString, name);
        const QString img = fixtures::disk(name);
        if (img.isEmpty())
            TAMSOR_SKIP_MISSING("fixture could not be built here");
        const QList<fixtures::Partition> parts = fixtures::partitions(img);
        QVERIFY(!parts.isEmpty());
        qputenv("TAMSOR_DISKS", img.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", "");
        PlatReloadDisks();
        DiskList list;
        QVERIFY(EnumerateDisks(list));

        // A partition should get a letter only when its type is mountable and its filesystem is
        // ntfs or fat32. If no partition qualifies, the disk must be absent from the list.
        bool anyLetter = false;
        for (const fixtures::Partition& p : parts)
            anyLetter = anyLetter || (mountableType(p.type) && (p.fs == QLatin1String("ntfs") || p.fs == QLatin1String("fat32")));
        if (!anyLetter) {
            QVERIFY(list.isEmpty());   // a disk without a lettered volume is not listed
            return;
        }
        QCOMPARE(list.size(), 1);
        const DiskInfo& d = list[0];
        QCOMPARE(d.vecParts.size(), parts.size());
        // Letters are expected from C: upward, one per lettered partition in manifest order. The
        // listed partitions are matched to the manifest by index, so count and order must agree.
        char next = 'C';
        for (int i = 0; i < parts.size(); ++i) {
            const fixtures::Partition& m = parts[i];
            const PartInfo& p = d.vecParts[i];
            const QString where = QStringLiteral("%1 partition %2").arg(name).arg(m.number);
            QVERIFY2(p.nPartNumber == m.number, qPrintable(where));
            QVERIFY2(p.llStart == m.start && p.llLength == m.length, qPrintable(where));
            const bool lettered = mountableType(m.type) && (m.fs == QLatin1String("ntfs") || m.fs == QLatin1String("fat32"));
            if (lettered) {
                QCOMPARE(p.strLetter, QStringLiteral("%1:").arg(QLatin1Char(next++)));
                QVERIFY2(!p.bNoLetter, qPrintable(where));
                QCOMPARE(p.strFsName, m.fs.toUpper());
                QCOMPARE(p.strLabel, m.label);
                QVERIFY2(p.llUsed > 0 && p.llUsed <= p.llLength, qPrintable(where));
            } else {
                // An unlettered partition must be flagged as such, count as fully used, and carry
                // no filesystem name or label.
                QVERIFY2(p.bNoLetter, qPrintable(where));
                QCOMPARE(p.llUsed, p.llLength);
                QVERIFY2(p.strFsName.isEmpty() && p.strLabel.isEmpty(), qPrintable(where));
                // A type-0x12 partition gets a letter of its own, but stays unlisted by letter.
                QCOMPARE(p.strLetter.size(), m.type == QLatin1String("0x12") ? 1 : 0);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFixtureDisks)
#include "tst_fixturedisks.moc"
