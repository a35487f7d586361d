// What a disk stands on: every device and file resolved to the object at the
// bottom of it and the bytes it exposes there, through loop devices over
// files, over loop devices, over names since removed, partition nodes and
// windows; and the holds, path checks and "held open" answers built on it.
// Needs root and loop devices (skipped elsewhere); every loop device is
// detached, also when a check fails.

#include "diskimagebuilder.h"
#include "fixtures.h"
#include "loopdevices.h"
#include "platform.h"
#include "skip.h"
#include "volumeuse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>


#include <atomic>
#include <functional>
#include <cerrno>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace diskimg;
using fixtures::attachLoop;
using fixtures::Undo;

class TestRoots : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_disk;

    void useDisks(const QString& disks, const QString& letters)
    {
        qputenv("TAMSOR_DISKS", disks.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", letters.toLocal8Bit());
        PlatReloadDisks();
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            TAMSOR_SKIP_MISSING("loop devices need root");
        m_disk = m_dir.filePath(QStringLiteral("disk.img"));
        QVERIFY(makeStandardMbr(m_disk));
        Undo undo;
        if (attachLoop({m_disk}, undo).isEmpty())
            TAMSOR_SKIP_MISSING("no loop devices here");
    }

    // Each chain resolves to the disk's file (by device and inode) and the
    // bytes it exposes there.
    void resolve_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");   // -1: to the end
        QTest::newRow("the file") << "file" << qint64(0) << qint64(-1);
        QTest::newRow("loop over the file") << "loop" << qint64(0) << qint64(-1);
        QTest::newRow("window over the file") << "window" << kFat32.start << kFat32.start + kFat32.length;
        QTest::newRow("loop over a loop") << "loop loop" << qint64(0) << qint64(-1);
        QTest::newRow("window over a loop over a loop") << "loop loop window" << kFat32.start
                                                        << kFat32.start + kFat32.length;
        QTest::newRow("loop 512 bytes into a window") << "window inner" << kFat32.start + 512
                                                      << kFat32.start + kFat32.length;
        QTest::newRow("partition node of a loop over a loop") << "loop partition" << kFat32.start
                                                              << kFat32.start + kFat32.length;
        QTest::newRow("loop over a removed name") << "removed" << qint64(0) << qint64(-1);
        QTest::newRow("window over a loop over a removed name") << "removed window" << kFat32.start
                                                                << kFat32.start + kFat32.length;
    }
    void resolve()
    {
        QFETCH(QString, chain);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        struct stat file;
        QVERIFY(::stat(QFile::encodeName(m_disk).constData(), &file) == 0);
        Undo undo;
        QString top = m_disk;
        for (const QString& step : chain.split(QLatin1Char(' '))) {
            if (step == QLatin1String("loop")) {
                top = attachLoop({top}, undo);
            } else if (step == QLatin1String("window")) {
                top = attachLoop({QStringLiteral("--offset"), QString::number(kFat32.start), QStringLiteral("--sizelimit"),
                            QString::number(kFat32.length), top},
                           undo);
            } else if (step == QLatin1String("inner")) {
                top = attachLoop({QStringLiteral("--offset"), QStringLiteral("512"), top}, undo);
            } else if (step == QLatin1String("partition")) {
                const QString scanned = attachLoop({top}, undo, true);
                top = scanned.isEmpty() ? QString() : scanned + QStringLiteral("p2");
            } else if (step == QLatin1String("removed")) {
                const QString name = m_dir.filePath(QStringLiteral("removed.img"));
                QVERIFY(::link(QFile::encodeName(m_disk).constData(), QFile::encodeName(name).constData()) == 0);
                top = attachLoop({name}, undo);
                QVERIFY(QFile::remove(name));
            }
            if (top.isEmpty() || !QFile::exists(top))
                TAMSOR_SKIP_MISSING(QStringLiteral("%1 cannot be set up here").arg(step));
        }
        const plat::RootRange r = plat::resolvePath(top);
        QVERIFY(r.root.valid);
        QVERIFY(!r.root.block);
        QCOMPARE(r.root.dev, file.st_dev);
        QCOMPARE(r.root.ino, file.st_ino);
        QCOMPARE(r.start, start);
        QCOMPARE(r.end, end < 0 ? plat::kOpenEnd : end);
        QCOMPARE(r.whole, end < 0);
        // What it exposes overlaps the FAT32 partition of the disk and,
        // unless it is a window on that partition, the NTFS one too.
        plat::RootRange fat;
        fat.root = r.root;
        fat.start = kFat32.start;
        fat.end = kFat32.start + kFat32.length;
        plat::RootRange ntfs = fat;
        ntfs.start = kNtfs.start;
        ntfs.end = kNtfs.start + kNtfs.length;
        QVERIFY(r.overlaps(fat));
        QCOMPARE(r.overlaps(ntfs), end < 0);
    }

    // Two listings of one disk, the file and a loop device over a loop
    // device over it (or over a name since removed), meet on the same hold
    // of each partition; other partitions stay free.
    void holdsMeetAcrossListings_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::newRow("loop over a loop") << "loop";
        QTest::newRow("loop over a removed name") << "removed";
    }
    void holdsMeetAcrossListings()
    {
        QFETCH(QString, chain);
        Undo undo;
        QString other;
        if (chain == QLatin1String("loop")) {
            const QString below = attachLoop({m_disk}, undo);
            other = below.isEmpty() ? QString() : attachLoop({below}, undo);
        } else {
            const QString name = m_dir.filePath(QStringLiteral("gone.img"));
            QVERIFY(::link(QFile::encodeName(m_disk).constData(), QFile::encodeName(name).constData()) == 0);
            other = attachLoop({name}, undo);
            QVERIFY(QFile::remove(name));
        }
        if (other.isEmpty())
            TAMSOR_SKIP_MISSING("no loop devices here");
        useDisks(m_disk + QLatin1Char(':') + other, QStringLiteral("C=0:1,D=0:2,E=1:1,F=1:2"));

        HoldHandle c = PlatHoldVolume(QLatin1Char('C'), true);
        QVERIFY(c);
        QCOMPARE(PlatHoldVolume(QLatin1Char('E'), false), nullptr);
        QCOMPARE(PlatLastError(), EBUSY);
        QCOMPARE(PlatVolumeBusy(QLatin1Char('E')).nKind, int(PLAT_BUSY_JOB));
        QCOMPARE(PlatVolumeBusy(QLatin1Char('C'), c).nKind, int(PLAT_BUSY_NONE));
        HoldHandle f = PlatHoldVolume(QLatin1Char('F'), false);
        QVERIFY(f);
        HoldHandle d = PlatHoldVolume(QLatin1Char('D'), false);   // both shared
        QVERIFY(d);
        QCOMPARE(PlatHoldVolume(QLatin1Char('D'), true), nullptr);
        PlatReleaseHold(c);
        HoldHandle e = PlatHoldVolume(QLatin1Char('E'), true);
        QVERIFY(e);
        PlatReleaseHold(e);
        PlatReleaseHold(f);
        PlatReleaseHold(d);

        // The disk's file, a name for it, and the loop device are all the disk.
        int disk = -1;
        QVERIFY(PlatPathIsDisk(other, &disk));
        useDisks(other, QStringLiteral("C=0:1"));
        QVERIFY(PlatPathIsDisk(m_disk, &disk));
        QCOMPARE(disk, 0);
        QVERIFY(!PlatPathIsDisk(m_dir.filePath(QStringLiteral("elsewhere.img"))));
    }

    // Images are held by folder and name: every spelling of a path meets;
    // readers share, a writer is alone; a reader through a link holds what
    // the link leads to as well.
    void imageHolds()
    {
        const QString folder = m_dir.filePath(QStringLiteral("images"));
        QVERIFY(QDir().mkpath(folder));
        const QString linked = m_dir.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(folder, linked));
        QVERIFY(QFile(folder + QStringLiteral("/a.bkp")).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(QStringLiteral("a.bkp"), folder + QStringLiteral("/link.bkp")));

        HoldHandle writer = PlatHoldImage(folder + QStringLiteral("/a.bkp"), true);
        QVERIFY(writer);
        for (const QString& spelling : {linked + QStringLiteral("/a.bkp"), folder + QStringLiteral("/../images/a.bkp"),
                                        folder + QStringLiteral("/./a.bkp"), folder + QStringLiteral("/link.bkp")}) {
            QCOMPARE(PlatHoldImage(spelling, false), nullptr);
            QCOMPARE(PlatLastError(), EBUSY);
        }
        HoldHandle other = PlatHoldImage(folder + QStringLiteral("/b.bkp"), true);
        QVERIFY(other);
        PlatReleaseHold(other);
        PlatReleaseHold(writer);

        HoldHandle r1 = PlatHoldImage(folder + QStringLiteral("/a.bkp"), false);
        HoldHandle r2 = PlatHoldImage(linked + QStringLiteral("/a.bkp"), false);
        QVERIFY(r1 && r2);
        QCOMPARE(PlatHoldImage(folder + QStringLiteral("/a.bkp"), true), nullptr);
        QCOMPARE(PlatLastError(), EBUSY);
        PlatReleaseHold(r1);
        PlatReleaseHold(r2);

        QCOMPARE(PlatHoldImage(m_dir.filePath(QStringLiteral("none/a.bkp")), true), nullptr);
        QCOMPARE(PlatLastError(), ENOENT);
    }

    // A hold file goes with the last hold on it, so the folder keeps only the
    // files of holds in force; holds taken and let go of in a race, while
    // files come and go, still never overlap an exclusive one.
    void holdFilesGoWithTheirHolds()
    {
        const QString image = m_dir.filePath(QStringLiteral("race.bkp"));
        HoldHandle first = PlatHoldImage(image, false);
        HoldHandle second = PlatHoldImage(image, false);
        QVERIFY(first && second);
        const QStringList files = plat::holdFilesOf(first);
        QCOMPARE(files.size(), 1);
        QCOMPARE(plat::holdFilesOf(second), files);
        PlatReleaseHold(first);
        QVERIFY(QFile::exists(files.first()));
        PlatReleaseHold(second);
        QVERIFY(!QFile::exists(files.first()));

        std::atomic<int> writers{0};
        std::atomic<int> readers{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> taken{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 2000; ++i) {
                    const bool exclusive = (i + t) % 3 == 0;
                    HoldHandle h = PlatHoldImage(image, exclusive);
                    if (!h)
                        continue;
                    ++taken;
                    std::atomic<int>& mine = exclusive ? writers : readers;
                    ++mine;
                    for (int look = 0; look < 20; ++look) {
                        if (writers > 1 || (writers > 0 && readers > 0))
                            ++overlaps;
                        std::this_thread::yield();
                    }
                    --mine;
                    PlatReleaseHold(h);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(overlaps.load(), 0);
        QVERIFY(taken > 300);
        QVERIFY(!QFile::exists(files.first()));
    }

    // A process killed while it holds leaves its hold file behind; the
    // next process to take a hold clears it, and leaves the holds in force.
    void holdFilesOfKilledProcessesAreCleared()
    {
        const QString left = m_dir.filePath(QStringLiteral("left.bkp"));
        const QString kept = m_dir.filePath(QStringLiteral("kept.bkp"));
        HoldHandle keep = PlatHoldImage(kept, false);
        QVERIFY(keep);
        const QStringList keptFiles = plat::holdFilesOf(keep);
        // Each child is a process of its own: it takes its holds, then ends
        // without letting go, as a killed one would.
        auto inChild = [](const QString& image) {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(PlatHoldImage(image, true) ? 0 : 1);
            int status = -1;
            ::waitpid(pid, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        QVERIFY(inChild(left));
        HoldHandle probe = PlatHoldImage(left, false);
        QVERIFY(probe);
        const QStringList leftFiles = plat::holdFilesOf(probe);
        PlatReleaseHold(probe);
        QVERIFY(!QFile::exists(leftFiles.first()));
        QVERIFY(inChild(left));
        QVERIFY(QFile::exists(leftFiles.first()));
        QVERIFY(inChild(m_dir.filePath(QStringLiteral("other.bkp"))));
        QVERIFY(!QFile::exists(leftFiles.first()));
        QVERIFY(QFile::exists(keptFiles.first()));
        // The hold in force still excludes a writer.
        QVERIFY(!inChild(kept));
        PlatReleaseHold(keep);
        QVERIFY(!QFile::exists(keptFiles.first()));
    }

    // Another process that holds a device over the partition open makes it
    // busy; one that holds a device over the whole disk open does not (our
    // own jobs on the disk's other partitions do).
    void openers()
    {
        Undo undo;
        const QString below = attachLoop({m_disk}, undo);
        const QString whole = below.isEmpty() ? QString() : attachLoop({below}, undo);
        const QString window = below.isEmpty() ? QString()
                                               : attachLoop({QStringLiteral("--offset"), QString::number(kNtfs.start),
                                                       QStringLiteral("--sizelimit"), QString::number(kNtfs.length),
                                                       below},
                                                      undo);
        if (whole.isEmpty() || window.isEmpty())
            TAMSOR_SKIP_MISSING("no loop devices here");
        useDisks(m_disk, QStringLiteral("C=0:1,D=0:2"));
        QVERIFY(PlatPathInVolume(QLatin1Char('C'), window));
        QVERIFY(!PlatPathInVolume(QLatin1Char('D'), window));
        for (const QString& device : {whole, window}) {
            fixtures::OpenHolder holder;
            QVERIFY(holder.Start(device));
            const bool partial = device == window;
            // Tools of other tests that run beside this one (losetup looking
            // for a free loop device) open every loop device, ours too, and
            // may hold one for a while: what is not to be in use is asked
            // again until they have let go.
            const auto eventually = [](const std::function<bool()>& holds) {
                QElapsedTimer waited;
                waited.start();
                while (!holds() && waited.elapsed() < 5000)
                    QTest::qWait(100);
                return holds();
            };
            if (partial) {
                QCOMPARE(PlatVolumeBusy(QLatin1Char('C')).nKind, int(PLAT_BUSY_OPEN));
                QVERIFY(PlatVolumeInUse(QLatin1Char('C')));
            } else {
                QVERIFY(eventually([] { return PlatVolumeBusy(QLatin1Char('C')).nKind == PLAT_BUSY_NONE; }));
                QVERIFY(eventually([] { return !PlatVolumeInUse(QLatin1Char('C')); }));
            }
            QVERIFY(eventually([] { return !PlatVolumeInUse(QLatin1Char('D')); }));
        }
    }
};

QTEST_GUILESS_MAIN(TestRoots)
#include "tst_roots.moc"
