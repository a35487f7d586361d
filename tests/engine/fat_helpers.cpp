/*
 * Builds and inspects FAT32 disk images for engine tests. Custom fixture disks are derived from
 * base disks by writing seeded files with mtools, then published under a versioned name next to a
 * manifest; a published pair is reused as is. Backup, BackupIncrement and Restore drive the backup
 * and restore engines, routing their callbacks through a Callbacks pair to CountProgress and
 * AnswerNextFile. Listing, Contents, Fsck and ReadFacts read a volume back through mdir, mcopy,
 * fsck.fat or raw boot-sector and FAT parsing, so tests can compare states. Every mtools call
 * addresses a partition through Volume::Spec.
 */
#include "fat_helpers.h"

#include "engine/fat32/fat32backup.h"
#include "engine/fat32/fatrestore.h"
#include "engine/enginejob.h"
#include "ondisk/byteorder.h"
#include "platform/platform.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace fattest {

namespace {

// Bump when a custom disk's recipe changes, so cached copies are rebuilt.
constexpr int kRecipeVersion = 4;

// Reads a little-endian 32-bit value at byte offset off; there is no bounds check, so off + 4 must
// lie within b.
quint32 Le32(const QByteArray& b, int off) { return GetLe32(b.constData() + off); }

// 16-bit counterpart of Le32, with the same precondition that off + 2 lies within b.
quint16 Le16(const QByteArray& b, int off) { return GetLe16(b.constData() + off); }

// The same seed and size always give the same bytes. Whole 32-bit words are written first, then
// each of the 0 to 3 trailing bytes takes the low byte of one more draw. Example: size 6 writes
// one word at bytes 0..3, then bytes 4 and 5 from two further draws.
QByteArray RandomBytes(quint32 seed, int size)
{
    QRandomGenerator gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i + 4 <= size; i += 4) {
        const quint32 v = gen.generate();
        memcpy(out.data() + i, &v, 4);
    }
    for (int i = size & ~3; i < size; ++i)
        out[i] = char(gen.generate());
    return out;
}

// Appends seeded words until at least size bytes exist, then cuts to exactly size, so the last
// word may be partial; the output repeats for a given seed and compresses well.
QByteArray TextBytes(quint32 seed, int size)
{
    static const char* words[] = {"cluster ", "chain ", "directory ", "entry ", "sector ", "backup ", "restore ",
                                  "volume ", "image ", "\n"};
    QRandomGenerator gen(seed);
    QByteArray out;
    // The spare 16 bytes cover the overshoot of the last word, which is at most nine bytes,
    // because the longest word is ten.
    out.reserve(size + 16);
    while (out.size() < size)
        out += words[gen.bounded(10)];
    out.truncate(size);
    return out;
}

// Files put on a custom disk carry this time (mcopy -m), so two builds of
// the same disk hold the same entries.
const QDateTime kFileTime(QDate(2024, 5, 6), QTime(7, 8, 10), Qt::UTC);

// Creates parent folders, writes data and stamps kFileTime. Returns false on a failed open, a
// short write or a failed timestamp, so the recipe building a disk stops.
bool WriteLocal(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    return f.setFileTime(kFileTime, QFileDevice::FileModificationTime);
}

// Moves a finished build into place unless another process got there first;
// a disk in use is never replaced under its reader.
QString Publish(const QString& tmp, const QString& path)
{
    // The manifest moves only when none is published yet, so a reader that already found a
    // published image keeps the manifest it saw.
    if (!QFileInfo::exists(fixtures::manifestPath(path)))
        QFile::rename(fixtures::manifestPath(tmp), fixtures::manifestPath(path));
    // A failed rename leaves whatever image is already at path in place, and this build is
    // dropped.
    if (!QFile::rename(tmp, path))
        QFile::remove(tmp);
    // Clears this build's manifest when it was not moved because one was already published.
    QFile::remove(fixtures::manifestPath(tmp));
    // Returns path only if both the image and its manifest are now present, otherwise empty, which
    // callers treat as no disk.
    return QFileInfo::exists(path) && QFileInfo::exists(fixtures::manifestPath(path)) ? path : QString();
}

// Carries the optional Progress and NextFile sinks to the engines as one void* user pointer;
// either may be null.
struct Callbacks {
    Progress* progress = nullptr;
    NextFile* nextFile = nullptr;
};

