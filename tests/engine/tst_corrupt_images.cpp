// Damaged images: small valid NTFS and FAT32 images (stored, fast, normal;
// split into several volumes) are damaged by seeded mutations and restored
// onto a copy of a blank target disk, and NTFS ones extracted into a folder.
// Each restore and extraction runs in a child process of this program (see
// main), so a crash or a hang is caught and bounded. Judged: the child ends
// cleanly and in time, nothing outside the target partition changes, a
// failure caused by damage in the first volume's header, records, bitmap,
// number list or end record leaves the target as it was, a restore reported
// as done passes ntfsfix / fsck.fat, and an extraction writes only inside its
// folder. Damaged file contents that the format cannot notice (payload bytes)
// may restore "successfully": those are reported, not failed.
//
// TAMSOR_CORRUPT_SEEDS=N runs N seeds instead of the small fixed set;
// TAMSOR_CORRUPT_FIRST=S starts at seed S.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/backupcore.h"
#include "ondisk/fatdirentry.h"
#include "engine/image/imagefile.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/enginejob.h"
#include "fat_helpers.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "skip.h"

namespace {

constexpr int kDefaultSeeds = 30;
constexpr int kChildTimeoutMs = 120000;
constexpr qint64 kSplit = 700000;

enum Region { RHeader, RBoot, RBitmap, RInfo, RNumbers, RRecord, RSetHeader, RPayload, REnd, RCount };
const char* const kRegionNames[] = {"header", "boot", "bitmap", "info", "numbers", "record", "set-header",
                                    "payload", "end"};

struct Range {
    int volume;
    qint64 start;
    qint64 length;
};

struct ImageSet {
    QString name;       // "ntfs-0", "fat-2", ...
    bool ntfs = true;
    int level = 0;
    QString dir;        // pristine volumes
    QStringList volumes; // file names, in order
    QList<Range> regions[RCount];
};

quint32 Le32(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    quint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

quint64 Le64(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 8 > b.size())
        return 0;
    quint64 v;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

VolumeEndRecord EndOf(const QByteArray& vol)
{
    VolumeEndRecord e;
    if (vol.size() >= kVolumeEndRecordSize)
        std::memcpy(&e, vol.constData() + vol.size() - kVolumeEndRecordSize, kVolumeEndRecordSize);
    return e;
}

// Maps where everything lies in the volumes of a pristine image: the fixed
// blocks from each end record, the record stream (NTFS records or FAT32
// directory entries) and the data sets by walking it as a restore does.
bool MapImage(ImageSet& s)
{
    QList<QByteArray> vols;
    QList<VolumeEndRecord> ends;
    for (const QString& v : s.volumes) {
        vols << ReadFile(QDir(s.dir).filePath(v));
        ends << EndOf(vols.last());
    }
    for (int i = 0; i < vols.size(); ++i) {
        const qint64 size = vols[i].size();
        const VolumeEndRecord& e = ends[i];
        s.regions[REnd] << Range{i, size - kVolumeEndRecordSize, kVolumeEndRecordSize};
        if (i == 0 && s.ntfs) {
            // Header and records, $MFT bitmap, info list, number list, then the stream
            // (the boot block lies inside the stream, where $Boot's record is).
            const qint64 numbersEnd = e.llMftNumbersPos < e.llBodyPos ? e.llBodyPos : size - kVolumeEndRecordSize;
            const qint64 infoEnd = e.llMftNumbersPos < e.llBodyPos ? e.llMftNumbersPos : e.llBodyPos;
            s.regions[RHeader] << Range{0, 0, e.llMftBitmapPos};
            s.regions[RBitmap] << Range{0, e.llMftBitmapPos, e.llMftInfoPos - e.llMftBitmapPos};
            s.regions[RInfo] << Range{0, e.llMftInfoPos, infoEnd - e.llMftInfoPos};
            s.regions[RNumbers] << Range{0, e.llMftNumbersPos, numbersEnd - e.llMftNumbersPos};
        } else if (i == 0) {
            s.regions[RHeader] << Range{0, 0, e.llBootBlockPos};
            s.regions[RBoot] << Range{0, e.llBootBlockPos, e.llBodyPos - e.llBootBlockPos};
        } else {
            s.regions[RHeader] << Range{i, 0, e.llBodyPos};
        }
    }
    // The stream walk.
    int vol = 0;
    qint64 pos = ends[0].llBodyPos;
    auto streamEnd = [&](int v) {
        return s.ntfs && v == 0 && ends[0].llMftNumbersPos > ends[0].llBodyPos ? qint64(ends[0].llMftNumbersPos)
                                                                               : vols[v].size() - kVolumeEndRecordSize;
    };
    // One data set at pos (following continued pieces); false when the walk goes wrong.
    auto set = [&]() {
        for (;;) {
            if (pos + kDataSetHeaderSize > streamEnd(vol))
                return false;
            const QByteArray& b = vols[vol];
            const quint8 raw = quint8(b[int(pos)]);
            const quint64 len = Le64(b, pos + 1);
            const quint8 cont = quint8(b[int(pos + 9)]);
            if (raw > 1 || cont > 1 || len > quint64(streamEnd(vol) - pos - kDataSetHeaderSize))
                return false;
            s.regions[RSetHeader] << Range{vol, pos, kDataSetHeaderSize};
            if (len)
                s.regions[RPayload] << Range{vol, pos + kDataSetHeaderSize, qint64(len)};
            pos += kDataSetHeaderSize + qint64(len);
            if (!cont)
                return true;
            if (++vol >= vols.size())
                return false;
            pos = ends[vol].llBodyPos;
        }
    };
    if (s.ntfs) {
        // The number list (count and numbers, big-endian) says which record comes next.
        QVector<quint32> numbers;
        {
            const QByteArray& b = vols[0];
            const qint64 at = ends[0].llMftNumbersPos;
            const quint32 count = at + 4 <= b.size() ? qFromBigEndian<quint32>(b.constData() + at) : 0;
            for (quint32 i = 0; i < count && at + 8 + 4 * qint64(i) <= b.size(); ++i)
                numbers << qFromBigEndian<quint32>(b.constData() + at + 4 + 4 * i);
        }
        int next = 0;
        for (int guard = 0; guard < 1000000; ++guard) {
            if (pos >= streamEnd(vol)) {
                if (++vol >= vols.size())
                    return false;
                pos = ends[vol].llBodyPos;
                continue;
            }
            const QByteArray& b = vols[vol];
            const quint32 n = Le32(b, pos);
            if (n == 0xFFFFFFFFu) {
                s.regions[RRecord] << Range{vol, pos, 4};
                return true;
            }
            if (pos == ends[vol].llBootBlockPos && pos > 0) {
                const qint64 len = 4 + qint64(qFromBigEndian<quint32>(b.constData() + pos));
                s.regions[RBoot] << Range{vol, pos, len};
                pos += len;
                continue;
            }
            if (next < numbers.size() && n == numbers[next]) {
                ++next;
                s.regions[RRecord] << Range{vol, pos, 4 + 1024};
                pos += 4 + 1024;
                continue;
            }
            if (!set()) {
                qWarning("stream walk: no record or data set in volume %d at %lld", vol, pos);
                return false;
            }
        }
        return false;
    }
    using namespace fat32;
    int open = 1;
    while (open > 0) {
        if (pos + kEntrySize > streamEnd(vol))
            return false;
        DirEntry entry;
        std::memcpy(entry.raw, vols[vol].constData() + pos, kEntrySize);
        s.regions[RRecord] << Range{vol, pos, kEntrySize};
        pos += kEntrySize;
        switch (Classify(entry)) {
        case EntryClass::End:
            --open;
            break;
        case EntryClass::Directory:
            ++open;
            break;
        case EntryClass::File:
            if (HasDataSet(entry, open == 1, kImageVersion) && !set())
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

bool BackupNtfs(const QString& path, int compress, qint64 split)
{
    return basetest::BackupNtfs(path, {0, compress, split, QString(), 1700000400000LL});
}

struct Mutation {
    QString what;              // for messages
    Region region = RCount;    // RCount: not a byte change in one region
    QList<Range> touched;      // bytes changed, per volume (truncation: from the cut to the end)
    bool untouched = false;    // a failure must leave the target as it was, wherever the damage lies
};

bool Overlaps(const Range& a, const Range& b)
{
    return a.volume == b.volume && a.start < b.start + b.length && b.start < a.start + a.length;
}

struct Outcome {
    int exitCode = -1;
    bool timedOut = false;
    bool crashed = false;
    QByteArray out, err;
    bool sanitizer() const
    {
        return err.contains("runtime error:") || err.contains("AddressSanitizer")
            || err.contains("LeakSanitizer");
    }
};

Outcome RunChild(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), args);
    Outcome o;
    if (!p.waitForStarted(20000)) {
        o.crashed = true;
        return o;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(kChildTimeoutMs)) {
        o.timedOut = true;
        p.kill();
        p.waitForFinished(5000);
    }
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    o.crashed = p.exitStatus() != QProcess::NormalExit;
    o.exitCode = p.exitCode();
    return o;
}

QStringList FilesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size());
    out.sort();
    return out;
}

QByteArray Sha(const QString& path, qint64 offset, qint64 length)
{
    return fixtures::sha256OfRange(path, offset, length);
}

} // namespace

