// NTFS backup throughput, side by side with ntfsclone and partclone.
//
// Builds (once, cached in $TAMSOR_BENCH_DIR or /tmp/tamsor-bench) a 1 GiB
// NTFS volume made by mkntfs and filled through ntfs-3g with about 600 MiB of
// mixed files (random, text, structured binary, zeros, thousands of small
// files), then times a full backup at every compression level and
//   ntfsclone --save-image, alone and piped through lz4 -1, gzip -1, pigz -1 -p1,
//   partclone.ntfs -c, alone and piped the same way,
// and prints MB of used data per second and the ratios the engine is held to.
// Needs root, FUSE, ntfs-3g, partclone, lz4, pigz. Run by hand:
//   build/bench/bench_ntfs_backup [rounds]
// With TAMSOR_BENCH_CHECKVALUES=1 it times only the engine, at every level
// writing the version written now (check values bound to their place) and
// version 4 (no check values), or the version TAMSOR_BENCH_BASELINE names
// (5: check values bound to nothing), and prints what the newer one costs
// (the median of the rounds, the two versions taking turns).

#include "bench_common.h"
#include "engine/ntfs/ntfsbackup.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QTextStream out(stdout);

// Runs cmd through /bin/sh -c with stdin closed at once, so a command that reads input sees end of
// file instead of waiting. It waits up to an hour. A timeout, crash or non-zero exit prints the
// command and its error output and returns false. On success the standard output goes to output
// when one is given.
bool Sh(const QString& cmd, QByteArray* output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), cmd});
    p.closeWriteChannel();
    if (!p.waitForFinished(3600 * 1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        out << "command failed: " << cmd << "\n" << p.readAllStandardError() << Qt::endl;
        return false;
    }
    if (output) *output = p.readAllStandardOutput();
    return true;
}

// Python fill script, written to fill.py and run with the mount point as its only argument. The
// fixed seed gives every build of the volume the same content: random, word-text, structured and
// zero files, then small files in folders of 200 until they reach 150 MiB.
const char* kFill = R"PY(
import os, random, sys
m = sys.argv[1]
r = random.Random(2026)
words = [b"disk", b"image", b"cluster", b"record", b"volume", b"sector", b"backup", b"restore",
         b"partition", b"stream", b"index", b"bitmap", b"the", b"of", b"and", b"\n", b"2026", b"NTFS"]
def text(n):
    parts = []
    size = 0
    while size < n:
        w = r.choice(words); parts.append(w + b" "); size += len(w) + 1
    return b"".join(parts)[:n]
def structured(n):
    out = bytearray()
    i = 0
    while len(out) < n:
        out += i.to_bytes(4, "little") + bytes([i & 0xFF, 0, 0, 1]) + r.randbytes(4) + b"\0" * 4 + (i * 7).to_bytes(8, "little")
        i += 1
    return bytes(out[:n])