int CallbackProgress(qint64 bytes, void* user)
{
    auto* c = static_cast<Callbacks*>(user);
    // With no Progress attached, 0 is returned, which CountProgress also uses to mean carry on.
    return c->progress ? CountProgress(bytes, c->progress) : 0;
}

int CallbackNextFile(QString* path, void* user)
{
    auto* c = static_cast<Callbacks*>(user);
    // With no NextFile attached, -1 is returned, the same answer AnswerNextFile gives when it has
    // no path to offer.
    return c->nextFile ? AnswerNextFile(path, c->nextFile) : -1;
}

} // namespace

// Fixes mtools' checking and name-case settings and a UTF-8 C locale in the process environment
// before each mtools run, so tool output stays the same between machines.
void SetMtoolsEnvironment()
{
    qputenv("MTOOLS_SKIP_CHECK", "1");
    qputenv("MTOOLS_LOWER_CASE", "0");
    qputenv("LC_ALL", "C.UTF-8");
}

// Gives image@@offset, the form mtools' -i takes for a file system that starts offset bytes into
// an image; for example, disk.img at 1048576 gives disk.img@@1048576.
QString Volume::Spec() const
{
    return image + QStringLiteral("@@") + QString::number(offset);
}

Volume PartitionOf(const QString& image, int number)
{
    Volume v;
    v.image = image;
    const fixtures::Partition p = fixtures::partition(image, number);
    v.offset = p.start;
    v.length = p.length;
    return v;
}

fixtures::ToolResult Mtools(const QString& tool, const QStringList& args)
{
    SetMtoolsEnvironment();
    return fixtures::run(tool, args);
}

// Stages data in a temporary directory that is removed on return. It is then copied in with -o,
// which overwrites an existing entry, and -m, which keeps the staged kFileTime. mcopy's stderr is
// logged on failure.
bool PutFile(const Volume& v, const QString& path, const QByteArray& data)
{
    QTemporaryDir tmp;
    const QString local = tmp.filePath(QStringLiteral("put.bin"));
    if (!WriteLocal(local, data))
        return false;
    const fixtures::ToolResult r =
        Mtools(QStringLiteral("mcopy"), {QStringLiteral("-o"), QStringLiteral("-m"), QStringLiteral("-i"), v.Spec(), local, path});
    if (!r.ok())
        qWarning().noquote() << "mcopy" << path << "failed:" << r.err;
    return r.ok();
}

QString CustomDisk(const QString& name, const QString& base, const std::function<bool(const Volume&)>& change)
{
    const QString dir = testenv::fixtureDir();
    QDir().mkpath(dir);
    // kRecipeVersion is part of the file name, so a changed recipe builds a new file instead of
    // reusing a cached one.
    const QString file = QStringLiteral("%1-r%2.img").arg(name).arg(kRecipeVersion);
    const QString path = dir + QLatin1Char('/') + file;
    // A disk counts as built only when its manifest exists too, because Publish moves the manifest
    // first.
    if (QFileInfo::exists(path) && QFileInfo::exists(fixtures::manifestPath(path)))
        return path;
    const QString source = fixtures::disk(base);
    if (source.isEmpty())
        return {};
    // Built under a name of its own and renamed, so parallel tests never see half a disk.
    const QString tmpName = QStringLiteral("%1.tmp%2.img").arg(name).arg(QCoreApplication::applicationPid());
    const QString tmp = fixtures::copyTo(source, dir, tmpName);
    if (tmp.isEmpty())
        return {};
    // change edits the first partition of the copy; on failure the copy and its manifest are
    // removed so no scratch files remain.
    if (!change(PartitionOf(tmp))) {
        QFile::remove(tmp);
        QFile::remove(fixtures::manifestPath(tmp));
        return {};
    }
    // The manifest keeps the partition table; its file list is the base's.
    return Publish(tmp, path);
}

