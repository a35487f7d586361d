// Partition tables read by the platform layer: MBR with logical partitions,
// GPT with its two copies, and tables that do not fit their disk.
#include "diskimagebuilder.h"
#include "ondisk/crc32.h"
#include "platform.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace diskimg;

namespace {
// Adapts a QFile to the reader callback that PlatParseLayout takes. ctx is the QFile, and the
// result is the number of bytes read, or -1 when the seek fails.
qint64 fileReader(void* ctx, qint64 pos, void* buf, qint64 len)
{
    QFile* f = static_cast<QFile*>(ctx);
    if (!f->seek(pos))
        return -1;
    return f->read(static_cast<char*>(buf), len);
}

// Parses the image at the image's own size. An image that cannot be opened gives a
// default-constructed PlatLayout, which the tests then compare like any other.
PlatLayout parse(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return PlatLayout();
    return PlatParseLayout(fileReader, &f, f.size());
}

// Renders a layout as its style, a bar, then one "number:startSector+lengthSectors:type" item per
// partition, with the type as two hex digits and L for a logical one. For example, partition 1 at
// byte 1048576, 2097152 bytes long, type 7, gives "1:2048+4096:07".
QString describe(const PlatLayout& l)
{
    QStringList parts;
    for (const PlatPartition& p : l.parts)
        parts << QStringLiteral("%1:%2+%3:%4%5")
                     .arg(p.nPartNumber)
                     .arg(p.llStart / 512)
                     .arg(p.llLength / 512)
                     .arg(p.byType, 2, 16, QLatin1Char('0'))
                     .arg(p.bLogical ? QStringLiteral("L") : QString());
    return QStringLiteral("%1|").arg(l.nStyle) + parts.join(QLatin1Char(' '));
}

void corrupt(const QString& path, qint64 pos)
{
    QByteArray b = readBytes(path, pos, 1);
    // XOR with a nonzero constant always changes the byte, whatever it held.
    b[0] = char(b[0] ^ 0x5A);
    QVERIFY(writeBytes(path, pos, b));
}
} // namespace

class TestPartTable : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Every image lives in the one temporary directory, which goes with the test object.
    QString path(const QString& name) { return m_dir.filePath(name); }

