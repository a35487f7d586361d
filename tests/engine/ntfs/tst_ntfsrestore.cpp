// NTFS restore, judged by independent tools: real volumes made by mkntfs and
// ntfs-3g are backed up, restored onto a partition of another disk image and
// checked with ntfsfix, ntfsresize, ntfscat and an ntfs-3g mount. Chains of
// images are in tst_ntfsrestore_chain, damaged images and targets in
// tst_ntfsrestore_faults (each binary runs alongside the others).

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QtTest>
#include <QtEndian>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "disk/volumedevice.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/datasetprefetch.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/ntfs/resbitmap.h"
#include "engine/ntfs/resfilerecord.h"
#include "ondisk/runlist.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "engine/wantedimage.h"
#include "ntfsrestore_helpers.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "testenv.h"
#include "skip.h"

using namespace ntfsrestoretest;

class TstNtfsRestore : public QObject
{
    Q_OBJECT
private slots:
    void bitmap();
    void mftZone_data();
    void mftZone();
    void restore_data();
    void restore();
    void exclude_data();
    void exclude();
    void version3();
    void bootCode();
    void unformatted();
    void pageFile();
    void checkFails();
    void version3Extents();
};

void TstNtfsRestore::bitmap()
{
    CResBitmap b;
    QCOMPARE(b.Init(100, 512), 0);
    QCOMPARE(b.BufferSize(), 512u);
    QCOMPARE(b.Length(), 16u);
    QVERIFY(!b.Test(99));
    QVERIFY(b.Test(100) && b.Test(127));
    QVERIFY(!b.Test(128));
    b.SetRange(3, 20);
    QCOMPARE(b.CountSet(0, 100), qint64(20));
    QVERIFY(b.Test(3) && b.Test(22) && !b.Test(23) && !b.Test(2));
    QVERIFY(!b.IsFree(20, 5));
    QVERIFY(b.IsFree(23, 77));
    QVERIFY(!b.IsFree(23, 78)); // past the last cluster
}

void TstNtfsRestore::mftZone_data()
{
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<qint64>("mft");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<int>("cluster");
    QTest::addColumn<qint64>("low");
    const qint64 G = 1LL << 30;
    const qint64 M = 1LL << 20;
    // 100 GiB, 256 MiB of MFT, 60 GiB used: zone V/8, reserve capped at 4,096 clusters.
    QTest::newRow("100 GiB") << 100 * G << 256 * M << 40 * G << 4096 << qint64(4 + 65536 + 4096 + 1);
    // Nearly full source: the reserve is what was free.
    QTest::newRow("full source") << 100 * G << 256 * M << 8 * M << 4096 << qint64(4 + 65536 + 2048 + 1);
    // A large MFT takes the next zone: V/4.
    QTest::newRow("quarter zone") << 1 * G << 200 * M << 1 * G << 4096 << qint64(4 + 51200 + 4096 + 1);
    QTest::newRow("512-byte clusters") << 64 * M << qint64(256 * 1024) << 32 * M << 512 << qint64(32 + 512 + 4096 + 1);
    QTest::newRow("more than half") << 64 * M << 33 * M << qint64(0) << 4096 << qint64(-1);
}

void TstNtfsRestore::mftZone()
{
    QFETCH(qint64, volume);
    QFETCH(qint64, mft);
    QFETCH(qint64, freeBytes);
    QFETCH(int, cluster);
    QFETCH(qint64, low);
    QCOMPARE(ClusterAllocator::MftZoneEnd(volume, mft, freeBytes, quint32(cluster)), low);
}

