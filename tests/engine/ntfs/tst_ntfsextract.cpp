// File extraction from NTFS images, judged against the source volume: a real
// volume (resident, non-resident, empty, sparse, compressed, fragmented with
// an attribute list, long and Chinese names) is backed up into a chain of
// three images, each with its own compression level, and every file taken
// from each image must equal ntfscat of the source at that time.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "ondisk/lznt1.h"
#include "engine/ntfs/mftinfolist.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/ntfs/ntfsextract.h"
#include "engine/enginejob.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "testenv.h"
#include "skip.h"
#include "tools/scanimage.h"

namespace {

// Full or incremental backup of S: into `path`; `fsType` is what the image's
// partition record says.
bool Backup(const QString& path, int level, int compress, qint64 split, const QString& prev, qint64 chain,
            int fsType = 4, int version = kImageVersion)
{
    return basetest::BackupNtfs(path, {level, compress, split, prev, chain, version, fsType});
}

QString Parent(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString BaseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file of one moment of the source: a handful of each big folder is enough.
QList<fixtures::FileEntry> Chosen(const QList<fixtures::FileEntry>& all)
{
    QList<fixtures::FileEntry> out;
    QHash<QString, int> perFolder;
    for (const fixtures::FileEntry& e : all) {
        if (e.kind != QLatin1String("file"))
            continue;
        if (++perFolder[Parent(e.path)] > 4)
            continue;
        out << e;
    }
    return out;
}

} // namespace

class TestNtfsExtract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lznt1_data();
    void lznt1();
    void filesEqualSource_data();
    void filesEqualSource();
    void unsafeNamesStayInFolder();
    void symlinkNotFollowed();
    void existingFileReplacedOnlyWhenAllowed_data();
    void existingFileReplacedOnlyWhenAllowed();
    void missingEntriesFail();
    void deletedInIncrementWritesNothing();
    void siblingOfPreviousImageRefused();
    void streamReadOnlyToLastWanted();
    void cancelFails();
    void listsOutsideTheImageRefused_data();
    void listsOutsideTheImageRefused();
    void pageFileWritesNothing();
    void tooLongNameIsSkipped();
    void version3Image();
    void fileSpreadOverRecords();
    void jobObjectRefusesOtherFileSystems_data();
    void jobObjectRefusesOtherFileSystems();

private:
    // ntfscat of `path` in the source as it was for image `stage`, cached.
    QByteArray Source(int stage, const QString& path);
    bool Extract(bool throughCore, const QString& image, const QList<ExtractEntry>& entries, basetest::LogCatcher* log = nullptr);

    QTemporaryDir m_dir;
    QString m_src;
    // 0-2: the chain of the rich volume; 3: a full image of a volume with 512-byte clusters.
    QString m_disks[4];
    QString m_images[4];
    QString m_volumes[4];
    QList<fixtures::FileEntry> m_all[4];   // every file and folder of the source at each image
    QList<fixtures::FileEntry> m_files[4]; // the files extracted from each image
    QHash<QString, QByteArray> m_cat;
};

void TestNtfsExtract::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This program reads and crafts the version-4 layout byte by byte
    // (one header per set and volume, no check values); the checked
    // layout has tests of its own (tst_checkvalues, tst_imagefile).
    qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
    const QString rich = fixtures::disk(QStringLiteral("ntfs-rich"));
    if (rich.isEmpty())
        TAMSOR_SKIP_MISSING("the ntfs-rich fixture cannot be built here");
    m_src = fixtures::copyTo(rich, m_dir.path(), QStringLiteral("src.img"));
    QVERIFY(!m_src.isEmpty());
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src));
    qputenv("TAMSOR_LETTERS", "S=0:1");
    PlatReloadDisks();
    const fixtures::Partition sp = fixtures::partition(m_src, 1);
    QVERIFY(sp.number == 1);

    // Full image in 4 MiB volumes with QuickLZ, then two increments with
    // deflate and stored data.
    const qint64 chain = 1700001000000LL;
    const int levels[3] = {1, 3, 0};
    const qint64 splits[3] = {4 << 20, -1, -1};
    basetest::LogCatcher log;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QVERIFY(fixtures::mutate(m_src, 1, i));
        m_images[i] = m_dir.filePath(QStringLiteral("chain%1.bkp").arg(i));
        QVERIFY2(Backup(m_images[i], i, levels[i], splits[i], i ? m_images[i - 1] : QString(), chain),
                 qPrintable(log.Dump()));
        m_volumes[i] = m_dir.filePath(QStringLiteral("vol%1.ntfs").arg(i));
        QVERIFY(fixtures::extractPartition(m_src, sp, m_volumes[i]));
        m_all[i] = fixtures::entries(m_src, 1);
        m_files[i] = Chosen(m_all[i]);
        m_disks[i] = m_src;
    }

    const QString small = fixtures::disk(QStringLiteral("ntfs-c512"));
    QVERIFY(!small.isEmpty());
    m_disks[3] = fixtures::copyTo(small, m_dir.path(), QStringLiteral("c512.img"));
    QVERIFY(!m_disks[3].isEmpty());
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_disks[3]));
    PlatReloadDisks();
    m_images[3] = m_dir.filePath(QStringLiteral("c512.bkp"));
    QVERIFY2(Backup(m_images[3], 0, 2, -1, QString(), chain + 7), qPrintable(log.Dump()));
    m_volumes[3] = m_dir.filePath(QStringLiteral("vol3.ntfs"));
    QVERIFY(fixtures::extractPartition(m_disks[3], fixtures::partition(m_disks[3], 1), m_volumes[3]));
    m_all[3] = fixtures::entries(m_disks[3], 1);
    m_files[3] = Chosen(m_all[3]);
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src));
    PlatReloadDisks();
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("chain01.bkp")))); // the full image has volumes
}

