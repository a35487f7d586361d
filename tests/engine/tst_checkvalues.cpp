// Check values of the image format: single-byte changes of small NTFS and
// FAT32 images (two compression levels each, one of them split into several
// volumes) are restored in-process through BackupCore onto a copy of a blank
// target disk. Judged: no changed image restores with success (when one
// does, its files must equal the source's, by ntfscat / mtype); a change
// anywhere is found before the format and leaves the target as it was (read
// for a spread of the changes: hashing the disk is the slow part). A changed first
// disk sector with /RESTOREMBR is refused before anything is written, and an
// image without check values (version 4) still restores.
//
// TAMSOR_CHECKVALUE_SAMPLES=N takes about N positions per region kind
// instead of the default (larger runs take longer).

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "base_helpers.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "fat_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "skip.h"

namespace {

constexpr qint64 kSplit = 700000;

struct Image {
    QString name;
    bool ntfs = true;
    QString first;
    QStringList volumes; // paths, in order
};

struct RunResult {
    bool ok = false;
    QStringList errors; // error-level lines
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool XorByte(const QString& path, qint64 at, quint8 mask)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at))
        return false;
    char c;
    if (f.read(&c, 1) != 1 || !f.seek(at))
        return false;
    c = char(quint8(c) ^ mask);
    return f.write(&c, 1) == 1;
}

VolumeEndRecord EndOf(const QByteArray& vol)
{
    VolumeEndRecord e;
    std::memcpy(&e, vol.constData() + vol.size() - kVolumeEndRecordSize, kVolumeEndRecordSize);
    return e;
}

// Up to `count` offsets spread over [from, to), every one when they are fewer.
QList<qint64> Spread(qint64 from, qint64 to, int count, QRandomGenerator& rng)
{
    QList<qint64> out;
    const qint64 n = to - from;
    if (n <= 0)
        return out;
    if (n <= count) {
        for (qint64 i = from; i < to; ++i)
            out << i;
        return out;
    }
    const double step = double(n) / count;
    for (int i = 0; i < count; ++i)
        out << from + qint64(i * step) + qint64(rng.bounded(quint32(std::max(1.0, step))));
    return out;
}

} // namespace

class TstCheckValues : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void byteChanges_data();
    void byteChanges();
    void firstSector_data();
    void firstSector();
    void version4Restores_data();
    void version4Restores();
    void extraction();

private:
    RunResult Restore(const Image& img, bool restoreMbr);
    bool SourceMatches(const Image& img, QString* why);
    void UseTarget(bool ntfs);
    Image MakeImage(bool ntfs, int level, qint64 split, const QString& name, const QByteArray& mbr = QByteArray());

    QTemporaryDir m_tmp;
    QString m_tools;
    QString m_ntfsSrc, m_fatSrc;
    QString m_ntfsTarget, m_fatTarget;
    fixtures::Partition m_ntfsPart, m_fatPart;
    QList<Image> m_images;
};

void TstCheckValues::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_tmp.setAutoRemove(!qEnvironmentVariableIsSet("TAMSOR_KEEP"));
    fattest::SetMtoolsEnvironment();
    m_tools = fattest::MakeToolDir(m_tmp.filePath(QStringLiteral("tools")), true);
    QVERIFY(!m_tools.isEmpty());
    qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(m_tools));
    m_ntfsSrc = fixtures::disk(QStringLiteral("ntfs-c4096"));
    m_fatSrc = fixtures::disk(QStringLiteral("fat-c512"));
    const QString ntfsDst = fixtures::disk(QStringLiteral("blank-same-ntfs-c4096"));
    const QString fatDst = fixtures::disk(QStringLiteral("blank-same-fat-c512"));
    if (m_ntfsSrc.isEmpty() || m_fatSrc.isEmpty() || ntfsDst.isEmpty() || fatDst.isEmpty())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    m_ntfsTarget = fixtures::copyTo(ntfsDst, m_tmp.path(), QStringLiteral("ntfs-target.img"));
    m_fatTarget = fixtures::copyTo(fatDst, m_tmp.path(), QStringLiteral("fat-target.img"));
    QVERIFY(!m_ntfsTarget.isEmpty() && !m_fatTarget.isEmpty());
    m_ntfsPart = fixtures::partition(m_ntfsTarget, 1);
    m_fatPart = fixtures::partition(m_fatTarget, 1);

    // Fast and one other level of each file system; one of each is split.
    m_images << MakeImage(true, 1, -1, QStringLiteral("ntfs-fast")) << MakeImage(true, 2, kSplit, QStringLiteral("ntfs-normal"))
             << MakeImage(false, 1, kSplit / 4, QStringLiteral("fat-fast")) << MakeImage(false, 0, -1, QStringLiteral("fat-store"));
    for (const Image& img : std::as_const(m_images)) {
        QVERIFY2(!img.volumes.isEmpty(), qPrintable(img.name));
        ImageFile f;
        ImageRecords r;
        QCOMPARE(f.OpenFirstVolume(img.first, r), VolumeCheck::Ok);
        QCOMPARE(r.header.wVersion, kImageVersion);
        // The pristine image restores, and the restore is judged by the tools.
        const RunResult run = Restore(img, false);
        QVERIFY2(run.ok, qPrintable(img.name + QLatin1Char(' ') + run.errors.join(QLatin1Char('\n'))));
        QString why;
        QVERIFY2(SourceMatches(img, &why), qPrintable(img.name + QLatin1Char(' ') + why));
    }
}