class TstCorruptImages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mutate_data();
    void mutate();
    void ntfsDamagedRecord_data();
    void ntfsDamagedRecord();
    void ntfsUndecodableSet_data();
    void ntfsUndecodableSet();
    void setContinuedPastLastVolume_data();
    void setContinuedPastLastVolume();
    void fatDamagedTree_data();
    void fatDamagedTree();
    void firstVolume_data();
    void firstVolume();
    void cleanupTestCase();

private:
    void Judge(const ImageSet& s, const Mutation& m, const QString& caseDir, const QStringList& volumes);
    Mutation Apply(const ImageSet& s, QRandomGenerator& rng, const QString& caseDir, QStringList* volumes);
    // The NTFS image set of `level`, its volumes copied into a fresh case
    // folder (`caseDir`); null when there is none or a copy failed.
    const ImageSet* NtfsCase(int level, QString* caseDir);

    QTemporaryDir m_tmp;
    QString m_tools;
    QList<ImageSet> m_sets;
    QString m_ntfsTarget, m_fatTarget;        // pristine blank target disks
    fixtures::Partition m_ntfsPart, m_fatPart;
    QByteArray m_ntfsTargetSha, m_fatTargetSha;
    QList<ExtractEntry> m_entries;            // every NTFS file outside /many/
    QStringList m_entryNames;
    int m_undetected = 0;
    int m_entryDamage = 0;
    QByteArray m_lastOut;                     // the last restore's messages, "[level] text" lines
    bool m_lastOk = false;                    // what the last restore reported                    // FAT32 entries restored damaged (fsck.fat complains)                     // restores of damaged payloads reported as done
};