QByteArray TestNtfsExtract::Source(int stage, const QString& path)
{
    const QString key = QString::number(stage) + path;
    auto it = m_cat.constFind(key);
    if (it != m_cat.constEnd())
        return it.value();
    fixtures::ToolResult r = fixtures::run(QStringLiteral("ntfscat"), {m_volumes[stage], path});
    const QByteArray bytes = r.ok() ? r.out : QByteArray("<ntfscat failed: ") + r.err + '>';
    m_cat.insert(key, bytes);
    return bytes;
}

bool TestNtfsExtract::Extract(bool throughCore, const QString& image, const QList<ExtractEntry>& entries, basetest::LogCatcher* log)
{
    if (throughCore) {
        basetest::TestCore core;
        return core.ExtractFiles(image, entries);
    }
    Q_UNUSED(log);
    basetest::OwnNtfsExtractor engine(image, entries, nullptr, nullptr, nullptr);
    return engine.ExtractFiles();
}

// Units of real NTFS compression come through the whole extraction below;
// these pin the decoder's edges.
void TestNtfsExtract::lznt1_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("expected"); // "!" when the input must be refused
    const QByteArray unit(8, 0);
    // "abcabcabc" + zeros: literals a b c, then a back reference of 6 bytes at distance 3.
    QByteArray rep;
    rep += char(0x05); rep += char(0xB0); // compressed chunk, 6 bytes after the header
    rep += char(0x08);                    // flags: token 3 is a phrase
    rep += "abc";
    // distance 3 (offset field 2), length 6 (length field 3); at position 3 the
    // offset takes 4 bits, the length 12.
    rep += char(0x03); rep += char(0x20);
    QTest::newRow("back reference") << rep << QByteArray("abcabcabc") + QByteArray(4096 - 9, 0);
    QByteArray stored;
    stored += char(0xFF); stored += char(0x3F); // stored chunk of 4096 bytes
    stored += QByteArray(4096, 'x');
    QTest::newRow("stored chunk") << stored << QByteArray(4096, 'x');
    QByteArray farBack = rep;
    farBack[7] = char(0x70); // distance 8 before 3 bytes exist
    QTest::newRow("reference before the start") << farBack << QByteArray("!");
    QByteArray cut = rep.left(rep.size() - 1);
    QTest::newRow("chunk passes the input") << cut << QByteArray("!");
    QTest::newRow("end marker") << QByteArray(2, 0) << QByteArray(4096, 0);
}

void TestNtfsExtract::lznt1()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, expected);
    QByteArray out(4096, '?');
    const bool ok = Lznt1Decompress(reinterpret_cast<const uchar*>(in.constData()), in.size(),
                                    reinterpret_cast<uchar*>(out.data()), out.size());
    if (expected == "!") {
        QVERIFY(!ok);
        return;
    }
    QVERIFY(ok);
    QCOMPARE(out, expected);
}

void TestNtfsExtract::filesEqualSource_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("throughCore");
    QTest::newRow("full image, split, QuickLZ") << 0 << false;
    QTest::newRow("first increment, deflate") << 1 << false;
    QTest::newRow("second increment, stored") << 2 << false;
    QTest::newRow("second increment through the job object") << 2 << true;
    QTest::newRow("512-byte clusters, deflate") << 3 << false;
}

