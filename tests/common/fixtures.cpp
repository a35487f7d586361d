/*
 * Prepares fixture disk images with the mkfixture.sh script and reads the manifest that the script
 * writes next to each image. The manifest has tab-separated lines: "part" lines give partitions,
 * "dir", "file" and "stream" lines give entries, and "tag" lines give tagged paths. Each parser
 * filters the lines it needs and skips the rest. External tools check a volume and hash each
 * file's contents for comparison with the manifest. All processes go through run(), which reports
 * output, errors and the exit code in a ToolResult.
 */
#include "fixtures.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

namespace fixtures {

namespace {

QString script() { return testenv::sourceDir() + QStringLiteral("/tests/fixtures/mkfixture.sh"); }

QList<QByteArray> manifestLines(const QString& image)
{
    QFile f(manifestPath(image));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing manifest gives no lines, so every parser returns an empty result.
    return f.readAll().split('\n');
}

bool runScript(const QStringList& args, int timeoutMs = 600000)
{
    // The script runs under bash with a default limit of 10 minutes. On failure its arguments,
    // exit code and both outputs are logged.
    ToolResult r = run(QStringLiteral("/bin/bash"), QStringList{script()} + args, timeoutMs);
    if (!r.ok()) {
        qWarning().noquote() << "mkfixture.sh" << args.join(QLatin1Char(' ')) << "failed with" << r.exitCode
                             << "\n" << QString::fromLocal8Bit(r.out) << QString::fromLocal8Bit(r.err);
        return false;
    }
    return true;
}

}

QString manifestPath(const QString& image)
{
    // "disk.img" gives "disk.manifest". A name without ".img" just gets ".manifest" appended.
    QString base = image;
    if (base.endsWith(QLatin1String(".img")))
        base.chop(4);
    return base + QStringLiteral(".manifest");
}

QString disk(const QString& name)
{
    const QString dir = testenv::fixtureDir();
    if (!runScript({name, dir}))
        return {};
    const QString img = dir + QLatin1Char('/') + name + QStringLiteral(".img");
    // A zero exit alone is not enough: both the image and its manifest must exist.
    if (!QFileInfo::exists(img) || !QFileInfo::exists(manifestPath(img))) {
        qWarning().noquote() << "mkfixture.sh left no" << img;
        return {};
    }
    return img;
}

QString bare(const QString& fs, int sizeMiB, const QString& content, int cluster, int sector, const QString& outFile)
{
    if (!runScript({QStringLiteral("--part"), fs, QString::number(sizeMiB), content, QString::number(cluster),
                    QString::number(sector), outFile}))
        return {};
    return outFile;
}

bool mutate(const QString& image, int partNum, int step)
{
    return runScript({QStringLiteral("--mutate"), image, QString::number(partNum), QString::number(step)});
}

QList<Partition> partitions(const QString& image)
{
    QList<Partition> out;
    for (const QByteArray& line : manifestLines(image)) {
        const QList<QByteArray> f = line.split('\t');
        // Part lines need at least 10 fields. Numbers that fail to parse become 0.
        if (f.size() < 10 || f[0] != "part")
            continue;
        Partition p;
        p.number = f[1].toInt();
        p.start = f[2].toLongLong();
        p.length = f[3].toLongLong();
        p.fs = QString::fromUtf8(f[4]);
        p.clusterSize = f[5].toInt();
        p.sectorSize = f[6].toInt();
        p.label = QString::fromUtf8(f[7]);
        p.content = QString::fromUtf8(f[8]);
        p.type = QString::fromUtf8(f[9]);
        out.append(p);
    }
    return out;
}

Partition partition(const QString& image, int number)
{
    for (const Partition& p : partitions(image))
        if (p.number == number)
            return p;
    // A number that is not found gives a default-constructed Partition.
    return {};
}

QList<FileEntry> entries(const QString& image, int partNum)
{
    QList<FileEntry> out;
    for (const QByteArray& line : manifestLines(image)) {
        const QList<QByteArray> f = line.split('\t');
        // "part" lines also carry a partition number in field 1, so the kind check below is what
        // drops them along with the tag lines.
        if (f.size() < 4 || f[1].toInt() != partNum)
            continue;
        FileEntry e;
        e.partition = partNum;
        e.kind = QString::fromUtf8(f[0]);
        if (f[0] == "dir") {
            e.inode = f[2].toLongLong();
            e.path = QString::fromUtf8(f[3]);
        } else if ((f[0] == "file" || f[0] == "stream") && f.size() >= 6) {
            e.sha256 = f[2];
            e.size = f[3].toLongLong();
            e.inode = f[4].toLongLong();
            e.path = QString::fromUtf8(f[5]);
        } else {
            continue;
        }
        out.append(e);
    }
    return out;
}

QStringList tagged(const QString& image, int partNum, const QString& tag)
{
    QStringList out;
    const QByteArray t = tag.toUtf8();
    for (const QByteArray& line : manifestLines(image)) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() >= 4 && f[0] == "tag" && f[1].toInt() == partNum && f[2] == t)
            out << QString::fromUtf8(f[3]);
    }
    return out;
}

QString copyTo(const QString& image, const QString& dir, const QString& newName)
{
    QDir().mkpath(dir);
    const QString dst = dir + QLatin1Char('/') + (newName.isEmpty() ? QFileInfo(image).fileName() : newName);
    // The old copy is removed first because QFile::copy does not overwrite. The manifest is copied
    // under the new image's name, so the manifest readers work on the copy.
    QFile::remove(dst);
    // --sparse=always keeps the copy's unwritten ranges as holes.
    ToolResult r = run(QStringLiteral("/bin/cp"), {QStringLiteral("--sparse=always"), image, dst});
    if (!r.ok()) {
        qWarning().noquote() << "cp" << image << dst << "failed:" << QString::fromLocal8Bit(r.err);
        return {};
    }
    if (QFileInfo::exists(manifestPath(image))) {
        QFile::remove(manifestPath(dst));
        if (!QFile::copy(manifestPath(image), manifestPath(dst)))
            return {};
    }
    return dst;
}

