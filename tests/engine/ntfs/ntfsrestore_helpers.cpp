// Shared by the NTFS restore tests: the source and target disks, the
// backup and restore calls, and the judging of a restored volume by ntfsfix,
// ntfsresize, sleuthkit, ntfscat and an ntfs-3g mount.

#include "ntfsrestore_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

#include "engine/ntfs/ntfsrestore.h"
#include "fixtures.h"
#include "platform.h"

namespace ntfsrestoretest {

QByteArray Sha(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// Full or incremental backup of S: into `path`.
bool Backup(const QString& path, int level, int compress, qint64 split, const QString& prev, qint64 chain,
            int version, const QByteArray& mbr)
{
    return basetest::BackupNtfs(path, {level, compress, split, prev, chain, version, 4, mbr});
}

bool SetUp(const QString& dir, const QString& fixture, const QString& target, Disks* out)
{
    const QString s = fixtures::disk(fixture);
    const QString t = fixtures::disk(target);
    if (s.isEmpty() || t.isEmpty())
        return false;
    out->src = fixtures::copyTo(s, dir, QStringLiteral("src.img"));
    out->dst = fixtures::copyTo(t, dir, QStringLiteral("dst.img"));
    if (out->src.isEmpty() || out->dst.isEmpty())
        return false;
    out->sp = fixtures::partition(out->src, 1);
    out->dp = fixtures::partition(out->dst, 1);
    qputenv("TAMSOR_DISKS", QFile::encodeName(out->src + QLatin1Char(':') + out->dst));
    qputenv("TAMSOR_LETTERS", "S=0:1,T=1:1");
    PlatReloadDisks();
    return true;
}

// Names, record numbers, sizes and the four times of every user file, as
// sleuthkit reads them (system files differ with the target's size).
QStringList Listing(const QString& vol, const QString& skip, bool files)
{
    fixtures::ToolResult fls = fixtures::run(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-m"),
                                                                     QStringLiteral("/"), vol});
    QStringList out;
    for (const QString& line : QString::fromUtf8(fls.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() < 11 || f[1].startsWith(QLatin1String("/$")))
            continue;
        if (!skip.isEmpty() && f[1].startsWith(skip))
            continue;
        if (files && f[3].startsWith(QLatin1String("d/")))
            continue;
        out << line;
    }
    out.sort();
    return out;
}

// Judges the restored partition (extracted to `vol`) against the source's
// manifest and listing.
void Judge(const QString& vol, const QList<fixtures::FileEntry>& files, const QStringList& sourceListing,
           const QString& skip, bool onlyFiles)
{
    fixtures::ToolResult fix = fixtures::run(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), vol});
    QVERIFY2(fix.ok(), fix.out + fix.err);
    QVERIFY2(fix.out.contains("Checking the alternate boot sector... OK"), fix.out);
    fixtures::ToolResult rs = fixtures::run(QStringLiteral("ntfsresize"),
                                            {QStringLiteral("-i"), QStringLiteral("-f"), QStringLiteral("-P"), vol});
    QVERIFY2(rs.ok(), rs.out + rs.err);
    QVERIFY(sourceListing.size() >= 5);
    QCOMPARE(Listing(vol, skip, onlyFiles), sourceListing);
    // The volume is judged as the restore left it: a volume still marked for a
    // check would be refused by the readers below.
    //
    // Where ntfs-3g can mount it (read-only), the mount must list every entry,
    // and every file is read through it in this process: the large fixtures
    // hold thousands of files, and one ntfscat each took minutes on a busy
    // machine. ntfscat (which needs the volume unmounted) still reads every
    // stream and every 16th file, so that both readers judge each volume;
    // without the mount it reads them all.
    const bool canMount = ::geteuid() == 0 && QFile::exists(QStringLiteral("/dev/fuse"));
    if (canMount) {
        const QString mnt = vol + QStringLiteral(".mnt");
        QDir().mkpath(mnt);
        fixtures::ToolResult m = fixtures::run(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), QStringLiteral("ro"), vol, mnt});
        QVERIFY2(m.ok(), m.err);
        struct Unmount {
            QString at;
            ~Unmount() { fixtures::run(QStringLiteral("umount"), {at}); }
        } unmount{mnt};
        QStringList findArgs{mnt};
        if (!skip.isEmpty()) {
            QString pruned = mnt + skip;
            if (pruned.endsWith(QLatin1Char('/')))
                pruned.chop(1);
            findArgs << QStringLiteral("(") << QStringLiteral("-path") << pruned << QStringLiteral("-print")
                     << QStringLiteral("-prune") << QStringLiteral(")") << QStringLiteral("-o") << QStringLiteral("-print");
        }
        fixtures::ToolResult ls = fixtures::run(QStringLiteral("find"), findArgs);
        QVERIFY2(ls.ok(), ls.err);
        for (const fixtures::FileEntry& f : files) {
            if (f.kind == QLatin1String("stream") || (!skip.isEmpty() && f.path.startsWith(skip)))
                continue;
            QVERIFY2(ls.out.contains((mnt + f.path).toUtf8()), qPrintable(f.path));
        }
        for (const fixtures::FileEntry& f : files) {
            if (f.kind != QLatin1String("file"))
                continue;
            QFile file(mnt + f.path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(f.path + QStringLiteral(": ") + file.errorString()));
            const QByteArray bytes = file.readAll();
            QCOMPARE(qint64(bytes.size()), f.size);
            QVERIFY2(Sha(bytes) == f.sha256, qPrintable(f.path));
        }
    }
    int n = 0;
    for (const fixtures::FileEntry& f : files) {
        if (f.kind == QLatin1String("dir"))
            continue;
        QStringList args;
        QString path = f.path;
        if (f.kind == QLatin1String("stream")) {
            const int colon = path.lastIndexOf(QLatin1Char(':'));
            args << QStringLiteral("-a") << QStringLiteral("0x80") << QStringLiteral("-n") << path.mid(colon + 1);
            path = path.left(colon);
        } else if (canMount && n++ % 16 != 0) {
            continue;
        }
        args << vol << path;
        fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), args);
        QVERIFY2(cat.ok(), qPrintable(f.path + QStringLiteral(": ") + QString::fromUtf8(cat.err)));
        QCOMPARE(qint64(cat.out.size()), f.size);
        QVERIFY2(Sha(cat.out) == f.sha256, qPrintable(f.path));
    }
}