void TstCorruptImages::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // This program reads and crafts the version-4 layout byte by byte
    // (one header per set and volume, no check values); the checked
    // layout has tests of its own (tst_checkvalues, tst_imagefile).
    qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
    m_tmp.setAutoRemove(!qEnvironmentVariableIsSet("TAMSOR_KEEP"));
    fattest::SetMtoolsEnvironment();
    m_tools = fattest::MakeToolDir(m_tmp.filePath(QStringLiteral("tools")), true);
    QVERIFY(!m_tools.isEmpty());
    const QString ntfsSrc = fixtures::disk(QStringLiteral("ntfs-c4096"));
    const QString fatSrc = fixtures::disk(QStringLiteral("fat-c512"));
    const QString ntfsDst = fixtures::disk(QStringLiteral("blank-same-ntfs-c4096"));
    const QString fatDst = fixtures::disk(QStringLiteral("blank-same-fat-c512"));
    if (ntfsSrc.isEmpty() || fatSrc.isEmpty() || ntfsDst.isEmpty() || fatDst.isEmpty())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    const QString pristine = m_tmp.filePath(QStringLiteral("pristine"));
    QVERIFY(QDir().mkpath(pristine));
    m_ntfsTarget = fixtures::copyTo(ntfsDst, pristine, QStringLiteral("ntfs-target.img"));
    m_fatTarget = fixtures::copyTo(fatDst, pristine, QStringLiteral("fat-target.img"));
    QVERIFY(!m_ntfsTarget.isEmpty() && !m_fatTarget.isEmpty());
    m_ntfsPart = fixtures::partition(m_ntfsTarget, 1);
    m_fatPart = fixtures::partition(m_fatTarget, 1);
    m_ntfsTargetSha = Sha(m_ntfsTarget, 0, QFileInfo(m_ntfsTarget).size());
    m_fatTargetSha = Sha(m_fatTarget, 0, QFileInfo(m_fatTarget).size());

    for (const fixtures::FileEntry& f : fixtures::entries(ntfsSrc, 1)) {
        if (f.kind != QLatin1String("file") || f.path.startsWith(QLatin1String("/many/")))
            continue;
        const QString name = f.path.mid(f.path.lastIndexOf(QLatin1Char('/')) + 1);
        if (m_entryNames.contains(name))
            continue;
        m_entryNames << name;
        m_entries << ExtractEntry{name, int(f.inode), QString()};
    }
    QVERIFY(m_entries.size() >= 5);

    for (int ntfs = 1; ntfs >= 0; --ntfs) {
        fattest::UseDisks({ntfs ? ntfsSrc : fatSrc}, QStringLiteral("S=0:1"));
        for (int level : {0, 1, 2}) {
            ImageSet s;
            s.ntfs = ntfs;
            s.level = level;
            s.name = QStringLiteral("%1-%2").arg(ntfs ? "ntfs" : "fat").arg(level);
            s.dir = m_tmp.filePath(s.name);
            QVERIFY(QDir().mkpath(s.dir));
            const QString first = QDir(s.dir).filePath(QStringLiteral("img.bkp"));
            if (ntfs)
                QVERIFY2(BackupNtfs(first, level, kSplit), qPrintable(s.name));
            else
                QVERIFY2(fattest::Backup(QStringLiteral("S:"), first, level, kSplit / 4), qPrintable(s.name));
            for (int i = 0; QFile::exists(VolumePath(first, i)); ++i)
                s.volumes << QFileInfo(VolumePath(first, i)).fileName();
            QVERIFY2(s.volumes.size() >= 2, qPrintable(s.name));
            QVERIFY2(MapImage(s), qPrintable(s.name + QStringLiteral(": the stream walk went wrong")));
            QVERIFY(!s.regions[RPayload].isEmpty() && !s.regions[RSetHeader].isEmpty());
            m_sets << s;
        }
    }
    qputenv("TAMSOR_DISKS", "");
    qputenv("TAMSOR_LETTERS", "");
    PlatReloadDisks();
}

