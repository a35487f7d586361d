// The unattended switches, as tables of command lines against the fixture
// disks (C: NTFS, an unlettered partition, D: FAT32 on disk 0; E: on disk 1).

#include <QTemporaryDir>
#include <QtTest>

#include "app_helpers.h"
#include "rastimargs.h"

// Checks the unattended command-line parser and the partition-reference resolver against a fixed
// set of fixture disks. initTestCase switches enumeration to the fixture, confirms its layout and
// keeps the disk list, which parse and resolve then hand row by row to ParseRastimArgs and
// ResolvePartitionRef. Each row's return value, captured log lines and chosen option fields are
// compared after the call. Paths and log text use '@' for a temporary folder, which Expand swaps
// in on both sides of each comparison. globalsAreUsed runs last, as QtTest runs slots in
// declaration order, and checks the one-argument forms that read and write globals.
Q_DECLARE_METATYPE(QVector<DiskInfo>)

class TestRastimArgs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Each _data slot fills a table of named rows, and QtTest runs the matching test slot once per
    // row with the columns fetched by QFETCH.
    void parse_data();
    void parse();
    void resolve_data();
    void resolve();
    // Changes the global disk list, so it is declared after the table-driven slots that pass
    // m_disks explicitly.
    void globalsAreUsed();

private:
    // Replaces every '@', including one inside a password or comment value, so table text must
    // never use '@' literally; applied to arguments, expected log lines and expected field values
    // alike.
    QString Expand(const QString &s) const
    {
        QString out = s;
        return out.replace(QLatin1Char('@'), m_dir.path());
    }

    // Lives for the whole test case, so "@/a.bkp" always names a file in a folder that exists; the
    // tables never create the file, so accepted rows expect only its folder to be checked.
    QTemporaryDir m_dir;
    // Filled once by initTestCase and passed unchanged to every parse and resolve row.
    QVector<DiskInfo> m_disks;
};

void TestRastimArgs::initTestCase()
{
    // Every '@' path depends on this folder, so a failure here stops the case before any row runs.
    QVERIFY(m_dir.isValid());
    // Must run before EnumerateDisks so that the enumeration returns the fixture layout asserted
    // below rather than the host's real disks.
    QVERIFY2(apptest::UseFixtureDisks(), "fixture disks could not be made");
    QVERIFY(EnumerateDisks(m_disks));
    // The tables below rely on this layout.
    QCOMPARE(m_disks.size(), 2);
    // Disk numbers and vector positions agree here, so "[1:1]" in the tables means the first
    // lettered partition of m_disks[1].
    QCOMPARE(m_disks[0].nDiskNumber, 0);
    QCOMPARE(m_disks[0].vecParts.size(), 3);
    QCOMPARE(m_disks[0].vecParts[0].strLetter, QStringLiteral("C:"));
    // The unlettered middle partition is why "[0:2]" resolves to D: references count lettered
    // partitions only.
    QVERIFY(m_disks[0].vecParts[1].strLetter.isEmpty());
    QCOMPARE(m_disks[0].vecParts[2].strLetter, QStringLiteral("D:"));
    QCOMPARE(m_disks[1].nDiskNumber, 1);
    QCOMPARE(m_disks[1].vecParts.size(), 1);
    QCOMPARE(m_disks[1].vecParts[0].strLetter, QStringLiteral("E:"));
}

