// The backup wizard as a user runs it: the main window on fixture disks,
// driven by clicks and key presses on its named widgets (offscreen), every
// modal window answered by a script. Whole backups, full and incremental, of
// NTFS and FAT32 partitions with and without a password, are judged by the
// image chain, the log and the catalogue, then restored by the job object and
// judged by the file-system checkers and the source's file list. Every check
// of a Start has its box, its answer and the step it leaves the wizard on in
// one table.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

#include "app_helpers.h"
#include "appsettings.h"
#include "backupcorethread.h"
#include "backupjob.h"
#include "backupwidget.h"
#include "bkwidget1.h"
#include "bkwidget2.h"
#include "cprogressbar.h"
#include "disk/disklist.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/image/imagelist.h"
#include "fixtures.h"
#include "jobrules.h"
#include "maindlg.h"
#include "optiondlg.h"
#include "restorewidget.h"
#include "rtwidget1.h"
#include "rtwidget2.h"
#include "toolwidget.h"
#include "mainwidget.h"
#include "startbkwidget.h"
#include "startup.h"
#include "testenv.h"
#include "wizard_helpers.h"

using namespace wizardtest;

namespace {

QStringList ItemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

struct ImageInfo {
    ImageHeader header;
    BackupOptions options;
    PartitionRecord partition;
    bool ok = false;
};

ImageInfo ReadInfo(const QString &path)
{
    ImageInfo info;
    DiskLocation disk;
    info.ok = ReadImageRecords(path, info.header, info.options, disk, info.partition) == ImageRead::Ok;
    return info;
}

// Gives partition `part` of `disk` a new volume label with the file
// system's own tool, on a copy that is written back in place.
bool Relabel(const QString &disk, int part, const QString &fs, const QString &label, const QString &dir)
{
    const fixtures::Partition p = fixtures::partition(disk, part);
    const QString copy = dir + QStringLiteral("/relabel.part");
    if (p.number == 0 || !fixtures::extractPartition(disk, p, copy))
        return false;
    const fixtures::ToolResult r = fs == QLatin1String("ntfs")
        ? fixtures::run(QStringLiteral("ntfslabel"), {copy, label})
        : fixtures::run(QStringLiteral("fatlabel"), {copy, label});
    QFile from(copy);
    QFile to(disk);
    bool ok = r.ok() && from.open(QIODevice::ReadOnly) && to.open(QIODevice::ReadWrite) && to.seek(p.start);
    ok = ok && to.write(from.readAll()) == p.length;
    QFile::remove(copy);
    return ok;
}

// Used bytes of a lettered partition as its file system says now, whatever
// the disk list holds.
qint64 UsedNow(QChar letter)
{
    QVector<DiskInfo> list = g_AppSettings.DiskList;
    if (!RefreshVolumeFacts(letter, list))
        return -1;
    return GetPartUsed(letter, list);
}

// A full image of a lettered partition made by the job object, as a fixture
// for the checks.
bool MakeImage(QChar letter, const QString &path, const QString &password, qint64 splitSize = -1)
{
    JobRequest job;
    job.header = NewFullHeader(path);
    job.options.llSplitSize = splitSize;
    job.options.byCompressLevel = 1;
    job.options.baPassword = PasswordDigest(password);
    job.options.baComment = qCompress(QByteArray("fixture"));
    if (!FillSourceRecords(letter, job, "test"))
        return false;
    BackupCore core;
    return core.DoBackup(job.header, job.options, job.disk, job.partition);
}

bool Restore(const QString &image, const QString &target)
{
    BackupCore core;
    return core.DoRestore(image, target, false, {});
}

} // namespace

class TestBackupWizard : public QObject
{
    Q_OBJECT

private:
    // Not under /tmp: the file dialog watches the folders it shows, and a
    // shared /tmp changes all the time.
    QTemporaryDir m_tmp{testenv::binaryDir() + QStringLiteral("/wizard-XXXXXX")};
    QString m_sourceFixture;
    apptest::JobDisks m_disks; // shared by the checks, which write no partition
    int m_runs = 0;

    // The main window in English on the current disks, at the start page.
    MainDlg *OpenWindow();
    // The same, with the wizard at step 2: source E: and a new image at `path`.
    std::unique_ptr<MainDlg> OpenAtStep2(const QString &path);

private slots:
    void initTestCase();
    void init();

    void wholeBackups_data();
    void wholeBackups();
    void checks_data();
    void checks();
    void cancelOnlyAsksTheJobToStop();
    void closeAndEscapeWhileAJobRunsOnlyAskToCancel();
    void fillFailureReturnsToStep2();
    void incrementNameNeverTakesAnExistingFile();
    void chosenImageIsChecked_data();
    void chosenImageIsChecked();
    void imageNameGetsItsEnding_data();
    void imageNameGetsItsEnding();
    void escapeNeverClosesTheWindow();
    void optionsBelongToOneBackup();
    void questionClosesWhenTheJobEnds();
    void previousImageBoxesInChinese_data();
    void previousImageBoxesInChinese();
};

void TestBackupWizard::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_sourceFixture = fixtures::disk(QStringLiteral("mbr-basic"));
    QVERIFY(!m_sourceFixture.isEmpty());
    m_disks = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/shared"));
    QVERIFY(!m_disks.source.isEmpty());
    // The file dialogs open in the current folder: a small one of our own.
    QVERIFY(QDir::setCurrent(m_tmp.path()));
    g_LanguageIndex = 2;
    InstallLanguage(2);
    ApplyStyleSheet(*qApp);
    qApp->setQuitOnLastWindowClosed(false);
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
}

void TestBackupWizard::init()
{
    // English, also after a test in another language that failed midway.
    g_LanguageIndex = 2;
    InstallLanguage(2);
    apptest::UseJobDisks(m_disks);
    g_AppSettings.LogFolder = m_tmp.path();
    g_ImageListFolderGiven = 0;
    QFile::remove(CataloguePath());
}

MainDlg *TestBackupWizard::OpenWindow()
{
    auto *window = new MainDlg(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->OnLanguageChanged(2);
    window->show();
    return window;
}

std::unique_ptr<MainDlg> TestBackupWizard::OpenAtStep2(const QString &path)
{
    std::unique_ptr<MainDlg> window(OpenWindow());
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    if (!SelectSource(wizard, QLatin1Char('E')))
        return nullptr;
    Click(Button(wizard, "m_nextBtn"));
    TypeDestination(wizard, path);
    return window;
}

// ---------------------------------------------------------------- whole backups

void TestBackupWizard::wholeBackups_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QChar>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("compressIndex");
    QTest::addColumn<int>("sizeIndex");

    QTest::newRow("NTFS, password, high, 4 GB") << "ntfs" << QChar('N') << "U:" << "secret99" << 2 << 1;
    QTest::newRow("FAT32, no password, normal, one volume") << "fat32" << QChar('E') << "T:" << "" << 1 << 0;
}