QString ExtraSource()
{
    // Extends fat-c2k with large text and random files, names with spaces and mixed case, a
    // PAGEFILE.SYS in two folders, and a directory of 62 files. Every content comes from a fixed
    // seed.
    return CustomDisk(QStringLiteral("fattest-extra"), QStringLiteral("fat-c2k"), [](const Volume& v) {
        QTemporaryDir stage;
        const QString s = stage.path();
        // Sizes: 6 << 20 is 6 MiB, 5 << 20 is 5 MiB, 1 << 20 is 1 MiB, 256 << 10 is 256 KiB, and
        // 60 << 10 is 60 KiB.
        bool ok = WriteLocal(s + QStringLiteral("/big/text-6m.txt"), TextBytes(71, 6 << 20))
            && WriteLocal(s + QStringLiteral("/big/random-5m.bin"), RandomBytes(72, 5 << 20))
            && WriteLocal(s + QStringLiteral("/big/Holiday movie.avi"), RandomBytes(73, 1 << 20))
            && WriteLocal(s + QStringLiteral("/big/REPORT.AVI"), TextBytes(74, 256 << 10))
            && WriteLocal(s + QStringLiteral("/sys/PAGEFILE.SYS"), RandomBytes(75, 60 << 10));
        // 62 short names and the two dot entries fill one 2 KiB cluster exactly.
        for (int i = 0; ok && i < 62; ++i)
            ok = WriteLocal(s + QStringLiteral("/EXACT/F%1.TXT").arg(i, 2, 10, QLatin1Char('0')),
                            QByteArray::number(i) + '\n');
        if (!ok)
            return false;
        // Each staged top folder is copied recursively (-s) into the root, and the recipe fails at
        // the first mcopy error.
        for (const QString& top : {QStringLiteral("big"), QStringLiteral("sys"), QStringLiteral("EXACT")}) {
            if (!Mtools(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("-i"), v.Spec(),
                                                  s + QLatin1Char('/') + top, QStringLiteral("::/")})
                     .ok())
                return false;
        }
        // The root PAGEFILE.SYS gets 100 KiB from its own seed, so it differs from the one under
        // sys.
        if (!PutFile(v, QStringLiteral("::/PAGEFILE.SYS"), RandomBytes(76, 100 << 10)))
            return false;
        // Both PAGEFILE.SYS entries get the archive attribute set.
        for (const QString& p : {QStringLiteral("::/PAGEFILE.SYS"), QStringLiteral("::/sys/PAGEFILE.SYS")})
            if (!Mtools(QStringLiteral("mattrib"), {QStringLiteral("-i"), v.Spec(), QStringLiteral("+a"), p}).ok())
                return false;
        return true;
    });
}

QString HugeSource()
{
    return CustomDisk(QStringLiteral("fattest-huge"), QStringLiteral("fat-c1k"), [](const Volume& v) {
        // One 60 MiB seeded text file goes on fat-c1k.
        return PutFile(v, QStringLiteral("::/huge.bin"), TextBytes(81, 60 << 20));
    });
}