// args: the line after the program path ("@" stands for a temporary folder
// that exists). log: every line the parse writes, as "level:text".
// fields: "Name=value" pairs of RastimOptions to check after the parse.
void TestRastimArgs::parse_data()
{
    // accepted is the parser's return value, compared exactly, so a row that logs a complaint but
    // still returns true fails.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("fields");

    // The values a reset record holds when a switch is absent; appended to the first row so that,
    // starting from the "stale" record, every field is proved to be reset.
    const QStringList defaults = {"CompressLevel=Fast", "FixSize=Auto", "RestoreMbr=No", "Confirm=Yes",
                                  "Comment=", "Password=", "PrevImageFile="};

    // Accepted jobs
    QTest::newRow("full backup, defaults")
        << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp"} << true << QStringList{}
        << (QStringList{"Type=FULL_BACKUP", "Partition=C", "ImageFile=@/a.bkp"} + defaults);
    // Type is stored upper-cased ("full_backup" becomes FULL_BACKUP) while Partition keeps the
    // case it was given ("c").
    QTest::newRow("switch and value in lower case")
        << QStringList{"/type", "full_backup", "/partition", "c", "/imagefile", "@/a.bkp"} << true << QStringList{}
        << QStringList{"Type=FULL_BACKUP", "Partition=c"};
    QTest::newRow("type trimmed, partition trimmed")
        << QStringList{"/TYPE", "  Restore ", "/PARTITION", " d:\\ ", "/IMAGEFILE", " @/a.bkp "} << true
        << QStringList{} << QStringList{"Type=RESTORE", "Partition=d:\\", "ImageFile=@/a.bkp"};
    // Comment keeps its inner and outer blanks, unlike Type or Partition; CompressLevel and
    // FixSize keep the given case.
    QTest::newRow("restore with every option")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "D:", "/IMAGEFILE", "@/a.bkp", "/RESTOREMBR",
                       "/NOCONFIRM", "/PASSWORD", "secret1", "/COMMENT", " two words ", "/COMPRESSLEVEL",
                       "normal", "/FIXSIZE", "4gb"}
        << true << QStringList{}
        << QStringList{"RestoreMbr=Yes", "Confirm=No", "Password=secret1", "Comment= two words ",
                       "CompressLevel=normal", "FixSize=4gb"};
    // The previous image is checked only for INC_BACKUP; here "@/a.bkp" lies in the existing
    // folder, so the line is accepted.
    QTest::newRow("incremental backup")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "E", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE",
                       "@/a.bkp"}
        << true << QStringList{} << QStringList{"Type=INC_BACKUP", "PrevImageFile=@/a.bkp"};
    // An image path starting with "//" skips the drive-letter test that "z:/a.bkp" fails further
    // down.
    QTest::newRow("network image needs no drive")
        << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "//server/share/a.bkp"} << true
        << QStringList{} << QStringList{"ImageFile=//server/share/a.bkp"};
    // A value switch always takes the next argument, even one beginning with '/', so /NOCONFIRM is
    // a comment here and Confirm stays at its default Yes.
    QTest::newRow("value that looks like a switch is taken as the value")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/COMMENT", "/NOCONFIRM"}
        << true << QStringList{} << QStringList{"Comment=/NOCONFIRM", "Confirm=Yes"};
    // Unknown arguments anywhere on the line are each logged at level 1 and the walk continues, so
    // Type and Partition are still filled in although the line is refused.
    QTest::newRow("unknown arguments are named and refuse the line")
        << QStringList{"extra", "/TYPE", "RESTORE", "/WHATEVER", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp"}
        << false << QStringList{"1:Unknown switch \"extra\"!", "1:Unknown switch \"/WHATEVER\"!"}
        << QStringList{"Type=RESTORE", "Partition=C"};
    // Because /PASWORD is not a switch, it takes no value, so "secret99" is reported as a second
    // unknown argument and Password stays empty.
    QTest::newRow("a misspelt switch is not dropped in silence")
        << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASWORD", "secret99"}
        << false << QStringList{"1:Unknown switch \"/PASWORD\"!", "1:Unknown switch \"secret99\"!"}
        << QStringList{"Password="};
    // Repeats count as equal when they match after the parser's own normalising: "restore" and "
    // RESTORE" by trimming and case, "[0:1]" and "c:" once both resolve to C, "4gb" and "4GB" by
    // case; the last value given is the one kept.
    QTest::newRow("the same value twice, as the parser compares them")
        << QStringList{"/TYPE", "restore", "/PARTITION", "[0:1]", "/IMAGEFILE", "@/a.bkp", "/TYPE", " RESTORE",
                       "/PARTITION", "c:", "/IMAGEFILE", "@/a.bkp ", "/COMPRESSLEVEL", "high", "/COMPRESSLEVEL",
                       "High", "/FIXSIZE", "4gb", "/FIXSIZE", "4GB", "/PASSWORD", "secret99", "/PASSWORD", "secret99",
                       "/COMMENT", "weekly", "/COMMENT", "weekly"}
        << true << QStringList{} << QStringList{"Type=RESTORE", "Partition=c:", "CompressLevel=High", "FixSize=4GB"};
    // Flags carry no value, so repeating one cannot conflict and is accepted.
    QTest::newRow("flags given twice")
        << QStringList{"/NOCONFIRM", "/TYPE", "RESTORE", "/RESTOREMBR", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp",
                       "/NOCONFIRM", "/restorembr"}
        << true << QStringList{} << QStringList{"Confirm=No", "RestoreMbr=Yes"};

    // A switch given twice with different values: which one was meant is
    // unknown, so the line is refused, naming both.
    QTest::newRow("restore turned into a backup by a later /TYPE")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/TYPE", "FULL_BACKUP"}
        << false << QStringList{"1:\"/Type\" is given twice, with the values \"RESTORE\" and \"FULL_BACKUP\"!"}
        << QStringList{"Type=FULL_BACKUP"};
    // The conflict message quotes the values as typed ("E:" and "[0:2]"), though the reference
    // resolves to D.
    QTest::newRow("two partitions, one by reference")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "E:", "/IMAGEFILE", "@/a.bkp", "/PARTITION", "[0:2]"}
        << false << QStringList{"1:\"/Partition\" is given twice, with the values \"E:\" and \"[0:2]\"!"}
        << QStringList{};
    // One message per repeated switch, in the order the switches were first given; Type and
    // Partition are given once each and are not named.
    QTest::newRow("every repeated switch is named")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE", "@/a.bkp",
                       "/IMAGEFILE", "@/c.bkp", "/PREVIMAGEFILE", "@/d.bkp", "/COMPRESSLEVEL", "Fast",
                       "/COMPRESSLEVEL", "Normal", "/FIXSIZE", "Auto", "/FIXSIZE", "8GB", "/COMMENT", "a",
                       "/COMMENT", "b"}
        << false
        << QStringList{"1:\"/ImageFile\" is given twice, with the values \"@/b.bkp\" and \"@/c.bkp\"!",
                       "1:\"/PrevImageFile\" is given twice, with the values \"@/a.bkp\" and \"@/d.bkp\"!",
                       "1:\"/CompressLevel\" is given twice, with the values \"Fast\" and \"Normal\"!",
                       "1:\"/FixSize\" is given twice, with the values \"Auto\" and \"8GB\"!",
                       "1:\"/Comment\" is given twice, with the values \"a\" and \"b\"!"}
        << QStringList{};
    // The log never names a password.
    QTest::newRow("two passwords")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD", "secret99",
                       "/PASSWORD", "secret98"}
        << false << QStringList{"1:\"/Password\" is given twice, with different values!"} << QStringList{};

    // A password the image's text encoding (GBK) cannot hold exactly.
    QTest::newRow("emoji password for a backup")
        << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD",
                       "😀😀😀😀😀😀"}
        << false
        << QStringList{"1:The password holds characters that an image cannot store, such as emoji: use letters, "
                       "digits, punctuation or Chinese characters!"}
        << QStringList{};
    // For a restore the message differs from the backup one and explains how an older image made
    // with such a password opens.
    QTest::newRow("emoji password for a restore")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD", "abc😀def"}
        << false
        << QStringList{"1:The password holds characters that an image cannot store, such as emoji. An image made "
                       "earlier with such a password opens with a \"?\" in place of each of them."}
        << QStringList{};
    // Chinese characters fit the image's encoding, so this password is accepted and stored
    // exactly.
    QTest::newRow("Chinese password within GBK")
        << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD", "密码abc123"}
        << true << QStringList{} << QStringList{"Password=密码abc123"};
    QTest::newRow("question marks are a password like any other")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD", "??????"}
        << true << QStringList{} << QStringList{"Password=??????"};
    // Unlike /PASSWORD or /TYPE given last, a trailing /COMMENT with nothing after it leaves an
    // empty comment and no complaint.
    QTest::newRow("comment given last without a value")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/COMMENT"} << true
        << QStringList{} << QStringList{"Comment="};

    // Partition references
    QTest::newRow("reference to the second lettered partition skips the unlettered one")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[0:2]", "/IMAGEFILE", "@/a.bkp"} << true << QStringList{}
        << QStringList{"Partition=D"};
    // Blanks inside the brackets are ignored, and the stored Partition is the bare letter "E" with
    // no colon.
    QTest::newRow("reference on disk 1, with blanks")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", " [ 1 : 1 ] ", "/IMAGEFILE", "@/a.bkp"} << true
        << QStringList{} << QStringList{"Partition=E"};
    // A leading reference in an image path becomes the letter plus the rest of the path
    // ("[0:1]:/img/a.bkp" becomes "C:/img/a.bkp"); C is a fixture letter, not a mounted drive, so
    // the later existence test fails.
    QTest::newRow("reference in the image path keeps the rest")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "[0:1]:/img/a.bkp"} << false
        << QStringList{"0:\"/ImageFile\" specify the C is not exist!"} << QStringList{"ImageFile=C:/img/a.bkp"};
    // Only the text up to the first ']' is read as the reference, so "[x]" later in the path is
    // kept as typed.
    QTest::newRow("reference ends at the first bracket")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "[0:2]:/img/[x]/a.bkp"} << false
        << QStringList{"0:\"/ImageFile\" specify the D is not exist!"} << QStringList{"ImageFile=D:/img/[x]/a.bkp"};
    QTest::newRow("reference in the previous image")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE",
                       "[1:1]:/a.bkp"}
        << false << QStringList{"0:\"/PrevImageFile\" specify the E is not exist!"}
        << QStringList{"PrevImageFile=E:/a.bkp"};
    // Partition numbers start at 1; "[0:0]" logs at level 0 and leaves Partition empty rather than
    // stale.
    QTest::newRow("partition number 0")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[0:0]", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"0:Can't not find parition num:0 in disk:0"} << QStringList{"Partition="};
    // Disk 0 has only two lettered partitions, so 3 is past the end even though the disk has three
    // partitions.
    QTest::newRow("partition number past the lettered ones")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[0:3]", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"0:Can't not find parition num:3 in disk:0"} << QStringList{};
    QTest::newRow("unknown disk")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[7:1]", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"0:Can't not find partition[7:1]"} << QStringList{};
    // A malformed reference is reported at level 1 with the value as typed, unlike a well-formed
    // one that names no partition, which is reported at level 0.
    QTest::newRow("reference without colon is refused with a reason")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[1]", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"1:\"/Partition\" [1] is not a partition reference [disk:part]!"} << QStringList{};
    QTest::newRow("reference with a letter for a number is refused with a reason")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[a:1]", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"1:\"/Partition\" [a:1] is not a partition reference [disk:part]!"} << QStringList{};
    QTest::newRow("reference with an empty partition number is refused with a reason")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[0:]", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"1:\"/Partition\" [0:] is not a partition reference [disk:part]!"} << QStringList{};
    QTest::newRow("unclosed reference is refused with a reason")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "[0:1", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"1:\"/Partition\" [0:1 is not a partition reference [disk:part]!"} << QStringList{};
    // No /TYPE is given, yet the only line is the resolve failure: it counts as the first failure
    // of the checks after the walk, which report one failure only.
    QTest::newRow("unresolved reference also stops the later tests")
        << QStringList{"/PARTITION", "[9:9]"} << false << QStringList{"0:Can't not find partition[9:9]"}
        << QStringList{};

    // Complaints while parsing: level 1, and the walk goes on
    QTest::newRow("bad type")
        << QStringList{"/TYPE", "COPY", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"1:\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\""}
        << QStringList{"Type="};
    // Complaints follow the order the switches were given, and the refused Password, CompressLevel
    // and FixSize values are still stored in the record.
    QTest::newRow("every faulty switch is reported")
        << QStringList{"/PASSWORD", "12345", "/TYPE", "x", "/COMPRESSLEVEL", "Best", "/FIXSIZE", "2GB",
                       "/PARTITION", "[5:1]"}
        << false
        << QStringList{"1:\"/Password\" must be 6 words at least!",
                       "1:\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\"",
                       "1:\"/CompressLevel\" must be Fast, Normal or High", "1:\"/FixSize\" must be Auto, 4GB or 8GB",
                       "0:Can't not find partition[5:1]"}
        << QStringList{"Password=12345", "CompressLevel=Best", "FixSize=2GB"};
    // Unlike Type and Partition, CompressLevel is not trimmed, so " High" is refused.
    QTest::newRow("compress level is not trimmed")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/COMPRESSLEVEL", " High"}
        << false << QStringList{"1:\"/CompressLevel\" must be Fast, Normal or High"} << QStringList{};
    // An invalid first value is reported and also counted as a conflicting repeat, so a later
    // valid value cannot rescue the line, though it is the one stored.
    QTest::newRow("a bad value given first is still refused when a good one follows")
        << QStringList{"/TYPE", "bad", "/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"1:\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\"",
                       "1:\"/Type\" is given twice, with the values \"bad\" and \"RESTORE\"!"}
        << QStringList{"Type=RESTORE"};
    // Six characters is the least accepted; "12345" has five.
    QTest::newRow("password of five characters")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD", "12345"}
        << false << QStringList{"1:\"/Password\" must be 6 words at least!"} << QStringList{"Password=12345"};

    // Value switches given last, without a value
    QTest::newRow("type without value")
        << QStringList{"/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/TYPE"} << false
        << QStringList{"1:\"/Type\" must be \"Full_Backup\" or \"Inc_Backup\" or \"Restore\""} << QStringList{};
    // A missing password value is checked like an empty one and fails the same length test.
    QTest::newRow("password without value")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/PASSWORD"} << false
        << QStringList{"1:\"/Password\" must be 6 words at least!"} << QStringList{"Password="};
    // An empty compress level is refused like any unknown word, and the field is left empty.
    QTest::newRow("compress level without value")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/COMPRESSLEVEL"} << false
        << QStringList{"1:\"/CompressLevel\" must be Fast, Normal or High"} << QStringList{"CompressLevel="};
    // As with CompressLevel, the trailing switch leaves an empty FixSize that fails the Auto, 4GB
    // or 8GB test.
    QTest::newRow("fix size without value")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.bkp", "/FIXSIZE"} << false
        << QStringList{"1:\"/FixSize\" must be Auto, 4GB or 8GB"} << QStringList{"FixSize="};
    // A trailing /PARTITION gives no walk complaint; the missing value is caught afterwards at
    // level 0.
    QTest::newRow("partition without value")
        << QStringList{"/TYPE", "RESTORE", "/IMAGEFILE", "@/a.bkp", "/PARTITION"} << false
        << QStringList{"0:\"/Partition\" must be specified!"} << QStringList{};
    // As with /PARTITION, the empty image path is reported only by the level 0 checks.
    QTest::newRow("image without value")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE"} << false
        << QStringList{"0:\"/ImageFile\" must be specified!"} << QStringList{};
    // The previous image is required only because the type is INC_BACKUP.
    QTest::newRow("previous image without value")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE"}
        << false << QStringList{"0:\"/PrevImageFile\" must be specified!"} << QStringList{};

    // The tests after the walk, level 0, first failure only
    QTest::newRow("only unrecognised arguments")
        << QStringList{"foo", "bar"} << false
        << QStringList{"1:Unknown switch \"foo\"!", "1:Unknown switch \"bar\"!", "0:\"/Type\" must be specified!"}
        << QStringList{};
    // The level 0 checks run in a fixed order; Type is present, so Partition is the first to fail.
    QTest::newRow("no partition")
        << QStringList{"/TYPE", "RESTORE", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"0:\"/Partition\" must be specified!"} << QStringList{};
    // The message repeats the value as typed, "q:\\", not a normalised letter.
    QTest::newRow("partition not in the list")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "q:\\", "/IMAGEFILE", "@/a.bkp"} << false
        << QStringList{"0:\"/Partition\" specify the q:\\ is not exist!"} << QStringList{};
    // Partition C passes, so the missing image is the first failure.
    QTest::newRow("no image")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C"} << false
        << QStringList{"0:\"/ImageFile\" must be specified!"} << QStringList{};
    // The extension test is case-sensitive: "a.BKP" fails where "a.bkp" passes.
    QTest::newRow("image ending in upper-case .BKP")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/a.BKP"} << false
        << QStringList{"0:/ImageFile @/a.BKP must end with \".bkp\"!"} << QStringList{};
    // Only the drive letter, "z", is named in the message, not the whole path.
    QTest::newRow("image on a drive that does not exist")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "z:/a.bkp"} << false
        << QStringList{"0:\"/ImageFile\" specify the z is not exist!"} << QStringList{};
    // D is lettered in the fixture but is not a mounted drive on the host, so a path on it fails.
    QTest::newRow("image on a lettered partition that is not mounted")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "D:\\img\\a.bkp"} << false
        << QStringList{"0:\"/ImageFile\" specify the D is not exist!"} << QStringList{};
    // The message names the missing folder, "@/none", which Expand turns into the temporary path.
    QTest::newRow("image in a folder that does not exist")
        << QStringList{"/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", "@/none/a.bkp"} << false
        << QStringList{"0:\"/ImageFile\" specify the @/none is not exist!"} << QStringList{};
    // Unlike /IMAGEFILE, a "//" previous image gets no network exception and fails the existence
    // test, which names "/".
    QTest::newRow("network previous image is refused")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "//server/b.bkp", "/PREVIMAGEFILE",
                       "//server/a.bkp"}
        << false << QStringList{"0:\"/PrevImageFile\" specify the / is not exist!"} << QStringList{};
    // A missing drive for the previous image is reported by its letter, "Y", as for the image
    // itself.
    QTest::newRow("previous image on a drive that does not exist")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE",
                       "Y:\\a.bkp"}
        << false << QStringList{"0:\"/PrevImageFile\" specify the Y is not exist!"} << QStringList{};
    // For a full backup the previous image is stored but not checked at all, so neither the
    // missing drive nor ".txt" is refused.
    QTest::newRow("previous image is not needed for a full backup")
        << QStringList{"/TYPE", "FULL_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE",
                       "Y:\\a.txt"}
        << true << QStringList{} << QStringList{"PrevImageFile=Y:\\a.txt"};
    // Only /IMAGEFILE must end in ".bkp"; "@/a.img" is accepted because its folder exists.
    QTest::newRow("previous image needs no .bkp")
        << QStringList{"/TYPE", "INC_BACKUP", "/PARTITION", "C", "/IMAGEFILE", "@/b.bkp", "/PREVIMAGEFILE",
                       "@/a.img"}
        << true << QStringList{} << QStringList{};
}

