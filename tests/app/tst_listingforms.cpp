// One job per partition, whatever names its disk. One process lists the
// target disk by its image file; a second lists the same bytes another way
// (a hard link, a symlink, a bind mount, a loop device over the file, over a
// loop device, over a name since removed, a window loop device): two
// restores started together never both format, a backup during a restore is
// refused, and a partition mounted through a chain of loop devices is
// neither restored over nor backed up into.
//
// Real processes of the built program in unattended mode, on the small
// fixture mbr-legacy and a blank of its layout. Needs root and loop
// devices; every loop device and mount is undone, also when a check fails.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <unistd.h>

#include "app_helpers.h"
#include "fixtures.h"
#include "loopdevices.h"
#include "skip.h"
#include "testenv.h"

namespace {

using apptest::InUse;
using apptest::JobDisks;
using apptest::LegacyDisks;
using apptest::Program;
using apptest::RealTool;
using apptest::Run;
using apptest::ToolDir;
using fixtures::attachLoop;
using fixtures::Undo;

constexpr const char *kLetters = LegacyDisks::kLetters;
constexpr int kNtfsPart = LegacyDisks::kNtfsPart;
constexpr int kFatPart = LegacyDisks::kFatPart;

// The ways a second process lists the target disk.
const char *const kForms[] = {"file",        "hard link",        "symlink",
                              "bind mount",  "loop device",      "loop over a loop",
                              "loop over a removed name",          "window loop"};

} // namespace

class TestListingForms : public QObject
{
    Q_OBJECT

    LegacyDisks m_disks;

    JobDisks MakeDisks() { return m_disks.Make(); }
    QString LogDir() { return m_disks.LogDir(); }

    // What a process lists as the target disk in `form`, set up now and
    // undone by `undo`; `part` is the partition the job works on. Empty when
    // it cannot be made here.
    QString ListTarget(const QString &form, const JobDisks &d, int part, Undo &undo)
    {
        if (form == QLatin1String("file"))
            return d.target;
        if (form == QLatin1String("hard link")) {
            const QString hard = d.dir + QStringLiteral("/hard.img");
            return ::link(QFile::encodeName(d.target), QFile::encodeName(hard)) == 0 ? hard : QString();
        }
        if (form == QLatin1String("symlink")) {
            const QString sym = d.dir + QStringLiteral("/sym.img");
            return QFile::link(d.target, sym) ? sym : QString();
        }
        if (form == QLatin1String("bind mount")) {
            const QString bind = d.dir + QStringLiteral("/bind");
            QDir().mkpath(bind);
            if (!fixtures::run(QStringLiteral("mount"), {QStringLiteral("--bind"), d.dir, bind}).ok())
                return QString();
            undo.Push([bind] { fixtures::unmount(bind); });
            return bind + QStringLiteral("/target.img");
        }
        if (form == QLatin1String("loop device"))
            return attachLoop({d.target}, undo, true);
        if (form == QLatin1String("loop over a loop")) {
            const QString below = attachLoop({d.target}, undo);
            return below.isEmpty() ? QString() : attachLoop({below}, undo, true);
        }
        if (form == QLatin1String("loop over a removed name")) {
            const QString name = d.dir + QStringLiteral("/gone.img");
            if (::link(QFile::encodeName(d.target), QFile::encodeName(name)) != 0)
                return QString();
            const QString loop = attachLoop({name}, undo, true);
            QFile::remove(name);
            return loop;
        }
        // A window that ends with the partition: the table and the
        // partition, nothing after it.
        const fixtures::Partition p = fixtures::partition(d.target, part);
        return attachLoop({QStringLiteral("--sizelimit"), QString::number(p.start + p.length), d.target}, undo);
    }