private slots:
    void crc32KnownValue()
    {
        // This is the standard CRC-32 check value for the nine digits, so the checksum used on GPT
        // headers and entries follows the common definition.
        QCOMPARE(Crc32(0, "123456789", 9), 0xCBF43926u);
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // In these rows a dos label is expected to describe as style 0 and a gpt label as style 1.
        QTest::newRow("primaries") << "label: dos\nstart=2048, size=4096, type=7\nstart=8192, size=2048, type=c\n"
                                   << "0|1:2048+4096:07 2:8192+2048:0c";
        // The type f entry is listed as partition 2. The two entries inside it are numbered from 5
        // on and marked logical.
        QTest::newRow("extended with logicals")
            << "label: dos\nstart=2048, size=4096, type=7\nstart=6144, size=40000, type=f\n"
               "start=8192, size=4096, type=7\nstart=14336, size=8192, type=c\n"
            << "0|1:2048+4096:07 2:6144+40000:0f 5:8192+4096:07L 6:14336+8192:0cL";
        // GPT entries carry type GUIDs rather than a type byte, so byType is expected to be 0 for
        // both.
        QTest::newRow("gpt") << "label: gpt\nstart=2048, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                                "start=8192, size=2048, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                             << "1|1:2048+4096:00 2:8192+2048:00";
    }
    void layouts()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        const QString img = path(QStringLiteral("layout.img"));
        QVERIFY(makeSparse(img, 32 * MiB));
        QVERIFY(partition(img, script));
        PlatLayout l = parse(img);
        QCOMPARE(describe(l), expected);
        // A table that fits its disk must parse without any warning.
        QVERIFY(l.warnings.isEmpty());
    }

    void slotNumbersKeepTheirGaps()
    {
        const QString img = path(QStringLiteral("gap.img"));
        QVERIFY(makeSparse(img, 32 * MiB));
        QVERIFY(partition(img, QStringLiteral("label: dos\nstart=2048, size=2048, type=7\n"
                                              "start=8192, size=2048, type=b\n")));
        // Move the second entry to the third slot.
        QVERIFY(writeBytes(img, 446 + 32, readBytes(img, 446 + 16, 16)));
        // With the second slot zeroed, the parser has to keep slot numbers: the moved partition is
        // expected as 3, not renumbered to 2.
        QVERIFY(writeBytes(img, 446 + 16, QByteArray(16, 0)));
        QCOMPARE(describe(parse(img)), QStringLiteral("0|1:2048+2048:07 3:8192+2048:0b"));
    }

    void rawWithoutSignature()
    {
        const QString img = path(QStringLiteral("raw.img"));
        QVERIFY(makeSparse(img, 4 * MiB));
        PlatLayout l = parse(img);
        // A zeroed image with no boot signature parses as raw, with no partitions.
        QCOMPARE(l.nStyle, int(PLAT_STYLE_RAW));
        QVERIFY(l.parts.isEmpty());
    }

    void entriesPastTheDiskAreLeftOut()
    {
        // A table written for a 32 MiB disk, on an image cut to 8 MiB.
        const QString img = path(QStringLiteral("short.img"));
        QVERIFY(makeSparse(img, 32 * MiB));
        QVERIFY(partition(img, QStringLiteral("label: dos\nstart=2048, size=4096, type=7\n"
                                              "start=8192, size=40000, type=c\n")));
        // The disk now ends at sector 16384. The second entry runs from 8192 to 48192 and must be
        // dropped with one warning, while the first (2048 to 6144) stays.
        QVERIFY(QFile::resize(img, 8 * MiB));
        PlatLayout l = parse(img);
        QCOMPARE(describe(l), QStringLiteral("0|1:2048+4096:07"));
        QCOMPARE(l.warnings.size(), 1);
    }

    void ebrLoopEnds()
    {
        const QString img = path(QStringLiteral("loop.img"));
        QVERIFY(makeSparse(img, 32 * MiB));
        QVERIFY(partition(img, QStringLiteral("label: dos\nstart=2048, size=40000, type=5\n"
                                              "start=4096, size=2048, type=7\nstart=8192, size=2048, type=7\n")));
        // Point the second EBR's link back at the first one.
        PlatLayout before = parse(img);
        QCOMPARE(before.parts.size(), 3);
        const qint64 secondEbr = before.parts[2].llStart - 2048 * 512;   // sfdisk leaves 2048 sectors before it
        QByteArray link(16, 0);
        // Byte 4 of a table entry is its type, and 5 marks the link to the next EBR.
        link[4] = 0x05;
        // relative start 0 would end the chain, so link to the second EBR itself
        const quint32 rel = quint32(secondEbr / 512 - 2048);
        // Bytes 8 to 11 hold the start, little-endian, relative to the extended partition at
        // sector 2048. Byte 11 stays 0.
        link[8] = char(rel & 0xFF);
        link[9] = char((rel >> 8) & 0xFF);
        link[10] = char((rel >> 16) & 0xFF);
        // Bytes 12 to 15 hold the size, here one sector.
        link[12] = 1;
        // Offset 462 is the second entry of the EBR's table at 446, the one that links onward.
        QVERIFY(writeBytes(img, secondEbr + 462, link));
        PlatLayout l = parse(img);
        // The parse must stop at the repeated EBR and still list the same three partitions.
        QCOMPARE(l.parts.size(), 3);
    }

    void gptCopies_data()
    {
        QTest::addColumn<int>("damage");   // bit 0: primary header, bit 1: backup header, bit 2: primary entries
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("parts");
        QTest::newRow("both good") << 0 << int(PLAT_STYLE_GPT) << 2;
        QTest::newRow("primary header bad, backup used") << 1 << int(PLAT_STYLE_GPT) << 2;
        QTest::newRow("primary entries bad, backup used") << 4 << int(PLAT_STYLE_GPT) << 2;
        QTest::newRow("backup bad, primary used") << 2 << int(PLAT_STYLE_GPT) << 2;
        // With both headers damaged no GPT is read, and only the protective MBR entry is seen.
        QTest::newRow("both bad: not GPT") << 3 << int(PLAT_STYLE_MBR) << 1;
    }
    void gptCopies()
    {
        QFETCH(int, damage);
        QFETCH(int, style);
        QFETCH(int, parts);
        const QString img = path(QStringLiteral("gpt.img"));
        QVERIFY(makeSparse(img, 16 * MiB));
        QVERIFY(partition(img, QStringLiteral("label: gpt\nstart=2048, size=4096\nstart=8192, size=2048\n")));
        if (damage & 1)
            corrupt(img, 512 + 40);                 // first usable LBA inside the header's CRC
        if (damage & 2)
            corrupt(img, 16 * MiB - 512 + 40);
        if (damage & 4)
            corrupt(img, 1024 + 32);                // first entry's start LBA
        PlatLayout l = parse(img);
        QCOMPARE(l.nStyle, style);
        QCOMPARE(l.parts.size(), parts);
        if (style == PLAT_STYLE_GPT) {
            QCOMPARE(l.parts[0].llStart, qint64(2048) * 512);
            QCOMPARE(l.parts[1].llLength, qint64(2048) * 512);
        } else {
            QCOMPARE(int(l.parts[0].byType), 0xEE);   // only the protective entry is left
        }
        // Warnings are expected when the primary is damaged, whether the backup takes over or no
        // GPT is left. A bad backup alone is passed over without one.
        QCOMPARE(l.warnings.isEmpty(), damage == 0 || damage == 2);
    }
};

QTEST_GUILESS_MAIN(TestPartTable)
#include "tst_parttable.moc"
