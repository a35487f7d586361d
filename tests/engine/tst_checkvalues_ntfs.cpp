// Check values of the image format, NTFS: single-byte changes of small
// images (two compression levels, one of them split into several volumes)
// are restored in-process through BackupCore onto a copy of a blank target
// disk. Judged: no changed image restores with success (when one does, its
// files must equal the source's, by ntfscat); a change anywhere is found
// before the format and leaves the target as it was (read for a spread of the
// changes: hashing the disk is the slow part). A changed first disk sector
// with /RESTOREMBR is refused before anything is written, an image without
// check values (version 4) still restores, and an extraction finds a changed
// data byte. tst_checkvalues_fat does the same for FAT32.
//
// TAMSOR_CHECKVALUE_SAMPLES=N takes about N positions per region kind
// instead of the default (larger runs take longer).

#include <QtTest>

#include "checkvalues_helpers.h"
#include "skip.h"

using namespace checkvaluetest;

class TstCheckValuesNtfs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void byteChanges_data();
    void byteChanges();
    void firstSector();
    void version4Restores();
    void extraction();

private:
    Bench m_bench{true};
    QList<Image> m_images;
};

void TstCheckValuesNtfs::initTestCase()
{
    if (!m_bench.SetUp())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    // The fast level whole, the normal one split.
    m_images << m_bench.MakeImage(1, -1, QStringLiteral("ntfs-fast")) << m_bench.MakeImage(2, kSplit, QStringLiteral("ntfs-normal"));
    for (const Image& img : std::as_const(m_images)) {
        m_bench.CheckPristine(img);
        if (QTest::currentTestFailed())
            return;
    }
}

void TstCheckValuesNtfs::byteChanges_data()
{
    QTest::addColumn<int>("image");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("ntfs-fast") << 0 << 1u;
    QTest::newRow("ntfs-normal") << 1 << 2u;
}

void TstCheckValuesNtfs::byteChanges()
{
    QFETCH(int, image);
    QFETCH(quint32, seed);
    QVERIFY(image < m_images.size());
    m_bench.ByteChanges(m_images[image], seed);
}

void TstCheckValuesNtfs::firstSector()
{
    m_bench.FirstSector();
}

void TstCheckValuesNtfs::version4Restores()
{
    m_bench.Version4Restores(1);
}

void TstCheckValuesNtfs::extraction()
{
    QVERIFY(!m_images.isEmpty());
    m_bench.Extraction(m_images[0]);
}

QTEST_GUILESS_MAIN(TstCheckValuesNtfs)
#include "tst_checkvalues_ntfs.moc"
