// NTFS restore of image chains: a full image and its increments restored
// as one, and chains with a missing, moved, foreign or damaged member
// refused before the target is touched.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <QtTest>
#include <QtEndian>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "disk/volumedevice.h"
#include "engine/ntfs/ntfsbackup.h"
#include "engine/datasetprefetch.h"
#include "engine/ntfs/ntfsrestore.h"
#include "engine/ntfs/resbitmap.h"
#include "engine/ntfs/resfilerecord.h"
#include "ondisk/runlist.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "engine/wantedimage.h"
#include "ntfsrestore_helpers.h"
#include "base_helpers.h"
#include "fixtures.h"
#include "platform.h"
#include "testenv.h"
#include "skip.h"

using namespace ntfsrestoretest;

class TstNtfsRestoreChain : public QObject
{
    Q_OBJECT
private slots:
    void chain_data();
    void chain();
    void incompleteChain_data();
    void incompleteChain();
    void siblingIncrement_data();
    void siblingIncrement();
};

void TstNtfsRestoreChain::chain_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("split");
    QTest::newRow("store") << 0 << qint64(-1);
    QTest::newRow("fast split") << 1 << qint64(400000);
    QTest::newRow("normal") << 2 << qint64(-1);
    QTest::newRow("high split") << 3 << qint64(250000);
}

// Full image and two increments with real changes between them: the newest
// copy of every record wins, and the restored volume is the last state (the
// second change set takes a file from two names to one).
void TstNtfsRestoreChain::chain()
{
    QFETCH(int, level);
    QFETCH(qint64, split);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-larger-ntfs-c4096"), &d))
        TAMSOR_SKIP_MISSING("fixtures cannot be built here");
    basetest::LogCatcher log;
    const qint64 chain = 1700000100000LL;
    const QString full = dir.path() + QStringLiteral("/full.bkp");
    const QString inc1 = dir.path() + QStringLiteral("/inc1.bkp");
    const QString inc2 = dir.path() + QStringLiteral("/inc2.bkp");
    QVERIFY2(Backup(full, 0, level, split, QString(), chain), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 1));
    QVERIFY2(Backup(inc1, 1, level, split, full, chain), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 2));
    QVERIFY2(Backup(inc2, 2, (level + 1) % 4, split, inc1, chain), qPrintable(log.Dump()));
    QVERIFY2(Restore(inc2), qPrintable(log.Dump()));
    JudgeRestore(dir.path(), d);
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

void TstNtfsRestoreChain::incompleteChain_data()
{
    QTest::addColumn<QString>("image");    // restored: "full" or "inc"
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("answer");   // relative to the case folder; empty gives up
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("question"); // "img/..." asked by full path, else by file name; "last" volume
    QTest::addColumn<QString>("message");  // "%1": the file concerned, "%2": the previous image's path
    QTest::addColumn<int>("level");

    QTest::newRow("previous image missing")
        << "inc" << "move full" << "" << false << "img/full.bkp" << "Can't find %1!" << 1;
    QTest::newRow("previous image moved, answered")
        << "inc" << "move full" << "moved/full.bkp" << true << "img/full.bkp" << "" << 0;
    QTest::newRow("another chain's image under the previous name")
        << "inc" << "foreign full" << "" << false << "img/full.bkp"
        << "%1 not the same partition backup image file of %2" << 1;
    QTest::newRow("previous image damaged")
        << "inc" << "damage full" << "" << false << "img/full.bkp" << "Your select image file%1 is invalide " << 1;
    QTest::newRow("previous image truncated")
        << "inc" << "truncate full" << "" << false << "img/full.bkp" << "Your select image file%1 is invalide " << 1;
    QTest::newRow("later volume missing")
        << "full" << "remove full1" << "" << false << "full1.bkp" << "Can't find %1!" << 1;
    QTest::newRow("later volume moved, answered")
        << "full" << "move full1" << "moved/full1.bkp" << true << "full1.bkp" << "" << 0;
    QTest::newRow("later volume truncated")
        << "full" << "truncate full1" << "" << false << "full1.bkp" << "Your select image file%1 is invalide " << 1;
    QTest::newRow("later volume of another image")
        << "full" << "foreign full1" << "" << false << "full1.bkp"
        << "%1 not the same partition backup image file of %2" << 1;
    QTest::newRow("later volume of the previous image missing")
        << "inc" << "remove full2" << "" << false << "full2.bkp" << "Can't find %1!" << 1;
    QTest::newRow("split backup stopped")
        << "full" << "stopped" << "" << false << "last" << "Your select image file%1 is invalide " << 1;
}

