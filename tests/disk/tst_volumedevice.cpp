// VolumeDevice on a window of a disk image: byte positions through whole sectors,
// never outside the partition.
#include "diskimagebuilder.h"
#include "platform.h"
#include "volumedevice.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace diskimg;

class TestVolumeDevice : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // m_std is the pristine image built once. m_img is the working copy that init rebuilds before
    // every test, so writes made by one test never reach the next.
    QString m_std, m_img;

    // Partition E's bytes read straight from the image file, bypassing VolumeDevice; each test
    // compares the device's reads and writes against them.
    QByteArray window() { return readBytes(m_img, kNeighbour.start, kNeighbour.length); }

private slots:
    void initTestCase()
    {
        m_std = m_dir.filePath(QStringLiteral("std.img"));
        QVERIFY(makeStandardMbr(m_std));
        m_img = m_dir.filePath(QStringLiteral("work.img"));
    }
    void init()
    {
        // QFile::copy refuses to overwrite an existing file, so the previous test's copy is
        // removed first.
        QFile::remove(m_img);
        QVERIFY(QFile::copy(m_std, m_img));
        // E: is the random-filled partition 3; its neighbours are D: (FAT32) and the disk's end.
        qputenv("TAMSOR_DISKS", m_img.toLocal8Bit());
        // The platform layer takes its disk list and its letter-to-partition map from these
        // variables; PlatReloadDisks makes it read them again after they change.
        qputenv("TAMSOR_LETTERS", "E=0:3");
        PlatReloadDisks();
    }

    void openRules_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<bool>("ok");
        // Letters are matched without regard to case and may carry a trailing colon. A digit, an
        // empty string or a letter missing from TAMSOR_LETTERS is refused.
        QTest::newRow("lower case") << "e" << true;
        QTest::newRow("with colon") << "E:" << true;
        QTest::newRow("digit") << "1:" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unknown letter") << "Q" << false;
    }
    void openRules()
    {
        QFETCH(QString, letter);
        QFETCH(bool, ok);
        VolumeDevice v;
        QCOMPARE(v.Open(letter), ok);
        QCOMPARE(v.IsOpen(), ok);
        // A refused Open leaves size and position at 0, and Lock and Unlock both fail while no
        // volume is open.
        QCOMPARE(v.Size(), ok ? kNeighbour.length : 0);
        QCOMPARE(v.Pos(), qint64(0));
        if (!ok) {
            QVERIFY(!v.Lock());
            QVERIFY(!v.Unlock());
        }
    }

    void reopenClosesTheFirstAndFailureStaysClosed()
    {
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        QVERIFY(v.Lock());
        // Opening D on the same object closes E first, releasing its lock, which is why the second
        // device can then lock E.
        QVERIFY(v.Open(QStringLiteral("D")));
        QCOMPARE(v.Size(), kFat32.length);
        VolumeDevice other;
        QVERIFY(other.Open(QStringLiteral("E")));
        QVERIFY(other.Lock());          // the first handle's lock went with it
        // A failed Open does not keep D open, and Read on a closed device returns -1 rather than
        // 0.
        QVERIFY(!v.Open(QStringLiteral("Q")));
        QVERIFY(!v.IsOpen());
        char b[512];
        QCOMPARE(v.Read(b, 512), qint64(-1));
    }

    void readsAtBytePositions()
    {
        const QByteArray w = window();
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        QByteArray buf(1000, 0);
        QVERIFY(v.Seek(1000, 0));
        QCOMPARE(v.Read(buf.data(), 100), qint64(100));
        QCOMPARE(v.Pos(), qint64(1100));
        QCOMPARE(buf.left(100), w.mid(1000, 100));

        // A read that runs past the end is clipped: 1000 bytes asked 100 bytes before the end
        // return 100, leaving the position at Size. A further Read returns 0 instead of bytes from
        // the next partition.
        QCOMPARE(v.ReadAt(v.Size() - 100, buf.data(), 1000), qint64(100));
        QCOMPARE(buf.left(100), w.right(100));
        QCOMPARE(v.Pos(), v.Size());
        QCOMPARE(v.Read(buf.data(), 512), qint64(0));      // at the end, nothing from the next partition

        QVERIFY(v.Seek(7, 0));
        // ReadAt with a position before 0 or past Size reads nothing and leaves the position where
        // Seek put it.
        QCOMPARE(v.ReadAt(-1, buf.data(), 10), qint64(0));
        QCOMPARE(v.ReadAt(v.Size() + 1, buf.data(), 10), qint64(0));
        QCOMPARE(v.Pos(), qint64(7));
    }

    // Whole sectors inside the volume, the position left alone (several
    // threads read at once); anything else is refused and reads nothing.
    void sectorReads_data()
    {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("ok");
        const qint64 size = kNeighbour.length;
        // A position equal to Size with zero length counts as a valid, empty read.
        QTest::newRow("first sectors") << qint64(0) << qint64(4096) << true;
        QTest::newRow("last sector") << size - 512 << qint64(512) << true;
        QTest::newRow("nothing at the end") << size << qint64(0) << true;
        QTest::newRow("unaligned start") << qint64(100) << qint64(512) << false;
        QTest::newRow("unaligned length") << qint64(512) << qint64(100) << false;
        QTest::newRow("past the end") << size - 512 << qint64(1024) << false;
        QTest::newRow("beyond the end") << size + 512 << qint64(512) << false;
        QTest::newRow("before the start") << qint64(-512) << qint64(512) << false;
    }
    void sectorReads()
    {
        QFETCH(qint64, pos);
        QFETCH(qint64, length);
        QFETCH(bool, ok);
        const QByteArray w = window();
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        // The position is set to 1536 first so the test can prove ReadSectorsAt leaves it
        // untouched.
        QVERIFY(v.Seek(1536, 0));
        // The buffer is 512 bytes longer than the request and filled with 'x', so a refused call
        // is shown to write nothing, not even past the requested length.
        QByteArray buf(int(length) + 512, 'x');
        QCOMPARE(v.ReadSectorsAt(pos, buf.data(), length), ok);
        QCOMPARE(v.Pos(), qint64(1536));
        if (ok)
            QCOMPARE(buf.left(int(length)), w.mid(pos, length));
        else
            QCOMPARE(buf, QByteArray(int(length) + 512, 'x'));
    }

    void seekRules()
    {
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        // Origin 0 is the start, 1 the current position and 2 the end. Seeking past the end,
        // before the start or with origin 3 is refused, and a refused seek leaves the position
        // unchanged.
        QVERIFY(v.Seek(0, 2));
        QCOMPARE(v.Pos(), v.Size());
        QVERIFY(!v.Seek(1, 1));
        QCOMPARE(v.Pos(), v.Size());
        QVERIFY(v.Seek(-512, 1));
        QVERIFY(!v.Seek(-1, 0));
        QVERIFY(!v.Seek(0, 3));
        QCOMPARE(v.Pos(), v.Size() - 512);
    }

    void writeOfFourBytesChangesOnlyThem()
    {
        QByteArray expected = window();
        // A digest of the FAT32 neighbour before the write, to prove that writes to E never touch
        // it.
        const QByteArray d = sha256(m_img, kFat32.start, kFat32.length);
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        // 19460 = 38 × 512 + 4, so the four bytes sit inside sector 38. The device has to patch
        // that sector and leave the position at 19464.
        QCOMPARE(v.WriteAt(19460, "ABCD", 4), qint64(4));
        QCOMPARE(v.Pos(), qint64(19464));
        v.Close();
        expected.replace(19460, 4, "ABCD");
        QCOMPARE(window(), expected);
        QCOMPARE(sha256(m_img, kFat32.start, kFat32.length), d);
    }

    // Less than a sector at a sector's start: the sector is read, patched and written
    // back whole, so the rest of it keeps its bytes.
    void shortWriteAtASectorStartKeepsTheRestOfTheSector_data()
    {
        QTest::addColumn<int>("sector");     // -1: the last sector of the volume
        QTest::addColumn<int>("length");
        QTest::newRow("100 bytes, first sector") << 0 << 100;
        QTest::newRow("100 bytes, sector 37") << 37 << 100;
        QTest::newRow("1 byte, sector 38") << 38 << 1;
        QTest::newRow("511 bytes, sector 39") << 39 << 511;
        QTest::newRow("100 bytes, last sector") << -1 << 100;
    }
    void shortWriteAtASectorStartKeepsTheRestOfTheSector()
    {
        QFETCH(int, sector);
        QFETCH(int, length);
        const QByteArray before = window();
        const QByteArray d = sha256(m_img, kFat32.start, kFat32.length);
        // The MiB that follows E in the image; a write into E's last sector must not reach it.
        const QByteArray tail = readBytes(m_img, kNeighbour.start + kNeighbour.length, MiB);
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        // Sector -1 maps to the last whole sector of the volume, Size / 512 - 1.
        const qint64 pos = (sector < 0 ? v.Size() / 512 - 1 : sector) * qint64(512);
        const QByteArray data(length, '\xC3');
        QCOMPARE(v.WriteAt(pos, data.constData(), length), qint64(length));
        QCOMPARE(v.Pos(), pos + length);
        QByteArray back(512, 0);
        QCOMPARE(v.ReadAt(pos, back.data(), 512), qint64(512));
        v.Close();
        QByteArray expected = before;
        expected.replace(int(pos), length, data);
        QCOMPARE(back, expected.mid(int(pos), 512));
        QCOMPARE(back.mid(length), before.mid(int(pos) + length, 512 - length));
        // The partition is filled with random bytes, so a rest of the sector that had been zeroed
        // would be caught here.
        QVERIFY(back.mid(length) != QByteArray(512 - length, 0));   // random fill, so a zeroed rest would show
        QCOMPARE(window(), expected);
        QCOMPARE(sha256(m_img, kFat32.start, kFat32.length), d);
        QCOMPARE(readBytes(m_img, kNeighbour.start + kNeighbour.length, MiB), tail);
    }

    void writesNeverPassTheEnd()
    {
        const QByteArray before = window();
        const QByteArray d = sha256(m_img, kFat32.start, kFat32.length);
        const QByteArray tail = readBytes(m_img, kNeighbour.start + kNeighbour.length, MiB);
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("E")));
        QByteArray data(4096, '\x5A');
        // An aligned start may be clipped: 1024 bytes written 512 bytes before the end write 512.
        // An unaligned start whose last sector lies outside is refused with -1 and writes nothing.
        // Writes at Size or before 0 write 0 bytes.
        QCOMPARE(v.WriteAt(v.Size() - 512, data.constData(), 1024), qint64(512));   // aligned: short
        QCOMPARE(v.WriteAt(v.Size() - 100, data.constData(), 1000), qint64(-1));    // its last sector is outside
        QCOMPARE(v.WriteAt(v.Size(), data.constData(), 512), qint64(0));
        QCOMPARE(v.WriteAt(-5, data.constData(), 5), qint64(0));
        v.Close();
        QByteArray expected = before;
        expected.replace(expected.size() - 512, 512, QByteArray(512, '\x5A'));
        QCOMPARE(window(), expected);
        QCOMPARE(sha256(m_img, kFat32.start, kFat32.length), d);
        QCOMPARE(readBytes(m_img, kNeighbour.start + kNeighbour.length, MiB), tail);
    }

    // Random reads and writes of any length at any position, mirrored in memory.
    void randomTransfersMatchAModel_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("maxLength");
        QTest::newRow("small pieces") << 1u << 40;
        QTest::newRow("around a sector") << 2u << 1100;
        QTest::newRow("large pieces") << 3u << 70000;
    }
    void randomTransfersMatchAModel()
    {
        QFETCH(quint32, seed);
        QFETCH(int, maxLength);
        QByteArray model = window();
        const QByteArray d = sha256(m_img, kFat32.start, kFat32.length);
        QRandomGenerator rng(seed);
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("e")));
        for (int i = 0; i < 300; ++i) {
            // pos lies in [0, Size) and len in [1, maxLength]. inside is what the device should
            // transfer after clipping at the end; for example, pos = Size - 10 with len 40 gives
            // 10.
            const qint64 pos = rng.bounded(int(v.Size()));
            const qint64 len = rng.bounded(maxLength) + 1;
            const qint64 inside = qMin(len, v.Size() - pos);
            if (rng.bounded(2)) {
                QByteArray got(int(len), 0);
                const qint64 n = v.ReadAt(pos, got.data(), len);
                QCOMPARE(n, inside);
                QCOMPARE(got.left(int(n)), model.mid(int(pos), int(n)));
                QCOMPARE(v.Pos(), pos + n);
            } else if ((pos + len) % 512 == 0 || pos + len <= v.Size()) {
                QByteArray data(int(len), 0);
                for (char& c : data)
                    c = char(rng.bounded(256));
                const qint64 n = v.WriteAt(pos, data.constData(), len);
                QCOMPARE(n, inside);
                // Only the n bytes the device accepted go into the model.
                model.replace(int(pos), int(n), data.left(int(n)));
            }
        }
        v.Close();
        QCOMPARE(window(), model);
        QCOMPARE(sha256(m_img, kFat32.start, kFat32.length), d);
    }

    void lockRules()
    {
        VolumeDevice a, b;
        QVERIFY(a.Open(QStringLiteral("E")));
        QVERIFY(b.Open(QStringLiteral("E")));
        // Unlock succeeds on a handle that never locked. A lock excludes a second handle on the
        // same volume until Unlock or Close releases it.
        QVERIFY(a.Unlock());                // never locked
        QVERIFY(a.Lock());
        QVERIFY(!b.Lock());
        QVERIFY(a.Unlock());
        QVERIFY(!a.IsLocked());
        QVERIFY(b.Lock());
        b.Close();                          // Close unlocks
        QVERIFY(a.Lock());
    }
};

QTEST_GUILESS_MAIN(TestVolumeDevice)
#include "tst_volumedevice.moc"
