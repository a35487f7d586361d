/*
 * Runs seeded backup-and-restore round trips: a random or scripted tree is written into a fresh
 * NTFS volume through an ntfs-3g mount (or into a FAT32 volume through mtools), the volume is
 * copied into a partition of a disk image, imaged fully and then incrementally after changes, and
 * each image is restored onto blank target disks. Snapshot records what the source holds at each
 * backup (a sleuthkit listing plus hashes read through two mounts), and JudgeNtfs or JudgeFat
 * compare a restored volume with that record after the volume checkers pass. All random choices
 * flow from one Rng per seed, so a seed rebuilds the same tree. NtfsRoundTrip fixes the order:
 * fill, full backup, snapshot, change, increment, snapshot, an optional second change and
 * increment, then every restore wrapped in RestoreGuarded.
 */
#pragma once
// Shared by the seeded round trips (tst_roundtrip_random: NTFS seeds,
// tst_roundtrip_random_fat: FAT32 seeds, tst_roundtrip_cases: the fixed NTFS
// cases): the random trees, the round trips themselves and the judges. Each
// binary holds one of them, so that the slowest tests of the suite run side
// by side.

#include "fat_helpers.h"

#include "diskimagebuilder.h"
#include "engine/image/imagefile.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/enginejob.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "testenv.h"
#include "skip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>
#include <unistd.h>