// `cap`: the read-ahead held to that many bytes, less than any large set of
// the image. Every such set then goes past the cap, which only a set held
// alone, or the one that brings the lookahead level with a restore ahead of
// it, may do: sets are still read ahead, and the restore still ends.
void TstNtfsRestore::restore_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("split");
    QTest::addColumn<qint64>("cap");
    QTest::newRow("c4096 store same") << "ntfs-c4096" << "blank-same-ntfs-c4096" << 0 << qint64(-1) << qint64(0);
    QTest::newRow("c4096 fast larger") << "ntfs-c4096" << "blank-larger-ntfs-c4096" << 1 << qint64(-1) << qint64(0);
    QTest::newRow("c2048 normal split") << "ntfs-c2048" << "blank-same-ntfs-c2048" << 2 << qint64(300000) << qint64(0);
    QTest::newRow("c1024 high split") << "ntfs-c1024" << "blank-larger-ntfs-c1024" << 3 << qint64(700000) << qint64(0);
    QTest::newRow("c512 store split") << "ntfs-c512" << "blank-same-ntfs-c512" << 0 << qint64(500000) << qint64(0);
    QTest::newRow("rich fast split") << "ntfs-rich" << "blank-same-ntfs-rich" << 1 << qint64(1 << 20) << qint64(0);
    QTest::newRow("rich store larger") << "ntfs-rich" << "blank-larger-ntfs-rich" << 0 << qint64(-1) << qint64(0);
    QTest::newRow("mftlist normal") << "ntfs-mftlist" << "blank-same-ntfs-mftlist" << 2 << qint64(-1) << qint64(0);
    for (int level : {0, 1, 2})
        QTest::addRow("rich level %d, read-ahead held to 64 KiB", level)
            << "ntfs-rich" << "blank-same-ntfs-rich" << level << qint64(-1) << qint64(64 << 10);
}

void TstNtfsRestore::restore()
{
    QFETCH(QString, fixture);
    QFETCH(QString, target);
    QFETCH(int, level);
    QFETCH(qint64, split);
    QFETCH(qint64, cap);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), fixture, target, &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, level, split, QString(), 1700000000000LL), qPrintable(log.Dump()));
    const qint64 end = d.dp.start + d.dp.length;
    const qint64 diskSize = QFileInfo(d.dst).size();
    const QByteArray before = fixtures::sha256OfRange(d.dst, 0, d.dp.start);
    const QByteArray tail = fixtures::sha256OfRange(d.dst, end, diskSize - end);
    const qint64 aheadBefore = DataSetPrefetch::SetsHandedOut();
    if (cap > 0)
        qputenv("TAMSOR_TEST_READAHEAD_CAP", QByteArray::number(cap));
    DataSetPrefetch::ResetPeakHeld();
    const bool restored = Restore(image);
    qunsetenv("TAMSOR_TEST_READAHEAD_CAP");
    QVERIFY2(restored, qPrintable(log.Dump()));
    // Sets were tested (and decompressed) ahead on the worker threads, at
    // every level (the judging below shows they landed where they belong).
    QVERIFY(DataSetPrefetch::SetsHandedOut() > aheadBefore);
    if (cap > 0)
        QVERIFY(DataSetPrefetch::PeakHeld() > cap);
    QCOMPARE(fixtures::sha256OfRange(d.dst, 0, d.dp.start), before);
    QCOMPARE(fixtures::sha256OfRange(d.dst, end, diskSize - end), tail);
    QCOMPARE(QFileInfo(d.dst).size(), diskSize);
    JudgeRestore(dir.path(), d);
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