// Builds without a base disk an image holding one 4700 MiB FAT32 partition at 1 MiB, then writes a
// file whose clusters lie far into the data region. It uses the same cache check and Publish step
// as CustomDisk.
QString HighSource()
{
    const QString dir = testenv::fixtureDir();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/fattest-high-r%1.img").arg(kRecipeVersion);
    if (QFileInfo::exists(path) && QFileInfo::exists(fixtures::manifestPath(path)))
        return path;
    const QString tmp = dir + QStringLiteral("/fattest-high.tmp%1.img").arg(QCoreApplication::applicationPid());
    const qint64 start = 1 << 20;
    const qint64 length = qint64(4700) << 20;
    {
        QFile f(tmp);
        // The file is sized to start + length + 1 MiB, so the partition ends 1 MiB before the
        // image does.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(start + length + (1 << 20)))
            return {};
    }
    // start=2048 sectors is start / 512, and size is length / 512 = 4700 × 2048 = 9625600 sectors,
    // of type c, the type the manifest records as 0x0c.
    const fixtures::ToolResult table = fixtures::run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("printf 'label: dos\\nstart=2048, size=%1, type=c\\n' | "
                                              "sfdisk -q --no-reread --no-tell-kernel '%2'")
                                   .arg(length / 512)
                                   .arg(tmp)});
    // -s 8 with 512-byte sectors gives 4096-byte clusters; -h and --offset place the file system
    // at sector 2048, and its size in KiB is length / 1024 = 4812800.
    const fixtures::ToolResult mkfs = fixtures::run(
        QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-s"), QStringLiteral("8"),
                                     QStringLiteral("-n"), QStringLiteral("HIGH"), QStringLiteral("-h"), QStringLiteral("2048"),
                                     QStringLiteral("--offset=2048"), tmp, QString::number(length / 1024)});
    if (!table.ok() || !mkfs.ok()) {
        qWarning().noquote() << "high disk:" << table.err << mkfs.err;
        QFile::remove(tmp);
        return {};
    }
    Volume v;
    v.image = tmp;
    v.offset = start;
    v.length = length;
    // mtools takes the next free cluster from FSInfo's hint: point it 4.2 GB
    // into the data region, in the FSInfo sector and its backup.
    const QByteArray boot = FileBytes(tmp, start, 512);
    // Boot-sector fields: bytes per sector at 11, FSInfo sector at 48 and backup boot sector at
    // 50; ReadFacts reads the same offsets.
    const quint32 bps = Le16(boot, 11);
    const quint32 fsInfo = Le16(boot, 48);
    const quint32 backup = Le16(boot, 50);
    QByteArray hint(4, '\0');
    // 1100000 clusters of 4096 bytes is 4,505,600,000 bytes, past 2^32 = 4,294,967,296, so file
    // offsets inside the volume exceed 32 bits.
    const quint32 cluster = 1100000;
    // Stored little-endian, low byte first.
    for (int i = 0; i < 4; ++i)
        hint[i] = char(cluster >> (8 * i));
    // Offset 492 is the next-free field that ReadFacts reports. The backup FSInfo sits backup
    // sectors after the primary one. The 41,083-byte file spans 11 clusters of 4096.
    if (!PatchFile(tmp, start + qint64(fsInfo) * bps + 492, hint)
        || !PatchFile(tmp, start + qint64(backup + fsInfo) * bps + 492, hint)
        || !PutFile(v, QStringLiteral("::/high.bin"), RandomBytes(91, 40 * 1024 + 123))) {
        QFile::remove(tmp);
        return {};
    }
    // Written by hand because there is no base manifest to copy; it records the partition's start,
    // length, 4096-byte clusters, 512-byte sectors, label and type.
    QFile man(fixtures::manifestPath(tmp));
    if (!man.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    man.write(QStringLiteral("version\tcustom\npart\t1\t%1\t%2\tfat32\t4096\t512\tHIGH\tcustom\t0x0c\n")
                  .arg(start)
                  .arg(length)
                  .toUtf8());
    man.close();
    return Publish(tmp, path);
}

void UseDisks(const QStringList& disks, const QString& letters)
{
    // The platform layer reads these two variables on PlatReloadDisks: image paths joined by ':'
    // and their drive letters.
    qputenv("TAMSOR_DISKS", QFile::encodeName(disks.join(QLatin1Char(':'))));
    qputenv("TAMSOR_LETTERS", letters.toLatin1());
    PlatReloadDisks();
}

// Writes three shell stubs, each appending "name args" to calls.txt beside it before acting.
// mkntfs runs the real tool only when realFormat is set, fsck.fat always forwards, and losetup
// always fails. Returns dir, or empty if any stub could not be written.
QString MakeToolDir(const QString& dir, bool realFormat)
{
    QDir().mkpath(dir);
    auto script = [&dir](const QString& name, const QByteArray& body) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("#!/bin/sh\necho \"" + name.toLatin1() + " $*\" >> \"$(dirname \"$0\")/calls.txt\"\n" + body);
        f.close();
        return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const bool ok = script(QStringLiteral("mkntfs"), realFormat ? "exec /usr/sbin/mkntfs \"$@\"\n" : "exit 0\n")
        && script(QStringLiteral("fsck.fat"), "exec /usr/sbin/fsck.fat \"$@\"\n")
        && script(QStringLiteral("losetup"), "exit 1\n");
    return ok ? dir : QString();
}

