// NTFS restore, judged by independent tools: real volumes made by mkntfs and
// ntfs-3g are backed up, restored onto a partition of another disk image and
// checked with ntfsfix, ntfsresize, ntfscat and an ntfs-3g mount.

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
#include "engine/sigmessage.h"
#include "engine/wantedimage.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "testenv.h"
#include "skip.h"

namespace {

QByteArray Sha(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// Full or incremental backup of S: into `path`.
bool Backup(const QString& path, int level, int compress, qint64 split, const QString& prev, qint64 chain,
            int version = kImageVersion, const QByteArray& mbr = QByteArray(512, 0))
{
    return basetest::BackupNtfs(path, {level, compress, split, prev, chain, version, 4, mbr});
}

struct Disks {
    QString src, dst;
    fixtures::Partition sp, dp;
};

bool SetUp(const QString& dir, const QString& fixture, const QString& target, Disks* out)
{
    const QString s = fixtures::disk(fixture);
    const QString t = fixtures::disk(target);
    if (s.isEmpty() || t.isEmpty())
        return false;
    out->src = fixtures::copyTo(s, dir, QStringLiteral("src.img"));
    out->dst = fixtures::copyTo(t, dir, QStringLiteral("dst.img"));
    if (out->src.isEmpty() || out->dst.isEmpty())
        return false;
    out->sp = fixtures::partition(out->src, 1);
    out->dp = fixtures::partition(out->dst, 1);
    qputenv("TAMSOR_DISKS", QFile::encodeName(out->src + QLatin1Char(':') + out->dst));
    qputenv("TAMSOR_LETTERS", "S=0:1,T=1:1");
    PlatReloadDisks();
    return true;
}

// Names, record numbers, sizes and the four times of every user file, as
// sleuthkit reads them (system files differ with the target's size).
QStringList Listing(const QString& vol, const QString& skip = QString(), bool files = false)
{
    fixtures::ToolResult fls = fixtures::run(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-m"),
                                                                     QStringLiteral("/"), vol});
    QStringList out;
    for (const QString& line : QString::fromUtf8(fls.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() < 11 || f[1].startsWith(QLatin1String("/$")))
            continue;
        if (!skip.isEmpty() && f[1].startsWith(skip))
            continue;
        if (files && f[3].startsWith(QLatin1String("d/")))
            continue;
        out << line;
    }
    out.sort();
    return out;
}

// Judges the restored partition (extracted to `vol`) against the source's
// manifest and listing.
void Judge(const QString& vol, const QList<fixtures::FileEntry>& files, const QStringList& sourceListing,
           const QString& skip = QString(), bool onlyFiles = false)
{
    fixtures::ToolResult fix = fixtures::run(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), vol});
    QVERIFY2(fix.ok(), fix.out + fix.err);
    QVERIFY2(fix.out.contains("Checking the alternate boot sector... OK"), fix.out);
    fixtures::ToolResult rs = fixtures::run(QStringLiteral("ntfsresize"),
                                            {QStringLiteral("-i"), QStringLiteral("-f"), QStringLiteral("-P"), vol});
    QVERIFY2(rs.ok(), rs.out + rs.err);
    QVERIFY(sourceListing.size() >= 5);
    QCOMPARE(Listing(vol, skip, onlyFiles), sourceListing);
    // The volume is judged as the restore left it: a volume still marked for a
    // check would be refused by the readers below.
    for (const fixtures::FileEntry& f : files) {
        if (f.kind == QLatin1String("dir"))
            continue;
        QStringList args;
        QString path = f.path;
        if (f.kind == QLatin1String("stream")) {
            const int colon = path.lastIndexOf(QLatin1Char(':'));
            args << QStringLiteral("-a") << QStringLiteral("0x80") << QStringLiteral("-n") << path.mid(colon + 1);
            path = path.left(colon);
        }
        args << vol << path;
        fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), args);
        QVERIFY2(cat.ok(), qPrintable(f.path + QStringLiteral(": ") + QString::fromUtf8(cat.err)));
        QCOMPARE(qint64(cat.out.size()), f.size);
        QVERIFY2(Sha(cat.out) == f.sha256, qPrintable(f.path));
    }
    // An ntfs-3g mount lists every entry cleanly.
    if (::geteuid() == 0 && QFile::exists(QStringLiteral("/dev/fuse"))) {
        const QString mnt = vol + QStringLiteral(".mnt");
        QDir().mkpath(mnt);
        fixtures::ToolResult m = fixtures::run(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro"), vol, mnt});
        QVERIFY2(m.ok(), m.err);
        QStringList findArgs{mnt};
        if (!skip.isEmpty()) {
            QString pruned = mnt + skip;
            if (pruned.endsWith(QLatin1Char('/')))
                pruned.chop(1);
            findArgs << QStringLiteral("(") << QStringLiteral("-path") << pruned << QStringLiteral("-print")
                     << QStringLiteral("-prune") << QStringLiteral(")") << QStringLiteral("-o") << QStringLiteral("-print");
        }
        fixtures::ToolResult ls = fixtures::run(QStringLiteral("find"), findArgs);
        fixtures::run(QStringLiteral("umount"), {mnt});
        QVERIFY2(ls.ok(), ls.err);
        for (const fixtures::FileEntry& f : files) {
            if (f.kind == QLatin1String("stream") || (!skip.isEmpty() && f.path.startsWith(skip)))
                continue;
            QVERIFY2(ls.out.contains((mnt + f.path).toUtf8()), qPrintable(f.path));
        }
    }
}

