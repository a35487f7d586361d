// Data frames bound to their place: whole frames of the stored file data of
// small NTFS images (one volume each, at every level, the store level's sets
// stored as they are) and of a FAT32 image (fast, some of its files stored as
// they are) are exchanged within a set and between sets, copied over
// another, dropped with the rest of the volume moved up, or put behind the
// set's end mark, as cross-linked blocks on a damaged disk or an edited image
// would have them.
// Each frame keeps its own check value, so nothing but the binding of the
// frames to their set and place can tell. Judged: every restore fails with
// the damage named and is never reported as done, before the target is
// formatted (the target disk stays byte for byte as it was), and the
// extraction of the NTFS files whose frames were moved fails as well (while
// the same files come back whole from the image as it was written). One case crosses a volume
// cut. Other items exchanged whole (FAT32 directory entries of files of one
// size, NTFS file records and info items, the end records of two volumes)
// fail the same way. Images written as version 5, whose check values are
// bound to nothing, and a chain of a version-5 full image and a version-6
// increment still restore exactly.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

#include "base_helpers.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/image/recordstream.h"
#include "engine/enginejob.h"
#include "fat_helpers.h"
#include "fixtures.h"
#include "ondisk/fatdirentry.h"
#include "platform.h"
#include "skip.h"

namespace {

constexpr qint64 kSplit = 700000;

// One frame of a data set as it lies in a volume.
struct Frame {
    int volume = 0;
    qint64 pos = 0;    // its DataSetHeader
    qint64 length = 0; // its stored bytes
    quint8 next = 0;   // bContinued
    qint64 Unit() const { return kFrameHeaderSize + length; }
    bool Data() const { return length > 0; }
};

struct Set {
    qint32 owner = -1; // NTFS: the MFT number of the record it follows
    bool raw = false;  // stored as it is (a compressed file type)
    QList<Frame> frames;
};

// A stored item other than a frame: an NTFS record or info item, a FAT32
// directory entry, an end record.
struct Item {
    int volume = 0;
    qint64 pos = 0;
    qint64 length = 0; // with its check value
    qint64 key = 0;    // FAT32 file entry: the file's size (exchanged only with its like)
};

struct Image {
    QString name;
    bool ntfs = true;
    QString dir;
    QStringList volumes; // file names, in order
    QList<quint64> ids;  // each volume's image id and index, for resealing
    QList<quint16> indexes;
    QList<Set> sets;
    QList<Item> records; // NTFS file records, FAT32 entries of files with data
    QList<Item> infos;   // NTFS info list items
    QString First() const { return QDir(dir).filePath(volumes.first()); }
};

struct RunResult {
    bool ok = false;
    bool formatted = false; // the target's format was begun
    QStringList errors; // error-level lines
    QString Text() const { return errors.join(QLatin1Char('\n')); }
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data)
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

// Finds every data set of an image by walking its record stream as a
// restore does: NTFS records by the number list (the sets between them
// belong to the record before), FAT32 directory entries by their kind.
bool MapSets(Image& img, QString* why)
{
    QList<QByteArray> vols;
    QList<VolumeEndRecord> ends;
    for (const QString& v : std::as_const(img.volumes)) {
        vols << ReadAll(QDir(img.dir).filePath(v));
        ends << EndOf(vols.last());
    }
    auto room = [&](int v) { return qint64(vols[v].size()) - kVolumeEndRecordSize; };
    int vol = 0;
    qint64 pos = ends[0].llBodyPos;
    qint32 owner = -1;
    auto readSet = [&]() {
        Set s;
        s.owner = owner;
        for (;;) {
            if (pos + kFrameHeaderSize > room(vol))
                return false;
            DataSetHeader h;
            std::memcpy(&h, vols[vol].constData() + pos, kDataSetHeaderSize);
            const quint8 raw = h.bStoredRaw, next = h.bContinued;
            const quint64 length = h.llStoredLength;
            if (raw > 1 || next > kFrameNextVolume || length > quint64(room(vol) - pos - kFrameHeaderSize))
                return false;
            s.raw = raw != 0;
            s.frames << Frame{vol, pos, qint64(length), next};
            pos += kFrameHeaderSize + qint64(length);
            if (next == kFrameLast)
                break;
            if (next == kFrameNextVolume) {
                if (++vol >= vols.size())
                    return false;
                pos = ends[vol].llBodyPos;
            }
        }
        img.sets << s;
        return true;
    };
    if (img.ntfs) {
        QVector<quint32> numbers;
        const QByteArray& b = vols[0];
        const qint64 at = ends[0].llMftNumbersPos;
        const quint32 count = at + 4 <= b.size() ? qFromBigEndian<quint32>(b.constData() + at) : 0;
        for (quint32 i = 0; i < count && at + 8 + 4 * qint64(i) <= b.size(); ++i)
            numbers << qFromBigEndian<quint32>(b.constData() + at + 4 + 4 * i);
        const qint64 record = 4 + qint64(ends[0].dwRecordSize) + kCheckValueSize;
        // The info list: fixed fields, then the name's byte count and bytes.
        qint64 info = ends[0].llMftInfoPos;
        for (quint32 i = 0; i < ends[0].dwRecordCount && info + 45 <= b.size(); ++i) {
            const quint32 name = qFromBigEndian<quint32>(b.constData() + info + 41);
            const qint64 length = 45 + (name == 0xFFFFFFFFu || (name & 1) ? 0 : qint64(name)) + kCheckValueSize;
            img.infos << Item{0, info, length, 0};
            info += length;
        }
        int next = 0;
        for (;;) {
            if (pos >= room(vol)) {
                if (++vol >= vols.size())
                    break;
                pos = ends[vol].llBodyPos;
                continue;
            }
            const QByteArray& v = vols[vol];
            const quint32 n = qFromLittleEndian<quint32>(v.constData() + pos);
            if (n == kRecordStreamEnd)
                return next == numbers.size();
            if (pos == ends[vol].llBootBlockPos && pos > 0) {
                pos += 4 + qint64(qFromBigEndian<quint32>(v.constData() + pos)) + kCheckValueSize;
                continue;
            }
            if (next < numbers.size() && n == numbers[next]) {
                img.records << Item{vol, pos, record, 0};
                owner = qint32(n);
                ++next;
                pos += record;
                continue;
            }
            if (!readSet()) {
                *why = QStringLiteral("no record or data set in volume %1 at %2").arg(vol).arg(pos);
                return false;
            }
        }
        *why = QStringLiteral("the record stream has no end");
        return false;
    }
    using namespace fat32;
    int open = 1;
    while (open > 0) {
        if (pos >= room(vol)) {
            if (++vol >= vols.size()) {
                *why = QStringLiteral("the directory stream has no end");
                return false;
            }
            pos = ends[vol].llBodyPos;
        }
        DirEntry entry;
        std::memcpy(entry.raw, vols[vol].constData() + pos, kEntrySize);
        pos += kEntrySize + kCheckValueSize;
        switch (Classify(entry)) {
        case EntryClass::End:
            --open;
            break;
        case EntryClass::Directory:
            ++open;
            break;
        case EntryClass::File:
            if (HasDataSet(entry, open == 1, kImageVersion))
                img.records << Item{vol, pos - kEntrySize - kCheckValueSize, kEntrySize + kCheckValueSize,
                                    qint64(entry.FileSize())};
            if (HasDataSet(entry, open == 1, kImageVersion) && !readSet()) {
                *why = QStringLiteral("no data set in volume %1 at %2").arg(vol).arg(pos);
                return false;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

// The frame's stored bytes and its whole unit (header, check value, bytes).
QByteArray Bytes(const QList<QByteArray>& vols, const Frame& f)
{
    return vols[f.volume].mid(int(f.pos + kFrameHeaderSize), int(f.length));
}
QByteArray Unit(const QList<QByteArray>& vols, const Frame& f)
{
    return vols[f.volume].mid(int(f.pos), int(f.Unit()));
}
void Put(QList<QByteArray>& vols, const Frame& f, const QByteArray& unit)
{
    vols[f.volume].replace(int(f.pos), unit.size(), unit);
}

// Two data frames of the same length whose bytes differ.
bool Alike(const QList<QByteArray>& vols, const Frame& a, const Frame& b)
{
    return a.Data() && b.Data() && a.length == b.length && Bytes(vols, a) != Bytes(vols, b);
}

enum class Edit { SwapInSet, SwapInRawSet, SwapBetweenSets, Repeat, EndMarkFirst, Dropped, SwapAcrossVolumes };

} // namespace

class TstBoundFrames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editedFrames_data();
    void editedFrames();
    void editedItems_data();
    void editedItems();
    void version5Restores_data();
    void version5Restores();
    void mixedChainRestores();

private:
    Image MakeImage(const QString& name, bool ntfs, int level, qint64 split, const QString& source);
    RunResult Restore(const QString& first, bool ntfs);
    RunResult Extract(const QString& first, const QList<ExtractEntry>& entries, const QString& out);
    bool SourceMatches(bool ntfs, const QString& source, QString* why);
    // Owners whose frames a case may move: files of the fixture, so that
    // their extraction can be judged (NTFS), or anything (FAT32).
    bool Usable(const Image& img, const Set& s) const;

    QTemporaryDir m_tmp;
    QString m_ntfsSrc, m_fatSrc;
    QString m_ntfsTarget, m_fatTarget;
    fixtures::Partition m_ntfsPart, m_fatPart;
    QHash<qint32, fixtures::FileEntry> m_files; // NTFS files by MFT number
    QMap<QString, Image> m_images;
};

void TstBoundFrames::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_tmp.setAutoRemove(!qEnvironmentVariableIsSet("TAMSOR_KEEP"));
    fattest::SetMtoolsEnvironment();
    const QString tools = fattest::MakeToolDir(m_tmp.filePath(QStringLiteral("tools")), true);
    QVERIFY(!tools.isEmpty());
    qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    m_ntfsSrc = fixtures::disk(QStringLiteral("ntfs-c4096"));
    // Files of several MiB, and some stored as they are (.avi), in FAT32.
    m_fatSrc = fattest::ExtraSource();
    const QString ntfsDst = fixtures::disk(QStringLiteral("blank-same-ntfs-c4096"));
    const QString fatDst = fixtures::disk(QStringLiteral("blank-same-fat-c2k"));
    if (m_ntfsSrc.isEmpty() || m_fatSrc.isEmpty() || ntfsDst.isEmpty() || fatDst.isEmpty())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    m_ntfsTarget = fixtures::copyTo(ntfsDst, m_tmp.path(), QStringLiteral("ntfs-target.img"));
    m_fatTarget = fixtures::copyTo(fatDst, m_tmp.path(), QStringLiteral("fat-target.img"));
    QVERIFY(!m_ntfsTarget.isEmpty() && !m_fatTarget.isEmpty());
    m_ntfsPart = fixtures::partition(m_ntfsTarget, 1);
    m_fatPart = fixtures::partition(m_fatTarget, 1);

    // Files with a named stream own more than one set: left out.
    QSet<qint64> withStreams;
    const QList<fixtures::FileEntry> files = fixtures::entries(m_ntfsSrc, 1);
    for (const fixtures::FileEntry& f : files)
        if (f.kind == QLatin1String("stream"))
            withStreams.insert(f.inode);
    for (const fixtures::FileEntry& f : files)
        if (f.kind == QLatin1String("file") && !withStreams.contains(f.inode))
            m_files.insert(qint32(f.inode), f);

    struct Made {
        const char* name;
        bool ntfs;
        int level;
        qint64 split;
    };
    const Made made[] = {{"ntfs-store", true, 0, -1}, {"ntfs-fast", true, 1, -1},   {"ntfs-normal", true, 2, -1},
                         {"ntfs-high", true, 3, -1},  {"fat-fast", false, 1, -1}, {"ntfs-split", true, 2, kSplit}};
    for (const Made& m : made) {
        Image img = MakeImage(QString::fromLatin1(m.name), m.ntfs, m.level, m.split, m.ntfs ? m_ntfsSrc : m_fatSrc);
        QVERIFY2(!img.volumes.isEmpty(), m.name);
        QCOMPARE(img.volumes.size() > 1, m.split > 0);
        QString why;
        QVERIFY2(MapSets(img, &why), qPrintable(img.name + QLatin1Char(' ') + why));
        QVERIFY2(img.sets.size() >= 3, m.name);
        m_images.insert(img.name, img);
    }
}

Image TstBoundFrames::MakeImage(const QString& name, bool ntfs, int level, qint64 split, const QString& source)
{
    Image img;
    img.name = name;
    img.ntfs = ntfs;
    img.dir = m_tmp.filePath(name);
    QDir().mkpath(img.dir);
    const QString first = QDir(img.dir).filePath(QStringLiteral("img.bkp"));
    fattest::UseDisks({source}, QStringLiteral("S=0:1"));
    const bool ok = ntfs ? basetest::BackupNtfs(first, {0, level, split, QString(), 1700000600000LL})
                         : fattest::Backup(QStringLiteral("S:"), first, level, split);
    if (!ok)
        return img;
    for (int i = 0; QFile::exists(VolumePath(first, i)); ++i) {
        ImageFile f;
        ImageRecords r;
        if (f.OpenVolume(VolumePath(first, i), r) != VolumeCheck::Ok)
            return Image();
        img.volumes << QFileInfo(VolumePath(first, i)).fileName();
        img.ids << r.header.llImageId;
        img.indexes << r.header.wVolumeIndex;
    }
    return img;
}

bool TstBoundFrames::Usable(const Image& img, const Set& s) const
{
    return !img.ntfs || m_files.contains(s.owner);
}

RunResult TstBoundFrames::Restore(const QString& first, bool ntfs)
{
    fattest::UseDisks({ntfs ? m_ntfsTarget : m_fatTarget}, QStringLiteral("T=0:1"));
    RunResult r;
    basetest::TestCore core;
    auto keep = [&r](QString text, int level) {
        if (level >= LOG_ERROR)
            r.errors << text;
    };
    const auto c1 = QObject::connect(&core, &BackupCore::sigLogText, &core, keep, Qt::DirectConnection);
    const auto c2 = QObject::connect(
        &core, &EngineJob::sigProcState, &core,
        [&r](QString state) { r.formatted |= state == QLatin1String("Format Partition ..."); }, Qt::DirectConnection);
    r.ok = core.DoRestore(first, QStringLiteral("T:"), false, {});
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return r;
}

RunResult TstBoundFrames::Extract(const QString& first, const QList<ExtractEntry>& entries, const QString& out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    RunResult r;
    basetest::TestCore core;
    auto keep = [&r](QString text, int level) {
        if (level >= LOG_ERROR)
            r.errors << text;
    };
    const auto c1 = QObject::connect(&core, &BackupCore::sigLogText, &core, keep, Qt::DirectConnection);
    r.ok = core.ExtractFiles(first, entries);
    QObject::disconnect(c1);
    return r;
}

bool TstBoundFrames::SourceMatches(bool ntfs, const QString& source, QString* why)
{
    const QString bare = m_tmp.filePath(QStringLiteral("restored.vol"));
    QFile::remove(bare);
    if (!fixtures::extractPartition(ntfs ? m_ntfsTarget : m_fatTarget, ntfs ? m_ntfsPart : m_fatPart, bare)) {
        *why = QStringLiteral("cannot extract the target partition");
        return false;
    }
    const QString fs = ntfs ? QStringLiteral("ntfs") : QStringLiteral("fat32");
    // The hundreds of small files of /many/ hold no data set of their own
    // worth the time of a tool run each.
    QList<fixtures::FileEntry> expected;
    for (const fixtures::FileEntry& f : fixtures::entries(source, 1))
        if (!f.path.startsWith(QLatin1String("/many/")))
            expected << f;
    QStringList diff = fixtures::compareContents(bare, fs, expected);
    if (!ntfs) {
        // The files the FAT32 source adds to its base, against the source's own.
        const QString sourceBare = m_tmp.filePath(QStringLiteral("fat-source.vol"));
        if (!QFileInfo::exists(sourceBare) && !fixtures::extractPartition(source, fixtures::partition(source, 1), sourceBare))
            diff << QStringLiteral("cannot extract the source partition");
        for (const char* path : {"/big/text-6m.txt", "/big/random-5m.bin", "/big/Holiday movie.avi", "/big/REPORT.AVI"}) {
            const QByteArray want = fixtures::contentHash(sourceBare, fs, QLatin1String(path));
            if (want.startsWith("error") || fixtures::contentHash(bare, fs, QLatin1String(path)) != want)
                diff << QLatin1String(path);
        }
    }
    QString report;
    const bool sound = fixtures::checkVolume(bare, fs, &report);
    *why = diff.join(QLatin1Char('\n')) + report;
    return diff.isEmpty() && sound;
}

void TstBoundFrames::editedFrames_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("edit");
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {{"frames of one set exchanged", Edit::SwapInSet},
                 {"frames of two sets exchanged", Edit::SwapBetweenSets},
                 {"frame copied over the next", Edit::Repeat},
                 {"end mark moved before the last frame", Edit::EndMarkFirst},
                 {"frame dropped, the rest moved up", Edit::Dropped}};
    for (const char* image : {"ntfs-store", "ntfs-fast", "ntfs-normal", "ntfs-high", "fat-fast"})
        for (const auto& e : edits)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(image), QLatin1String(e.name))))
                << QString::fromLatin1(image) << int(e.edit);
    QTest::newRow("fat-fast: frames of a set stored as it is exchanged") << QStringLiteral("fat-fast") << int(Edit::SwapInRawSet);
    QTest::newRow("ntfs-split: frames in two volumes exchanged")
        << QStringLiteral("ntfs-split") << int(Edit::SwapAcrossVolumes);
}

