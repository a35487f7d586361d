// The size, speed, file-system and file-time texts.
#include "volumeinfo.h"

#include <QtTest>
#include <ctime>

class TestTextHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Setting TZ before tzset makes the C runtime's local time equal to UTC, so the clock
        // texts expected in fileTimes_data do not depend on the machine's zone.
        qputenv("TZ", "UTC");
        tzset();
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Up to exactly 1024 of a unit the value stays in that unit; one byte more moves it to the
        // next unit with two decimals. For example, 1025 / 1024 = 1.0009 gives "1.00 KB", and 1536
        // / 1024 gives "1.50 KB".
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("-5") << qint64(-5) << "-5 B";
        QTest::newRow("1024") << qint64(1024) << "1024 B";
        QTest::newRow("1025") << qint64(1025) << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1024.00 KB";
        QTest::newRow("1048577") << qint64(1048577) << "1.00 MB";
        // 1073741823 is one byte short of 1024 MiB, so it stays in MB. 1073741823 / 1048576 =
        // 1023.99999905, and two decimals round that to 1024.00.
        QTest::newRow("1073741823 rounds up in float") << qint64(1073741823) << "1024.00 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1024.00 MB";
        QTest::newRow("1073741825") << qint64(1073741825) << "1.00 GB";
        QTest::newRow("5 GiB") << qint64(5368709120) << "5.00 GB";
        // GB is the largest unit. 2199023255552 / 1073741824 = 2048, and 10737419 / 1073741824 =
        // 0.0100000007, so the text is "2048.01 GB" and not TB.
        QTest::newRow("2 TiB + a bit") << qint64(2199023255552LL + 10737419) << "2048.01 GB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SizeToText(bytes), text);
    }

    void speeds_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // Speeds always keep two decimals, even in bytes, unlike sizes; zero gives "0.00 B/S".
        QTest::newRow("500") << 500.0 << "500.00 B/S";
        QTest::newRow("0") << 0.0 << "0.00 B/S";
        QTest::newRow("1024") << 1024.0 << "1024.00 B/S";
        QTest::newRow("1025") << 1025.0 << "1.00 KB/S";
        QTest::newRow("1048576") << 1048576.0 << "1024.00 KB/S";
        QTest::newRow("52428800") << 52428800.0 << "50.00 MB/S";
        QTest::newRow("1073741824") << 1073741824.0 << "1024.00 MB/S";
        QTest::newRow("3221225472") << 3221225472.0 << "3.00 GB/S";
    }
    void speeds()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(SpeedToText(rate), text);
    }

    void fsNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("2") << 2 << "FAT16";
        QTest::newRow("3") << 3 << "FAT32";
        QTest::newRow("4") << 4 << "NTFS";
        // Only codes 2, 3 and 4 have names; 0, 5 and negative codes all fall back to UNKNOWN.
        QTest::newRow("0") << 0 << "UNKNOWN";
        QTest::newRow("5") << 5 << "UNKNOWN";
        QTest::newRow("-1") << -1 << "UNKNOWN";
    }
    void fsNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(FsTypeName(code), name);
    }

    void fileTimes_data()
    {
        QTest::addColumn<quint64>("time");
        QTest::addColumn<QString>("text");
        // 100 ns ticks since 1601-01-01 UTC; the test runs with TZ=UTC.
        const quint64 epoch = 116444736000000000ULL;
        // The seconds after the Unix epoch are multiplied by 10,000,000 ticks per second and added
        // to the epoch's tick count.
        QTest::newRow("2012-05-03 09:07:05") << quint64(epoch + 1336036025ULL * 10000000ULL) << "2012/5/3 09:07:05";
        QTest::newRow("1601 start") << quint64(0) << "1601/1/1 00:00:00";
        QTest::newRow("15:29:00") << quint64(epoch + 1700062140ULL * 10000000ULL) << "2023/11/15 15:29:00";
        QTest::newRow("unix epoch") << epoch << "1970/1/1 00:00:00";
        // Both rows with the top bit set expect the all-zero date text.
        QTest::newRow("cannot split") << quint64(0x8000000000000000ULL) << "0/0/0 00:00:00";
        QTest::newRow("all ones") << quint64(~0ULL) << "0/0/0 00:00:00";
    }
    void fileTimes()
    {
        QFETCH(quint64, time);
        QFETCH(QString, text);
        QCOMPARE(FileTimeToText(time), text);
    }

    void freeSpaceOfAPath()
    {
        qint64 total = 0, free = 0;
        // The free space must lie between 0 and the total. Null out-pointers are accepted. A
        // missing path fails and must zero total, which still held the earlier nonzero value.
        QVERIFY(GetFreeSpace(QDir::tempPath(), &total, &free));
        QVERIFY(total > 0 && free >= 0 && free <= total);
        QVERIFY(GetFreeSpace(QDir::tempPath(), nullptr, nullptr));
        QVERIFY(!GetFreeSpace(QStringLiteral("/no/such/folder/at/all"), &total, &free));
        QCOMPARE(total, qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
