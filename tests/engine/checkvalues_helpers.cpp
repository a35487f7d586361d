// Shared by the check-value tests: the source and target disks of one file
// system, the backup and in-process restore, and the cases themselves.

#include "checkvalues_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QtTest>
#include <cstring>

#include "base_helpers.h"
#include "engine/backupcore.h"
#include "engine/enginejob.h"
#include "engine/image/imagefile.h"
#include "fat_helpers.h"
#include "platform.h"

namespace checkvaluetest {

namespace {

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

bool Bench::SetUp()
{
    if (!m_tmp.isValid())
        return false;
    m_tmp.setAutoRemove(!qEnvironmentVariableIsSet("TAMSOR_KEEP"));
    fattest::SetMtoolsEnvironment();
    const QString tools = fattest::MakeToolDir(m_tmp.filePath(QStringLiteral("tools")), true);
    if (tools.isEmpty())
        return false;
    qputenv("TAMSOR_TOOL_DIR", QFile::encodeName(tools));
    m_src = fixtures::disk(m_ntfs ? QStringLiteral("ntfs-c4096") : QStringLiteral("fat-c512"));
    const QString blank = fixtures::disk(m_ntfs ? QStringLiteral("blank-same-ntfs-c4096") : QStringLiteral("blank-same-fat-c512"));
    if (m_src.isEmpty() || blank.isEmpty())
        return false;
    m_target = fixtures::copyTo(blank, m_tmp.path(), QStringLiteral("target.img"));
    if (m_target.isEmpty())
        return false;
    m_part = fixtures::partition(m_target, 1);
    return true;
}

Image Bench::MakeImage(int level, qint64 split, const QString& name, const QByteArray& mbr)
{
    Image img;
    img.name = name;
    img.ntfs = m_ntfs;
    const QString dir = m_tmp.filePath(name);
    QDir().mkpath(dir);
    img.first = QDir(dir).filePath(QStringLiteral("img.bkp"));
    fattest::UseDisks({m_src}, QStringLiteral("S=0:1"));
    bool ok;
    if (m_ntfs) {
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

void Bench::UseTarget()
{
    fattest::UseDisks({m_target}, QStringLiteral("T=0:1"));
}

RunResult Bench::Restore(const Image& img, bool restoreMbr)
{
    UseTarget();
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

bool Bench::SourceMatches(const Image& img, QString* why)
{
    const QString fs = img.ntfs ? QStringLiteral("ntfs") : QStringLiteral("fat32");
    const QString bare = m_tmp.filePath(QStringLiteral("restored.vol"));
    QFile::remove(bare);
    if (!fixtures::extractPartition(m_target, m_part, bare)) {
        *why = QStringLiteral("cannot extract the target partition");
        return false;
    }
    const QStringList diff = fixtures::compareContents(bare, fs, fixtures::entries(m_src, 1));
    QString report;
    const bool sound = fixtures::checkVolume(bare, fs, &report);
    *why = diff.join(QLatin1Char('\n')) + report;
    return diff.isEmpty() && sound;
}

void Bench::CheckPristine(const Image& img)
{
    QVERIFY2(!img.volumes.isEmpty(), qPrintable(img.name));
    ImageFile f;
    ImageRecords r;
    QCOMPARE(f.OpenFirstVolume(img.first, r), VolumeCheck::Ok);
    QCOMPARE(r.header.wVersion, kImageVersion);
    const RunResult run = Restore(img, false);
    QVERIFY2(run.ok, qPrintable(img.name + QLatin1Char(' ') + run.errors.join(QLatin1Char('\n'))));
    QString why;
    QVERIFY2(SourceMatches(img, &why), qPrintable(img.name + QLatin1Char(' ') + why));
}

// Every byte of each volume's header, records and end record (or a spread of
// them where there are many), and a spread over the body: records, frame
// headers, boot block and stored data alike.
void Bench::ByteChanges(const Image& img, quint32 seed)
{
    const int samples = qEnvironmentVariableIsSet("TAMSOR_CHECKVALUE_SAMPLES")
        ? qEnvironmentVariableIntValue("TAMSOR_CHECKVALUE_SAMPLES") : (img.ntfs ? 40 : 150);
    QRandomGenerator rng(seed);
    const qint64 targetSize = QFileInfo(m_target).size();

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
            before = fixtures::sha256OfRange(m_target, 0, targetSize);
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
            QVERIFY2(fixtures::sha256OfRange(m_target, 0, targetSize) == before,
                     qPrintable(what + QStringLiteral(": the target was written")));
        }
    }
    qInfo("%s: %d single-byte changes, all refused (%d checked for an untouched target)", qPrintable(img.name),
          int(cases.size()), guardedChecked);
}

// The stored first disk sector is part of the partition record: a change
// there stops the restore before the target, or sector 0, is written.
void Bench::FirstSector()
{
    QByteArray mbr(512, '\0');
    for (int i = 0; i < 446; ++i)
        mbr[i] = char(0x40 + (i * 7) % 61);
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    const Image img = MakeImage(1, -1, m_ntfs ? QStringLiteral("mbr-ntfs") : QStringLiteral("mbr-fat"), mbr);
    QVERIFY(!img.volumes.isEmpty());
    const QByteArray vol = ReadAll(img.first);
    const int at = vol.indexOf(mbr.left(446));
    QVERIFY(at > 0);

    const qint64 size = QFileInfo(m_target).size();
    const QByteArray sector0 = basetest::ReadDisk(m_target, 0, 512);
    for (int offset : {0, 100, 445, 510}) {
        QVERIFY(XorByte(img.first, at + offset, 0x01));
        const QByteArray whole = fixtures::sha256OfRange(m_target, 0, size);
        const RunResult r = Restore(img, true);
        QVERIFY(XorByte(img.first, at + offset, 0x01));
        QVERIFY2(!r.ok, qPrintable(QStringLiteral("sector byte %1 changed, restore succeeded").arg(offset)));
        QVERIFY2(r.errors.join(QLatin1Char('\n')).contains(QLatin1String("Image damaged: check value mismatch in ")),
                 qPrintable(r.errors.join(QLatin1Char('\n'))));
        QCOMPARE(basetest::ReadDisk(m_target, 0, 512), sector0);
        QCOMPARE(fixtures::sha256OfRange(m_target, 0, size), whole);
    }
    // The unchanged image writes the stored sector's boot code.
    const RunResult good = Restore(img, true);
    QVERIFY2(good.ok, qPrintable(good.errors.join(QLatin1Char('\n'))));
    QCOMPARE(basetest::ReadDisk(m_target, 0, 440), mbr.left(440));
    QVERIFY(basetest::ReadDisk(m_target, 0, 512) != sector0);
    // Put the blank target's first sector back for the other cases.
    QFile t(m_target);
    QVERIFY(t.open(QIODevice::ReadWrite) && t.seek(0) && t.write(sector0) == 512);
}

// Images without check values (written as version 4) keep restoring.
void Bench::Version4Restores(int level)
{
    qputenv("TAMSOR_TEST_IMAGE_VERSION", "4");
    const Image img = MakeImage(level, m_ntfs ? kSplit : kSplit / 4, QStringLiteral("v4-%1").arg(m_ntfs ? "ntfs" : "fat"));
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
void Bench::Extraction(const Image& img)
{
    QVERIFY(img.ntfs);
    QHash<QString, QByteArray> expected;
    QList<ExtractEntry> entries;
    const QString out = m_tmp.filePath(QStringLiteral("extract"));
    for (const fixtures::FileEntry& f : fixtures::entries(m_src, 1)) {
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

} // namespace checkvaluetest