// A full image made with the wizard, a change set on the source, an
// increment of that image; each is restored and judged.
void TestBackupWizard::wholeBackups()
{
    QFETCH(QString, fs);
    QFETCH(QChar, source);
    QFETCH(QString, target);
    QFETCH(QString, password);
    QFETCH(int, compressIndex);
    QFETCH(int, sizeIndex);
    const int part = fs == QLatin1String("ntfs") ? apptest::kJobNtfsPart : apptest::kJobFatPart;
    const apptest::JobDisks disks = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/whole%1").arg(++m_runs));
    apptest::UseJobDisks(disks);
    const QString full = disks.dir + QStringLiteral("/img/full.bkp");
    QDir().mkpath(disks.dir + QStringLiteral("/img"));
    std::unique_ptr<MainDlg> window(OpenWindow());
    // After the window: its log view attaches itself to the log.
    apptest::ScopedSink log;
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    QVERIFY(wizard->isVisible());
    QVERIFY(SelectSource(wizard, source));
    Click(Button(wizard, "m_nextBtn"));
    QVERIFY(wizard->DestinationPage()->isVisible());
    TypeDestination(wizard, full);
    SetOptions(wizard, password, password, QStringLiteral("  weekly  "), compressIndex, sizeIndex);

    {
        ModalScript script;
        script.AddTokens({"ok"});
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(WaitJobDone(wizard, script));
        QCOMPARE(script.unexpected, QStringList());
        QCOMPARE(script.boxes.size(), 1);
        QCOMPARE(script.boxes.first().line(), QStringLiteral("information: Success | Backup success!"));
    }
    // Back on the start page, the wizard at step 1 again.
    QVERIFY(window->StartPage()->isVisible());
    QVERIFY(!wizard->isVisible());
    QVERIFY(wizard->SourcePage()->isVisibleTo(wizard));
    QVERIFY(Button(wizard, "m_returnBtn")->isEnabled());
    QVERIFY(Button(wizard, "m_optionBtn")->isEnabled());

    const qint64 used = GetPartUsed(source, g_AppSettings.DiskList);
    const qint64 split = sizeIndex == 1 ? 4294967296LL : -1;
    const QString fsName = fs == QLatin1String("ntfs") ? QStringLiteral("NTFS") : QStringLiteral("FAT32");
    const QString label = GetPartLabel(source, g_AppSettings.DiskList);
    const QStringList summary{
        "0:start backup",
        QStringLiteral("0:partition: %1(%2)").arg(source).arg(label),
        QStringLiteral("0:capacity: %1").arg(GetPartLength(source, g_AppSettings.DiskList)),
        QStringLiteral("0:Used Size: %1").arg(used),
        QStringLiteral("0:source partition file system: %1").arg(fsName),
        "0:Full bakcup",
        QStringLiteral("0:Compress type: %1").arg(compressIndex + 1),
        QStringLiteral("0:divide volume: %1").arg(split),
        QStringLiteral("0:dstination: %1").arg(full)};
    // The view keeps the lines of earlier jobs: a start does not empty it.
    QCOMPARE(log.sink.clears, 0);
    QCOMPARE(log.sink.lines.mid(0, summary.size()), summary);
    QCOMPARE(log.sink.lines.last(), QStringLiteral("0:Backup Success!"));
    QStringList listed;
    QVERIFY(ReadImageList(CataloguePath(), &listed));
    QCOMPARE(listed, QStringList{full});
    // Without "/IMAGEXML" too, the restore wizard offers the new image at once.
    QCOMPARE(g_UseImageList, 0);
    RtWidget1 *restoreList = window->RestorePage()->ImagePage();
    QCOMPARE(ItemTexts(restoreList->ImageBox()), QStringList{full});
    QCOMPARE(restoreList->ShownImage(), full);

    const ImageInfo fullInfo = ReadInfo(full);
    QVERIFY(fullInfo.ok);
    QCOMPARE(int(fullInfo.header.wLevel), 0);
    QCOMPARE(int(fullInfo.options.byCompressLevel), compressIndex + 1);
    QCOMPARE(fullInfo.options.llSplitSize, split);
    QCOMPARE(qUncompress(fullInfo.options.baComment), QByteArray("weekly"));
    QCOMPARE(HasPassword(fullInfo.options.baPassword), !password.isEmpty());
    QVERIFY(PasswordMatches(fullInfo.options.baPassword, password));

    QVERIFY(Restore(full, target));
    QString diffs = apptest::JudgeRestore(disks, part, fs, m_sourceFixture);
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs));

    QCOMPARE(fullInfo.partition.llUsed, used);

    // The increment: the user changes files while the program is open, then
    // extends the image. The disk list still holds the used size it read
    // before; the image records the partition as Start found it.
    QVERIFY(fixtures::mutate(disks.source, part, 1));
    QVERIFY(Relabel(disks.source, part, fs, QStringLiteral("CHANGED"), disks.dir));
    QCOMPARE(GetPartUsed(source, g_AppSettings.DiskList), used);
    QCOMPARE(GetPartLabel(source, g_AppSettings.DiskList), label);
    const qint64 usedNow = UsedNow(source);
    QVERIFY2(usedNow > 0 && usedNow != used, qPrintable(QStringLiteral("%1 -> %2").arg(used).arg(usedNow)));
    log.sink.lines.clear();
    Click(window->StartPage()->BackupButton());
    Click(Button(wizard, "m_nextBtn"));
    {
        ModalScript select;
        select.AddTokens({QStringLiteral("file:") + full});
        Click(wizard->DestinationPage()->Ui().incRadioBtn);
        QVERIFY(!wizard->DestinationPage()->m_bNewArchive);
        Click(wizard->DestinationPage()->Ui().bk2_selectBtn);
        QCOMPARE(select.unexpected, QStringList());
    }
    const QString increment = disks.dir + QStringLiteral("/img/full_i1.bkp");
    QCOMPARE(wizard->DestinationPage()->PrevImagePath(), full);
    QCOMPARE(wizard->DestinationPage()->Ui().fullEdit->text(), increment);
    {
        ModalScript script;
        if (!password.isEmpty())
            script.AddTokens({QStringLiteral("pwd:") + password});
        script.AddTokens({"ok"});
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(WaitJobDone(wizard, script));
        QCOMPARE(script.unexpected, QStringList());
        QCOMPARE(script.boxes.size(), 1);
        QCOMPARE(script.boxes.first().line(), QStringLiteral("information: Success | Backup success!"));
    }
    QVERIFY(log.sink.lines.contains(QStringLiteral("0:1 increamental backup")));
    QVERIFY(log.sink.lines.contains(QStringLiteral("0:partition: %1(CHANGED)").arg(source)));
    QVERIFY(log.sink.lines.contains(QStringLiteral("0:Used Size: %1").arg(usedNow)));
    QVERIFY(log.sink.lines.contains(QStringLiteral("0:dstination: %1").arg(increment)));
    QCOMPARE(log.sink.lines.last(), QStringLiteral("0:Backup Success!"));
    QVERIFY(ReadImageList(CataloguePath(), &listed));
    QCOMPARE(listed, (QStringList{increment, full}));
    QCOMPARE(ItemTexts(restoreList->ImageBox()), (QStringList{increment, full}));
    QCOMPARE(restoreList->ShownImage(), increment);
    // A program started later finds both in its list; a gone image is left
    // out of the list without touching the catalogue the backups wrote.
    {
        QStringList withGone{disks.dir + QStringLiteral("/img/gone.bkp")};
        withGone << listed;
        QFile::remove(CataloguePath());
        for (int i = withGone.size() - 1; i >= 0; --i)
            QVERIFY(AddImageToList(CataloguePath(), withGone.at(i)));
        std::unique_ptr<MainDlg> later(OpenWindow());
        QCOMPARE(ItemTexts(later->RestorePage()->ImagePage()->ImageBox()), (QStringList{increment, full}));
        QCOMPARE(later->RestorePage()->ImagePage()->ShownImage(), increment);
        QVERIFY(ReadImageList(CataloguePath(), &listed));
        QCOMPARE(listed, withGone);
    }

    const ImageInfo incInfo = ReadInfo(increment);
    QVERIFY(incInfo.ok);
    QCOMPARE(int(incInfo.header.wLevel), 1);
    QCOMPARE(incInfo.header.llChainId, fullInfo.header.llChainId);
    QCOMPARE(incInfo.header.strPrevFileName, QStringLiteral("full.bkp"));
    // An increment keeps the password of the image it extends.
    QCOMPARE(incInfo.options.baPassword, fullInfo.options.baPassword);
    QCOMPARE(incInfo.partition.llUsed, usedNow);
    QCOMPARE(incInfo.partition.strLabel, QStringLiteral("CHANGED"));
    QCOMPARE(int(incInfo.partition.byFsType), int(fullInfo.partition.byFsType));

    QVERIFY(Restore(increment, target));
    diffs = apptest::JudgeRestore(disks, part, fs, disks.source);
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
}