def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
MiB = 1 << 20
for i in range(10): put(m + "/random/r%02d.bin" % i, r.randbytes(15 * MiB))
for i in range(30): put(m + "/text/t%02d.txt" % i, text(5 * MiB))
for i in range(10): put(m + "/struct/s%02d.dat" % i, structured(10 * MiB))
for i in range(5): put(m + "/zeros/z%02d.img" % i, bytes(10 * MiB))
small = 0
i = 0
while small < 150 * MiB:
    n = r.randint(4096, 48 * 1024)
    data = text(n) if i % 3 else r.randbytes(n)
    put(m + "/small/d%03d/f%05d" % (i // 200, i), data)
    small += n
    i += 1
)PY";

// Partition file and disk image (partition 1 at 1 MiB) of the bench volume.
bool Prepare(const QString& dir, QString* part, QString* disk, qint64* used)
{
    *part = dir + "/vol.ntfs";
    *disk = dir + "/disk.img";
    // used.txt is written only after the disk image is complete, so finding both files means an
    // earlier build finished. The cached used-byte count must be positive to count as valid.
    const QString usedFile = dir + "/used.txt";
    if (QFileInfo::exists(*disk) && QFileInfo::exists(usedFile)) {
        QFile f(usedFile);
        f.open(QIODevice::ReadOnly);
        *used = f.readAll().trimmed().toLongLong();
        return *used > 0;
    }
    out << "building the bench volume in " << dir << " ..." << Qt::endl;
    QDir().mkpath(dir + "/mnt");
    QFile script(dir + "/fill.py");
    if (!script.open(QIODevice::WriteOnly) || script.write(kFill) < 0) return false;
    script.close();
    QByteArray df;
    // The steps are chained with ||, so the first one that fails ends the build with false. The df
    // after sync prints a single used-bytes number on its last line, which is what gets captured.
    if (!Sh(QString("rm -f %1 %2 && truncate -s 1G %1 && /usr/sbin/mkntfs -F -Q -c 4096 -L BENCH %1 >/dev/null")
                .arg(*part, *disk))
        || !Sh(QString("ntfs-3g -o big_writes %1 %2/mnt").arg(*part, dir))
        || !Sh(QString("python3 %1/fill.py %1/mnt && sync && df -B1 --output=used %1/mnt | tail -1").arg(dir), &df)
        || !Sh(QString("umount %1/mnt").arg(dir)))
        return false;
    *used = df.trimmed().toLongLong();
    // 1025 MiB is 1 MiB of room before the partition plus the 1 GiB partition. The partition
    // starts at sector 2048 (2048 × 512 bytes = 1 MiB) and is 2097152 sectors (1 GiB) long. dd
    // with bs=1M and seek=1 copies it to that offset, and conv=sparse leaves zero blocks as holes.
    if (!Sh(QString("truncate -s %1 %2 && printf 'label: dos\\nstart=2048, size=2097152, type=7\\n' | "
                    "/usr/sbin/sfdisk -q %2 && dd if=%3 of=%2 bs=1M seek=1 conv=sparse,notrunc status=none")
                .arg(qint64(1025) << 20)
                .arg(*disk, *part)))
        return false;
    // Written last: it is the marker that makes later runs reuse the volume.
    QFile f(usedFile);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::number(*used));
    return true;
}

// Times a full engine backup of the partition seen as S: into image at the given level. It returns
// the seconds, or -1 when the image cannot be created or the backup fails. *size is set only on
// success.
double TimeOurs(const QString& image, int level, qint64* size)
{
    QElapsedTimer t;
    t.start();
    CPartNtfsBackup b(BenchJob());
    ImageHeader h;
    h.llChainId = h.llTime = 1700000000000;
    h.strFileName = image;
    BackupOptions o;
    o.byCompressLevel = qint8(level);
    o.llSplitSize = -1;
    o.baPassword = "000000";
    DiskLocation d;
    PartitionRecord p;
    p.chLetter = QLatin1Char('S');
    p.byFsType = 4;
    if (!b.CreateImage("S:", image)) return -1;
    b.WriteHeader(h);
    b.WriteOptions(o);
    b.WriteDiskLocation(d);
    b.WritePartitionRecord(p);
    if (!b.Backup()) return -1;
    const double s = t.nsecsElapsed() / 1e9;
    *size = QFileInfo(image).size();
    return s;
}

// Times a whole shell command, including any compressor it pipes through, and reads the output
// file's size afterwards. It returns -1 when the command fails.
double TimeShell(const QString& cmd, const QString& output, qint64* size)
{
    QElapsedTimer t;
    t.start();
    if (!Sh(cmd)) return -1;
    const double s = t.nsecsElapsed() / 1e9;
    *size = QFileInfo(output).size();
    return s;
}

// One table row: the lowest time over the rounds and the image size from that same round.
struct Result {
    QString name;
    double seconds = 0;
    qint64 size = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least one round; a non-numeric argument makes atoi return 0, which becomes 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString dir = qEnvironmentVariableIsSet("TAMSOR_BENCH_DIR") ? qEnvironmentVariable("TAMSOR_BENCH_DIR")
                                                                       : QStringLiteral("/tmp/tamsor-bench");
    QDir().mkpath(dir);
    QString part, disk;
    qint64 used = 0;
    if (!Prepare(dir, &part, &disk, &used)) return 1;
    // The platform layer is given the disk image and letter S, the source that TimeOurs backs up
    // as "S:". PlatReloadDisks makes it take the new variables.
    qputenv("TAMSOR_DISKS", QFile::encodeName(disk));
    qputenv("TAMSOR_LETTERS", "S=0:1");
    PlatReloadDisks();
    // Both sources into the page cache, so every contender reads from memory.
    Sh(QString("cat %1 > /dev/null; cat %2 > /dev/null").arg(part, disk));