// Maps a field name from the tables to the record; an unknown name returns marker text that can
// never equal an expected value, so a misspelt field fails the row instead of passing unchecked.
static QString FieldValue(const RastimOptions &o, const QString &name)
{
    if (name == QLatin1String("Type")) return o.Type;
    if (name == QLatin1String("Partition")) return o.Partition;
    if (name == QLatin1String("ImageFile")) return o.ImageFile;
    if (name == QLatin1String("PrevImageFile")) return o.PrevImageFile;
    if (name == QLatin1String("CompressLevel")) return o.CompressLevel;
    if (name == QLatin1String("Comment")) return o.Comment;
    if (name == QLatin1String("Password")) return o.Password;
    if (name == QLatin1String("FixSize")) return o.FixSize;
    if (name == QLatin1String("RestoreMbr")) return o.RestoreMbr;
    if (name == QLatin1String("Confirm")) return o.Confirm;
    return QStringLiteral("<no field %1>").arg(name);
}

// Builds the full command line, runs the parse on a deliberately stale record and compares the
// return value, the captured log and each listed field.
void TestRastimArgs::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, accepted);
    QFETCH(QStringList, log);
    QFETCH(QStringList, fields);

    // The parser reads the arguments after the program path, so the tables give only the switches
    // and this path is always prepended.
    QStringList line{QStringLiteral("/usr/bin/tamsor")};
    for (const QString &a : args)
        line << Expand(a);
    // The expected log goes through Expand too, since messages about folders quote the expanded
    // path.
    QStringList expectedLog;
    for (const QString &l : log)
        expectedLog << Expand(l);

    // Start from a dirty record: every parse resets it.
    RastimOptions options;
    // Every field is set to "stale" so that a field the parse fails to reset shows up in the rows
    // that check it.
    options.Type = options.Partition = options.ImageFile = options.PrevImageFile = options.Comment =
        options.Password = options.CompressLevel = options.FixSize = options.RestoreMbr = options.Confirm =
            QStringLiteral("stale");

    // Captures each log line as "level:text" for the duration of this row only, so lines from
    // earlier rows cannot leak into the comparison.
    apptest::ScopedSink scoped;
    QCOMPARE(ParseRastimArgs(line, m_disks, options), accepted);
    QCOMPARE(scoped.sink.lines, expectedLog);
    for (const QString &f : fields) {
        // Splits at the first '=', so "Comment=" expects an empty value and a value that itself
        // contains '=' stays whole.
        const int eq = f.indexOf(QLatin1Char('='));
        QCOMPARE(FieldValue(options, f.left(eq)), Expand(f.mid(eq + 1)));
    }
}