// ---------------------------------------------------------------- the checks

void TestBackupWizard::checks_data()
{
    QTest::addColumn<QString>("source");     // letter, or empty for none
    QTest::addColumn<QString>("previous");   // increment of this prepared image ("" full backup):
                                             // protected, other, gone, damaged, none
    QTest::addColumn<QString>("destination"); // %d is the row's folder, %t the target disk; empty keeps the
                                              // page's; %d/old.bkp is made an image first
    QTest::addColumn<QStringList>("passwords"); // password, confirmation
    QTest::addColumn<qint64>("used");        // used bytes of the source in the disk list, -1 as found
    QTest::addColumn<QStringList>("answers"); // the modal windows, in order
    QTest::addColumn<QStringList>("boxes");   // message boxes expected, in order
    QTest::addColumn<int>("step");            // page shown afterwards: 1, 2, or 0 when the job ran

    const QStringList none;
    const QStringList noPw{"", ""};
    auto error = [](const char *title, const QString &text) {
        return QStringLiteral("error: %1 | %2").arg(QLatin1String(title), text);
    };
    // Several rows hold faults for more than one check: the first check wins.
    QTest::newRow("1 short password (and no partition)")
        << "" << "" << "%d/a.bkp" << QStringList{"abc", ""} << -1LL << QStringList{"ok"}
        << QStringList{error("Passward Error", "Passward must be empty or 6 words at least!")} << 2;
    QTest::newRow("1 short confirmation") << "E" << "" << "%d/a.bkp" << QStringList{"", "abc12"} << -1LL
                                          << QStringList{"ok"}
                                          << QStringList{error("Passward Error", "Passward must be empty or 6 words at least!")}
                                          << 2;
    QTest::newRow("2 passwords differ (and no destination)")
        << "E" << "" << "" << QStringList{"secret99", "secret98"} << -1LL << QStringList{"ok"}
        << QStringList{error("Passward Error", "Your first input passward is different to the second!")} << 2;
    QTest::newRow("2 password that an image cannot store")
        << "E" << "" << "%d/a.bkp" << QStringList{"abc😀def", "abc😀def"} << -1LL << QStringList{"ok"}
        << QStringList{error("Passward Error", QStringLiteral("The password holds characters that an image cannot store, such as emoji: use letters, digits, punctuation or Chinese characters!"))} << 2;
    QTest::newRow("3 no partition (and no destination)")
        << "" << "" << "" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "Please select a partitition to backup!")} << 1;
    QTest::newRow("4 no destination") << "E" << "" << "" << noPw << -1LL << QStringList{"ok"}
                                      << QStringList{error("Error", "Please Select a destination!")} << 2;
    QTest::newRow("5 no previous image") << "E" << "none" << "%d/a.bkp" << noPw << -1LL << QStringList{"ok"}
                                         << QStringList{error("Error", "Please Select a partition previous backup image!")}
                                         << 2;
    QTest::newRow("6 previous image of another partition")
        << "E" << "other" << "" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "Partition E and image file other.bkp is not the same partition!")} << 2;
    QTest::newRow("6 previous image gone") << "E" << "gone" << "" << noPw << -1LL << QStringList{"ok"}
                                           << QStringList{error("Error", "Open Image file gone.bkp failed!")} << 2;
    QTest::newRow("6 previous image damaged") << "E" << "damaged" << "" << noPw << -1LL << QStringList{"ok"}
                                              << QStringList{error("Error", "Image file damaged.bkp is invalide!")} << 2;
    QTest::newRow("8 wrong password of the previous image")
        << "E" << "protected" << "" << noPw << -1LL << QStringList{"pwd:secret98", "ok"}
        << QStringList{error("Passward Error", "Your enter passward was wrong!")} << 2;
    QTest::newRow("8 password of the previous image that an image cannot store")
        << "E" << "protected" << "" << noPw << -1LL << QStringList{"pwd:😀😀😀😀😀😀😀😀", "ok"}
        << QStringList{error("Passward Error", QStringLiteral("The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a \"?\" in place of each of them."))} << 2;
    QTest::newRow("8 password dialog closed with Escape")
        << "E" << "protected" << "" << noPw << -1LL << QStringList{"pwd:<esc>", "ok"}
        << QStringList{error("Passward Error", "Your enter passward was wrong!")} << 2;
    QTest::newRow("9 destination on the source drive") << "E" << "" << "E:/img/a.bkp" << noPw << -1LL
                                                       << QStringList{"ok"}
                                                       << QStringList{error("Error", "Destinate partition is the same of source partition!")}
                                                       << 2;
    QTest::newRow("9 same drive in lower case") << "E" << "" << "e:\\a.bkp" << noPw << -1LL << QStringList{"ok"}
                                                << QStringList{error("Error", "Destinate partition is the same of source partition!")}
                                                << 2;
    QTest::newRow("increment written over its previous image")
        << "E" << "protected" << "%d/protected.bkp" << noPw << -1LL << QStringList{"pwd:secret99", "ok"}
        << QStringList{error("Error", "The image file %d/protected.bkp would overwrite a file of the image chain it "
                                      "extends!")}
        << 2;
    // A folder that is not there is named as such, not as a free-size failure.
    QTest::newRow("destination folder missing")
        << "E" << "" << "%d/missing/a.bkp" << noPw << 0LL << QStringList{"ok"}
        << QStringList{error("Error", "The folder %d/missing does not exist: choose a folder that exists!")} << 2;
    QTest::newRow("relative destination")
        << "E" << "" << "out/a.bkp" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "The destination out/a.bkp is not a full path: type the whole path of the image "
                                      "file, from the top folder (for example /home/me/backup/system.bkp)!")}
        << 2;
    QTest::newRow("relative destination without ending")
        << "E" << "" << "a" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "The destination a is not a full path: type the whole path of the image file, "
                                      "from the top folder (for example /home/me/backup/system.bkp)!")}
        << 2;
    QTest::newRow("destination names a folder")
        << "E" << "" << "%d/" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "The destination %d/ names a folder: add the name of the image file!")} << 2;
    QTest::newRow("10 drive not mounted") << "E" << "" << "T:/a.bkp" << noPw << -1LL << QStringList{"ok"}
                                          << QStringList{error("Error", "Get destination partition T: free size failed!")}
                                          << 2;
    QTest::newRow("11 used size unknown") << "E" << "" << "%d/a.bkp" << noPw << 0LL << QStringList{"ok"}
                                          << QStringList{error("Error", "Get E: partition used size failed!")} << 2;
    const QString space = QStringLiteral("warning: Error | Destinate partition have not enough space!\nDo you want to "
                                         "continue?");
    QTest::newRow("12 not enough space, No") << "E" << "" << "%d/a.bkp" << noPw << (1LL << 60) << QStringList{"no"}
                                             << QStringList{space} << 2;
    QTest::newRow("12 not enough space, Yes")
        << "E" << "" << "%d/a.bkp" << noPw << (1LL << 60) << QStringList{"yes", "ok"}
        << QStringList{space, "information: Success | Backup success!"} << 0;
    const QString exists = QStringLiteral("warning: Warning | The file %d/old.bkp already exists.\nDo you want to "
                                          "replace it?");
    QTest::newRow("existing image, No") << "E" << "" << "%d/old.bkp" << noPw << -1LL << QStringList{"no"}
                                        << QStringList{exists} << 2;
    QTest::newRow("existing image, Yes") << "E" << "" << "%d/old.bkp" << noPw << -1LL << QStringList{"yes", "ok"}
                                         << QStringList{exists, "information: Success | Backup success!"} << 0;
    // Files no backup may write over are refused without a question.
    QTest::newRow("existing file that is no image")
        << "E" << "" << "%d/exists.bkp" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "The file %d/exists.bkp exists and is not an image of this program: it is not "
                                      "overwritten!")}
        << 2;
    QTest::newRow("a disk of the disk list")
        << "E" << "" << "%t" << noPw << -1LL << QStringList{"ok"}
        << QStringList{error("Error", "The image file %t is a disk (or a device over a disk) that this program works "
                                      "on: a backup never writes over a disk!")}
        << 2;
    QTest::newRow("a FIFO") << "E" << "" << "%d/fifo.bkp" << noPw << -1LL << QStringList{"ok"}
                            << QStringList{error("Error", "The image file %d/fifo.bkp is not a regular file: a backup "
                                                          "writes its image only to a regular file!")}
                            << 2;
    // A network destination skips 10 to 12; the job then fails where it writes.
    QTest::newRow("network destination skips the space checks")
        << "E" << "" << "//server/share/a.bkp" << noPw << 0LL << QStringList{"ok"}
        << QStringList{"error: Failed | Backup failed!\nCan't create image file //server/share/a.bkp"} << 0;
}