void TstCorruptImages::cleanupTestCase()
{
    if (m_undetected)
        qInfo("%d restores of damaged file data were reported as done (payload damage the format cannot see)",
              m_undetected);
    if (m_entryDamage)
        qInfo("%d FAT32 restores of damaged directory entries failed fsck.fat (entries carry no check value)",
              m_entryDamage);
}

// One seeded mutation of a copy of the image in caseDir.
Mutation TstCorruptImages::Apply(const ImageSet& s, QRandomGenerator& rng, const QString& caseDir,
                                 QStringList* volumes)
{
    Mutation m;
    QList<QByteArray> vols;
    for (const QString& v : s.volumes)
        vols << ReadFile(QDir(s.dir).filePath(v));
    *volumes = s.volumes;
    const int kind = int(rng.bounded(13));
    if (kind < RCount) {
        // Flip a few bytes in one region (regions a FAT32 image lacks fall back to the stream).
        Region r = Region(kind);
        if (s.regions[r].isEmpty())
            r = RRecord;
        const QList<Range>& list = s.regions[r];
        const Range where = list[int(rng.bounded(list.size()))];
        const int flips = 1 + int(rng.bounded(4));
        QStringList at;
        // Half of the stream flips aim at structure: an NTFS record's header and
        // first attributes, a FAT32 entry's attribute, cluster and size fields.
        const bool aim = r == RRecord && rng.bounded(2) == 0;
        static const int kFatFields[] = {11, 20, 21, 26, 27, 28, 29, 30, 31};
        for (int i = 0; i < flips && where.length > 0; ++i) {
            qint64 off = where.start + qint64(rng.bounded(quint64(where.length)));
            if (aim && s.ntfs && where.length > 0x180)
                off = where.start + 4 + qint64(rng.bounded(0x180));
            else if (aim && !s.ntfs && where.length == fat32::kEntrySize)
                off = where.start + kFatFields[rng.bounded(int(std::size(kFatFields)))];
            vols[where.volume][int(off)] = char(uchar(vols[where.volume][int(off)]) ^ (1 + rng.bounded(255)));
            m.touched << Range{where.volume, off, 1};
            at << QString::number(off);
        }
        m.region = r;
        m.what = QStringLiteral("flip %1 in volume %2 at %3").arg(kRegionNames[r]).arg(where.volume).arg(at.join(','));
    } else if (kind == 9) {
        const int v = int(rng.bounded(vols.size()));
        const qint64 cut = qint64(rng.bounded(quint64(vols[v].size())));
        m.touched << Range{v, cut, vols[v].size() - cut};
        vols[v].truncate(int(cut));
        m.what = QStringLiteral("truncate volume %1 at %2").arg(v).arg(cut);
    } else if (kind == 10) {
        const int a = int(rng.bounded(vols.size()));
        int b = int(rng.bounded(vols.size() - 1));
        if (b >= a)
            ++b;
        std::swap(vols[a], vols[b]);
        m.touched << Range{a, 0, vols[a].size()} << Range{b, 0, vols[b].size()};
        m.what = QStringLiteral("swap volumes %1 and %2").arg(a).arg(b);
    } else if (kind == 11) {
        const int v = int(rng.bounded(vols.size()));
        const qint64 at = qint64(rng.bounded(quint64(vols[v].size())));
        const qint64 len = qMin<qint64>(1 + qint64(rng.bounded(4096)), vols[v].size() - at);
        std::memset(vols[v].data() + at, 0, size_t(len));
        m.touched << Range{v, at, len};
        m.what = QStringLiteral("zero volume %1 at %2 for %3").arg(v).arg(at).arg(len);
    } else {
        const int v = 1 + int(rng.bounded(vols.size() - 1));
        volumes->removeAt(v);
        vols.removeAt(v);
        m.what = QStringLiteral("volume %1 missing").arg(v);
    }
    for (int i = 0; i < volumes->size(); ++i)
        WriteFile(QDir(caseDir).filePath(volumes->at(i)), vols[i]);
    return m;
}