// MFT references of the entries in the $INDEX_ROOT of folder `inode` of a
// bare NTFS volume file: in a large folder these separate the leaves.
QList<qint32> RootEntries(const QString& vol, qint64 inode)
{
    QList<qint32> out;
    QFile f(vol);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QByteArray boot = f.read(512);
    ntfs::BootSector bs;
    if (!ntfs::ParseBootSector(reinterpret_cast<const uchar*>(boot.constData()), 512, &bs))
        return out;
    f.seek(bs.mftLcn * bs.clusterSize);
    QByteArray rec0 = f.read(1024);
    ntfs::ApplyFixups(reinterpret_cast<uchar*>(rec0.data()), 1024);
    ntfs::FileRecord fr0(rec0.data(), 1024);
    ntfs::Attribute data;
    QVector<RunPair> runs;
    if (!ntfs::FindAttribute(fr0, ntfs::kAttrData, &data) || !DecodeRunList(data, RunListTolerance::Strict, runs, 0))
        return out;
    qint64 cluster = inode * 1024 / bs.clusterSize;
    qint64 pos = -1;
    for (const RunPair& r : runs) {
        if (cluster < r.length) {
            pos = (r.lcn + cluster) * bs.clusterSize + (inode * 1024) % bs.clusterSize;
            break;
        }
        cluster -= r.length;
    }
    f.seek(pos);
    QByteArray rec = f.read(1024);
    ntfs::ApplyFixups(reinterpret_cast<uchar*>(rec.data()), 1024);
    ntfs::FileRecord fr(rec.data(), 1024);
    ntfs::Attribute root;
    ntfs::IndexRoot ir;
    if (!ntfs::FindAttribute(fr, ntfs::kAttrIndexRoot, &root) || !ntfs::ParseIndexRoot(root.value(), root.valueLength(), &ir))
        return out;
    ntfs::IndexEntryWalker w(root.value(), root.valueLength(), ntfs::ir::Header, ir.header);
    ntfs::IndexEntry e;
    qint64 sub = -1;
    while (w.Next(&e)) {
        if (!e.isEnd() && e.subNodeVcn >= 0)
            out << qint32(ntfs::RefNumber(e.mftRef));
        if (e.isEnd())
            sub = e.subNodeVcn;
    }
    // ntfs-3g keeps only the end entry in the root; the separators then lie
    // in the node below it.
    ntfs::Attribute alloc;
    if (!out.isEmpty() || sub < 0 || !ntfs::FindAttribute(fr, ntfs::kAttrIndexAllocation, &alloc)
        || !DecodeRunList(alloc, RunListTolerance::Strict, runs, quint32(inode)))
        return out;
    qint64 offset = sub * (ir.blockSize >= bs.clusterSize ? bs.clusterSize : 512);
    for (const RunPair& r : runs) {
        const qint64 bytes = r.length * bs.clusterSize;
        if (offset < bytes) {
            f.seek(r.lcn * bs.clusterSize + offset);
            QByteArray block = f.read(ir.blockSize);
            ntfs::ApplyFixups(reinterpret_cast<uchar*>(block.data()), ir.blockSize);
            ntfs::IndexBlock ib;
            if (!ntfs::ParseIndexBlock(reinterpret_cast<const uchar*>(block.constData()), ir.blockSize, &ib))
                return out;
            ntfs::IndexEntryWalker bw(reinterpret_cast<const uchar*>(block.constData()), ir.blockSize,
                                      ntfs::ib::Header, ib.header);
            while (bw.Next(&e))
                if (!e.isEnd() && e.subNodeVcn >= 0)
                    out << qint32(ntfs::RefNumber(e.mftRef));
            return out;
        }
        offset -= bytes;
    }
    return out;
}

void TstNtfsRestore::exclude_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("separators");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("files and a folder") << QStringList{"/hello.txt", "/data/random-1m.bin", "/dir", "/many/entry-0150.txt"}
                                        << false << QString("ntfs-c4096");
    QTest::newRow("separators of a large folder") << QStringList{"/many/entry-0001.txt", "/many/entry-0002.txt"} << true
                                                  << QString("ntfs-c4096");
    // A file whose name lies in an extension record goes with its folder.
    QTest::newRow("folders of files in several records") << QStringList{"/frag", "/fill"} << false << QString("ntfs-rich");
}