// A chain that cannot be completed is refused before the target is formatted:
// its partition stays byte for byte as it was. The question names the missing
// file, after a line that says why the file found was not taken; a file found
// through the question is not asked for again by the restore.
void TstNtfsRestoreChain::incompleteChain()
{
    QFETCH(QString, image);
    QFETCH(QString, damage);
    QFETCH(QString, answer);
    QFETCH(bool, succeeds);
    QFETCH(QString, question);
    QFETCH(QString, message);
    QFETCH(int, level);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString img = dir.path() + QStringLiteral("/img");
    const QString moved = dir.path() + QStringLiteral("/moved");
    QVERIFY(QDir().mkpath(img) && QDir().mkpath(moved));
    const QString full = img + QStringLiteral("/full.bkp");
    const QString inc = img + QStringLiteral("/inc.bkp");
    const qint64 chain = 1700001000000LL;
    const qint64 split = 300000;
    if (damage == QLatin1String("stopped")) {
        // A stopped backup leaves no volume behind; a last volume without its
        // end record, as a killed one would have left, is made by cutting a
        // finished image.
        QString there = img; // exists already: stops at once
        QVERIFY(!basetest::BackupNtfs(full, {0, 1, split, QString(), chain}, basetest::StopOnceFileExists, &there));
        QVERIFY(QDir(img).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY2(Backup(full, 0, 1, split, QString(), chain), qPrintable(log.Dump()));
        QFile f(img + QStringLiteral("/full2.bkp"));
        QVERIFY(f.resize(f.size() - kVolumeEndRecordSize));
    } else {
        QVERIFY2(Backup(full, 0, 1, split, QString(), chain), qPrintable(log.Dump()));
    }
    QVERIFY(QFile::exists(img + QStringLiteral("/full2.bkp")));
    if (image == QLatin1String("inc")) {
        QVERIFY(fixtures::mutate(d.src, 1, 1));
        QVERIFY2(Backup(inc, 1, 2, split, full, chain), qPrintable(log.Dump()));
    }
    // Another chain of the same partition, for the foreign files.
    const QString other = dir.path() + QStringLiteral("/other/x.bkp");
    if (damage.startsWith(QLatin1String("foreign"))) {
        QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
        QVERIFY2(Backup(other, 0, 0, split, QString(), chain + 777), qPrintable(log.Dump()));
    }
    auto moveAway = [&](const QString& name) {
        return QFile::rename(img + QLatin1Char('/') + name, moved + QLatin1Char('/') + name);
    };
    QString concerned; // the file the message is about
    if (damage == QLatin1String("move full")) {
        QDir folder(img);
        for (const QString& name : folder.entryList({QStringLiteral("full*.bkp")}, QDir::Files))
            QVERIFY(moveAway(name));
        concerned = full;
    } else if (damage == QLatin1String("foreign full")) {
        QVERIFY(QFile::remove(full));
        QVERIFY(QFile::copy(other, full));
        concerned = full;
    } else if (damage == QLatin1String("damage full")) {
        // A bitmap that does not unpack: the volume's check values still hold.
        VolumeEndRecord end;
        {
            ImageFile f;
            QVERIFY(f.Open(full, ImageOpenRead) && f.ReadEndRecord(end));
        }
        QFile f(full);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(end.llMftBitmapPos + 4));
        QVERIFY(f.write(QByteArray(16, '\x7f')) == 16);
        concerned = full;
    } else if (damage == QLatin1String("truncate full") || damage == QLatin1String("truncate full1")) {
        concerned = damage.endsWith(QLatin1Char('1')) ? img + QStringLiteral("/full1.bkp") : full;
        QFile f(concerned);
        QVERIFY(f.resize(f.size() / 2));
    } else if (damage == QLatin1String("remove full1") || damage == QLatin1String("remove full2")) {
        concerned = img + QLatin1Char('/') + damage.mid(7) + QStringLiteral(".bkp");
        QVERIFY(QFile::remove(concerned));
    } else if (damage == QLatin1String("move full1")) {
        QVERIFY(moveAway(QStringLiteral("full1.bkp")));
    } else if (damage == QLatin1String("foreign full1")) {
        concerned = img + QStringLiteral("/full1.bkp");
        QVERIFY(QFile::remove(concerned));
        QVERIFY(QFile::copy(QFileInfo(other).absolutePath() + QStringLiteral("/x1.bkp"), concerned));
    } else if (damage == QLatin1String("stopped")) {
        concerned = img + QStringLiteral("/full2.bkp");
        question = QFileInfo(concerned).fileName();
    }

    const QByteArray before = fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length);
    basetest::Answers answers;
    QCOMPARE(RestoreAnswering(image == QLatin1String("inc") ? inc : full, dir.path(), answer, &answers), succeeds);
    const QString asked = question.startsWith(QLatin1String("img/")) ? dir.path() + QLatin1Char('/') + question
                                                                      : question;
    QCOMPARE(answers.questions, QStringList{asked});
    if (!message.isEmpty()) {
        const QString text = message.contains(QLatin1String("%2")) ? message.arg(concerned, full)
                                                                   : message.arg(concerned);
        QVERIFY2(log.Has(text, level), qPrintable(log.Dump()));
    }
    if (succeeds) {
        JudgeRestore(dir.path(), d);
    } else {
        QVERIFY(!log.states.contains(QStringLiteral("Format Partition ...")));
        QCOMPARE(fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length), before);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