Image TstCheckValues::MakeImage(bool ntfs, int level, qint64 split, const QString& name, const QByteArray& mbr)
{
    Image img;
    img.name = name;
    img.ntfs = ntfs;
    const QString dir = m_tmp.filePath(name);
    QDir().mkpath(dir);
    img.first = QDir(dir).filePath(QStringLiteral("img.bkp"));
    fattest::UseDisks({ntfs ? m_ntfsSrc : m_fatSrc}, QStringLiteral("S=0:1"));
    bool ok;
    if (ntfs) {
        basetest::NtfsImageSpec spec{0, level, split, QString(), 1700000400000LL};
        if (!mbr.isEmpty())
            spec.mbr = mbr;
        ok = basetest::BackupNtfs(img.first, spec);
    } else {
        ok = fattest::Backup(QStringLiteral("S:"), img.first, level, split, nullptr, mbr);
    }
    if (!ok)
        return img;
    for (int i = 0; QFile::exists(VolumePath(img.first, i)); ++i)
        img.volumes << VolumePath(img.first, i);
    return img;
}

void TstCheckValues::UseTarget(bool ntfs)
{
    fattest::UseDisks({ntfs ? m_ntfsTarget : m_fatTarget}, QStringLiteral("T=0:1"));
}

RunResult TstCheckValues::Restore(const Image& img, bool restoreMbr)
{
    UseTarget(img.ntfs);
    RunResult r;
    basetest::TestCore core;
    auto keep = [&r](QString text, int level) {
        if (level >= LOG_ERROR)
            r.errors << text;
    };
    const auto c1 = QObject::connect(&core, &BackupCore::sigLogText, &core, keep, Qt::DirectConnection);
    r.ok = core.DoRestore(img.first, QStringLiteral("T:"), restoreMbr, {});
    QObject::disconnect(c1);
    return r;
}

bool TstCheckValues::SourceMatches(const Image& img, QString* why)
{
    const QString src = img.ntfs ? m_ntfsSrc : m_fatSrc;
    const QString fs = img.ntfs ? QStringLiteral("ntfs") : QStringLiteral("fat32");
    const QString bare = m_tmp.filePath(QStringLiteral("restored.vol"));
    QFile::remove(bare);
    if (!fixtures::extractPartition(img.ntfs ? m_ntfsTarget : m_fatTarget, img.ntfs ? m_ntfsPart : m_fatPart, bare)) {
        *why = QStringLiteral("cannot extract the target partition");
        return false;
    }
    const QStringList diff = fixtures::compareContents(bare, fs, fixtures::entries(src, 1));
    QString report;
    const bool sound = fixtures::checkVolume(bare, fs, &report);
    *why = diff.join(QLatin1Char('\n')) + report;
    return diff.isEmpty() && sound;
}

void TstCheckValues::byteChanges_data()
{
    QTest::addColumn<int>("image");
    for (int i = 0; i < 4; ++i)
        QTest::newRow(qPrintable(QStringLiteral("image-%1").arg(i))) << i;
}

