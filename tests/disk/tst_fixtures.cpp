// The fixture images every disk and engine test relies on, judged by tools
// that share no code with the builder: sfdisk, mmls, blkid, ntfsfix, ntfscat,
// istat, fsck.fat and mtools. The builder's own behaviour (change sets, the
// ntfscp fallback, concurrent builds) is tst_fixturebuilder.
#include "ondisk/byteorder.h"
#include "fixturecheck.h"
#include "fixtures.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace fixtures;

// Each slot checks one group of fixture images against outside tools; vols is the one volume
// checker every case shares.
class TestFixtures : public QObject {
    Q_OBJECT

private:
    // initTestCase stops unless this checker reports Valid; the cases then use it to check NTFS
    // and FAT volumes, extract them and compare their contents.
    fixturecheck::Volumes vols;

    // Probes the image at a byte offset with blkid in low-level mode (-p) and keeps only the TYPE
    // value, trimmed; blkid's exit status is not read, so a failed probe comes back as an empty
    // string.
    static QString blkidType(const QString& image, qint64 offset)
    {
        ToolResult r = run(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"), QString::number(offset),
                                                     QStringLiteral("-s"), QStringLiteral("TYPE"), QStringLiteral("-o"),
                                                     QStringLiteral("value"), image});
        return QString::fromUtf8(r.out).trimmed();
    }