namespace roundtriptest {

// Serves as a byte count and, divided by 512, as a sector count: 1 MiB is sector 2048, where
// MakeDisk puts the partition and Window expects it.
constexpr qint64 MiB = 1 << 20;

// Every random choice of a round trip comes from here, so a seed replays it.
struct Rng {
    // Public so RunScript can draw raw words for incompressible data without the zero and text
    // kinds of Bytes.
    QRandomGenerator g;
    explicit Rng(quint32 seed) : g(seed) {}
    // Inclusive on both ends: Between(1, 4) asks bounded(4) for 0..3 and adds 1. When lo >= hi it
    // returns lo without drawing, so such calls do not move the sequence.
    int Between(int lo, int hi) { return lo >= hi ? lo : lo + int(g.bounded(quint32(hi - lo + 1))); }
    // bounded(100) yields 0..99, so Chance(70) is true for 70 of the 100 values; Chance(0) is
    // never true and Chance(100) always is.
    bool Chance(int percent) { return int(g.bounded(100u)) < percent; }
    // The list must not be empty; the trees keep their root in dirs and check files for emptiness
    // before picking from it.
    template <typename T> const T& Pick(const QList<T>& l) { return l.at(int(g.bounded(quint32(l.size())))); }
    QByteArray Bytes(qint64 n)
    {
        QByteArray out(int(n), Qt::Uninitialized);
        // One draw picks the kind: 0 (one in ten) gives zeros, 1 to 3 (three in ten) text, 4 to 9
        // (six in ten) random bytes.
        const int kind = Between(0, 9);
        if (kind == 0)
            return QByteArray(int(n), '\0');
        if (kind <= 3) {
            // Text-like, for the compressing levels and compressed folders.
            static const char* words[] = {"cluster ", "restore ", "chain ", "the ", "volume ", "\n", "0123 ", "image "};
            QByteArray t;
            t.reserve(int(n) + 16);
            // Words are appended until the length is reached or passed, then cut back, so the
            // result is exactly n bytes.
            while (t.size() < n)
                t += words[g.bounded(8u)];
            t.truncate(int(n));
            return t;
        }
        // One generator word per byte, keeping only its low byte, so these bytes do not compress.
        for (qint64 i = 0; i < n; ++i)
            out[int(i)] = char(g.generate());
        return out;
    }
};

// Names: short, long, Unicode, with spaces and dots; a counter keeps them
// unique even where the file system ignores case.
inline QString RandomName(Rng& r, int* counter, bool fat)
{
    // Mixes several scripts and characters that a FAT short name cannot hold, so most generated
    // names need long-name entries or Unicode on NTFS.
    static const QStringList pieces{
        QStringLiteral("file"), QStringLiteral("Data"), QStringLiteral("中文"), QStringLiteral("Ääöüß"),
        QStringLiteral("Ελληνικά"), QStringLiteral("кириллица"), QStringLiteral("日本語テキスト"), QStringLiteral(" space "),
        QStringLiteral("x.y"), QStringLiteral("long-name-part-"), QStringLiteral("é"), QStringLiteral("+,;= "),
        QStringLiteral("MiXeD"), QStringLiteral("한국어")};
    // Incremented before use, so numbers start at 1; the same counter also numbers streams and
    // helper folders, so every suffix in a tree differs.
    const int n = ++*counter;
    // Styles 0 to 2 (three in ten) give a plain "F<n>", 9 (one in ten) a very long name of 12 to
    // 30 pieces, the rest 1 to 4 pieces.
    const int style = r.Between(0, 9);
    QString name;
    if (style <= 2) {
        name = QStringLiteral("F%1").arg(n);
        // Upper case keeps such a name, like F12.BIN, a plain 8.3 name on FAT.
        if (fat)
            name = name.toUpper();
        if (r.Chance(70))
            name += fat ? QStringLiteral(".BIN") : QStringLiteral(".bin");
        return name;
    }
    const int parts = style == 9 ? r.Between(12, 30) : r.Between(1, 4);
    for (int i = 0; i < parts; ++i)
        name += r.Pick(pieces);
    // Pieces such as " space " can leave spaces at the ends; trimming removes them before the
    // numbered suffix is added.
    name = name.trimmed();
    // Linux takes names of at most 255 bytes.
    while (name.toUtf8().size() > 230)
        name.chop(1);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    // The "-<n>" suffix keeps names unique, even where case is ignored.
    return name + QStringLiteral("-%1").arg(n) + (r.Chance(50) ? QStringLiteral(".dat") : QString());
}

// Hex SHA-256 (64 characters), joined with a size into the "sha size" values that the judges
// compare.
inline QByteArray Sha(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// ReadWrite does not truncate, so bytes outside [offset, offset + size) stay; an offset past the
// end extends the file.
inline bool WriteAt(const QString& file, qint64 offset, const QByteArray& data)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return f.seek(offset) && f.write(data) == data.size();
}

// Copies a whole volume file into a disk image at `offset`, zeros included.
inline bool CopyIn(const QString& vol, const QString& disk, qint64 offset)
{
    // The disk is opened ReadWrite, so it is neither truncated nor resized; zero chunks are
    // written as bytes, covering whatever the disk held there before.
    QFile in(vol), out(disk);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::ReadWrite) || !out.seek(offset))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(4 * MiB);
        if (out.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// A disk of one partition (type `type`) of `partBytes` at 1 MiB, then a
// 1 MiB neighbour of random bytes; the gap before the partition is random too.
inline bool MakeDisk(const QString& path, qint64 partBytes, const QString& type, quint32 seed)
{
    // 1 MiB in front (table and gap), the partition, then a 1 MiB neighbour; for a 64 MiB
    // partition the disk is 66 MiB.
    const qint64 size = MiB + partBytes + MiB;
    if (!diskimg::makeSparse(path, size))
        return false;
    // Sizes and starts are in 512-byte sectors: for 64 MiB the first partition is 131072 sectors
    // at 2048, and the neighbour starts at (1 MiB + 64 MiB) / 512 = 133120 with 2048 sectors.
    const QString script = QStringLiteral("label: dos\nstart=2048, size=%1, type=%2\nstart=%3, size=2048, type=83\n")
                               .arg(partBytes / 512)
                               .arg(type)
                               .arg((MiB + partBytes) / 512);
    // The gap fill starts at byte 512, leaving the partition table in sector 0 intact; the
    // neighbour gets seed + 1, so the two regions differ. RestoreGuarded later checks that both
    // are unchanged.
    return diskimg::partition(path, script) && diskimg::fillRandom(path, 512, MiB - 512, seed)
        && diskimg::fillRandom(path, MiB + partBytes, MiB, seed + 1);
}

// streams_interface=xattr lists named streams (as user.*); the windows
// interface opens them as "file:stream", of any size.
inline bool Mount(const QString& vol, const QString& mnt, bool ro, bool windows = false)
{
    QDir().mkpath(mnt);
    // The xattr interface lets WalkMount list streams and the windows interface lets it and the
    // tree builders open "file:stream" paths, so callers mount twice when they need both.
    QString opts = windows ? QStringLiteral("streams_interface=windows") : QStringLiteral("streams_interface=xattr");
    if (ro)
        opts += QStringLiteral(",ro");
    // Without ro the mount is read-write, which the tree builders need; the judges always mount
    // ro.
    const fixtures::ToolResult m = fixtures::run(QStringLiteral("ntfs-3g"), {QStringLiteral("-o"), opts, vol, mnt});
    if (!m.ok())
        qWarning().noquote() << "ntfs-3g:" << m.err;
    return m.ok();
}

inline bool Unmount(const QString& mnt)
{
    // Up to 20 tries 100 ms apart (about two seconds), since umount can fail while the mount is
    // still busy just after files were closed.
    for (int i = 0; i < 20; ++i) {
        if (fixtures::run(QStringLiteral("umount"), {mnt}).ok())
            return true;
        QThread::msleep(100);
    }
    return false;
}

// ---------------------------------------------------------------- NTFS

struct NtfsTree {
    QString mnt;
    // Shared with the caller's seed, so every choice below advances the same sequence.
    Rng* r = nullptr;
    int counter = 0;
    // Used for cluster-sized files and Storm; compressed folders are made only when it is at most
    // 4096, since NTFS compression needs clusters of 4 KiB or less.
    int cluster = 4096;
    // Only the generated sizes are clamped to it: appends, sparse pieces and Storm subtract
    // without a check, so it can go negative, after which RandomSize yields 0.
    qint64 budget = 0; // bytes of data still to spend
    QStringList dirs;  // relative, "" is the root
    QStringList files;
    // The subset of files made sparse, kept so Change can grow one of them.
    QStringList sparse;
    // File path to the names of its named streams, in the order they were added.
    QMap<QString, QStringList> streams;

    QString Abs(const QString& rel) const { return mnt + QLatin1Char('/') + rel; }
    QString Join(const QString& dir, const QString& name) const
    {
        return dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
    }

    // A mix of empty, tiny, cluster-multiple, off-by-one and larger sizes. Kind 4 with cluster
    // 4096 and Between giving 3 yields 12289 or 12287. If the size passes the budget it becomes a
    // quarter of the budget: budget 10000 and s 50000 give s 2500 and leave 7500.
    qint64 RandomSize()
    {
        const int kind = r->Between(0, 9);
        qint64 s = 0;
        switch (kind) {
        case 0: s = 0; break;
        case 1: case 2: s = r->Between(1, 900); break;
        case 3: s = qint64(cluster) * r->Between(1, 64); break;
        case 4: s = qint64(cluster) * r->Between(1, 64) + (r->Chance(50) ? 1 : -1); break;
        case 5: s = r->Between(1, 3 * int(MiB)); break;
        default: s = r->Between(900, 200000); break;
        }
        if (s > budget)
            s = qMax<qint64>(0, budget / 4);
        budget -= s;
        return s;
    }

    // Returns true without making anything when the parent is already six levels deep, so depth
    // never counts as a failure.
    bool MakeDir()
    {
        const QString parent = r->Pick(dirs);
        if (parent.count(QLatin1Char('/')) >= 6)
            return true;
        const QString d = Join(parent, RandomName(*r, &counter, false));
        if (!QDir().mkdir(Abs(d)))
            return false;
        dirs << d;
        // Sets the compressed bit (0x800) of the NTFS file attributes that ntfs-3g exposes
        // big-endian through this extended attribute; the existing value is read first so other
        // bits stay.
        if (cluster <= 4096 && r->Chance(15)) {
            // A compressed folder: what is made in it is compressed.
            quint32 a = 0;
            if (getxattr(QFile::encodeName(Abs(d)), "system.ntfs_attrib_be", &a, 4) != 4)
                return false;
            a = qToBigEndian(qFromBigEndian(a) | 0x800u);
            if (setxattr(QFile::encodeName(Abs(d)), "system.ntfs_attrib_be", &a, 4, 0) != 0)
                return false;
        }
        return true;
    }

    bool MakeFile()
    {
        const QString f = Join(r->Pick(dirs), RandomName(*r, &counter, false));
        // Kind 0 (one in twenty) links, 1 makes a sparse file, 2 a symbolic link, and the rest a
        // plain file; kind 0 with no files yet falls through to a plain file.
        const int kind = r->Between(0, 19);
        if (kind == 0 && !files.isEmpty()) {
            // A hard link to a file elsewhere.
            const QString target = r->Pick(files);
            // The new name joins files, so deleting or renaming one name later leaves the other
            // pointing at the same data.
            if (::link(QFile::encodeName(Abs(target)), QFile::encodeName(Abs(f))) != 0)
                return false;
            files << f;
            return true;
        }
        if (kind == 2) {
            // A symbolic link (ntfs-3g makes a reparse point or an Interix link), dangling or not.
            const QByteArray target = r->Chance(70) && !files.isEmpty() ? QFile::encodeName(Abs(r->Pick(files)))
                                                                        : QByteArray("../nowhere/") + QByteArray::number(counter);
            // Links are not added to files, so later changes never pick them.
            return ::symlink(target.constData(), QFile::encodeName(Abs(f))) == 0;
        }
        if (kind == 1) {
            // Sparse: a few pieces of data far apart.
            const qint64 size = qint64(r->Between(64, 16 * 1024)) * 1024;
            QFile out(Abs(f));
            if (!out.open(QIODevice::WriteOnly) || !out.resize(size))
                return false;
            out.close();
            for (int i = r->Between(0, 4); i > 0; --i) {
                const qint64 len = qMin<qint64>(r->Between(1, 96 * 1024), size);
                // The piece starts in [0, size - len], so it never runs past the end and the size
                // stays as set.
                if (!WriteAt(Abs(f), r->Between(0, int(size - len)), r->Bytes(len)))
                    return false;
                budget -= len;
            }
            files << f;
            sparse << f;
            return true;
        }
        QFile out(Abs(f));
        if (!out.open(QIODevice::WriteOnly) || out.write(r->Bytes(RandomSize())) < 0)
            return false;
        out.close();
        files << f;
        // About one file in eight also gets a named stream; a failure of AddStream fails the whole
        // step.
        if (r->Chance(12))
            return AddStream(f);
        return true;
    }

    bool AddStream(const QString& f)
    {
        const QString name = QStringLiteral("s%1").arg(++counter);
        // Three in ten streams are empty; the others take 1 to 2000 bytes, or with a further 30
        // percent up to 400000, capped at what is left of the budget and never below zero.
        const qint64 size = r->Chance(30) ? 0 : qMin<qint64>(r->Between(1, r->Chance(30) ? 400000 : 2000), qMax<qint64>(budget, 0));
        budget -= size;
        // Opens "file:name", which ntfs-3g turns into a named $DATA stream under the windows
        // stream interface.
        QFile out(Abs(f) + QLatin1Char(':') + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(r->Bytes(size)) != size)
            return false;
        streams[f] << name;
        return true;
    }

    // A null times argument sets both access and modification time to now.
    bool Touch(const QString& f) { return ::utimensat(AT_FDCWD, QFile::encodeName(Abs(f)), nullptr, 0) == 0; }

    bool Delete()
    {
        if (files.isEmpty())
            return true;
        // Only this name goes from the lists; a hard link under another name keeps the data, and
        // the streams entry stays under the deleted path.
        const QString f = files.takeAt(r->Between(0, files.size() - 1));
        sparse.removeAll(f);
        return ::unlink(QFile::encodeName(Abs(f))) == 0;
    }

    bool Change()
    {
        if (files.isEmpty())
            return MakeFile();
        const QString f = r->Pick(files);
        const qint64 size = QFileInfo(Abs(f)).size();
        // One draw picks the change; 3 and 4 delete, so deletion is twice as likely as each other
        // change.
        switch (r->Between(0, 9)) {
        case 0: { // append
            QFile out(Abs(f));
            const qint64 n = r->Between(1, 200000);
            budget -= n;
            return out.open(QIODevice::Append) && out.write(r->Bytes(n)) == n;
        }
        case 1: // rewrite a piece inside
            // An empty file counts as done; otherwise 1 to 70000 bytes are written from a point
            // inside the file and may extend it.
            return size == 0 || WriteAt(Abs(f), r->Between(0, int(size - 1)), r->Bytes(r->Between(1, 70000)));
        case 2: { // shorten
            QFile out(Abs(f));
            // Divides the size by 2 to 5, e.g. 10000 bytes become 5000 down to 2000.
            return out.open(QIODevice::ReadWrite) && out.resize(size / r->Between(2, 5));
        }
        case 3: case 4:
            return Delete();
        case 5: { // rename, maybe into another folder
            const QString to = Join(r->Pick(dirs), RandomName(*r, &counter, false));
            if (::rename(QFile::encodeName(Abs(f)), QFile::encodeName(Abs(to))) != 0)
                return false;
            // The anchored, escaped pattern replaces only the exact path, so "a/f1" does not also
            // rewrite "a/f10" or a path containing regex characters.
            files.replaceInStrings(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(f) + QLatin1Char('$')), to);
            if (streams.contains(f))
                streams.insert(to, streams.take(f));
            sparse.replaceInStrings(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(f) + QLatin1Char('$')), to);
            return true;
        }
        case 6: { // grow a sparse file
            // With no sparse file yet, the picked file is grown instead, which puts a hole between
            // its old end and the new data.
            const QString s = sparse.isEmpty() ? f : r->Pick(sparse);
            const qint64 old = QFileInfo(Abs(s)).size();
            const qint64 grown = old + qint64(r->Between(1, 4096)) * 1024;
            QFile out(Abs(s));
            if (!out.open(QIODevice::ReadWrite) || !out.resize(grown))
                return false;
            out.close();
            // The new data starts within the last 4 KiB of the grown length, leaving the range
            // between the old end and it as a hole.
            return WriteAt(Abs(s), grown - r->Between(1, 4096), r->Bytes(r->Between(1, 4096)));
        }
        // Windows marks the record changed when a stream comes or goes; ntfs-3g
        // leaves its times alone, and an increment only sees changed records.
        case 7:
            return AddStream(f) && Touch(f);
        case 8: { // drop a stream (it may have gone with another name of the file)
            // If the stream already went through another name of the file, unlink fails and that
            // result is ignored; the touch still has to succeed.
            if (!streams.value(f).isEmpty())
                ::unlink(QFile::encodeName(Abs(f) + QLatin1Char(':') + streams[f].takeFirst()));
            return Touch(f);
        }
        default: // replace the whole contents
        {
            QFile out(Abs(f));
            // Truncate drops the old contents before the new ones, whose size again comes from
            // RandomSize and the budget.
            return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(r->Bytes(RandomSize())) >= 0;
        }
        }
    }

    bool Fill(int dirCount, int fileCount)
    {
        // The root, as an empty relative path, must be in dirs before any Pick(dirs).
        dirs << QString();
        // A full volume is part of the game: what did not fit is left as it is.
        auto fail = [](const char* what) {
            if (errno == ENOSPC)
                return true;
            qWarning() << what << "failed:" << strerror(errno);
            return false;
        };
        // Clears errno after a success so a later failure that sets no errno is reported, rather
        // than excused by an ENOSPC left over from an earlier step.
        auto step = [](bool ok) {
            if (ok)
                errno = 0;
            return ok;
        };
        errno = 0;
        for (int i = 0; i < dirCount; ++i)
            if (!step(MakeDir()) && !fail("mkdir"))
                return false;
        for (int i = 0; i < fileCount; ++i)
            if (!step(MakeFile()) && !fail("new file"))
                return false;
        // A quarter of the trees get a fragmenting storm and a fifth a large folder, between the
        // first files and the deletions.
        if (r->Chance(25) && !step(Storm()) && !fail("fragmenting"))
            return false;
        if (r->Chance(20) && !step(BigDir()) && !fail("large folder"))
            return false;
        // Deletes leave holes that the next files are spread into.
        for (int i = fileCount / 3; i > 0; --i)
            if (!step(Delete()) && !fail("delete"))
                return false;
        // These files are written after the deletions, into the holes they left.
        for (int i = 0; i < fileCount / 3; ++i)
            if (!step(MakeFile()) && !fail("new file"))
                return false;
        return true;
    }

    // Many one-cluster files, every other one deleted, then one file written
    // into the holes: thousands of fragments need an attribute list.
    bool Storm()
    {
        const QString d = Join(r->Pick(dirs), QStringLiteral("storm-%1").arg(++counter));
        if (!QDir().mkdir(Abs(d)))
            return false;
        dirs << d;
        // At most 1400 one-cluster files, and no more than half the budget in clusters: budget 8
        // MiB with 4096-byte clusters gives 1024. A negative budget gives n <= 0, and both loops
        // do nothing.
        const int n = int(qMin<qint64>(1400, budget / (2 * cluster)));
        for (int i = 0; i < n; ++i) {
            QFile f(Abs(d) + QStringLiteral("/p%1").arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(cluster, char('a' + i % 26))) != cluster)
                return false;
        }
        for (int i = 0; i < n; ++i) {
            const QString p = Join(d, QStringLiteral("p%1").arg(i));
            // Even files go and odd files stay, so n / 2 one-cluster holes alternate with used
            // clusters.
            if (i % 2 == 0) {
                if (::unlink(QFile::encodeName(Abs(p))) != 0)
                    return false;
            } else {
                files << p;
            }
        }
        budget -= qint64(n) * cluster;
        const QString big = Join(d, QStringLiteral("spread-%1.bin").arg(++counter));
        QFile f(Abs(big));
        // n / 2 clusters less 0 to cluster - 1 bytes, so the file fits the holes exactly or ends
        // inside the last one; with n 1024 and 4096-byte clusters it is 2093057 to 2097152 bytes.
        const qint64 size = qint64(n / 2) * cluster - r->Between(0, cluster - 1);
        if (!f.open(QIODevice::WriteOnly) || f.write(r->Bytes(qMax<qint64>(size, 0))) < 0)
            return false;
        files << big;
        return true;
    }

    // A folder of hundreds of entries (several index blocks), some deleted.
    bool BigDir()
    {
        const QString d = Join(r->Pick(dirs), QStringLiteral("big-%1").arg(++counter));
        if (!QDir().mkdir(Abs(d)))
            return false;
        dirs << d;
        // 150 to 700 entries of 0 to 300 bytes; three in ten are removed right after they are
        // written, so the folder's index holds deleted names too.
        for (int i = r->Between(150, 700); i > 0; --i) {
            const QString p = Join(d, RandomName(*r, &counter, false));
            QFile f(Abs(p));
            if (!f.open(QIODevice::WriteOnly) || f.write(r->Bytes(r->Between(0, 300))) < 0)
                return false;
            f.close();
            if (r->Chance(30))
                f.remove();
            else
                files << p;
        }
        return true;
    }

    bool Mutate(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Draw 0 (one in ten) makes a folder, 1 and 2 a file, the rest change an existing
            // file.
            const int what = r->Between(0, 9);
            bool ok = true;
            if (what == 0)
                ok = MakeDir();
            else if (what <= 2)
                ok = MakeFile();
            else
                ok = Change();
            // A full volume does not fail the mutation; any other error does. errno is cleared
            // after each step so the next check sees only its own error.
            if (!ok && errno != ENOSPC) {
                qWarning() << "change" << i << "failed:" << strerror(errno);
                return false;
            }
            errno = 0;
        }
        if (r->Chance(30) && dirs.size() > 2) {
            // A whole folder goes.
            const QString d = dirs.at(r->Between(1, dirs.size() - 1));
            if (!QDir(Abs(d)).removeRecursively())
                return false;
            const QString prefix = d + QLatin1Char('/');
            // Matching on the path plus '/' keeps "a/b" from also removing "a/bc".
            auto gone = [&](const QString& p) { return p == d || p.startsWith(prefix); };
            dirs.removeIf(gone);
            files.removeIf(gone);
            sparse.removeIf(gone);
            for (auto it = streams.begin(); it != streams.end();)
                it = gone(it.key()) ? streams.erase(it) : std::next(it);
        }
        return true;
    }
};

