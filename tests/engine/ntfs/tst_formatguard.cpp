// What an NTFS restore finds before it formats its target, and what it says
// when it stops after the format. A split full image and an increment of it
// are made once from a real volume; each damage row changes one byte of one
// region of one volume (a file record, $Boot's block, frames early and late,
// a frame of a later volume, the $MFT bitmap, the number and info lists, the
// stream's end mark, a later volume's end record, the older image of a chain)
// and the restore must fail with the damage named and the target disk byte
// for byte as it was. The rows after the format (the user's cancel, a target
// that refuses its flush, a volume that vanishes after the check) must end in
// the user's words or the real fault, followed by the line that the target
// was formatted and is now incomplete.

#include <QBitArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/image/datasetio.h"
#include "engine/image/imagefile.h"
#include "engine/image/recordstream.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/ntfs/streamitems.h"
#include "engine/enginejob.h"
#include "ondisk/ntfslayout.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "skip.h"

namespace {

constexpr qint64 kSplit = 300000;
constexpr qint64 kChain = 1700002100000LL;

// Where something lies: a volume of an image and a byte range in it.
struct Spot {
    int volume = -1;
    qint64 pos = 0;
    qint64 length = 0;
    int set = -1; // frames: the data set they belong to, in stream order
};

// Everything the restore reads of one image, found with the engine's own
// readers: the items of the record stream, $Boot's block, the stored bytes
// of every frame, the end mark, and the sections of the first volume.
struct ImageMap {
    QStringList volumes;
    VolumeEndRecord first;
    QList<Spot> records;
    Spot boot;
    QList<Spot> frames; // the frames' bytes (their header lies 14 bytes before)
    Spot endMark;
};

bool MapImage(const QStringList& volumes, ImageMap* map)
{
    map->volumes = volumes;
    ImageFile f;
    ImageRecords r;
    int volume = 0;
    if (f.OpenVolume(volumes.value(0), r) != VolumeCheck::Ok)
        return false;
    map->first = r.end;
    const int version = r.header.wVersion;
    QByteArray packed;
    MftNumberList numbers;
    if (!f.Seek(r.end.llMftBitmapPos, 0) || f.ReadBytes(packed).HasError() || !f.Seek(r.end.llMftNumbersPos, 0)
        || f.ReadMftNumbers(numbers).HasError())
        return false;
    const QByteArray bitmap = qUncompress(packed);
    auto next = [&] {
        ImageRecords v;
        if (f.OpenVolume(volumes.value(volume + 1), v) != VolumeCheck::Ok)
            return false;
        ++volume;
        return f.Seek(v.end.llBodyPos, 0);
    };
    RecordStreamReader stream(&f, numbers, r.end.dwRecordCount, r.end.dwRecordSize);
    if (!stream.Begin(r.end.llBodyPos))
        return false;
    QByteArray record(int(r.end.dwRecordSize), 0);
    ntfs::SwapFileRule swap(version);
    int sets = 0;
    for (;;) {
        const Spot at{volume, f.Pos(), 4 + record.size()};
        quint32 n = 0;
        const RecordStreamReader::Step step = stream.Next(n, record.data());
        if (step == RecordStreamReader::Step::Error)
            return false;
        if (step == RecordStreamReader::Step::End) {
            map->endMark = Spot{at.volume, at.pos, 4};
            return true;
        }
        map->records << at;
        ntfs::FileRecord fr(record.data(), quint32(record.size()));
        if (!fr.hasFileMagic() || !(uchar(bitmap.at(int(n / 8))) & (1u << (n % 8))))
            continue;
        if (!ntfs::ApplyFixups(reinterpret_cast<uchar*>(record.data()), quint32(record.size())))
            return false;
        const ntfs::SwapFileKind kind = swap.Observe(n, fr);
        ntfs::AttributeWalker walker(fr);
        ntfs::Attribute a;
        while (walker.Next(&a)) {
            if (!a.isNonResident())
                continue;
            const StreamItem item = AttributeStreamItem(a, n, kind != ntfs::SwapFileKind::None);
            if (item == StreamItem::BootBlock && a.allocatedSize() != 0) {
                map->boot = Spot{volume, f.Pos(), 0};
                if (f.ReadBytes(packed).HasError())
                    return false;
                map->boot.length = f.Pos() - map->boot.pos;
            } else if (item == StreamItem::DataSet && AttributeHasDataSet(a, n, version)) {
                ++sets;
                DataSetReader set(&f, next);
                std::vector<DataSetReader::FrameCheck> checks;
                set.DeferChecks(&checks);
                if (!set.Begin())
                    return false;
                for (;;) {
                    qint64 pos = 0;
                    const qint64 got = set.Locate(qint64(1) << 30, &pos);
                    if (got < 0)
                        return false;
                    if (got == 0)
                        break;
                    map->frames << Spot{volume, pos, got, sets};
                }
            }
        }
    }
}

QStringList Volumes(const QString& first)
{
    QStringList out;
    for (int i = 0; QFile::exists(VolumePath(first, i)); ++i)
        out << VolumePath(first, i);
    return out;
}

bool XorByte(const QString& path, qint64 at)
{
    QFile f(path);
    char c = 0;
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at) || f.read(&c, 1) != 1 || !f.seek(at))
        return false;
    c = char(c ^ 0x10);
    return f.write(&c, 1) == 1;
}