void TestBackupWizard::checks()
{
    QFETCH(QString, source);
    QFETCH(QString, previous);
    QFETCH(QString, destination);
    QFETCH(QStringList, passwords);
    QFETCH(qint64, used);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, boxes);
    QFETCH(int, step);

    const QString dir = m_tmp.path() + QStringLiteral("/check%1").arg(++m_runs);
    QDir().mkpath(dir);
    destination.replace(QLatin1String("%d"), dir).replace(QLatin1String("%t"), m_disks.target);
    for (QString &box : boxes)
        box.replace(QLatin1String("%d"), dir).replace(QLatin1String("%t"), m_disks.target);
    const QString exists = dir + QStringLiteral("/exists.bkp");
    {
        QFile f(exists);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString oldImage = dir + QStringLiteral("/old.bkp");
    if (destination == oldImage)
        QVERIFY(MakeImage(QLatin1Char('D'), oldImage, QString()));
    if (destination.endsWith(QLatin1String("/fifo.bkp")))
        QCOMPARE(::mkfifo(QFile::encodeName(destination).constData(), 0600), 0);
    const QByteArray oldBefore = apptest::FileHash(oldImage);
    const QByteArray targetBefore = apptest::FileHash(m_disks.target);
    if (used >= 0) {
        for (DiskInfo &disk : g_AppSettings.DiskList)
            for (PartInfo &part : disk.vecParts)
                if (part.strLetter == QLatin1String("E:"))
                    part.llUsed = used;
    }

    std::unique_ptr<MainDlg> window(OpenWindow());
    apptest::ScopedSink log;
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    if (!source.isEmpty())
        QVERIFY(SelectSource(wizard, source.at(0)));
    Click(Button(wizard, "m_nextBtn"));
    BkWidget2 *page = wizard->DestinationPage();
    if (!previous.isEmpty()) {
        Click(page->Ui().incRadioBtn);
        if (previous != QLatin1String("none")) {
            const QString prev = dir + QLatin1Char('/') + previous + QStringLiteral(".bkp");
            if (previous == QLatin1String("other"))
                QVERIFY(MakeImage(QLatin1Char('D'), prev, QString()));
            else
                QVERIFY(MakeImage(QLatin1Char('E'), prev, previous == QLatin1String("protected") ? "secret99" : ""));
            ModalScript select;
            select.AddTokens({QStringLiteral("file:") + prev});
            Click(page->Ui().bk2_selectBtn);
            QCOMPARE(page->PrevImagePath(), prev);
            // The image changes after it was chosen.
            if (previous == QLatin1String("gone"))
                QVERIFY(QFile::remove(prev));
            if (previous == QLatin1String("damaged")) {
                QFile f(prev);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.seek(f.size() - 85));
                QCOMPARE(f.write(QByteArray(85, '\x55')), qint64(85));
            }
        }
    }
    if (!destination.isEmpty() || previous.isEmpty())
        TypeDestination(wizard, destination);
    if (passwords != QStringList{"", ""})
        SetOptions(wizard, passwords.at(0), passwords.at(1), QString(), 0, 0);

    ModalScript script;
    script.AddTokens(answers);
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(WaitJobDone(wizard, script));
    QCOMPARE(script.unexpected, QStringList());
    QStringList seen;
    for (const SeenBox &box : script.boxes)
        seen << box.line();
    QCOMPARE(seen, boxes);

    if (step == 0) {
        // The job ran: back on the start page, the wizard at step 1.
        QVERIFY(window->StartPage()->isVisible());
        QVERIFY(wizard->SourcePage()->isVisibleTo(wizard));
        if (destination == oldImage) {
            QVERIFY(ReadInfo(oldImage).ok);
            QVERIFY(apptest::FileHash(oldImage) != oldBefore);
        }
        return;
    }
    // No job: the wizard still shows its steps, the given one in front.
    QVERIFY(wizard->isVisible());
    QVERIFY(!wizard->ProgressPage()->isVisible());
    QCOMPARE(wizard->SourcePage()->isVisible(), step == 1);
    QCOMPARE(wizard->DestinationPage()->isVisible(), step == 2);
    QCOMPARE(Button(wizard, "m_pStartBtn")->isVisible(), step == 2);
    QCOMPARE(Button(wizard, "m_nextBtn")->isVisible(), step == 1);
    QVERIFY(Button(wizard, "m_returnBtn")->isEnabled());
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/a.bkp")));
    QFile kept(exists);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    QCOMPARE(apptest::FileHash(oldImage), oldBefore);
    QCOMPARE(apptest::FileHash(m_disks.target), targetBefore);
    QVERIFY(!QFileInfo::exists(CataloguePath()));
    // The log says why, in the words of the box (a file the user chose is
    // named there by its whole path); a No to a question is logged with it.
    const QString said = log.sink.lines.join(QLatin1Char('\n'));
    for (const SeenBox &box : script.boxes) {
        const QString text = QString(box.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (box.kind == QLatin1String("error")) {
            const bool named = log.sink.lines.contains(QStringLiteral("2:") + text);
            bool byPath = false;
            if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("6 previous")))
                for (const QString &line : std::as_const(log.sink.lines))
                    byPath = byPath || (line.startsWith(QLatin1String("2:")) && line.contains(dir + QLatin1Char('/')));
            QVERIFY2(named || byPath, qPrintable(text + QStringLiteral("\nnot in the log:\n") + said));
        } else if (box.kind == QLatin1String("warning")) {
            QVERIFY2(log.sink.lines.contains(QStringLiteral("1:%1 No: the backup does not start.").arg(text)),
                     qPrintable(said));
        }
    }
}