// path -> "sha size" of every file, "path:stream" -> "sha size" of every
// named stream and path/ -> "" of every folder, read through an ntfs-3g mount.
inline QMap<QString, QByteArray> WalkMount(const QString& mnt, const QString& windowsMnt)
{
    // Keys are relative with a leading '/': "/a/f" for files, "/a/f:s3" for streams, "/a/" for
    // folders and "/a/l ->" for symbolic links.
    QMap<QString, QByteArray> out;
    QDirIterator it(mnt, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(mnt.size());
        // NTFS system files ($...) and System Volume Information are left out, since they differ
        // between volumes that hold the same files.
        if (rel.startsWith(QLatin1String("/$")) || rel == QLatin1String("/System Volume Information")
            || rel.startsWith(QLatin1String("/System Volume Information/")))
            continue;
        if (it.fileInfo().isSymLink()) {
            char target[4096];
            // readlink does not add a terminator, so only the n returned bytes are used.
            const ssize_t n = ::readlink(QFile::encodeName(path), target, sizeof target);
            out.insert(rel + QStringLiteral(" ->"), n < 0 ? QByteArray("unreadable") : QByteArray(target, int(n)));
            continue;
        }
        if (it.fileInfo().isDir()) {
            out.insert(rel + QLatin1Char('/'), QByteArray());
            continue;
        }
        QFile f(path);
        QByteArray data;
        if (f.open(QIODevice::ReadOnly))
            data = f.readAll();
        else
            data = "unreadable";
        out.insert(rel, Sha(data) + ' ' + QByteArray::number(data.size()));
        char names[65536];
        // Lists through the xattr mount; names come back separated by NUL bytes, and a failure
        // (-1) skips the loop.
        const ssize_t n = listxattr(QFile::encodeName(path), names, sizeof names);
        for (ssize_t i = 0; i < n; i += ssize_t(strlen(names + i)) + 1) {
            const QByteArray name(names + i);
            if (!name.startsWith("user."))
                continue;
            // The "user." prefix (5 bytes) is dropped to get the stream name, which is then read
            // through the windows-interface mount at the same relative path.
            QFile stream(windowsMnt + rel + QLatin1Char(':') + QString::fromUtf8(name.mid(5)));
            const QByteArray v = stream.open(QIODevice::ReadOnly) ? stream.readAll() : QByteArray("unreadable");
            out.insert(rel + QLatin1Char(':') + QString::fromUtf8(name.mid(5)), Sha(v) + ' ' + QByteArray::number(v.size()));
        }
    }
    return out;
}