bool extractPartition(const QString& image, const Partition& p, const QString& outFile)
{
    ToolResult r = run(QStringLiteral("python3"),
                       {testenv::sourceDir() + QStringLiteral("/tests/fixtures/fixture_fill.py"), QStringLiteral("extract"),
                        image, QString::number(p.start), QString::number(p.length), outFile});
    if (!r.ok())
        qWarning().noquote() << "extract failed:" << QString::fromLocal8Bit(r.err);
    return r.ok();
}

void setDisks(const QStringList& images)
{
    // Several images are joined with ':' into one environment variable, which child processes
    // inherit.
    qputenv("TAMSOR_DISKS", images.join(QLatin1Char(':')).toLocal8Bit());
}

QByteArray contentHash(const QString& volumeFile, const QString& fs, const QString& path)
{
    ToolResult r;
    if (fs == QLatin1String("ntfs")) {
        QStringList args;
        const int colon = path.lastIndexOf(QLatin1Char(':'));
        // A colon after the first character selects a named stream: "/a.txt:s" reads stream "s" of
        // "/a.txt". A leading colon does not count.
        if (colon > 0)
            args << QStringLiteral("-a") << QStringLiteral("0x80") << QStringLiteral("-n") << path.mid(colon + 1)
                 << volumeFile << path.left(colon);
        else
            args << volumeFile << path;
        r = run(QStringLiteral("ntfscat"), args);
    } else {
        // mtools wants these in its environment; set them for this process (and so the child).
        qputenv("MTOOLS_SKIP_CHECK", "1");
        qputenv("LC_ALL", "C.UTF-8");
        r = run(QStringLiteral("mtype"), {QStringLiteral("-i"), volumeFile, QStringLiteral("::") + path});
    }
    if (!r.ok())
        return "error: " + r.err.trimmed();
    return QCryptographicHash::hash(r.out, QCryptographicHash::Sha256).toHex();
}

QStringList compareContents(const QString& volumeFile, const QString& fs, const QList<FileEntry>& expected, bool skipFill)
{
    QStringList diffs;
    for (const FileEntry& e : expected) {
        // Directories have no hash. With skipFill, paths under "/fill/" are not checked.
        if (e.kind == QLatin1String("dir") || (skipFill && e.path.startsWith(QLatin1String("/fill/"))))
            continue;
        const QByteArray h = contentHash(volumeFile, fs, e.path);
        if (h != e.sha256)
            diffs << e.path + QStringLiteral(": ") + QString::fromUtf8(h) + QStringLiteral(" != ") + QString::fromUtf8(e.sha256);
    }
    return diffs;
}

bool checkVolume(const QString& volumeFile, const QString& fs, QString* report)
{
    QList<QStringList> checks;
    if (fs == QLatin1String("ntfs"))
        checks << QStringList{QStringLiteral("ntfsfix"), QStringLiteral("-n"), volumeFile}
               << QStringList{QStringLiteral("ntfsresize"), QStringLiteral("-i"), QStringLiteral("-f"), QStringLiteral("-P"),
                              volumeFile};
    else
        checks << QStringList{QStringLiteral("fsck.fat"), QStringLiteral("-n"), volumeFile};
    // For NTFS both checks run in order, and the first failure stops the loop and fills the report
    // with its tool, exit code and output.
    for (QStringList c : checks) {
        const QString tool = c.takeFirst();
        ToolResult r = run(tool, c);
        if (!r.ok()) {
            if (report)
                *report = tool + QStringLiteral(" exited with %1:\n").arg(r.exitCode) + QString::fromLocal8Bit(r.out + r.err);
            return false;
        }
    }
    return true;
}

QByteArray sha256OfRange(const QString& path, qint64 offset, qint64 length)
{
    QFile f(path);
    // Unlike diskimg::sha256, negative ranges and ranges past the end of the file are refused
    // before any reading.
    if (!f.open(QIODevice::ReadOnly) || offset < 0 || length < 0 || offset + length > f.size() || !f.seek(offset))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    QByteArray buf;
    qint64 left = length;
    while (left > 0) {
        buf = f.read(qMin<qint64>(left, 1 << 20));
        if (buf.isEmpty())
            return {};
        h.addData(buf);
        left -= buf.size();
    }
    return h.result().toHex();
}

ToolResult run(const QString& program, const QStringList& args, int timeoutMs)
{
    ToolResult r;
    QString exe = program;
    // A bare name is searched first in the system folders and then on PATH. If neither finds it,
    // the result carries a "not found" error without starting anything.
    if (!QFileInfo(exe).isAbsolute()) {
        exe = QStandardPaths::findExecutable(program,
                                             {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                                              QStringLiteral("/bin")});
        if (exe.isEmpty())
            exe = QStandardPaths::findExecutable(program);
        if (exe.isEmpty()) {
            r.err = "not found: " + program.toUtf8();
            return r;
        }
    }
    QProcess p;
    // The null device as stdin keeps a tool that prompts from waiting for input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(exe, args);
    if (!p.waitForStarted(30000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    // A timed-out tool is killed, and whatever it printed is kept, with "(timed out)" added to the
    // error text.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError() + "\n(timed out)";
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // The exit code is set only on a normal exit, so a crash keeps the ToolResult's default.
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

}
