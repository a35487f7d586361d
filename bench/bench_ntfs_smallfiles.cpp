// Backup and restore of a volume of many small files (the shape of a system
// volume), next to ntfsclone, with the page cache warm.
//
// The volume is the fixture builder's ntfs-smallfiles disk: 4 GiB, 100,000
// files of 1-4 KiB in 1,000 folders (TAMSOR_BENCH_SMALLFILES=SIZE_MIB-COUNT,
// e.g. 512-10000, for a quick run). Each contender runs as its own process,
// timed and measured (wall, user, system seconds, max resident size) by wait4:
//   ntfsclone --save-image / ntfsclone -r
//   the tamsor program unattended (offscreen windows, the job thread and the
//     progress window as a user's run has them)
//   the engine alone (this program again, without the program around it)
// Needs root and FUSE (the fixture is filled through ntfs-3g). Run by hand:
//   build/bench/bench_ntfs_smallfiles [fast|normal|high ...]     (default: fast)
// Work folder: $TAMSOR_BENCH_DIR or /tmp/tamsor-bench (the fixture is cached there);
// $TAMSOR_BENCH_PROGRAM runs another build of the program.
// With TAMSOR_BENCH_BASELINE_BIN naming another build of this bench (e.g. one
// of an older commit) it times only the engine's restore, of one image made
// by this build at each level asked, by that build and by this one, each
// restore a process of its own onto a fresh target, the two taking turns
// round by round (TAMSOR_BENCH_ROUNDS, default 5; the order swapped each
// round), and prints both medians and the ratio new / old:
//   TAMSOR_BENCH_BASELINE_BIN=/work/bench-base/build/bench/bench_ntfs_smallfiles TAMSOR_BENCH_ROUNDS=7
//       build/bench/bench_ntfs_smallfiles fast normal high        (one command line)

#include "bench_common.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/enginejob.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);

bool Sh(const QString& cmd, QByteArray* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), cmd});
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        out << "command failed: " << cmd << Qt::endl;
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

struct Usage {
    double wall = -1, user = 0, sys = 0;
    double maxRssMiB = 0;
};