// Names, record numbers, sizes and the four times of every user entry, as
// sleuthkit reads them (the system files differ with the volume's size).
inline QStringList FlsListing(const QString& vol)
{
    // The -m body format gives one '|'-separated line per entry with the name in the second field;
    // lines with fewer than 11 fields are skipped.
    const fixtures::ToolResult fls = fixtures::run(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-m"),
                                                                           QStringLiteral("/"), vol});
    QStringList out;
    if (!fls.ok())
        return {QStringLiteral("fls failed: ") + QString::fromUtf8(fls.err)};
    for (const QString& line : QString::fromUtf8(fls.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() < 11 || f[1].startsWith(QLatin1String("/$")))
            continue;
        // Names of deleted files left in index slack point at free records,
        // whose stale contents are not part of the volume.
        if (f[1].endsWith(QLatin1String("(deleted)")) || f[1].endsWith(QLatin1String("(deleted-realloc)")))
            continue;
        out << line;
    }
    // Sorted so that the order fls walks the volume does not matter to the comparison.
    out.sort();
    return out;
}

// What a restored NTFS volume must hold: the source at the time of a backup.
struct NtfsState {
    QStringList listing;
    QMap<QString, QByteArray> contents;
};

inline bool Snapshot(const QString& disk, const fixtures::Partition& p, const QString& work, NtfsState* s)
{
    // The partition is copied out of the disk image, so the snapshot reads exactly the bytes the
    // backup saw.
    const QString vol = work + QStringLiteral("/snap.ntfs");
    if (!fixtures::extractPartition(disk, p, vol))
        return false;
    s->listing = FlsListing(vol);
    const QString mnt = work + QStringLiteral("/snap.mnt");
    const QString wmnt = work + QStringLiteral("/snap.wmnt");
    // Read-only mounts under both stream interfaces, which WalkMount needs for listing and reading
    // streams.
    if (!Mount(vol, mnt, true) || !Mount(vol, wmnt, true, true))
        return false;
    s->contents = WalkMount(mnt, wmnt);
    const bool ok = Unmount(mnt) && Unmount(wmnt);
    QFile::remove(vol);
    // A volume with no visible entries counts as a failed snapshot, as does a failed unmount; the
    // extracted copy is removed either way.
    return ok && !s->contents.isEmpty();
}

// The first difference between two sorted listings, for the failure message.
inline QString FirstDiff(const QStringList& got, const QStringList& want)
{
    for (int i = 0; i < qMax(got.size(), want.size()); ++i)
        if (got.value(i) != want.value(i))
            return QStringLiteral("line %1 (of %2/%3):\n  got  %4\n  want %5")
                .arg(i).arg(got.size()).arg(want.size()).arg(got.value(i), want.value(i));
    return QString();
}

inline QString FirstDiff(const QMap<QString, QByteArray>& got, const QMap<QString, QByteArray>& want)
{
    QStringList out;
    // Reports entries that are missing or differ, then entries only in got; only the first 8 lines
    // are kept for the message.
    for (auto it = want.begin(); it != want.end(); ++it)
        if (got.value(it.key(), "<missing>") != it.value())
            out << QStringLiteral("%1: got %2 want %3").arg(it.key(), QString::fromUtf8(got.value(it.key(), "<missing>")),
                                                         QString::fromUtf8(it.value()));
    for (auto it = got.begin(); it != got.end(); ++it)
        if (!want.contains(it.key()))
            out << QStringLiteral("%1: extra").arg(it.key());
    return out.mid(0, 8).join(QLatin1Char('\n'));
}