// Extracts the restored and the source partition into `dir` (vol.ntfs and
// src.ntfs) and judges the first against the whole of the second.
void JudgeRestore(const QString& dir, const Disks& d)
{
    const QString vol = dir + QStringLiteral("/vol.ntfs");
    const QString srcVol = dir + QStringLiteral("/src.ntfs");
    QVERIFY(fixtures::extractPartition(d.dst, d.dp, vol));
    QVERIFY(fixtures::extractPartition(d.src, d.sp, srcVol));
    Judge(vol, fixtures::entries(d.src, 1), Listing(srcVol));
}

// Restores `image` onto T:, with the tools of the folder `tools` when given.
bool Restore(const QString& image, const QString& tools = QString())
{
    if (!tools.isEmpty())
        qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    CPartNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
    const bool ok = r.RestorePartition();
    qunsetenv("TAMSOR_TOOL_DIR");
    return ok;
}

// Restores `image` onto T:, answering the question for a file with `answer`
// (relative to `dir`; empty gives up). The questions land in `answers`.
bool RestoreAnswering(const QString& image, const QString& dir, const QString& answer, basetest::Answers* answers)
{
    answers->answers << (answer.isEmpty() ? answer : dir + QLatin1Char('/') + answer);
    CPartNtfsRestore r(image, QStringLiteral("T:"), nullptr, basetest::AnswerNextFile, false, answers);
    return r.RestorePartition();
}

// A folder for TAMSOR_TOOL_DIR: `failing` is a tool that always fails, the
// `real` ones are the system's.
QString ToolDir(const QString& dir, const QString& failing, const QStringList& real)
{
    const QString tools = dir + QStringLiteral("/tools");
    QDir().mkpath(tools);
    QFile fake(tools + QLatin1Char('/') + failing);
    if (!fake.open(QIODevice::WriteOnly))
        return QString();
    fake.write("#!/bin/sh\nexit 1\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& tool : real) {
        const QString found = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                                    QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        if (!found.isEmpty())
            QFile::link(found, tools + QLatin1Char('/') + tool);
    }
    return tools;
}

// Gives up after about a megabyte of work.
int CancelHalfway(qint64 bytes, void*)
{
    static qint64 done = 0;
    done += bytes;
    return done > (1 << 20) ? -1 : 0;
}

} // namespace

class TstNtfsRestore : public QObject
{
    Q_OBJECT
private slots:
    void bitmap();
    void mftZone_data();
    void mftZone();
    void restore_data();
    void restore();
    void chain_data();
    void chain();
    void exclude_data();
    void exclude();
    void version3();
    void bootCode();
    void unformatted();
    void pageFile();
    void checkFails();
    void version3Extents();
    void badInput_data();
    void badInput();
    void damagedLargeSet_data();
    void damagedLargeSet();
    void incompleteChain_data();
    void incompleteChain();
    void siblingIncrement_data();
    void siblingIncrement();
    void targetFaults_data();
    void targetFaults();
    void lockedThroughCheck();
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

void TstNtfsRestore::chain_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("split");
    QTest::newRow("store") << 0 << qint64(-1);
    QTest::newRow("fast split") << 1 << qint64(400000);
    QTest::newRow("normal") << 2 << qint64(-1);
    QTest::newRow("high split") << 3 << qint64(250000);
}

