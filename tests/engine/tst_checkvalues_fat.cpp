// Check values of the image format, FAT32: single-byte changes of small
// images (stored and fast, the fast one split into several volumes) are
// restored in-process through BackupCore onto a copy of a blank target disk.
// Judged: no changed image restores with success (when one does, its files
// must equal the source's, by mtype); a change anywhere is found before the
// format and leaves the target as it was (read for a spread of the changes:
// hashing the disk is the slow part). A changed first disk sector with
// /RESTOREMBR is refused before anything is written, and an image without
// check values (version 4) still restores. tst_checkvalues_ntfs does the
// same for NTFS.
//
// TAMSOR_CHECKVALUE_SAMPLES=N takes about N positions per region kind
// instead of the default (larger runs take longer).

#include <QtTest>

#include "checkvalues_helpers.h"
#include "skip.h"

using namespace checkvaluetest;

class TstCheckValuesFat : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void byteChanges_data();
    void byteChanges();
    void firstSector();
    void version4Restores();

private:
    Bench m_bench{false};
    QList<Image> m_images;
};

void TstCheckValuesFat::initTestCase()
{
    if (!m_bench.SetUp())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    // The fast level split small, the stored one whole.
    m_images << m_bench.MakeImage(1, kSplit / 4, QStringLiteral("fat-fast")) << m_bench.MakeImage(0, -1, QStringLiteral("fat-store"));
    for (const Image& img : std::as_const(m_images)) {
        m_bench.CheckPristine(img);
        if (QTest::currentTestFailed())
            return;
    }
}

void TstCheckValuesFat::byteChanges_data()
{
    QTest::addColumn<int>("image");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("fat-fast") << 0 << 3u;
    QTest::newRow("fat-store") << 1 << 4u;
}

void TstCheckValuesFat::byteChanges()
{
    QFETCH(int, image);
    QFETCH(quint32, seed);
    QVERIFY(image < m_images.size());
    m_bench.ByteChanges(m_images[image], seed);
}

void TstCheckValuesFat::firstSector()
{
    m_bench.FirstSector();
}

void TstCheckValuesFat::version4Restores()
{
    m_bench.Version4Restores(2);
}

QTEST_GUILESS_MAIN(TstCheckValuesFat)
#include "tst_checkvalues_fat.moc"