// Extracts the restored and the source partition into `dir` (vol.ntfs and
// src.ntfs) and judges the first against the whole of the second.
void JudgeRestore(const QString& dir, const Disks& d)
{
    const QString vol = dir + QStringLiteral("/vol.ntfs");
    const QString srcVol = dir + QStringLiteral("/src.ntfs");
    QVERIFY(fixtures::extractPartition(d.dst, d.dp, vol));
    QVERIFY(fixtures::extractPartition(d.src, d.sp, srcVol));
    Judge(vol, fixtures::entries(d.src, 1), Listing(srcVol));
}

// Restores `image` onto T:, with the tools of the folder `tools` when given.
bool Restore(const QString& image, const QString& tools)
{
    if (!tools.isEmpty())
        qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
    const bool ok = r.RestorePartition();
    qunsetenv("TAMSOR_TOOL_DIR");
    return ok;
}

// Restores `image` onto T:, answering the question for a file with `answer`
// (relative to `dir`; empty gives up). The questions land in `answers`.
bool RestoreAnswering(const QString& image, const QString& dir, const QString& answer, basetest::Answers* answers)
{
    answers->answers << (answer.isEmpty() ? answer : dir + QLatin1Char('/') + answer);
    basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), nullptr, basetest::AnswerNextFile, false, answers);
    return r.RestorePartition();
}

// A folder for TAMSOR_TOOL_DIR: `failing` is a tool that always fails, the
// `real` ones are the system's.
QString ToolDir(const QString& dir, const QString& failing, const QStringList& real)
{
    const QString tools = dir + QStringLiteral("/tools");
    QDir().mkpath(tools);
    QFile fake(tools + QLatin1Char('/') + failing);
    if (!fake.open(QIODevice::WriteOnly))
        return QString();
    fake.write("#!/bin/sh\nexit 1\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& tool : real) {
        const QString found = QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                                    QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        if (!found.isEmpty())
            QFile::link(found, tools + QLatin1Char('/') + tool);
    }
    return tools;
}

// Gives up after about a megabyte of work.
int CancelHalfway(qint64 bytes, void*)
{
    static qint64 done = 0;
    done += bytes;
    return done > (1 << 20) ? -1 : 0;
}

} // namespace ntfsrestoretest