void TestNtfsExtract::filesEqualSource()
{
    QFETCH(int, stage);
    QFETCH(bool, throughCore);
    const QString root = m_dir.filePath(QStringLiteral("out-%1-%2").arg(stage).arg(throughCore));
    QList<ExtractEntry> entries;
    QStringList tags;
    for (const char* tag : {"resident", "empty", "nonresident", "sparse", "compressed", "attrlist", "chinese",
                            "longname", "hardlink", "fragmented"})
        tags << fixtures::tagged(m_disks[stage], 1, tag);
    int tagged = 0;
    for (const fixtures::FileEntry& f : std::as_const(m_files[stage])) {
        const QString folder = root + Parent(f.path);
        QVERIFY(QDir().mkpath(folder));
        entries << ExtractEntry{BaseName(f.path), int(f.inode), folder};
        tagged += tags.contains(f.path);
    }
    QVERIFY(tagged >= 8);
    basetest::LogCatcher log;
    QVERIFY2(Extract(throughCore, m_images[stage], entries), qPrintable(log.Dump()));

    QStringList wrong;
    for (const fixtures::FileEntry& f : std::as_const(m_files[stage])) {
        const QByteArray want = Source(stage, f.path);
        const QByteArray got = ReadAll(root + f.path);
        if (got != want)
            wrong << QStringLiteral("%1: %2 bytes, the source has %3").arg(f.path).arg(got.size()).arg(want.size());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n')) + QLatin1Char('\n') + log.Dump()));
    // Nothing but the chosen files was made.
    int made = 0;
    for (QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++made;
    QCOMPARE(made, m_files[stage].size());
}

// The names come from the image's info list, which is outside input: an
// image is crafted whose list names two files "../../pwn" and "re\0dme.txt",
// and the request also holds "..", ".", an empty name, a folder that climbs
// out and two records under one name.
void TestNtfsExtract::unsafeNamesStayInFolder()
{
    const QString work = m_dir.filePath(QStringLiteral("unsafe"));
    const QString out = work + QStringLiteral("/a/b/out");
    QVERIFY(QDir().mkpath(out));
    // The crafted image: the full image's volumes, with two names rewritten in place.
    for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("chain0*.bkp")}))
        QVERIFY(QFile::copy(m_dir.filePath(name), work + QLatin1Char('/') + name));
    const QString image = work + QStringLiteral("/chain0.bkp");
    qint64 helloNo = -1, readmeNo = -1, safeNo = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_files[0])) {
        if (f.path == QLatin1String("/hello.txt"))
            helloNo = f.inode;
        else if (f.path == QLatin1String("/readme.txt"))
            readmeNo = f.inode;
        else if (f.path == QLatin1String("/dir/sub/deep.txt"))
            safeNo = f.inode;
    }
    QVERIFY(helloNo > 0 && readmeNo > 0 && safeNo > 0);
    QHash<qint64, QString> rewrite{{helloNo, QStringLiteral("../../pwn")},
                                   {readmeNo, QStringLiteral("re") + QChar(0) + QStringLiteral("dme.txt")}};
    QList<ExtractEntry> entries;
    {
        ImageFile f;
        QVERIFY(f.Open(image, ImageOpenRead));
        QVERIFY(f.Seek(-kVolumeEndRecordSize, 2));
        VolumeEndRecord end;
        QVERIFY(f.ReadEndRecord(end));
        QVERIFY(f.Seek(end.llMftInfoPos, 0));
        QList<QPair<qint64, QString>> patches;
        for (quint32 i = 0; i < end.dwRecordCount; ++i) {
            MftInfoRecord info;
            f.ReadMftInfo(info);
            QVERIFY(!f.HasError());
            if (rewrite.contains(info.nMftNo)) {
                const QString name = rewrite.value(info.nMftNo);
                QCOMPARE(info.strName.size(), name.size());
                patches << qMakePair(f.Pos() - 2 * name.size(), name);
            }
        }
        QCOMPARE(patches.size(), 2);
        f.Close();
        QFile raw(image);
        QVERIFY(raw.open(QIODevice::ReadWrite));
        for (const auto& p : patches) {
            QByteArray utf16be;
            for (QChar c : p.second) {
                utf16be += char(c.unicode() >> 8);
                utf16be += char(c.unicode() & 0xFF);
            }
            QVERIFY(raw.seek(p.first));
            QCOMPARE(raw.write(utf16be), qint64(utf16be.size()));
        }
    }
    // What the explorer's scan would list for those records.
    {
        ImageFile f;
        QVERIFY(f.Open(image, ImageOpenRead));
        QVERIFY(f.Seek(-kVolumeEndRecordSize, 2));
        VolumeEndRecord end;
        QVERIFY(f.ReadEndRecord(end));
        QVERIFY(f.Seek(end.llMftInfoPos, 0));
        for (quint32 i = 0; i < end.dwRecordCount; ++i) {
            MftInfoRecord info;
            f.ReadMftInfo(info);
            if (rewrite.contains(info.nMftNo))
                entries << ExtractEntry{info.strName, info.nMftNo, out};
        }
    }
    QCOMPARE(entries.size(), 2);
    entries << ExtractEntry{QStringLiteral(".."), int(safeNo), out} << ExtractEntry{QStringLiteral("."), int(safeNo), out}
            << ExtractEntry{QString(), int(safeNo), out}
            << ExtractEntry{QStringLiteral("deep.txt"), int(safeNo), out + QStringLiteral("/../..")}
            << ExtractEntry{QStringLiteral("deep.txt"), int(safeNo), out}
            << ExtractEntry{QStringLiteral("deep.txt"), int(helloNo), out}; // a second file of that name
    basetest::LogCatcher log;
    QVERIFY(!Extract(false, image, entries));
    // The safe entry is written; nothing else exists anywhere below the work folder.
    QCOMPARE(ReadAll(out + QStringLiteral("/deep.txt")), Source(0, QStringLiteral("/dir/sub/deep.txt")));
    QStringList files;
    for (QDirIterator it(work, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString p = it.next();
        if (!p.endsWith(QLatin1String(".bkp")))
            files << p;
    }
    QCOMPARE(files, QStringList{out + QStringLiteral("/deep.txt")});
    int skipped = 0;
    for (const auto& l : log.lines)
        skipped += l.text.contains(QLatin1String("is skipped")) && l.level == 2;
    QVERIFY2(skipped == 7, qPrintable(log.Dump()));
    QVERIFY2(log.Contains(QStringLiteral("../../pwn")), qPrintable(log.Dump()));
}

// A symlink already in the folder under the file's name is not written through.
void TestNtfsExtract::symlinkNotFollowed()
{
    const QString out = m_dir.filePath(QStringLiteral("links"));
    QVERIFY(QDir().mkpath(out));
    const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    QVERIFY(QFile::link(victim, out + QStringLiteral("/hello.txt")));
    qint64 helloNo = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_files[0]))
        if (f.path == QLatin1String("/hello.txt"))
            helloNo = f.inode;
    basetest::LogCatcher log;
    QVERIFY(!Extract(false, m_images[0], {ExtractEntry{QStringLiteral("hello.txt"), int(helloNo), out}}));
    QCOMPARE(ReadAll(victim), QByteArray("keep me"));
    QVERIFY(QFileInfo(out + QStringLiteral("/hello.txt")).isSymLink());
    QVERIFY2(log.Contains(QStringLiteral("hello.txt"), 2), qPrintable(log.Dump()));
}

void TestNtfsExtract::existingFileReplacedOnlyWhenAllowed_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("kept") << false;
    QTest::newRow("replaced") << true;
}

