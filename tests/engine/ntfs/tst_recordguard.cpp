// Records a restore would write unreadable are refused before the format.
// Images of a real volume (FAST, NORMAL, HIGH) get one record edited each,
// its fix-ups and its check value recomputed, as a damaged source volume or
// an edited image would give them: sizes out of order, a name or an index
// entry past its place, a run list outside the volume or out of step with
// its VCNs, an $MFT too short for its records. Each restore must fail with
// the record and the damage named, before the target is formatted (the
// target disk stays byte for byte as it was), and the extraction of the same
// record must fail with the same words. A folder's index block damaged on
// the source is found the same way once its data set is decoded, and a
// backup of a source volume holding such a record warns about it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "base_helpers.h"
#include "engine/backupcore.h"
#include "engine/enginejob.h"
#include "engine/ntfs/extractentry.h"
#include "engine/ntfs/ntfsextract.h"
#include "engine/ntfs/ntfsrestore.h"
#include "fixtures.h"
#include "ntfsrestore_helpers.h"
#include "ntfsvolume_fixture.h"
#include "platform.h"
#include "recordedit_helpers.h"
#include "skip.h"

using namespace ntfs;

namespace {

constexpr qint64 kChain = 1700003300000LL;

struct Outcome {
    bool ok = false;
    bool formatted = false;
    bool targetUnchanged = false;
    QString log;
};

} // namespace

class TstRecordGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editedRecord_data();
    void editedRecord();
    void damagedIndexBlock();
    void backupWarns();

private:
    // Restores `image` onto T:; extracts record `number` from it.
    Outcome Restore(const QString& image);
    bool Extract(const QString& image, int number, const QString& name, QString* log);
    int Inode(const QString& path) const;

    QTemporaryDir m_tmp;
    QString m_src, m_dst, m_pristine;
    fixtures::Partition m_sp;
    QMap<int, QString> m_images; // by level
    QList<fixtures::FileEntry> m_files;
};

void TstRecordGuard::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_tmp.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    ntfsrestoretest::Disks disks;
    if (!ntfsrestoretest::SetUp(m_tmp.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"),
                                &disks))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    m_pristine = fixtures::disk(QStringLiteral("ntfs-c4096"));
    m_src = disks.src;
    m_dst = disks.dst;
    m_sp = disks.sp;
    m_files = fixtures::entries(m_src, 1);
    for (int level : {1, 2, 3}) {
        basetest::LogCatcher log;
        const QString dir = m_tmp.filePath(QStringLiteral("level%1").arg(level));
        QDir().mkpath(dir);
        m_images[level] = dir + QStringLiteral("/full.bkp");
        QVERIFY2(basetest::BackupNtfs(m_images[level], {0, level, -1, QString(), kChain}), qPrintable(log.Dump()));
        // A sound volume gives no warning.
        QVERIFY2(!log.Contains(QStringLiteral("A restore of this image will refuse it")), qPrintable(log.Dump()));
    }
}

int TstRecordGuard::Inode(const QString& path) const
{
    for (const fixtures::FileEntry& f : m_files)
        if (f.path == path)
            return int(f.inode);
    return -1;
}

Outcome TstRecordGuard::Restore(const QString& image)
{
    Outcome o;
    const QByteArray before = fixtures::sha256OfRange(m_dst, 0, QFileInfo(m_dst).size());
    basetest::LogCatcher log;
    {
        basetest::OwnNtfsRestore r(image, QStringLiteral("T:"), nullptr, nullptr, false, nullptr);
        o.ok = r.RestorePartition();
    }
    o.formatted = log.states.contains(QStringLiteral("Format Partition ..."));
    o.targetUnchanged = fixtures::sha256OfRange(m_dst, 0, QFileInfo(m_dst).size()) == before;
    o.log = log.Dump();
    return o;
}

bool TstRecordGuard::Extract(const QString& image, int number, const QString& name, QString* log)
{
    const QString out = m_tmp.filePath(QStringLiteral("out"));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    basetest::LogCatcher catcher;
    bool ok;
    {
        basetest::OwnNtfsExtractor e(image, {ExtractEntry{name, number, out}}, nullptr, nullptr, nullptr);
        ok = e.ExtractFiles();
    }
    *log = catcher.Dump();
    return ok;
}