void TstBoundFrames::editedFrames()
{
    QFETCH(QString, image);
    QFETCH(int, edit);
    QVERIFY(m_images.contains(image));
    const Image& img = m_images[image];
    QList<QByteArray> vols;
    for (const QString& v : img.volumes)
        vols << ReadAll(QDir(img.dir).filePath(v));

    // Picks the frames the edit moves; `touched` gets the sets they belong to.
    QList<const Set*> touched;
    QList<int> editedVolumes;
    bool done = false;
    switch (Edit(edit)) {
    case Edit::SwapInSet:
    case Edit::SwapInRawSet:
    case Edit::Repeat:
        // Two data frames of one set, alike in length, different in bytes:
        // the second takes the first's place (exchanged) or a copy of it.
        for (const Set& s : img.sets) {
            if (!Usable(img, s) || (Edit(edit) == Edit::SwapInRawSet && !s.raw))
                continue;
            for (int i = 0; i < s.frames.size() && !done; ++i)
                for (int j = i + 1; j < s.frames.size() && !done; ++j) {
                    const Frame &a = s.frames[i], &b = s.frames[j];
                    if (a.volume != b.volume || !Alike(vols, a, b))
                        continue;
                    const QByteArray ua = Unit(vols, a), ub = Unit(vols, b);
                    Put(vols, b, ua);
                    if (Edit(edit) != Edit::Repeat)
                        Put(vols, a, ub);
                    touched << &s;
                    editedVolumes << a.volume;
                    done = true;
                }
            if (done)
                break;
        }
        break;
    case Edit::SwapBetweenSets:
    case Edit::SwapAcrossVolumes: {
        const bool across = Edit(edit) == Edit::SwapAcrossVolumes;
        // Between two sets, or (across) two volumes, of one set where it can be.
        for (int pass = 0; pass < 2 && !done; ++pass)
            for (int x = 0; x < img.sets.size() && !done; ++x)
                for (int y = across && pass == 0 ? x : x + 1; y < img.sets.size() && !done; ++y) {
                    const Set &s = img.sets[x], &t = img.sets[y];
                    if (!Usable(img, s) || !Usable(img, t) || (across && pass == 0 && x != y))
                        continue;
                    for (const Frame& a : s.frames)
                        for (const Frame& b : t.frames) {
                            if (done || (across ? a.volume == b.volume : x == y) || !Alike(vols, a, b))
                                continue;
                            const QByteArray ua = Unit(vols, a), ub = Unit(vols, b);
                            Put(vols, a, ub);
                            Put(vols, b, ua);
                            touched << &s;
                            if (y != x)
                                touched << &t;
                            editedVolumes << a.volume << b.volume;
                            done = true;
                        }
                }
        break;
    }
    case Edit::EndMarkFirst:
        // The set's end mark and its last data frame change places: the set
        // reads as if it ended a frame early.
        for (const Set& s : img.sets) {
            const int n = int(s.frames.size());
            if (!Usable(img, s) || n < 3 || s.frames[n - 2].volume != s.frames[n - 1].volume || !s.frames[n - 2].Data())
                continue;
            const Frame &last = s.frames[n - 2], &end = s.frames[n - 1];
            const QByteArray ul = Unit(vols, last), ue = Unit(vols, end);
            vols[last.volume].replace(int(last.pos), int(ul.size() + ue.size()), ue + ul);
            touched << &s;
            editedVolumes << last.volume;
            done = true;
            break;
        }
        break;
    case Edit::Dropped:
        // The first frame of a set of several goes; the rest of the volume
        // moves up and its end record is made to fit, as an editor would.
        for (const Set& s : img.sets) {
            if (!Usable(img, s) || s.frames.size() < 3 || !s.frames[1].Data())
                continue;
            const Frame& gone = s.frames[0];
            QByteArray& v = vols[gone.volume];
            v.remove(int(gone.pos), int(gone.Unit()));
            VolumeEndRecord e = EndOf(v);
            auto moved = [&](int64_t at) { return at > gone.pos ? at - gone.Unit() : at; };
            e.llBootBlockPos = moved(e.llBootBlockPos);
            e.llMftBitmapPos = moved(e.llMftBitmapPos);
            e.llMftInfoPos = moved(e.llMftInfoPos);
            e.llBodyPos = moved(e.llBodyPos);
            e.llMftNumbersPos = moved(e.llMftNumbersPos);
            e.UpdateCheckSum();
            e.UpdateCrc(ItemBinding(img.ids[gone.volume], img.indexes[gone.volume], v.size() - kVolumeEndRecordSize));
            v.replace(v.size() - kVolumeEndRecordSize, kVolumeEndRecordSize,
                      QByteArray(reinterpret_cast<const char*>(&e), kVolumeEndRecordSize));
            touched << &s;
            editedVolumes << gone.volume;
            done = true;
            break;
        }
        break;
    }
    QVERIFY2(done, "no frames in the image fit the edit");

    const QString caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(caseDir).removeRecursively();
    QVERIFY(QDir().mkpath(caseDir));
    for (int i = 0; i < vols.size(); ++i)
        QVERIFY(WriteAll(QDir(caseDir).filePath(img.volumes[i]), vols[i]));
    const QString first = QDir(caseDir).filePath(img.volumes.first());
    // The damage is named in a volume the edit changed.
    auto named = [&](const RunResult& r) {
        for (int v : std::as_const(editedVolumes))
            if (r.Text().contains(QStringLiteral("Image damaged: check value mismatch in %1 at offset ")
                                      .arg(QDir(caseDir).filePath(img.volumes[v]))))
                return true;
        return false;
    };

    const QString target = img.ntfs ? m_ntfsTarget : m_fatTarget;
    const QByteArray before = fixtures::sha256OfRange(target, 0, QFileInfo(target).size());
    const RunResult restored = Restore(first, img.ntfs);
    if (restored.ok) {
        QString why;
        const bool same = SourceMatches(img.ntfs, img.ntfs ? m_ntfsSrc : m_fatSrc, &why);
        QFAIL(qPrintable(QStringLiteral("an edited image restored with success (%1)\n%2")
                             .arg(same ? QStringLiteral("the same files") : QStringLiteral("other files"), why)));
    }
    QVERIFY2(named(restored), qPrintable(restored.Text()));
    // Found before the format: the target disk is as it was.
    QVERIFY2(!restored.formatted, qPrintable(restored.Text()));
    QCOMPARE(fixtures::sha256OfRange(target, 0, QFileInfo(target).size()), before);

    if (!img.ntfs)
        return;
    // Each file whose frames moved: whole from the image as written, and
    // refused from the edited one.
    const QString out = m_tmp.filePath(QStringLiteral("extract"));
    for (const Set* s : std::as_const(touched)) {
        const fixtures::FileEntry& f = m_files[s->owner];
        const QString name = f.path.mid(f.path.lastIndexOf(QLatin1Char('/')) + 1);
        const QList<ExtractEntry> entries{ExtractEntry{name, s->owner, out}};
        const RunResult pristine = Extract(img.First(), entries, out);
        QVERIFY2(pristine.ok, qPrintable(f.path + QLatin1Char('\n') + pristine.Text()));
        QFile got(QDir(out).filePath(name));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(got.readAll(), QCryptographicHash::Sha256).toHex(), f.sha256);
        got.close();
        const RunResult edited = Extract(first, entries, out);
        QVERIFY2(!edited.ok, qPrintable(f.path + QStringLiteral(": extracted with success")));
        QVERIFY2(named(edited), qPrintable(f.path + QLatin1Char('\n') + edited.Text()));
    }
}