// The line a restore that stopped after its format ends with.
QString IncompleteText()
{
    return QStringLiteral("The target partition T: was formatted and is now incomplete: restore the image again "
                          "before you use it!");
}

struct Cancel {
    qint64 done = 0;
    qint64 after = 0; // -1 on the first call past this many bytes
    QString removeOnFirstWork; // renamed away at the first work reported (after the format)
    int calls = 0;
    QStringList asked; // the next-file questions, each given up
};

int CancelOrRemove(qint64 bytes, void* user)
{
    auto* c = static_cast<Cancel*>(user);
    ++c->calls;
    if (bytes > 0 && !c->removeOnFirstWork.isEmpty()) {
        QFile::rename(c->removeOnFirstWork, c->removeOnFirstWork + QStringLiteral(".gone"));
        c->removeOnFirstWork.clear();
    }
    c->done += bytes;
    return c->after > 0 && c->done > c->after ? -1 : 0;
}

// The user gives up every file asked for.
int GiveUp(QString* path, void* user)
{
    static_cast<Cancel*>(user)->asked << *path;
    return -1;
}

} // namespace

class TstFormatGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damageFoundBeforeFormat_data();
    void damageFoundBeforeFormat();
    void stopAfterFormat_data();
    void stopAfterFormat();
    void cancelBeforeFormat();
    void cancelBeforeCheck();

private:
    QTemporaryDir m_tmp;
    QString m_src, m_dst;
    fixtures::Partition m_dp;
    QString m_full, m_inc;
    ImageMap m_fullMap, m_incMap;
};

void TstFormatGuard::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_tmp.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    const QString s = fixtures::disk(QStringLiteral("ntfs-c4096"));
    const QString t = fixtures::disk(QStringLiteral("blank-same-ntfs-c4096"));
    if (s.isEmpty() || t.isEmpty())
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    m_src = fixtures::copyTo(s, m_tmp.path(), QStringLiteral("src.img"));
    m_dst = fixtures::copyTo(t, m_tmp.path(), QStringLiteral("dst.img"));
    QVERIFY(!m_src.isEmpty() && !m_dst.isEmpty());
    m_dp = fixtures::partition(m_dst, 1);
    qputenv("TAMSOR_DISKS", QFile::encodeName(m_src + QLatin1Char(':') + m_dst));
    qputenv("TAMSOR_LETTERS", "S=0:1,T=1:1");
    PlatReloadDisks();
    basetest::LogCatcher log;
    QDir().mkpath(m_tmp.filePath(QStringLiteral("img")));
    m_full = m_tmp.filePath(QStringLiteral("img/full.bkp"));
    m_inc = m_tmp.filePath(QStringLiteral("img/inc.bkp"));
    QVERIFY2(basetest::BackupNtfs(m_full, {0, 1, kSplit, QString(), kChain}), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(m_src, 1, 1));
    QVERIFY2(basetest::BackupNtfs(m_inc, {1, 2, kSplit, m_full, kChain}), qPrintable(log.Dump()));
    QVERIFY(MapImage(Volumes(m_full), &m_fullMap));
    QVERIFY(MapImage(Volumes(m_inc), &m_incMap));
    QVERIFY(m_fullMap.volumes.size() >= 3);
    QVERIFY(m_fullMap.boot.volume >= 0);
    QVERIFY(m_fullMap.frames.size() > 10);
}

