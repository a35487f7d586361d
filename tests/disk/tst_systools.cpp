// Format, check and letter assignment through the tool runner: fake tools that
// record, fail or hang, and the real mkntfs / mkfs.fat on windows of an image.
#include "diskimagebuilder.h"
#include "ondisk/byteorder.h"
#include "ondisk/ntfslayout.h"
#include "disklist.h"
#include "platform.h"
#include "systools.h"
#include "toolrunner.h"
#include "volumeinfo.h"
#include "skip.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace diskimg;

// Each case starts from a fresh copy of the standard MBR image with the fake-tool folder emptied;
// only the cases that call useFakes set TAMSOR_TOOL_DIR to that folder.
class TestSysTools : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // m_std is the image built once, m_img the working copy each case may change, and m_fakes the
    // folder of fake tools.
    QString m_std, m_img, m_fakes;

    // Writes an executable shell script under the tool's name; body follows the shebang line.
    void fake(const QString& name, const QByteArray& body)
    {
        QFile f(QDir(m_fakes).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The script appends its own name and arguments as one line to calls.txt beside it, runs
    // extra, then exits with exitCode; "mkntfs -Q -F ..." is logged as that same text.
    void fakeRecorder(const QString& name, int exitCode = 0, const QByteArray& extra = QByteArray())
    {
        fake(name, "echo \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/calls.txt\"\n" + extra +
                       "exit " + QByteArray::number(exitCode) + "\n");
    }
    // Empty when no fake has run yet, since the first call is what creates calls.txt.
    QString calls()
    {
        QFile f(QDir(m_fakes).filePath(QStringLiteral("calls.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    void useFakes() { qputenv("TAMSOR_TOOL_DIR", m_fakes.toLocal8Bit()); }
    // Joins the hex SHA-256 digests of the NTFS, FAT32 and neighbour windows, with "-" in place of
    // the skipped one, then adds the digest of the first MiB; -1 skips none. Each digest is 64
    // characters, so with none skipped the neighbour's sits at 128..191, which realCheck uses.
    QByteArray hashesBut(int skip)
    {
        QByteArray out;
        const Window ws[] = {kNtfs, kFat32, kNeighbour};
        for (int i = 0; i < 3; ++i)
            out += i == skip ? QByteArray("-") : sha256(m_img, ws[i].start, ws[i].length);
        out += sha256(m_img, 0, kNtfs.start);                    // first MiB: table and gap
        return out;
    }
    // Sets or clears the dirty flag of the NTFS volume at `start` in record
    // 3 of $MFT and, with `mirror`, of $MFTMirr.
    bool setCheckMark(qint64 start, bool marked, bool mirror = true)
    {
        const QByteArray sector = readBytes(m_img, start, 512);
        ntfs::BootSector boot;
        if (!ntfs::ParseBootSector(reinterpret_cast<const uchar*>(sector.constData()), sector.size(), &boot))
            return false;
        // Record 3 is $Volume. The same record in $MFTMirr is patched too, unless mirror is false,
        // in which case the loop stops after $MFT.
        for (const qint64 lcn : {boot.mftLcn, boot.mftMirrLcn}) {
            if (lcn == boot.mftMirrLcn && !mirror)
                break;
            // The volume start, plus the table's cluster times the cluster size, plus three
            // records.
            const qint64 at = start + lcn * boot.clusterSize + 3 * qint64(boot.fileRecordSize);
            QByteArray rec = readBytes(m_img, at, boot.fileRecordSize);
            uchar* r = reinterpret_cast<uchar*>(rec.data());
            ntfs::Attribute a;
            // Fixups are applied before the attribute is read and removed again before the write,
            // so the bytes at the end of each sector go back to disk in update-sequence form.
            if (rec.size() != int(boot.fileRecordSize) || !ntfs::ApplyFixups(r, boot.fileRecordSize)
                || !ntfs::FindAttribute(ntfs::FileRecord(r, boot.fileRecordSize), ntfs::kAttrVolumeInformation, &a))
                return false;
            // Byte 10 of the $VOLUME_INFORMATION value is the 16-bit flags word, and bit 0 is the
            // dirty flag.
            uchar* flags = const_cast<uchar*>(a.value()) + 10;
            PutLe16(flags, quint16(marked ? GetLe16(flags) | 1 : GetLe16(flags) & ~1));
            if (!ntfs::RemoveFixups(r, boot.fileRecordSize) || !writeBytes(m_img, at, rec))
                return false;
        }
        return true;
    }
    // Reads the 32-bit hidden-sector count at offset 28 (0x1C) of the boot sector at start.
    quint32 hiddenSectors(qint64 start)
    {
        const QByteArray b = readBytes(m_img, start + 28, 4);
        return GetLe32(b.constData());
    }

private slots:
    void initTestCase()
    {
        m_std = m_dir.filePath(QStringLiteral("std.img"));
        QVERIFY(makeStandardMbr(m_std));
        m_img = m_dir.filePath(QStringLiteral("work.img"));
        m_fakes = m_dir.filePath(QStringLiteral("fakes"));
    }
    void init()
    {
        // A fresh work.img, an empty fakes folder, no tool folder and no letter pins for each
        // case, so one case's changes never reach the next.
        QFile::remove(m_img);
        QVERIFY(QFile::copy(m_std, m_img));
        QDir(m_fakes).removeRecursively();
        QDir().mkpath(m_fakes);
        qunsetenv("TAMSOR_TOOL_DIR");
        qputenv("TAMSOR_DISKS", m_img.toLocal8Bit());
        qputenv("TAMSOR_LETTERS", "");
        PlatReloadDisks();   // C: NTFS, D: FAT32, partition 3 letterless
        // Both waits go back to 30000 ms; the failing-tool cases shorten them.
        SetToolWaits(30000, 30000);
    }

    void formatArguments_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<int>("cluster");
        QTest::addColumn<QString>("pattern");
        // For D:, whose window starts at byte 26214400, mkntfs gets -p 51200 (26214400 / 512) with
        // -s 512 and a 255/63 geometry, and writes to a file named volume.img; -c appears only
        // when a cluster size is given.
        QTest::newRow("ntfs on a window, cluster given")
            << "d" << "ntfs" << 4096
            << "^mkntfs -Q -F -c 4096 -s 512 -p 51200 -H 255 -S 63 /\\S+/volume.img\n$";
        QTest::newRow("ntfs, tool picks the cluster")
            << "D" << "NTFS" << 0 << "^mkntfs -Q -F -s 512 -p 51200 -H 255 -S 63 /\\S+/volume.img\n$";
        // For C:, mkfs.fat works on the image itself: --offset=2048 and -h 2048 are the start in
        // 512-byte sectors (1048576 / 512), and 24576 is the size in KiB (25165824 / 1024).
        QTest::newRow("fat32 on a window")
            << "c" << "fat32" << 0
            << "^mkfs.fat -F 32 -S 512 -h 2048 --offset=2048 \\S+/work.img 24576\n$";
    }
    void formatArguments()
    {
        QFETCH(QString, letter);
        QFETCH(QString, fs);
        QFETCH(int, cluster);
        QFETCH(QString, pattern);
        useFakes();
        fakeRecorder(QStringLiteral("mkntfs"));
        fakeRecorder(QStringLiteral("mkfs.fat"));
        const QByteArray before = hashesBut(-1);
        // Letters and file-system names are accepted in either case.
        QVERIFY(FormatVolume(letter.at(0), fs, cluster));
        QVERIFY2(QRegularExpression(pattern).match(calls()).hasMatch(), qPrintable(calls()));
        QCOMPARE(hashesBut(-1), before);      // the fakes wrote nothing, so nothing changed
    }

    // Each row must be refused before any tool starts: an unsupported or empty file system, a
    // letter with no volume, or X: pinned through TAMSOR_LETTERS.
    void refusedWithoutStartingAnything_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("pins");
        QTest::newRow("exFAT") << "D" << "exFAT" << "";
        QTest::newRow("empty file system") << "D" << "" << "";
        QTest::newRow("unknown letter") << "Q" << "NTFS" << "";
        QTest::newRow("X: is never formatted") << "X" << "NTFS" << "X=0:2";
    }
    void refusedWithoutStartingAnything()
    {
        QFETCH(QString, letter);
        QFETCH(QString, fs);
        QFETCH(QString, pins);
        qputenv("TAMSOR_LETTERS", pins.toLocal8Bit());
        PlatReloadDisks();
        useFakes();
        for (const char* t : {"mkntfs", "mkfs.fat", "ntfsfix", "fsck.fat", "losetup"})
            fakeRecorder(QString::fromLatin1(t));
        const QByteArray before = hashesBut(-1);
        QVERIFY(!FormatVolume(letter.at(0), fs));
        if (fs == QLatin1String("NTFS"))            // a bad letter: the check is refused as well
            QVERIFY(!RunChkdsk(letter.at(0)));
        // No fake may have run, losetup included.
        QCOMPARE(calls(), QString());
        QCOMPARE(hashesBut(-1), before);
    }

    // Each body fails in a different way: a nonzero exit, death by SIGKILL, or sleeping far past
    // the waits.
    void failingOrHangingToolsAreFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("exit 1") << QByteArray("exit 1\n");
        QTest::newRow("exit 0 after a signal") << QByteArray("kill -KILL $$\n");
        QTest::newRow("hangs") << QByteArray("exec sleep 1000\n");
    }
    void failingOrHangingToolsAreFailures()
    {
        QFETCH(QByteArray, body);
        useFakes();
        fake(QStringLiteral("mkfs.fat"), body);
        fake(QStringLiteral("mkntfs"), body);
        // With waits of 5000 and 1000 ms, two failed formats must finish within 8000 ms in total,
        // so a hanging fake has to be stopped rather than waited out.
        SetToolWaits(5000, 1000);
        QElapsedTimer t;
        t.start();
        QVERIFY(!FormatVolume(QLatin1Char('D'), QStringLiteral("FAT32")));
        QVERIFY(!FormatVolume(QLatin1Char('D'), QStringLiteral("NTFS")));
        QVERIFY(t.elapsed() < 8000);
    }

    // The checkers only look (-n); the NTFS one is run again with -d only
    // when the volume checks clean and carries the mark that asks for a check.
    void checkThroughALoopDevice()
    {
        useFakes();
        // The losetup fake prints /dev/loop42 for --find, so the checker gets a device path; every
        // other call is only recorded.
        fakeRecorder(QStringLiteral("losetup"), 0, "case \"$1\" in --find) echo /dev/loop42;; esac\n");
        fakeRecorder(QStringLiteral("fsck.fat"));
        fakeRecorder(QStringLiteral("ntfsfix"), 1);
        QVERIFY(RunChkdsk(QLatin1Char('d')));
        QVERIFY(!RunChkdsk(QLatin1Char('C')));     // ntfsfix exits 1
        // D: is checked through a loop device at byte 26214400 spanning 35651584 bytes, and C: at
        // 1048576 spanning 25165824; each device is detached after its checker, whatever the
        // checker returned.
        const QString expected =
            QStringLiteral("losetup --find --show --offset 26214400 --sizelimit 35651584 %1\n"
                           "fsck.fat -n /dev/loop42\n"
                           "losetup -d /dev/loop42\n"
                           "losetup --find --show --offset 1048576 --sizelimit 25165824 %1\n"
                           "ntfsfix -n /dev/loop42\n"
                           "losetup -d /dev/loop42\n")
                .arg(m_img);
        QCOMPARE(calls(), expected);

        // An ntfsfix that exits 0 makes the check clean; calls.txt keeps growing, so only its tail
        // is compared.
        fakeRecorder(QStringLiteral("ntfsfix"));
        const QString clean = QStringLiteral("losetup --find --show --offset 1048576 --sizelimit 25165824 %1\n"
                                             "ntfsfix -n /dev/loop42\n")
                                  .arg(m_img);
        QVERIFY(RunChkdsk(QLatin1Char('C')));
        QVERIFY2(calls().endsWith(clean + QStringLiteral("losetup -d /dev/loop42\n")), qPrintable(calls()));
        // With the dirty flag set in $Volume, the clean -n pass is followed by ntfsfix -d before
        // the detach.
        QVERIFY(setCheckMark(kNtfs.start, true));
        QVERIFY(RunChkdsk(QLatin1Char('C')));
        QVERIFY2(calls().endsWith(clean + QStringLiteral("ntfsfix -d /dev/loop42\nlosetup -d /dev/loop42\n")),
                 qPrintable(calls()));
    }

    // What a check comes to, and what it says: faults with the checker's
    // own lines (its banner left out), or why it could not run.
    void checkOutcomes_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("pins");
        QTest::addColumn<QByteArray>("checker");   // body of the fake fsck.fat / ntfsfix, empty: none
        QTest::addColumn<QByteArray>("losetup");   // body of the fake losetup
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("why");
        QTest::addColumn<QStringList>("output");
        // A losetup fake that hands out /dev/loop42 and succeeds.
        const QByteArray loop("case \"$1\" in --find) echo /dev/loop42;; esac\nexit 0\n");
        // The version banner is dropped and leading spaces are trimmed from the lines that are
        // kept.
        QTest::newRow("FAT32 faults")
            << "D" << "" << QByteArray("echo 'fsck.fat 4.2 (2021-01-31)'\necho 'Dirty bit is set.'\n\n"
                                       "echo '  Leaving filesystem unchanged.'\nexit 1\n")
            << loop << int(PlatCheck::Faults) << int(PlatCheck::None)
            << QStringList{"Dirty bit is set.", "Leaving filesystem unchanged."};
        // Lines the NTFS checker writes to stderr are kept as findings.
        QTest::newRow("NTFS faults") << "C" << "" << QByteArray("echo 'Mounting volume... FAILED' >&2\nexit 1\n") << loop
                                     << int(PlatCheck::Faults) << int(PlatCheck::None)
                                     << QStringList{"Mounting volume... FAILED"};
        // M:, pinned through TAMSOR_LETTERS, gives Faults with NoFileSystem even though the
        // checker exits 0.
        QTest::newRow("no file system") << "M" << "M=0:3" << QByteArray("exit 0\n") << loop << int(PlatCheck::Faults)
                                        << int(PlatCheck::NoFileSystem) << QStringList();
        // With no checker in the fake folder the check does not run, and why is NoTool.
        QTest::newRow("no checker") << "D" << "" << QByteArray() << loop << int(PlatCheck::NotRun)
                                    << int(PlatCheck::NoTool) << QStringList();
        QTest::newRow("no loop device") << "D" << "" << QByteArray("exit 0\n") << QByteArray("exit 1\n")
                                        << int(PlatCheck::NotRun) << int(PlatCheck::NoLoopDevice) << QStringList();
        QTest::newRow("checker hangs") << "C" << "" << QByteArray("exec sleep 1000\n") << loop
                                       << int(PlatCheck::NotRun) << int(PlatCheck::Unfinished) << QStringList();
        QTest::newRow("X: is never checked") << "X" << "X=0:2" << QByteArray("exit 0\n") << loop
                                             << int(PlatCheck::NotRun) << int(PlatCheck::Refused) << QStringList();
    }
    void checkOutcomes()
    {
        QFETCH(QString, letter);
        QFETCH(QString, pins);
        QFETCH(QByteArray, checker);
        QFETCH(QByteArray, losetup);
        QFETCH(int, outcome);
        QFETCH(int, why);
        QFETCH(QStringList, output);
        qputenv("TAMSOR_LETTERS", pins.toLocal8Bit());
        PlatReloadDisks();
        useFakes();
        fake(QStringLiteral("losetup"), losetup);
        if (!checker.isEmpty()) {
            fake(QStringLiteral("fsck.fat"), checker);
            fake(QStringLiteral("ntfsfix"), checker);
        }
        SetToolWaits(5000, 1000);
        const QByteArray before = hashesBut(-1);
        const PlatCheck check = CheckVolume(letter.at(0));
        QCOMPARE(int(check.outcome), outcome);
        QCOMPARE(int(check.why), why);
        QCOMPARE(check.lstOutput, output);
        // RunChkdsk is true only for a Clean outcome, and no check changes the image in any way.
        QCOMPARE(RunChkdsk(letter.at(0)), outcome == PlatCheck::Clean);
        QCOMPARE(hashesBut(-1), before);
    }

    void checkWithoutLoopDevicesFails()
    {
        useFakes();
        // When losetup fails, the checker must never be started.
        fakeRecorder(QStringLiteral("losetup"), 1);
        fakeRecorder(QStringLiteral("fsck.fat"));
        QVERIFY(!RunChkdsk(QLatin1Char('D')));
        QVERIFY(!calls().contains(QLatin1String("fsck.fat")));
    }

    void realFormatNtfsLeavesNeighboursAlone()
    {
        // Real mkntfs reformats D: with 4096-byte clusters; the other windows and the first MiB
        // must hash as before.
        const QByteArray before = hashesBut(1);
        QVERIFY(FormatVolume(QLatin1Char('d'), QStringLiteral("NTFS"), 4096));
        QCOMPARE(hashesBut(1), before);
        QByteArray out;
        run(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"), QString::number(kFat32.start), m_img},
            &out);
        QVERIFY2(out.contains("TYPE=\"ntfs\""), out.constData());
        // The new boot sector's hidden-sector count must be the partition's start in 512-byte
        // sectors.
        QCOMPARE(hiddenSectors(kFat32.start), quint32(kFat32.start / 512));
        const QString side = m_dir.filePath(QStringLiteral("d.part"));
        // ntfsinfo -m reads the extracted partition as a volume of its own.
        QVERIFY(extract(m_img, kFat32.start, kFat32.length, side));
        QCOMPARE(run(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), side}, &out), 0);
        QVERIFY2(out.contains("Cluster Size: 4096"), out.constData());
        QFile::remove(side);
        // GetFsName then reports the new file system for D:.
        QCOMPARE(GetFsName(QStringLiteral("D")), QStringLiteral("NTFS"));
    }

    void realFormatFat32LeavesNeighboursAlone()
    {
        // The reverse case: C: goes from NTFS to FAT32, and fsck.fat -n checks an extracted copy.
        const QByteArray before = hashesBut(0);
        QVERIFY(FormatVolume(QLatin1Char('C'), QStringLiteral("fat32")));
        QCOMPARE(hashesBut(0), before);
        QCOMPARE(hiddenSectors(kNtfs.start), quint32(kNtfs.start / 512));
        const QString side = m_dir.filePath(QStringLiteral("c.part"));
        QVERIFY(extract(m_img, kNtfs.start, kNtfs.length, side));
        QByteArray out;
        QCOMPARE(run(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), side}, &out), 0);
        QFile::remove(side);
        QCOMPARE(GetFsName(QStringLiteral("C")), QStringLiteral("FAT32"));
    }

    // The real checkers on damaged volumes: they find the damage, and the
    // volume is left exactly as it was.
    void realCheckFindsFaults_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("line"); // among the checker's findings
        QTest::newRow("NTFS, $MFT and its mirror differ") << "C" << "$MFTMirr does not match $MFT (record 3)";
        QTest::newRow("FAT32, dirty bit") << "D" << "Dirty bit is set";
        QTest::newRow("FAT32, the FATs differ") << "D" << "FATs differ";
    }
    void realCheckFindsFaults()
    {
        QFETCH(QString, letter);
        QFETCH(QString, line);
        QByteArray out;
        // The real checkers need a free loop device; losetup --find printing a /dev/loop path
        // shows there is one.
        if (run(QStringLiteral("losetup"), {QStringLiteral("--find")}, &out) != 0 || !out.startsWith("/dev/loop"))
            TAMSOR_SKIP_MISSING("no loop devices here");
        if (letter == QLatin1String("C")) {
            QVERIFY(setCheckMark(kNtfs.start, true, false));   // the mirror keeps the old record
        } else if (line.startsWith(QLatin1String("Dirty"))) {
            // Byte 0x41 of a FAT32 boot sector holds the dirty bit; the same byte is set in sector
            // 6, where FAT32 keeps its backup boot sector by default.
            QVERIFY(writeBytes(m_img, kFat32.start + 0x41, QByteArray(1, '\x01')));
            QVERIFY(writeBytes(m_img, kFat32.start + 6 * 512 + 0x41, QByteArray(1, '\x01')));
        } else {
            // A cluster taken in the first FAT only.
            const QByteArray boot = readBytes(m_img, kFat32.start, 512);
            // Offset 0x0E gives the reserved sectors, so the first FAT starts right after them;
            // entry 40 (4 bytes each) is marked end-of-chain 0x0FFFFFFF there only.
            const qint64 fat = kFat32.start + qint64(GetLe16(boot.constData() + 0x0E)) * 512;
            QVERIFY(writeBytes(m_img, fat + 40 * 4, QByteArray("\xff\xff\xff\x0f", 4)));
        }
        // Hashed after the damage, so equal hashes mean the check itself wrote nothing.
        const QByteArray before = hashesBut(-1);
        const PlatCheck check = CheckVolume(letter.at(0));
        QCOMPARE(int(check.outcome), int(PlatCheck::Faults));
        QVERIFY2(!check.lstOutput.filter(line).isEmpty(), qPrintable(check.lstOutput.join(QLatin1Char('\n'))));
        QCOMPARE(hashesBut(-1), before);
    }

    void realCheck()
    {
        QByteArray out;
        if (run(QStringLiteral("losetup"), {QStringLiteral("--find")}, &out) != 0 || !out.startsWith("/dev/loop"))
            TAMSOR_SKIP_MISSING("no loop devices here");
        // D: is formatted as NTFS first, so both letters hold NTFS volumes to check.
        QVERIFY(FormatVolume(QLatin1Char('D'), QStringLiteral("NTFS"), 4096));
        const QByteArray before = hashesBut(-1);
        QVERIFY(RunChkdsk(QLatin1Char('D')));
        QVERIFY(RunChkdsk(QLatin1Char('c')));
        // A clean check changes nothing at all.
        QCOMPARE(hashesBut(-1), before);
        // A sound volume marked for a check has the mark cleared, and the
        // ntfs-3g tools, which refuse a marked volume, open it again.
        QVERIFY(setCheckMark(kFat32.start, true));
        QVERIFY(RunChkdsk(QLatin1Char('D')));
        // Only the neighbour is compared now, since clearing the mark changed D:; bytes 128..191
        // of before hold the neighbour's digest.
        QCOMPARE(sha256(m_img, kNeighbour.start, kNeighbour.length), before.mid(128, 64));
        const QString side = m_dir.filePath(QStringLiteral("checked.part"));
        QVERIFY(extract(m_img, kFat32.start, kFat32.length, side));
        QVERIFY2(run(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), side}, &out) == 0, out.constData());
        QFile::remove(side);
    }

    void assignLetter()
    {
        // Partition 3 of disk 0 is the one without a letter: it takes M: once, a second letter is
        // then refused, and so is disk 4, which the single listed image does not provide.
        QVERIFY(AssignLetterByDiskpart(0, 3, QLatin1Char('M')));
        QVERIFY(GetFixedLetters().contains(QStringLiteral("M:")));
        QVERIFY(!AssignLetterByDiskpart(0, 3, QLatin1Char('N')));    // it has one now
        QVERIFY(!AssignLetterByDiskpart(4, 1, QLatin1Char('N')));
    }
};

QTEST_GUILESS_MAIN(TestSysTools)
#include "tst_systools.moc"