// ---------------------------------------------------------------- while a job runs

void TestBackupWizard::cancelOnlyAsksTheJobToStop()
{
    const std::unique_ptr<MainDlg> window = OpenAtStep2(m_tmp.path() + QStringLiteral("/cancel.bkp"));
    QVERIFY(window);
    BackupWidget *wizard = window->BackupPage();

    apptest::JobGate gate;
    ModalScript script;
    script.AddTokens({"ok"});
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(gate.WaitHeld());
    QVERIFY(wizard->IsJobRunning());
    QVERIFY(wizard->ProgressPage()->isVisible());
    QVERIFY(!Button(wizard, "m_returnBtn")->isEnabled());
    QVERIFY(!Button(wizard, "m_optionBtn")->isEnabled());

    Click(Button(wizard, "m_pCancelBtn"));
    // Only a request: no second job can start and the page stays until the job ends.
    QVERIFY(wizard->Thread()->m_bCancel);
    QVERIFY(!Button(wizard, "m_returnBtn")->isEnabled());
    QVERIFY(wizard->IsJobRunning());
    gate.Release();
    QVERIFY(WaitJobDone(wizard, script));
    QCOMPARE(script.boxes.size(), 1);
    // The failure box says why beneath its own text.
    QCOMPARE(script.boxes.first().line(), QStringLiteral("error: Failed | Backup failed!\nUser cancel backup!"));
    QVERIFY(window->StartPage()->isVisible());
    QVERIFY(!QFileInfo::exists(CataloguePath()));
}