void TstBoundFrames::editedItems_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("items");
    QTest::newRow("fat-fast: entries of two files of one size exchanged") << QStringLiteral("fat-fast") << QStringLiteral("records");
    QTest::newRow("ntfs-fast: two file records exchanged") << QStringLiteral("ntfs-fast") << QStringLiteral("records");
    QTest::newRow("ntfs-fast: two info items of one size exchanged") << QStringLiteral("ntfs-fast") << QStringLiteral("infos");
    QTest::newRow("ntfs-split: end records of two volumes exchanged") << QStringLiteral("ntfs-split") << QStringLiteral("ends");
}

// Items other than frames are bound to their place too: exchanged whole,
// each with its own check value, they fail the restore with the damage
// named, before the target is touched.
void TstBoundFrames::editedItems()
{
    QFETCH(QString, image);
    QFETCH(QString, items);
    QVERIFY(m_images.contains(image));
    const Image& img = m_images[image];
    QList<QByteArray> vols;
    for (const QString& v : img.volumes)
        vols << ReadAll(QDir(img.dir).filePath(v));
    auto bytes = [&](const Item& i) { return vols[i.volume].mid(int(i.pos), int(i.length)); };
    QList<Item> pool;
    if (items == QLatin1String("records"))
        // Not the first NTFS record: its number is tested on its own before
        // the target is touched.
        pool = img.ntfs ? img.records.mid(1) : img.records;
    else if (items == QLatin1String("infos"))
        pool = img.infos;
    else
        for (int v = 0; v < vols.size(); ++v)
            pool << Item{v, vols[v].size() - kVolumeEndRecordSize, kVolumeEndRecordSize, 0};
    // Two items of one length that differ; FAT32 entries of files of one
    // size, so that each name would get the other's contents.
    bool done = false;
    QList<int> editedVolumes;
    for (int x = 0; x < pool.size() && !done; ++x)
        for (int y = x + 1; y < pool.size() && !done; ++y) {
            const Item &a = pool[x], &b = pool[y];
            if (a.length != b.length || a.key != b.key || (items == QLatin1String("ends") && a.volume == b.volume))
                continue;
            const QByteArray ba = bytes(a), bb = bytes(b);
            if (ba == bb)
                continue;
            vols[a.volume].replace(int(a.pos), int(a.length), bb);
            vols[b.volume].replace(int(b.pos), int(b.length), ba);
            editedVolumes << a.volume << b.volume;
            done = true;
        }
    QVERIFY2(done, "no items in the image fit the edit");
    const QString caseDir = m_tmp.filePath(QStringLiteral("case"));
    QDir(caseDir).removeRecursively();
    QVERIFY(QDir().mkpath(caseDir));
    for (int i = 0; i < vols.size(); ++i)
        QVERIFY(WriteAll(QDir(caseDir).filePath(img.volumes[i]), vols[i]));
    const QString target = img.ntfs ? m_ntfsTarget : m_fatTarget;
    const QByteArray before = fixtures::sha256OfRange(target, 0, QFileInfo(target).size());
    const RunResult r = Restore(QDir(caseDir).filePath(img.volumes.first()), img.ntfs);
    QVERIFY2(!r.ok, "an edited image restored with success");
    QVERIFY2(!r.formatted, qPrintable(r.Text()));
    QCOMPARE(fixtures::sha256OfRange(target, 0, QFileInfo(target).size()), before);
    bool named = false;
    for (int v : std::as_const(editedVolumes))
        named = named
            || r.Text().contains(QStringLiteral("Image damaged: check value mismatch in %1 at offset ")
                                     .arg(QDir(caseDir).filePath(img.volumes[v])));
    QVERIFY2(named, qPrintable(r.Text()));
}

