// The restore's gathered target writes: what reaches the volume is exactly
// what the same writes made one by one would leave, consecutive writes are
// held back until something else comes, and nothing lands outside the volume.

#include <QTemporaryDir>
#include <QtTest>

#include "diskimagebuilder.h"
#include "disk/volumedevice.h"
#include "engine/ntfs/targetwriter.h"
#include "platform.h"

using namespace diskimg;

namespace {

// A 32 MiB partition at 1 MiB of a 34 MiB disk: more than the writer queues.
constexpr qint64 kStart = 1 << 20;
// kDisk is 1 MiB + 32 MiB + 1 MiB = 34 MiB, which leaves a megabyte on each side of the partition
// for nothingOutsideTheVolume to check.
constexpr qint64 kLength = 32 << 20;
constexpr qint64 kDisk = kStart + kLength + (1 << 20);

// `pos` is an offset within the volume, not the disk.
struct Op
{
    qint64 pos;
    qint64 length;
};

} // namespace

// init runs before each test function, so every test starts from a freshly built disk.
class TestTargetWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_img;

    // Reads the partition straight from the image file, bypassing the writer, so it shows only
    // what has really reached the disk.
    QByteArray volume() { return readBytes(m_img, kStart, kLength); }

private slots:
    // The partition starts at sector 2048, which is 1 MiB (kStart), and is kLength / 512 = 65536
    // sectors long. It is filled with seeded random bytes so that any write shows up. TAMSOR_DISKS
    // and TAMSOR_LETTERS point letter E at it, and PlatReloadDisks rereads them.
    void init()
    {
        m_img = m_dir.filePath(QStringLiteral("disk.img"));
        QFile::remove(m_img);
        QVERIFY(makeSparse(m_img, kDisk));
        QVERIFY(partition(m_img, QStringLiteral("label: dos\nstart=2048, size=%1, type=83\n").arg(kLength / 512)));
        QVERIFY(fillRandom(m_img, kStart, kLength, 7));
        qputenv("TAMSOR_DISKS", m_img.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", "E=0:1");
        PlatReloadDisks();
    }

    // `kept` decides whether each Write also gets a shared pointer owning its bytes. Each row runs
    // in both forms, except the rows added after the loop.
    void sameBytesAsSingleWrites_data()
    {
        QTest::addColumn<QList<Op>>("ops");
        QTest::addColumn<bool>("kept");
        // Writes of kDirect bytes are mixed with small ones; {2 * big, 2 * big + 512} gives a
        // large write that does not end on a multiple of big.
        const qint64 big = TargetWriter::kDirect;
        for (bool kept : {false, true}) {
            const char* how = kept ? "kept" : "taken";
            QTest::addRow("%s: large ones among gathered ones", how)
                << QList<Op>{{0, 4096}, {4096, big}, {4096 + big, 4096}, {2 * big, 2 * big + 512}, {8192, 512}}
                << kept;
            QTest::addRow("%s: small and unaligned ones over queued large ones", how)
                << QList<Op>{{0, big}, {4096, 4096}, {big, big}, {big + 100, 300}, {big - 512, 1024}} << kept;
            QTest::addRow("%s: the same place again and again", how)
                << QList<Op>{{65536, big}, {65536, big}, {65536, 4096}, {65536, big}} << kept;
            // Two writes of three quarters of kMostQueued and one of a half add up to five
            // quarters of what may be queued.
            QTest::addRow("%s: more than may be queued", how)
                << QList<Op>{{0, TargetWriter::kMostQueued / 4 * 3}, {4096, 4096},
                             {TargetWriter::kMostQueued / 4 * 3, TargetWriter::kMostQueued / 2}}
                << kept;
        }
        QTest::newRow("one behind the other")
            << QList<Op>{{8192, 4096}, {12288, 4096}, {16384, 8192}, {24576, 512}} << false;
        QTest::newRow("gaps and jumps back")
            << QList<Op>{{65536, 4096}, {0, 4096}, {4096, 4096}, {65536 + 4096, 1024}, {32768, 512}} << false;
        QTest::newRow("overwriting what is still held")
            << QList<Op>{{4096, 8192}, {8192, 4096}, {12288, 4096}} << false;
        QTest::newRow("unaligned between gathered ones")
            << QList<Op>{{4096, 4096}, {8192 + 100, 300}, {8192, 4096}, {12288, 4096}} << false;
        // The second write ends exactly at kCapacity, the third starts there, and the last is 512
        // bytes longer than kCapacity.
        QTest::newRow("more than the writer holds")
            << QList<Op>{{0, 4096}, {4096, TargetWriter::kCapacity - 4096}, {TargetWriter::kCapacity, 8192},
                         {TargetWriter::kCapacity + 8192, TargetWriter::kCapacity + 512}} << false;
        // The last write ends exactly at kLength, the volume's final byte.
        QTest::newRow("up to the volume's end") << QList<Op>{{kLength - 8192, 4096}, {kLength - 4096, 4096}} << false;
    }
    // `expected` applies the same writes one by one, in order, to the bytes read before, so a
    // later write over the same place wins.
    void sameBytesAsSingleWrites()
    {
        QFETCH(QList<Op>, ops);
        QFETCH(bool, kept);
        QByteArray expected = volume();
        VolumeDevice device;
        QVERIFY(device.Open(QStringLiteral("E")));
        TargetWriter writer(device);
        int n = 0;
        for (const Op& op : ops) {
            // Op n is filled with 0x11 * n (0x11, 0x22, ...), so every op's bytes can be told
            // apart in the final comparison.
            auto data = std::make_shared<QByteArray>(int(op.length), char(0x11 * ++n));
            expected.replace(int(op.pos), int(op.length), *data);
            QVERIFY(writer.Seek(op.pos));
            QVERIFY(writer.Write(data->constData(), data->size(), kept ? data : nullptr));
            // Bytes that were not kept are the caller's again at once.
            if (!kept)
                data->fill('\xEE');
        }
        // Held writes reach the volume only here; comparing before the flush would not test the
        // gathered path.
        QVERIFY(writer.Flush());
        QVERIFY(volume() == expected);
    }

    // Without a thread to be had every write is made at once, in order,
    // with the same bytes on the volume.
    void sameBytesWithoutAThread_data() { sameBytesAsSingleWrites_data(); }
    // The environment variable is set only around the shared body and cleared again afterwards, so
    // later tests run with threads.
    void sameBytesWithoutAThread()
    {
        qputenv("TAMSOR_TEST_NO_THREADS", "1");
        sameBytesAsSingleWrites();
        qunsetenv("TAMSOR_TEST_NO_THREADS");
    }

    // Two back-to-back 4 KiB writes, at 4096 and at 8192, are held by the writer; reading the file
    // shows the volume still unchanged.
    void consecutiveWritesWaitForTheFlush()
    {
        const QByteArray before = volume();
        VolumeDevice device;
        QVERIFY(device.Open(QStringLiteral("E")));
        TargetWriter writer(device);
        const QByteArray a(4096, 'a'), b(4096, 'b');
        QVERIFY(writer.Seek(4096));
        QVERIFY(writer.Write(a.constData(), a.size()));
        QVERIFY(writer.Write(b.constData(), b.size()));
        QVERIFY(volume() == before);
        // A write elsewhere puts out what was held; after the flush every
        // write is on the volume.
        QVERIFY(writer.Seek(65536));
        QVERIFY(writer.Write(a.constData(), a.size()));
        QVERIFY(writer.Flush());
        const QByteArray now = volume();
        // a followed by b covers bytes 4096 to 12287.
        QVERIFY(now.mid(4096, 8192) == a + b);
        QVERIFY(now.mid(65536, 4096) == a);
    }

    // Seeks before the volume's start or past its end are refused. An 8192-byte write at kLength -
    // 4096 would run 4096 bytes past the end, and it is refused.
    void nothingOutsideTheVolume()
    {
        const QByteArray disk = readBytes(m_img, 0, kDisk);
        VolumeDevice device;
        QVERIFY(device.Open(QStringLiteral("E")));
        TargetWriter writer(device);
        QVERIFY(!writer.Seek(kLength + 512));
        QVERIFY(!writer.Seek(-512));
        const QByteArray data(8192, 'x');
        QVERIFY(writer.Seek(kLength - 4096));
        QVERIFY(!writer.Write(data.constData(), data.size()));
        // The flush still succeeds after the refused write. The checks that follow cover only the
        // kStart bytes before the partition and the megabyte after it.
        QVERIFY(writer.Flush());
        const QByteArray after = readBytes(m_img, 0, kDisk);
        QVERIFY(after.left(kStart) == disk.left(kStart));
        QVERIFY(after.mid(kStart + kLength) == disk.mid(kStart + kLength));
    }
};

QTEST_GUILESS_MAIN(TestTargetWriter)
#include "tst_targetwriter.moc"