QStringList ToolCalls(const QString& toolDir)
{
    QFile f(QDir(toolDir).filePath(QStringLiteral("calls.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One entry per recorded call, in call order; a missing calls.txt gives an empty list, meaning
    // no stub ran.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Sums bytes and counts calls, returning -1 to cancel once the stop file exists or calls reaches
// cancelAfter. For example, cancelAfter 3 cancels on the third call, and cancelAfter 0 never
// cancels.
int CountProgress(qint64 bytes, void* user)
{
    auto* p = static_cast<Progress*>(user);
    p->bytes += bytes;
    ++p->calls;
    if (!p->stopOnceExists.isEmpty() && QFile::exists(p->stopOnceExists))
        return -1;
    return p->cancelAfter > 0 && p->calls >= p->cancelAfter ? -1 : 0;
}

// Every asked path is recorded, and answers are consumed in order. When the list is exhausted or
// the next answer is empty, -1 is returned and *path is left as is; otherwise *path is replaced
// and 0 is returned.
int AnswerNextFile(QString* path, void* user)
{
    auto* n = static_cast<NextFile*>(user);
    n->asked << *path;
    if (n->answers.isEmpty())
        return -1;
    const QString answer = n->answers.takeFirst();
    if (answer.isEmpty())
        return -1;
    *path = answer;
    return 0;
}

namespace {

// Writes the image records in a fixed order (header, options, disk location, partition record)
// after CreateImage succeeds, and only then runs Backup. No NextFile is given, so any next-file
// request gets -1.
bool RunBackup(const QString& letter, ImageHeader header, int level, qint64 splitSize, Progress* progress,
               const QByteArray& mbrSector)
{
    Callbacks cb{progress, nullptr};
    basetest::OwnFat32Backup engine;
    engine.SetCallbacks(CallbackProgress, CallbackNextFile, &cb);
    if (!engine.CreateImage(letter, header.strFileName))
        return false;
    engine.WriteHeader(header);
    BackupOptions options;
    options.byCompressLevel = qint8(level);
    options.llSplitSize = splitSize;
    options.baPassword = QByteArray(kNoPassword);
    options.baComment = qCompress(QByteArray());
    engine.WriteOptions(options);
    DiskLocation disk;
    engine.WriteDiskLocation(disk);
    PartitionRecord part;
    part.chLetter = letter.at(0);
    part.byFsType = 3;
    // Without an MBR sector, 512 zero bytes are recorded.
    part.baMbrSector = mbrSector.isEmpty() ? QByteArray(512, '\0') : mbrSector;
    engine.WritePartitionRecord(part);
    return engine.Backup();
}

} // namespace

bool Backup(const QString& letter, const QString& imagePath, int level, qint64 splitSize, Progress* progress,
            const QByteArray& mbrSector)
{
    // The chain id and the time are the same current millisecond, so each full backup starts a new
    // chain.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ImageHeader header;
    header.llChainId = now;
    header.llTime = now;
    header.strFileName = imagePath;
    return RunBackup(letter, header, level, splitSize, progress, mbrSector);
}

bool BackupIncrement(const QString& letter, const QString& imagePath, const QString& prevImage, qint64 time)
{
    ImageHeader header;
    {
        ImageFile prev;
        ImageRecords records;
        // When the previous image opens, its header (chain id and level included) is kept;
        // otherwise a fresh header is used, with time as its chain id.
        if (prev.OpenFirstVolume(prevImage, records) == VolumeCheck::Ok) {
            header = records.header;
        } else {
            header.llChainId = time;
        }
    }
    header.wLevel = quint16(header.wLevel + 1);
    header.llTime = time;
    header.strFileName = imagePath;
    header.strPrevFileName = prevImage;
    // Increments use compression level 1, split size -1 and no progress tracking.
    return RunBackup(letter, header, 1, -1, nullptr, QByteArray());
}

bool Restore(const QString& imagePath, const QString& letter, NextFile* nextFile, Progress* progress, bool restoreMbr)
{
    Callbacks cb{progress, nextFile};
    basetest::OwnFatRestore engine(imagePath, letter, CallbackProgress, CallbackNextFile, restoreMbr, &cb);
    return engine.RestorePartition();
}

void Messages::Attach(EngineJob* job)
{
    // DirectConnection makes each entry land before the emit returns, from the emitting thread;
    // using job as the context ends the connections along with it.
    m_conns << QObject::connect(
        job, &EngineJob::sigLogText, job, [this](QString text, int level) { log.append({text, level}); },
        Qt::DirectConnection);
    m_conns << QObject::connect(
        job, &EngineJob::sigFileName, job, [this](QString name) { fileNames << name; }, Qt::DirectConnection);
}

// A negative level matches text at any level.
bool Messages::Has(const QString& text, int level) const
{
    for (const auto& l : log)
        if (l.first == text && (level < 0 || l.second == level))
            return true;
    return false;
}

bool Messages::HasPrefix(const QString& prefix, int level) const
{
    for (const auto& l : log)
        if (l.first.startsWith(prefix) && (level < 0 || l.second == level))
            return true;
    return false;
}

QString Messages::Dump() const
{
    QStringList out;
    for (const auto& l : log)
        out << QStringLiteral("[%1] %2").arg(l.second).arg(l.first);
    return out.join(QLatin1Char('\n'));
}

fixtures::ToolResult Fsck(const Volume& v, const QString& scratchDir)
{
    // fsck.fat -n runs on an extracted copy of the partition, so the image itself is never
    // altered; the copy is deleted afterwards.
    const QString copy = scratchDir + QStringLiteral("/fsck-window.img");
    QFile::remove(copy);
    fixtures::Partition p;
    p.start = v.offset;
    p.length = v.length;
    if (!fixtures::extractPartition(v.image, p, copy)) {
        fixtures::ToolResult r;
        r.err = "extract failed";
        return r;
    }
    fixtures::ToolResult r = fixtures::run(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), copy});
    QFile::remove(copy);
    return r;
}

QString Listing(const Volume& v)
{
    const fixtures::ToolResult r =
        Mtools(QStringLiteral("mdir"), {QStringLiteral("-/"), QStringLiteral("-a"), QStringLiteral("-i"), v.Spec(), QStringLiteral("::/")});
    if (!r.ok())
        return QStringLiteral("mdir failed: ") + QString::fromUtf8(r.err);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n')))
        if (!line.contains(QLatin1String("bytes free")))
            lines << line;
    return lines.join(QLatin1Char('\n'));
}

// Maps each path, relative and starting with '/', to "sha256hex size mtime". Directories map to
// their path plus '/' with an empty value. An mcopy failure yields a single "<mcopy failed>" key
// holding stderr.
QMap<QString, QByteArray> Contents(const Volume& v, const QString& scratchDir)
{
    QMap<QString, QByteArray> out;
    const QString dir = scratchDir + QStringLiteral("/contents");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // -m keeps each file's write time (to the 2 seconds FAT stores).
    const fixtures::ToolResult r = Mtools(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("-i"), v.Spec(),
                                                                    QStringLiteral("::/*"), dir + QLatin1Char('/')});
    if (!r.ok()) {
        out.insert(QStringLiteral("<mcopy failed>"), r.err);
        return out;
    }
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // For example, dir + "/big/a.txt" gives the key "/big/a.txt".
        const QString rel = path.mid(dir.size());
        if (it.fileInfo().isDir()) {
            out.insert(rel + QLatin1Char('/'), QByteArray());
            continue;
        }
        QFile f(path);
        QCryptographicHash h(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
        out.insert(rel, h.result().toHex() + ' ' + QByteArray::number(it.fileInfo().size()) + ' '
                            + QByteArray::number(it.fileInfo().lastModified().toSecsSinceEpoch()));
    }
    QDir(dir).removeRecursively();
    return out;
}

QByteArray Emptied(const QByteArray& value)
{
    // Turns a Contents value into the one an emptied file would have: the hash of no data, size 0,
    // and the original third field (mtime). So "h 42 T" becomes "<empty hash> 0 T".
    return QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex() + " 0 " + value.split(' ').value(2);
}

// Returns empty if the file cannot be opened or seeked, and may return fewer than length bytes
// near the end of the file.
QByteArray FileBytes(const QString& path, qint64 offset, qint64 length)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    return f.read(length);
}