void TstRecordGuard::editedRecord_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("path"); // the record's file; "$MFT" for record 0
    QTest::addColumn<QString>("edit"); // recordedit::Apply
    QTest::addColumn<QString>("damage"); // what the refusal says (%1: the record)
    const QString big = QStringLiteral("/data/random-1m.bin");
    const char* levels[] = {"", "FAST", "NORMAL", "HIGH"};
    // What the attacks on the image showed, at every level.
    for (int level : {1, 2, 3}) {
        QTest::addRow("%s: $MFT's real and initialized size halved", levels[level])
            << level << "$MFT" << "mft data halved" << "The $DATA of MFT record 0 is damaged: it holds";
        QTest::addRow("%s: a file's real size 2^40", levels[level])
            << level << big << "data size 2^40"
            << "The $DATA of MFT record %1 is damaged: its real size 1099511627776 passes its allocated size 1048576!";
        QTest::addRow("%s: a name past its attribute", levels[level])
            << level << big << "name past value" << "The $FILE_NAME of MFT record %1 is damaged: its name of";
    }
    // Every other rule, each at one level.
    QTest::newRow("FAST: initialized past real") << 1 << "/data/fragmented.bin" << "initialized past data"
                                                 << "The $DATA of MFT record %1 is damaged: its initialized size";
    QTest::newRow("NORMAL: allocated not whole clusters") << 2 << big << "allocated odd"
                                                          << "is not a whole number of clusters";
    QTest::newRow("HIGH: highest VCN past allocated") << 3 << big << "highest past allocated" << "its highest VCN";
    QTest::newRow("FAST: run past the volume") << 1 << big << "run past volume" << "past the volume's";
    QTest::newRow("NORMAL: runs out of step with the VCNs") << 2 << big << "highest lowered"
                                                            << "its run list maps 256 clusters, its VCNs 0 to 253";
    QTest::newRow("HIGH: empty name") << 3 << "/hello.txt" << "empty name"
                                      << "The $FILE_NAME of MFT record %1 is damaged: its name is empty";
    QTest::newRow("FAST: short standard information") << 1 << "/hello.txt" << "short si"
                                                      << "The $STANDARD_INFORMATION of MFT record %1 is damaged";
    QTest::newRow("NORMAL: attribute past the record") << 2 << "/hello.txt" << "attribute long"
                                                       << "MFT record %1 is damaged: attribute of";
    QTest::newRow("HIGH: $MFT bitmap short of its records") << 3 << "$MFT" << "mft bitmap short"
                                                            << "The $BITMAP of MFT record 0 is damaged: it covers";
    QTest::newRow("FAST: index entry past its buffer") << 1 << "/dir" << "index entry long"
                                                       << "The $INDEX_ROOT:$I30 of MFT record %1 is damaged: its index";
    QTest::newRow("NORMAL: index key name past its entry")
        << 2 << "/dir" << "index key name" << "The $INDEX_ROOT:$I30 of MFT record %1 is damaged: the name of";
}

void TstRecordGuard::editedRecord()
{
    QFETCH(int, level);
    QFETCH(QString, path);
    QFETCH(QString, edit);
    QFETCH(QString, damage);
    const int number = path == QLatin1String("$MFT") ? 0 : Inode(path);
    QVERIFY2(number >= 0, qPrintable(path));
    const QString expected = damage.contains(QLatin1String("%1")) ? damage.arg(number) : damage;
    const QString image = m_tmp.filePath(QStringLiteral("case.bkp"));
    QFile::remove(image);
    QVERIFY(QFile::copy(m_images[level], image));
    QString why;
    QVERIFY2(recordedit::EditImageRecord(image, quint32(number), edit, &why), qPrintable(why));

    const Outcome o = Restore(image);
    QVERIFY2(!o.ok, qPrintable(o.log));
    QVERIFY2(!o.formatted, qPrintable(o.log));
    QVERIFY2(o.targetUnchanged, qPrintable(o.log));
    QVERIFY2(o.log.contains(expected), qPrintable(expected + QLatin1Char('\n') + o.log));
    // The check values all hold: only the record's own rules found it.
    QVERIFY2(!o.log.contains(QLatin1String("Image damaged")), qPrintable(o.log));

    QString log;
    const QString name = path == QLatin1String("$MFT") ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QVERIFY2(!Extract(image, number, name, &log), qPrintable(log));
    QVERIFY2(log.contains(expected), qPrintable(expected + QLatin1Char('\n') + log));
    QFile::remove(image);
}

