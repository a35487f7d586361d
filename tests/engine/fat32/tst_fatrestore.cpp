// FAT32 backup and restore round trips on volumes made by mkfs.fat and filled
// with mtools, judged by fsck.fat, mdir listings, file contents and the
// restored FATs, FSInfo and backup boot sector; the layout of a new volume;
// targets too small, missing volumes and damaged images.

#include "fat_helpers.h"

#include "engine/datasetprefetch.h"
#include "engine/fat32/fatrestore.h"
#include "engine/image/imagefile.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace fattest;

namespace {

QString SourceDisk(const QString& source)
{
    if (source == QLatin1String("extra"))
        return ExtraSource();
    if (source == QLatin1String("huge"))
        return HugeSource();
    return fixtures::disk(source);
}

// The fixture whose layout a target of a source copies.
QString BaseOf(const QString& source)
{
    if (source == QLatin1String("extra"))
        return QStringLiteral("fat-c2k");
    if (source == QLatin1String("huge"))
        return QStringLiteral("fat-c1k");
    return source;
}

// The root's page file is restored empty: its listing line and the totals
// that count it are left out of the comparison and judged on their own.
QString WithoutRootPageFile(const QString& listing)
{
    static const QRegularExpression totals(QStringLiteral("^\\s+\\d+ files?\\s+[\\d ]+ bytes$"));
    QStringList out;
    bool inRoot = false;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Directory for ")))
            inRoot = line == QLatin1String("Directory for ::/");
        if (totals.match(line).hasMatch() || (inRoot && line.startsWith(QLatin1String("PAGEFILE SYS"))))
            continue;
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

// Clusters of a file or folder by mshowfat: the (first, last) ranges of its chain.
QList<QPair<qint64, qint64>> Chain(const Volume& v, const QString& path)
{
    QList<QPair<qint64, qint64>> out;
    const fixtures::ToolResult r = Mtools(QStringLiteral("mshowfat"), {QStringLiteral("-i"), v.Spec(), path});
    static const QRegularExpression range(QStringLiteral("<(\\d+)(?:-(\\d+))?>"));
    auto it = range.globalMatch(QString::fromUtf8(r.out));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qint64 first = m.captured(1).toLongLong();
        out.append({first, m.captured(2).isEmpty() ? first : m.captured(2).toLongLong()});
    }
    return out;
}

// The line a restore that stopped after its format ends with (target T:).
QString IncompleteText()
{
    return QStringLiteral("The target partition T: was formatted and is now incomplete: restore the image again "
                          "before you use it!");
}

qint64 TotalSize(const QMap<QString, QByteArray>& contents)
{
    qint64 total = 0;
    for (const QByteArray& v : contents)
        total += v.split(' ').value(1).toLongLong();
    return total;
}

} // namespace

