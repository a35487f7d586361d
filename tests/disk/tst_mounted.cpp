// A mounted partition: found through its loop device, never locked, formatted or
// checked, and its folders answer the Windows-volume and boot tests.
// Needs root, loop devices and ntfs-3g with /dev/fuse; skipped elsewhere.
#include "diskimagebuilder.h"
#include "disklist.h"
#include "platform.h"
#include "systools.h"
#include "volumedevice.h"
#include "volumeinfo.h"
#include "skip.h"

#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace diskimg;

// The cases share the one mount set up in initTestCase and run in declaration order, so folders
// made on the live mount by pathsOnTheVolume and windowsAndBootFolders are still there for the
// cases after them.
class TestMounted : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // m_loop is the device losetup printed and m_mnt the mount folder; cleanupTestCase undoes only
    // the steps that succeeded.
    QString m_img, m_mnt, m_loop;
    bool m_mounted = false;

private slots:
    void initTestCase()
    {
        // Without root or FUSE every case is skipped.
        if (geteuid() != 0 || !QFile::exists(QStringLiteral("/dev/fuse")))
            TAMSOR_SKIP_MISSING("needs root and /dev/fuse");
        m_img = m_dir.filePath(QStringLiteral("m.img"));
        QVERIFY(makeStandardMbr(m_img));
        QByteArray out;
        // The loop device covers only the NTFS window of the image (kNtfs start and length in
        // bytes), so ntfs-3g mounts that partition alone; --show prints the device losetup picked.
        if (run(QStringLiteral("losetup"),
                {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--offset"),
                 QString::number(kNtfs.start), QStringLiteral("--sizelimit"), QString::number(kNtfs.length), m_img},
                &out) != 0)
            TAMSOR_SKIP_MISSING("no loop devices");
        m_loop = QString::fromLocal8Bit(out).trimmed();
        m_mnt = m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(m_mnt);
        if (run(QStringLiteral("ntfs-3g"), {m_loop, m_mnt}) != 0)
            TAMSOR_SKIP_MISSING("ntfs-3g cannot mount here");
        m_mounted = true;
        // Points the platform layer at this image with no letter pins and reloads it, so it sees
        // the mounted partition as C:.
        qputenv("TAMSOR_DISKS", m_img.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", "");
        PlatReloadDisks();
    }
    void cleanupTestCase()
    {
        // Unmounts before detaching, since the loop device stays busy while it is mounted.
        if (m_mounted)
            run(QStringLiteral("umount"), {m_mnt});
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }

    void mountPointFound()
    {
        QCOMPARE(QFileInfo(PlatMountPoint(QLatin1Char('c'))).canonicalFilePath(), QFileInfo(m_mnt).canonicalFilePath());
        // D: has a letter but is not mounted, so it has no mount point.
        QVERIFY(PlatMountPoint(QLatin1Char('D')).isEmpty());
        // The drive prefix and backslashes become the mount point and forward slashes.
        QCOMPARE(PlatPathOnVolume(QLatin1Char('C'), QStringLiteral("C:\\dir\\a.bkp")),
                 PlatMountPoint(QLatin1Char('C')) + QStringLiteral("/dir/a.bkp"));
    }

    void pathsOnTheVolume()
    {
        QVERIFY(QDir(m_mnt).mkpath(QStringLiteral("images")));
        QCOMPARE(PlatLetterOfPath(m_mnt + QStringLiteral("/images/a.bkp")), QLatin1Char('C'));
        // A path that does not exist yet still maps by its mounted prefix.
        QCOMPARE(PlatLetterOfPath(m_mnt + QStringLiteral("/not/yet/there/a.bkp")), QLatin1Char('C'));
        QCOMPARE(PlatLetterOfPath(QStringLiteral("c:\\images\\a.bkp")), QLatin1Char('C'));
        QCOMPARE(PlatLetterOfPath(m_dir.path() + QStringLiteral("/a.bkp")), QChar());
        QCOMPARE(PlatLetterOfPath(QStringLiteral("D:/a.bkp")), QChar());     // lettered, not mounted
        QCOMPARE(PlatResolvePath(QStringLiteral("C:/images/a.bkp")),
                 PlatMountPoint(QLatin1Char('C')) + QStringLiteral("/images/a.bkp"));
        QVERIFY(!PlatIsNetworkPath(m_mnt + QStringLiteral("/images/a.bkp")));
    }

    void windowsAndBootFolders()
    {
        DiskList list;
        EnumerateDisks(list);
        QVERIFY(QDir(m_mnt).mkpath(QStringLiteral("Windows")));
        // Windows alone, or Windows with Program Files, is not enough; Windows/System32 is.
        QVERIFY(!IsWindowsVolume(QLatin1Char('C')));
        QVERIFY(QDir(m_mnt).mkpath(QStringLiteral("Program Files")));
        QVERIFY(!IsWindowsVolume(QLatin1Char('C')));
        QVERIFY(QDir(m_mnt).mkpath(QStringLiteral("Windows/System32")));
        QVERIFY(IsWindowsVolume(QLatin1Char('C')));
        QVERIFY(IsWindowsVolume(QLatin1Char('c')));
        // Not a boot partition until Boot/BCD exists.
        QVERIFY(!IsBootPart(QLatin1Char('C'), list));
        QVERIFY(QDir(m_mnt).mkpath(QStringLiteral("Boot")));
        QFile bcd(m_mnt + QStringLiteral("/Boot/BCD"));
        QVERIFY(bcd.open(QIODevice::WriteOnly));
        bcd.close();
        QVERIFY(IsBootPart(QLatin1Char('C'), list));    // partition 1 is the active one
    }

    void mountedVolumeIsNeverWritten()
    {
        // The first 4096 bytes of the NTFS window are hashed before and after, so a write there by
        // the lock, the formats or the check would show.
        const QByteArray before = sha256(m_img, kNtfs.start, 4096);
        VolumeDevice v;
        QVERIFY(v.Open(QStringLiteral("C")));
        // The mounted C: must refuse a lock, while the unmounted D: can be locked.
        QVERIFY(!v.Lock());
        VolumeDevice d;
        QVERIFY(d.Open(QStringLiteral("D")));
        QVERIFY(d.Lock());
        QVERIFY(!FormatVolume(QLatin1Char('C'), QStringLiteral("NTFS")));
        QVERIFY(!FormatVolume(QLatin1Char('C'), QStringLiteral("FAT32")));
        QVERIFY(!RunChkdsk(QLatin1Char('C')));
        QCOMPARE(sha256(m_img, kNtfs.start, 4096), before);
    }
};

QTEST_GUILESS_MAIN(TestMounted)
#include "tst_mounted.moc"