// ref is passed to ResolvePartitionRef as typed; letter is the expected bare drive letter, or
// empty when resolving fails.
void TestRastimArgs::resolve_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("first of disk 0") << "[0:1]" << "C" << QStringList{};
    QTest::newRow("second lettered of disk 0") << "[0:2]" << "D" << QStringList{};
    // Only the first two colon-separated numbers are read: "[0:2:9]" still gives D.
    QTest::newRow("third colon part ignored") << "[0:2:9]" << "D" << QStringList{};
    // Resolution stops at the first ']', so the rest, including a second ']', is ignored.
    QTest::newRow("text after the bracket ignored") << "[1:1]\\dir\\x].bkp" << "E" << QStringList{};
    // A negative number is read as a number and reported like 0 or 3, naming -1.
    QTest::newRow("negative partition number")
        << "[0:-1]" << "" << QStringList{"0:Can't not find parition num:-1 in disk:0"};
    QTest::newRow("disk missing") << "[2:1]" << "" << QStringList{"0:Can't not find partition[2:1]"};
    // Malformed references return an empty letter without logging; the level 1 message in the
    // parse table is written by ParseRastimArgs.
    QTest::newRow("hex is not decimal") << "[0x0:1]" << "" << QStringList{};
    QTest::newRow("empty disk part") << "[:1]" << "" << QStringList{};
    QTest::newRow("brackets only") << "[]" << "" << QStringList{};
}