// A block of a folder's index, damaged on the source: the image holds it in
// a data set, whose decoding on the workers finds it before the format.
void TstRecordGuard::damagedIndexBlock()
{
    const QString disk = m_tmp.filePath(QStringLiteral("src-index.img"));
    QFile::remove(disk);
    QVERIFY(QFile::copy(m_pristine, disk));
    const int folder = Inode(QStringLiteral("/many"));
    QVERIFY(folder > 0);
    ntfsvol::Mft mft;
    QVERIFY2(ntfsvol::LoadMft(disk, &mft, m_sp.start), qPrintable(mft.error));
    FileRecord fr = mft.Record(folder);
    Attribute alloc;
    QVERIFY(FindAttribute(fr, kAttrIndexAllocation, QStringLiteral("$I30"), &alloc));
    QVector<RunPair> runs;
    QVERIFY(DecodeRunList(alloc, RunListTolerance::Strict, runs, quint32(folder)) && !runs.isEmpty());
    const qint64 cs = mft.boot.clusterSize;
    const qint64 at = m_sp.start + runs.first().lcn * cs;
    QByteArray block = basetest::ReadDisk(disk, at, 4096);
    QVERIFY(block.startsWith("INDX"));
    uchar* b = reinterpret_cast<uchar*>(block.data());
    QVERIFY(ApplyFixups(b, 4096));
    IndexBlock ib;
    QVERIFY(ParseIndexBlock(b, 4096, &ib));
    PutLe16(b + ib::Header + ib.header.entriesOffset + ie::Length, quint16(ib.header.indexLength + 64));
    QVERIFY(RemoveFixups(b, 4096));
    {
        QFile f(disk);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(block) == block.size());
    }
    qputenv("TAMSOR_DISKS", QFile::encodeName(disk + QLatin1Char(':') + m_dst));
    PlatReloadDisks();
    const QString image = m_tmp.filePath(QStringLiteral("index/full.bkp"));
    QDir().mkpath(QFileInfo(image).path());
    basetest::LogCatcher log;
    const bool made = basetest::BackupNtfs(image, {0, 2, -1, QString(), kChain});
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src + QLatin1Char(':') + m_dst));
    PlatReloadDisks();
    QVERIFY2(made, qPrintable(log.Dump()));

    const QString expected =
        QStringLiteral("The $INDEX_ALLOCATION:$I30 of MFT record %1 is damaged: its block 0: its index is broken").arg(folder);
    const Outcome o = Restore(image);
    QVERIFY2(!o.ok && !o.formatted && o.targetUnchanged, qPrintable(o.log));
    QVERIFY2(o.log.contains(expected), qPrintable(expected + QLatin1Char('\n') + o.log));
    QString extracted;
    QVERIFY2(!Extract(image, folder, QStringLiteral("many"), &extracted), qPrintable(extracted));
    QVERIFY2(extracted.contains(expected), qPrintable(expected + QLatin1Char('\n') + extracted));
    QFile::remove(disk);
}

// A source volume that already holds such a record: the backup says so,
// naming the record, and the image it makes is refused like the others.
void TstRecordGuard::backupWarns()
{
    const QString disk = m_tmp.filePath(QStringLiteral("src-damaged.img"));
    QFile::remove(disk);
    QVERIFY(QFile::copy(m_pristine, disk));
    const int number = Inode(QStringLiteral("/data/random-1m.bin"));
    QString why;
    QVERIFY2(recordedit::EditVolumeRecord(disk, m_sp.start, quint32(number), QStringLiteral("data size 2^40"), &why),
             qPrintable(why));
    // ntfsfix sees nothing wrong with it.
    const QString vol = m_tmp.filePath(QStringLiteral("damaged.ntfs"));
    QVERIFY(fixtures::extractPartition(disk, m_sp, vol));
    QVERIFY(fixtures::run(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), vol}).ok());
    QFile::remove(vol);

    qputenv("TAMSOR_DISKS", QFile::encodeName(disk + QLatin1Char(':') + m_dst));
    PlatReloadDisks();
    const QString image = m_tmp.filePath(QStringLiteral("warned/full.bkp"));
    QDir().mkpath(QFileInfo(image).path());
    basetest::LogCatcher log;
    const bool made = basetest::BackupNtfs(image, {0, 1, -1, QString(), kChain});
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src + QLatin1Char(':') + m_dst));
    PlatReloadDisks();
    QVERIFY2(made, qPrintable(log.Dump()));
    const QString damage =
        QStringLiteral("The $DATA of MFT record %1 is damaged: its real size 1099511627776 passes its allocated size")
            .arg(number);
    int warned = 0, named = 0;
    for (const basetest::LogLine& l : std::as_const(log.lines)) {
        named += l.text.contains(damage) ? 1 : 0;
        warned += l.level == LOG_WARNING && l.text.contains(damage)
                && l.text.contains(QLatin1String("A restore of this image will refuse it"))
            ? 1
            : 0;
    }
    // Once, as a warning: the backup itself succeeds.
    QCOMPARE(warned, 1);
    QCOMPARE(named, 1);

    const Outcome o = Restore(image);
    QVERIFY2(!o.ok && !o.formatted && o.targetUnchanged, qPrintable(o.log));
    QVERIFY2(o.log.contains(damage), qPrintable(o.log));
    QFile::remove(disk);
}

QTEST_GUILESS_MAIN(TstRecordGuard)
#include "tst_recordguard.moc"