    // img receives engine images and ext the external tools' output. Both are removed after every
    // run, so no round finds an earlier output.
    const QString img = dir + "/out.bkp";
    const QString ext = dir + "/out.ext";
    // Index 0 writes the image directly; indices 1 to 3 stream it through the compressor named by
    // the same index in pipes.
    const QStringList ntfsclone = {
        QString("ntfsclone -f --save-image -O %2 %1 >/dev/null 2>&1").arg(part, ext),
        QString("ntfsclone -f --save-image -o - %1 2>/dev/null | lz4 -1 -q > %2").arg(part, ext),
        QString("ntfsclone -f --save-image -o - %1 2>/dev/null | gzip -1 > %2").arg(part, ext),
        QString("ntfsclone -f --save-image -o - %1 2>/dev/null | pigz -1 -p1 > %2").arg(part, ext),
    };
    const QStringList partclone = {
        QString("partclone.ntfs -c -s %1 -O %2 >/dev/null 2>&1").arg(part, ext),
        QString("partclone.ntfs -c -s %1 -o - 2>/dev/null | lz4 -1 -q > %2").arg(part, ext),
        QString("partclone.ntfs -c -s %1 -o - 2>/dev/null | gzip -1 > %2").arg(part, ext),
        QString("partclone.ntfs -c -s %1 -o - 2>/dev/null | pigz -1 -p1 > %2").arg(part, ext),
    };
    const QStringList pipes = {"", " | lz4 -1", " | gzip -1", " | pigz -1 -p1"};

    QVector<Result> results;
    // Runs a contender for every round and keeps its fastest time and that run's size. The 1e30
    // start lets the first success replace it. On the first failure the row is printed as failed
    // and returned without being added to results; its seconds stay 1e30, which drives any ratio
    // built on it toward zero.
    auto best = [&](const QString& name, auto run) {
        Result r;
        r.name = name;
        r.seconds = 1e30;
        for (int i = 0; i < rounds; ++i) {
            qint64 size = 0;
            const double s = run(&size);
            QFile::remove(img);
            QFile::remove(ext);
            if (s < 0) {
                out << name << ": failed" << Qt::endl;
                return r;
            }
            if (s < r.seconds) {
                r.seconds = s;
                r.size = size;
            }
        }
        results << r;
        return r;
    };
    // The index into this table is also the compression level passed to TimeOurs.
    static const char* kLevels[] = {"store", "FAST", "NORMAL", "HIGH"};
    if (qEnvironmentVariableIntValue("TAMSOR_BENCH_CHECKVALUES") == 1) {
        // The two versions take turns, round by round (the machine's drift
        // touches both alike); the median of each shows.
        out << "\nused data: " << QString::number(used / 1e6, 'f', 1) << " MB, median of " << rounds << " rounds\n";
        // The baseline is version 5 only when that is asked for, otherwise version 4.
        const int baseline = qEnvironmentVariableIntValue("TAMSOR_BENCH_BASELINE") == 5 ? 5 : 4;
        out << QString("%1 %2 %3 %4 %5\n")
                   .arg("level", -8)
                   .arg(QString("v%1 s").arg(baseline), 9)
                   .arg(QString("v%1 s").arg(kImageVersion), 9)
                   .arg("cost %", 8)
                   .arg(QString("v%1 image MB").arg(kImageVersion), 12);
        for (int level = 0; level < 4; ++level) {
            // times[0] holds the baseline version's runs, times[1] the current version's.
            std::vector<double> times[2];
            qint64 size = 0;
            for (int round = 0; round < rounds; ++round) {
                for (int v = 0; v < 2; ++v) {
                    if (v == 0)
                        qputenv("TAMSOR_TEST_IMAGE_VERSION", QByteArray::number(baseline));
                    const double s = TimeOurs(img, level, &size);
                    // Unset after every run so that the current version's run, which comes next,
                    // writes the default version.
                    qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
                    QFile::remove(img);
                    if (s < 0) {
                        out << kLevels[level] << ": failed" << Qt::endl;
                        return 1;
                    }
                    times[v].push_back(s);
                }
            }
            // Example: a baseline median of 10.0 s and a current one of 10.5 s print a cost of 5.0
            // %. The size shown comes from the last run, which is of the current version.
            const double t[2] = {Median(times[0]), Median(times[1])};
            out << QString("%1 %2 %3 %4 %5\n")
                       .arg(kLevels[level], -8)
                       .arg(t[0], 9, 'f', 3)
                       .arg(t[1], 9, 'f', 3)
                       .arg((t[1] / t[0] - 1) * 100, 8, 'f', 1)
                       .arg(size / 1e6, 12, 'f', 1);
            out.flush();
        }
        return 0;
    }
    // Indexed by level for the engine and by pipe for the tools. best also appends each successful
    // row to results, in the order run.
    QVector<Result> ours(4), nc(4), pc(4);
    for (int level = 0; level < 4; ++level)
        ours[level] = best(QString("tamsor %1").arg(kLevels[level]), [&](qint64* s) { return TimeOurs(img, level, s); });
    for (int i = 0; i < 4; ++i) {
        nc[i] = best("ntfsclone" + pipes[i], [&](qint64* s) { return TimeShell(ntfsclone[i], ext, s); });
        pc[i] = best("partclone.ntfs" + pipes[i], [&](qint64* s) { return TimeShell(partclone[i], ext, s); });
    }