// A file already in the folder is replaced only for an entry that allows it;
// otherwise it keeps its bytes and the entry is reported, while the other
// files of the request are written.
void TestNtfsExtract::existingFileReplacedOnlyWhenAllowed()
{
    QFETCH(bool, replace);
    const QString out = m_dir.filePath(QStringLiteral("existing-%1").arg(replace));
    QVERIFY(QDir().mkpath(out));
    const QByteArray edited("edited by the user, longer than the file in the image ...........");
    {
        QFile f(out + QStringLiteral("/hello.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(edited);
    }
    qint64 helloNo = -1;
    qint64 readmeNo = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_files[2])) {
        if (f.path == QLatin1String("/hello.txt"))
            helloNo = f.inode;
        if (f.path == QLatin1String("/readme.txt"))
            readmeNo = f.inode;
    }
    QVERIFY(helloNo > 0 && readmeNo > 0);
    ExtractEntry hello{QStringLiteral("hello.txt"), int(helloNo), out};
    hello.bReplace = replace;
    basetest::LogCatcher log;
    const bool ok = Extract(false, m_images[2], {hello, ExtractEntry{QStringLiteral("readme.txt"), int(readmeNo), out}});
    QCOMPARE(ok, replace);
    QCOMPARE(ReadAll(out + QStringLiteral("/hello.txt")), replace ? Source(2, QStringLiteral("/hello.txt")) : edited);
    QCOMPARE(ReadAll(out + QStringLiteral("/readme.txt")), Source(2, QStringLiteral("/readme.txt")));
    if (!replace)
        QVERIFY2(log.Contains(QStringLiteral("hello.txt already exists and is kept."), 2), qPrintable(log.Dump()));
}

// A request the image cannot meet fails and names what is missing; the rest is written.
void TestNtfsExtract::missingEntriesFail()
{
    const QString out = m_dir.filePath(QStringLiteral("missing"));
    QVERIFY(QDir().mkpath(out));
    qint64 readmeNo = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_files[2]))
        if (f.path == QLatin1String("/readme.txt"))
            readmeNo = f.inode;
    basetest::LogCatcher log;
    QVERIFY(!Extract(false, m_images[2],
                     {ExtractEntry{QStringLiteral("ghost.bin"), 9999999, out},
                      ExtractEntry{QStringLiteral("readme.txt"), int(readmeNo), out}}));
    QVERIFY2(log.Contains(QStringLiteral("ghost.bin"), 2), qPrintable(log.Dump()));
    QCOMPARE(ReadAll(out + QStringLiteral("/readme.txt")), Source(2, QStringLiteral("/readme.txt")));
    QVERIFY(!QFile::exists(out + QStringLiteral("/ghost.bin")));
}

// A file deleted before the newest increment is not taken from an older image,
// and asking for it fails.
// A sibling of the first increment (made later from the full image) under
// its name: extracting from the second increment refuses it and asks for the
// real one; the files then come out as the second increment saw them.
void TestNtfsExtract::siblingOfPreviousImageRefused()
{
    // Only images of this program's own version name their previous image
    // exactly: a chain of its own, of the source as it is now (the second
    // increment's state).
    const basetest::WrittenVersion written(kImageVersion);
    const QString sib = m_dir.filePath(QStringLiteral("sibling"));
    QVERIFY(QDir().mkpath(sib + QStringLiteral("/real")));
    basetest::LogCatcher log;
    const qint64 chain = 1700001000000LL;
    for (int i = 0; i < 3; ++i) {
        const QString image = sib + QStringLiteral("/chain%1.bkp").arg(i);
        const QString prev = i ? sib + QStringLiteral("/chain%1.bkp").arg(i - 1) : QString();
        QVERIFY2(basetest::BackupNtfs(image, {i, i == 1 ? 3 : 1, -1, prev, chain}), qPrintable(log.Dump()));
    }
    const QString first = sib + QStringLiteral("/chain1.bkp");
    const QString real = sib + QStringLiteral("/real/chain1.bkp");
    QVERIFY(QFile::rename(first, real));
    basetest::NtfsImageSpec sibling{1, 0, -1, sib + QStringLiteral("/chain0.bkp"), 1700001000000LL};
    sibling.time = 1700001000000LL + 1500; // between the two increments
    QVERIFY2(basetest::BackupNtfs(first, sibling), qPrintable(log.Dump()));

    QList<ExtractEntry> entries;
    QList<fixtures::FileEntry> files = m_files[2].mid(0, 6);
    for (int answer = 0; answer < 2; ++answer) {
        const QString root = sib + QStringLiteral("/out%1").arg(answer);
        entries.clear();
        for (const fixtures::FileEntry& f : std::as_const(files)) {
            QVERIFY(QDir().mkpath(root + Parent(f.path)));
            entries << ExtractEntry{BaseName(f.path), int(f.inode), root + Parent(f.path)};
        }
        basetest::Answers answers;
        answers.answers << (answer ? real : QString());
        basetest::OwnNtfsExtractor engine(sib + QStringLiteral("/chain2.bkp"), entries, nullptr, basetest::AnswerNextFile,
                                &answers);
        QCOMPARE(engine.ExtractFiles(), answer == 1);
        QCOMPARE(answers.questions, QStringList{first});
        QVERIFY2(log.Has(QStringLiteral("%1 belongs to another image of the chain, not to the one %2 was made from")
                             .arg(first, sib + QStringLiteral("/chain2.bkp")),
                         1),
                 qPrintable(log.Dump()));
        if (!answer)
            continue;
        for (const fixtures::FileEntry& f : std::as_const(files))
            QVERIFY2(ReadAll(root + f.path) == Source(2, f.path), qPrintable(f.path));
    }
}