void TstFormatGuard::damageFoundBeforeFormat_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("increment"); // restore the increment (its chain), else the full image
    QTest::addColumn<QString>("message"); // the engine's words beside the damage
    QTest::newRow("a file record") << "record" << false << "The record stream of %1 is damaged!";
    QTest::newRow("the boot block") << "boot" << false << "Read image file failed!";
    QTest::newRow("a data frame early") << "frame early" << false << "is damaged!";
    QTest::newRow("a data frame late") << "frame late" << false << "is damaged!";
    // The sets are tested side by side: the first damage in the stream is the one named.
    QTest::newRow("two data frames, the later found first") << "frames early and late" << false << "is damaged!";
    QTest::newRow("a frame in a later volume") << "frame later volume" << false << "is damaged!";
    QTest::newRow("the $MFT bitmap") << "bitmap" << false << "Invalide image file!";
    QTest::newRow("the number list") << "numbers" << false << "The MFT number list of %1 is damaged!";
    QTest::newRow("the info list") << "info" << false << "Invalide image file!";
    // A changed end mark reads as the number of a record that is not there.
    QTest::newRow("the end mark") << "end mark" << false << "%1 ends inside its record stream!";
    QTest::newRow("the end record of a later volume") << "volume end" << false << "User cancel restore!";
    QTest::newRow("a record of the increment") << "record" << true << "The record stream of %1 is damaged!";
    QTest::newRow("a frame of the image an increment extends") << "frame early" << true << "is damaged!";
    QTest::newRow("a record of the image an increment extends") << "older record" << true
                                                                 << "The record stream of %1 is damaged!";
}

