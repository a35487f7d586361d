// Restore throughput of the NTFS engine on a 1 GiB volume holding about
// 600 MiB of mixed files, at every compression level, next to ntfsclone's and
// partclone's restore of the same volume. Run by hand, as root (the volume is
// filled through an ntfs-3g mount):  bench_ntfs_restore [work folder]
// The volume is built once and kept in the work folder. Every contender runs
// once untimed, so its image is in the page cache, then TAMSOR_BENCH_ROUNDS
// times (default 3) in a process of its own, the contenders taking turns
// round by round; each time includes the sync that puts what it wrote on the
// disk. The median time is shown, and each restore's peak memory (the
// largest max RSS of its runs). The engine's restores run in this program
// again (--restore IMAGE).
// With TAMSOR_BENCH_CHECKVALUES=1 it times only the engine, restoring at
// every level an image of the version written now (check values bound to
// their place) and one of version 4 (no check values), or of the version
// TAMSOR_BENCH_BASELINE names (5: check values bound to nothing), each
// restore in a process of its own, the two taking turns round by round, and
// prints what the newer one costs (medians).
// With TAMSOR_BENCH_CHAINTEST=1 it times only the engine, restoring the
// image of every level with and without the test of the whole chain that
// runs before the format (left out through the engine's test seam
// TAMSOR_TEST_NO_CHAIN_TEST=1, which only this bench and the tests set),
// each restore in a process of its own, the two taking turns round by
// round, and prints what the test costs (medians).
// With TAMSOR_BENCH_BASELINE_BIN naming another build of this bench (e.g.
// one of an older commit) it times only the engine, restoring the image of
// every level by that build and by this one, each restore in a process of
// its own, the two taking turns round by round (the order swapped each
// round), and prints both medians and the ratio new / old per level:
//   TAMSOR_BENCH_BASELINE_BIN=/work/bench-base/build/bench/bench_ntfs_restore TAMSOR_BENCH_ROUNDS=7
//       build/bench/bench_ntfs_restore /tmp/tamsor-bench          (one command line)
// Both builds must read the images this one writes (the same image version).

#include "bench_common.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/enginejob.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kPartStart = 1 << 20;
constexpr qint64 kPartSize = 1024LL << 20;
constexpr qint64 kDiskSize = kPartStart + kPartSize + (1 << 20);

bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 1800000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.closeWriteChannel();
    const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QByteArray text = p.readAll();
    if (out)
        *out = text;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), text.constData());
    return ok;
}

bool Shell(const QString& script) { return Run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}); }

struct Usage {
    double seconds = -1;
    double maxRssMiB = 0;
};

// Runs ARGV (output to the bench's error output), its wall time and peak memory.
Usage Spawn(const QStringList& argv)
{
    std::vector<QByteArray> a;
    for (const QString& s : argv)
        a.push_back(QFile::encodeName(s));
    std::vector<char*> av;
    for (QByteArray& b : a)
        av.push_back(b.data());
    av.push_back(nullptr);
    Usage u;
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(2, 1);
        execvp(av[0], av.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", av[0]);
        return u;
    }
    u.seconds = t.nsecsElapsed() / 1e9;
    u.maxRssMiB = ru.ru_maxrss / 1024.0;
    return u;
}

// Runs ARGV from a sync before it to a sync after it, so that the time
// includes putting what it wrote on the disk; seconds (negative when it
// failed) and its peak memory.
Usage SyncedRun(const QStringList& argv)
{
    Shell(QStringLiteral("sync"));
    QElapsedTimer t;
    t.start();
    Usage u = Spawn(argv);
    if (u.seconds < 0)
        return u;
    Shell(QStringLiteral("sync"));
    u.seconds = t.elapsed() / 1000.0;
    return u;
}

// Timed rounds of each contender: TAMSOR_BENCH_ROUNDS, default 3.
int Rounds()
{
    const int asked = qEnvironmentVariableIntValue("TAMSOR_BENCH_ROUNDS");
    return std::max(1, asked ? asked : 3);
}

