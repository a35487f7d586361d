#include <QtTest>

#include "base_helpers.h"
#include "engine/ntfs/ntfsbackup.h"
#include "fixtures.h"
#include "testenv.h"
#include "ntfsbackup_check.h"
#include "platform/platform.h"
#include "skip.h"

#include <QCryptographicHash>
#include <QLockFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace basetest;

// NTFS backups of volumes made by mkntfs and filled through ntfs-3g, read
// back with the parser of ntfsbackup_check.h and judged against the volume
// itself, the fixture manifest (hashes taken through ntfs-3g) and sleuthkit.
class TestNtfsBackup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_rich;   // cached fixture, read only
    int m_case = 0;

    QString freshDir()
    {
        const QString d = m_tmp.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(d);
        return d;
    }

    static void UseDisk(const QString& image)
    {
        qputenv("TAMSOR_DISKS", QFile::encodeName(image));
        qputenv("TAMSOR_LETTERS", "S=0:1");
        PlatReloadDisks();
    }

    struct Run {
        bool ok = false;
        qint64 progress = 0;
        QString log;
        QList<LogLine> lines;
        // Whether an error line (level 2) holds `message`.
        bool Failed(const QString& message) const
        {
            for (const LogLine& l : lines)
                if (l.level == 2 && l.text.contains(message)) return true;
            return false;
        }
    };

    static int CountProgress(qint64 bytes, void* user)
    {
        *static_cast<qint64*>(user) += bytes;
        return 0;
    }

    // One backup of partition S: into `path`.
    static Run Backup(const QString& path, int level, qint64 split, int imageLevel = 0, const QString& prev = QString(),
                      qint64 chain = 1700000000000)
    {
        Run r;
        LogCatcher log;
        basetest::OwnNtfsBackup b;
        b.SetCallbacks(&TestNtfsBackup::CountProgress, nullptr, &r.progress);
        ImageHeader h = MakeHeader(chain, chain + imageLevel, imageLevel, path, prev);
        BackupOptions o = MakeOptions(split, level);
        DiskLocation d;
        PartitionRecord p;
        p.chLetter = QLatin1Char('S');
        p.byFsType = 4;
        if (b.CreateImage(QStringLiteral("S:"), path)) {
            b.WriteHeader(h);
            b.WriteOptions(o);
            b.WriteDiskLocation(d);
            b.WritePartitionRecord(p);
            r.ok = b.Backup();
        }
        r.log = log.Dump();
        r.lines = log.lines;
        return r;
    }

    static QByteArray Sha(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

    // Raw $MFT of partition 1 of `image`, through sleuthkit.
    static QByteArray RawMft(const QString& image, const fixtures::Partition& part)
    {
        fixtures::ToolResult t = fixtures::run(QStringLiteral("icat"),
                                              {"-o", QString::number(part.start / 512), image, "0"}, 120000);
        return t.ok() ? t.out : QByteArray();
    }

    // Everything a full or incremental image must hold for the volume it was
    // taken from: sections, volumes, records as on disk, data sets equal to
    // the clusters, files equal to the manifest.
    void CheckImage(const QString& path, const QString& disk, int level, qint64 split, int imageLevel,
                    ntfsbk::Image* out = nullptr, int minFiles = 10)
    {
        ntfsbk::Image img;
        QVERIFY2(ntfsbk::Load(path, &img), qPrintable(img.error));
        QCOMPARE(int(img.level), level);
        QCOMPARE(img.splitSize, split);
        const fixtures::Partition part = fixtures::partition(disk, 1);
        QVERIFY(part.number == 1);
        const quint32 cs = quint32(part.clusterSize);

        // Volumes: headers, names, check values, end records.
        for (int k = 0; k < img.volumes.size(); ++k) {
            const ntfsbk::Volume& v = img.volumes[k];
            QCOMPARE(int(v.header.version), 4);
            QCOMPARE(int(v.header.index), k);
            QCOMPARE(int(v.header.level), imageLevel);
            QCOMPARE(v.header.fileName, QFileInfo(v.path).fileName());
            QCOMPARE(v.header.checkSum, ntfsbk::HeaderCheck(v.header));
            QCOMPARE(v.end.lastVolume, k == img.volumes.size() - 1 ? 1 : 0);
            QCOMPARE(v.end.checkSum, v.end.bootBlockPos + qint64(quint32(v.end.clusterSize + v.end.bytesPerSector)));
            QVERIFY(v.end.reservedZero);
            QCOMPARE(v.end.clusterSize, cs);
            QCOMPARE(v.end.bytesPerSector, 512u);
            QCOMPARE(v.end.recordSize, 1024u);
            QCOMPARE(v.end.recordCount, img.volumes[0].end.recordCount);
            QCOMPARE(v.end.mftInfoPos, img.volumes[0].end.mftInfoPos);
            QCOMPARE(v.end.mftNumbersPos, img.volumes[0].end.mftNumbersPos);
            QCOMPARE(v.end.bootBlockPos, img.bootVolume == k ? img.bootPos : 0);
            if (k > 0) {
                QCOMPARE(v.end.mftBitmapPos, qint64(0));
                QCOMPARE(v.end.bodyPos, v.header.length);
            }
            // Every volume but the last was cut inside a data set, at its end.
            if (k + 1 < img.volumes.size()) QVERIFY(!v.continuedAt.isEmpty());
        }
        if (split < 0) QCOMPARE(img.volumes.size(), 1);

        // Records as they lie on the disk, numbers in order.
        const QByteArray mft = RawMft(disk, part);
        QVERIFY(!mft.isEmpty());
        QCOMPARE(qint64(img.infos.size()), qint64(img.volumes[0].end.recordCount));
        QVERIFY(qint64(img.volumes[0].end.recordCount) <= qint64(img.bitmap.size()) * 8);
        QVERIFY(qint64(img.volumes[0].end.recordCount) * 1024 >= mft.size());
        for (int i = 1; i < img.numbers.size(); ++i) QVERIFY(img.numbers[i] > img.numbers[i - 1]);
        for (qint32 n : img.numbers) {
            const QByteArray onDisk = mft.mid(n * 1024, 1024);
            if (onDisk.size() == 1024) QVERIFY2(img.records[quint32(n)] == onDisk, qPrintable(QString("record %1").arg(n)));
        }
        for (int i = 0; i < img.infos.size(); ++i) QCOMPARE(img.infos[i].no, qint32(i));
        if (imageLevel == 0) QCOMPARE(img.numbers.size(), img.infos.size());

        // Data sets: the allocated clusters of their attribute, in run order.
        QFile f(disk);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QMap<quint32, QList<const ntfsbk::DataSet*>> byRecord;
        for (const ntfsbk::DataSet& ds : img.sets) {
            QByteArray raw;
            QVERIFY2(ntfsbk::Unpack(ds, level, &raw), qPrintable(QString("set of %1").arg(ds.mftNo)));
            const QByteArray want = ntfsbk::Clusters(f, part.start, ds, cs);
            QVERIFY2(raw == want, qPrintable(QString("data set of record %1 type 0x%2 (%3 vs %4 bytes)")
                                                 .arg(ds.mftNo).arg(ds.type, 0, 16).arg(raw.size()).arg(want.size())));
            // FAST sets are exactly what the streaming compressor makes.
            if (level == 1 && !ds.storedRaw) QVERIFY(ds.stored == ntfsbk::Pack(want, 1));
            byRecord[ds.mftNo] << &ds;
        }
        // The boot block is the start of the partition.
        f.seek(part.start);
        QCOMPARE(img.bootBlock.size() > 0, img.records.contains(7));
        if (!img.bootBlock.isEmpty()) QCOMPARE(img.bootBlock, f.read(img.bootBlock.size()));

        // Files against the manifest (hashes made through ntfs-3g). A file
        // spread over extension records is its sets in VCN order.
        QMap<quint32, QList<const ntfsbk::DataSet*>> byBase;
        for (const ntfsbk::DataSet& ds : img.sets) {
            if (ds.type != 0x80) continue;
            const QByteArray rec = img.records.value(ds.mftNo);
            QByteArray fixed = rec;
            ntfs::ApplyFixups(reinterpret_cast<uchar*>(fixed.data()), 1024);
            const quint32 base = ntfs::RefLow32(ntfs::FileRecord(fixed.data(), 1024).baseRecord());
            byBase[base ? base : ds.mftNo] << &ds;
        }
        // A file whose run list goes on in extension records has a data set
        // for every extent that maps clusters.
        const QStringList spread = fixtures::tagged(disk, 1, "attrlist");
        for (const fixtures::FileEntry& e : fixtures::entries(disk, 1))
            if (spread.contains(e.path) && e.kind == "file" && img.records.contains(quint32(e.inode)) && imageLevel == 0)
                QVERIFY2(byBase.value(quint32(e.inode)).size() > 1, qPrintable(e.path));
        int checked = 0;
        for (const fixtures::FileEntry& e : fixtures::entries(disk, 1)) {
            if (e.kind == "dir" || !img.records.contains(quint32(e.inode))) continue;
            const QString stream = e.kind == "stream" ? e.path.section(':', -1) : QString();
            QList<const ntfsbk::DataSet*> parts;
            bool plain = true;
            for (const ntfsbk::DataSet* ds : byBase.value(quint32(e.inode))) {
                if (ds->name != stream) continue;
                ntfs::Attribute a;
                QByteArray attr = ds->attribute;
                ntfs::Attribute::Check(reinterpret_cast<uchar*>(attr.data()), quint32(attr.size()), &a);
                if (a.flags() != 0) plain = false; // compressed or sparse: stored as on disk
                parts << ds;
            }
            if (parts.isEmpty() || !plain) continue;
            std::sort(parts.begin(), parts.end(), [](const ntfsbk::DataSet* x, const ntfsbk::DataSet* y) { return x->lowestVcn < y->lowestVcn; });
            QByteArray content;
            for (const ntfsbk::DataSet* ds : parts) {
                QByteArray raw;
                QVERIFY(ntfsbk::Unpack(*ds, level, &raw));
                content += raw;
            }
            QVERIFY2(content.size() >= e.size, qPrintable(e.path));
            QVERIFY2(Sha(content.left(int(e.size))) == e.sha256, qPrintable(e.path));
            ++checked;
        }
        QVERIFY(checked >= minFiles);

        // Info list entries against the manifest.
        QMap<QString, qint64> dirs;
        dirs[QString()] = 5;
        for (const fixtures::FileEntry& e : fixtures::entries(disk, 1))
            if (e.kind == "dir") dirs[e.path] = e.inode;
        const QStringList links = fixtures::tagged(disk, 1, "hardlink");
        for (const fixtures::FileEntry& e : fixtures::entries(disk, 1)) {
            if (e.kind == "stream" || links.contains(e.path) || e.inode <= 0 || e.inode >= img.infos.size()) continue;
            const ntfsbk::Info& in = img.infos[int(e.inode)];
            // The base record's entry describes the file, also when its name
            // or data lie in extension records.
            QCOMPARE(in.name, e.path.section('/', -1));
            QCOMPARE(qint64(in.parentRef), dirs.value(e.path.section('/', 0, -2), -1));
            // The size of the file's data, as an extraction writes it (not
            // the clusters allocated to it).
            if (e.kind == "file") QVERIFY2(in.dataSize == e.size, qPrintable(QString("%1: %2 in the list, %3 on disk")
                                                                         .arg(e.path).arg(in.dataSize).arg(e.size)));
            QVERIFY(in.createTime != 0 && in.modifyTime != 0);
        }
        int extensions = 0;
        for (const ntfsbk::Info& in : img.infos) {
            const int byte = in.no / 8;
            const bool used = byte < img.bitmap.size() && (uchar(img.bitmap[byte]) >> (in.no % 8)) & 1;
            // An extension record is no file: its entry is that of an unused record.
            QByteArray rec = img.records.value(quint32(in.no));
            const bool extension = used && rec.size() == 1024 && rec.startsWith("FILE")
                && ntfs::ApplyFixups(reinterpret_cast<uchar*>(rec.data()), 1024)
                && ntfs::RefLow32(ntfs::FileRecord(rec.data(), 1024).baseRecord()) != 0;
            if (extension) ++extensions;
            if (!used || extension)
                QVERIFY2(in.nullName && in.dataSize == 0 && in.createTime == 0 && in.nonResident == 0,
                         qPrintable(QString::number(in.no)));
        }
        if (!fixtures::tagged(disk, 1, "attrlist").isEmpty() && imageLevel == 0) QVERIFY(extensions > 0);
        if (out) *out = img;
    }


    static int CancelAfter(qint64, void* user)
    {
        int* left = static_cast<int*>(user);
        return --*left > 0 ? 0 : -1;
    }

    // A small volume of special names, built once and cached: page and
    // hibernation files in and out of the root, a folder named like one,
    // already-compressed types, a file with no allocated cluster.
    static QString SpecialDisk(QString* why)
    {
        const QString dir = testenv::fixtureDir();
        QDir().mkpath(dir);
        const QString image = dir + QStringLiteral("/ntfsbk-special-v1.img");
        QLockFile lock(dir + QStringLiteral("/ntfsbk-special-v1.lock"));
        if (!lock.lock()) return (*why = "cannot lock the fixture folder"), QString();
        if (QFileInfo::exists(image)) return image;
        if (geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
            return (*why = "an ntfs-3g mount needs root and /dev/fuse"), QString();
        QTemporaryDir tmp;
        const QString part = tmp.filePath("p.ntfs"), mnt = tmp.filePath("m"), disk = tmp.filePath("d.img");
        QDir().mkpath(mnt);
        const QString fill = QStringLiteral(R"PY(
import os, random, sys
m = sys.argv[1]
def put(p, data):
    os.makedirs(os.path.dirname(m + p), exist_ok=True)
    with open(m + p, "wb") as f: f.write(data)
r = random.Random(7)
os.makedirs(m + "/hiberfil.sys")
put("/pagefile.sys", r.randbytes(200000))
put("/dir/pagefile.sys", r.randbytes(100000))
put("/HIBERFIL.SYS", r.randbytes(150000))
put("/photo.jpg", r.randbytes(100000))
put("/clip.AVI", r.randbytes(50000))
put("/text.txt", b"cluster record volume " * 15000)
with open(m + "/sparse-only.bin", "wb") as f: f.truncate(2 << 20)
)PY");
        QFile script(tmp.filePath("fill.py"));
        if (!script.open(QIODevice::WriteOnly) || script.write(fill.toUtf8()) < 0) return (*why = "script"), QString();
        script.close();
        const QString sh = QString("truncate -s 16M %1 && /usr/sbin/mkntfs -F -Q -c 4096 -L SPECIAL %1 >/dev/null && "
                                   "ntfs-3g %1 %2 && python3 %3 %2; rc=$?; umount %2; [ $rc = 0 ] && "
                                   "truncate -s 17M %4 && printf 'label: dos\\nstart=2048, size=32768, type=7\\n' | "
                                   "/usr/sbin/sfdisk -q %4 && dd if=%1 of=%4 bs=1M seek=1 conv=sparse,notrunc status=none")
                               .arg(part, mnt, script.fileName(), disk);
        const fixtures::ToolResult t = fixtures::run("/bin/sh", {"-c", sh});
        if (!t.ok()) return (*why = QString::fromLocal8Bit(t.err)), QString();
        if (!QFile::copy(disk, image + ".part") || !QFile::rename(image + ".part", image))
            return (*why = "cannot store the fixture"), QString();
        return image;
    }

    static qint64 InodeOf(const QString& disk, const QString& path)
    {
        const fixtures::ToolResult t = fixtures::run("ifind", {"-o", "2048", "-n", path, disk});
        bool ok = false;
        const qint64 n = t.out.trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // This program reads and crafts the version-4 layout byte by byte
        // (one header per set and volume, no check values); the checked
        // layout has tests of its own (tst_checkvalues, tst_imagefile).
        qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
        m_rich = fixtures::disk(QStringLiteral("ntfs-rich"));
        QVERIFY2(!m_rich.isEmpty(), "ntfs-rich fixture could not be built");
    }

    void fullImage_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("split");
        QTest::newRow("store") << 0 << qint64(-1);
        QTest::newRow("fast") << 1 << qint64(-1);
        QTest::newRow("normal") << 2 << qint64(-1);
        QTest::newRow("high") << 3 << qint64(-1);
        QTest::newRow("store, 4 MiB volumes") << 0 << qint64(4 << 20);
        QTest::newRow("fast, 1 MiB volumes") << 1 << qint64(1 << 20);
        QTest::newRow("normal, 2 MiB volumes") << 2 << qint64(2 << 20);
        QTest::newRow("high, 100000-byte volumes") << 3 << qint64(100000);
        QTest::newRow("store, 100000-byte volumes") << 0 << qint64(100000);
    }
    void fullImage()
    {
        QFETCH(int, level);
        QFETCH(qint64, split);
        UseDisk(m_rich);
        const QString path = freshDir() + QStringLiteral("/full.bkp");
        const Run r = Backup(path, level, split);
        QVERIFY2(r.ok, qPrintable(r.log));
        ntfsbk::Image img;
        CheckImage(path, m_rich, level, split, 0, &img);
        if (QTest::currentTestFailed()) return;
        if (split > 0) QVERIFY(img.volumes.size() > 1);
        // Progress counts every record and the allocated bytes of the
        // attributes read or passed over.
        QVERIFY(r.progress >= qint64(img.numbers.size()) * 1024);
    }

    // $MFT with an attribute list: the records behind its first extent are
    // read through the extent that the attribute list names.
    void mftWithAttributeList()
    {
        const QString disk = fixtures::disk(QStringLiteral("ntfs-mftlist"));
        if (disk.isEmpty()) TAMSOR_SKIP_MISSING("ntfs-mftlist fixture could not be built");
        UseDisk(disk);
        const QString path = freshDir() + QStringLiteral("/mftlist.bkp");
        const Run r = Backup(path, 1, -1);
        QVERIFY2(r.ok, qPrintable(r.log));
        CheckImage(path, disk, 1, -1, 0);
    }

    void clusterSizes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("512") << "ntfs-c512";
        QTest::newRow("4096") << "ntfs-c4096";
    }
    void clusterSizes()
    {
        QFETCH(QString, fixture);
        const QString disk = fixtures::disk(fixture);
        QVERIFY(!disk.isEmpty());
        UseDisk(disk);
        const QString path = freshDir() + QStringLiteral("/c.bkp");
        const Run r = Backup(path, 2, 3 << 20);
        QVERIFY2(r.ok, qPrintable(r.log));
        CheckImage(path, disk, 2, 3 << 20, 0, nullptr, 2);
    }

    // Volumes whose layout an image cannot carry are refused, saying why.
    void refusedVolumes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("recordByte"); // -1: leave the boot sector as it is
        QTest::addColumn<QString>("message");
        QTest::newRow("8 KiB clusters") << "ntfs-c8192" << -1 << "Cluster size 8192 bytes is not supported";
        QTest::newRow("4096-byte sectors") << "ntfs-s4096" << -1 << "File record size 4096 bytes is not supported";
        QTest::newRow("4096-byte records") << "ntfs-c4096" << 0xF4 << "File record size 4096 bytes is not supported";
    }
    void refusedVolumes()
    {
        QFETCH(QString, fixture);
        QFETCH(int, recordByte);
        QFETCH(QString, message);
        QString disk = fixtures::disk(fixture);
        QVERIFY(!disk.isEmpty());
        const QString dir = freshDir();
        if (recordByte >= 0) {
            disk = fixtures::copyTo(disk, dir);
            QFile f(disk);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const fixtures::Partition p = fixtures::partition(disk, 1);
            f.seek(p.start + 0x40);
            f.write(QByteArray(1, char(recordByte)));
        }
        UseDisk(disk);
        const Run r = Backup(dir + QStringLiteral("/r.bkp"), 1, -1);
        QVERIFY(!r.ok);
        QVERIFY2(r.Failed(message), qPrintable(r.log));
    }


    // Damaged sources fail with a message that says what is wrong.
    void damagedSource_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("not NTFS") << "oem" << "no valid NTFS boot sector";
        QTest::newRow("record 0 not FILE") << "magic" << "Incorrect MFT record!";
        QTest::newRow("record 0 torn") << "usa" << "Set fix up failed!";
        QTest::newRow("attribute past the record") << "attr" << "is damaged";
    }
    void damagedSource()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString dir = freshDir();
        const QString disk = fixtures::copyTo(fixtures::disk(QStringLiteral("ntfs-c4096")), dir);
        QVERIFY(!disk.isEmpty());
        const fixtures::Partition p = fixtures::partition(disk, 1);
        QFile f(disk);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(p.start);
        const QByteArray boot = f.read(512);
        const qint64 mft = p.start + ntfsbk::Le64(boot, 0x30) * p.clusterSize;
        qint64 at = -1;
        QByteArray bytes;
        if (damage == "oem") {
            at = p.start + 3;
            bytes = "MSDOS5.0";
        } else if (damage == "magic") {
            at = mft;
            bytes = "BAAD";
        } else if (damage == "usa") {
            at = mft + 510;
            bytes = QByteArray("\x55\xAA", 2);
        } else {
            qint64 inode = -1;
            for (const fixtures::FileEntry& e : fixtures::entries(disk, 1))
                if (e.path == "/hello.txt") inode = e.inode;
            QVERIFY(inode > 0);
            f.seek(mft + inode * 1024);
            const QByteArray rec = f.read(1024);
            at = mft + inode * 1024 + ntfsbk::Le16(rec, 0x14) + 4;
            bytes = QByteArray("\x00\x20\x00\x00", 4);
        }
        f.seek(at);
        f.write(bytes);
        f.close();
        UseDisk(disk);
        const Run r = Backup(dir + QStringLiteral("/d.bkp"), 1, -1);
        QVERIFY(!r.ok);
        QVERIFY2(r.Failed(message), qPrintable(r.log));
    }

    // Increments after real changes: append, rewrite, delete, create,
    // rename, a named stream, a hard link removed, a folder renamed. On the
    // basic volume the removed link leaves its file a single name.
    // A version-5 image has an id of its own, the same in all its volumes;
    // an increment names its previous image exactly (time and id).
    void imageIdentity()
    {
        const basetest::WrittenVersion written(kImageVersion);
        const QString dir = freshDir();
        const QString disk = fixtures::copyTo(fixtures::disk(QStringLiteral("ntfs-rich")), dir);
        QVERIFY(!disk.isEmpty());
        UseDisk(disk);
        const QString full = dir + QStringLiteral("/full.bkp");
        Run r = Backup(full, 2, -1);
        QVERIFY2(r.ok, qPrintable(r.log));
        QVERIFY(fixtures::mutate(disk, 1, 1));
        UseDisk(disk);
        const QString inc = dir + QStringLiteral("/inc1.bkp");
        r = Backup(inc, 1, qint64(1 << 20), 1, full);
        QVERIFY2(r.ok, qPrintable(r.log));

        auto headers = [](const QString& first) {
            QVector<ImageHeader> out;
            for (int k = 0;; ++k) {
                const QString path = k == 0 ? first : VolumePrefix(first) + QString::number(k) + QStringLiteral(".bkp");
                ImageFile f;
                ImageRecords records;
                if (f.OpenVolume(path, records) != VolumeCheck::Ok)
                    break;
                out << records.header;
            }
            return out;
        };
        const QVector<ImageHeader> fullHeaders = headers(full);
        const QVector<ImageHeader> incHeaders = headers(inc);
        QCOMPARE(fullHeaders.size(), 1);
        QVERIFY(incHeaders.size() > 1);
        const ImageHeader& f = fullHeaders[0];
        QCOMPARE(int(f.wVersion), int(kImageVersion));
        QVERIFY(f.llImageId != 0);
        QVERIFY(f.llPrevTime == 0 && f.llPrevImageId == 0);
        for (const ImageHeader& h : incHeaders) {
            QCOMPARE(int(h.wVersion), int(kImageVersion));
            QCOMPARE(h.llImageId, incHeaders[0].llImageId);
            QVERIFY(h.llImageId != 0 && h.llImageId != f.llImageId);
            QCOMPARE(h.llPrevTime, f.llTime);
            QCOMPARE(h.llPrevImageId, f.llImageId);
        }
    }

    void incrementalChain_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("rich") << "ntfs-rich";
        QTest::newRow("basic") << "ntfs-c4096";
    }
    void incrementalChain()
    {
        QFETCH(QString, fixture);
        const QString dir = freshDir();
        const QString disk = fixtures::copyTo(fixtures::disk(fixture), dir);
        QVERIFY(!disk.isEmpty());
        const fixtures::Partition part = fixtures::partition(disk, 1);
        UseDisk(disk);
        const QString full = dir + QStringLiteral("/full.bkp");
        Run r = Backup(full, 2, -1);
        QVERIFY2(r.ok, qPrintable(r.log));

        QString prev = full;
        for (int step = 1; step <= 2; ++step) {
            const QByteArray before = RawMft(disk, part);
            QVERIFY(fixtures::mutate(disk, 1, step));
            UseDisk(disk);
            const QByteArray after = RawMft(disk, part);
            const QString inc = dir + QStringLiteral("/inc%1.bkp").arg(step);
            r = Backup(inc, step == 1 ? 1 : 0, step == 1 ? qint64(1 << 20) : qint64(-1), step, prev);
            QVERIFY2(r.ok, qPrintable(r.log));
            ntfsbk::Image img;
            CheckImage(inc, disk, step == 1 ? 1 : 0, step == 1 ? qint64(1 << 20) : qint64(-1), step, &img, 2);
            if (QTest::currentTestFailed()) return;
            QCOMPARE(img.volumes[0].header.prevFileName, QFileInfo(prev).fileName());
            const QSet<qint32> stored(img.numbers.begin(), img.numbers.end());
            const int count = img.infos.size();
            auto used = [&](int n) { return n / 8 < img.bitmap.size() && (uchar(img.bitmap[n / 8]) >> (n % 8)) & 1; };
            auto fixedAt = [](const QByteArray& mft, int n) {
                QByteArray r = mft.mid(n * 1024, 1024);
                if (r.size() == 1024 && r.startsWith("FILE")) ntfs::ApplyFixups(reinterpret_cast<uchar*>(r.data()), 1024);
                return r;
            };
            int changed = 0;
            for (int n = 0; n < count; ++n) {
                if (n < 32 || !used(n)) {
                    QVERIFY2(stored.contains(n), qPrintable(QString("record %1 must be stored").arg(n)));
                    continue;
                }
                QByteArray a = fixedAt(before, n), b = fixedAt(after, n);
                // The log sequence number and the update sequence number are
                // no change of the file.
                for (QByteArray* x : {&a, &b}) {
                    if (x->size() != 1024) continue;
                    x->replace(8, 8, QByteArray(8, 0));
                    x->replace(ntfsbk::Le16(*x, 4), 2, QByteArray(2, 0));
                }
                if (a != b) {
                    ++changed;
                    QVERIFY2(stored.contains(n), qPrintable(QString("changed record %1 left out").arg(n)));
                } else {
                    // Stored with a changed file: its base record, its folder,
                    // or a file of several names in a changed folder.
                    const ntfs::FileRecord fr(b.data(), 1024);
                    const quint32 base = ntfs::RefLow32(fr.baseRecord());
                    const bool companion = (base && stored.contains(qint32(base))) || fr.isDirectory()
                        || ntfs::ReadFileNames(fr).size() > 2;
                    QVERIFY2(!stored.contains(n) || companion,
                             qPrintable(QString("unchanged record %1 stored").arg(n)));
                }
            }
            QVERIFY(changed >= 5);
            // The files the change set touched.
            const QStringList touched = step == 1
                ? QStringList{"/data/random-1m.bin", "/hello.txt", "/new/created-1.bin", "/dir/sub/renamed.txt"}
                : QStringList{"/empty.txt", "/streams.txt", "/new/created-2.bin", "/改名目录"};
            for (const fixtures::FileEntry& e : fixtures::entries(disk, 1))
                if (touched.contains(e.path)) QVERIFY2(stored.contains(qint32(e.inode)), qPrintable(e.path));
            prev = inc;
        }
    }


    // Page and hibernation files (root, not a folder) keep their data out;
    // files of the same name elsewhere, and folders, do not. Already
    // compressed types are stored raw; an attribute without clusters makes
    // an empty data set (a closed empty stream for deflate).
    void specialFiles_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("store") << 0;
        QTest::newRow("fast") << 1;
        QTest::newRow("normal") << 2;
    }
    void specialFiles()
    {
        QFETCH(int, level);
        QString why;
        const QString disk = SpecialDisk(&why);
        if (disk.isEmpty()) TAMSOR_SKIP_MISSING(why);
        UseDisk(disk);
        const QString path = freshDir() + QStringLiteral("/special.bkp");
        const Run r = Backup(path, level, -1);
        QVERIFY2(r.ok, qPrintable(r.log));
        ntfsbk::Image img;
        QVERIFY2(ntfsbk::Load(path, &img), qPrintable(img.error));
        QFile f(disk);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QMap<qint64, const ntfsbk::DataSet*> dataOf;
        for (const ntfsbk::DataSet& ds : img.sets) {
            QByteArray raw;
            QVERIFY(ntfsbk::Unpack(ds, level, &raw));
            QCOMPARE(raw, ntfsbk::Clusters(f, 1 << 20, ds, 4096));
            if (ds.type == 0x80 && ds.name.isEmpty()) dataOf[ds.mftNo] = &ds;
        }
        const qint64 page = InodeOf(disk, "/pagefile.sys"), hiber = InodeOf(disk, "/HIBERFIL.SYS");
        QVERIFY(page > 0 && hiber > 0);
        QVERIFY(img.records.contains(quint32(page)) && img.records.contains(quint32(hiber)));
        QVERIFY(!dataOf.contains(page));
        QVERIFY(!dataOf.contains(hiber));
        QVERIFY(dataOf.contains(InodeOf(disk, "/dir/pagefile.sys")));
        const ntfsbk::DataSet* photo = dataOf.value(InodeOf(disk, "/photo.jpg"));
        const ntfsbk::DataSet* clip = dataOf.value(InodeOf(disk, "/clip.AVI"));
        const ntfsbk::DataSet* text = dataOf.value(InodeOf(disk, "/text.txt"));
        const ntfsbk::DataSet* none = dataOf.value(InodeOf(disk, "/sparse-only.bin"));
        QVERIFY(photo && clip && text && none);
        QVERIFY(photo->storedRaw);
        QVERIFY(!clip->storedRaw && !text->storedRaw);
        if (level > 0) QVERIFY(text->stored.size() < 100000);
        QCOMPARE(none->stored, level == 2 ? QByteArray("\x03\x00", 2) : QByteArray());
    }

    // A cancel through the progress callback ends the backup with its message.
    void cancel()
    {
        UseDisk(m_rich);
        const QString path = freshDir() + QStringLiteral("/cancel.bkp");
        LogCatcher log;
        basetest::OwnNtfsBackup b;
        int left = 5000;
        b.SetCallbacks(&TestNtfsBackup::CancelAfter, nullptr, &left);
        ImageHeader h = MakeHeader(1, 1, 0, path, QString());
        BackupOptions o = MakeOptions(-1, 2);
        DiskLocation d;
        PartitionRecord p;
        p.byFsType = 4;
        QVERIFY(b.CreateImage("S:", path));
        b.WriteHeader(h);
        b.WriteOptions(o);
        b.WriteDiskLocation(d);
        b.WritePartitionRecord(p);
        QVERIFY(!b.Backup());
        QVERIFY2(log.Has(QStringLiteral("User cancel backup!"), 2), qPrintable(log.Dump()));
    }

    // A destination that takes no bytes is a failure, never a success; a
    // device node at the image path is never written nor replaced.
    void fullDisk()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) TAMSOR_SKIP_MISSING("no /dev/full");
        UseDisk(m_rich);
        struct stat before;
        QCOMPARE(::stat("/dev/full", &before), 0);
        const Run r = Backup(QStringLiteral("/dev/full"), 0, -1);
        QVERIFY(!r.ok);
        QVERIFY2(r.log.contains(QStringLiteral("Can't create image file /dev/full")), qPrintable(r.log));
        struct stat after;
        QCOMPARE(::stat("/dev/full", &after), 0);
        QVERIFY(S_ISCHR(after.st_mode));
        QCOMPARE(after.st_rdev, before.st_rdev);
        QCOMPARE(after.st_ino, before.st_ino);
    }

    // The info list decides an increment: every field, the data size as well.
    void sameMftInfo_data()
    {
        QTest::addColumn<int>("field");
        for (int i = 0; i < 8; ++i) QTest::newRow(qPrintable(QString("field %1").arg(i))) << i;
    }
    void sameMftInfo()
    {
        QFETCH(int, field);
        MftInfoRecord a;
        a.nMftNo = 40;
        a.byNonResidentCount = 1;
        a.llDataSize = 4096;
        a.llCreateTime = 1;
        a.llModifyTime = 2;
        a.nAttributes = 0x20;
        a.nNameFlags = 0x20;
        a.nParentRef = 5;
        a.strName = QStringLiteral("a.txt");
        MftInfoRecord b = a;
        QVERIFY(IsSameMftInfo(a, b));
        switch (field) {
        case 0: b.byNonResidentCount = 2; break;
        case 1: b.llDataSize = 8192; break;
        case 2: b.llCreateTime = 3; break;
        case 3: b.llModifyTime = 3; break;
        case 4: b.nAttributes = 0; break;
        case 5: b.nNameFlags = 0; break;
        case 6: b.nParentRef = 6; break;
        case 7: b.strName = QStringLiteral("A.txt"); break;
        }
        QVERIFY(!IsSameMftInfo(a, b));
    }

    // An increment compares with a previous list that may hold a stream's
    // allocated size (lists written before the data size was stored): either
    // size matching leaves the entry unchanged, anything else changes it.
    void unchangedMftInfo_data()
    {
        QTest::addColumn<qint64>("oldSize");
        QTest::addColumn<qint64>("allocated");
        QTest::addColumn<bool>("otherField");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("data size as before") << qint64(4318) << qint64(8192) << false << true;
        QTest::newRow("older list: allocated size") << qint64(8192) << qint64(8192) << false << true;
        QTest::newRow("older list, a time changed") << qint64(8192) << qint64(8192) << true << false;
        QTest::newRow("size grew within its clusters") << qint64(4000) << qint64(8192) << false << false;
        QTest::newRow("clusters added") << qint64(8192) << qint64(12288) << false << false;
    }
    void unchangedMftInfo()
    {
        QFETCH(qint64, oldSize);
        QFETCH(qint64, allocated);
        QFETCH(bool, otherField);
        QFETCH(bool, unchanged);
        MftInfoRecord now;
        now.nMftNo = 40;
        now.byNonResidentCount = 1;
        now.llDataSize = 4318;
        now.llModifyTime = 2;
        now.strName = QStringLiteral("a.txt");
        MftInfoRecord old = now;
        old.llDataSize = oldSize;
        if (otherField) old.llModifyTime = 1;
        QCOMPARE(IsUnchangedMftInfo(now, allocated, old), unchanged);
    }

    // The info entry comes from the fixed-up record; a damaged attribute
    // ends the walk without reading past the record.
    void fillMftInfo()
    {
        QByteArray r(1024, 0);
        uchar* p = reinterpret_cast<uchar*>(r.data());
        memcpy(p, "FILE", 4);
        PutLe16(p + 4, 0x30);
        PutLe16(p + 6, 3);
        PutLe16(p + 0x30, 0x0707);
        PutLe16(p + 0x14, 0x38);
        PutLe16(p + 0x16, 1);
        PutLe32(p + 0x1C, 1024);
        // $DATA, resident, value of 600 bytes: its length field lies across
        // nothing special, but the value crosses the protected word at 510.
        const int at = 0x38;
        PutLe32(p + at, 0x80);
        PutLe32(p + at + 4, 0x18 + 600);
        PutLe32(p + at + 0x10, 600);
        PutLe16(p + at + 0x14, 0x18);
        PutLe32(p + at + 0x18 + 600, 0xFFFFFFFF);
        PutLe32(p + 0x18, at + 0x18 + 600 + 8);
        // Protect the strides: saved words go into the array.
        PutLe16(p + 0x32, GetLe16(p + 510));
        PutLe16(p + 0x34, GetLe16(p + 1022));
        PutLe16(p + 510, 0x0707);
        PutLe16(p + 1022, 0x0707);
        MftInfoRecord info;
        CPartNtfsBackup::FillMftInfo(40, r.constData(), 1024, true, info);
        QCOMPARE(info.nMftNo, 40);
        QCOMPARE(info.llDataSize, qint64(600));
        // An attribute that claims to pass the record is not followed.
        PutLe32(p + at + 4, 4096);
        CPartNtfsBackup::FillMftInfo(40, r.constData(), 1024, true, info);
        QCOMPARE(info.llDataSize, qint64(0));
        // Not in use: the number only.
        CPartNtfsBackup::FillMftInfo(41, r.constData(), 1024, false, info);
        QCOMPARE(info.nMftNo, 41);
        QVERIFY(info.strName.isNull());
        // A named stream after the unnamed one does not give the file's size.
        PutLe32(p + at + 4, 0x18 + 600);
        const int at2 = at + 0x18 + 600;
        PutLe32(p + at2, 0x80);
        PutLe32(p + at2 + 4, 0x40);
        p[at2 + 9] = 2;
        PutLe16(p + at2 + 0x0A, 0x18);
        PutLe32(p + at2 + 0x10, 26);
        PutLe16(p + at2 + 0x14, 0x20);
        PutLe16(p + at2 + 0x18, 'Z');
        PutLe16(p + at2 + 0x1A, 'o');
        PutLe32(p + at2 + 0x40, 0xFFFFFFFF);
        PutLe32(p + 0x18, at2 + 0x40 + 8);
        CPartNtfsBackup::FillMftInfo(40, r.constData(), 1024, true, info);
        QCOMPARE(info.llDataSize, qint64(600));
    }
};

QTEST_GUILESS_MAIN(TestNtfsBackup)
#include "tst_ntfsbackup.moc"
