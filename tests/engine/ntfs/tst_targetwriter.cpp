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

// A 4 MiB partition at 1 MiB of an 8 MiB disk.
constexpr qint64 kStart = 1 << 20;
constexpr qint64 kLength = 4 << 20;

struct Op
{
    qint64 pos;
    qint64 length;
};

} // namespace

class TestTargetWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_img;

    QByteArray volume() { return readBytes(m_img, kStart, kLength); }

private slots:
    void init()
    {
        m_img = m_dir.filePath(QStringLiteral("disk.img"));
        QFile::remove(m_img);
        QVERIFY(makeSparse(m_img, 8 << 20));
        QVERIFY(partition(m_img, QStringLiteral("label: dos\nstart=2048, size=8192, type=83\n")));
        QVERIFY(fillRandom(m_img, kStart, kLength, 7));
        qputenv("TAMSOR_DISKS", m_img.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", "E=0:1");
        PlatReloadDisks();
    }

    void sameBytesAsSingleWrites_data()
    {
        QTest::addColumn<QList<Op>>("ops");
        QTest::newRow("one behind the other")
            << QList<Op>{{8192, 4096}, {12288, 4096}, {16384, 8192}, {24576, 512}};
        QTest::newRow("gaps and jumps back")
            << QList<Op>{{65536, 4096}, {0, 4096}, {4096, 4096}, {65536 + 4096, 1024}, {32768, 512}};
        QTest::newRow("overwriting what is still held")
            << QList<Op>{{4096, 8192}, {8192, 4096}, {12288, 4096}};
        QTest::newRow("unaligned between gathered ones")
            << QList<Op>{{4096, 4096}, {8192 + 100, 300}, {8192, 4096}, {12288, 4096}};
        QTest::newRow("more than the writer holds")
            << QList<Op>{{0, 4096}, {4096, TargetWriter::kCapacity - 4096}, {TargetWriter::kCapacity, 8192},
                         {TargetWriter::kCapacity + 8192, TargetWriter::kCapacity + 512}};
        QTest::newRow("up to the volume's end") << QList<Op>{{kLength - 8192, 4096}, {kLength - 4096, 4096}};
    }
    void sameBytesAsSingleWrites()
    {
        QFETCH(QList<Op>, ops);
        QByteArray expected = volume();
        VolumeDevice device;
        QVERIFY(device.Open(QStringLiteral("E")));
        TargetWriter writer(device);
        int n = 0;
        for (const Op& op : ops) {
            QByteArray data(int(op.length), char(0x11 * ++n));
            expected.replace(int(op.pos), int(op.length), data);
            QVERIFY(writer.Seek(op.pos));
            QVERIFY(writer.Write(data.constData(), data.size()));
        }
        QVERIFY(writer.Flush());
        QVERIFY(volume() == expected);
    }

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
        // A write elsewhere puts out what was held, and is held itself.
        QVERIFY(writer.Seek(65536));
        QVERIFY(writer.Write(a.constData(), a.size()));
        QByteArray now = volume();
        QVERIFY(now.mid(4096, 8192) == a + b);
        QVERIFY(now.mid(65536, 4096) == before.mid(65536, 4096));
        QVERIFY(writer.Flush());
        QVERIFY(volume().mid(65536, 4096) == a);
    }

    void nothingOutsideTheVolume()
    {
        const QByteArray disk = readBytes(m_img, 0, 8 << 20);
        VolumeDevice device;
        QVERIFY(device.Open(QStringLiteral("E")));
        TargetWriter writer(device);
        QVERIFY(!writer.Seek(kLength + 512));
        QVERIFY(!writer.Seek(-512));
        const QByteArray data(8192, 'x');
        QVERIFY(writer.Seek(kLength - 4096));
        QVERIFY(!writer.Write(data.constData(), data.size()));
        QVERIFY(writer.Flush());
        const QByteArray after = readBytes(m_img, 0, 8 << 20);
        QVERIFY(after.left(kStart) == disk.left(kStart));
        QVERIFY(after.mid(kStart + kLength) == disk.mid(kStart + kLength));
    }
};

QTEST_GUILESS_MAIN(TestTargetWriter)
#include "tst_targetwriter.moc"