// ~600 MiB: random (incompressible) files, text-like files, many small files.
const char* kFill = R"PY(
import os, random, sys
m = sys.argv[1]
r = random.Random(42)
os.makedirs(m + '/big', exist_ok=True)
for i in range(12):
    with open(m + '/big/random-%02d.bin' % i, 'wb') as f:
        for _ in range(25):
            f.write(r.randbytes(1 << 20))
words = [bytes(r.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(4000)]
os.makedirs(m + '/text', exist_ok=True)
for i in range(60):
    with open(m + '/text/doc-%03d.txt' % i, 'wb') as f:
        n = 0
        while n < (5 << 20):
            line = b' '.join(r.choice(words) for _ in range(12)) + b'\n'
            f.write(line); n += len(line)
for d in range(20):
    os.makedirs(m + '/small/d%02d' % d, exist_ok=True)
    for i in range(500):
        with open(m + '/small/d%02d/f%04d.dat' % (d, i), 'wb') as f:
            f.write(r.randbytes(r.randint(100, 8000)) if i % 2 else (b'record %d ' % i) * r.randint(10, 900))
)PY";

bool BuildVolume(const QString& dir, QString* disk)
{
    *disk = dir + QStringLiteral("/bench-src.img");
    if (QFileInfo::exists(*disk))
        return true;
    const QString part = dir + QStringLiteral("/bench-part.ntfs");
    const QString mnt = dir + QStringLiteral("/mnt");
    QDir().mkpath(mnt);
    QFile(dir + QStringLiteral("/fill.py")).remove();
    QFile py(dir + QStringLiteral("/fill.py"));
    if (!py.open(QIODevice::WriteOnly) || py.write(kFill) < 0)
        return false;
    py.close();
    const QString s = QStringLiteral(
        "set -e; rm -f '%1' '%2'; truncate -s %3 '%2'; mkntfs -F -Q -q -c 4096 -p 2048 -H 255 -S 63 '%2';"
        "ntfs-3g -o big_writes '%2' '%4'; python3 '%5' '%4'; sync; umount '%4';"
        "truncate -s %6 '%1.tmp'; printf 'label: dos\\nunit: sectors\\n\\nstart=2048, size=%7, type=7\\n' | sfdisk -q '%1.tmp';"
        "dd if='%2' of='%1.tmp' bs=1M seek=1 conv=sparse,notrunc status=none; mv '%1.tmp' '%1'; rm -f '%2'")
                          .arg(*disk, part)
                          .arg(kPartSize)
                          .arg(mnt, dir + QStringLiteral("/fill.py"))
                          .arg(kDiskSize)
                          .arg(kPartSize / 512);
    return Shell(s);
}