void TstCorruptImages::mutate_data()
{
    QTest::addColumn<int>("seed");
    const int first = qEnvironmentVariableIsSet("TAMSOR_CORRUPT_FIRST")
        ? qEnvironmentVariableIntValue("TAMSOR_CORRUPT_FIRST") : 1;
    const int count = qEnvironmentVariableIsSet("TAMSOR_CORRUPT_SEEDS")
        ? qEnvironmentVariableIntValue("TAMSOR_CORRUPT_SEEDS") : kDefaultSeeds;
    for (int seed = first; seed < first + count; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TstCorruptImages::mutate()
{
    QFETCH(int, seed);
    QRandomGenerator rng(quint32(seed) * 2654435761u + 17);
    const ImageSet& s = m_sets[int(rng.bounded(m_sets.size()))];
    const QString caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(caseDir).removeRecursively();
    QVERIFY(QDir().mkpath(caseDir));
    QStringList volumes;
    const Mutation m = Apply(s, rng, caseDir, &volumes);
    Judge(s, m, caseDir, volumes);
}

// Fields of the first volume's end record (their low byte changed), and the
// count of its MFT number list: each is refused before the target is touched
// or restores soundly.
void TstCorruptImages::firstVolume_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("offset");
    struct Field { const char* name; int offset; };
    const QList<Field> ntfsFields = {{"bitmap", 8}, {"info list", 16}, {"body", 24}, {"numbers", 32},
                                     {"cluster size", 57}, {"record count", 64}, {"last volume", 84},
                                     {"number count", -1}};
    const QList<Field> fatFields = {{"boot block", 0}, {"body", 24}, {"cluster size", 57}, {"last volume", 84}};
    for (int set : {0, 3})
        for (const Field& f : set ? fatFields : ntfsFields)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(set ? "fat" : "ntfs").arg(f.name)))
                << set << f.offset;
}

void TstCorruptImages::firstVolume()
{
    QFETCH(int, set);
    QFETCH(int, offset);
    const ImageSet& s = m_sets[set];
    const QString caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(caseDir).removeRecursively();
    QVERIFY(QDir().mkpath(caseDir));
    for (const QString& v : s.volumes)
        QVERIFY(QFile::copy(QDir(s.dir).filePath(v), QDir(caseDir).filePath(v)));
    QFile f(QDir(caseDir).filePath(s.volumes.first()));
    QVERIFY(f.open(QIODevice::ReadWrite));
    // -1: the low byte of the number list's (big-endian) count.
    const qint64 at = offset >= 0 ? f.size() - kVolumeEndRecordSize + offset
                                  : qint64(EndOf(ReadFile(f.fileName())).llMftNumbersPos) + 3;
    QVERIFY(f.seek(at));
    const char b = char(f.read(1).at(0) ^ 0x08);
    QVERIFY(f.seek(at));
    QVERIFY(f.write(&b, 1) == 1);
    f.close();
    Mutation m;
    m.region = REnd;
    m.touched << Range{0, at, 1};
    m.what = QStringLiteral("first volume byte %1").arg(at);
    Judge(s, m, caseDir, s.volumes);
}

// FAT32 directory streams whose shape is damaged, refused by the walk before
// the format: a zeroed root entry ends the stream early (the rest would be
// left out unnoticed); a folder's "." entry with a damaged name.
void TstCorruptImages::fatDamagedTree_data()
{
    QTest::addColumn<int>("entry"); // index in the stream; -1: first "." entry
    QTest::newRow("zeroed root entry") << 2;
    QTest::newRow("dot entry") << -1;
}

void TstCorruptImages::fatDamagedTree()
{
    QFETCH(int, entry);
    const ImageSet& s = m_sets[3];
    QVERIFY(!s.ntfs && s.regions[RRecord].size() > 10);
    const QString caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(caseDir).removeRecursively();
    QVERIFY(QDir().mkpath(caseDir));
    for (const QString& v : s.volumes)
        QVERIFY(QFile::copy(QDir(s.dir).filePath(v), QDir(caseDir).filePath(v)));
    Range e = s.regions[RRecord].value(entry);
    QByteArray bytes(int(e.length), 0);
    if (entry < 0) {
        for (const Range& r : s.regions[RRecord]) {
            QFile v(QDir(caseDir).filePath(s.volumes[r.volume]));
            QVERIFY(v.open(QIODevice::ReadOnly) && v.seek(r.start));
            bytes = v.read(r.length);
            if (bytes.startsWith(".          ")) {
                e = r;
                break;
            }
        }
        QVERIFY(e.length == fat32::kEntrySize);
        bytes[0] = 'X'; // an empty file "X" where the "." entry was
        bytes[fat32::kOffAttr] = char(fat32::kAttrArchive);
    }
    QFile f(QDir(caseDir).filePath(s.volumes[e.volume]));
    QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(e.start));
    QVERIFY(f.write(bytes) == e.length);
    f.close();
    Mutation m;
    m.touched << e;
    m.what = QString::fromLatin1(QTest::currentDataTag());
    m.untouched = true;
    Judge(s, m, caseDir, s.volumes);
    QVERIFY(!m_lastOk);
}