bool PatchFile(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

// Returns the byte offset of cluster 2 from the volume start, (reserved + fats × fatSectors) ×
// bps. For example, 32 reserved sectors and 2 FATs of 1000 sectors at 512 bytes give 2032 × 512 =
// 1,040,384. Returns -1 when the boot sector is short.
qint64 DataStart(const Volume& v, quint32* clusterSize)
{
    const QByteArray boot = FileBytes(v.image, v.offset, 512);
    if (boot.size() != 512)
        return -1;
    const quint32 bps = Le16(boot, 11);
    if (clusterSize)
        *clusterSize = bps * quint8(boot.at(13));
    return (qint64(Le16(boot, 14)) + qint64(quint8(boot.at(16))) * Le32(boot, 36)) * bps;
}

qint64 FindRootEntry(const Volume& v, const QByteArray& name11)
{
    quint32 cs = 0;
    const qint64 data = DataStart(v, &cs);
    const QByteArray boot = FileBytes(v.image, v.offset, 512);
    if (data < 0 || cs == 0)
        return -1;
    // Data clusters are numbered from 2, hence the -2; only the root directory's first cluster is
    // scanned.
    const qint64 root = data + qint64(Le32(boot, 44) - 2) * cs;
    const QByteArray dir = FileBytes(v.image, v.offset + root, cs);
    // name11 is compared with the 11-byte short name at the start of each 32-byte entry; a match
    // returns its offset from the volume start.
    for (int i = 0; i + 32 <= dir.size(); i += 32)
        if (dir.mid(i, 11) == name11)
            return root + i;
    return -1;
}

FatFacts ReadFacts(const Volume& v)
{
    FatFacts f;
    const QByteArray boot = FileBytes(v.image, v.offset, 512);
    if (boot.size() != 512) {
        f.error = QStringLiteral("no boot sector");
        return f;
    }
    f.bytesPerSector = Le16(boot, 11);
    f.sectorsPerCluster = quint8(boot.at(13));
    f.reserved = Le16(boot, 14);
    f.fats = quint8(boot.at(16));
    f.fatSectors = Le32(boot, 36);
    f.totalSectors = Le32(boot, 32);
    f.hiddenSectors = Le32(boot, 28);
    f.rootCluster = Le32(boot, 44);
    f.fsInfoSector = Le16(boot, 48);
    f.backupBootSector = Le16(boot, 50);
    // Zero sizes or a FAT count other than 2 stop here, before any division or FAT read depends on
    // them.
    if (f.bytesPerSector == 0 || f.sectorsPerCluster == 0 || f.fats != 2) {
        f.error = QStringLiteral("unexpected boot sector");
        return f;
    }
    const qint64 bps = f.bytesPerSector;
    const qint64 dataSectors = qint64(f.totalSectors) - f.reserved - qint64(f.fats) * f.fatSectors;
    // Counts the whole clusters that fit in the sectors after the reserved area and both FATs.
    f.clusters = quint32(dataSectors / f.sectorsPerCluster);
    for (int copy = 0; copy < 2; ++copy) {
        // The backup FSInfo lies backupBootSector sectors past the primary, matching where
        // HighSource patches it.
        const qint64 sector = f.fsInfoSector + (copy ? f.backupBootSector : 0);
        const QByteArray info = FileBytes(v.image, v.offset + sector * bps, 512);
        if (info.size() != 512)
            continue;
        // All three FSInfo signatures (lead, struct and trail) must match for this copy to count
        // as valid.
        f.fsInfoSignatures[copy] =
            Le32(info, 0) == 0x41615252 && Le32(info, 484) == 0x61417272 && Le32(info, 508) == 0xAA550000;
        f.freeCount[copy] = Le32(info, 488);
        f.nextFree[copy] = Le32(info, 492);
    }
    f.backupBootMatches = FileBytes(v.image, v.offset + qint64(f.backupBootSector) * bps, 512) == boot;
    const qint64 fatBytes = qint64(f.fatSectors) * bps;
    const QByteArray fat1 = FileBytes(v.image, v.offset + f.reserved * bps, fatBytes);
    const QByteArray fat2 = FileBytes(v.image, v.offset + f.reserved * bps + fatBytes, fatBytes);
    // The FAT must hold 4-byte entries for clusters 0 to clusters + 1; the second FAT's size is
    // not checked, so a short copy simply compares unequal.
    if (fat1.size() != fatBytes || qint64(f.clusters + 2) * 4 > fatBytes) {
        f.error = QStringLiteral("short FAT");
        return f;
    }
    f.fatsEqual = fat1 == fat2;
    f.fat0 = Le32(fat1, 0);
    f.fat1 = Le32(fat1, 4);
    f.firstFree = 0xFFFFFFFF;
    for (quint32 c = 2; c < f.clusters + 2; ++c) {
        // The top four bits of an entry are masked off; a remaining zero means the cluster is
        // free, and firstFree keeps the lowest one, or 0xFFFFFFFF if none is free.
        if ((Le32(fat1, int(c * 4)) & 0x0FFFFFFF) == 0) {
            ++f.freeInFat;
            if (f.firstFree == 0xFFFFFFFF)
                f.firstFree = c;
        }
    }
    f.ok = true;
    return f;
}

} // namespace fattest