void TestBackupWizard::closeAndEscapeWhileAJobRunsOnlyAskToCancel()
{
    const std::unique_ptr<MainDlg> window = OpenAtStep2(m_tmp.path() + QStringLiteral("/close.bkp"));
    QVERIFY(window);
    BackupWidget *wizard = window->BackupPage();

    apptest::JobGate gate;
    ModalScript script;
    // Escape: "No" keeps the job; the close button: "Yes" asks it to stop; the outcome.
    script.AddTokens({"no", "yes", "ok"});
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(gate.WaitHeld());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QVERIFY(!wizard->Thread()->m_bCancel);
    Click(window->findChild<QPushButton *>(QStringLiteral("m_closeButton")));
    QVERIFY(window->isVisible());
    QVERIFY(wizard->Thread()->m_bCancel);
    gate.Release();
    QVERIFY(WaitJobDone(wizard, script));
    QStringList seen;
    for (const SeenBox &box : script.boxes)
        seen << box.line();
    QCOMPARE(seen, (QStringList{"information: Cancel confirm | The job is still running.\nDo you want to cancel it?",
                                "information: Cancel confirm | The job is still running.\nDo you want to cancel it?",
                                "error: Failed | Backup failed!\nUser cancel backup!"}));
    // With the job over, the window closes.
    Click(window->findChild<QPushButton *>(QStringLiteral("m_closeButton")));
    QVERIFY(!window->isVisible());
}

// A job record that cannot be filled (here: a disk list that no longer holds
// the source's disk) starts nothing and leaves the wizard on step 2.
void TestBackupWizard::fillFailureReturnsToStep2()
{
    const std::unique_ptr<MainDlg> window = OpenAtStep2(m_tmp.path() + QStringLiteral("/fill.bkp"));
    QVERIFY(window);
    BackupWidget *wizard = window->BackupPage();
    for (DiskInfo &disk : g_AppSettings.DiskList)
        disk.nDiskNumber = -1;
    apptest::ScopedSink log;
    ModalScript script;
    script.AddTokens({"ok"});
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(WaitJobDone(wizard, script));
    QCOMPARE(script.boxes.size(), 1);
    QCOMPARE(script.boxes.first().line(), QStringLiteral("error: Error | Get disk information failed (E:)!"));
    QVERIFY(!wizard->IsJobRunning());
    QVERIFY(wizard->DestinationPage()->isVisible());
    QVERIFY(!wizard->ProgressPage()->isVisible());
    QVERIFY(Button(wizard, "m_pStartBtn")->isVisible());
    QVERIFY(Button(wizard, "m_preBtn")->isVisible());
    QVERIFY(!Button(wizard, "m_pCancelBtn")->isVisible());
    QVERIFY(Button(wizard, "m_returnBtn")->isEnabled());
    // The reason is in the log as well, and nothing else: no job summary.
    QCOMPARE(log.sink.lines, QStringList{QStringLiteral("2:Get disk information failed (E:)!")});
}

// Extending an image proposes "_i" and the next level; a name that is taken
// (another increment of the same image, or any file) gets the next free
// suffix instead, so the proposal never writes over a file.
void TestBackupWizard::incrementNameNeverTakesAnExistingFile()
{
    const QString dir = m_tmp.path() + QStringLiteral("/names");
    QDir().mkpath(dir);
    const QString base = dir + QStringLiteral("/base.bkp");
    QVERIFY(MakeImage(QLatin1Char('E'), base, QString()));
    const std::unique_ptr<MainDlg> window = OpenAtStep2(QString());
    QVERIFY(window);
    BkWidget2 *page = window->BackupPage()->DestinationPage();
    Click(page->Ui().incRadioBtn);
    auto choose = [&](const QString &path) {
        ModalScript select;
        select.AddTokens({QStringLiteral("file:") + path});
        Click(page->Ui().bk2_selectBtn);
        return page->Ui().fullEdit->text();
    };
    QCOMPARE(choose(base), dir + QStringLiteral("/base_i1.bkp"));
    for (const char *taken : {"/base_i1.bkp", "/base_i1_2.bkp"}) {
        QFile f(dir + QLatin1String(taken));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(choose(base), dir + QStringLiteral("/base_i1_3.bkp"));
    QCOMPARE(page->NewImagePath(), dir + QStringLiteral("/base_i1_3.bkp"));
    // Typing replaces the proposal.
    TypeDestination(window->BackupPage(), dir + QStringLiteral("/mine.bkp"));
    QCOMPARE(page->NewImagePath(), dir + QStringLiteral("/mine.bkp"));
    QCOMPARE(page->PrevImagePath(), base);
}

void TestBackupWizard::chosenImageIsChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box"); // %d is the folder
    QTest::newRow("suffix in upper case") << "img.BKP" << "error: Error | Image file is end with .bkp!";
    QTest::newRow("not an image") << "text.bkp" << "error: Error | text.bkp is invalide!";
    QTest::newRow("a later volume") << "split1.bkp" << "error: Error | %d/split1.bkp not the first volume!";
}