// NTFS records of the stream whose header no reader accepts ($BadClus,
// record 8, is restored with its header as it is): refused, not restored.
void TstCorruptImages::ntfsDamagedRecord_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<quint32>("value");
    QTest::newRow("bytes in use past the record") << 0x18 << 0x6d000000u;
    QTest::newRow("bytes allocated") << 0x1C << 2048u;
    // An extension record that no base record's attribute list names.
    QTest::newRow("base reference to the $MFT") << 0x24 << 0x00010000u;
    QTest::newRow("base reference to the root folder") << 0x20 << 5u;
}

void TstCorruptImages::ntfsDamagedRecord()
{
    QFETCH(int, field);
    QFETCH(quint32, value);
    const ImageSet& s = m_sets[0];
    QVERIFY(s.ntfs);
    const QString caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(caseDir).removeRecursively();
    QVERIFY(QDir().mkpath(caseDir));
    for (const QString& v : s.volumes)
        QVERIFY(QFile::copy(QDir(s.dir).filePath(v), QDir(caseDir).filePath(v)));
    Range e{-1, 0, 0};
    for (const Range& r : s.regions[RRecord]) {
        QFile v(QDir(caseDir).filePath(s.volumes[r.volume]));
        QVERIFY(v.open(QIODevice::ReadOnly) && v.seek(r.start));
        if (r.length > 4 && Le32(v.read(4), 0) == 8) {
            e = r;
            break;
        }
    }
    QVERIFY(e.volume >= 0);
    QFile f(QDir(caseDir).filePath(s.volumes[e.volume]));
    QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(e.start + 4 + field));
    QVERIFY(f.write(reinterpret_cast<const char*>(&value), 4) == 4);
    f.close();
    Mutation m;
    m.region = RRecord;
    m.touched << Range{e.volume, e.start + 4 + field, 4};
    m.what = QString::fromLatin1(QTest::currentDataTag());
    Judge(s, m, caseDir, s.volumes);
    QVERIFY(!m_lastOk);
}

// A compressed data set whose first block the decoder refuses: the restore
// fails, and its failure lines, the last one too (which the outcome box
// shows), give the decoder's reason.
void TstCorruptImages::ntfsUndecodableSet_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<char>("first"); // the set's new first byte
    QTest::addColumn<QString>("reason");
    QTest::newRow("FAST, level-3 block header") << 1 << char(0x4D) << "corrupt QuickLZ block";
    QTest::newRow("NORMAL, reserved block type") << 2 << char(0xFF) << "invalid deflate block";
}

void TstCorruptImages::ntfsUndecodableSet()
{
    QFETCH(int, level);
    QFETCH(char, first);
    QFETCH(QString, reason);
    QString caseDir;
    const ImageSet* found = NtfsCase(level, &caseDir);
    QVERIFY(found);
    const ImageSet& s = *found;
    // The first set of the stream that is stored compressed: its first byte
    // begins its compressed stream.
    Range set{-1, 0, 0};
    for (const Range& r : s.regions[RPayload]) {
        QFile v(QDir(caseDir).filePath(s.volumes[r.volume]));
        QVERIFY(v.open(QIODevice::ReadOnly) && v.seek(r.start - kDataSetHeaderSize));
        if (r.length > 64 && v.read(1) == QByteArray(1, '\0')) {
            set = r;
            break;
        }
    }
    QVERIFY(set.volume >= 0);
    QFile f(QDir(caseDir).filePath(s.volumes[set.volume]));
    QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(set.start));
    QVERIFY(f.write(&first, 1) == 1);
    f.close();
    Mutation m;
    m.region = RPayload;
    m.touched << Range{set.volume, set.start, 1};
    m.what = QString::fromLatin1(QTest::currentDataTag());
    Judge(s, m, caseDir, s.volumes);
    QVERIFY(!m_lastOk);
    QStringList errors;
    for (const QByteArray& line : m_lastOut.split('\n'))
        if (line.startsWith("[2] "))
            errors << QString::fromUtf8(line.mid(4));
    QVERIFY2(!errors.isEmpty(), m_lastOut.constData());
    const QString beside = QStringLiteral(" (%1)").arg(reason);
    QVERIFY2(errors.first().endsWith(beside), m_lastOut.constData());
    QVERIFY2(errors.last().endsWith(beside), m_lastOut.constData());
}

const ImageSet* TstCorruptImages::NtfsCase(int level, QString* caseDir)
{
    const ImageSet* found = nullptr;
    for (const ImageSet& s : m_sets)
        if (s.ntfs && s.level == level)
            found = &s;
    *caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(*caseDir).removeRecursively();
    if (!found || !QDir().mkpath(*caseDir))
        return nullptr;
    for (const QString& v : found->volumes)
        if (!QFile::copy(QDir(found->dir).filePath(v), QDir(*caseDir).filePath(v)))
            return nullptr;
    return found;
}