// Files and a folder left out: gone from the MFT bitmap and from their
// folders' indexes, everything else intact.
void TstNtfsRestore::exclude()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, separators);
    QFETCH(QString, fixture);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), fixture, QStringLiteral("blank-same-") + fixture, &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700000200000LL), qPrintable(log.Dump()));
    const QString srcVol = dir.path() + QStringLiteral("/src.ntfs");
    QVERIFY(fixtures::extractPartition(d.src, d.sp, srcVol));
    const QList<fixtures::FileEntry> all = fixtures::entries(d.src, 1);
    QList<qint32> excluded;
    if (separators) {
        qint64 many = 0;
        for (const fixtures::FileEntry& f : all)
            if (f.path == QLatin1String("/many"))
                many = f.inode;
        const QList<qint32> refs = RootEntries(srcVol, many);
        QVERIFY2(refs.size() >= 2, qPrintable(QStringLiteral("root entries: %1 of record %2").arg(refs.size()).arg(many)));
        // Every other separator, so that some leaves lose their last entry.
        for (int i = 0; i < refs.size(); i += 2)
            excluded << refs[i];
    }
    for (const fixtures::FileEntry& f : all)
        if (paths.contains(f.path))
            excluded << qint32(f.inode);
    QStringList gone;
    QList<fixtures::FileEntry> kept;
    for (const fixtures::FileEntry& f : all) {
        bool drop = excluded.contains(qint32(f.inode)) && f.kind != QLatin1String("stream");
        for (const QString& p : paths)
            if (f.path.startsWith(p + QLatin1Char('/')))
                drop = true;
        if (drop)
            gone << f.path;
        else
            kept << f;
    }
    basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
    r.SetExcludeList(excluded);
    QVERIFY2(r.RestorePartition(), qPrintable(log.Dump()));
    const QString vol = dir.path() + QStringLiteral("/vol.ntfs");
    QVERIFY(fixtures::extractPartition(d.dst, d.dp, vol));
    QStringList expected;
    // Folders that lost entries have smaller indexes; files are compared.
    for (const QString& line : Listing(srcVol, QString(), true)) {
        const QString path = line.section(QLatin1Char('|'), 1, 1);
        bool drop = false;
        for (const QString& g : gone)
            if (path == g || path.startsWith(g + QLatin1String(" ")) || path.startsWith(g + QLatin1String(":")))
                drop = true;
        // Also what the manifest does not list below a left-out folder.
        for (const QString& p : paths)
            if (path.startsWith(p + QLatin1Char('/')))
                drop = true;
        if (!drop)
            expected << line;
    }
    expected.sort();
    QVERIFY2(!log.Contains(QStringLiteral("still lists")), qPrintable(log.Dump()));
    // The left-out records are free in the MFT's bitmap.
    fixtures::ToolResult ils = fixtures::run(QStringLiteral("ils"), {QStringLiteral("-a"), vol});
    QVERIFY(ils.ok());
    QSet<qint32> allocated;
    for (const QByteArray& line : ils.out.split('\n'))
        allocated.insert(line.split('|').value(0).toInt());
    QVERIFY(allocated.size() > 50);
    for (qint32 n : std::as_const(excluded))
        QVERIFY2(!allocated.contains(n), qPrintable(QString::number(n)));
    Judge(vol, kept, expected, QString(), true);
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

// An image with the version-3 rules (no attribute extents, no root-only page
// file rule on this volume) restores the same.
void TstNtfsRestore::version3()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c2048"), QStringLiteral("blank-larger-ntfs-c2048"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/v3.bkp");
    QVERIFY2(Backup(image, 0, 2, -1, QString(), 1700000300000LL, 3), qPrintable(log.Dump()));
    {
        // This volume has no attribute extents and no page file, so its
        // version-3 image differs from the version-4 one in the number only.
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray("\x00\x03", 2));
    }
    {
        ImageFile f;
        QVERIFY(f.Open(image, ImageOpenRead));
        ImageHeader h;
        f.ReadHeader(h);
        QCOMPARE(int(h.wVersion), 3);
    }
    QVERIFY2(Restore(image), qPrintable(log.Dump()));
    JudgeRestore(dir.path(), d);
}