// An image to extend is checked when it is chosen; a refused one changes
// neither path.
void TestBackupWizard::chosenImageIsChecked()
{
    QFETCH(QString, name);
    QFETCH(QString, box);
    const QString dir = m_tmp.path() + QStringLiteral("/chosen%1").arg(++m_runs);
    QDir().mkpath(dir);
    box.replace(QLatin1String("%d"), dir);
    QVERIFY(MakeImage(QLatin1Char('E'), dir + QStringLiteral("/split.bkp"), QString(), 100 * 1024));
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/split1.bkp")));
    QVERIFY(QFile::copy(dir + QStringLiteral("/split.bkp"), dir + QStringLiteral("/img.BKP")));
    {
        QFile text(dir + QStringLiteral("/text.bkp"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
    }
    const std::unique_ptr<MainDlg> window = OpenAtStep2(dir + QStringLiteral("/typed.bkp"));
    QVERIFY(window);
    BkWidget2 *page = window->BackupPage()->DestinationPage();
    Click(page->Ui().incRadioBtn);
    ModalScript script;
    script.AddTokens({QStringLiteral("file:") + dir + QLatin1Char('/') + name, "ok"});
    Click(page->Ui().bk2_selectBtn);
    QVERIFY(WaitJobDone(window->BackupPage(), script));
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.boxes.size(), 1);
    QCOMPARE(script.boxes.first().line(), box);
    QCOMPARE(page->PrevImagePath(), QString());
    QCOMPARE(page->NewImagePath(), dir + QStringLiteral("/typed.bkp"));
}

// ---------------------------------------------------------------- the image name

void TestBackupWizard::imageNameGetsItsEnding_data()
{
    QTest::addColumn<QString>("typed");   // in the row's folder
    QTest::addColumn<QString>("written"); // the image file the backup makes
    QTest::addColumn<QChar>("source");
    QTest::addColumn<QChar>("target");
    QTest::addColumn<QString>("fs");
    QTest::newRow("no ending, NTFS") << "noext" << "noext.bkp" << QChar('N') << QChar('U') << "ntfs";
    // Upper case is not the ending the restore side reads.
    QTest::newRow("upper-case ending, FAT32") << "UPPER.BKP" << "UPPER.BKP.bkp" << QChar('E') << QChar('T') << "fat32";
}

// A name without the lower-case ".bkp" gets it, is shown with it before
// Start, and the image made under it is restored by the restore wizard,
// exactly.
void TestBackupWizard::imageNameGetsItsEnding()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QChar, source);
    QFETCH(QChar, target);
    QFETCH(QString, fs);
    const apptest::JobDisks disks = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/ending%1").arg(++m_runs));
    apptest::UseJobDisks(disks);
    const QString dir = disks.dir + QStringLiteral("/out");
    QDir().mkpath(dir);
    std::unique_ptr<MainDlg> window(OpenWindow());
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    QVERIFY(SelectSource(wizard, source));
    Click(Button(wizard, "m_nextBtn"));
    TypeDestination(wizard, dir + QLatin1Char('/') + typed);
    // Before Start the page says which file the image becomes.
    QLabel *summary = wizard->DestinationPage()->SummaryLabel();
    QVERIFY(summary->isVisible());
    QVERIFY2(summary->text().startsWith(QStringLiteral("Image file: %1/%2\n").arg(dir, written)),
             qPrintable(summary->text()));
    {
        ModalScript script;
        script.AddTokens({"ok"});
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(WaitJobDone(wizard, script));
        QCOMPARE(script.unexpected, QStringList());
        QCOMPARE(script.boxes.size(), 1);
        QCOMPARE(script.boxes.first().line(), QStringLiteral("information: Success | Backup success!"));
    }
    const QString image = dir + QLatin1Char('/') + written;
    QCOMPARE(wizard->DestinationPage()->Ui().fullEdit->text(), image);
    QVERIFY(ReadInfo(image).ok);
    QVERIFY(!QFileInfo::exists(dir + QLatin1Char('/') + typed));
    QStringList listed;
    QVERIFY(ReadImageList(CataloguePath(), &listed));
    QCOMPARE(listed, QStringList{image});

    // The restore wizard takes it.
    RestoreWidget *restore = window->RestorePage();
    Click(window->StartPage()->RestoreButton());
    restore->ImagePage()->ImageBox()->setEditText(image);
    QCOMPARE(restore->ImagePage()->ShownImage(), image);
    Click(Button(restore, "m_nextBtn"));
    const RtWidget2 *step2 = restore->TargetPage();
    for (int i = 0; i < step2->Items().size(); ++i)
        if (step2->Items().at(i)->text(1) == QString(target))
            step2->Radios().at(i)->click();
    ModalScript script;
    script.AddTokens({"yes", "ok"});
    Click(Button(restore, "m_pStartBtn"));
    QVERIFY(restore->IsJobRunning());
    QVERIFY(QTest::qWaitFor([&] { return !restore->IsJobRunning() && script.Pending() == 0; }, 120000));
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.boxes.last().line(), QStringLiteral("information: Success | Restore success!"));
    const int part = fs == QLatin1String("ntfs") ? apptest::kJobNtfsPart : apptest::kJobFatPart;
    const QString diffs = apptest::JudgeRestore(disks, part, fs, m_sourceFixture);
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs));
}

// ---------------------------------------------------------------- the window