void TstNtfsRestoreChain::siblingIncrement_data()
{
    QTest::addColumn<QString>("place");  // where A and the later sibling B lie
    QTest::addColumn<QString>("answer"); // relative to the case folder; empty gives up
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("refused");   // B was tried under A's name and refused
    QTest::addColumn<bool>("between");   // B made after A but before C (else after C)
    QTest::addColumn<int>("version");    // of all images

    // Version 5: C names A by time and id, so any sibling is refused.
    QTest::newRow("sibling in place of the previous image, which is gone")
        << "B as a, A away" << "" << false << true << true << 5;
    QTest::newRow("sibling in place of the previous image, which is answered")
        << "B as a, A away" << "away/a.bkp" << true << true << true << 5;
    QTest::newRow("sibling in place of the previous image, which is renamed in the folder")
        << "B as a, A as old" << "" << true << true << true << 5;
    QTest::newRow("sibling made after the increment, previous answered")
        << "B as a, A away" << "away/a.bkp" << true << true << false << 5;
    QTest::newRow("both under their own names")
        << "A as a, B as b" << "" << true << false << true << 5;
    // Version 4 names only chain and level: a sibling made after C is
    // refused by its age.
    QTest::newRow("version 4: sibling in place of the previous image, which is gone")
        << "B as a, A away" << "" << false << true << false << 4;
    QTest::newRow("version 4: sibling in place of the previous image, which is answered")
        << "B as a, A away" << "away/a.bkp" << true << true << false << 4;
    QTest::newRow("version 4: sibling in place of the previous image, which is renamed in the folder")
        << "B as a, A as old" << "" << true << true << false << 4;
    QTest::newRow("version 4: both under their own names")
        << "A as a, B as b" << "" << true << false << false << 4;
}