void TstBoundFrames::version5Restores_data()
{
    QTest::addColumn<bool>("ntfs");
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("split");
    QTest::newRow("ntfs-fast, split") << true << 1 << kSplit;
    QTest::newRow("fat32-normal") << false << 2 << qint64(-1);
}

// Version 5 images keep the rules of version 5: their frames carry check
// values bound to nothing, and they restore exactly.
void TstBoundFrames::version5Restores()
{
    QFETCH(bool, ntfs);
    QFETCH(int, level);
    QFETCH(qint64, split);
    qputenv("TAMSOR_TEST_IMAGE_VERSION", "5");
    const Image img = MakeImage(QStringLiteral("v5-%1").arg(ntfs ? "ntfs" : "fat"), ntfs, level, split,
                                ntfs ? m_ntfsSrc : m_fatSrc);
    qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
    QVERIFY(!img.volumes.isEmpty());
    QCOMPARE(img.volumes.size() > 1, split > 0);
    ImageFile f;
    ImageRecords r;
    QCOMPARE(f.OpenFirstVolume(img.First(), r), VolumeCheck::Ok);
    QCOMPARE(int(r.header.wVersion), 5);
    QVERIFY(f.Checked() && !f.Bound());
    const RunResult run = Restore(img.First(), ntfs);
    QVERIFY2(run.ok, qPrintable(run.Text()));
    // The format is seen (the edited images above are refused before it).
    QVERIFY(run.formatted);
    QString why;
    QVERIFY2(SourceMatches(ntfs, ntfs ? m_ntfsSrc : m_fatSrc, &why), qPrintable(why));
}