void TestNtfsExtract::deletedInIncrementWritesNothing()
{
    qint64 oldNo = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_all[0]))
        if (f.path == QLatin1String("/data/fragmented.bin"))
            oldNo = f.inode;
    QVERIFY(oldNo > 0);
    for (const fixtures::FileEntry& f : std::as_const(m_all[1]))
        if (f.inode == oldNo)
            QSKIP("the record of the deleted file was used again");
    const QString out = m_dir.filePath(QStringLiteral("deleted"));
    QVERIFY(QDir().mkpath(out));
    basetest::LogCatcher log;
    // Nothing to write is no success: the job fails, naming the file.
    QVERIFY2(!Extract(false, m_images[1], {ExtractEntry{QStringLiteral("fragmented.bin"), int(oldNo), out}}),
             qPrintable(log.Dump()));
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
    QVERIFY2(log.Contains(QStringLiteral("fragmented.bin"), 2), qPrintable(log.Dump()));
}

// A file found in an image ends the reading of that image's stream: the
// names of later records are never shown.
void TestNtfsExtract::streamReadOnlyToLastWanted()
{
    qint64 helloNo = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_files[0]))
        if (f.path == QLatin1String("/hello.txt"))
            helloNo = f.inode;
    const QString out = m_dir.filePath(QStringLiteral("early"));
    QVERIFY(QDir().mkpath(out));
    struct Names : basetest::JobWatcher {
        QStringList shown;
        void Attach(EngineJob* job) override
        {
            m_conns << QObject::connect(job, &EngineJob::sigFileName, job, [this](QString name) { shown << name; },
                                        Qt::DirectConnection);
        }
    } names;
    const bool ok = Extract(false, m_images[0], {ExtractEntry{QStringLiteral("hello.txt"), int(helloNo), out}});
    const QStringList shown = names.shown;
    QVERIFY(ok);
    QCOMPARE(ReadAll(out + QStringLiteral("/hello.txt")), Source(0, QStringLiteral("/hello.txt")));
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.contains(QStringLiteral("big-9m.bin")) && !shown.contains(QStringLiteral("bottom.txt")),
             qPrintable(shown.join(QLatin1Char(' '))));
}

int StopAtOnce(qint64, void*)
{
    return -1;
}

// A progress answer other than 0 stops the extraction as a failure.
void TestNtfsExtract::cancelFails()
{
    qint64 no = -1;
    for (const fixtures::FileEntry& f : std::as_const(m_all[0]))
        if (f.path == QLatin1String("/data/random-3m.bin"))
            no = f.inode;
    QVERIFY(no > 0);
    const QString out = m_dir.filePath(QStringLiteral("cancel"));
    QVERIFY(QDir().mkpath(out));
    basetest::LogCatcher log;
    basetest::OwnNtfsExtractor engine(m_images[0], {ExtractEntry{QStringLiteral("random-3m.bin"), int(no), out}}, StopAtOnce,
                            nullptr, nullptr);
    QVERIFY(!engine.ExtractFiles());
    QVERIFY2(log.Contains(QStringLiteral("cancel"), 2), qPrintable(log.Dump()));
}

// An image whose end record places one of its lists past the end of the
// file is refused by the explorer's scan and by the extraction, as by the
// restore: such a list would read as an empty one (an empty tree, "OK").
void TestNtfsExtract::listsOutsideTheImageRefused_data()
{
    QTest::addColumn<int>("field"); // offset of the position in the end record
    QTest::newRow("the info list") << int(offsetof(VolumeEndRecord, llMftInfoPos));
    QTest::newRow("the $MFT bitmap") << int(offsetof(VolumeEndRecord, llMftBitmapPos));
    QTest::newRow("the number list") << int(offsetof(VolumeEndRecord, llMftNumbersPos));
    QTest::newRow("the info list, in the end record") << -int(offsetof(VolumeEndRecord, llMftInfoPos));
}