    static void AddFormRows()
    {
        for (const char *fs : {"ntfs", "fat32"})
            for (const char *form : kForms)
                QTest::addRow("%s, %s", fs, form) << QString::fromLatin1(fs) << QString::fromLatin1(form);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(testenv::binaryDir() + QStringLiteral("/tamsor")), "the program is not built");
        if (::geteuid() != 0)
            TAMSOR_SKIP_MISSING("loop devices and mounts need root");
        bool missing = false;
        const QString failed = m_disks.Prepare(&missing);
        if (missing)
            TAMSOR_SKIP_MISSING(failed);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Two restores onto one partition, started together, one through the
    // image file and one through another form, each first in turn: one
    // restores, the other is refused before it formats anything; never two
    // formats, and what is left checks clean and holds the image's files.
    void twoRestores_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("form");
        AddFormRows();
    }
    void twoRestores()
    {
        QFETCH(QString, fs);
        QFETCH(QString, form);
        const bool ntfs = fs == QLatin1String("ntfs");
        const QString target = ntfs ? QStringLiteral("U:") : QStringLiteral("T:");
        const int part = ntfs ? kNtfsPart : kFatPart;
        const JobDisks d = MakeDisks();
        Undo undo;
        const QString other = ListTarget(form, d, part, undo);
        if (other.isEmpty())
            TAMSOR_SKIP_MISSING(QStringLiteral("%1 cannot be set up here").arg(form));
        // The restore that gets the target first holds it for longer than
        // the other takes to start: it waits a second and a half before the
        // format, and the format takes a second. (The format alone is not
        // enough: the other process, while it reads its disk list, may hold
        // the window loop open, and a format then refuses the target as in
        // use; the restore goes on without it and could end before the
        // other had started.)
        const QMap<QString, QString> wait{{QStringLiteral("TAMSOR_TEST_HOLD"), QStringLiteral("format")},
                                          {QStringLiteral("TAMSOR_TEST_HOLD_MS"), QStringLiteral("1500")}};
        QMap<QString, QByteArray> slow;
        for (const QString &tool : {QStringLiteral("mkntfs"), QStringLiteral("mkfs.fat")})
            slow.insert(tool, apptest::SlowTool(tool));
        const QString tools = ToolDir(d.dir, slow);
        QVERIFY(!tools.isEmpty());
        const QStringList args{"/TYPE", "RESTORE", "/PARTITION", target, "/IMAGEFILE",
                               ntfs ? m_disks.ntfsImage : m_disks.fatImage, "/NOCONFIRM"};
        const QStringList listings{d.env(), d.source + QLatin1Char(':') + other};
        for (int round = 0; round < 2; ++round) {
            const QString judged =
                m_disks.RestoreTwiceAtOnce(d, part, target, listings[round], listings[1 - round], tools, args, wait);
            QVERIFY2(judged.isEmpty(), qPrintable(judged));
        }
        const QString diffs = apptest::JudgeRestore(d, part, fs, m_disks.source);
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
    }

    // A backup of a partition that a restore is formatting, the one through
    // the image file and the other through another form (either way round):
    // the backup is refused and writes nothing, the restore ends sound.
    void backupDuringRestore_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("restoreThroughForm");
        for (const char *form : kForms) {
            QTest::addRow("backup through %s", form) << QString::fromLatin1(form) << false;
            QTest::addRow("restore through %s", form) << QString::fromLatin1(form) << true;
        }
    }
    void backupDuringRestore()
    {
        QFETCH(QString, form);
        QFETCH(bool, restoreThroughForm);
        const JobDisks d = MakeDisks();
        Undo undo;
        const QString other = ListTarget(form, d, kNtfsPart, undo);
        if (other.isEmpty())
            TAMSOR_SKIP_MISSING(QStringLiteral("%1 cannot be set up here").arg(form));
        const QString begun = d.dir + QStringLiteral("/begun");
        const QString go = d.dir + QStringLiteral("/go");
        const QString tools = ToolDir(d.dir, {{QStringLiteral("mkntfs"), apptest::GatedFormat(begun, go)}});
        QVERIFY(!tools.isEmpty());
        const QString viaForm = d.source + QLatin1Char(':') + other;
        Program restore(LogDir(), restoreThroughForm ? viaForm : d.env(), kLetters, tools,
                        {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", m_disks.ntfsImage, "/NOCONFIRM"});
        // However the test leaves, the restore is let go.
        undo.Push([go] { QFile(go).open(QIODevice::WriteOnly); });
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(begun) && t.elapsed() < 60000)
            QThread::msleep(20);
        QVERIFY2(QFile::exists(begun), "the restore never reached its format");

        const QString image = d.dir + QStringLiteral("/during.bkp");
        Program backup(LogDir(), restoreThroughForm ? d.env() : viaForm, kLetters, QString(),
                       {"/TYPE", "FULL_BACKUP", "/PARTITION", "U:", "/IMAGEFILE", image, "/NOCONFIRM"});
        const Run refused = backup.Wait();
        QVERIFY2(refused.exitCode == 1 && refused.lines.contains(InUse(QStringLiteral("U:"))), qPrintable(refused.Dump()));
        QVERIFY2(refused.err.contains("autoanswer: error: Failed | Backup failed! " + InUse(QStringLiteral("U:")).toUtf8()),
                 qPrintable(refused.Dump()));
        QVERIFY(!QFile::exists(image));
        QCOMPARE(QDir(d.dir).entryList({QStringLiteral(".during*")}, QDir::Files | QDir::Hidden), QStringList());

        QVERIFY(QFile(go).open(QIODevice::WriteOnly));
        const Run restored = restore.Wait();
        QVERIFY2(restored.exitCode == 0 && restored.Last() == QLatin1String("Restore Success!"), qPrintable(restored.Dump()));
        const QString diffs = apptest::JudgeRestore(d, kNtfsPart, QStringLiteral("ntfs"), m_disks.source);
        QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
    }

    // A partition mounted through a chain of loop devices over its disk's
    // file: a restore onto it is refused as mounted with nothing written,
    // and a backup of it into that mount is refused.
    void mountedThroughChain_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::newRow("window over a loop over the file") << "window";
        QTest::newRow("partition of a loop over a loop over the file") << "partition";
    }
    void mountedThroughChain()
    {
        QFETCH(QString, chain);
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || RealTool(QStringLiteral("ntfs-3g")).isEmpty())
            TAMSOR_SKIP_MISSING("ntfs-3g cannot mount here");
        const JobDisks d = MakeDisks();
        // The target holds the source's file systems, so that there is
        // something to mount.
        QVERIFY(QFile::remove(d.target));
        QVERIFY(QFile::copy(d.source, d.target));
        const fixtures::Partition part = fixtures::partition(d.target, kNtfsPart);
        Undo undo;
        const QString below = attachLoop({d.target}, undo);
        if (below.isEmpty())
            TAMSOR_SKIP_MISSING("no loop devices here");
        QString device;
        if (chain == QLatin1String("window")) {
            device = attachLoop({QStringLiteral("--offset"), QString::number(part.start), QStringLiteral("--sizelimit"),
                                 QString::number(part.length), below},
                                undo);
        } else {
            const QString loop = attachLoop({below}, undo, true);
            device = loop.isEmpty() ? QString() : loop + QStringLiteral("p%1").arg(kNtfsPart);
        }
        if (device.isEmpty() || !QFile::exists(device))
            TAMSOR_SKIP_MISSING(QStringLiteral("%1 cannot be set up here").arg(device));
        const QString mnt = d.dir + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(mnt));
        // Read-only: nothing but a restore could change the disk meanwhile.
        const fixtures::ToolResult mounted =
            fixtures::run(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro"), device, mnt});
        QVERIFY2(mounted.ok(), mounted.err.constData());
        undo.Push([mnt] { fixtures::unmount(mnt); });

        const QByteArray before = fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size());
        Program restore(LogDir(), d.env(), kLetters, QString(),
                        {"/TYPE", "RESTORE", "/PARTITION", "U:", "/IMAGEFILE", m_disks.ntfsImage, "/NOCONFIRM"});
        const Run run = restore.Wait();
        const QString where = QStringLiteral("Partition U: is mounted at %1!").arg(mnt);
        QVERIFY2(run.exitCode == 1 && run.lines.contains(where), qPrintable(run.Dump()));
        QCOMPARE(run.Count(QStringLiteral("Format partition")), 0);
        QCOMPARE(fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size()), before);

        const QString inside = mnt + QStringLiteral("/inside.bkp");
        Program backup(LogDir(), d.env(), kLetters, QString(),
                       {"/TYPE", "FULL_BACKUP", "/PARTITION", "U:", "/IMAGEFILE", inside, "/NOCONFIRM"});
        const Run into = backup.Wait();
        QVERIFY2(into.exitCode != 0 && !into.lines.contains(QStringLiteral("Backup Success!")), qPrintable(into.Dump()));
        QVERIFY2(into.err.contains(QStringLiteral("The image file %1 lies on the partition U: that is being backed up!")
                                       .arg(inside)
                                       .toUtf8()),
                 qPrintable(into.Dump()));
        QCOMPARE(fixtures::sha256OfRange(d.target, 0, QFileInfo(d.target).size()), before);
    }
};

QTEST_GUILESS_MAIN(TestListingForms)
#include "tst_listingforms.moc"
