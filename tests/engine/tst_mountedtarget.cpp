// A restore target that is mounted through a loop device set up over another
// path to its disk image (a bind-mounted folder, a link) is recognised by the
// identity of the file behind the loop device and refused, byte for byte
// untouched. Needs root, loop devices and FUSE (ntfs-3g, fusefat); skipped
// elsewhere. Every mount and loop device is undone, also when a check fails.

#include <QtTest>

#include "base_helpers.h"
#include "disk/systools.h"
#include "disk/volumedevice.h"
#include "engine/backupcore.h"
#include "fat_helpers.h"
#include "fixtures.h"
#include "loopdevices.h"
#include "platform/platform.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace basetest;

using fixtures::Undo;

class TestMountedTarget : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    int m_case = 0;

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("needs root and /dev/fuse");
        QVERIFY(m_tmp.isValid());
    }

    void mountedTargetIsRefused_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("reach");   // how TAMSOR_DISKS and losetup reach the disk
        QTest::addColumn<bool>("sizeLimit");  // the loop device ends with the partition
        for (const char* fs : {"ntfs", "fat32"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, bind mount").arg(fs))) << fs << "bind" << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, bind mount, open end").arg(fs))) << fs << "bind" << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, link").arg(fs))) << fs << "link" << true;
        }
    }
    void mountedTargetIsRefused()
    {
        QFETCH(QString, fs);
        QFETCH(QString, reach);
        QFETCH(bool, sizeLimit);
        const bool ntfs = fs == QLatin1String("ntfs");
        const QString mounter = ntfs ? QStringLiteral("ntfs-3g") : QStringLiteral("fusefat");
        if (QStandardPaths::findExecutable(mounter).isEmpty())
            QSKIP("the FUSE driver for this file system is not installed");

        const QString dir = m_tmp.filePath(QStringLiteral("case%1").arg(++m_case));
        const QString orig = dir + QStringLiteral("/orig");
        QVERIFY(QDir().mkpath(orig));
        const QString fixture = fixtures::disk(QStringLiteral("mbr-basic"));
        QVERIFY(!fixture.isEmpty());
        const QString src = fixtures::copyTo(fixture, dir, QStringLiteral("src.img"));
        const QString disk = fixtures::copyTo(fixture, orig, QStringLiteral("disk.img"));
        QVERIFY(!src.isEmpty() && !disk.isEmpty());

        // The image to restore, from the same partition of the source disk.
        const int partNo = ntfs ? 1 : 2;
        const QString sourceLetter = ntfs ? QStringLiteral("S:") : QStringLiteral("F:");
        const QString target = ntfs ? QStringLiteral("T:") : QStringLiteral("U:");
        const QString other = ntfs ? QStringLiteral("U") : QStringLiteral("T");
        QString named = disk;
        if (reach == QLatin1String("link")) {
            named = dir + QStringLiteral("/link.img");
            QVERIFY(QFile::link(disk, named));
        }
        fixtures::setDisks({src, named});
        qputenv("TAMSOR_LETTERS", "S=0:1,F=0:2,T=1:1,U=1:2");
        PlatReloadDisks();
        const QString image = dir + QStringLiteral("/img.bkp");
        if (ntfs)
            QVERIFY(BackupNtfs(image, {}));
        else
            QVERIFY(fattest::Backup(sourceLetter, image, 1, -1));

        Undo undo;
        QString loopPath = disk;
        if (reach == QLatin1String("bind")) {
            const QString bind = dir + QStringLiteral("/bind");
            QVERIFY(QDir().mkpath(bind));
            const fixtures::ToolResult b = fixtures::run(QStringLiteral("mount"), {QStringLiteral("--bind"), orig, bind});
            if (!b.ok())
                QSKIP("bind mounts are not possible here");
            undo.Push([bind] { fixtures::unmount(bind); });
            loopPath = bind + QStringLiteral("/disk.img");
        }
        const fixtures::Partition part = fixtures::partition(disk, partNo);
        QStringList args{QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--offset"),
                         QString::number(part.start)};
        if (sizeLimit)
            args << QStringLiteral("--sizelimit") << QString::number(part.length);
        args << loopPath;
        const fixtures::ToolResult lo = fixtures::run(QStringLiteral("losetup"), args);
        if (!lo.ok())
            QSKIP("no loop devices");
        const QString loop = QString::fromLocal8Bit(lo.out).trimmed();
        undo.Push([loop] { fixtures::run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}); });
        const QString mnt = dir + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(mnt));
        QStringList mountArgs;
        if (!ntfs)
            mountArgs << QStringLiteral("-o") << QStringLiteral("ro");
        mountArgs << loop << mnt;
        const fixtures::ToolResult m = fixtures::run(mounter, mountArgs);
        QVERIFY2(m.ok(), m.err.constData());
        undo.Push([mnt] { fixtures::unmount(mnt); });
        QVERIFY(QFile::exists(mnt + (ntfs ? QStringLiteral("/hello.txt") : QStringLiteral("/HELLO.TXT"))));

        const QByteArray before = fixtures::sha256OfRange(disk, part.start, part.length);
        LogCatcher log;
        basetest::TestCore core;
        QVERIFY(!core.DoRestore(image, target, false, {}));
        QVERIFY2(log.Has(QStringLiteral("Lock parition failed!"), 2), qPrintable(log.Dump()));
        // And says why: where it is mounted, or (a FUSE mount that shows no
        // device) which process holds it.
        const QString mountedAt = QStringLiteral("Partition %1 is mounted at %2!").arg(target, mnt);
        if (ntfs)
            QVERIFY2(log.Has(mountedAt, 2), qPrintable(log.Dump()));
        else
            QVERIFY2(log.Has(mountedAt, 2)
                         || log.Contains(QStringLiteral("Partition %1 is held open by another process (fusefat, pid ")
                                             .arg(target), 2),
                     qPrintable(log.Dump()));
        QVERIFY(PlatVolumeInUse(target.at(0)));
        // Nor do the format and check tools ever run on it.
        QVERIFY(!FormatVolume(target.at(0), ntfs ? QStringLiteral("NTFS") : QStringLiteral("FAT32")));
        QVERIFY(!RunChkdsk(target.at(0)));
        QCOMPARE(fixtures::sha256OfRange(disk, part.start, part.length), before);
        if (ntfs)
            QCOMPARE(QFileInfo(PlatMountPoint(target.at(0))).canonicalFilePath(), QFileInfo(mnt).canonicalFilePath());

        // The other partition of the disk is in use only when the loop device
        // reaches into it.
        const bool otherReached = !sizeLimit && part.start < fixtures::partition(disk, ntfs ? 2 : 1).start;
        VolumeDevice v;
        QVERIFY(v.Open(other));
        QCOMPARE(v.Lock(), !otherReached);
    }
};

QTEST_GUILESS_MAIN(TestMountedTarget)
#include "tst_mountedtarget.moc"