// A chain may mix versions: an increment written now (version 6) of a full
// image written as version 5 restores, each image read by its own rules.
void TstBoundFrames::mixedChainRestores()
{
    const QString dir = m_tmp.filePath(QStringLiteral("chain"));
    QVERIFY(QDir().mkpath(dir));
    const QString source = fixtures::copyTo(m_ntfsSrc, dir, QStringLiteral("source.img"));
    QVERIFY(!source.isEmpty());
    fattest::UseDisks({source}, QStringLiteral("S=0:1"));
    const QString full = QDir(dir).filePath(QStringLiteral("full.bkp"));
    const QString inc = QDir(dir).filePath(QStringLiteral("inc.bkp"));
    const qint64 chain = 1700000700000LL;
    qputenv("TAMSOR_TEST_IMAGE_VERSION", "5");
    const bool fullMade = basetest::BackupNtfs(full, {0, 1, -1, QString(), chain});
    qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
    QVERIFY(fullMade);
    QVERIFY(fixtures::mutate(source, 1, 1));
    fattest::UseDisks({source}, QStringLiteral("S=0:1"));
    QVERIFY(basetest::BackupNtfs(inc, {1, 2, -1, full, chain}));
    for (const auto& [path, version] : {std::pair{full, 5}, std::pair{inc, int(kImageVersion)}}) {
        ImageFile f;
        ImageRecords r;
        QCOMPARE(f.OpenFirstVolume(path, r), VolumeCheck::Ok);
        QCOMPARE(int(r.header.wVersion), version);
    }
    const RunResult run = Restore(inc, true);
    QVERIFY2(run.ok, qPrintable(run.Text()));
    QString why;
    QVERIFY2(SourceMatches(true, source, &why), qPrintable(why));
}

QTEST_GUILESS_MAIN(TstBoundFrames)
#include "tst_boundframes.moc"