// Judges one restored NTFS partition; returns the first fault, empty when sound.
inline QString JudgeNtfs(const QString& disk, const fixtures::Partition& p, const QString& work, const NtfsState& want)
{
    const QString vol = work + QStringLiteral("/judge.ntfs");
    // The judge works on a copy of the partition, so the checks below do not touch the restored
    // disk.
    if (!fixtures::extractPartition(disk, p, vol))
        return QStringLiteral("cannot extract the partition");
    const fixtures::ToolResult fix = fixtures::run(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), vol});
    // ntfsfix -n only reports; the volume must also pass its check of the alternate (backup) boot
    // sector, which NTFS keeps at the end of the volume.
    if (!fix.ok() || !fix.out.contains("Checking the alternate boot sector... OK"))
        return QStringLiteral("ntfsfix -n: ") + QString::fromUtf8(fix.out + fix.err);
    const fixtures::ToolResult rs = fixtures::run(QStringLiteral("ntfsresize"), {QStringLiteral("-i"), QStringLiteral("-f"),
                                                                                  QStringLiteral("-P"), vol});
    // A volume whose last cluster is in use cannot be shrunk, and ntfsresize
    // says so as an error after its checks and cluster accounting passed.
    const bool fullButSound = rs.out.contains("Collecting resizing constraints")
        && (rs.out + rs.err).contains("ERROR: Volume is full") && !(rs.out + rs.err).contains("accounting");
    // A failing ntfsresize is accepted only when it reached its constraint phase, reported a full
    // volume and printed nothing about accounting.
    if (!rs.ok() && !fullButSound)
        return QStringLiteral("ntfsresize -i: ") + QString::fromUtf8(rs.out + rs.err);
    const QStringList listing = FlsListing(vol);
    if (listing != want.listing)
        return QStringLiteral("fls listing differs at ") + FirstDiff(listing, want.listing);
    // ntfsfix -d writes to the copy; ntfscat and the mounts below read that copy.
    if (!fixtures::run(QStringLiteral("ntfsfix"), {QStringLiteral("-d"), vol}).ok())
        return QStringLiteral("ntfsfix -d failed");
    for (auto it = want.contents.begin(); it != want.contents.end(); ++it) {
        // Folders and symbolic links carry no hash to compare, so only files and streams are read
        // back.
        if (it.key().endsWith(QLatin1Char('/')) || it.key().endsWith(QLatin1String(" ->")))
            continue;
        QStringList args;
        QString path = it.key();
        // Stream keys are "path:name"; the generated file names contain no ':', so the last colon
        // splits off the stream, which is read as a $DATA (type 0x80) attribute of that name.
        const int colon = path.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            args << QStringLiteral("-a") << QStringLiteral("0x80") << QStringLiteral("-n") << path.mid(colon + 1);
            path = path.left(colon);
        }
        // The volume and path are appended after any stream options; the output is hashed in the
        // same "sha size" form as WalkMount.
        const fixtures::ToolResult cat = fixtures::run(QStringLiteral("ntfscat"), args << vol << path);
        const QByteArray got = Sha(cat.out) + ' ' + QByteArray::number(cat.out.size());
        if (!cat.ok() || got != it.value())
            return QStringLiteral("ntfscat %1: got %2 want %3 %4")
                .arg(it.key(), QString::fromUtf8(got), QString::fromUtf8(it.value()), QString::fromUtf8(cat.err));
    }
    const QString mnt = work + QStringLiteral("/judge.mnt");
    const QString wmnt = work + QStringLiteral("/judge.wmnt");
    if (!Mount(vol, mnt, true) || !Mount(vol, wmnt, true, true))
        return QStringLiteral("ntfs-3g cannot mount the restored volume");
    const QMap<QString, QByteArray> got = WalkMount(mnt, wmnt);
    // Unmount failures are ignored here; the comparison below decides the result.
    Unmount(mnt);
    Unmount(wmnt);
    QFile::remove(vol);
    if (got != want.contents)
        return QStringLiteral("mounted contents differ:\n") + FirstDiff(got, want.contents);
    return QString();
}

inline bool NtfsBackup(const QString& path, int wLevel, int compress, qint64 split, const QString& prev, qint64 chain)
{
    // The second argument is 0 for the full image and 1 or 2 for increments, with prev naming the
    // image before; chain is the same for every image of one round trip.
    basetest::NtfsImageSpec s{wLevel, compress, split, prev, chain};
    s.used = 0;
    return basetest::BackupNtfs(path, s);
}

// Restores `image` onto `letter` (a partition of `disk` at `p`) and checks
// that nothing outside the partition changed; returns the fault or empty.
template <typename RestoreFn>
inline QString RestoreGuarded(const QString& disk, const fixtures::Partition& p, RestoreFn restore, const basetest::LogCatcher& log)
{
    // Hashes everything before the partition and everything after it, e.g. on a 66 MiB disk with a
    // 64 MiB partition at 1 MiB the first MiB and the last MiB.
    const qint64 size = QFileInfo(disk).size();
    const qint64 end = p.start + p.length;
    const QByteArray before = fixtures::sha256OfRange(disk, 0, p.start);
    const QByteArray after = fixtures::sha256OfRange(disk, end, size - end);
    // The restore runs between the two hashings; on failure the caught log is returned.
    if (!restore())
        return QStringLiteral("restore failed:\n") + log.Dump();
    if (QFileInfo(disk).size() != size)
        return QStringLiteral("the disk changed size");
    if (fixtures::sha256OfRange(disk, 0, p.start) != before)
        return QStringLiteral("bytes before the partition changed");
    if (fixtures::sha256OfRange(disk, end, size - end) != after)
        return QStringLiteral("bytes after the partition changed");
    return QString();
}

// Partition 1 at 1 MiB, the layout MakeDisk writes and the targets are formatted at.
inline fixtures::Partition Window(qint64 length)
{
    fixtures::Partition p;
    p.number = 1;
    p.start = MiB;
    p.length = length;
    return p;
}

// ---------------------------------------------------------------- FAT32

struct FatTree {
    fattest::Volume v;
    // Cleared at the start of each MakeFiles, so files from earlier rounds are not copied again.
    QString stage; // local folder the files are made in before mcopy
    Rng* r = nullptr;
    int counter = 0;
    // Small clusters make even short files span several clusters and chains.
    int cluster = 512;
    qint64 budget = 0;
    // mtools paths; "::" alone is the root, so a child is "::/name".
    QStringList dirs; // "::/a/b", "::" is the root
    QStringList files;

    QString Join(const QString& dir, const QString& name) const { return dir + QLatin1Char('/') + name; }

    qint64 RandomSize()
    {
        qint64 s = 0;
        switch (r->Between(0, 9)) {
        case 0: s = 0; break;
        // Unlike the NTFS tree, small files go up to 2000 bytes and the default range starts at
        // 2000; the budget clamp works the same way.
        case 1: case 2: s = r->Between(1, 2000); break;
        case 3: s = qint64(cluster) * r->Between(1, 64); break;
        case 4: s = qint64(cluster) * r->Between(1, 64) + (r->Chance(50) ? 1 : -1); break;
        case 5: s = r->Between(1, 3 * int(MiB)); break;
        default: s = r->Between(2000, 200000); break;
        }
        if (s > budget)
            s = qMax<qint64>(0, budget / 4);
        budget -= s;
        return s;
    }