bool Backup(const QString& image, int level) { return BenchBackup(image, level); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--restore") {
        // The allocator as the program's main sets it (window/main.cpp), so
        // that the peak memory shown is the program's.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        // One engine restore, in a process of its own (the parent set the disks).
        PlatReloadDisks();
        QObject::connect(&BenchJob(), &EngineJob::sigLogText, [](QString t, int level) {
            if (level > 0)
                std::fprintf(stderr, "  log[%d] %s\n", level, qPrintable(t));
        });
        // The test of the chain lasts from its state to the next one (the
        // format); its milliseconds go to the file the parent names.
        QElapsedTimer checking;
        qint64 checkMs = -1;
        QObject::connect(&BenchJob(), &EngineJob::sigProcState, [&](QString state) {
            if (state == QLatin1String("Checking image file ...")) {
                checking.start();
            } else if (checking.isValid() && checkMs < 0) {
                checkMs = checking.elapsed();
            }
        });
        CPartNtfsRestore r(QString::fromLocal8Bit(argv[2]), QStringLiteral("T:"), BenchJob(), false);
        const bool ok = r.RestorePartition();
        QFile out(qEnvironmentVariable("TAMSOR_BENCH_CHECK_LOG"));
        if (checkMs >= 0 && !out.fileName().isEmpty() && out.open(QIODevice::Append))
            out.write(QByteArray::number(checkMs) + '\n');
        return ok ? 0 : 1;
    }
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tamsor-bench");
    QDir().mkpath(dir);
    QString src;
    if (!BuildVolume(dir, &src)) {
        std::fprintf(stderr, "cannot build the bench volume (needs root, mkntfs, ntfs-3g)\n");
        return 1;
    }
    const QString dst = dir + QStringLiteral("/bench-dst.img");
    if (!Shell(QStringLiteral("rm -f '%1'; truncate -s %2 '%1'; printf 'label: dos\\nunit: sectors\\n\\nstart=2048, size=%3, type=7\\n' | sfdisk -q '%1'")
                   .arg(dst).arg(kDiskSize).arg(kPartSize / 512)))
        return 1;
    qputenv("TAMSOR_DISKS", QFile::encodeName(src + QLatin1Char(':') + dst));
    qputenv("TAMSOR_LETTERS", "S=0:1,T=1:1");
    PlatReloadDisks();
    QObject::connect(&BenchJob(), &EngineJob::sigLogText, [](QString t, int level) {
        if (level > 0)
            std::fprintf(stderr, "  log[%d] %s\n", level, qPrintable(t));
    });

    if (qEnvironmentVariableIntValue("TAMSOR_BENCH_CHECKVALUES") == 1) {
        // Each restore in a process of its own, as a user's run has it.
        const QString self = QCoreApplication::applicationFilePath();
        auto timed = [&](const QString& image) { return SyncedRun({self, QStringLiteral("--restore"), image}).seconds; };
        // The two versions take turns, round by round; the median of each shows.
        const int rounds = Rounds();
        const int baseline = qEnvironmentVariableIntValue("TAMSOR_BENCH_BASELINE") == 5 ? 5 : 4;
        const QByteArray vs[2] = {"v" + QByteArray::number(baseline) + " s", "v" + QByteArray::number(kImageVersion) + " s"};
        std::printf("median of %d rounds\n%-8s %9s %9s %8s\n", rounds, "level", vs[0].constData(), vs[1].constData(),
                    "cost %");
        for (int level = 0; level <= 3; ++level) {
            QString images[2];
            for (int v = 0; v < 2; ++v) {
                images[v] = dir + QStringLiteral("/bench-l%1-v%2.bkp").arg(level).arg(v ? int(kImageVersion) : baseline);
                if (v == 0)
                    qputenv("TAMSOR_TEST_IMAGE_VERSION", QByteArray::number(baseline));
                const bool made = QFileInfo::exists(images[v]) || Backup(images[v], level);
                qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
                if (!made)
                    return 1;
            }
            std::vector<double> times[2];
            for (int v = 0; v < 2; ++v)
                timed(images[v]); // warms the page cache
            for (int round = 0; round < rounds; ++round)
                for (int v = 0; v < 2; ++v)
                    times[v].push_back(timed(images[v]));
            const double t[2] = {Median(times[0]), Median(times[1])};
            std::printf("%-8d %9.3f %9.3f %8.1f\n", level, t[0], t[1], (t[1] / t[0] - 1) * 100);
            std::fflush(stdout);
        }
        return 0;
    }

    const QString baseline = qEnvironmentVariable("TAMSOR_BENCH_BASELINE_BIN");
    if (!baseline.isEmpty()) {
        const QString self = QCoreApplication::applicationFilePath();
        auto timed = [](const QString& program, const QString& image) {
            return SyncedRun({program, QStringLiteral("--restore"), image}).seconds;
        };
        const int rounds = Rounds();
        const char* levels[] = {"store", "FAST", "NORMAL", "HIGH"};
        std::printf("baseline %s\nmedian of %d rounds in turns, each restore a process of its own; %s\n"
                    "%-8s %10s %10s %10s %8s\n",
                    qPrintable(baseline), rounds, qPrintable(LoadText()), "level", "image MiB", "old s", "new s",
                    "new/old");
        for (int level = 0; level <= 3; ++level) {
            const QString image = dir + QStringLiteral("/bench-l%1.bkp").arg(level);
            if (!QFileInfo::exists(image) && !Backup(image, level))
                return 1;
            double t[2] = {0, 0};
            if (!TakeTurns(rounds, [&] { return timed(baseline, image); }, [&] { return timed(self, image); }, &t[0],
                           &t[1]))
                return 1;
            std::printf("%-8s %10.0f %10.3f %10.3f %8.3f\n", levels[level], QFileInfo(image).size() / 1048576.0, t[0],
                        t[1], t[1] / t[0]);
            std::fflush(stdout);
        }
        std::printf("(%s at the end)\n", qPrintable(LoadText()));
        return 0;
    }

    if (qEnvironmentVariableIntValue("TAMSOR_BENCH_CHAINTEST") == 1) {
        const QString self = QCoreApplication::applicationFilePath();
        auto timed = [&](const QString& image, bool test) {
            if (!test)
                qputenv("TAMSOR_TEST_NO_CHAIN_TEST", "1");
            const double t = SyncedRun({self, QStringLiteral("--restore"), image}).seconds;
            qunsetenv("TAMSOR_TEST_NO_CHAIN_TEST");
            return t;
        };
        const int rounds = Rounds();
        const char* levels[] = {"store", "FAST", "NORMAL", "HIGH"};
        const QString checkLog = dir + QStringLiteral("/check-ms.txt");
        std::printf("median of %d rounds (test s: the test alone, from its state to the format's)\n"
                    "%-8s %10s %12s %12s %8s %8s\n",
                    rounds, "level", "image MiB", "untested s", "tested s", "cost %", "test s");
        for (int level = 0; level <= 3; ++level) {
            const QString image = dir + QStringLiteral("/bench-l%1.bkp").arg(level);
            if (!QFileInfo::exists(image) && !Backup(image, level))
                return 1;
            std::vector<double> times[2];
            for (int test = 0; test < 2; ++test)
                timed(image, test); // warms the page cache
            QFile::remove(checkLog);
            qputenv("TAMSOR_BENCH_CHECK_LOG", QFile::encodeName(checkLog));
            for (int round = 0; round < rounds; ++round)
                for (int test = 0; test < 2; ++test)
                    times[test].push_back(timed(image, test));
            qunsetenv("TAMSOR_BENCH_CHECK_LOG");
            std::vector<double> check;
            QFile log(checkLog);
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& line : log.readAll().split('\n'))
                    if (!line.isEmpty())
                        check.push_back(line.toDouble() / 1000);
            const double t[2] = {Median(times[0]), Median(times[1])};
            std::printf("%-8s %10.0f %12.3f %12.3f %8.1f %8.3f\n", levels[level], QFileInfo(image).size() / 1048576.0,
                        t[0], t[1], (t[1] / t[0] - 1) * 100, check.empty() ? -1.0 : Median(check));
            std::fflush(stdout);
        }
        return 0;
    }

    // Reference: ntfsclone and partclone images of the same volume.
    const QString vol = dir + QStringLiteral("/bench-vol.ntfs");
    Shell(QStringLiteral("dd if='%1' of='%2' bs=1M skip=1 count=1024 conv=sparse status=none").arg(src, vol));
    QByteArray info;
    Run(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), vol}, &info);
    const QString nc = dir + QStringLiteral("/bench.ntfsclone");
    const QString pc = dir + QStringLiteral("/bench.partclone");
    const QString out = dir + QStringLiteral("/bench-out.ntfs");
    Run(QStringLiteral("ntfsclone"), {QStringLiteral("-s"), QStringLiteral("-O"), nc, vol});
    QFile::remove(pc);
    Run(QStringLiteral("partclone.ntfs"), {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("-s"), vol, QStringLiteral("-o"), pc});
    // Used bytes of the volume: what every restore has to write.
    QByteArray used;
    Run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ntfsresize -i -f '%1' | sed -n 's/.*Space in use *: *\\([0-9]*\\) MB.*/\\1/p'").arg(vol)}, &used);
    const double mib = used.trimmed().toDouble() * 1e6 / 1048576.0;
    std::printf("volume: 1 GiB NTFS, %.0f MiB in use\n", mib);

    const int rounds = Rounds();
    const QString freshOut = QStringLiteral("rm -f '%1'; truncate -s %2 '%1'").arg(out).arg(kPartSize);
    struct Contender {
        QString name;
        QStringList argv;
        QString freshTarget; // run before each of its restores
        QString image;
        std::vector<double> times;
        double maxRssMiB = 0;
    };
    std::vector<Contender> all;
    auto add = [&all](const QString& name, const QStringList& argv, const QString& fresh, const QString& image) {
        Contender c;
        c.name = name;
        c.argv = argv;
        c.freshTarget = fresh;
        c.image = image;
        all.push_back(c);
    };
    add(QStringLiteral("ntfsclone -r"), {QStringLiteral("ntfsclone"), QStringLiteral("-r"), QStringLiteral("--overwrite"), out, nc},
        freshOut, nc);
    add(QStringLiteral("partclone.ntfs -r"),
        {QStringLiteral("partclone.ntfs"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-s"), pc,
         QStringLiteral("-O"), out},
        freshOut, pc);
    const char* names[] = {"tamsor level 0 store", "tamsor level 1 FAST", "tamsor level 2 NORMAL", "tamsor level 3 HIGH"};
    const QString self = QCoreApplication::applicationFilePath();
    for (int level = 0; level <= 3; ++level) {
        const QString image = dir + QStringLiteral("/bench-l%1.bkp").arg(level);
        if (!QFileInfo::exists(image) && !Backup(image, level)) {
            std::fprintf(stderr, "backup at level %d failed\n", level);
            return 1;
        }
        add(QString::fromLatin1(names[level]), {self, QStringLiteral("--restore"), image}, QString(), image);
    }
    // One untimed warm-up each (the image in the page cache), then the
    // contenders take turns round by round, so that the machine's drift
    // weighs on all of them alike. Each time ends with the target's data
    // on the disk; the median is shown.
    for (int round = -1; round < rounds; ++round) {
        for (Contender& c : all) {
            if (!c.freshTarget.isEmpty())
                Shell(c.freshTarget);
            const Usage u = SyncedRun(c.argv);
            if (u.seconds < 0)
                return 1;
            if (round < 0)
                continue;
            c.times.push_back(u.seconds);
            c.maxRssMiB = std::max(c.maxRssMiB, u.maxRssMiB);
        }
    }
    QFile::remove(out);
    const double tNc = Median(all[0].times);
    std::printf("%d rounds, the contenders in turns, after a warm-up; medians, page cache warm\n", rounds);
    std::printf("%-22s %8s %10s %12s %12s %12s\n", "restore", "seconds", "MiB/s", "speed ratio", "image MiB", "max RSS MiB");
    for (const Contender& c : all) {
        const double t = Median(c.times);
        std::printf("%-22s %8.2f %10.1f %12.2f %12.0f %12.1f\n", qPrintable(c.name), t, mib / t, tNc / t,
                    QFileInfo(c.image).size() / 1048576.0, c.maxRssMiB);
    }
    std::printf("(speed ratio: ntfsclone's seconds / these seconds; targets FAST, NORMAL >= 3, HIGH >= 2, max RSS < 256)\n");
    std::printf("(tamsor's time includes formatting the target and the disk check after the restore)\n");
    return 0;
}