// Full image and two increments with real changes between them: the newest
// copy of every record wins, and the restored volume is the last state (the
// second change set takes a file from two names to one).
void TstNtfsRestore::chain()
{
    QFETCH(int, level);
    QFETCH(qint64, split);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-larger-ntfs-c4096"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const qint64 chain = 1700000100000LL;
    const QString full = dir.path() + QStringLiteral("/full.bkp");
    const QString inc1 = dir.path() + QStringLiteral("/inc1.bkp");
    const QString inc2 = dir.path() + QStringLiteral("/inc2.bkp");
    QVERIFY2(Backup(full, 0, level, split, QString(), chain), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 1));
    QVERIFY2(Backup(inc1, 1, level, split, full, chain), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 2));
    QVERIFY2(Backup(inc2, 2, (level + 1) % 4, split, inc1, chain), qPrintable(log.Dump()));
    QVERIFY2(Restore(inc2), qPrintable(log.Dump()));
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
    CPartNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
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
    QStringList order;
    auto c1 = QObject::connect(g_SigMessage, &SigMessage::sigEnd, g_SigMessage, [&] { order << QStringLiteral("end"); },
                               Qt::DirectConnection);
    auto c2 = QObject::connect(g_SigMessage, &SigMessage::sigProcState, g_SigMessage,
                               [&](QString state) { order << state; }, Qt::DirectConnection);
    const bool ok = Restore(image, tools);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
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
// sector (the partition table stays); a saved sector that is not 512 bytes is
// refused with a warning, and the restore still succeeds.
void TstNtfsRestore::bootCode()
{
    for (int good = 1; good >= 0; --good) {
        QTemporaryDir dir;
        Disks d;
        if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
            TAMSOR_SKIP_MISSING("fixtures cannot be built here");
        basetest::LogCatcher log;
        const QString image = dir.path() + QStringLiteral("/full.bkp");
        const QByteArray mbr = good ? QByteArray(440, '\xB7') + QByteArray(72, 0) : QByteArray(100, '\xB7');
        QVERIFY2(Backup(image, 0, 0, -1, QString(), 1700000500000LL, kImageVersion, mbr), qPrintable(log.Dump()));
        QFile disk(d.dst);
        QVERIFY(disk.open(QIODevice::ReadOnly));
        const QByteArray before = disk.read(512);
        disk.close();
        CPartNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, true, nullptr);
        QVERIFY2(r.RestorePartition(), qPrintable(log.Dump()));
        QVERIFY(disk.open(QIODevice::ReadOnly));
        const QByteArray after = disk.read(512);
        if (good) {
            QCOMPARE(after.left(440), mbr.left(440));
            QCOMPARE(after.mid(440), before.mid(440));
            QVERIFY(!log.Contains(QStringLiteral("Restore MBR failed!")));
        } else {
            QCOMPARE(after, before);
            QVERIFY2(log.Contains(QStringLiteral("Restore MBR failed!"), 1), qPrintable(log.Dump()));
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

void TstNtfsRestore::badInput_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("untouched"); // the target stays as it was
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << "truncated" << true << "Invalide image file!";
    QTest::newRow("second volume") << "second-volume" << true << "is not the first volume";
    QTest::newRow("bitmap block") << "bitmap" << true << "bitmap";
    QTest::newRow("locked target") << "locked" << true << "Lock parition failed!";
    QTest::newRow("mounted target") << "mounted" << true << "Lock parition failed!";
    QTest::newRow("cancelled") << "cancel" << false << "User cancel restore partition!";
    // The stream's structure is followed to its end before the format.
    QTest::newRow("stream out of step") << "out-of-step" << true << "out of step";
    // Damaged compressed bytes without check values show only when decoded.
    QTest::newRow("corrupt data set") << "corrupt-set" << false << "damaged";
    QTest::newRow("record update sequence") << "fixup" << true << "MFT record 0 is damaged";
    QTest::newRow("data set header") << "set-header" << true << "damaged";
    QTest::newRow("missing volume") << "missing-volume" << true << "User cancel restore!";
    QTest::newRow("target too small") << "small" << false << "too small";
}

void TstNtfsRestore::damagedLargeSet_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("at"); // KiB into the file
    QTest::newRow("store middle") << 0 << 600;
    QTest::newRow("fast early") << 1 << 40;
    QTest::newRow("fast middle") << 1 << 520;
    QTest::newRow("fast late") << 1 << 1000;
    QTest::newRow("normal middle") << 2 << 520;
    QTest::newRow("high late") << 3 << 1010;
}

// One byte changed among the stored bytes of a large data set: a 1 MiB file
// of random bytes, which no level can make smaller, so that its bytes lie in
// the image as they are and the change decodes without complaint. Such a set
// is read by several workers, a piece each, and each frame is judged from
// the parts the pieces saw: the restore must still fail, naming the damage.
void TstNtfsRestore::damagedLargeSet()
{
    QFETCH(int, level);
    QFETCH(int, at);
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    const QString bare = dir.filePath(QStringLiteral("src.vol"));
    QVERIFY(fixtures::extractPartition(d.src, d.sp, bare));
    const fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), {bare, QStringLiteral("/data/random-1m.bin")});
    QVERIFY(cat.ok());
    QCOMPARE(cat.out.size(), 1 << 20);
    basetest::LogCatcher log;
    const QString image = dir.filePath(QStringLiteral("full.bkp"));
    QVERIFY2(Backup(image, 0, level, -1, QString(), 1700000500000LL), qPrintable(log.Dump()));
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const qint64 found = bytes.indexOf(cat.out.mid(at << 10, 64));
    QVERIFY2(found >= 0, "the file's bytes are not in the image as they are");
    QVERIFY(file.seek(found + 32));
    QVERIFY(file.write(QByteArray(1, char(bytes[found + 32] ^ 0x04))) == 1);
    file.close();
    QVERIFY2(!Restore(image), qPrintable(log.Dump()));
    QVERIFY2(log.Contains(QStringLiteral("Image damaged: check value mismatch in")), qPrintable(log.Dump()));
}