    // Every throughput divides the same used data (MB of 10^6 bytes) by a contender's time, never
    // its image size, so all rows are measured against the same amount of work.
    const double mb = used / 1e6;
    out << "\nused data: " << QString::number(mb, 'f', 1) << " MB, best of " << rounds << " rounds, "
        << QThread::idealThreadCount() << " CPUs\n";
    out << QString("%1 %2 %3 %4\n").arg("contender", -36).arg("seconds", 9).arg("MB/s", 9).arg("image MB", 10);
    for (const Result& r : results)
        out << QString("%1 %2 %3 %4\n")
                   .arg(r.name, -36)
                   .arg(r.seconds, 9, 'f', 3)
                   .arg(mb / r.seconds, 9, 'f', 1)
                   .arg(r.size / 1e6, 10, 'f', 1);
    // b's seconds over a's equals a's speed over b's. For example, the engine at 4 s against
    // ntfsclone at 5 s gives 1.25.
    auto ratio = [](const Result& a, const Result& b) { return b.seconds / a.seconds; };
    out << "\nratios (speed of tamsor / speed of the contender):\n";
    out << QString("  store  / ntfsclone            %1  (target >= 1.0)\n").arg(ratio(ours[0], nc[0]), 0, 'f', 2);
    // FAST is held against uncompressed ntfsclone, with a lower target of 0.8.
    out << QString("  FAST   / ntfsclone            %1  (target >= 0.8)\n").arg(ratio(ours[1], nc[0]), 0, 'f', 2);
    out << QString("  NORMAL / ntfsclone|pigz -1 -p1 %1  (target >= 1.0)\n").arg(ratio(ours[2], nc[3]), 0, 'f', 2);
    out << QString("  store  / partclone            %1\n").arg(ratio(ours[0], pc[0]), 0, 'f', 2);
    out << QString("  FAST   / ntfsclone|lz4 -1     %1\n").arg(ratio(ours[1], nc[1]), 0, 'f', 2);
    out << QString("  NORMAL / ntfsclone|gzip -1    %1\n").arg(ratio(ours[2], nc[2]), 0, 'f', 2);
    out << QString("  NORMAL / partclone|pigz -1 -p1 %1\n").arg(ratio(ours[2], pc[3]), 0, 'f', 2);
    out << QString("  HIGH   / ntfsclone|gzip -1    %1\n").arg(ratio(ours[3], nc[2]), 0, 'f', 2);
    out.flush();
    return 0;
}
