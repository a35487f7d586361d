// The check values stored in images must not change with the code that
// computes them: every length, alignment and split gives what zlib gives.

#include <QtTest>

#include <zlib.h>

#include <random>

#include "ondisk/crc32.h"

class TestCrc32 : public QObject
{
    Q_OBJECT
private slots:
    void matchesZlib_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        const int lengths[] = {0, 1, 3, 15, 16, 17, 63, 64, 65, 255, 256, 4095, 4096, 65537, (1 << 20) + 7};
        for (int offset : {0, 1, 7})
            for (int length : lengths)
                QTest::addRow("at %d, %d bytes", offset, length) << offset << length;
    }
    void matchesZlib()
    {
        QFETCH(int, offset);
        QFETCH(int, length);
        std::mt19937 random(quint32(offset * 7919 + length));
        QByteArray data(offset + length, Qt::Uninitialized);
        for (char& c : data)
            c = char(random());
        const auto* bytes = reinterpret_cast<const Bytef*>(data.constData()) + offset;
        const quint32 whole = quint32(crc32(0, bytes, uInt(length)));
        QCOMPARE(Crc32(0, bytes, length), whole);
        // Carried on piece by piece, from a value zlib began.
        for (int cut : {1, length / 3, length - 1}) {
            if (cut <= 0 || cut >= length)
                continue;
            const quint32 head = quint32(crc32(0, bytes, uInt(cut)));
            QCOMPARE(Crc32(head, bytes + cut, length - cut), whole);
            QCOMPARE(Crc32Combine(Crc32(0, bytes, cut), Crc32(0, bytes + cut, length - cut), length - cut), whole);
        }
    }

    void knownValues()
    {
        QCOMPARE(Crc32(0, "123456789", 9), 0xCBF43926u);
        QCOMPARE(Crc32(0, nullptr, 0), 0u);
        QCOMPARE(Crc32(0x12345678u, "", 0), 0x12345678u);
    }
};

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