// When the format fails, the image's own boot sector is written with the
// target's size and the new places of the MFT and its mirror.
void TstNtfsRestore::unformatted()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c2048"), QStringLiteral("blank-larger-ntfs-c2048"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700000700000LL), qPrintable(log.Dump()));
    const QString tools =
        ToolDir(dir.path(), QStringLiteral("mkntfs"), {QStringLiteral("ntfsfix"), QStringLiteral("losetup")});
    QVERIFY(!tools.isEmpty());
    const bool ok = Restore(image, tools);
    QVERIFY2(ok, qPrintable(log.Dump()));
    QVERIFY2(log.Contains(QStringLiteral("Format partition T: failed!")), qPrintable(log.Dump()));
    JudgeRestore(dir.path(), d);
    QFile v(dir.path() + QStringLiteral("/vol.ntfs"));
    QVERIFY(v.open(QIODevice::ReadOnly));
    const QByteArray boot = v.read(512);
    ntfs::BootSector bs;
    QVERIFY(ntfs::ParseBootSector(reinterpret_cast<const uchar*>(boot.constData()), 512, &bs));
    QCOMPARE(bs.totalSectors, d.dp.length / 512 - 1);
}

// The root's pagefile.sys keeps its clusters but not its contents; a file of
// that name in another folder is an ordinary file.
void TstNtfsRestore::pageFile()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    fixtures::ToolResult lo = fixtures::run(QStringLiteral("losetup"),
        {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-o"), QString::number(d.sp.start),
         QStringLiteral("--sizelimit"), QString::number(d.sp.length), d.src});
    if (!lo.ok())
        TAMSOR_SKIP_MISSING("no loop devices here");
    const QString loop = QString::fromUtf8(lo.out.trimmed());
    const QString mnt = dir.path() + QStringLiteral("/mnt");
    QDir().mkpath(mnt);
    bool filled = fixtures::run(QStringLiteral("ntfs-3g"), {loop, mnt}).ok();
    if (filled) {
        filled = fixtures::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
            QStringLiteral("set -e; cd '%1'; head -c 307200 /dev/urandom > pagefile.sys; mkdir -p other;"
                           "head -c 204800 /dev/urandom > other/PAGEFILE.SYS; head -c 100000 /dev/urandom > hiberfil.sys;"
                           "sync").arg(mnt)}).ok();
        fixtures::run(QStringLiteral("umount"), {mnt});
    }
    fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    if (!filled)
        TAMSOR_SKIP_MISSING("cannot write through ntfs-3g here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700000800000LL), qPrintable(log.Dump()));
    QVERIFY2(Restore(image), qPrintable(log.Dump()));
    JudgeRestore(dir.path(), d);
    const QString vol = dir.path() + QStringLiteral("/vol.ntfs");
    const QString srcVol = dir.path() + QStringLiteral("/src.ntfs");
    auto cat = [](const QString& v, const QString& path) {
        return fixtures::run(QStringLiteral("ntfscat"), {v, path}).out;
    };
    QCOMPARE(cat(vol, QStringLiteral("/other/PAGEFILE.SYS")), cat(srcVol, QStringLiteral("/other/PAGEFILE.SYS")));
    QCOMPARE(cat(vol, QStringLiteral("/pagefile.sys")).size(), 307200);
    QVERIFY(cat(vol, QStringLiteral("/pagefile.sys")) != cat(srcVol, QStringLiteral("/pagefile.sys")));
    QCOMPARE(cat(vol, QStringLiteral("/hiberfil.sys")).size(), 100000);
    QVERIFY(QFileInfo(image).size() < 4 * 1024 * 1024 + 300000);
}