// Damage anywhere the restore reads is found before the format: the target
// disk stays byte for byte as it was, and the damage is named (file and
// offset of the item whose check value failed).
void TstFormatGuard::damageFoundBeforeFormat()
{
    QFETCH(QString, region);
    QFETCH(bool, increment);
    QFETCH(QString, message);
    // Frames and records of the older image when the increment is restored
    // (its own records otherwise).
    const bool older = increment && region != QLatin1String("record");
    const ImageMap& map = older ? m_fullMap : (increment ? m_incMap : m_fullMap);
    Spot hit;       // the byte changed
    Spot extra;     // a second byte changed, further on
    qint64 item = -1; // where the damaged item starts (-1: not judged)
    auto frameAt = [&](int index) {
        const Spot f = map.frames.value(index);
        hit = Spot{f.volume, f.pos + f.length / 2, 1};
        item = f.pos - kFrameHeaderSize;
    };
    if (region == QLatin1String("record") || region == QLatin1String("older record")) {
        const Spot r = map.records.value(map.records.size() / 2);
        hit = Spot{r.volume, r.pos + 4 + 300, 1};
        item = r.pos;
    } else if (region == QLatin1String("boot")) {
        hit = Spot{map.boot.volume, map.boot.pos + map.boot.length / 2, 1};
        item = map.boot.pos;
    } else if (region == QLatin1String("frame early")) {
        int i = 0;
        while (i < map.frames.size() && map.frames[i].length < 64)
            ++i;
        frameAt(i);
    } else if (region == QLatin1String("frame late") || region == QLatin1String("frames early and late")) {
        int i = map.frames.size() - 1;
        while (i > 0 && (map.frames[i].volume != 0 || map.frames[i].length < 64))
            --i;
        QVERIFY(i > 5);
        frameAt(i);
        if (region == QLatin1String("frames early and late")) {
            // The late one is a large frame, tested longest; the early one
            // a frame of the last set before it.
            const Spot late = hit;
            QVERIFY(XorByte(map.volumes[late.volume], late.pos));
            extra = late;
            int j = i - 1;
            while (j > 0 && (map.frames[j].set == map.frames[i].set || map.frames[j].length < 64))
                --j;
            frameAt(j);
        }
    } else if (region == QLatin1String("frame later volume")) {
        int i = 0;
        while (i < map.frames.size() && (map.frames[i].volume < 2 || map.frames[i].length < 64))
            ++i;
        frameAt(i);
    } else if (region == QLatin1String("bitmap")) {
        hit = Spot{0, map.first.llMftBitmapPos + 8, 1};
        item = map.first.llMftBitmapPos;
    } else if (region == QLatin1String("numbers")) {
        hit = Spot{0, map.first.llMftNumbersPos + 12, 1};
        item = map.first.llMftNumbersPos;
    } else if (region == QLatin1String("info")) {
        hit = Spot{0, map.first.llMftInfoPos + 40, 1};
    } else if (region == QLatin1String("end mark")) {
        hit = Spot{map.endMark.volume, map.endMark.pos + 1, 1};
        item = map.endMark.pos;
    } else if (region == QLatin1String("volume end")) {
        const QString last = map.volumes.value(1);
        hit = Spot{1, QFileInfo(last).size() - kVolumeEndRecordSize + 20, 1};
    }
    QVERIFY2(hit.volume >= 0 && hit.volume < map.volumes.size(), qPrintable(region));
    const QString file = map.volumes[hit.volume];

    const QByteArray before = fixtures::sha256OfRange(m_dst, 0, QFileInfo(m_dst).size());
    QVERIFY(XorByte(file, hit.pos));
    basetest::LogCatcher log;
    Cancel poll;
    bool ok;
    {
        basetest::OwnNtfsRestore r(increment ? m_inc : m_full, QStringLiteral("T:"), CancelOrRemove, nullptr, false, &poll);
        ok = r.RestorePartition();
    }
    QVERIFY(XorByte(file, hit.pos));
    if (extra.volume >= 0)
        QVERIFY(XorByte(map.volumes[extra.volume], extra.pos));
    QVERIFY2(!ok, qPrintable(log.Dump()));
    QVERIFY2(!log.states.contains(QStringLiteral("Format Partition ...")), qPrintable(log.Dump()));
    QCOMPARE(fixtures::sha256OfRange(m_dst, 0, QFileInfo(m_dst).size()), before);
    QVERIFY2(log.Contains(message.contains(QLatin1String("%1")) ? message.arg(file) : message), qPrintable(log.Dump()));
    const QString damage = item >= 0 ? QStringLiteral("Image damaged: check value mismatch in %1 at offset %2").arg(file).arg(item)
                                     : QStringLiteral("Image damaged: check value mismatch in %1 at offset ").arg(file);
    QVERIFY2(log.Contains(damage), qPrintable(damage + QLatin1Char('\n') + log.Dump()));
    int named = 0;
    for (const basetest::LogLine& l : std::as_const(log.lines))
        named += l.text.startsWith(QLatin1String("Image damaged")) ? 1 : 0;
    QCOMPARE(named, 1);
    QVERIFY2(!log.Contains(QStringLiteral("is now incomplete")), qPrintable(log.Dump()));
    QVERIFY2(!log.Contains(QStringLiteral("Process non-resident data error!")), qPrintable(log.Dump()));
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

void TstFormatGuard::stopAfterFormat_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason"); // the last error line
    QTest::newRow("the user cancels") << "cancel" << "User cancel restore partition!";
    QTest::newRow("the target refuses its flush") << "flush" << "Write partition failed! (Input/output error)";
    QTest::newRow("a volume vanishes after the check") << "vanish" << "User cancel restore!";
}

// A restore that stops after the format says why (a cancel as the user's,
// not as a data error) and then, last and critical, that the target was
// formatted and is now incomplete.
void TstFormatGuard::stopAfterFormat()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    basetest::LogCatcher log;
    Cancel cancel;
    if (how == QLatin1String("cancel"))
        cancel.after = 1 << 20;
    if (how == QLatin1String("flush"))
        qputenv("TAMSOR_TEST_FLUSH_FAILS", "1");
    const QString last = m_fullMap.volumes.last();
    if (how == QLatin1String("vanish"))
        cancel.removeOnFirstWork = last;
    bool ok;
    {
        basetest::OwnNtfsRestore r(m_full, QStringLiteral("T:"), CancelOrRemove, GiveUp, false, &cancel);
        ok = r.RestorePartition();
    }
    qunsetenv("TAMSOR_TEST_FLUSH_FAILS");
    if (how == QLatin1String("vanish"))
        QVERIFY(QFile::rename(last + QStringLiteral(".gone"), last));
    QVERIFY2(!ok, qPrintable(log.Dump()));
    QVERIFY2(log.states.contains(QStringLiteral("Format Partition ...")), qPrintable(log.Dump()));
    QStringList errors;
    for (const basetest::LogLine& l : std::as_const(log.lines))
        if (l.level >= LOG_ERROR)
            errors << QStringLiteral("[%1] %2").arg(l.level).arg(l.text);
    QVERIFY2(errors.size() >= 2, qPrintable(log.Dump()));
    QCOMPARE(errors.last(), QStringLiteral("[%1] %2").arg(LOG_CRITICAL).arg(IncompleteText()));
    QCOMPARE(errors.at(errors.size() - 2), QStringLiteral("[%1] %2").arg(LOG_ERROR).arg(reason));
    QCOMPARE(log.Count(IncompleteText()), 1);
    // Whatever stopped it, no data of the image was found wrong.
    QVERIFY2(!log.Contains(QStringLiteral("Process non-resident data error!")), qPrintable(log.Dump()));
    QVERIFY2(!log.Contains(QStringLiteral("Image damaged")), qPrintable(log.Dump()));
    if (how == QLatin1String("vanish")) {
        QVERIFY2(log.Contains(QStringLiteral("Can't find %1!").arg(last)), qPrintable(log.Dump()));
        QCOMPARE(cancel.asked, QStringList{QFileInfo(last).fileName()});
    } else {
        QVERIFY(cancel.asked.isEmpty());
    }
}