void TestNtfsExtract::listsOutsideTheImageRefused()
{
    QFETCH(int, field);
    const QString image = m_dir.filePath(QStringLiteral("outside.bkp"));
    QFile::remove(image);
    QVERIFY(QFile::copy(m_images[3], image));
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 end = f.size() - kVolumeEndRecordSize;
        // Past the file, or (negative rows) at the end record itself.
        const qint64 pos = field >= 0 ? f.size() + 4096 : end;
        QVERIFY(f.seek(end + qAbs(field)));
        QCOMPARE(f.write(reinterpret_cast<const char*>(&pos), sizeof pos), qint64(sizeof pos));
    }
    TreeItem root({QStringLiteral("File Name"), QStringLiteral("File Size"), QStringLiteral("Create Time"),
                   QStringLiteral("Last Modify Time"), 5},
                  nullptr);
    ScanImage scan(image);
    QVERIFY(!scan.Scan(&root));
    QCOMPARE(scan.ErrorText(), QStringLiteral("%1 is damaged: its lists of files lie outside it.").arg(image));
    QCOMPARE(root.childCount(), 0);

    const QString out = m_dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(out));
    basetest::LogCatcher log;
    QVERIFY(!Extract(true, image, {ExtractEntry{m_files[3].first().path.section(QLatin1Char('/'), -1),
                                                int(m_files[3].first().inode), out}}));
    QVERIFY2(log.Has(QStringLiteral("Invalide image file!"), 2), qPrintable(log.Dump()));
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The root's pagefile.sys has no contents in an image and is not written; a
// file of that name in another folder is an ordinary file.
// NTFS holds 255 UTF-16 units in a name, Linux 255 bytes: a name of 100
// Chinese characters cannot be created here. It is skipped and named, every
// file around it is still written, and the job reports the failure.
void TestNtfsExtract::tooLongNameIsSkipped()
{
    const QString work = m_dir.filePath(QStringLiteral("longname"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/out")));
    const QString base = fixtures::disk(QStringLiteral("ntfs-c4096"));
    QVERIFY(!base.isEmpty());
    const QString disk = fixtures::copyTo(base, work, QStringLiteral("disk.img"));
    const fixtures::Partition part = fixtures::partition(disk, 1);
    const QString vol = work + QStringLiteral("/vol.ntfs");
    QVERIFY(fixtures::extractPartition(disk, part, vol));

    // Three files in MFT order, the one with the long name in the middle;
    // all non-resident, so its data set lies between theirs.
    const QString longName = QString(100, QChar(0x957F)) + QStringLiteral(".bin");
    QVERIFY(QFile::encodeName(longName).size() > 255 && longName.size() <= 255);
    const QStringList names{QStringLiteral("a-first.bin"), longName, QStringLiteral("z-last.bin")};
    QList<QByteArray> contents;
    for (int i = 0; i < names.size(); ++i) {
        QByteArray bytes;
        for (int k = 0; k < 6000 * (i + 3); ++k)
            bytes += char((k * 31 + i * 7) ^ (k >> 5));
        contents << bytes;
        const QString file = work + QStringLiteral("/src%1").arg(i);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        const fixtures::ToolResult cp = fixtures::run(QStringLiteral("ntfscp"), {QStringLiteral("-f"), vol, file,
                                                                                 QLatin1Char('/') + names[i]});
        QVERIFY2(cp.ok(), cp.err.constData());
    }
    {
        QFile v(vol), d(disk);
        QVERIFY(v.open(QIODevice::ReadOnly) && d.open(QIODevice::ReadWrite));
        QVERIFY(d.seek(part.start));
        QCOMPARE(d.write(v.readAll()), part.length);
    }
    // Record numbers as sleuthkit lists them.
    const fixtures::ToolResult fls = fixtures::run(QStringLiteral("fls"), {vol});
    QVERIFY(fls.ok());
    QList<ExtractEntry> entries;
    for (const QString& name : names) {
        for (const QString& line : QString::fromUtf8(fls.out).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\t') + name)) {
                ExtractEntry e;
                e.strName = name;
                e.nMftNo = line.section(QLatin1Char(' '), 1).section(QLatin1Char('-'), 0, 0).toInt();
                e.strDestFolder = work + QStringLiteral("/out");
                entries << e;
            }
        }
    }
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries[0].nMftNo < entries[1].nMftNo && entries[1].nMftNo < entries[2].nMftNo);

    qputenv("TAMSOR_DISKS", QFile::encodeName(disk));
    PlatReloadDisks();
    const QString image = work + QStringLiteral("/long.bkp");
    basetest::LogCatcher log;
    const bool backedUp = Backup(image, 0, 1, -1, QString(), 1700002000000LL);
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src));
    PlatReloadDisks();
    QVERIFY2(backedUp, qPrintable(log.Dump()));

    QVERIFY(!Extract(true, image, entries));
    QVERIFY2(log.Contains(longName + QStringLiteral(" is skipped: its name is 304 bytes long"), 2), qPrintable(log.Dump()));
    QVERIFY2(log.Has(QStringLiteral("Not extracted: %1.").arg(longName), 2), qPrintable(log.Dump()));
    QCOMPARE(QDir(work + QStringLiteral("/out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({names[0], names[2]}));
    QCOMPARE(ReadAll(work + QStringLiteral("/out/") + names[0]), contents[0]);
    QCOMPARE(ReadAll(work + QStringLiteral("/out/") + names[2]), contents[2]);

    // A file that cannot be created for another reason (a folder stands in
    // its place) is passed over the same way, its data set unread.
    const QString out2 = work + QStringLiteral("/out2");
    QVERIFY(QDir().mkpath(out2 + QLatin1Char('/') + names[0]));
    for (ExtractEntry& e : entries)
        e.strDestFolder = out2;
    basetest::LogCatcher log2;
    QVERIFY(!Extract(false, image, entries));
    QVERIFY2(log2.Contains(QStringLiteral("a-first.bin is skipped: "), 2), qPrintable(log2.Dump()));
    QVERIFY2(log2.Contains(QStringLiteral("Not extracted: "), 2) && log2.Contains(longName + QStringLiteral(", a-first.bin"), 2),
             qPrintable(log2.Dump()));
    QVERIFY(QFileInfo(out2 + QLatin1Char('/') + names[0]).isDir());
    QCOMPARE(ReadAll(out2 + QLatin1Char('/') + names[2]), contents[2]);
}

void TestNtfsExtract::pageFileWritesNothing()
{
    const QString work = m_dir.filePath(QStringLiteral("pagefile"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/out")));
    const QString disk = fixtures::copyTo(fixtures::disk(QStringLiteral("ntfs-c512")), work, QStringLiteral("pf.img"));
    QVERIFY(!disk.isEmpty());
    const fixtures::Partition p = fixtures::partition(disk, 1);
    const QString vol = work + QStringLiteral("/pf.ntfs");
    QVERIFY(fixtures::extractPartition(disk, p, vol));
    const QString data = work + QStringLiteral("/data.bin");
    {
        QFile f(data);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(300000, 0);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((quint32(i) * 7919u) >> 5); // unsigned: the product passes INT_MAX
        f.write(bytes);
    }
    for (const QString& target : {QStringLiteral("/pagefile.sys"), QStringLiteral("/dir/pagefile.sys")}) {
        fixtures::ToolResult cp = fixtures::run(QStringLiteral("ntfscp"), {QStringLiteral("-f"), vol, data, target});
        QVERIFY2(cp.ok(), cp.err);
    }
    {
        QFile d(disk);
        QFile v(vol);
        QVERIFY(d.open(QIODevice::ReadWrite) && v.open(QIODevice::ReadOnly));
        QVERIFY(d.seek(p.start));
        QCOMPARE(d.write(v.readAll()), p.length);
    }
    auto number = [&](const QString& path) {
        fixtures::ToolResult r = fixtures::run(QStringLiteral("ifind"), {QStringLiteral("-n"), path, vol});
        return r.ok() ? r.out.trimmed().toInt() : -1;
    };
    const int root = number(QStringLiteral("/pagefile.sys"));
    const int other = number(QStringLiteral("/dir/pagefile.sys"));
    QVERIFY(root > 0 && other > 0);
    qputenv("TAMSOR_DISKS", QFile::encodeName(disk));
    qputenv("TAMSOR_LETTERS", "S=0:1");
    PlatReloadDisks();
    const QString image = work + QStringLiteral("/pf.bkp");
    basetest::LogCatcher log;
    QVERIFY2(Backup(image, 0, 2, -1, QString(), 1700003000000LL), qPrintable(log.Dump()));
    const QString out = work + QStringLiteral("/out");
    QVERIFY2(Extract(false, image, {ExtractEntry{QStringLiteral("pagefile.sys"), root, out},
                                    ExtractEntry{QStringLiteral("other.sys"), other, out}}),
             qPrintable(log.Dump()));
    QVERIFY(!QFile::exists(out + QStringLiteral("/pagefile.sys")));
    QCOMPARE(ReadAll(out + QStringLiteral("/other.sys")), ReadAll(data));
    QVERIFY2(log.Contains(QStringLiteral("pagefile.sys"), 1), qPrintable(log.Dump()));
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src));
    PlatReloadDisks();
}

// A version-3 image holds no data for the extents of an attribute list: the
// file keeps its size with zeros there and a warning says so; other files are whole.
void TestNtfsExtract::version3Image()
{
    const QString v4 = m_dir.filePath(QStringLiteral("v4-for-v3.bkp"));
    const QString image = m_dir.filePath(QStringLiteral("v3.bkp"));
    basetest::LogCatcher log;
    QVERIFY2(Backup(v4, 0, 0, -1, QString(), 1700004000000LL), qPrintable(log.Dump()));
    int dropped = 0;
    QVERIFY(basetest::WriteVersion3(v4, image, &dropped));
    QVERIFY(dropped > 0);
    const QString out = m_dir.filePath(QStringLiteral("v3"));
    QVERIFY(QDir().mkpath(out));
    const QStringList paths{QStringLiteral("/frag/big-9m.bin"), QStringLiteral("/compressed/mixed.bin"),
                            QStringLiteral("/sparse/sparse-8m.bin"), QStringLiteral("/hello.txt")};
    QList<ExtractEntry> entries;
    for (const fixtures::FileEntry& f : std::as_const(m_all[2]))
        if (paths.contains(f.path))
            entries << ExtractEntry{BaseName(f.path), int(f.inode), out};
    QCOMPARE(entries.size(), paths.size());
    QVERIFY2(Extract(false, image, entries), qPrintable(log.Dump()));
    for (const QString& p : paths.mid(1))
        QVERIFY2(ReadAll(out + QLatin1Char('/') + BaseName(p)) == Source(2, p), qPrintable(p));
    const QByteArray big = ReadAll(out + QStringLiteral("/big-9m.bin"));
    const QByteArray want = Source(2, paths.first());
    QCOMPARE(big.size(), want.size());
    QVERIFY(big.startsWith(want.left(4096)));
    // The part the image lacks is zeros, and said so.
    QVERIFY(big != want);
    QVERIFY2(log.Contains(QStringLiteral("written as zeros"), 1), qPrintable(log.Dump()));
    for (qint64 at = 0; at < big.size(); at += 4096) {
        const QByteArray got = big.mid(at, 4096);
        if (got != want.mid(at, 4096))
            QVERIFY2(got == QByteArray(got.size(), 0), qPrintable(QString::number(at)));
    }
}

// The records that hold the attributes of `path` in volume `volume`, as
// ntfsinfo lists them (base record first).
static QList<quint32> RecordsOf(const QString& volume, const QString& path)
{
    QList<quint32> numbers;
    const fixtures::ToolResult r = fixtures::run(QStringLiteral("ntfsinfo"), {QStringLiteral("-F"), path, volume});
    static const QRegularExpression from(QStringLiteral("from mft record (\\d+)"));
    for (auto it = from.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const quint32 n = it.next().captured(1).toUInt();
        if (!numbers.contains(n))
            numbers << n;
    }
    return numbers;
}

static const TreeItem* ChildNamed(const TreeItem* folder, const QString& name)
{
    for (int i = 0; folder && i < folder->childCount(); ++i)
        if (folder->child(i)->data(0).toString() == name)
            return folder->child(i);
    return nullptr;
}

// A file whose name or data lie in extension records (through its attribute
// list) is described by its base record's info entry; its extension records
// are no files of their own, neither in the explorer's tree nor for extraction.
void TestNtfsExtract::fileSpreadOverRecords()
{
    QHash<QString, qint64> inode;
    for (const fixtures::FileEntry& f : std::as_const(m_all[0]))
        inode.insert(f.path, f.inode);
    const QString big = QStringLiteral("/frag/big-9m.bin");
    const QList<quint32> records = RecordsOf(m_volumes[0], big);
    QVERIFY2(records.size() > 1 && records.first() == quint32(inode.value(big)), "big-9m.bin has no attribute list");
    const quint32 base = records.first();
    const QList<quint32> extensions = records.mid(1);

    // The info list: the base record names the file, its folder and size;
    // no other entry looks like a file of that name.
    ImageFile image;
    VolumeEndRecord end;
    QVERIFY(image.Open(m_images[0], ImageOpenRead) && image.ReadEndRecord(end));
    QHash<quint32, MftInfoRecord> infos;
    QVERIFY(ReadImageMftInfoList(image, end, [&](quint32 i, const MftInfoRecord& info) {
                infos.insert(i, info);
                return true;
            }) == qint64(end.dwRecordCount));
    const MftInfoRecord b = infos.value(base);
    QCOMPARE(b.strName, QStringLiteral("big-9m.bin"));
    QCOMPARE(qint64(b.nParentRef), inode.value(QStringLiteral("/frag")));
    QCOMPARE(b.llDataSize, qint64(9) << 20);
    QVERIFY(b.llCreateTime != 0 && b.llModifyTime != 0);
    for (quint32 e : extensions) {
        QVERIFY2(infos.value(e).strName.isNull(), qPrintable(QString::number(e)));
        ScanEntry shown;
        QVERIFY(!ScanEntryFromInfo(e, infos.value(e), &shown));
    }
    image.Close();

    // The explorer's tree shows the file with its size, and the folder whose
    // name lies in an extension record with its children and times.
    TreeItem root({QStringLiteral("File Name"), QStringLiteral("File Size"), QStringLiteral("Create Time"),
                   QStringLiteral("Last Modify Time"), 5},
                  nullptr);
    ScanImage scan(m_images[0]);
    QVERIFY(scan.Scan(&root));
    const TreeItem* file = ChildNamed(ChildNamed(&root, QStringLiteral("frag")), QStringLiteral("big-9m.bin"));
    QVERIFY(file);
    QCOMPARE(file->data(1).toLongLong(), qint64(9) << 20);
    QCOMPARE(quint32(file->data(4).toInt()), base);
    const TreeItem* fill = ChildNamed(&root, QStringLiteral("fill"));
    QVERIFY(fill);
    QVERIFY2(RecordsOf(m_volumes[0], QStringLiteral("/fill")).size() > 1, "/fill has no attribute list");
    int below = 0;
    for (const fixtures::FileEntry& f : std::as_const(m_all[0]))
        if (f.path.section(QLatin1Char('/'), 0, -2) == QLatin1String("/fill"))
            ++below;
    QVERIFY(below > 0);
    QCOMPARE(fill->childCount(), below);
    QVERIFY(fill->data(2).toLongLong() != 0 && fill->data(3).toLongLong() != 0);

    // Extraction by the base record gives the file; an extension record's
    // number is no file and fails, naming it.
    const QString out = m_dir.filePath(QStringLiteral("spread"));
    QVERIFY(QDir().mkpath(out));
    basetest::LogCatcher log;
    QVERIFY2(Extract(true, m_images[0], {ExtractEntry{QStringLiteral("big-9m.bin"), int(base), out}}),
             qPrintable(log.Dump()));
    QVERIFY(ReadAll(out + QStringLiteral("/big-9m.bin")) == Source(0, big));
    for (quint32 e : extensions) {
        const QString name = QStringLiteral("part-%1.bin").arg(e);
        QVERIFY2(!Extract(true, m_images[0], {ExtractEntry{name, int(e), out}}), qPrintable(name));
        QVERIFY2(log.Contains(name, 2), qPrintable(log.Dump()));
        QVERIFY(!QFile::exists(out + QLatin1Char('/') + name));
    }
    // Asked together with its file, an extension record still fails alone.
    QVERIFY(!Extract(false, m_images[0],
                     {ExtractEntry{QStringLiteral("big-9m.bin"), int(base), out},
                      ExtractEntry{QStringLiteral("part.bin"), int(extensions.first()), out}}));
    QVERIFY(ReadAll(out + QStringLiteral("/big-9m.bin")) == Source(0, big));
    QVERIFY(!QFile::exists(out + QStringLiteral("/part.bin")));
}

// An image whose partition record names a file system other than NTFS or
// FAT32 is neither restored nor browsed.
void TestNtfsExtract::jobObjectRefusesOtherFileSystems_data()
{
    QTest::addColumn<int>("fsType");
    QTest::addColumn<bool>("extract");
    QTest::addColumn<QString>("message");
    QTest::newRow("restore FAT16") << 2 << false << "neither NTFS nor FAT32";
    QTest::newRow("restore other") << 0 << false << "neither NTFS nor FAT32";
    QTest::newRow("extract FAT32") << 3 << true << "does not hold an NTFS partition";
}

void TestNtfsExtract::jobObjectRefusesOtherFileSystems()
{
    QFETCH(int, fsType);
    QFETCH(bool, extract);
    QFETCH(QString, message);
    // The NTFS source is backed up with a partition record that says otherwise.
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src));
    qputenv("TAMSOR_LETTERS", "S=0:1");
    PlatReloadDisks();
    const QString image = m_dir.filePath(QStringLiteral("fs%1.bkp").arg(fsType));
    if (!QFile::exists(image))
        QVERIFY(Backup(image, 0, 1, -1, QString(), 1700002000000LL, fsType));
    const QString out = m_dir.filePath(QStringLiteral("fs%1").arg(fsType));
    QVERIFY(QDir().mkpath(out));
    const QByteArray before = ReadAll(m_src);
    QStringList texts;
    basetest::TestCore core;
    QObject::connect(&core, &BackupCore::sigLogText, &core, [&](QString t, int level) {
        if (level == 2)
            texts << t;
    });
    if (extract)
        QVERIFY(!core.ExtractFiles(image, {ExtractEntry{QStringLiteral("hello.txt"), 40, out}}));
    else
        QVERIFY(!core.DoRestore(image, QStringLiteral("S:"), false, {}));
    QVERIFY2(texts.join(QLatin1Char('\n')).contains(message), qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
    QVERIFY(ReadAll(m_src) == before);
}

QTEST_GUILESS_MAIN(TestNtfsExtract)
#include "tst_ntfsextract.moc"