void TstNtfsRestore::badInput()
{
    QFETCH(QString, damage);
    QFETCH(bool, untouched);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Disks d;
    const QString target = damage == QLatin1String("small") ? QStringLiteral("blank-smaller-ntfs-rich")
                                                             : QStringLiteral("blank-same-ntfs-c4096");
    const QString source = damage == QLatin1String("small") ? QStringLiteral("ntfs-rich")
                                                             : QStringLiteral("ntfs-c4096");
    if (!SetUp(dir.path(), source, target, &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    QString image = dir.path() + QStringLiteral("/full.bkp");
    const bool split = damage == QLatin1String("second-volume") || damage == QLatin1String("missing-volume");
    const int level = damage == QLatin1String("corrupt-set") ? 2 : 0;
    // The damages below are placed in the layout of version 4, whose
    // restore must find them by its own checks (check values are tested
    // by tst_checkvalues).
    QVERIFY2(Backup(image, 0, level, split ? 300000 : -1, QString(), 1700000400000LL, 4), qPrintable(log.Dump()));
    VolumeEndRecord end;
    {
        ImageFile f;
        QVERIFY(f.Open(image, ImageOpenRead));
        QVERIFY(f.ReadEndRecord(end));
    }
    QFile file(image);
    if (damage == QLatin1String("truncated")) {
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("second-volume")) {
        image = dir.path() + QStringLiteral("/full1.bkp");
        QVERIFY(QFile::exists(image));
    } else if (damage == QLatin1String("missing-volume")) {
        QVERIFY(QFile::remove(dir.path() + QStringLiteral("/full1.bkp")));
    } else if (damage == QLatin1String("bitmap")) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llMftBitmapPos + 4);
        file.write(QByteArray(4, '\x7f')); // claims a 2 GiB bitmap
    } else if (damage == QLatin1String("out-of-step")) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llBodyPos + 4 + 1024);
        const quint32 n = 7;
        file.write(reinterpret_cast<const char*>(&n), 4);
    } else if (damage == QLatin1String("fixup")) {
        // The first record of the stream ($MFT) with a torn sector.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llBodyPos + 4 + 510);
        file.write("\x12\x34", 2);
    } else if (damage == QLatin1String("corrupt-set") || damage == QLatin1String("set-header")) {
        // Behind record 2 ($LogFile) follows its data set.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(end.llBodyPos + 2 * (4 + 1024) + 4);
        QByteArray rec = file.read(1024);
        QVERIFY(rec.startsWith("FILE"));
        const qint64 setPos = end.llBodyPos + 3 * (4 + 1024);
        if (damage == QLatin1String("set-header")) {
            file.seek(setPos);
            file.write("\x05", 1);
        } else {
            file.seek(setPos + 10 + 100);
            file.write(QByteArray(64, '\x5a'));
        }
    }
    file.close();
    int lockFd = -1;
    if (damage == QLatin1String("locked")) {
        lockFd = ::open(QFile::encodeName(d.dst).constData(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = d.dp.start;
        fl.l_len = d.dp.length;
        QVERIFY(::fcntl(lockFd, F_OFD_SETLK, &fl) == 0);
    }
    QString loop, mnt;
    if (damage == QLatin1String("mounted")) {
        fixtures::ToolResult lo = fixtures::run(QStringLiteral("losetup"),
            {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-o"), QString::number(d.dp.start),
             QStringLiteral("--sizelimit"), QString::number(d.dp.length), d.dst});
        if (!lo.ok())
            TAMSOR_SKIP_MISSING("no loop devices here");
        loop = QString::fromUtf8(lo.out.trimmed());
        mnt = dir.path() + QStringLiteral("/mnt");
        QDir().mkpath(mnt);
        if (!fixtures::run(QStringLiteral("ntfs-3g"), {loop, mnt}).ok()) {
            fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
            TAMSOR_SKIP_MISSING("cannot mount through ntfs-3g here");
        }
    }
    const QByteArray before = fixtures::sha256OfRange(d.dst, 0, QFileInfo(d.dst).size());
    const QByteArray outside = fixtures::sha256OfRange(d.dst, 0, d.dp.start);
    CPartNtfsRestore r(image, QStringLiteral("T:"), damage == QLatin1String("cancel") ? CancelHalfway : nullptr,
                       nullptr, false, nullptr);
    const bool ok = r.RestorePartition();
    if (lockFd >= 0)
        ::close(lockFd);
    QByteArray whileMounted;
    if (!loop.isEmpty()) {
        whileMounted = fixtures::sha256OfRange(d.dst, 0, QFileInfo(d.dst).size());
        fixtures::run(QStringLiteral("umount"), {mnt});
        fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    }
    QVERIFY(!ok);
    QVERIFY2(log.Contains(message, 2), qPrintable(log.Dump()));
    // A target that cannot be locked is refused with the reason.
    if (damage == QLatin1String("locked"))
        QVERIFY2(log.Has(QStringLiteral("Partition T: is in use by another job!"), 2), qPrintable(log.Dump()));
    if (damage == QLatin1String("mounted"))
        QVERIFY2(log.Has(QStringLiteral("Partition T: is mounted at %1!").arg(mnt), 2), qPrintable(log.Dump()));
    if (qEnvironmentVariableIsSet("TAMSOR_KEEP"))
        qWarning().noquote() << log.Dump();
    QCOMPARE(fixtures::sha256OfRange(d.dst, 0, d.dp.start), outside);
    if (untouched)
        QCOMPARE(loop.isEmpty() ? fixtures::sha256OfRange(d.dst, 0, QFileInfo(d.dst).size()) : whileMounted, before);
}

void TstNtfsRestore::incompleteChain_data()
{
    QTest::addColumn<QString>("image");    // restored: "full" or "inc"
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("answer");   // relative to the case folder; empty gives up
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("question"); // "img/..." asked by full path, else by file name; "last" volume
    QTest::addColumn<QString>("message");  // "%1": the file concerned, "%2": the previous image's path
    QTest::addColumn<int>("level");

    QTest::newRow("previous image missing")
        << "inc" << "move full" << "" << false << "img/full.bkp" << "Can't find %1!" << 1;
    QTest::newRow("previous image moved, answered")
        << "inc" << "move full" << "moved/full.bkp" << true << "img/full.bkp" << "" << 0;
    QTest::newRow("another chain's image under the previous name")
        << "inc" << "foreign full" << "" << false << "img/full.bkp"
        << "%1 not the same partition backup image file of %2" << 1;
    QTest::newRow("previous image damaged")
        << "inc" << "damage full" << "" << false << "img/full.bkp" << "Your select image file%1 is invalide " << 1;
    QTest::newRow("previous image truncated")
        << "inc" << "truncate full" << "" << false << "img/full.bkp" << "Your select image file%1 is invalide " << 1;
    QTest::newRow("later volume missing")
        << "full" << "remove full1" << "" << false << "full1.bkp" << "Can't find %1!" << 1;
    QTest::newRow("later volume moved, answered")
        << "full" << "move full1" << "moved/full1.bkp" << true << "full1.bkp" << "" << 0;
    QTest::newRow("later volume truncated")
        << "full" << "truncate full1" << "" << false << "full1.bkp" << "Your select image file%1 is invalide " << 1;
    QTest::newRow("later volume of another image")
        << "full" << "foreign full1" << "" << false << "full1.bkp"
        << "%1 not the same partition backup image file of %2" << 1;
    QTest::newRow("later volume of the previous image missing")
        << "inc" << "remove full2" << "" << false << "full2.bkp" << "Can't find %1!" << 1;
    QTest::newRow("split backup stopped")
        << "full" << "stopped" << "" << false << "last" << "Your select image file%1 is invalide " << 1;
}

// A chain that cannot be completed is refused before the target is formatted:
// its partition stays byte for byte as it was. The question names the missing
// file, after a line that says why the file found was not taken; a file found
// through the question is not asked for again by the restore.
void TstNtfsRestore::incompleteChain()
{
    QFETCH(QString, image);
    QFETCH(QString, damage);
    QFETCH(QString, answer);
    QFETCH(bool, succeeds);
    QFETCH(QString, question);
    QFETCH(QString, message);
    QFETCH(int, level);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString img = dir.path() + QStringLiteral("/img");
    const QString moved = dir.path() + QStringLiteral("/moved");
    QVERIFY(QDir().mkpath(img) && QDir().mkpath(moved));
    const QString full = img + QStringLiteral("/full.bkp");
    const QString inc = img + QStringLiteral("/inc.bkp");
    const qint64 chain = 1700001000000LL;
    const qint64 split = 300000;
    if (damage == QLatin1String("stopped")) {
        // A stopped backup leaves no volume behind; a last volume without its
        // end record, as a killed one would have left, is made by cutting a
        // finished image.
        QString there = img; // exists already: stops at once
        QVERIFY(!basetest::BackupNtfs(full, {0, 1, split, QString(), chain}, basetest::StopOnceFileExists, &there));
        QVERIFY(QDir(img).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY2(Backup(full, 0, 1, split, QString(), chain), qPrintable(log.Dump()));
        QFile f(img + QStringLiteral("/full2.bkp"));
        QVERIFY(f.resize(f.size() - kVolumeEndRecordSize));
    } else {
        QVERIFY2(Backup(full, 0, 1, split, QString(), chain), qPrintable(log.Dump()));
    }
    QVERIFY(QFile::exists(img + QStringLiteral("/full2.bkp")));
    if (image == QLatin1String("inc")) {
        QVERIFY(fixtures::mutate(d.src, 1, 1));
        QVERIFY2(Backup(inc, 1, 2, split, full, chain), qPrintable(log.Dump()));
    }
    // Another chain of the same partition, for the foreign files.
    const QString other = dir.path() + QStringLiteral("/other/x.bkp");
    if (damage.startsWith(QLatin1String("foreign"))) {
        QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
        QVERIFY2(Backup(other, 0, 0, split, QString(), chain + 777), qPrintable(log.Dump()));
    }
    auto moveAway = [&](const QString& name) {
        return QFile::rename(img + QLatin1Char('/') + name, moved + QLatin1Char('/') + name);
    };
    QString concerned; // the file the message is about
    if (damage == QLatin1String("move full")) {
        QDir folder(img);
        for (const QString& name : folder.entryList({QStringLiteral("full*.bkp")}, QDir::Files))
            QVERIFY(moveAway(name));
        concerned = full;
    } else if (damage == QLatin1String("foreign full")) {
        QVERIFY(QFile::remove(full));
        QVERIFY(QFile::copy(other, full));
        concerned = full;
    } else if (damage == QLatin1String("damage full")) {
        // A bitmap that does not unpack: the volume's check values still hold.
        VolumeEndRecord end;
        {
            ImageFile f;
            QVERIFY(f.Open(full, ImageOpenRead) && f.ReadEndRecord(end));
        }
        QFile f(full);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(end.llMftBitmapPos + 4));
        QVERIFY(f.write(QByteArray(16, '\x7f')) == 16);
        concerned = full;
    } else if (damage == QLatin1String("truncate full") || damage == QLatin1String("truncate full1")) {
        concerned = damage.endsWith(QLatin1Char('1')) ? img + QStringLiteral("/full1.bkp") : full;
        QFile f(concerned);
        QVERIFY(f.resize(f.size() / 2));
    } else if (damage == QLatin1String("remove full1") || damage == QLatin1String("remove full2")) {
        concerned = img + QLatin1Char('/') + damage.mid(7) + QStringLiteral(".bkp");
        QVERIFY(QFile::remove(concerned));
    } else if (damage == QLatin1String("move full1")) {
        QVERIFY(moveAway(QStringLiteral("full1.bkp")));
    } else if (damage == QLatin1String("foreign full1")) {
        concerned = img + QStringLiteral("/full1.bkp");
        QVERIFY(QFile::remove(concerned));
        QVERIFY(QFile::copy(QFileInfo(other).absolutePath() + QStringLiteral("/x1.bkp"), concerned));
    } else if (damage == QLatin1String("stopped")) {
        concerned = img + QStringLiteral("/full2.bkp");
        question = QFileInfo(concerned).fileName();
    }

    const QByteArray before = fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length);
    basetest::Answers answers;
    QCOMPARE(RestoreAnswering(image == QLatin1String("inc") ? inc : full, dir.path(), answer, &answers), succeeds);
    const QString asked = question.startsWith(QLatin1String("img/")) ? dir.path() + QLatin1Char('/') + question
                                                                      : question;
    QCOMPARE(answers.questions, QStringList{asked});
    if (!message.isEmpty()) {
        const QString text = message.contains(QLatin1String("%2")) ? message.arg(concerned, full)
                                                                   : message.arg(concerned);
        QVERIFY2(log.Has(text, level), qPrintable(log.Dump()));
    }
    if (succeeds) {
        JudgeRestore(dir.path(), d);
    } else {
        QVERIFY(!log.states.contains(QStringLiteral("Format Partition ...")));
        QCOMPARE(fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length), before);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

void TstNtfsRestore::siblingIncrement_data()
{
    QTest::addColumn<QString>("place");  // where A and the later sibling B lie
    QTest::addColumn<QString>("answer"); // relative to the case folder; empty gives up
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("refused");   // B was tried under A's name and refused
    QTest::addColumn<bool>("between");   // B made after A but before C (else after C)
    QTest::addColumn<int>("version");    // of all images

    // Version 5: C names A by time and id, so any sibling is refused.
    QTest::newRow("sibling in place of the previous image, which is gone")
        << "B as a, A away" << "" << false << true << true << 5;
    QTest::newRow("sibling in place of the previous image, which is answered")
        << "B as a, A away" << "away/a.bkp" << true << true << true << 5;
    QTest::newRow("sibling in place of the previous image, which is renamed in the folder")
        << "B as a, A as old" << "" << true << true << true << 5;
    QTest::newRow("sibling made after the increment, previous answered")
        << "B as a, A away" << "away/a.bkp" << true << true << false << 5;
    QTest::newRow("both under their own names")
        << "A as a, B as b" << "" << true << false << true << 5;
    // Version 4 names only chain and level: a sibling made after C is
    // refused by its age.
    QTest::newRow("version 4: sibling in place of the previous image, which is gone")
        << "B as a, A away" << "" << false << true << false << 4;
    QTest::newRow("version 4: sibling in place of the previous image, which is answered")
        << "B as a, A away" << "away/a.bkp" << true << true << false << 4;
    QTest::newRow("version 4: sibling in place of the previous image, which is renamed in the folder")
        << "B as a, A as old" << "" << true << true << false << 4;
    QTest::newRow("version 4: both under their own names")
        << "A as a, B as b" << "" << true << false << false << 4;
}

// Chain id and level do not tell an increment's previous image from a sibling
// increment of the same image made later: the sibling is refused (by the exact
// image the increment names, or, in version 4, by its age), the search goes
// on, and the restore of the second increment takes its real previous image
// (judged by contents) or asks for it before the target is written.
void TstNtfsRestore::siblingIncrement()
{
    QFETCH(QString, place);
    QFETCH(QString, answer);
    QFETCH(bool, succeeds);
    QFETCH(bool, refused);
    QFETCH(bool, between);
    QFETCH(int, version);
    // A version-4 chain is written as version 4 wrote it.
    const basetest::WrittenVersion written(version);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString img = dir.path() + QStringLiteral("/img");
    const QString away = dir.path() + QStringLiteral("/away");
    QVERIFY(QDir().mkpath(img) && QDir().mkpath(away));
    const QString f = img + QStringLiteral("/f.bkp");
    const QString a = img + QStringLiteral("/a.bkp");
    const QString c = img + QStringLiteral("/c.bkp");
    const qint64 chain = 1700001300000LL;
    const qint64 split = 300000;
    // The partition as the full image saw it, for the sibling.
    const QString original = fixtures::copyTo(d.src, dir.path(), QStringLiteral("original.img"));
    QVERIFY(!original.isEmpty());
    QVERIFY2(Backup(f, 0, 1, split, QString(), chain), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 1));
    QVERIFY2(basetest::BackupNtfs(a, {1, 2, split, f, chain}), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 2));
    QVERIFY2(basetest::BackupNtfs(c, {2, 1, split, a, chain}), qPrintable(log.Dump()));
    const QString srcVol = dir.path() + QStringLiteral("/src.ntfs");
    QVERIFY(fixtures::extractPartition(d.src, d.sp, srcVol));
    const QList<fixtures::FileEntry> files = fixtures::entries(d.src, 1);
    const QStringList listing = Listing(srcVol);

    // Volumes of a chain image named `from` take the name `to`.
    auto rename = [&](const QString& from, const QString& to) {
        const QString prefix = QFileInfo(from).completeBaseName();
        const QString newPrefix = QFileInfo(to).completeBaseName();
        QDir folder(QFileInfo(from).absolutePath());
        bool ok = true;
        for (const QString& name : folder.entryList({prefix + QStringLiteral("*.bkp")}, QDir::Files)) {
            const QString rest = name.mid(prefix.size(), name.size() - prefix.size() - 4);
            if (!rest.isEmpty() && !rest.front().isDigit())
                continue;
            ok = ok && QFile::rename(folder.filePath(name),
                                     QFileInfo(to).absolutePath() + QLatin1Char('/') + newPrefix + rest
                                         + QStringLiteral(".bkp"));
        }
        return ok && QFile::exists(to);
    };
    if (place == QLatin1String("B as a, A away"))
        QVERIFY(rename(a, away + QStringLiteral("/a.bkp")));
    else if (place == QLatin1String("B as a, A as old"))
        QVERIFY(rename(a, img + QStringLiteral("/old.bkp")));
    // The sibling: made later from the full image, of the partition as it was.
    QVERIFY(QFile::remove(d.src) && QFile::rename(original, d.src));
    const QString b = refused ? a : img + QStringLiteral("/b.bkp");
    basetest::NtfsImageSpec sibling{1, 2, split, f, chain};
    sibling.time = between ? chain + 1500 : chain + 5000;
    QVERIFY2(basetest::BackupNtfs(b, sibling), qPrintable(log.Dump()));

    const QByteArray before = fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length);
    basetest::Answers answers;
    QCOMPARE(RestoreAnswering(c, dir.path(), answer, &answers), succeeds);
    const QString text = version >= 5
        ? QStringLiteral("%1 belongs to another image of the chain, not to the one %2 was made from").arg(a, c)
        : QStringLiteral("%1 is not older than %2: it cannot be the image %2 was made from").arg(a, c);
    QCOMPARE(log.Has(text, 1), refused);
    const bool asked = place == QLatin1String("B as a, A away");
    QCOMPARE(answers.questions, asked ? QStringList{a} : QStringList());
    if (asked) {
        // The question says which image: A's name and level, and in version 5 when A was made.
        const WantedImage wanted{QStringLiteral("a.bkp"), 1, version >= 5 ? chain + 1000 : -1};
        QCOMPARE(answers.wanted, QStringList{WantedImageText(wanted)});
    }
    if (succeeds) {
        const QString vol = dir.path() + QStringLiteral("/vol.ntfs");
        QVERIFY(fixtures::extractPartition(d.dst, d.dp, vol));
        Judge(vol, files, listing);
    } else {
        QVERIFY(!log.states.contains(QStringLiteral("Format Partition ...")));
        QCOMPARE(fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length), before);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