// Escape leaves the window and every page as they are; Quit and the close
// button close it.
void TestBackupWizard::escapeNeverClosesTheWindow()
{
    const QString path = m_tmp.path() + QStringLiteral("/escape.bkp");
    std::unique_ptr<MainDlg> window = OpenAtStep2(path);
    QVERIFY(window);
    BackupWidget *wizard = window->BackupPage();
    ModalScript script; // no window may open
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(wizard->DestinationPage()->Ui().fullEdit, Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QVERIFY(wizard->DestinationPage()->isVisible());
    QCOMPARE(wizard->DestinationPage()->NewImagePath(), path);
    QCOMPARE(wizard->SourcePage()->SelectedLetter(), QChar('E'));

    Click(Button(wizard, "m_returnBtn"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QVERIFY(window->StartPage()->isVisible());
    Click(window->StartPage()->RestoreButton());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->RestorePage()->isVisible());
    Click(Button(window->RestorePage(), "m_returnBtn"));
    emit window->StartPage()->SigToolBtnClicked();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->ToolPage()->isVisible());
    QVERIFY(window->isVisible());
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(script.boxes.isEmpty());

    // Quit closes it, and so does the close button of another window.
    Click(window->ToolPage()->ReturnButton());
    Click(window->StartPage()->QuitButton());
    QVERIFY(!window->isVisible());
    std::unique_ptr<MainDlg> second(OpenWindow());
    QTest::keyClick(second.get(), Qt::Key_Escape);
    QVERIFY(second->isVisible());
    Click(second->findChild<QPushButton *>(QStringLiteral("m_closeButton")));
    QVERIFY(!second->isVisible());
}

// ---------------------------------------------------------------- the options

// The password and the comment of a backup are its own: the next backup
// starts without a password and with the default comment, both shown on the
// destination page before Start, and its image has neither.
void TestBackupWizard::optionsBelongToOneBackup()
{
    const QString first = m_tmp.path() + QStringLiteral("/first.bkp");
    const QString second = m_tmp.path() + QStringLiteral("/second.bkp");
    std::unique_ptr<MainDlg> window = OpenAtStep2(first);
    QVERIFY(window);
    BackupWidget *wizard = window->BackupPage();
    QLabel *summary = wizard->DestinationPage()->SummaryLabel();
    QVERIFY(summary->text().contains(QStringLiteral("\nPassword: none\n")));
    SetOptions(wizard, QStringLiteral("secret99"), QStringLiteral("secret99"), QStringLiteral("the first job"), 0, 0);
    QCOMPARE(summary->text(), QStringLiteral("Image file: %1\nPassword: set\nComment: the first job").arg(first));
    QVERIFY(!summary->text().contains(QStringLiteral("secret99")));
    {
        ModalScript script;
        script.AddTokens({"ok"});
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(WaitJobDone(wizard, script));
        QCOMPARE(script.boxes.size(), 1);
        QCOMPARE(script.boxes.first().line(), QStringLiteral("information: Success | Backup success!"));
    }
    const ImageInfo one = ReadInfo(first);
    QVERIFY(one.ok);
    QVERIFY(HasPassword(one.options.baPassword));
    QCOMPARE(qUncompress(one.options.baComment), QByteArray("the first job"));

    // The second backup.
    Click(window->StartPage()->BackupButton());
    Click(Button(wizard, "m_nextBtn"));
    TypeDestination(wizard, second);
    const QRegularExpression dated(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    const QString comment = wizard->Options()->Comment();
    QVERIFY2(dated.match(comment).hasMatch(), qPrintable(comment));
    QCOMPARE(summary->text(), QStringLiteral("Image file: %1\nPassword: none\nComment: %2").arg(second, comment));
    QVERIFY(wizard->Options()->Password().isEmpty());
    QVERIFY(wizard->Options()->ConfirmPassword().isEmpty());
    // The dialog shows them so as well.
    ModalScript look;
    look.Add([](QWidget *w) {
        auto *dialog = qobject_cast<OptionDlg *>(w);
        QVERIFY(dialog);
        const OptionWidget::Form &f = dialog->Form()->Ui();
        QVERIFY(f.pwdEdit1->text().isEmpty());
        QVERIFY(f.pwdEdit2->text().isEmpty());
        QVERIFY(f.descriptionText->toPlainText() != QLatin1String("the first job"));
        Click(f.okBtn);
    });
    Click(Button(wizard, "m_optionBtn"));
    QCOMPARE(look.Pending(), 0);
    {
        ModalScript script;
        script.AddTokens({"ok"});
        Click(Button(wizard, "m_pStartBtn"));
        QVERIFY(WaitJobDone(wizard, script));
        QCOMPARE(script.unexpected, QStringList());
        QCOMPARE(script.boxes.size(), 1);
        QCOMPARE(script.boxes.first().line(), QStringLiteral("information: Success | Backup success!"));
    }
    const ImageInfo two = ReadInfo(second);
    QVERIFY(two.ok);
    QVERIFY(!HasPassword(two.options.baPassword));
    QCOMPARE(QString::fromUtf8(qUncompress(two.options.baComment)), comment);
}

// ---------------------------------------------------------------- a question at the job's end

// "Do you want to cancel it?" asked while a job runs closes itself when the
// job ends first; the job is not cancelled, and the next job's progress page
// starts blank.
void TestBackupWizard::questionClosesWhenTheJobEnds()
{
    const std::unique_ptr<MainDlg> window = OpenAtStep2(m_tmp.path() + QStringLiteral("/asked.bkp"));
    QVERIFY(window);
    BackupWidget *wizard = window->BackupPage();
    apptest::JobGate gate;
    ModalScript script;
    QPointer<QWidget> question;
    bool asked = false;
    // The question is left open; the job ends meanwhile.
    script.Add([&](QWidget *w) {
        question = w;
        asked = true;
        gate.Release();
    });
    script.AddTokens({"ok"});
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(gate.WaitHeld());
    // Returns once the question has closed.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(asked);
    QVERIFY(WaitJobDone(wizard, script));
    QVERIFY(QTest::qWaitFor([&] { return question.isNull() || !question->isVisible(); }, 5000));
    QStringList seen;
    for (const SeenBox &box : script.boxes)
        seen << box.line();
    QCOMPARE(seen, (QStringList{"information: Cancel confirm | The job is still running.\nDo you want to cancel it?",
                                "information: Success | Backup success!"}));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!wizard->Thread()->m_bCancel);
    QVERIFY(window->StartPage()->isVisible());
    // The finished job filled the page; the next one starts blank.
    StartBkWidget *progress = wizard->ProgressPage();
    QCOMPARE(progress->Bar()->value(), 100);
    Click(window->StartPage()->BackupButton());
    Click(Button(wizard, "m_nextBtn"));
    TypeDestination(wizard, m_tmp.path() + QStringLiteral("/asked2.bkp"));
    apptest::JobGate second;
    ModalScript next;
    next.AddTokens({"ok"});
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(second.WaitHeld());
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->Bar()->value(), 0);
    QCOMPARE(progress->ValueLabel(ProgressDisplay::RowFile)->text(), QString());
    QCOMPARE(progress->ValueLabel(ProgressDisplay::RowBytes)->text(), QStringLiteral("00M/00M"));
    QCOMPARE(progress->ValueLabel(ProgressDisplay::RowSpent)->text(), QStringLiteral("00:00:00"));
    second.Release();
    QVERIFY(WaitJobDone(wizard, next));
}

// ---------------------------------------------------------------- language

void TestBackupWizard::previousImageBoxesInChinese_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("fault"); // what becomes of the previous image once chosen
    QTest::addColumn<QString>("text");  // the box's text, %1 the image's file name

    QTest::newRow("simplified, gone") << 0 << "gone" << QStringLiteral("打开镜像%1失败！");
    QTest::newRow("traditional, damaged") << 1 << "damaged" << QStringLiteral("鏡像%1已損壞");
}

// The wizard's boxes about the image an increment extends speak the
// window's language.
void TestBackupWizard::previousImageBoxesInChinese()
{
    QFETCH(int, language);
    QFETCH(QString, fault);
    QFETCH(QString, text);
    const QString dir = m_tmp.path() + QStringLiteral("/lang%1").arg(++m_runs);
    QDir().mkpath(dir);
    const QString prev = dir + QStringLiteral("/prev.bkp");
    QVERIFY(MakeImage(QLatin1Char('E'), prev, QString()));

    std::unique_ptr<MainDlg> window(OpenWindow());
    window->OnLanguageChanged(language);
    BackupWidget *wizard = window->BackupPage();
    Click(window->StartPage()->BackupButton());
    QVERIFY(SelectSource(wizard, QLatin1Char('E')));
    Click(Button(wizard, "m_nextBtn"));
    BkWidget2 *page = wizard->DestinationPage();
    Click(page->Ui().incRadioBtn);
    {
        ModalScript select;
        select.AddTokens({QStringLiteral("file:") + prev});
        Click(page->Ui().bk2_selectBtn);
        QCOMPARE(page->PrevImagePath(), prev);
    }
    if (fault == QLatin1String("gone")) {
        QVERIFY(QFile::remove(prev));
    } else {
        QFile f(prev);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() - 85));
        QCOMPARE(f.write(QByteArray(85, '\x55')), qint64(85));
    }
    ModalScript script;
    script.AddTokens({"ok"});
    Click(Button(wizard, "m_pStartBtn"));
    QVERIFY(WaitJobDone(wizard, script));
    g_LanguageIndex = 2;
    InstallLanguage(2);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.boxes.size(), 1);
    QCOMPARE(script.boxes.first().text, text.arg(QStringLiteral("prev.bkp")));
    QVERIFY(page->isVisible());
}

QTEST_MAIN(TestBackupWizard)
#include "tst_backupwizard.moc"