// Every byte of each volume's header, records and end record (or a spread of
// them where there are many), and a spread over the body: records, frame
// headers, boot block and stored data alike.
void TstCheckValues::byteChanges()
{
    QFETCH(int, image);
    QVERIFY(image < m_images.size());
    const Image& img = m_images[image];
    const int samples = qEnvironmentVariableIsSet("TAMSOR_CHECKVALUE_SAMPLES")
        ? qEnvironmentVariableIntValue("TAMSOR_CHECKVALUE_SAMPLES") : (img.ntfs ? 40 : 150);
    QRandomGenerator rng(quint32(image + 1));
    const QString target = img.ntfs ? m_ntfsTarget : m_fatTarget;
    const fixtures::Partition part = img.ntfs ? m_ntfsPart : m_fatPart;
    const qint64 targetSize = QFileInfo(target).size();

    struct Case {
        int volume;
        qint64 at;
        bool guarded; // found before the target is touched
    };
    QList<Case> cases;
    for (int v = 0; v < img.volumes.size(); ++v) {
        const QByteArray bytes = ReadAll(img.volumes[v]);
        QVERIFY(bytes.size() > kVolumeEndRecordSize);
        const VolumeEndRecord end = EndOf(bytes);
        const qint64 endPos = bytes.size() - kVolumeEndRecordSize;
        // In front of the body: header and (volume 0) records, bitmap,
        // info and number lists, FAT32 boot area.
        const qint64 body = end.llBodyPos;
        for (qint64 at : Spread(0, body, samples * 10, rng))
            cases << Case{v, at, true};
        for (qint64 at = endPos; at < bytes.size(); ++at)
            cases << Case{v, at, true};
        qint64 bodyEnd = endPos;
        if (img.ntfs && v == 0 && end.llMftNumbersPos > body) {
            // Lists stored behind the record stream.
            for (qint64 at : Spread(end.llMftInfoPos, endPos, samples * 10, rng))
                cases << Case{v, at, true};
            bodyEnd = end.llMftInfoPos;
        }
        // Both read the whole stream and every data set before they format.
        for (qint64 at : Spread(body, bodyEnd, samples, rng))
            cases << Case{v, at, true};
    }

    const QByteArray targetSha = fixtures::sha256OfRange(target, 0, targetSize);
    int guardedChecked = 0;
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const quint8 mask = quint8(1u << (i % 8)) | (i % 3 == 0 ? quint8(0x80) : quint8(0));
        QVERIFY(XorByte(img.volumes[c.volume], c.at, mask));
        QByteArray before;
        // Whether the target stays untouched is read for a spread of cases:
        // a hash of the disk is the slow part.
        const bool judgeTarget = c.guarded && (i % 29 == 0);
        if (judgeTarget)
            before = fixtures::sha256OfRange(target, 0, targetSize);
        const RunResult r = Restore(img, false);
        QVERIFY(XorByte(img.volumes[c.volume], c.at, mask));
        const QString what = QStringLiteral("%1: volume %2 byte %3 ^ 0x%4")
                                 .arg(img.name).arg(c.volume).arg(c.at).arg(mask, 2, 16, QLatin1Char('0'));
        if (r.ok) {
            QString why;
            QVERIFY2(SourceMatches(img, &why),
                     qPrintable(what + QStringLiteral(": restored with success to other files\n") + why));
            QFAIL(qPrintable(what + QStringLiteral(": a changed image restored with success")));
        }
        QVERIFY2(!r.errors.isEmpty(), qPrintable(what + QStringLiteral(": failed without an error")));
        if (judgeTarget) {
            ++guardedChecked;
            QVERIFY2(fixtures::sha256OfRange(target, 0, targetSize) == before,
                     qPrintable(what + QStringLiteral(": the target was written")));
        }
    }
    Q_UNUSED(targetSha);
    qInfo("%s: %d single-byte changes, all refused (%d checked for an untouched target)", qPrintable(img.name),
          int(cases.size()), guardedChecked);
}

void TstCheckValues::firstSector_data()
{
    QTest::addColumn<bool>("ntfs");
    QTest::newRow("ntfs") << true;
    QTest::newRow("fat32") << false;
}

// The stored first disk sector is part of the partition record: a change
// there stops the restore before the target, or sector 0, is written.
void TstCheckValues::firstSector()
{
    QFETCH(bool, ntfs);
    QByteArray mbr(512, '\0');
    for (int i = 0; i < 446; ++i)
        mbr[i] = char(0x40 + (i * 7) % 61);
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    const Image img = MakeImage(ntfs, 1, -1, ntfs ? QStringLiteral("mbr-ntfs") : QStringLiteral("mbr-fat"), mbr);
    QVERIFY(!img.volumes.isEmpty());
    const QByteArray vol = ReadAll(img.first);
    const int at = vol.indexOf(mbr.left(446));
    QVERIFY(at > 0);

    const QString target = ntfs ? m_ntfsTarget : m_fatTarget;
    const qint64 size = QFileInfo(target).size();
    const QByteArray sector0 = basetest::ReadDisk(target, 0, 512);
    for (int offset : {0, 100, 445, 510}) {
        QVERIFY(XorByte(img.first, at + offset, 0x01));
        const QByteArray whole = fixtures::sha256OfRange(target, 0, size);
        const RunResult r = Restore(img, true);
        QVERIFY(XorByte(img.first, at + offset, 0x01));
        QVERIFY2(!r.ok, qPrintable(QStringLiteral("sector byte %1 changed, restore succeeded").arg(offset)));
        QVERIFY2(r.errors.join(QLatin1Char('\n')).contains(QLatin1String("Image damaged: check value mismatch in ")),
                 qPrintable(r.errors.join(QLatin1Char('\n'))));
        QCOMPARE(basetest::ReadDisk(target, 0, 512), sector0);
        QCOMPARE(fixtures::sha256OfRange(target, 0, size), whole);
    }
    // The unchanged image writes the stored sector's boot code.
    const RunResult good = Restore(img, true);
    QVERIFY2(good.ok, qPrintable(good.errors.join(QLatin1Char('\n'))));
    QCOMPARE(basetest::ReadDisk(target, 0, 440), mbr.left(440));
    QVERIFY(basetest::ReadDisk(target, 0, 512) != sector0);
    // Put the blank target's first sector back for the other cases.
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadWrite) && t.seek(0) && t.write(sector0) == 512);
}