// The end of the job is signalled before the disk check. A check that finds
// faults fails the restore, with what the checker said; the volume itself
// is left as the checker found it.
void TstNtfsRestore::checkFails()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 0, -1, QString(), 1700000900000LL), qPrintable(log.Dump()));
    const QString tools =
        ToolDir(dir.path(), QStringLiteral("ntfsfix"), {QStringLiteral("mkntfs"), QStringLiteral("losetup")});
    QVERIFY(!tools.isEmpty());
    {
        QFile checker(tools + QStringLiteral("/ntfsfix"));
        QVERIFY(checker.open(QIODevice::WriteOnly | QIODevice::Truncate));
        checker.write("#!/bin/sh\necho 'Mounting volume... OK'\necho 'Checking the alternate boot sector... BAD'\n"
                      "exit 1\n");
    }
    struct Order : basetest::JobWatcher {
        QStringList order;
        void Attach(EngineJob* job) override
        {
            m_conns << QObject::connect(job, &EngineJob::sigEnd, job, [this] { order << QStringLiteral("end"); },
                                        Qt::DirectConnection);
            m_conns << QObject::connect(job, &EngineJob::sigProcState, job, [this](QString state) { order << state; },
                                        Qt::DirectConnection);
        }
    } watch;
    const bool ok = Restore(image, tools);
    const QStringList order = watch.order;
    if (fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-f")}).ok()) {
        QVERIFY2(!ok, qPrintable(log.Dump()));
        QVERIFY2(log.Has(QStringLiteral("Check partition T: failed!"), 2), qPrintable(log.Dump()));
        QVERIFY2(log.Has(QStringLiteral("ntfsfix: Checking the alternate boot sector... BAD"), 1), qPrintable(log.Dump()));
        QCOMPARE(log.lines.last().text, QStringLiteral("Partition T: was restored, but its file system check failed!"));
        QCOMPARE(log.lines.last().level, 2);
    } else {
        // The check cannot run here: a warning, and the restore stands.
        QVERIFY2(ok, qPrintable(log.Dump()));
        QVERIFY2(log.Has(QStringLiteral("Partition T: was restored but not checked: no loop device could be set up "
                                        "for it"), 1),
                 qPrintable(log.Dump()));
    }
    QVERIFY2(log.Contains(QStringLiteral("Format partition T: success!")), qPrintable(log.Dump()));
    const int end = order.indexOf(QStringLiteral("end"));
    QVERIFY(end >= 0);
    QVERIFY(end < order.indexOf(QStringLiteral("Checking partition ... !")));
    QCOMPARE(order.last(), QStringLiteral("Finishing restore partition"));
    JudgeRestore(dir.path(), d);
}