private slots:
    // On a fresh fixture folder this program builds most of the catalogue:
    // three builds at a time instead of one after the other. A build that
    // fails here fails again, with the builder's output, in the case that
    // uses it.
    void initTestCase()
    {
        QVERIFY(vols.Valid());
        // Only these fixtures are built in advance, started in list order; any other fixture is
        // built when a case first asks for it.
        QStringList names{"mbr-basic", "gpt-basic", "mbr-legacy", "mbr-oem", "gpt-esp", "ntfs-rich", "ntfs-mftlist",
                          "fat-rich", "ntfs-c512", "ntfs-c1024", "ntfs-c2048", "ntfs-c4096", "ntfs-c8192", "ntfs-s4096",
                          "fat-c512", "fat-c1k", "fat-c2k", "fat-c4k", "fat-c8k", "fat-c16k", "fat-c32k", "fat-s4096",
                          "blank-same", "blank-larger", "blank-smaller", "blank-larger-gpt-basic", "zero-smaller"};
        const QString script = testenv::sourceDir() + QStringLiteral("/tests/fixtures/mkfixture.sh");
        QList<QProcess*> running;
        // Waits up to 900000 ms (15 minutes) for the oldest build and frees it; the exit status is
        // not read here.
        auto reapOne = [&running] {
            QProcess* p = running.takeFirst();
            p->waitForFinished(900000);
            delete p;
        };
        while (!names.isEmpty()) {
            // At most three builds run at once: before a fourth starts, the oldest is waited on,
            // even if a younger one has already finished.
            if (running.size() == 3)
                reapOne();
            auto* p = new QProcess;
            // All three streams go to the null device, so a build can neither block on input nor
            // fill the test log.
            p->setStandardInputFile(QProcess::nullDevice());
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
            // Each build is the script run with one fixture name and the fixture folder as its
            // arguments.
            p->start(QStringLiteral("/bin/bash"), {script, names.takeFirst(), testenv::fixtureDir()});
            running << p;
        }
        // Drains the last builds so none outlives initTestCase.
        while (!running.isEmpty())
            reapOne();
    }

    // Each row gives a fixture, the label sfdisk must report for it, and how many partitions
    // partitions() must return for it.
    void partitionTables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("count");
        QTest::newRow("mbr") << "mbr-basic" << "dos" << 5;
        QTest::newRow("gpt") << "gpt-basic" << "gpt" << 4;
        QTest::newRow("mbr-legacy") << "mbr-legacy" << "dos" << 2;
        QTest::newRow("mbr-oem") << "mbr-oem" << "dos" << 3;
        QTest::newRow("gpt-esp") << "gpt-esp" << "gpt" << 3;
        QTest::newRow("blank-same") << "blank-same" << "dos" << 5;
        QTest::newRow("blank-larger-gpt") << "blank-larger-gpt-basic" << "gpt" << 4;
        QTest::newRow("zero-smaller") << "zero-smaller" << "dos" << 5;
    }
    void partitionTables()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(int, count);
        // An empty path means the fixture is not available.
        const QString img = disk(name);
        QVERIFY(!img.isEmpty());
        ToolResult dump = run(QStringLiteral("sfdisk"), {QStringLiteral("--dump"), img});
        QVERIFY2(dump.ok(), dump.err);
        // sfdisk --dump prints a header holding "label: dos" or "label: gpt", then one line per
        // partition.
        QVERIFY(dump.out.contains("label: " + label.toUtf8()));
        const QList<Partition> parts = partitions(img);
        QCOMPARE(parts.size(), count);
        for (const Partition& p : parts) {
            // A partition line starts with the image path plus the partition number, as in
            // "<image>1 : start=2048, size=..., type=7". The search key ends just after "start=",
            // so the rest of the line splits on commas.
            const QByteArray want = img.toUtf8() + QByteArray::number(p.number) + " : start=";
            const int at = dump.out.indexOf(want);
            QVERIFY2(at >= 0, want);
            const QByteArray rest = dump.out.mid(at + want.size());
            const QList<QByteArray> f = rest.left(rest.indexOf('\n')).split(',');
            // Field 0 is the start and field 1 is "size=N", both in 512-byte sectors; start=2048
            // must equal a byte start of 1048576.
            QCOMPARE(f[0].trimmed().toLongLong() * 512, p.start);
            QCOMPARE(f[1].mid(f[1].indexOf('=') + 1).trimmed().toLongLong() * 512, p.length);
            // The file system listed for each partition is checked separately: blkid must see ntfs
            // or vfat at its start, and a partition listed as none must hash like all zeros of its
            // length.
            if (p.fs == QLatin1String("ntfs"))
                QCOMPARE(blkidType(img, p.start), QStringLiteral("ntfs"));
            else if (p.fs == QLatin1String("fat32"))
                QCOMPARE(blkidType(img, p.start), QStringLiteral("vfat"));
            else if (p.fs == QLatin1String("none"))
                QCOMPARE(sha256OfRange(img, p.start, p.length),
                         QCryptographicHash::hash(QByteArray(p.length, 0), QCryptographicHash::Sha256).toHex());
            if (p.fs == QLatin1String("ntfs") || p.fs == QLatin1String("fat32")) {
                // The boot sector's hidden-sector count matches where the partition lies.
                QFile f(img);
                QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(p.start));
                const QByteArray boot = f.read(512);
                // Offset 0x1C holds the 32-bit little-endian hidden-sector count; a partition at
                // byte 1048576 needs 2048.
                QCOMPARE(qint64(GetLe32(boot.constData() + 0x1C)), p.start / 512);
            }
            // sfdisk writes an MBR type as bare hex without leading zeros ("type=7").
            const QString sfType = label == QLatin1String("dos") ? QString::number(p.type.toInt(nullptr, 16), 16) : p.type;
            QVERIFY2(rest.left(rest.indexOf('\n')).contains("type=" + sfType.toUtf8()), qPrintable(p.type));
        }
        // mmls only has to read the table without an error; its output is not compared.
        ToolResult mmls = run(QStringLiteral("mmls"), {img});
        QVERIFY2(mmls.ok(), mmls.err);
    }

    // blank-same must have mbr-basic's layout with empty file listings, blank-larger must have
    // each partition longer than the base and blank-smaller each one shorter.
    void blankSizes()
    {
        const QString base = disk(QStringLiteral("mbr-basic"));
        const QString same = disk(QStringLiteral("blank-same"));
        const QString larger = disk(QStringLiteral("blank-larger"));
        const QString smaller = disk(QStringLiteral("blank-smaller"));
        QVERIFY(!base.isEmpty() && !same.isEmpty() && !larger.isEmpty() && !smaller.isEmpty());
        const QList<Partition> b = partitions(base), s = partitions(same), l = partitions(larger), m = partitions(smaller);
        QCOMPARE(s.size(), b.size());
        for (int i = 0; i < b.size(); ++i) {
            QCOMPARE(s[i].start, b[i].start);
            QCOMPARE(s[i].length, b[i].length);
            QVERIFY(l[i].length > b[i].length);
            QVERIFY(m[i].length < b[i].length);
            // The extended container has no file listing, so only the other partitions must list
            // nothing.
            if (b[i].fs != QLatin1String("extended"))
                QVERIFY(entries(same, s[i].number).isEmpty());
        }
        // Partition 1 of blank-same and partition 2 of blank-smaller must still pass the NTFS and
        // FAT checks.
        vols.CheckNtfs(same, 1);
        vols.CheckFat(smaller, 2);
    }

    void basicVolumes()
    {
        const QString img = disk(QStringLiteral("mbr-basic"));
        QVERIFY(!img.isEmpty());
        // Partitions 1 and 5 hold NTFS, and 2 and 6 hold FAT32.
        vols.CheckNtfs(img, 1);
        vols.CheckFat(img, 2);
        vols.CheckNtfs(img, 5);
        vols.CheckFat(img, 6);
        vols.CheckContents(img, 1, 1000);
        vols.CheckContents(img, 2, 40);
        // Exactly two paths on partition 1 carry the hardlink tag.
        QCOMPARE(tagged(img, 1, QStringLiteral("hardlink")).size(), 2);
    }

    void richNtfs()
    {
        const QString img = disk(QStringLiteral("ntfs-rich"));
        QVERIFY(!img.isEmpty());
        vols.CheckNtfs(img, 1);
        // Path of the extracted partition, which istat, ntfsinfo and the raw reads below open as a
        // volume of its own.
        const QString vol = vols.Extract(img, 1);
        vols.CheckContents(img, 1, 2000);

        // The heavily fragmented file carries an attribute list.
        const QStringList al = tagged(img, 1, QStringLiteral("attrlist"));
        QCOMPARE(al.size(), 1);
        // inode stays 0 if the tagged path is missing from the listing, and the QVERIFY below
        // catches that.
        qint64 inode = 0;
        const QList<FileEntry> all = entries(img, 1);
        for (const FileEntry& e : all)
            if (e.path == al[0])
                inode = e.inode;
        QVERIFY(inode > 0);
        ToolResult is = run(QStringLiteral("istat"), {vol, QString::number(inode)});
        QVERIFY2(is.ok(), is.err);
        QVERIFY(is.out.contains("$ATTRIBUTE_LIST"));

        // Sparse, compressed, streams, hard links as ntfsinfo sees them.
        for (const QString& path : tagged(img, 1, QStringLiteral("sparse"))) {
            // ntfsinfo -F prints the file's attributes and flags; its exit status is not checked,
            // only that SPARSE_FILE appears.
            ToolResult r = run(QStringLiteral("ntfsinfo"), {QStringLiteral("-F"), path, vol});
            QVERIFY2(r.out.contains("SPARSE_FILE"), qPrintable(path));
        }
        QVERIFY(tagged(img, 1, QStringLiteral("compressed")).size() >= 3);
        for (const QString& path : tagged(img, 1, QStringLiteral("compressed"))) {
            ToolResult r = run(QStringLiteral("ntfsinfo"), {QStringLiteral("-F"), path, vol});
            QVERIFY2(r.out.contains("COMPRESSED"), qPrintable(path));
        }
        QVERIFY(tagged(img, 1, QStringLiteral("stream")).size() >= 3);
        // Every hardlink-tagged path must lead to one and the same inode.
        QSet<qint64> linkInodes;
        for (const QString& path : tagged(img, 1, QStringLiteral("hardlink")))
            for (const FileEntry& e : all)
                if (e.path == path)
                    linkInodes.insert(e.inode);
        QCOMPARE(linkInodes.size(), 1);
        // Counts entries under /fill/, each match adding 1; more than 1000 are needed.
        int fill = 0;
        for (const FileEntry& e : all)
            fill += e.path.startsWith(QLatin1String("/fill/"));
        QVERIFY(fill > 1000);

        // $MFT record 0: its $DATA run list spans the update-sequence slot at byte 510.
        QFile f(vol);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray boot = f.read(512);
        // Bytes 11..12 hold bytes per sector and byte 13 sectors per cluster, so 512 * 8 = 4096;
        // here byte 13 is taken as a plain count.
        const int bps = GetLe16(boot.constData() + 11);
        const int cluster = bps * quint8(boot[13]);
        QCOMPARE(cluster, 4096);
        // Offset 0x30 holds $MFT's first cluster; record 0 lies at that cluster times the cluster
        // size and is read as 1024 bytes.
        const qint64 mftLcn = qint64(GetLe64(boot.constData() + 0x30));
        QVERIFY(f.seek(mftLcn * cluster));
        QByteArray rec = f.read(1024);
        QCOMPARE(rec.left(4), QByteArray("FILE"));
        // The update-sequence array starts at the offset in byte 4. Its first word is the sequence
        // number stamped at the end of each 512-byte sector (bytes 510 and 1022); the next two
        // words are the bytes that belong there.
        const int usaOff = GetLe16(rec.constData() + 4);
        QCOMPARE(rec.mid(510, 2), rec.mid(usaOff, 2)); // the slot holds the sequence number
        // Puts those bytes back, so the attribute walk sees real data at 510..511 and 1022..1023.
        rec.replace(510, 2, rec.mid(usaOff + 2, 2));
        rec.replace(1022, 2, rec.mid(usaOff + 4, 2));
        // Offset 0x14 gives the first attribute; each attribute header holds its type at +0 and
        // its length at +4, and type 0xFFFFFFFF ends the list.
        int off = GetLe16(rec.constData() + 0x14);
        int runStart = -1, runEnd = -1;
        // off + 8 < size keeps both header words inside the record; a zero length also ends the
        // walk, or it would never advance.
        while (off + 8 < rec.size()) {
            const quint32 type = GetLe32(rec.constData() + off);
            const quint32 len = GetLe32(rec.constData() + off + 4);
            if (type == 0xFFFFFFFF || len == 0)
                break;
            // Type 0x20 is $ATTRIBUTE_LIST.
            QVERIFY2(type != 0x20, "$MFT should have no attribute list in this fixture");
            // Type 0x80 is $DATA; in a non-resident header the word at +0x20 is the offset of the
            // run list.
            if (type == 0x80) {
                runStart = off + GetLe16(rec.constData() + off + 0x20);
                int p = runStart;
                while (p < rec.size() && rec[p] != 0)
                    p += 1 + (quint8(rec[p]) & 15) + (quint8(rec[p]) >> 4);
                runEnd = p;
            }
            off += len;
        }
        // The run list must begin at or before byte 510 and end at 511 or later, so it crosses the
        // slot that was fixed up above.
        QVERIFY2(runStart >= 0 && runStart <= 510 && runEnd >= 511,
                 qPrintable(QStringLiteral("run list at %1..%2").arg(runStart).arg(runEnd)));
    }

    void mftWithAttributeList()
    {
        const QString img = disk(QStringLiteral("ntfs-mftlist"));
        QVERIFY(!img.isEmpty());
        vols.CheckNtfs(img, 1);
        // The reverse of richNtfs: istat on inode 0, $MFT itself, must list $ATTRIBUTE_LIST.
        ToolResult is = run(QStringLiteral("istat"), {vols.Extract(img, 1), QStringLiteral("0")});
        QVERIFY(is.out.contains("$ATTRIBUTE_LIST"));
    }

    // Each row gives a fixture, the bytes per sector its boot sector must hold, and its cluster
    // size in bytes; the s4096 rows use 4096-byte sectors.
    void clusterSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytesPerSector");
        QTest::addColumn<int>("cluster");
        QTest::newRow("ntfs-c512") << "ntfs-c512" << 512 << 512;
        QTest::newRow("ntfs-c1024") << "ntfs-c1024" << 512 << 1024;
        QTest::newRow("ntfs-c2048") << "ntfs-c2048" << 512 << 2048;
        QTest::newRow("ntfs-c4096") << "ntfs-c4096" << 512 << 4096;
        QTest::newRow("ntfs-c8192") << "ntfs-c8192" << 512 << 8192;
        QTest::newRow("ntfs-s4096") << "ntfs-s4096" << 4096 << 4096;
        QTest::newRow("fat-rich") << "fat-rich" << 512 << 1024;
        QTest::newRow("fat-c512") << "fat-c512" << 512 << 512;
        QTest::newRow("fat-c1k") << "fat-c1k" << 512 << 1024;
        QTest::newRow("fat-c2k") << "fat-c2k" << 512 << 2048;
        QTest::newRow("fat-c4k") << "fat-c4k" << 512 << 4096;
        QTest::newRow("fat-c8k") << "fat-c8k" << 512 << 8192;
        QTest::newRow("fat-c16k") << "fat-c16k" << 512 << 16384;
        QTest::newRow("fat-c32k") << "fat-c32k" << 512 << 32768;
        QTest::newRow("fat-s4096") << "fat-s4096" << 4096 << 4096;
    }
    void clusterSizes()
    {
        QFETCH(QString, name);
        QFETCH(int, bytesPerSector);
        QFETCH(int, cluster);
        const QString img = disk(name);
        QVERIFY(!img.isEmpty());
        const Partition p = partition(img, 1);
        // The cluster size partition() reports must match the row, and both must match the boot
        // sector read below.
        QCOMPARE(p.clusterSize, cluster);
        QFile f(img);
        QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(p.start));
        const QByteArray boot = f.read(512);
        QCOMPARE(int(GetLe16(boot.constData() + 11)), bytesPerSector);
        const quint8 spc = quint8(boot[13]);
        // In NTFS a value above 0x80 in byte 13 is a negative power of two: 0xF4 gives 256 - 244 =
        // 12, so 1 << 12 = 4096 sectors. Up to 0x80 the byte is the count itself.
        const int sectorsPerCluster = spc <= 0x80 ? spc : 1 << (256 - spc);
        QCOMPARE(bytesPerSector * sectorsPerCluster, cluster);
        if (p.fs == QLatin1String("ntfs")) {
            // An NTFS boot sector's OEM name at byte 3 starts with "NTFS".
            QCOMPARE(boot.mid(3, 4), QByteArray("NTFS"));
            vols.CheckNtfs(img, 1);
        } else {
            // A FAT32 boot sector carries its type string at offset 82.
            QCOMPARE(boot.mid(82, 5), QByteArray("FAT32"));
            // Offset 32 holds the total sectors, 14 the reserved sectors and 36 the sectors per
            // FAT; with two FATs the rest, divided by sectors per cluster, gives the cluster
            // count.
            const qint64 total = GetLe32(boot.constData() + 32);
            const qint64 reserved = GetLe16(boot.constData() + 14);
            const qint64 fatSize = GetLe32(boot.constData() + 36);
            const qint64 clusters = (total - reserved - 2 * fatSize) / sectorsPerCluster;
            // Under the FAT specification a volume needs at least 65525 clusters to be FAT32; with
            // fewer it reads as FAT16.
            QVERIFY2(clusters >= 65525, qPrintable(QString::number(clusters)));
            vols.CheckFat(img, 1);
            // Each FAT fixture here must have at least one file tagged exactcluster.
            QVERIFY(!tagged(img, 1, QStringLiteral("exactcluster")).isEmpty());
        }
        vols.CheckContents(img, 1, 12);
    }

    void fatRichSpecials()
    {
        const QString img = disk(QStringLiteral("fat-rich"));
        QVERIFY(!img.isEmpty());
        const QString vol = vols.Extract(img, 1);
        // fls -r -d lists only deleted entries, recursing into folders.
        ToolResult fls = run(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-d"), vol});
        QVERIFY2(fls.ok(), fls.err);
        for (const QString& path : tagged(img, 1, QStringLiteral("deleted")))
            QVERIFY2(fls.out.contains(QFileInfo(path).fileName().mid(1).toUtf8()), qPrintable(path));
        const QStringList frag = tagged(img, 1, QStringLiteral("fragmented"));
        QCOMPARE(frag.size(), 1);
        vols.CheckContents(img, 1, 2000);
    }

};

QTEST_GUILESS_MAIN(TestFixtures)
#include "tst_fixtures.moc"