// A cancel asked for before the format (while the chain is checked) stops
// the restore there: the target stays as it was, and nothing says otherwise.
void TstFormatGuard::cancelBeforeFormat()
{
    const QByteArray before = fixtures::sha256OfRange(m_dst, 0, QFileInfo(m_dst).size());
    basetest::LogCatcher log;
    Cancel cancel;
    cancel.after = -1;
    bool ok;
    {
        basetest::OwnNtfsRestore r(m_inc, QStringLiteral("T:"), [](qint64, void*) { return -1; }, GiveUp, false, &cancel);
        ok = r.RestorePartition();
    }
    QVERIFY(!ok);
    QVERIFY2(log.states.contains(QStringLiteral("Checking image file ...")), qPrintable(log.Dump()));
    QVERIFY2(!log.states.contains(QStringLiteral("Format Partition ...")), qPrintable(log.Dump()));
    QCOMPARE(fixtures::sha256OfRange(m_dst, 0, QFileInfo(m_dst).size()), before);
    QVERIFY2(log.Has(QStringLiteral("User cancel restore partition!"), LOG_ERROR), qPrintable(log.Dump()));
    QCOMPARE(log.Count(QStringLiteral("User cancel restore partition!")), 1);
    QVERIFY2(!log.Contains(QStringLiteral("is now incomplete")), qPrintable(log.Dump()));
}

// A cancel asked for once every byte is on the target, before its check:
// the restore stops there, says that the partition was restored but not
// checked, and fails; the target is not called incomplete.
void TstFormatGuard::cancelBeforeCheck()
{
    basetest::LogCatcher log;
    bool ok;
    {
        // The first report of no work after some was done is the one in
        // front of the check.
        auto beforeCheck = [](qint64 bytes, void* user) {
            auto* c = static_cast<Cancel*>(user);
            c->done += bytes;
            return bytes == 0 && c->done > 0 ? -1 : 0;
        };
        Cancel cancel;
        basetest::OwnNtfsRestore r(m_full, QStringLiteral("T:"), beforeCheck, GiveUp, false, &cancel);
        ok = r.RestorePartition();
    }
    QVERIFY(!ok);
    QVERIFY2(log.states.contains(QStringLiteral("Finish restore files!")), qPrintable(log.Dump()));
    QVERIFY2(!log.states.contains(QStringLiteral("Checking partition ... !")), qPrintable(log.Dump()));
    QStringList errors;
    for (const basetest::LogLine& l : std::as_const(log.lines))
        if (l.level >= LOG_ERROR)
            errors << l.text;
    QCOMPARE(errors, QStringList{QStringLiteral("User cancel restore!")});
    QCOMPARE(log.lines.last().text, QStringLiteral("Partition T: was restored, but not checked: the job was stopped!"));
    QCOMPARE(log.lines.last().level, int(LOG_WARNING));
    // Every byte is there: the volume is sound.
    const QString volume = m_tmp.filePath(QStringLiteral("checked.vol"));
    QVERIFY(fixtures::extractPartition(m_dst, m_dp, volume));
    QString report;
    QVERIFY2(fixtures::checkVolume(volume, QStringLiteral("ntfs"), &report), qPrintable(report));
    QFile::remove(volume);
}

QTEST_GUILESS_MAIN(TstFormatGuard)
#include "tst_formatguard.moc"