void TstCorruptImages::setContinuedPastLastVolume_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("stored") << 0;
    QTest::newRow("fast") << 1;
}

// The last data set of an image marked as going on in a next volume that the
// image does not have: the restore fails before the format, and the failure
// names the volume it looked for (never "Open  file failed!").
void TstCorruptImages::setContinuedPastLastVolume()
{
    QFETCH(int, level);
    QString caseDir;
    const ImageSet* found = NtfsCase(level, &caseDir);
    QVERIFY(found);
    const ImageSet& s = *found;
    const int last = int(s.volumes.size()) - 1;
    Range header{-1, 0, 0};
    for (const Range& r : s.regions[RSetHeader])
        if (r.volume == last)
            header = r;
    QVERIFY(header.volume == last);
    QFile f(QDir(caseDir).filePath(s.volumes[last]));
    QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(header.start + offsetof(DataSetHeader, bContinued)));
    QVERIFY(f.write("\x01", 1) == 1);
    f.close();
    Mutation m;
    m.region = RSetHeader;
    m.touched << Range{last, header.start, kDataSetHeaderSize};
    m.untouched = true; // found by the walk of the chain before the format
    m.what = QString::fromLatin1(QTest::currentDataTag());
    Judge(s, m, caseDir, s.volumes);
    QVERIFY(!m_lastOk);
    const QString wanted = VolumePath(QDir(caseDir).filePath(s.volumes.first()), last + 1);
    QVERIFY2(m_lastOut.contains(QStringLiteral("[2] Open %1 file failed!").arg(wanted).toUtf8()),
             m_lastOut.constData());
    QVERIFY2(!m_lastOut.contains("Open  file"), m_lastOut.constData());
}