void TstCheckValues::version4Restores_data()
{
    QTest::addColumn<bool>("ntfs");
    QTest::addColumn<int>("level");
    QTest::newRow("ntfs-fast") << true << 1;
    QTest::newRow("fat32-normal") << false << 2;
}

// Images without check values (written as version 4) keep restoring.
void TstCheckValues::version4Restores()
{
    QFETCH(bool, ntfs);
    QFETCH(int, level);
    qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
    const Image img = MakeImage(ntfs, level, ntfs ? kSplit : kSplit / 4, QStringLiteral("v4-%1").arg(ntfs ? "ntfs" : "fat"));
    qunsetenv("TAMSOR_TEST_IMAGE_VERSION");
    QVERIFY(img.volumes.size() >= 2);
    ImageFile f;
    ImageRecords rec;
    QCOMPARE(f.OpenFirstVolume(img.first, rec), VolumeCheck::Ok);
    QCOMPARE(int(rec.header.wVersion), 4);
    QVERIFY(!f.Checked());
    const RunResult r = Restore(img, false);
    QVERIFY2(r.ok, qPrintable(r.errors.join(QLatin1Char('\n'))));
    QString why;
    QVERIFY2(SourceMatches(img, &why), qPrintable(why));
}

// Extraction reads the record stream and the data sets of the files it is
// asked for: a checked image gives them back whole, and a changed byte of a
// stored file (or of its record) fails the extraction with the damage named.
void TstCheckValues::extraction()
{
    const Image& img = m_images[0];
    QVERIFY(img.ntfs);
    QHash<QString, QByteArray> expected;
    QList<ExtractEntry> entries;
    const QString out = m_tmp.filePath(QStringLiteral("extract"));
    for (const fixtures::FileEntry& f : fixtures::entries(m_ntfsSrc, 1)) {
        const QString name = f.path.mid(f.path.lastIndexOf(QLatin1Char('/')) + 1);
        if (f.kind != QLatin1String("file") || f.path.startsWith(QLatin1String("/many/")) || expected.contains(name))
            continue;
        expected.insert(name, f.sha256);
        entries << ExtractEntry{name, int(f.inode), out};
    }
    QVERIFY(entries.size() >= 5);
    auto extract = [&](QStringList* errors) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        basetest::TestCore core;
        QObject::connect(&core, &BackupCore::sigLogText, &core, [&](QString text, int level) {
            if (level >= LOG_ERROR)
                *errors << text;
        }, Qt::DirectConnection);
        const bool ok = core.ExtractFiles(img.first, entries);
        return ok;
    };
    QStringList errors;
    QVERIFY2(extract(&errors), qPrintable(errors.join(QLatin1Char('\n'))));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QFile f(QDir(out).filePath(it.key()));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(it.key()));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex(), it.value());
    }
    // The bytes of the 1 MiB random file are stored as they are (nothing to
    // compress): change one in the middle of its stored run.
    const QByteArray vol = ReadAll(img.first);
    QByteArray source;
    {
        QFile f(QDir(out).filePath(QStringLiteral("random-1m.bin")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        source = f.read(4096).mid(2048, 64);
    }
    const int at = vol.indexOf(source);
    QVERIFY2(at > 0, "the random file's bytes are not stored as they are");
    QVERIFY(XorByte(img.first, at, 0x04));
    errors.clear();
    const bool ok = extract(&errors);
    QVERIFY(XorByte(img.first, at, 0x04));
    QVERIFY2(!ok, "a changed data byte was extracted with success");
    QVERIFY2(errors.join(QLatin1Char('\n')).contains(QStringLiteral("Image damaged: check value mismatch in %1 at offset ").arg(img.first)),
             qPrintable(errors.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TstCheckValues)
#include "tst_checkvalues.moc"