// Asked to rewrite the disk's boot code: written from the image's saved first
// sector (the partition table stays). A saved sector that is not 512 bytes
// is refused before the format, the target untouched; a disk that refuses
// the write fails the job after the restore, saying that the partition was
// restored but its boot code was not written.
void TstNtfsRestore::bootCode()
{
    for (const QString& kind :
         {QStringLiteral("written"), QStringLiteral("short sector"), QStringLiteral("write fails")}) {
        QTemporaryDir dir;
        Disks d;
        if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
            TAMSOR_SKIP_MISSING("fixtures cannot be built here");
        basetest::LogCatcher log;
        const QString image = dir.path() + QStringLiteral("/full.bkp");
        const bool whole = kind != QLatin1String("short sector");
        const QByteArray mbr = whole ? QByteArray(440, '\xB7') + QByteArray(72, 0) : QByteArray(100, '\xB7');
        QVERIFY2(Backup(image, 0, 0, -1, QString(), 1700000500000LL, kImageVersion, mbr), qPrintable(log.Dump()));
        const qint64 diskSize = QFileInfo(d.dst).size();
        const QByteArray diskBefore = fixtures::sha256OfRange(d.dst, 0, diskSize);
        QFile disk(d.dst);
        QVERIFY(disk.open(QIODevice::ReadOnly));
        const QByteArray before = disk.read(512);
        disk.close();
        if (kind == QLatin1String("write fails"))
            qputenv("TAMSOR_TEST_DISK_WRITE_FAILS", "1");
        bool ok = false;
        {
            basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, true, nullptr);
            ok = r.RestorePartition();
        }
        qunsetenv("TAMSOR_TEST_DISK_WRITE_FAILS");
        QVERIFY(disk.open(QIODevice::ReadOnly));
        const QByteArray after = disk.read(512);
        disk.close();
        if (kind == QLatin1String("written")) {
            QVERIFY2(ok, qPrintable(log.Dump()));
            QCOMPARE(after.left(440), mbr.left(440));
            QCOMPARE(after.mid(440), before.mid(440));
            QVERIFY(!log.Contains(QStringLiteral("Restore MBR failed!")));
        } else if (kind == QLatin1String("short sector")) {
            QVERIFY(!ok);
            QVERIFY2(log.Has(QStringLiteral("The image %1 holds no whole first disk sector (100 bytes): its boot code "
                                            "cannot be restored!")
                                 .arg(image),
                             2),
                     qPrintable(log.Dump()));
            QVERIFY(!log.Contains(QStringLiteral("Format partition")));
            QCOMPARE(fixtures::sha256OfRange(d.dst, 0, diskSize), diskBefore);
        } else {
            QVERIFY(!ok);
            QCOMPARE(after, before);
            QVERIFY2(log.Has(QStringLiteral("Restore MBR failed! (Input/output error)"), 2), qPrintable(log.Dump()));
            QCOMPARE(log.lines.last().text,
                     QStringLiteral("The partition T: was restored, but its boot code was not written!"));
            QCOMPARE(log.lines.last().level, 2);
            // Restored whole: only the boot code is missing.
            QVERIFY(!log.Contains(QStringLiteral("is now incomplete")));
            JudgeRestore(dir.path(), d);
        }
    }
}

// A version-3 image of a volume with attribute lists: the extents the image
// never held come back as zeros with a warning, and the volume stays sound.
void TstNtfsRestore::version3Extents()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-rich"), QStringLiteral("blank-same-ntfs-rich"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString v4 = dir.path() + QStringLiteral("/v4.bkp");
    const QString v3 = dir.path() + QStringLiteral("/v3.bkp");
    QVERIFY2(Backup(v4, 0, 0, -1, QString(), 1700000600000LL, 4), qPrintable(log.Dump()));
    int dropped = 0;
    QVERIFY(basetest::WriteVersion3(v4, v3, &dropped));
    QVERIFY(dropped > 0);
    QVERIFY2(Restore(v3), qPrintable(log.Dump()));
    QVERIFY2(log.Contains(QStringLiteral("is not stored in this image"), 1), qPrintable(log.Dump()));
    const QString vol = dir.path() + QStringLiteral("/vol.ntfs");
    QVERIFY(fixtures::extractPartition(d.dst, d.dp, vol));
    // The files with attribute lists keep names, sizes and times but lose the
    // clusters of their extents; /fill is a folder whose index has extents.
    const QStringList lists = fixtures::tagged(d.src, 1, QStringLiteral("attrlist"));
    const QString fill = QStringLiteral("/fill/");
    QList<fixtures::FileEntry> kept;
    for (const fixtures::FileEntry& f : fixtures::entries(d.src, 1))
        if (!lists.contains(f.path) && !f.path.startsWith(fill))
            kept << f;
    const QString srcVol = dir.path() + QStringLiteral("/src.ntfs");
    QVERIFY(fixtures::extractPartition(d.src, d.sp, srcVol));
    Judge(vol, kept, Listing(srcVol, fill), fill);
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

QTEST_GUILESS_MAIN(TstNtfsRestore)
#include "tst_ntfsrestore.moc"