// A fresh sink per row makes the log comparison cover only this call.
void TestRastimArgs::resolve()
{
    QFETCH(QString, ref);
    QFETCH(QString, letter);
    QFETCH(QStringList, log);
    apptest::ScopedSink scoped;
    QCOMPARE(ResolvePartitionRef(ref, m_disks), letter);
    QCOMPARE(scoped.sink.lines, log);
}

// The one-argument forms work on g_AppSettings.DiskList and g_RastimOptions.
void TestRastimArgs::globalsAreUsed()
{
    // The one-argument forms read this global list instead of a parameter, so the fixture list is
    // copied in first.
    g_AppSettings.DiskList = m_disks;
    // The reference "[1:1]" resolves through the global list, and the result is read back from
    // g_RastimOptions.
    QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "RESTORE", "/PARTITION", "[1:1]", "/IMAGEFILE", Expand("@/a.bkp")}));
    QCOMPARE(g_RastimOptions.Type, QStringLiteral("RESTORE"));
    QCOMPARE(g_RastimOptions.Partition, QStringLiteral("E"));
    // Resolves against the global list just set, giving D as in the table-driven rows.
    QCOMPARE(ResolvePartitionRef(QStringLiteral("[0:2]")), QStringLiteral("D"));
    // With no disks known, even a plain "C" cannot be found, so the next parse must fail; clearing
    // also leaves the global empty for later use.
    g_AppSettings.DiskList.clear();
    QVERIFY(!ParseRastimArgs({"tamsor", "/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE", Expand("@/a.bkp")}));
}

// Runs the tests with a core application only, so no GUI is needed.
QTEST_GUILESS_MAIN(TestRastimArgs)
#include "tst_rastimargs.moc"