class TestFatRestore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_tools;

    QString TargetCopy(const QString& source, const QString& kind)
    {
        const QString blank = fixtures::disk(QStringLiteral("blank-%1-%2").arg(kind, BaseOf(source)));
        if (blank.isEmpty())
            return {};
        return fixtures::copyTo(blank, m_tmp.path(), QStringLiteral("target.img"));
    }

    void CleanImages()
    {
        QDir dir(m_tmp.path());
        for (const QString& f : dir.entryList({QStringLiteral("*.bkp")}, QDir::Files))
            dir.remove(f);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        SetMtoolsEnvironment();
        m_tools = MakeToolDir(m_tmp.filePath(QStringLiteral("tools")), true);
        QVERIFY(!m_tools.isEmpty());
        qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(m_tools));
    }

    void cleanup()
    {
        CleanImages();
        QFile::remove(QDir(m_tools).filePath(QStringLiteral("calls.txt")));
        qputenv("TAMSOR_DISKS", "");
        qputenv("TAMSOR_LETTERS", "");
    }

    void layout_data()
    {
        QTest::addColumn<qint64>("sectors");
        QTest::addColumn<int>("spc");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("fat");
        QTest::addColumn<qint64>("clusters");
        QTest::addColumn<qint64>("dataStart");
        // clusters / dataStart of -1: not stated, derived from fat.
        QTest::newRow("200 MiB") << qint64(409600) << 1 << true << 3151 << qint64(-1) << qint64(3246080);
        QTest::newRow("1 GiB") << qint64(2097152) << 8 << true << 2044 << qint64(261628) << qint64(-1);
        QTest::newRow("8 GiB") << qint64(16777216) << 8 << true << 16353 << qint64(2093059) << qint64(16764928);
        QTest::newRow("42 sectors") << qint64(42) << 1 << true << 1 << qint64(2) << qint64(-1);
        QTest::newRow("41 sectors") << qint64(41) << 1 << false << 0 << qint64(0) << qint64(0);
    }

    void layout()
    {
        QFETCH(qint64, sectors);
        QFETCH(int, spc);
        QFETCH(bool, ok);
        CPartFatRestore::Layout l;
        QCOMPARE(CPartFatRestore::ComputeLayout(sectors, quint32(spc), l), ok);
        if (!ok)
            return;
        QFETCH(int, fat);
        QFETCH(qint64, clusters);
        QFETCH(qint64, dataStart);
        QCOMPARE(int(l.fatSectors), fat);
        if (clusters >= 0)
            QCOMPARE(qint64(l.clusters), clusters);
        if (dataStart >= 0)
            QCOMPARE(l.dataStart, dataStart);
        // Every cluster has its FAT entry, and the data fits the partition.
        QVERIFY(quint64(l.clusters + 2) * 4 <= quint64(l.fatSectors) * 512);
        QVERIFY(l.dataStart + qint64(l.clusters) * spc * 512 <= sectors * 512);
        QCOMPARE(l.dataStart, 19456 + 2 * qint64(l.fatSectors) * 512);
    }

    void chooseLayout_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("spc");
        QTest::newRow("just under 260 MiB") << qint64(272629759) << true << 1;
        QTest::newRow("260 MiB") << qint64(272629760) << true << 8;
        QTest::newRow("34 MiB") << qint64(34) * 1048576 << true << 1;
        // Fewer than 65,525 clusters would be read as FAT16 by every driver.
        QTest::newRow("32 MiB") << qint64(32) * 1048576 << false << 0;
        QTest::newRow("21 KiB") << qint64(42) * 512 << false << 0;
        QTest::newRow("1.5 TiB") << (qint64(3) << 39) << true << 16;
        QTest::newRow("3 TiB") << (qint64(3) << 40) << true << 16;
    }

    void chooseLayout()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, ok);
        CPartFatRestore::Layout l;
        QCOMPARE(CPartFatRestore::ChooseLayout(bytes, l), ok);
        if (!ok)
            return;
        QFETCH(int, spc);
        QCOMPARE(int(l.sectorsPerCluster), spc);
        QVERIFY(l.clusters >= 65525 && l.clusters <= 0x0FFFFFF0);
        const qint64 sectors = qMin<qint64>(bytes / 512, 0xFFFFFFFFLL);
        QVERIFY(l.dataStart + qint64(l.clusters) * spc * 512 <= sectors * 512);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("split");
        QTest::addColumn<QString>("target");
        QTest::newRow("rich store") << "fat-rich" << 0 << qint64(-1) << "same";
        QTest::newRow("rich fast split 300k larger") << "fat-rich" << 1 << qint64(300000) << "larger";
        QTest::newRow("rich normal split 1M smaller") << "fat-rich" << 2 << qint64(1000000) << "smaller";
        QTest::newRow("rich high") << "fat-rich" << 3 << qint64(-1) << "same";
        QTest::newRow("512 B clusters fast split 64k") << "fat-c512" << 1 << qint64(65536) << "same";
        QTest::newRow("1 KiB clusters normal smaller") << "fat-c1k" << 2 << qint64(-1) << "smaller";
        QTest::newRow("2 KiB clusters high larger") << "fat-c2k" << 3 << qint64(-1) << "larger";
        QTest::newRow("4 KiB clusters fast") << "fat-c4k" << 1 << qint64(-1) << "same";
        QTest::newRow("8 KiB clusters normal smaller") << "fat-c8k" << 2 << qint64(-1) << "smaller";
        QTest::newRow("16 KiB clusters high") << "fat-c16k" << 3 << qint64(-1) << "same";
        QTest::newRow("32 KiB clusters fast") << "fat-c32k" << 1 << qint64(-1) << "same";
        QTest::newRow("4096-byte sectors normal") << "fat-s4096" << 2 << qint64(-1) << "same";
        QTest::newRow("big files store") << "extra" << 0 << qint64(-1) << "same";
        QTest::newRow("big files fast split 1M") << "extra" << 1 << qint64(1000000) << "same";
        QTest::newRow("big files normal larger") << "extra" << 2 << qint64(-1) << "larger";
        QTest::newRow("big files high smaller") << "extra" << 3 << qint64(-1) << "smaller";
        QTest::newRow("nearly full target fast") << "huge" << 1 << qint64(-1) << "same";
    }

    void roundTrip()
    {
        QFETCH(QString, source);
        QFETCH(int, level);
        QFETCH(qint64, split);
        QFETCH(QString, target);

        const QString src = SourceDisk(source);
        QVERIFY2(!src.isEmpty(), "source fixture");
        const QString dst = TargetCopy(source, target);
        QVERIFY2(!dst.isEmpty(), "target fixture");
        const Volume sv = PartitionOf(src);
        const Volume tv = PartitionOf(dst);
        QVERIFY(sv.length > 0 && tv.length > 0);
        const qint64 dstSize = QFileInfo(dst).size();
        const QByteArray before = fixtures::sha256OfRange(dst, 0, tv.offset);
        const QByteArray after = fixtures::sha256OfRange(dst, tv.offset + tv.length, dstSize - tv.offset - tv.length);
        // The source is never written to (hashing a 2 GiB window would cost more than the round trip).
        const QDateTime sourceTime = QFileInfo(src).lastModified();

        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("fat.bkp"));
        Messages messages;
        Progress backupProgress;
        QVERIFY2(Backup(QStringLiteral("S:"), image, level, split, &backupProgress), qPrintable(messages.Dump()));
        QVERIFY(messages.Has(QStringLiteral("Backup success!"), 0));
        const int volumes = QDir(m_tmp.path()).entryList({QStringLiteral("*.bkp")}, QDir::Files).size();
        if (split > 0)
            QVERIFY2(volumes > 1, qPrintable(QString::number(volumes)));
        else
            QCOMPARE(volumes, 1);

        Progress restoreProgress;
        const qint64 aheadBefore = DataSetPrefetch::SetsHandedOut();
        QVERIFY2(Restore(image, QStringLiteral("T:"), nullptr, &restoreProgress), qPrintable(messages.Dump()));
        // Big files were tested (and decompressed) ahead on the worker
        // threads, at every level.
        if (source == QLatin1String("extra"))
            QVERIFY(DataSetPrefetch::SetsHandedOut() > aheadBefore);
        QVERIFY2(ToolCalls(m_tools).filter(QStringLiteral("mkntfs")).size() == 1, "the target is formatted once");
        QVERIFY2(ToolCalls(m_tools).filter(QStringLiteral("losetup")).size() == 1, "the disk check is asked for");
        // The stand-in check cannot run; that is worth a warning, not a failed restore.
        QVERIFY2(messages.Has(QStringLiteral("Partition T: was restored but not checked: no loop device could be set "
                                             "up for it"), 1),
                 qPrintable(messages.Dump()));

        // Nothing outside the target's window, and nothing of the source, changed.
        QCOMPARE(QFileInfo(dst).size(), dstSize);
        QCOMPARE(fixtures::sha256OfRange(dst, 0, tv.offset), before);
        QCOMPARE(fixtures::sha256OfRange(dst, tv.offset + tv.length, dstSize - tv.offset - tv.length), after);
        QCOMPARE(QFileInfo(src).lastModified(), sourceTime);

        const fixtures::ToolResult fsck = Fsck(tv, m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);

        // Names (long and short), sizes, dates and times of every entry.
        const QString srcListing = Listing(sv);
        const QString dstListing = Listing(tv);
        QCOMPARE(WithoutRootPageFile(dstListing), WithoutRootPageFile(srcListing));

        QMap<QString, QByteArray> srcFiles = Contents(sv, m_tmp.path());
        const QMap<QString, QByteArray> dstFiles = Contents(tv, m_tmp.path());
        QVERIFY(srcFiles.size() > 10);
        const qint64 srcBytes = TotalSize(srcFiles);
        QCOMPARE(backupProgress.bytes, srcBytes);
        const bool pageFile = srcFiles.contains(QStringLiteral("/PAGEFILE.SYS"));
        if (pageFile) {
            // The root's page file comes back empty; one in a folder keeps its data.
            srcFiles[QStringLiteral("/PAGEFILE.SYS")] = Emptied(srcFiles.value(QStringLiteral("/PAGEFILE.SYS")));
            QCOMPARE(srcFiles.value(QStringLiteral("/sys/PAGEFILE.SYS")).split(' ').value(1), QByteArray("61440"));
        }
        QCOMPARE(dstFiles, srcFiles);
        QCOMPARE(restoreProgress.bytes, TotalSize(dstFiles));

        if (source == QLatin1String("extra")) {
            // Every file is one run of clusters; a folder whose 64 entries
            // fill whole clusters gets one more for its terminator.
            const auto big = Chain(tv, QStringLiteral("::/big/random-5m.bin"));
            QCOMPARE(big.size(), 1);
            QCOMPARE(big[0].second - big[0].first + 1, qint64(5 << 20) / 512);
            qint64 dirClusters = 0;
            for (const auto& r : Chain(tv, QStringLiteral("::/EXACT")))
                dirClusters += r.second - r.first + 1;
            QCOMPARE(dirClusters, qint64(64 / 16 + 1));
        }

        const FatFacts f = ReadFacts(tv);
        QVERIFY2(f.ok, qPrintable(f.error));
        QCOMPARE(f.bytesPerSector, 512u);
        QCOMPARE(f.sectorsPerCluster, tv.length > 272629759 ? 8u : 1u);
        QCOMPARE(f.reserved, 38u);
        QCOMPARE(f.rootCluster, 2u);
        QCOMPARE(qint64(f.totalSectors), tv.length / 512);
        QCOMPARE(qint64(f.hiddenSectors), tv.offset / 512);
        QVERIFY(f.fatsEqual);
        QCOMPARE(f.fat0, 0x0FFFFFF8u);
        QCOMPARE(f.fat1, 0x0FFFFFFFu);
        QVERIFY(f.backupBootMatches);
        QVERIFY(f.backupBootSector >= 1 && f.backupBootSector + f.fsInfoSector < 38);
        for (int copy = 0; copy < 2; ++copy) {
            QVERIFY(f.fsInfoSignatures[copy]);
            QCOMPARE(f.freeCount[copy], f.freeInFat);
            QCOMPARE(f.nextFree[copy], f.firstFree);
        }
    }

    void restoreMbr()
    {
        // With "/RESTOREMBR" the boot code of the saved first sector goes back
        // onto the target's disk; its partition table stays.
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        const QByteArray oldSector = FileBytes(dst, 0, 512);
        QByteArray saved(512, '\0');
        for (int i = 0; i < 512; ++i)
            saved[i] = char(i * 7 + 3);
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("mbr.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 1, -1, nullptr, saved));
        Messages messages;
        QVERIFY2(Restore(image, QStringLiteral("T:"), nullptr, nullptr, true), qPrintable(messages.Dump()));
        QVERIFY(messages.Has(QStringLiteral("Restoring MBR"), 0));
        // The root is cluster 2 and its first file (after the label) follows it.
        QCOMPARE(Chain(PartitionOf(dst), QStringLiteral("::/HELLO.TXT")), (QList<QPair<qint64, qint64>>{{3, 3}}));
        const QByteArray sector = FileBytes(dst, 0, 512);
        QCOMPARE(sector.left(440), saved.left(440));
        QCOMPARE(sector.mid(440), oldSector.mid(440));
        const fixtures::ToolResult fsck = Fsck(PartitionOf(dst), m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
    }

    // A source read while it was mounted carries the mark of a volume not
    // cleanly unmounted (boot sector byte 0x41, bit 0). The restore builds a
    // new file system, which starts without it: the check after the restore
    // (and fsck.fat -n) finds nothing to complain about. The other bits of
    // the byte are kept.
    void sourceMarkedDirty()
    {
        QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("dirty"))));
        const QString src =
            fixtures::copyTo(fixtures::disk(QStringLiteral("fat-c512")), m_tmp.filePath(QStringLiteral("dirty")));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        const qint64 start = fixtures::partition(src, 1).start;
        for (const qint64 sector : {0, 6}) {
            QFile f(src);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(start + sector * 512 + 0x41));
            f.write("\x03", 1);
        }
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("dirty.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 1, -1));
        Messages messages;
        QVERIFY2(Restore(image, QStringLiteral("T:")), qPrintable(messages.Dump()));
        const qint64 target = fixtures::partition(dst, 1).start;
        QCOMPARE(FileBytes(dst, target + 0x41, 1), QByteArray("\x02", 1));
        const fixtures::ToolResult fsck = Fsck(PartitionOf(dst), m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
    }

    void restoreCancel()
    {
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("cancel.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 1, -1));
        Messages messages;
        Progress progress;
        progress.cancelAfter = 2;
        QVERIFY(!Restore(image, QStringLiteral("T:"), nullptr, &progress));
        QCOMPARE(progress.calls, 2);
        QVERIFY(messages.Has(QStringLiteral("User cancel restore!"), 2));
        // After the format: the last word says what became of the target.
        QVERIFY2(!messages.log.isEmpty() && messages.log.last() == qMakePair(IncompleteText(), int(LOG_CRITICAL)),
                 qPrintable(messages.Dump()));
    }

    void flushRefused()
    {
        // A disk that does not take what was written fails the restore: it
        // never ends in success.
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("flush.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 1, -1));
        Messages messages;
        qputenv("TAMSOR_TEST_FLUSH_FAILS", "1");
        const bool ok = Restore(image, QStringLiteral("T:"));
        qunsetenv("TAMSOR_TEST_FLUSH_FAILS");
        QVERIFY(!ok);
        QVERIFY2(messages.Has(QStringLiteral("Write partition failed! (Input/output error)"), 2),
                 qPrintable(messages.Dump()));
        QVERIFY2(!messages.log.isEmpty() && messages.log.last() == qMakePair(IncompleteText(), int(LOG_CRITICAL)),
                 qPrintable(messages.Dump()));
    }

    void backupBootPlacement_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("sector 6") << 6 << 6;
        QTest::newRow("sector 12") << 12 << 12;
        QTest::newRow("none") << 0 << 6;
        QTest::newRow("on the FSInfo sector") << 1 << 6;
        QTest::newRow("past the reserved area") << 40 << 6;
        QTest::newRow("last that fits") << 36 << 36;
        QTest::newRow("one too far") << 37 << 6;
        QTest::newRow("0xFFFF") << 0xFFFF << 6;
    }

    void backupBootPlacement()
    {
        // The backup boot sector and its FSInfo copy stay inside the new
        // 38 reserved sectors, where the source had them when that fits.
        QFETCH(int, stored);
        QFETCH(int, expected);
        const QString fixture = fixtures::disk(QStringLiteral("fat-c512"));
        QVERIFY(!fixture.isEmpty());
        const QString src = fixtures::copyTo(fixture, m_tmp.path(), QStringLiteral("bkboot.img"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        const Volume sv = PartitionOf(src);
        QVERIFY(PatchFile(src, sv.offset + 50, QByteArray(1, char(stored & 0xFF)) + char(stored >> 8)));
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("bkboot.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 1, -1));
        Messages messages;
        QVERIFY2(Restore(image, QStringLiteral("T:")), qPrintable(messages.Dump()));
        const Volume tv = PartitionOf(dst);
        const FatFacts f = ReadFacts(tv);
        QVERIFY2(f.ok, qPrintable(f.error));
        QCOMPARE(int(f.backupBootSector), expected);
        QCOMPARE(int(f.fsInfoSector), 1);
        QVERIFY(f.backupBootMatches);
        QVERIFY(f.fsInfoSignatures[0] && f.fsInfoSignatures[1]);
        QCOMPARE(f.freeCount[1], f.freeInFat);
        const fixtures::ToolResult fsck = Fsck(tv, m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
        QFile::remove(src);
    }

    void targetTooSmall()
    {
        // 60 MiB of data cannot go onto a 54 MiB partition: refused before
        // the target is formatted or written.
        const QString src = HugeSource();
        QVERIFY(!src.isEmpty());
        const QString dst = TargetCopy(QStringLiteral("huge"), QStringLiteral("smaller"));
        QVERIFY(!dst.isEmpty());
        const QByteArray whole = fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("huge.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 1, -1));

        Messages messages;
        QVERIFY(!Restore(image, QStringLiteral("T:")));
        QVERIFY2(messages.HasPrefix(QStringLiteral("The partition T: is too small for this image"), 2),
                 qPrintable(messages.Dump()));
        QVERIFY(ToolCalls(m_tools).isEmpty());
        QCOMPARE(fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size()), whole);
    }

    void tooFewClustersForFat32()
    {
        // A 32 MiB partition cannot hold a FAT32 volume that drivers read as FAT32.
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        QVERIFY(!src.isEmpty());
        const QString dst = m_tmp.filePath(QStringLiteral("tiny.img"));
        QFile::remove(dst);
        {
            QFile f(dst);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(34 << 20));
        }
        const fixtures::ToolResult sf = fixtures::run(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf 'label: dos\\nstart=2048, size=65536, type=c\\n' | "
                                                                         "sfdisk -q --no-reread --no-tell-kernel '%1'")
                                                              .arg(dst)});
        QVERIFY2(sf.ok(), sf.err);
        const QByteArray whole = fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("small.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 0, -1));
        Messages messages;
        QVERIFY(!Restore(image, QStringLiteral("T:")));
        QVERIFY2(messages.Has(QStringLiteral("The partition is too small --- 65536!"), 2), qPrintable(messages.Dump()));
        QVERIFY(ToolCalls(m_tools).isEmpty());
        QCOMPARE(fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size()), whole);
    }

    void missingVolume()
    {
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        const QByteArray whole = fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("parts.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), image, 2, 100000));
        const QString third = m_tmp.filePath(QStringLiteral("parts2.bkp"));
        QVERIFY(QFile::exists(third));
        const QString moved = m_tmp.filePath(QStringLiteral("elsewhere.bin"));
        QVERIFY(QFile::rename(third, moved));

        // Giving up on the missing volume stops the restore before the target is touched.
        Messages messages;
        NextFile answers;
        QVERIFY(!Restore(image, QStringLiteral("T:"), &answers));
        QCOMPARE(answers.asked, QStringList{QStringLiteral("parts2.bkp")});
        QVERIFY2(messages.Has(QStringLiteral("User cancel restore!"), 2), qPrintable(messages.Dump()));
        QVERIFY(ToolCalls(m_tools).isEmpty());
        QCOMPARE(fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size()), whole);

        // Pointed at the volume, the restore asks again only if it must.
        NextFile found;
        found.answers = QStringList{moved, moved};
        QVERIFY2(Restore(image, QStringLiteral("T:"), &found), qPrintable(messages.Dump()));
        // The volume found before the restore is read from there, not asked for again.
        QCOMPARE(found.asked, QStringList{QStringLiteral("parts2.bkp")});
        const fixtures::ToolResult fsck = Fsck(PartitionOf(dst), m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
        QCOMPARE(Contents(PartitionOf(dst), m_tmp.path()), Contents(PartitionOf(src), m_tmp.path()));
    }

    // FAT32 increments hold the whole volume; each still names the exact
    // image it was made from. Restoring one reads no other image: a sibling
    // in the previous image's place is never looked at, nothing is asked,
    // and the volume comes back whole.
    void increments()
    {
        const QString src = fixtures::disk(QStringLiteral("fat-c4k"));
        const QString dst = TargetCopy(QStringLiteral("fat-c4k"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        Messages messages;
        const QString f = m_tmp.filePath(QStringLiteral("f.bkp"));
        const QString a1 = m_tmp.filePath(QStringLiteral("a1.bkp"));
        const QString b1 = m_tmp.filePath(QStringLiteral("b1.bkp"));
        const QString a2 = m_tmp.filePath(QStringLiteral("a2.bkp"));
        QVERIFY(Backup(QStringLiteral("S:"), f, 1, -1));
        auto headerOf = [](const QString& path) {
            ImageFile file;
            ImageRecords records;
            return file.OpenFirstVolume(path, records) == VolumeCheck::Ok ? records.header : ImageHeader();
        };
        const ImageHeader full = headerOf(f);
        QVERIFY(full.llImageId != 0);
        QVERIFY2(BackupIncrement(QStringLiteral("S:"), a1, f, full.llTime + 1000), qPrintable(messages.Dump()));
        QVERIFY2(BackupIncrement(QStringLiteral("S:"), b1, f, full.llTime + 1500), qPrintable(messages.Dump()));
        QVERIFY2(BackupIncrement(QStringLiteral("S:"), a2, a1, full.llTime + 2000), qPrintable(messages.Dump()));
        const ImageHeader first = headerOf(a1), sibling = headerOf(b1), second = headerOf(a2);
        QCOMPARE(second.wVersion, kImageVersion);
        QCOMPARE(int(second.wLevel), 2);
        QCOMPARE(first.llPrevTime, full.llTime);
        QCOMPARE(first.llPrevImageId, full.llImageId);
        QCOMPARE(sibling.llPrevImageId, full.llImageId);
        QCOMPARE(second.llPrevTime, first.llTime);
        QCOMPARE(second.llPrevImageId, first.llImageId);
        const QSet<quint64> ids{full.llImageId, first.llImageId, sibling.llImageId, second.llImageId};
        QCOMPARE(ids.size(), 4);

        QVERIFY(QFile::rename(a1, m_tmp.filePath(QStringLiteral("away.bin"))));
        QVERIFY(QFile::rename(b1, a1));
        NextFile next;
        QVERIFY2(Restore(a2, QStringLiteral("T:"), &next), qPrintable(messages.Dump()));
        QVERIFY(next.asked.isEmpty());
        const fixtures::ToolResult fsck = Fsck(PartitionOf(dst), m_tmp.path());
        QVERIFY2(fsck.ok(), fsck.out + fsck.err);
        QCOMPARE(Contents(PartitionOf(dst), m_tmp.path()), Contents(PartitionOf(src), m_tmp.path()));

        // An increment whose previous image cannot be read is not made.
        const QString gone = m_tmp.filePath(QStringLiteral("gone.bkp"));
        const QString c = m_tmp.filePath(QStringLiteral("c.bkp"));
        QVERIFY2(!BackupIncrement(QStringLiteral("S:"), c, gone, full.llTime + 3000), qPrintable(messages.Dump()));
        QVERIFY2(messages.Has(QStringLiteral("Open %1 file failed!").arg(gone), 2), qPrintable(messages.Dump()));
        QVERIFY(!QFile::exists(c));
    }

    // A later volume that is missing, cut off, of another image, or left by a
    // split backup that was stopped is found before the target is touched:
    // the question names it, after a line that says what is wrong with the
    // file found, and giving up leaves the target byte for byte as it was.
    void incompleteVolumes_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message"); // "%1": the volume, "%2": the image
        QTest::addColumn<int>("level");
        QTest::newRow("missing") << "missing" << "Can't find %1!" << 1;
        QTest::newRow("truncated") << "truncated" << "Your select image file%1 is invalide " << 1;
        QTest::newRow("of another image") << "foreign" << "%1 not the same partition backup image file of %2" << 1;
        QTest::newRow("split backup stopped") << "stopped" << "Your select image file%1 is invalide " << 1;
    }

    void incompleteVolumes()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QFETCH(int, level);
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        const QString image = m_tmp.filePath(QStringLiteral("parts.bkp"));
        QString volume = m_tmp.filePath(QStringLiteral("parts1.bkp"));
        if (damage == QLatin1String("stopped")) {
            // A stopped backup leaves no volume behind; a volume without its
            // end record, as a killed one would have left, is made by cutting
            // a finished image.
            Progress stop;
            stop.cancelAfter = 40;
            QVERIFY(!Backup(QStringLiteral("S:"), image, 2, 100000, &stop));
            QVERIFY(QDir(m_tmp.path())
                        .entryList({QStringLiteral("parts*"), QStringLiteral(".parts*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
            QVERIFY(Backup(QStringLiteral("S:"), image, 2, 100000));
            QFile f(volume);
            QVERIFY(f.resize(f.size() - kVolumeEndRecordSize));
        } else {
            QVERIFY(Backup(QStringLiteral("S:"), image, 2, 100000));
        }
        QVERIFY(QFile::exists(volume));
        if (damage == QLatin1String("missing")) {
            QVERIFY(QFile::remove(volume));
        } else if (damage == QLatin1String("truncated")) {
            QFile f(volume);
            QVERIFY(f.resize(f.size() - 1));
        } else if (damage == QLatin1String("foreign")) {
            const QString other = m_tmp.filePath(QStringLiteral("other.bkp"));
            QVERIFY(Backup(QStringLiteral("S:"), other, 2, 100000));
            QVERIFY(QFile::remove(volume));
            QVERIFY(QFile::copy(m_tmp.filePath(QStringLiteral("other1.bkp")), volume));
        }
        const Volume tv = PartitionOf(dst);
        const QByteArray before = fixtures::sha256OfRange(dst, tv.offset, tv.length);
        Messages messages;
        NextFile answers;
        QVERIFY(!Restore(image, QStringLiteral("T:"), &answers));
        QCOMPARE(answers.asked, QStringList{QFileInfo(volume).fileName()});
        QVERIFY2(messages.Has(message.contains(QLatin1String("%2")) ? message.arg(volume, image) : message.arg(volume),
                              level),
                 qPrintable(messages.Dump()));
        QVERIFY2(messages.Has(QStringLiteral("User cancel restore!"), 2), qPrintable(messages.Dump()));
        QVERIFY(ToolCalls(m_tools).isEmpty());
        QCOMPARE(fixtures::sha256OfRange(dst, tv.offset, tv.length), before);
    }

    void damagedImage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("targetUntouched");
        QTest::newRow("size one short") << "size-1" << 0 << "decompress data size != m_strDirEntry.dwFileSize!" << false;
        QTest::newRow("size one more") << "size+1" << 0 << "decompress data size != m_strDirEntry.dwFileSize!" << false;
        QTest::newRow("compressed size one short") << "size-1" << 3 << "decompress data size != m_strDirEntry.dwFileSize!" << false;
        QTest::newRow("set longer than the volume") << "setlength" << 0 << "Read file failed!" << true;
        QTest::newRow("stream cut short") << "truncate" << 0 << "Read file direntry failed!|Read file failed!" << true;
        // The decoder's reason stands beside the failure.
        QTest::newRow("bad deflate block") << "deflate" << 2 << "Decompress failed! (invalid deflate block)" << false;
    }

    void damagedImage()
    {
        QFETCH(QString, damage);
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(bool, targetUntouched);
        // Each damage twice: in an image without check values (version 4),
        // where the restore's own checks must find it, and in a checked one,
        // where the check values refuse it before the target is touched.
        for (const bool checked : {false, true}) {
            DamagedImage(damage, level, checked, checked ? QStringLiteral("Image damaged: check value mismatch in ") : message,
                         checked || targetUntouched);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void DamagedImage(const QString& damage, int level, bool checked, const QString& message, bool targetUntouched)
    {
        const QString src = fixtures::disk(QStringLiteral("fat-c512"));
        const QString dst = TargetCopy(QStringLiteral("fat-c512"), QStringLiteral("same"));
        QVERIFY(!src.isEmpty() && !dst.isEmpty());
        const QByteArray whole = fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size());
        UseDisks({src, dst}, QStringLiteral("S=0:1,T=1:1"));
        QFile::remove(QDir(m_tools).filePath(QStringLiteral("calls.txt")));
        const QString image = m_tmp.filePath(QStringLiteral("damaged.bkp"));
        if (!checked)
            qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
        const bool made = Backup(QStringLiteral("S:"), image, level, -1);
        qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
        QVERIFY(made);

        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        // HELLO.TXT: 18 bytes, stored raw right after its entry.
        const int entry = bytes.indexOf(QByteArray("HELLO   TXT"));
        QVERIFY(entry > 0);
        if (damage == QLatin1String("size-1") || damage == QLatin1String("size+1")) {
            const char size = damage == QLatin1String("size-1") ? 17 : 19;
            QVERIFY(PatchFile(image, entry + 28, QByteArray(1, size)));
        } else if (damage == QLatin1String("deflate")) {
            // The first byte of random-300k.bin's deflate stream: a block of the reserved type.
            int random = -1;
            for (int at = bytes.indexOf(QByteArray("RANDOM~1BIN")); at >= 0 && random < 0;
                 at = bytes.indexOf(QByteArray("RANDOM~1BIN"), at + 1))
                if (bytes.mid(at + 28, 4) == QByteArray::fromHex("00b00400"))
                    random = at;
            QVERIFY(random > 0);
            QVERIFY(PatchFile(image, random + 32 + kDataSetHeaderSize, QByteArray(1, char(0xFF))));
        } else if (damage == QLatin1String("setlength")) {
            // The data-set header after the entry claims more than the volume holds.
            QVERIFY(PatchFile(image, entry + 32 + 1, QByteArray::fromHex("00000000ff000000")));
        } else {
            // Keep the end record but lose the stream's tail.
            const QByteArray end = bytes.right(85);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(bytes.size() - 85 - 4096));
            QVERIFY(f.seek(f.size()));
            QVERIFY(f.write(end) == 85);
            f.close();
        }
        Messages messages;
        QVERIFY(!Restore(image, QStringLiteral("T:")));
        bool said = false;
        for (const QString& m : message.split(QLatin1Char('|')))
            said = said || (checked ? messages.HasPrefix(m, 2) : messages.Has(m, 2));
        QVERIFY2(said, qPrintable(messages.Dump()));
        if (targetUntouched) {
            QVERIFY(ToolCalls(m_tools).isEmpty());
            QCOMPARE(fixtures::sha256OfRange(dst, 0, QFileInfo(dst).size()), whole);
        }
    }
};

QTEST_GUILESS_MAIN(TestFatRestore)
#include "tst_fatrestore.moc"