// Chain id and level do not tell an increment's previous image from a sibling
// increment of the same image made later: the sibling is refused (by the exact
// image the increment names, or, in version 4, by its age), the search goes
// on, and the restore of the second increment takes its real previous image
// (judged by contents) or asks for it before the target is written.
void TstNtfsRestoreChain::siblingIncrement()
{
    QFETCH(QString, place);
    QFETCH(QString, answer);
    QFETCH(bool, succeeds);
    QFETCH(bool, refused);
    QFETCH(bool, between);
    QFETCH(int, version);
    // A version-4 chain is written as version 4 wrote it.
    const basetest::WrittenVersion written(version);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TAMSOR_KEEP"));
    Disks d;
    if (!SetUp(dir.path(), QStringLiteral("ntfs-c4096"), QStringLiteral("blank-same-ntfs-c4096"), &d))
        QSKIP("fixtures cannot be built here");
    basetest::LogCatcher log;
    const QString img = dir.path() + QStringLiteral("/img");
    const QString away = dir.path() + QStringLiteral("/away");
    QVERIFY(QDir().mkpath(img) && QDir().mkpath(away));
    const QString f = img + QStringLiteral("/f.bkp");
    const QString a = img + QStringLiteral("/a.bkp");
    const QString c = img + QStringLiteral("/c.bkp");
    const qint64 chain = 1700001300000LL;
    const qint64 split = 300000;
    // The partition as the full image saw it, for the sibling.
    const QString original = fixtures::copyTo(d.src, dir.path(), QStringLiteral("original.img"));
    QVERIFY(!original.isEmpty());
    QVERIFY2(Backup(f, 0, 1, split, QString(), chain), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 1));
    QVERIFY2(basetest::BackupNtfs(a, {1, 2, split, f, chain}), qPrintable(log.Dump()));
    QVERIFY(fixtures::mutate(d.src, 1, 2));
    QVERIFY2(basetest::BackupNtfs(c, {2, 1, split, a, chain}), qPrintable(log.Dump()));
    const QString srcVol = dir.path() + QStringLiteral("/src.ntfs");
    QVERIFY(fixtures::extractPartition(d.src, d.sp, srcVol));
    const QList<fixtures::FileEntry> files = fixtures::entries(d.src, 1);
    const QStringList listing = Listing(srcVol);

    // Volumes of a chain image named `from` take the name `to`.
    auto rename = [&](const QString& from, const QString& to) {
        const QString prefix = QFileInfo(from).completeBaseName();
        const QString newPrefix = QFileInfo(to).completeBaseName();
        QDir folder(QFileInfo(from).absolutePath());
        bool ok = true;
        for (const QString& name : folder.entryList({prefix + QStringLiteral("*.bkp")}, QDir::Files)) {
            const QString rest = name.mid(prefix.size(), name.size() - prefix.size() - 4);
            if (!rest.isEmpty() && !rest.front().isDigit())
                continue;
            ok = ok && QFile::rename(folder.filePath(name),
                                     QFileInfo(to).absolutePath() + QLatin1Char('/') + newPrefix + rest
                                         + QStringLiteral(".bkp"));
        }
        return ok && QFile::exists(to);
    };
    if (place == QLatin1String("B as a, A away"))
        QVERIFY(rename(a, away + QStringLiteral("/a.bkp")));
    else if (place == QLatin1String("B as a, A as old"))
        QVERIFY(rename(a, img + QStringLiteral("/old.bkp")));
    // The sibling: made later from the full image, of the partition as it was.
    QVERIFY(QFile::remove(d.src) && QFile::rename(original, d.src));
    const QString b = refused ? a : img + QStringLiteral("/b.bkp");
    basetest::NtfsImageSpec sibling{1, 2, split, f, chain};
    sibling.time = between ? chain + 1500 : chain + 5000;
    QVERIFY2(basetest::BackupNtfs(b, sibling), qPrintable(log.Dump()));

    const QByteArray before = fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length);
    basetest::Answers answers;
    QCOMPARE(RestoreAnswering(c, dir.path(), answer, &answers), succeeds);
    const QString text = version >= 5
        ? QStringLiteral("%1 belongs to another image of the chain, not to the one %2 was made from").arg(a, c)
        : QStringLiteral("%1 is not older than %2: it cannot be the image %2 was made from").arg(a, c);
    QCOMPARE(log.Has(text, 1), refused);
    const bool asked = place == QLatin1String("B as a, A away");
    QCOMPARE(answers.questions, asked ? QStringList{a} : QStringList());
    if (asked) {
        // The question says which image: A's name and level, and in version 5 when A was made.
        const WantedImage wanted{QStringLiteral("a.bkp"), 1, version >= 5 ? chain + 1000 : -1};
        QCOMPARE(answers.wanted, QStringList{WantedImageText(wanted)});
    }
    if (succeeds) {
        const QString vol = dir.path() + QStringLiteral("/vol.ntfs");
        QVERIFY(fixtures::extractPartition(d.dst, d.dp, vol));
        Judge(vol, files, listing);
    } else {
        QVERIFY(!log.states.contains(QStringLiteral("Format Partition ...")));
        QCOMPARE(fixtures::sha256OfRange(d.dst, d.dp.start, d.dp.length), before);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << log.Dump();
}

QTEST_GUILESS_MAIN(TstNtfsRestoreChain)
#include "tst_ntfsrestore_chain.moc"