    bool Tool(const QString& tool, QStringList args)
    {
        // "-i <image spec>" is put in front, so every mtools command acts on this volume; output
        // and error are logged on failure.
        args.prepend(v.Spec());
        args.prepend(QStringLiteral("-i"));
        const fixtures::ToolResult t = fattest::Mtools(tool, args);
        if (!t.ok())
            qWarning().noquote() << tool << args << t.out << t.err;
        return t.ok();
    }

    QString FatName()
    {
        QString n = RandomName(*r, &counter, true);
        // A quarter of names become "S<n>.TXT", which fit 8.3 without long-name entries; the
        // counter is bumped again for them.
        if (r->Chance(25))
            n = QStringLiteral("S%1.TXT").arg(++counter); // a short name only
        return n;
    }

    bool MakeDir()
    {
        const QString parent = r->Pick(dirs);
        // Stops at seven levels below "::", returning true without making a folder.
        if (parent.count(QLatin1Char('/')) >= 7)
            return true;
        const QString d = Join(parent, FatName());
        if (!Tool(QStringLiteral("mmd"), {d}))
            return false;
        dirs << d;
        return true;
    }

    // Copies new files (made locally with random contents) into random folders, one mcopy per folder.
    bool MakeFiles(int count, QStringList* names = nullptr)
    {
        QMap<QString, QStringList> byDir;
        QDir(stage).removeRecursively();
        for (int i = 0; i < count; ++i) {
            const QString dir = r->Pick(dirs);
            const QString name = FatName();
            // Each file gets its own numbered local folder, so two files of the same name bound
            // for different folders do not overwrite each other in stage.
            const QString local = QStringLiteral("%1/%2/%3").arg(stage).arg(i).arg(name);
            QDir().mkpath(QFileInfo(local).absolutePath());
            QFile f(local);
            if (!f.open(QIODevice::WriteOnly) || f.write(r->Bytes(RandomSize())) < 0) {
                qWarning() << "cannot write" << local;
                return false;
            }
            f.close();
            // A random write time (FAT keeps it to two seconds).
            const QDateTime t = QDateTime(QDate(1990 + r->Between(0, 40), r->Between(1, 12), r->Between(1, 28)),
                                          QTime(r->Between(0, 23), r->Between(0, 59), r->Between(0, 59)), Qt::UTC);
            // The time is set after writing and closing, so the write does not move it; mcopy -m
            // then copies it into the volume.
            if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(t, QFileDevice::FileModificationTime))
                return false;
            byDir[dir] << local;
            files << Join(dir, name);
            if (names)
                *names << Join(dir, name);
        }
        // One mcopy per target folder; -m keeps the modification time and -o overwrites without
        // asking.
        for (auto it = byDir.begin(); it != byDir.end(); ++it)
            if (!Tool(QStringLiteral("mcopy"), QStringList{QStringLiteral("-m"), QStringLiteral("-o")} << it.value()
                                                   << it.key() + QLatin1Char('/')))
                return false;
        return true;
    }

    bool Delete(int count)
    {
        QStringList gone;
        // Names leave the list before mdel runs, so a failed mdel still drops them from the tree.
        for (int i = 0; i < count && !files.isEmpty(); ++i)
            gone << files.takeAt(r->Between(0, files.size() - 1));
        return gone.isEmpty() || Tool(QStringLiteral("mdel"), gone);
    }

    bool Fill(int dirCount, int fileCount)
    {
        dirs << QStringLiteral("::");
        for (int i = 0; i < dirCount; ++i)
            if (!MakeDir())
                return false;
        // Files, a third of them deleted, a third more written into the freed clusters, then
        // attribute bits on a fifth.
        return MakeFiles(fileCount) && Delete(fileCount / 3) && MakeFiles(fileCount / 3) && Attributes(fileCount / 5);
    }

    // Hidden, system, read-only and archive bits on random files and folders.
    bool Attributes(int count)
    {
        // Read-only comes last (ReadOnly): mtools would not change such a file later.
        static const QStringList flags{QStringLiteral("+h"), QStringLiteral("+s"), QStringLiteral("-a"),
                                       QStringLiteral("-h"), QStringLiteral("-s")};
        for (int i = 0; i < count; ++i) {
            // Seven in ten times (always when there is only the root) a file, otherwise a folder
            // below the root; with no files the target is empty and skipped.
            const QString target = r->Chance(70) || dirs.size() < 2 ? (files.isEmpty() ? QString() : r->Pick(files))
                                                                    : dirs.at(r->Between(1, dirs.size() - 1));
            if (!target.isEmpty() && !Tool(QStringLiteral("mattrib"), {r->Pick(flags), target}))
                return false;
        }
        return true;
    }

    bool ReadOnly(int count)
    {
        for (int i = 0; i < count && !files.isEmpty(); ++i)
            if (!Tool(QStringLiteral("mattrib"), {QStringLiteral("+r"), r->Pick(files)}))
                return false;
        return true;
    }

    bool Mutate(int count)
    {
        for (int i = 0; i < count; ++i) {
            bool ok = true;
            // Draws 0 to 8: 7 lands in default, which removes a folder only when there are at
            // least three and a further 30 percent chance allows it.
            switch (r->Between(0, 8)) {
            case 8: ok = Attributes(1); break;
            case 0: ok = MakeDir(); break;
            case 1: case 2: ok = MakeFiles(r->Between(1, 4)); break;
            case 3: ok = Delete(r->Between(1, 3)); break;
            case 4: { // rewrite: a new copy of different length over the old name
                if (files.isEmpty())
                    break;
                const QString f = r->Pick(files);
                // The local copy has the same last name as the target, so mcopy -o overwrites the
                // file in the volume with new contents of a new length.
                const QString local = stage + QStringLiteral("/over/") + f.section(QLatin1Char('/'), -1);
                QDir().mkpath(QFileInfo(local).absolutePath());
                QFile out(local);
                ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(r->Bytes(RandomSize())) >= 0;
                out.close();
                ok = ok && Tool(QStringLiteral("mcopy"), {QStringLiteral("-o"), local, f});
                break;
            }
            case 5: { // rename in place
                if (files.isEmpty())
                    break;
                const int i2 = r->Between(0, files.size() - 1);
                const QString to = FatName();
                // mren trips an assertion of mtools when the new long name needs
                // more entries; a short name stays, a long one is copied anew.
                if (to.startsWith(QLatin1Char('S')) && to.endsWith(QLatin1String(".TXT"))) {
                    ok = Tool(QStringLiteral("mren"), {files[i2], to});
                } else {
                    const QString local = stage + QStringLiteral("/ren/") + to;
                    QDir(stage + QStringLiteral("/ren")).removeRecursively();
                    QDir().mkpath(stage + QStringLiteral("/ren"));
                    // Copies the file out with its time, deletes it, and copies it back into the
                    // same folder under the new name.
                    ok = Tool(QStringLiteral("mcopy"), {QStringLiteral("-m"), files[i2], local})
                        && Tool(QStringLiteral("mdel"), {files[i2]})
                        && Tool(QStringLiteral("mcopy"), {QStringLiteral("-m"), local,
                                                          files[i2].section(QLatin1Char('/'), 0, -2) + QLatin1Char('/')});
                }
                // The list is updated even when a tool failed; ok is false then and Mutate stops.
                files[i2] = files[i2].section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + to;
                break;
            }
            case 6: { // move into another folder
                if (files.isEmpty())
                    break;
                const int i2 = r->Between(0, files.size() - 1);
                const QString dir = r->Pick(dirs);
                // Moving into its own folder is skipped, as mmove would have nothing to do.
                if (files[i2].section(QLatin1Char('/'), 0, -2) == dir)
                    break;
                ok = Tool(QStringLiteral("mmove"), {files[i2], dir + QLatin1Char('/')});
                // The list keeps the file name and only changes its folder.
                files[i2] = dir + QLatin1Char('/') + files[i2].section(QLatin1Char('/'), -1);
                break;
            }
            default: { // a folder and everything in it
                if (dirs.size() < 3 || !r->Chance(30))
                    break;
                const QString d = dirs.at(r->Between(1, dirs.size() - 1));
                ok = Tool(QStringLiteral("mdeltree"), {d});
                const QString prefix = d + QLatin1Char('/');
                auto gone = [&](const QString& p) { return p == d || p.startsWith(prefix); };
                dirs.removeIf(gone);
                files.removeIf(gone);
                break;
            }
            }
            if (!ok)
                return false;
        }
        // Read-only bits come last, after all rewrites, renames and moves of this round.
        return ReadOnly(r->Between(0, 2));
    }
};