// Faults of the target device. When the first attempts to lock it fail, the
// retry opens the same device again: the record writer, made after the lock,
// writes through it and the volume is sound. A disk that does not take what
// was written fails the restore, which then never ends in success.
void TstNtfsRestore::targetFaults_data()
{
    QTest::addColumn<QByteArray>("seam");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message");
    QTest::newRow("lock fails twice") << QByteArray("TAMSOR_TEST_LOCK_FAILURES") << true
                                      << QStringLiteral("Lock parition failed!");
    QTest::newRow("flush refused") << QByteArray("TAMSOR_TEST_FLUSH_FAILS") << false
                                   << QStringLiteral("Write partition failed!");
}

void TstNtfsRestore::targetFaults()
{
    QFETCH(QByteArray, seam);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700001100000LL), qPrintable(log.Dump()));
    qputenv(seam.constData(), succeeds ? "2" : "1");
    const bool ok = Restore(image);
    qunsetenv(seam.constData());
    QVERIFY2(ok == succeeds, qPrintable(log.Dump()));
    QCOMPARE(log.Contains(message), !succeeds);
    if (succeeds)
        JudgeRestore(dir.path(), d);
    else
        QVERIFY(!log.states.contains(QStringLiteral("Checking partition ... !")));
}

// The target stays locked while its disk check runs: a second restore cannot
// take it then, and the check still does its work.
void TstNtfsRestore::lockedThroughCheck()
{
    QTemporaryDir dir;
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    fixtures::ToolResult lo = fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-f")});
    if (!lo.ok())
        QSKIP("no loop devices here");
    basetest::LogCatcher log;
    const QString image = dir.path() + QStringLiteral("/full.bkp");
    QVERIFY2(Backup(image, 0, 1, -1, QString(), 1700001200000LL), qPrintable(log.Dump()));
    // The check tool says that it has begun, then waits for the test's word.
    const QString tools = ToolDir(dir.path(), QStringLiteral("ntfsfix"), {QStringLiteral("mkntfs"),
                                                                          QStringLiteral("losetup")});
    const QString ntfsfix = QStandardPaths::findExecutable(QStringLiteral("ntfsfix"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                            QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    QVERIFY(!tools.isEmpty() && !ntfsfix.isEmpty());
    const QString begun = dir.path() + QStringLiteral("/check-begun");
    const QString go = dir.path() + QStringLiteral("/check-go");
    {
        QFile script(tools + QStringLiteral("/ntfsfix"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nn=0\nwhile [ ! -e '%2' ] && [ $n -lt 400 ]; do "
                                    "sleep 0.05; n=$((n+1)); done\nexec '%3' \"$@\"\n")
                         .arg(begun, go, ntfsfix).toLocal8Bit());
    }
    qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    bool ok = false;
    std::unique_ptr<QThread> job(QThread::create([&] {
        CPartNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
        ok = r.RestorePartition();
    }));
    job->start();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(begun) && !job->isFinished() && waited.elapsed() < 120000)
        QThread::msleep(20);
    const bool inCheck = QFile::exists(begun);
    VolumeDevice second;
    const bool opened = second.Open(QStringLiteral("T:"));
    const bool lockedBySecond = opened && second.Lock();
    second.Close();
    QFile(go).open(QIODevice::WriteOnly);
    job->wait();
    qunsetenv("TAMSOR_TOOL_DIR");
    QVERIFY2(ok, qPrintable(log.Dump()));
    QVERIFY(inCheck);
    QVERIFY(opened);
    QVERIFY(!lockedBySecond);
    QVERIFY2(!log.Contains(QStringLiteral("Check partition T: failed!")), qPrintable(log.Dump()));
    // Released once the check is over.
    QVERIFY(second.Open(QStringLiteral("T:")) && second.Lock());
    second.Close();
    JudgeRestore(dir.path(), d);
}

QTEST_GUILESS_MAIN(TstNtfsRestore)
#include "tst_ntfsrestore.moc"