void TstCorruptImages::Judge(const ImageSet& s, const Mutation& m, const QString& caseDir, const QStringList& volumes)
{
    const QString what = s.name + QStringLiteral(": ") + m.what;
    const QString image = QDir(caseDir).filePath(volumes.first());

    // Whether the damage lies where the restore must notice it before touching the target.
    bool guarded = m.untouched;
    if (m.what.startsWith(QLatin1String("swap volumes 0")) || m.what.startsWith(QLatin1String("truncate volume 0")))
        guarded = true;
    for (const Range& t : m.touched) {
        if (t.volume != 0)
            continue;
        // NTFS keeps its boot block inside the record stream, FAT32 in front of it.
        for (Region r : {RHeader, RBoot, RBitmap, RNumbers, REnd})
            for (const Range& g : s.regions[r])
                if (!(s.ntfs && r == RBoot) && Overlaps(t, g))
                    guarded = true;
    }

    const QString target = QDir(caseDir).filePath(QStringLiteral("target.img"));
    QVERIFY(QFile::copy(s.ntfs ? m_ntfsTarget : m_fatTarget, target));
    const fixtures::Partition part = s.ntfs ? m_ntfsPart : m_fatPart;
    const qint64 diskSize = QFileInfo(target).size();
    const QByteArray whole = s.ntfs ? m_ntfsTargetSha : m_fatTargetSha;
    const QByteArray before = Sha(target, 0, part.start);
    const QByteArray after = Sha(target, part.start + part.length, diskSize - part.start - part.length);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMSOR_DISKS"), target);
    env.insert(QStringLiteral("TAMSOR_LETTERS"), QStringLiteral("T=0:1"));
    env.insert(QStringLiteral("TAMSOR_TOOL_DIR"), m_tools);
    const Outcome r = RunChild({QStringLiteral("--corrupt-worker"), QStringLiteral("restore"), image}, env);
    QVERIFY2(!r.timedOut, qPrintable(what + QStringLiteral(": the restore did not end")));
    QVERIFY2(!r.crashed && !r.sanitizer() && (r.exitCode == 0 || r.exitCode == 10),
             qPrintable(what + QStringLiteral(": exit %1\n").arg(r.exitCode) + QString::fromUtf8(r.err.right(6000))));
    const bool ok = r.exitCode == 0;
    m_lastOk = ok;
    m_lastOut = r.out;
    QCOMPARE(QFileInfo(target).size(), diskSize);
    QVERIFY2(Sha(target, 0, part.start) == before, qPrintable(what + QStringLiteral(": before the partition")));
    QVERIFY2(Sha(target, part.start + part.length, diskSize - part.start - part.length) == after,
             qPrintable(what + QStringLiteral(": after the partition")));
    const QString log = QString::fromUtf8(r.out);
    if (!ok) {
        QVERIFY2(log.contains(QLatin1String("[2] ")), qPrintable(what + QStringLiteral(": failed without an error\n") + log));
        if (guarded)
            QVERIFY2(Sha(target, 0, diskSize) == whole,
                     qPrintable(what + QStringLiteral(": the target was changed\n") + log));
    } else {
        const QString vol = QDir(caseDir).filePath(QStringLiteral("restored.vol"));
        QVERIFY(fixtures::extractPartition(target, part, vol));
        QString report;
        const bool checked = fixtures::checkVolume(vol, s.ntfs ? QStringLiteral("ntfs") : QStringLiteral("fat32"),
                                                   &report);
        // FAT32 images hold directory entries with no check value: a damaged name or
        // long-name slot is restored as it is, and fsck.fat then names it.
        bool entryDamage = false;
        for (const Range& t : m.touched)
            for (const Range& e : s.regions[RRecord])
                entryDamage = entryDamage || (!s.ntfs && Overlaps(t, e));
        if (!checked && entryDamage) {
            ++m_entryDamage;
            qInfo().noquote() << what << ": damaged directory entries restored as they are:"
                              << report.section(QLatin1Char('\n'), 1, 2).simplified();
            return;
        }
        QVERIFY2(checked, qPrintable(what + QStringLiteral(": restored as done, but the check fails\n") + report + log));
        if (m.region != RCount && m.region != RHeader && m.region != REnd) {
            ++m_undetected;
            qInfo().noquote() << what << ": restore reported as done";
        }
    }

    if (!s.ntfs)
        return;
    // Extraction into out/; nothing else below the case folder may change.
    const QString out = QDir(caseDir).filePath(QStringLiteral("x/out"));
    QVERIFY(QDir().mkpath(out));
    QFile::remove(QDir(caseDir).filePath(QStringLiteral("restored.vol")));
    const QStringList beforeFiles = FilesBelow(caseDir);
    env.insert(QStringLiteral("TAMSOR_DISKS"), QString());
    QString list;
    for (const ExtractEntry& e : std::as_const(m_entries))
        list += QString::number(e.nMftNo) + QLatin1Char('\t') + e.strName + QLatin1Char('\n');
    env.insert(QStringLiteral("TAMSOR_CORRUPT_ENTRIES"), list);
    const Outcome x = RunChild({QStringLiteral("--corrupt-worker"), QStringLiteral("extract"), image, out}, env);
    QVERIFY2(!x.timedOut, qPrintable(what + QStringLiteral(": the extraction did not end")));
    QVERIFY2(!x.crashed && !x.sanitizer() && (x.exitCode == 0 || x.exitCode == 10),
             qPrintable(what + QStringLiteral(": extraction exit %1\n").arg(x.exitCode)
                        + QString::fromUtf8(x.err.right(6000))));
    QStringList afterFiles = FilesBelow(caseDir);
    afterFiles.erase(std::remove_if(afterFiles.begin(), afterFiles.end(),
                                    [](const QString& f) { return f.startsWith(QLatin1String("/x/out/")); }),
                     afterFiles.end());
    QCOMPARE(afterFiles, beforeFiles);
    for (const QString& f : FilesBelow(out)) {
        const QString name = f.mid(1);
        QVERIFY2(m_entryNames.contains(name) || name.startsWith(QLatin1String("streams.txt")),
                 qPrintable(what + QStringLiteral(": extracted an unasked file ") + name));
        QVERIFY2(!QFileInfo(out + f).isSymLink(), qPrintable(name));
    }
    if (x.exitCode != 0)
        QVERIFY2(QString::fromUtf8(x.out).contains(QLatin1String("[2] ")),
                 qPrintable(what + QStringLiteral(": extraction failed without an error")));
}

// The child: one restore or extraction through the job object, its messages
// on standard output, exit 0 when it reports success and 10 when it fails.
static int Worker(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    basetest::TestCore core;
    QObject::connect(&core, &BackupCore::sigLogText, &core, [](QString text, int level) {
        printf("[%d] %s\n", level, text.toUtf8().constData());
        fflush(stdout);
    }, Qt::DirectConnection);
    bool ok;
    if (args[2] == QLatin1String("restore")) {
        ok = core.DoRestore(args[3], QStringLiteral("T:"), false, {});
    } else {
        if (args.size() < 5)
            return 2;
        QList<ExtractEntry> entries;
        // The names and numbers come from the parent through the environment.
        const QStringList lines = qEnvironmentVariable("TAMSOR_CORRUPT_ENTRIES").split(QLatin1Char('\n'),
                                                                                       Qt::SkipEmptyParts);
        for (const QString& l : lines) {
            const int tab = l.indexOf(QLatin1Char('\t'));
            entries << ExtractEntry{l.mid(tab + 1), l.left(tab).toInt(), args[4]};
        }
        ok = core.ExtractFiles(args[3], entries);
    }
    return ok ? 0 : 10;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--corrupt-worker") == 0)
        return Worker(argc, argv);
    QCoreApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstCorruptImages tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_corrupt_images.moc"