// Attribute letters of every entry, by mattrib.
inline QString FatAttributes(const fattest::Volume& v)
{
    // -/ walks the whole tree from the root, giving one line per entry.
    const fixtures::ToolResult r = fattest::Mtools(QStringLiteral("mattrib"), {QStringLiteral("-/"), QStringLiteral("-i"),
                                                                                v.Spec(), QStringLiteral("::/")});
    return r.ok() ? QString::fromUtf8(r.out) : QStringLiteral("mattrib failed: ") + QString::fromUtf8(r.err);
}

struct FatState {
    QString listing;
    QMap<QString, QByteArray> contents;
    QString attributes;
};

inline QString JudgeFat(const fattest::Volume& v, const QString& work, const FatState& want)
{
    // The file system check comes first, so contents are only compared on a volume that passed it.
    const fixtures::ToolResult fsck = fattest::Fsck(v, work);
    if (!fsck.ok())
        return QStringLiteral("fsck.fat -n: ") + QString::fromUtf8(fsck.out + fsck.err);
    const QString listing = fattest::Listing(v);
    if (listing != want.listing)
        return QStringLiteral("mdir listing differs at ")
            + FirstDiff(listing.split(QLatin1Char('\n')), want.listing.split(QLatin1Char('\n')));
    const QMap<QString, QByteArray> got = fattest::Contents(v, work);
    if (got != want.contents)
        return QStringLiteral("contents differ:\n") + FirstDiff(got, want.contents);
    const QString attributes = FatAttributes(v);
    if (attributes != want.attributes)
        return QStringLiteral("attributes differ at ")
            + FirstDiff(attributes.split(QLatin1Char('\n')), want.attributes.split(QLatin1Char('\n')));
    return QString();
}

inline QList<int> Seeds()
{
    // Three seeds from 1 unless the variables say otherwise; TAMSOR_STRESS_FIRST=10 with
    // TAMSOR_STRESS_SEEDS=2 gives 10 and 11.
    const int n = qEnvironmentVariableIsSet("TAMSOR_STRESS_SEEDS") ? qEnvironmentVariableIntValue("TAMSOR_STRESS_SEEDS") : 3;
    const int first = qEnvironmentVariableIsSet("TAMSOR_STRESS_FIRST") ? qEnvironmentVariableIntValue("TAMSOR_STRESS_FIRST") : 1;
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << first + i;
    return out;
}

// An ntfs-3g mount needs root and the FUSE device.
inline bool CanMount() { return ::geteuid() == 0 && QFile::exists(QStringLiteral("/dev/fuse")); }


// Runs a list of changes on a mounted (windows stream interface) volume:
//   mkdir P | compress P | write P SIZE | append P SIZE | stream P:NAME SIZE |
//   unstream P:NAME | sparse P SIZE | touch P | rm P | link A B | mv A B |
//   random P SIZE (incompressible) | fill P (random data until the volume is full)
// Contents are fixed by the path and size, so a case replays byte for byte.
inline bool RunScript(const QString& mnt, const QStringList& script)
{
    for (const QString& line : script) {
        // Words are split on single spaces, so paths in a script cannot contain spaces; paths are
        // appended to mnt and should start with '/'.
        const QStringList w = line.split(QLatin1Char(' '));
        const QString cmd = w.value(0);
        const QString a = mnt + w.value(1);
        const QString b = mnt + w.value(2);
        // The size is always the second word; for link and mv it does not parse and is 0, which
        // those commands do not use.
        const qint64 n = w.value(2).toLongLong();
        // Seeded from the whole line, so the same command with the same path and size writes the
        // same bytes.
        Rng r(quint32(qHash(line)));
        bool ok = false;
        if (cmd == QLatin1String("mkdir")) {
            ok = QDir().mkdir(a);
        } else if (cmd == QLatin1String("compress")) {
            quint32 v = 0;
            ok = getxattr(QFile::encodeName(a), "system.ntfs_attrib_be", &v, 4) == 4;
            v = qToBigEndian(qFromBigEndian(v) | 0x800u);
            ok = ok && setxattr(QFile::encodeName(a), "system.ntfs_attrib_be", &v, 4, 0) == 0;
        } else if (cmd == QLatin1String("write") || cmd == QLatin1String("append") || cmd == QLatin1String("stream")) {
            QFile f(a);
            // "stream P:NAME SIZE" is a plain write to a "file:stream" path under the windows
            // interface; only append keeps the old contents.
            const QIODevice::OpenMode mode = cmd == QLatin1String("append") ? QIODevice::Append
                                                                           : QIODevice::WriteOnly | QIODevice::Truncate;
            ok = f.open(mode) && f.write(r.Bytes(n)) == n;
        } else if (cmd == QLatin1String("random")) {
            QFile f(a);
            // Raw generator words, skipping the zero and text kinds that Bytes could choose.
            QByteArray data(int(n), Qt::Uninitialized);
            for (qint64 i = 0; i < n; ++i)
                data[int(i)] = char(r.g.generate());
            ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == n;
        } else if (cmd == QLatin1String("fill")) {
            // Random data until the volume is full.
            QFile f(a);
            // Unbuffered makes each 64 KiB write reach the volume, so the first short write ends
            // the loop; ok stays true, so filling to ENOSPC succeeds and only a failed open fails.
            ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
            QByteArray data(65536, Qt::Uninitialized);
            while (ok) {
                for (int i = 0; i < data.size(); ++i)
                    data[i] = char(r.g.generate());
                if (f.write(data) != data.size())
                    break;
            }
        } else if (cmd == QLatin1String("unstream") || cmd == QLatin1String("rm")) {
            // For unstream the path is "P:NAME", so unlink removes only that stream.
            ok = ::unlink(QFile::encodeName(a)) == 0;
        } else if (cmd == QLatin1String("sparse")) {
            QFile f(a);
            // Sets the size, then writes 4096 bytes at the middle: n = 1048576 puts them at
            // 524288, leaving holes before and after.
            ok = f.open(QIODevice::ReadWrite) && f.resize(n) && f.seek(n / 2) && f.write(r.Bytes(4096)) == 4096;
        } else if (cmd == QLatin1String("touch")) {
            ok = ::utimensat(AT_FDCWD, QFile::encodeName(a), nullptr, 0) == 0;
        } else if (cmd == QLatin1String("link")) {
            ok = ::link(QFile::encodeName(a), QFile::encodeName(b)) == 0;
        } else if (cmd == QLatin1String("mv")) {
            ok = ::rename(QFile::encodeName(a), QFile::encodeName(b)) == 0;
        }
        // The first failing step stops the script, with errno printed for the cause.
        if (!ok) {
            qWarning().noquote() << "script step failed:" << line << strerror(errno);
            return false;
        }
    }
    return true;
}