// Runs ARGV with EXTRA added to the environment, its output into LOG.
Usage Spawn(const QStringList& argv, const QStringList& extraEnv, const QString& log)
{
    QList<QByteArray> a, e;
    for (const QString& s : argv)
        a << QFile::encodeName(s);
    for (const QString& s : QProcessEnvironment::systemEnvironment().toStringList() + extraEnv)
        e << s.toLocal8Bit();
    std::vector<char*> av, ev;
    for (QByteArray& b : a)
        av.push_back(b.data());
    av.push_back(nullptr);
    for (QByteArray& b : e)
        ev.push_back(b.data());
    ev.push_back(nullptr);
    const QByteArray logName = QFile::encodeName(log);
    Usage u;
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(logName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvpe(av[0], av.data(), ev.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return u;
    const double wall = t.nsecsElapsed() / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out << argv.first() << " " << argv.mid(1).join(' ') << ": failed (see " << log << ")" << Qt::endl;
        return u;
    }
    u.wall = wall;
    u.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
    u.sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    u.maxRssMiB = ru.ru_maxrss / 1024.0;
    return u;
}

int LevelOf(const QString& name)
{
    const QString n = name.toLower();
    return n == QLatin1String("fast") ? 1 : n == QLatin1String("normal") ? 2 : n == QLatin1String("high") ? 3 : -1;
}

// The engine alone, in a child process so that its own usage is measured.
int EngineChild(const QString& what, const QString& image, int level)
{
    PlatReloadDisks();
    QObject::connect(&BenchJob(), &EngineJob::sigLogText, [](QString t, int level) {
        if (level > 0)
            std::fprintf(stderr, "log[%d] %s\n", level, qPrintable(t));
    });
    if (what == QLatin1String("--engine-restore")) {
        CPartNtfsRestore r(image, QStringLiteral("T:"), BenchJob(), false);
        return r.RestorePartition() ? 0 : 1;
    }
    return BenchBackup(image, level, 0) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1).startsWith(QLatin1String("--engine-")))
        return EngineChild(args.at(1), args.at(2), args.at(3).toInt());

    QStringList levels;
    for (const QString& a : args.mid(1)) {
        if (LevelOf(a) < 0) {
            out << "usage: bench_ntfs_smallfiles [fast|normal|high ...]" << Qt::endl;
            return 2;
        }
        levels << a.toLower();
    }
    if (levels.isEmpty())
        levels << QStringLiteral("fast");
    const QString dir = qEnvironmentVariableIsSet("TAMSOR_BENCH_DIR") ? qEnvironmentVariable("TAMSOR_BENCH_DIR")
                                                                       : QStringLiteral("/tmp/tamsor-bench");
    const QString shape = qEnvironmentVariable("TAMSOR_BENCH_SMALLFILES");
    const QString fixture = shape.isEmpty() ? QStringLiteral("ntfs-smallfiles") : QStringLiteral("ntfs-smallfiles-") + shape;
    const QString work = dir + QStringLiteral("/smallfiles");
    QDir().mkpath(work);

    QElapsedTimer made;
    made.start();
    if (!Sh(QStringLiteral("'%1/tests/fixtures/mkfixture.sh' '%2' '%3/fixtures'").arg(TAMSOR_SOURCE_DIR, fixture, dir)))
        return 1;
    const QString src = dir + QStringLiteral("/fixtures/") + fixture + QStringLiteral(".img");
    const double madeSeconds = made.nsecsElapsed() / 1e9;
    QByteArray part;
    if (!Sh(QStringLiteral("awk -F'\\t' '$1==\"part\" && $2==1 {print $3, $4}' '%1'")
                .arg(dir + QStringLiteral("/fixtures/") + fixture + QStringLiteral(".manifest")),
            &part))
        return 1;
    const QList<QByteArray> pl = part.trimmed().split(' ');
    if (pl.size() != 2)
        return 1;
    const qint64 start = pl[0].toLongLong(), length = pl[1].toLongLong();
    const QString vol = work + QStringLiteral("/vol.ntfs");
    const QString dst = work + QStringLiteral("/target.img");
    const QString volOut = work + QStringLiteral("/vol-out.ntfs");
    const QString nc = work + QStringLiteral("/image.ntfsclone");
    const QString img = work + QStringLiteral("/image.bkp");
    if (!QFileInfo::exists(vol)
        && !Sh(QStringLiteral("python3 '%1/tests/fixtures/fixture_fill.py' extract '%2' %3 %4 '%5.tmp' && mv '%5.tmp' '%5'")
                   .arg(TAMSOR_SOURCE_DIR, src)
                   .arg(start)
                   .arg(length)
                   .arg(vol)))
        return 1;
    // A fresh target each time: the same partition table, nothing in the partition.
    auto freshTarget = [&] {
        return Sh(QStringLiteral("sync; rm -f '%1' '%2'; truncate -s %3 '%1'; truncate -s %4 '%2';"
                                 "/usr/sbin/sfdisk -q -d '%5' | /usr/sbin/sfdisk -q --no-reread --no-tell-kernel '%1' >/dev/null")
                      .arg(dst, volOut)
                      .arg(QFileInfo(src).size())
                      .arg(length)
                      .arg(src));
    };
    QByteArray used;
    Sh(QStringLiteral("ntfsresize -i -f '%1' | sed -n 's/.*Space in use *: *\\([0-9]*\\) MB.*/\\1/p'").arg(vol), &used);
    // Everything read comes from memory.
    Sh(QStringLiteral("cat '%1' '%2' > /dev/null").arg(src, vol));
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    out << "volume: " << fixture << ", " << length / 1048576 << " MiB, " << used.trimmed() << " MB in use; fixture ready in "
        << QString::number(madeSeconds, 'f', 1) << " s; " << QThread::idealThreadCount() << " CPUs, load "
        << QString::number(load[0], 'f', 2) << Qt::endl;

    const QStringList engineEnv{QStringLiteral("TAMSOR_DISKS=") + src + QLatin1Char(':') + dst,
                                QStringLiteral("TAMSOR_LETTERS=S=0:1,T=1:1")};
    const QStringList appEnv = engineEnv + QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("TAMSOR_TEST_AUTOANSWER=")};
    // TAMSOR_BENCH_PROGRAM: another build of the program, to compare two of them.
    const QString tamsor = qEnvironmentVariable("TAMSOR_BENCH_PROGRAM", QStringLiteral(TAMSOR_BINARY));
    const QString self = QCoreApplication::applicationFilePath();
    const QString baseline = qEnvironmentVariable("TAMSOR_BENCH_BASELINE_BIN");
    if (!baseline.isEmpty()) {
        const int asked = qEnvironmentVariableIntValue("TAMSOR_BENCH_ROUNDS");
        const int rounds = asked > 0 ? asked : 5;
        out << "baseline " << baseline << "\nengine restores, median of " << rounds
            << " rounds in turns, each onto a fresh target" << Qt::endl;
        out << QString("%1 %2 %3 %4").arg("level", -8).arg("old s", 10).arg("new s", 10).arg("new/old", 8) << Qt::endl;
        for (const QString& level : levels) {
            const QString lv = QString::number(LevelOf(level));
            QFile::remove(img);
            if (Spawn({self, "--engine-backup", img, lv}, engineEnv, work + "/engine-backup.log").wall < 0)
                return 1;
            auto restore = [&](const QString& program) {
                if (!freshTarget())
                    return -1.0;
                return Spawn({program, "--engine-restore", img, lv}, engineEnv, work + "/engine-restore.log").wall;
            };
            double t[2] = {0, 0};
            if (!TakeTurns(rounds, [&] { return restore(baseline); }, [&] { return restore(self); }, &t[0], &t[1]))
                return 1;
            out << QString("%1 %2 %3 %4").arg(level, -8).arg(t[0], 10, 'f', 3).arg(t[1], 10, 'f', 3).arg(t[1] / t[0], 8, 'f', 3)
                << Qt::endl;
        }
        out << "(" << LoadText() << " at the end)" << Qt::endl;
        QFile::remove(img);
        Sh(QStringLiteral("rm -f '%1' '%2'").arg(dst, volOut));
        return 0;
    }
    const QString logDir = work + QStringLiteral("/log");
    auto appRun = [&](const QStringList& a, const QString& log) {
        QDir(logDir).removeRecursively();
        QDir().mkpath(logDir);
        return Spawn(QStringList{tamsor, "/LOG", "/LOGPATH", logDir, "/LANGUAGE", "english"} + a, appEnv, log);
    };

    struct Row {
        QString name;
        Usage u;
        double reference;
    };
    QList<Row> rows;
    freshTarget();
    const Usage ncSave = Spawn({"ntfsclone", "-f", "--save-image", "-O", nc, vol}, {}, work + "/ntfsclone-save.log");
    rows << Row{"ntfsclone --save-image", ncSave, ncSave.wall};
    const Usage ncRestore = Spawn({"ntfsclone", "-r", "--overwrite", volOut, nc}, {}, work + "/ntfsclone-restore.log");
    rows << Row{"ntfsclone -r", ncRestore, ncRestore.wall};
    QFile::remove(nc);
    for (const QString& level : levels) {
        QFile::remove(img);
        const Usage ab = appRun({"/TYPE", "FULL_BACKUP", "/PARTITION", "S:", "/IMAGEFILE", img, "/NOCONFIRM",
                                 "/COMPRESSLEVEL", level},
                                work + "/tamsor-backup.log");
        rows << Row{"tamsor backup " + level, ab, ncSave.wall};
        const qint64 imageSize = QFileInfo(img).size();
        freshTarget();
        const Usage ar = appRun({"/TYPE", "RESTORE", "/PARTITION", "T:", "/IMAGEFILE", img, "/NOCONFIRM"},
                                work + "/tamsor-restore.log");
        rows << Row{"tamsor restore " + level, ar, ncRestore.wall};
        QFile::remove(img);
        const QString lv = QString::number(LevelOf(level));
        const Usage eb = Spawn({self, "--engine-backup", img, lv}, engineEnv, work + "/engine-backup.log");
        rows << Row{"engine backup " + level, eb, ncSave.wall};
        freshTarget();
        const Usage er = Spawn({self, "--engine-restore", img, lv}, engineEnv, work + "/engine-restore.log");
        rows << Row{"engine restore " + level, er, ncRestore.wall};
        out << level << ": image " << QString::number(imageSize / 1048576.0, 'f', 1) << " MiB" << Qt::endl;
        QFile::remove(img);
    }
    out << QString("%1 %2 %3 %4 %5 %6\n")
               .arg("contender", -26)
               .arg("seconds", 9)
               .arg("user", 8)
               .arg("system", 8)
               .arg("max RSS MiB", 12)
               .arg("speed vs ntfsclone", 19);
    for (const Row& r : rows)
        out << QString("%1 %2 %3 %4 %5 %6\n")
                   .arg(r.name, -26)
                   .arg(r.u.wall, 9, 'f', 2)
                   .arg(r.u.user, 8, 'f', 2)
                   .arg(r.u.sys, 8, 'f', 2)
                   .arg(r.u.maxRssMiB, 12, 'f', 1)
                   .arg(r.u.wall > 0 ? r.reference / r.u.wall : 0.0, 19, 'f', 2);
    out << "(speed vs ntfsclone: ntfsclone's seconds / these seconds; the targets are >= 1.0)" << Qt::endl;
    QFile::remove(vol);
    Sh(QStringLiteral("rm -f '%1' '%2'").arg(dst, volOut));
    return 0;
}
