// The first disk sector: read it, write its boot code back, disk heads.
#include "diskimagebuilder.h"
#include "disklist.h"
#include "firstsector.h"
#include "platform.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace diskimg;

class TestFirstSector : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // m_std and m_stdB are the pristine images built once. m_a and m_b are working copies that
    // init replaces before every test, so writes from one test never reach the next.
    QString m_std, m_stdB, m_a, m_b;

private slots:
    void initTestCase()
    {
        m_std = m_dir.filePath(QStringLiteral("std.img"));
        QVERIFY(makeStandardMbr(m_std));
        m_stdB = m_dir.filePath(QStringLiteral("stdb.img"));
        QVERIFY(makeSparse(m_stdB, 16 * MiB));
        // A 16 MiB disk with a fixed disk signature and one NTFS partition at sector 2048, which
        // is the 1 MiB offset passed to formatNtfs.
        QVERIFY(partition(m_stdB, QStringLiteral("label: dos\nlabel-id: 0x0badf00d\nstart=2048, size=20000, type=7\n")));
        QVERIFY(formatNtfs(m_stdB, MiB, qint64(20000) * 512, QStringLiteral("B")));
        m_a = m_dir.filePath(QStringLiteral("a.img"));
        m_b = m_dir.filePath(QStringLiteral("b.img"));
    }
    void init()
    {
        QFile::remove(m_a);
        QFile::remove(m_b);
        QVERIFY(QFile::copy(m_std, m_a));
        QVERIFY(QFile::copy(m_stdB, m_b));
        qputenv("TAMSOR_DISKS", (m_a + QLatin1Char(':') + m_b).toLocal8Bit());
        qputenv("TAMSOR_LETTERS", "");
        PlatReloadDisks();   // a: C: D:, b: E:
    }

    void readsTheSectorOfTheRightDisk()
    {
        QByteArray s;
        // The sector comes from whichever disk holds the letter: D: reads disk a and e reads disk
        // b. On failure the output buffer is left as it was.
        QVERIFY(ReadMbrSector(QStringLiteral("D:"), s));
        QCOMPARE(s, readBytes(m_a, 0, 512));
        QVERIFY(ReadMbrSector(QStringLiteral("e"), s));
        QCOMPARE(s, readBytes(m_b, 0, 512));
        QByteArray untouched("keep");
        QVERIFY(!ReadMbrSector(QStringLiteral("Q"), untouched));
        QCOMPARE(untouched, QByteArray("keep"));
    }

    // Only the first 440 bytes, the boot code area, take the foreign data. From byte 440 on, which
    // holds the disk signature, partition table and end marker, the old sector survives, and
    // neither the rest of disk b nor any of disk a changes.
    void bootCodeFromAnotherDiskKeepsTableAndSignature()
    {
        QByteArray foreign(512, 0);
        // 128 32-bit words fill all 512 bytes, and the fixed seed makes the data the same on every
        // run.
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(foreign.data()), 128);
        const QByteArray before = readBytes(m_b, 0, 512);
        const QByteArray rest = sha256(m_b, 512, 16 * MiB - 512);
        const QByteArray other = sha256(m_a, 0, 64 * MiB);
        QVERIFY(WriteBootCode(QStringLiteral("E"), foreign));
        const QByteArray after = readBytes(m_b, 0, 512);
        QCOMPARE(after.left(440), foreign.left(440));
        QCOMPARE(after.mid(440), before.mid(440));
        QCOMPARE(sha256(m_b, 512, 16 * MiB - 512), rest);
        QCOMPARE(sha256(m_a, 0, 64 * MiB), other);
    }

    // Only exactly 512 bytes for a known letter are accepted. Any other size, an unknown letter or
    // an empty one must fail with disk b untouched.
    void badCodeOrLetterWritesNothing_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("size");
        QTest::newRow("440 bytes") << "E" << 440;
        QTest::newRow("511 bytes") << "E" << 511;
        QTest::newRow("1024 bytes") << "E" << 1024;
        QTest::newRow("empty") << "E" << 0;
        QTest::newRow("unknown letter") << "Q" << 512;
        QTest::newRow("no letter") << "" << 512;
    }
    void badCodeOrLetterWritesNothing()
    {
        QFETCH(QString, letter);
        QFETCH(int, size);
        const QByteArray before = sha256(m_b, 0, 16 * MiB);
        QVERIFY(!WriteBootCode(letter, QByteArray(size, '\xCC')));
        QCOMPARE(sha256(m_b, 0, 16 * MiB), before);
    }

    void heads()
    {
        AppendLogList(QStringLiteral("stale"));
        int h = 0;
        // Disk index 1 is image b, and success clears the stale log line. Index 7 fails, leaves h
        // at 9 and logs a single line ending in the platform's not-found error text.
        QVERIFY(GetDiskHeads(1, h));
        QCOMPARE(h, 255);
        QVERIFY(GetLogList().isEmpty());
        h = 9;
        QVERIFY(!GetDiskHeads(7, h));
        QCOMPARE(h, 9);
        QCOMPARE(GetLogList(), QStringList{QStringLiteral("open \\\\.\\PHYSICALDRIVE7 failed! -- ") +
                                           PlatErrorText(PLAT_ERROR_NOT_FOUND)});
    }
};

QTEST_GUILESS_MAIN(TestFirstSector)
#include "tst_firstsector.moc"