// The NTFS round trip: a fresh volume filled by `fill` through an ntfs-3g
// mount, a full image, `change`, an increment, and the full image and the
// chain restored and judged. Returns the faults, empty when all is sound.
#define CHECK(cond) \
    do { \
        if (!(cond)) \
            return QStringLiteral("setup failed: " #cond); \
    } while (false)
// Returns "setup failed: ..." for a broken harness step, a message with the log for a failed
// backup, otherwise the joined faults of the restore steps.
inline QString NtfsRoundTrip(const QString& work, int cluster, qint64 partBytes, int level, int incLevel, qint64 split,
                      quint32 seed, const std::function<bool(const QString&)>& fill,
                      const std::function<bool(const QString&)>& change,
                      const std::function<bool(const QString&)>& change2 = nullptr)
{
    // The source: a disk with the volume at 1 MiB, filled through ntfs-3g.
    const QString src = work + QStringLiteral("/src.img");
    const QString vol = work + QStringLiteral("/src.ntfs");
    const QString mnt = work + QStringLiteral("/src.mnt");
    CHECK(MakeDisk(src, partBytes, QStringLiteral("7"), seed));
    // The volume is built as its own sparse file, formatted with 512-byte sectors and a start of
    // 2048 sectors (1 MiB) to match the partition, then copied into the disk.
    CHECK(diskimg::makeSparse(vol, partBytes));
    CHECK(fixtures::run(QStringLiteral("mkntfs"), {QStringLiteral("-Q"), QStringLiteral("-F"), QStringLiteral("-q"),
                                                     QStringLiteral("-c"), QString::number(cluster), QStringLiteral("-s"),
                                                     QStringLiteral("512"), QStringLiteral("-p"), QStringLiteral("2048"),
                                                     QStringLiteral("-L"), QStringLiteral("SRC"), vol})
                .ok());
    CHECK(Mount(vol, mnt, false, true));
    // The result is kept until after the unmount, so the volume is unmounted even when the fill
    // failed.
    const bool filled = fill(mnt);
    CHECK(Unmount(mnt));
    CHECK(filled);
    // Copies the filled volume into partition 1 of the source disk, which is what the backup
    // reads.
    CHECK(CopyIn(vol, src, MiB));

    // Targets: blank NTFS partitions of the same size and 5/4 of it.
    const qint64 largerBytes = partBytes / 4 * 5;
    const QString same = work + QStringLiteral("/same.img");
    const QString larger = work + QStringLiteral("/larger.img");
    CHECK(MakeDisk(same, partBytes, QStringLiteral("7"), seed + 100));
    CHECK(MakeDisk(larger, largerBytes, QStringLiteral("7"), seed + 200));
    CHECK(diskimg::formatNtfs(same, MiB, partBytes, QStringLiteral("BLANK")));
    CHECK(diskimg::formatNtfs(larger, MiB, largerBytes, QStringLiteral("BLANK")));
    // Three disks in the order source, same, larger; the letters S, T and U are given in the same
    // order with indexes 0, 1 and 2.
    qputenv("TAMSOR_DISKS", QFile::encodeName(src + QLatin1Char(':') + same + QLatin1Char(':') + larger));
    qputenv("TAMSOR_LETTERS", "S=0:1,T=1:1,U=2:1");
    qunsetenv("TAMSOR_TOOL_DIR");
    PlatReloadDisks();

    basetest::LogCatcher log;
    // A chain id that differs per seed and is shared by the full image and both increments.
    const qint64 chain = 1700000000000LL + qint64(seed);
    const QString full = work + QStringLiteral("/full.bkp");
    const QString inc = work + QStringLiteral("/inc.bkp");
    if (!NtfsBackup(full, 0, level, split, QString(), chain))
        return QStringLiteral("full backup failed:\n") + log.Dump();
    NtfsState first;
    // Taken right after the full backup and before any change, so it records what the full image
    // must restore.
    CHECK(Snapshot(src, Window(partBytes), work, &first));

    // Changes, then the increment.
    CHECK(fixtures::extractPartition(src, Window(partBytes), vol));
    CHECK(Mount(vol, mnt, false, true));
    const bool mutated = change(mnt);
    CHECK(Unmount(mnt));
    CHECK(mutated);
    CHECK(CopyIn(vol, src, MiB));
    if (!NtfsBackup(inc, 1, incLevel, split, full, chain))
        return QStringLiteral("incremental backup failed:\n") + log.Dump();
    NtfsState second;
    CHECK(Snapshot(src, Window(partBytes), work, &second));
    qInfo().noquote() << QStringLiteral("entries %1 then %2, fls lines %3 then %4")
                             .arg(first.contents.size()).arg(second.contents.size())
                             .arg(first.listing.size()).arg(second.listing.size());

    // A second round of changes and a second increment on top.
    // Not "inc2.bkp": that is the name of the second volume of a split inc.bkp.
    const QString inc2 = work + QStringLiteral("/next.bkp");
    NtfsState third;
    if (change2) {
        CHECK(fixtures::extractPartition(src, Window(partBytes), vol));
        CHECK(Mount(vol, mnt, false, true));
        const bool mutated2 = change2(mnt);
        CHECK(Unmount(mnt));
        CHECK(mutated2);
        CHECK(CopyIn(vol, src, MiB));
        // The second increment builds on inc and uses the next compression level, wrapping:
        // incLevel 3 gives 0.
        if (!NtfsBackup(inc2, 2, (incLevel + 1) % 4, split, inc, chain))
            return QStringLiteral("second incremental backup failed:\n") + log.Dump();
        CHECK(Snapshot(src, Window(partBytes), work, &third));
    }
    // The newest image, restored onto the larger disk to test the whole chain there.
    const QString last = change2 ? inc2 : inc;
    const NtfsState* lastState = change2 ? &third : &second;

    struct Step {
        QString image, letter, disk;
        qint64 length;
        const NtfsState* want;
        const char* what;
    };
    // Steps run in order and overwrite the same T: target, so each restore replaces the one before
    // and is judged against its own state.
    QList<Step> steps{{full, QStringLiteral("T:"), same, partBytes, &first, "full onto the same size"},
                      {inc, QStringLiteral("T:"), same, partBytes, &second, "chain onto the same size"},
                      {last, QStringLiteral("U:"), larger, largerBytes, lastState, "whole chain onto a larger partition"}};
    if (change2)
        steps.append({inc2, QStringLiteral("T:"), same, partBytes, &third, "whole chain onto the same size"});
    QStringList faults;
    for (const Step& s : steps) {
        // Cleared per step, so a failure dump shows only that restore's log.
        log.lines.clear();
        const fixtures::Partition p = Window(s.length);
        QString fault = RestoreGuarded(s.disk, p, [&] {
            basetest::OwnNtfsRestore rest(s.image, s.letter, nullptr, nullptr, false, nullptr);
            return rest.RestorePartition();
        }, log);
        if (fault.isEmpty())
            fault = JudgeNtfs(s.disk, p, work, *s.want);
        if (!fault.isEmpty())
            faults << QString::fromLatin1(s.what) + QStringLiteral(": ") + fault;
    }
    // Every step runs even after a fault; the result is empty only when all passed.
    return faults.join(QLatin1Char('\n'));
}

#undef CHECK

} // namespace roundtriptest
