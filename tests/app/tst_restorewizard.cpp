// The restore wizard as a user drives it: the real pages and buttons on
// fixture disks (offscreen), images made by the real backup, boxes, the
// password dialog and the filter dialog answered as they open (the file
// question of a missing volume through TAMSOR_TEST_AUTOANSWER). Restored
// partitions are judged by the file-system checkers and by comparing every
// file with the source's manifest; files left out through the filter must be
// gone (fls) while every other file is unchanged.

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "app_helpers.h"
#include "appsettings.h"
#include "autoanswer.h"
#include "backupcorethread.h"
#include "backupwidget.h"
#include "bmessagebox.h"
#include "bkwidget1.h"
#include "cprogressbar.h"
#include "disk/disklist.h"
#include "disk/volumeinfo.h"
#include "engine/backupcore.h"
#include "engine/image/imagefile.h"
#include "engine/enginejob.h"
#include "fixtures.h"
#include "logfile.h"
#include "maindlg.h"
#include "mainwidget.h"
#include "platform/platform.h"
#include "pwddlg.h"
#include "rastimargs.h"
#include "rastimprocdlg.h"
#include "restorefilter.h"
#include "restorewidget.h"
#include "rtwidget1.h"
#include "rtwidget2.h"
#include "scanimage.h"
#include "startbkwidget.h"
#include "startup.h"
#include "testenv.h"
#include "wizard_helpers.h"
#include "treeitem.h"
#include "treemodel.h"

namespace {

using apptest::kJobFatPart;
using apptest::kJobNtfsPart;
using wizardtest::ModalScript;

// Besides the job disks, disk 2: the app fixture disk, whose partition 2 is
// 1 MiB (a target too small for any image).
const char kSmallLetter[] = ",Z=2:2";

using apptest::FileHash;

} // namespace

class TestRestoreWizard : public QObject
{
    Q_OBJECT

private:
    struct Disks : apptest::JobDisks {
        QString small;
    };
    Disks MakeDisks();
    // The real backup of `args` (unattended switches), made in this process
    // by the job object from the records the unattended dialog fills.
    bool Backup(const QStringList &args, qint64 splitSize = 0);
    // Runs the wizard: image typed into step 1, the target row picked, Start;
    // waits for the job. `answers` are ModalScript tokens; `setUp` runs on
    // step 1 before Next.
    struct Outcome {
        bool started = false;
        bool result = false;
        QStringList boxes;
        QStringList log;
        bool returned = false; // the wizard asked for the start page
        int step = 0;          // the step page shown at the end, 0 for none
    };
    // `beforeStart` runs on step 2, the target chosen, just before Start.
    Outcome Restore(const QString &image, QChar target, const QStringList &answers,
                    const std::function<void(RestoreWidget &, ModalScript &)> &setUp = {},
                    const std::function<void()> &beforeStart = {});

    QTemporaryDir m_tmp;
    QString m_smallFixture;
    int m_runs = 0;
    Disks m_disks;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullAndIncrementalRestores_data();
    void fullAndIncrementalRestores();
    void filterLeavesFilesAndAFolderOut();
    void scanOfImages();
    void missingVolume_data();
    void missingVolume();
    void cancelAfterFormat();
    void password_data();
    void password();
    void passwordGivenAtScanServesStart();
    void refusals_data();
    void refusals();
    void bootCodeOnly_data();
    void bootCodeOnly();
    void bootCodeImageChangedBeforeStart_data();
    void bootCodeImageChangedBeforeStart();
    void factsReadAgainAfterAJob();
    void progressPageStartsBlank();
    void damagedBootCodeRefused();
    void damagedPasswordRecordIsNoImage();
    void mainWindowOpensTheWizard();
    void tablesInEveryLanguage_data();
    void tablesInEveryLanguage();
    void screenshots();
};

void TestRestoreWizard::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_smallFixture = apptest::FixtureDisks().section(QLatin1Char(':'), 0, 0);
    QVERIFY(!m_smallFixture.isEmpty());
    g_LanguageIndex = 2;
    InstallLanguage(2);
    g_UseImageList = 0;
}

void TestRestoreWizard::init()
{
    m_disks = MakeDisks();
}

void TestRestoreWizard::cleanup()
{
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    autoanswer::Restart();
    QDir(m_disks.dir).removeRecursively();
}

TestRestoreWizard::Disks TestRestoreWizard::MakeDisks()
{
    Disks d;
    static_cast<apptest::JobDisks &>(d) = apptest::MakeJobDisks(m_tmp.path() + QStringLiteral("/run%1").arg(++m_runs));
    QDir().mkpath(d.dir + QStringLiteral("/img"));
    d.small = d.dir + QStringLiteral("/small.img");
    QFile::copy(m_smallFixture, d.small);
    apptest::UseJobDisks(d);
    qputenv("TAMSOR_DISKS", (d.env() + QLatin1Char(':') + d.small).toLocal8Bit());
    qputenv("TAMSOR_LETTERS", QByteArray(apptest::kJobLetters) + kSmallLetter);
    PlatReloadDisks();
    BuildDiskList();
    return d;
}

// Goes on to step 2 with Next and picks the target `letter` there, as a
// click on its row does.
static void ChooseTarget(RestoreWidget &page, QChar letter)
{
    wizardtest::Click(wizardtest::Button(&page, "m_nextBtn"));
    const RtWidget2 *step2 = page.TargetPage();
    for (int i = 0; i < step2->Items().size(); ++i)
        if (step2->Items().at(i)->text(1) == QString(letter))
            step2->Radios().at(i)->click();
}

// Makes the source disk's first partition the active one, as a system disk's is.
static bool MakeFirstPartitionActive(const QString &disk)
{
    QFile f(disk);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(446))
        return false;
    const bool ok = f.write("\x80", 1) == 1;
    f.close();
    PlatReloadDisks();
    BuildDiskList();
    return ok && IsPartActive(QLatin1Char('N'), g_AppSettings.DiskList);
}

bool TestRestoreWizard::Backup(const QStringList &args, qint64 splitSize)
{
    if (!ParseRastimArgs(QStringList{QStringLiteral("tamsor")} + args))
        return false;
    // The dialog fills the job record; the "No" to its question keeps it
    // from starting the job itself.
    qputenv("TAMSOR_TEST_AUTOANSWER", "no");
    autoanswer::Restart();
    bool started;
    JobRequest built;
    {
        RastimProcDlg filler;
        started = filler.m_bRun;
        if (!filler.BuildJob(false, &built))
            return false;
    }
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    if (started)
        return false;
    if (splitSize)
        built.options.llSplitSize = splitSize;
    BackupCore core;
    return core.DoBackup(built.header, built.options, built.disk, built.partition);
}

TestRestoreWizard::Outcome TestRestoreWizard::Restore(const QString &image, QChar target, const QStringList &answers,
                                                      const std::function<void(RestoreWidget &, ModalScript &)> &setUp,
                                                      const std::function<void()> &beforeStart)
{
    Outcome out;
    apptest::ScopedSink sink;
    ModalScript script;
    script.AddTokens(answers);
    RestoreWidget page;
    QObject::connect(&page, &RestoreWidget::SigRetruenBtnClicked, &page, [&out] { out.returned = true; });
    page.show();
    if (!image.isEmpty())
        page.ImagePage()->ImageBox()->setEditText(image);
    if (setUp)
        setUp(page, script);
    ChooseTarget(page, target);
    if (beforeStart)
        beforeStart();
    wizardtest::Click(wizardtest::Button(&page, "m_pStartBtn"));
    out.started = page.IsJobRunning();
    if (out.started) {
        QTest::qWaitFor([&] { return !page.IsJobRunning(); }, 180000);
        out.result = page.Thread()->m_bResult;
    }
    QTest::qWaitFor([&] { return script.Pending() == 0; }, 5000);
    for (const wizardtest::SeenBox &b : std::as_const(script.boxes))
        out.boxes << b.title + QStringLiteral(" | ") + b.text;
    out.boxes << script.unexpected;
    out.log = sink.sink.lines;
    out.step = page.ImagePage()->isVisible() ? 1 : page.TargetPage()->isVisible() ? 2 : 0;
    return out;
}

// ---------------------------------------------------------------- restores

void TestRestoreWizard::fullAndIncrementalRestores_data()
{
    QTest::addColumn<QString>("fs");
    QTest::addColumn<bool>("increment");
    QTest::newRow("ntfs full") << "ntfs" << false;
    QTest::newRow("fat32 full") << "fat32" << false;
    QTest::newRow("ntfs increment") << "ntfs" << true;
    QTest::newRow("fat32 increment") << "fat32" << true;
}

void TestRestoreWizard::fullAndIncrementalRestores()
{
    QFETCH(QString, fs);
    QFETCH(bool, increment);
    const bool ntfs = fs == QLatin1String("ntfs");
    const int part = ntfs ? kJobNtfsPart : kJobFatPart;
    const QString source = ntfs ? QStringLiteral("N:") : QStringLiteral("E:");
    const QChar target = ntfs ? QLatin1Char('U') : QLatin1Char('T');
    const QString full = m_disks.dir + QStringLiteral("/img/full.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", source, "/IMAGEFILE", full}));
    QString image = full;
    if (increment) {
        QVERIFY(fixtures::mutate(m_disks.source, part, 1));
        PlatReloadDisks();
        BuildDiskList();
        image = m_disks.dir + QStringLiteral("/img/inc.bkp");
        QVERIFY(Backup({"/TYPE", "INC_BACKUP", "/PARTITION", source, "/IMAGEFILE", image, "/PREVIMAGEFILE", full}));
    }
    const QByteArray sourceBefore = FileHash(m_disks.source);
    const Outcome o = Restore(image, target, {"yes", "ok"});
    QVERIFY2(o.started, qPrintable(o.boxes.join(QLatin1Char('\n'))));
    QVERIFY2(o.result, qPrintable(o.log.join(QLatin1Char('\n'))));
    QCOMPARE(o.boxes.size(), 2);
    QVERIFY2(o.boxes.at(0).startsWith(QStringLiteral("Restore confirm | The partition %1: \"BLANK\"").arg(target)),
             qPrintable(o.boxes.at(0)));
    QCOMPARE(o.boxes.at(1), QStringLiteral("Success | Restore success!"));
    const QStringList expectedStart{
        "0:start restore", "0:Image file: " + image, QStringLiteral("0:partition: %1:").arg(target),
        "0:Restore Partiton", "0:Restore MBR: No"};
    QCOMPARE(o.log.mid(0, 5), expectedStart);
    QCOMPARE(o.log.last(), QStringLiteral("0:Restore Success!"));
    QCOMPARE(FileHash(m_disks.source), sourceBefore);
    const QString judged = apptest::JudgeRestore(m_disks, part, fs, m_disks.source);
    QVERIFY2(judged.isEmpty(), qPrintable(judged));
}

void TestRestoreWizard::filterLeavesFilesAndAFolderOut()
{
    const QString image = m_disks.dir + QStringLiteral("/img/f.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    const QStringList leftOut{"/dir", "/hello.txt", "/data/random-1m.bin"};
    QList<FilterEntry> entries;
    const Outcome o = Restore(image, QLatin1Char('U'), {}, [&](RestoreWidget &page, ModalScript &script) {
        RtWidget1 *p1 = page.ImagePage();
        script.Add([&](QWidget *modal) {
            auto *dialog = qobject_cast<RestoreFilterDlg *>(modal);
            QVERIFY(dialog);
            RestoreFilterWidget *w = dialog->Widget();
            QCOMPARE(w->FileNameEdit()->text(), image);
            QVERIFY(w->ScanButton()->isEnabled());
            wizardtest::Click(w->ScanButton());
            QTRY_VERIFY_WITH_TIMEOUT(w->Model() != nullptr, 20000);
            TreeModel *m = w->Model();
            auto find = [m](const QString &path) {
                QModelIndex at;
                for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                    QModelIndex next;
                    for (int r = 0; r < m->rowCount(at); ++r)
                        if (m->index(r, 0, at).data().toString() == part)
                            next = m->index(r, 0, at);
                    at = next;
                }
                return at;
            };
            for (const QString &path : leftOut) {
                const QModelIndex i = find(path);
                QVERIFY2(i.isValid(), qPrintable(path));
                QVERIFY(m->setData(i, Qt::Checked, Qt::CheckStateRole));
            }
            // The file below the folder, ticked again on its own, is one entry.
            m->setData(find(QStringLiteral("/dir/sub/deep.txt")), Qt::Checked, Qt::CheckStateRole);
            wizardtest::Click(w->OkButton());
        });
        script.AddTokens({"yes", "ok"});
        wizardtest::Click(p1->OptionButton());
        entries = p1->FilterEntries();
    });
    QStringList names;
    QSet<int> numbers;
    for (const FilterEntry &e : entries) {
        names << e.name;
        numbers.insert(e.number);
    }
    QCOMPARE(numbers.size(), entries.size());
    QCOMPARE(names, (QStringList{"dir", "sub", "deep.txt", "hello.txt", "random-1m.bin"}));
    QVERIFY(o.started);
    QVERIFY2(o.result, qPrintable(o.log.join(QLatin1Char('\n'))));
    QVERIFY(o.log.contains(QStringLiteral("0:Filter file counts:5")));
    const int at = o.log.indexOf(QStringLiteral("0:Filter file name is:"));
    QVERIFY(at > 0);
    QCOMPARE(o.log.mid(at + 1, 5), (QStringList{"0:dir", "0:sub", "0:deep.txt", "0:hello.txt", "0:random-1m.bin"}));
    const QString judged = apptest::JudgeRestore(m_disks, kJobNtfsPart, QStringLiteral("ntfs"), m_disks.source, leftOut);
    QVERIFY2(judged.isEmpty(), qPrintable(judged));
}

// The scan of real images: an NTFS image's tree holds the source's files
// (not the system files); a FAT32 image, a later volume and a damaged end
// record give false.
void TestRestoreWizard::scanOfImages()
{
    const QString ntfs = m_disks.dir + QStringLiteral("/img/n.bkp");
    const QString fat = m_disks.dir + QStringLiteral("/img/f.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", ntfs}));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", fat}));
    ScanThread thread;
    QList<int> progress;
    connect(&thread, &ScanThread::SigProgress, this, [&](int p) { progress << p; });
    thread.SetImagePath(ntfs);
    thread.StartScan();
    QVERIFY(thread.wait(30000));
    QCoreApplication::processEvents();
    QVERIFY(thread.Result());
    QStringList top;
    for (int i = 0; i < thread.Root()->childCount(); ++i)
        top << thread.Root()->child(i)->data(0).toString();
    for (const char *name : {"dir", "data", "many", "中文目录", "hello.txt", "sparse.bin"})
        QVERIFY2(top.contains(QString::fromUtf8(name)), qPrintable(top.join(QLatin1Char(','))));
    QVERIFY(!top.contains(QStringLiteral("$MFT")));
    // Entries below the skipped system folders are never placed: the
    // progress ends just below 100.
    QVERIFY(!progress.isEmpty());
    QVERIFY2(progress.last() >= 90 && progress.last() <= 100, qPrintable(QString::number(progress.last())));
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i) > progress.at(i - 1));
    const TreeItem *first = thread.Root()->child(0);
    QVERIFY(first->IsFolder());

    // A damaged copy: the end record's check value no longer matches.
    const QString damaged = m_disks.dir + QStringLiteral("/img/d.bkp");
    QVERIFY(QFile::copy(ntfs, damaged));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 85 + 56);
        f.write("\x01\x02", 2);
    }
    // The filter keeps its tree and ticks while it is shown the same image,
    // and drops them for another: record numbers belong to one image.
    RestoreFilterDlg filter;
    filter.SetImagePath(ntfs);
    wizardtest::Click(filter.Widget()->ScanButton());
    QTRY_VERIFY_WITH_TIMEOUT(filter.Widget()->Model() != nullptr, 20000);
    TreeModel *model = filter.Widget()->Model();
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QList<FilterEntry> ticked;
    filter.CheckedEntries(ticked);
    QVERIFY(!ticked.isEmpty());
    filter.SetImagePath(ntfs);
    filter.CheckedEntries(ticked);
    QVERIFY(!ticked.isEmpty());
    filter.SetImagePath(fat);
    QVERIFY(!filter.Widget()->Model());
    filter.CheckedEntries(ticked);
    QVERIFY(ticked.isEmpty());
    // A FAT32 image has no file tree: Scan says so and shows nothing.
    {
        wizardtest::ModalScript script;
        script.AddTokens({QStringLiteral("ok")});
        wizardtest::Click(filter.Widget()->ScanButton());
        QTRY_COMPARE(script.Pending(), 0);
        QCOMPARE(script.boxes.size(), 1);
        QCOMPARE(script.boxes.at(0).line(),
                 QStringLiteral("warning: Warning | %1 holds a FAT32 partition: its file tree cannot be shown.").arg(fat));
    }
    QVERIFY(!filter.Widget()->IsScanning() && filter.Widget()->ScanButton()->isEnabled());
    QVERIFY(!filter.Widget()->Model());

    for (const QString &bad : {fat, damaged, m_disks.dir + QStringLiteral("/img/none.bkp")}) {
        thread.SetImagePath(bad);
        thread.StartScan();
        QVERIFY(thread.wait(30000));
        QVERIFY2(!thread.Result(), qPrintable(bad));
        QCOMPARE(thread.Root()->childCount(), 0);
    }
}

// ---------------------------------------------------------------- next volume

void TestRestoreWizard::missingVolume_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("found elsewhere") << true;
    QTest::newRow("cancelled") << false;
}

void TestRestoreWizard::missingVolume()
{
    QFETCH(bool, answer);
    const QString image = m_disks.dir + QStringLiteral("/img/m.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", image}, 100 * 1024));
    const QString volume1 = m_disks.dir + QStringLiteral("/img/m1.bkp");
    QVERIFY(QFile::exists(m_disks.dir + QStringLiteral("/img/m2.bkp")));
    const QString moved = m_disks.dir + QStringLiteral("/elsewhere/m1.bkp");
    QDir().mkpath(m_disks.dir + QStringLiteral("/elsewhere"));
    QVERIFY(QFile::rename(volume1, moved));
    const QByteArray targetBefore = FileHash(m_disks.target);

    // The confirmation, the "Can't find" box, the file question, the result.
    qputenv("TAMSOR_TEST_AUTOANSWER", (answer ? QStringLiteral("yes|ok|") + moved + QStringLiteral("|ok")
                                              : QStringLiteral("yes|ok||ok"))
                                          .toLocal8Bit());
    autoanswer::Restart();
    const Outcome o = Restore(image, QLatin1Char('T'), {});
    QVERIFY(o.started);
    QCOMPARE(o.result, answer);
    if (answer) {
        QCOMPARE(o.log.last(), QStringLiteral("0:Restore Success!"));
        const QString judged = apptest::JudgeRestore(m_disks, kJobFatPart, QStringLiteral("fat32"), m_disks.source);
    QVERIFY2(judged.isEmpty(), qPrintable(judged));
    } else {
        QCOMPARE(o.log.last(), QStringLiteral("0:Restore Failed!"));
        // Every volume is found before the target is touched: giving up
        // leaves it as it was.
        QCOMPARE(FileHash(m_disks.target), targetBefore);
    }
}

// ---------------------------------------------------------------- cancel

// Cancel pressed after the format: the outcome box gives the user's cancel
// as the reason, not a data error, and beneath it that the target was
// formatted and is now incomplete; the log says the same.
void TestRestoreWizard::cancelAfterFormat()
{
    const QString image = m_disks.dir + QStringLiteral("/img/c.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    // The job waits at its first state past the format until Cancel is pressed.
    struct Gate {
        std::atomic<bool> held{false};
        QSemaphore entered, open;
    } gate;
    // Every job a job thread starts while the test runs is watched.
    BackupcoreThread::SetJobStartedHook([&gate](EngineJob *job) {
        QObject::connect(job, &EngineJob::sigProcState, job, [&gate](QString state) {
            if (QThread::currentThread() == qApp->thread() || state != QLatin1String("Start restore files ...")
                || gate.held.exchange(true))
                return;
            gate.entered.release();
            gate.open.acquire();
        }, Qt::DirectConnection);
    });
    bool cancelled = false;
    const Outcome o = Restore(image, QLatin1Char('U'), {"yes", "ok"}, [&](RestoreWidget &page, ModalScript &) {
        auto *poll = new QTimer(&page);
        connect(poll, &QTimer::timeout, &page, [&gate, &page, &cancelled, poll] {
            if (!gate.entered.tryAcquire())
                return;
            poll->stop();
            wizardtest::Click(wizardtest::Button(&page, "m_pCancelBtn"));
            cancelled = page.Thread() && page.Thread()->m_bCancel;
            gate.open.release();
        });
        poll->start(20);
    });
    BackupcoreThread::SetJobStartedHook(BackupcoreThread::JobStartedHook());
    gate.open.release();
    QVERIFY(o.started);
    QVERIFY(cancelled);
    QVERIFY(!o.result);
    const QString incomplete = QStringLiteral("The target partition U: was formatted and is now incomplete: "
                                              "restore the image again before you use it!");
    QCOMPARE(o.boxes.value(1), QStringLiteral("Failed | Restore failed!\nUser cancel restore partition!\n") + incomplete);
    QVERIFY2(o.log.contains(QStringLiteral("2:User cancel restore partition!")), qPrintable(o.log.join(QLatin1Char('\n'))));
    QVERIFY2(o.log.contains(QStringLiteral("3:") + incomplete), qPrintable(o.log.join(QLatin1Char('\n'))));
    QVERIFY(!o.log.join(QLatin1Char('\n')).contains(QStringLiteral("Process non-resident data error!")));
    QCOMPARE(o.log.last(), QStringLiteral("0:Restore Failed!"));
}

// ---------------------------------------------------------------- password

void TestRestoreWizard::password_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("box"); // the refusal's text
    const QString wrong = QStringLiteral("Your enter passward was wrong!");
    QTest::newRow("right") << "secret99" << true << "";
    QTest::newRow("wrong") << "secret98" << false << wrong;
    QTest::newRow("empty") << "" << false << wrong;
    // Not taken for a wrong password: the box says what is wrong with it.
    QTest::newRow("emoji") << "😀😀😀😀😀😀😀😀" << false
                           << "The password holds characters that an image cannot store, such as emoji. An image made earlier with such a password opens with a \"?\" in place of each of them.";
}

void TestRestoreWizard::password()
{
    QFETCH(QString, typed);
    QFETCH(bool, right);
    QFETCH(QString, box);
    const QString image = m_disks.dir + QStringLiteral("/img/p.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/PASSWORD", "secret99"}));
    const QByteArray targetBefore = FileHash(m_disks.target);
    const Outcome o = Restore(image, QLatin1Char('U'), QStringList{"pwd:" + typed} + (right ? QStringList{"yes", "ok"} : QStringList{"ok"}));
    QCOMPARE(o.started, right);
    if (right) {
        QVERIFY(o.result);
        const QString judged = apptest::JudgeRestore(m_disks, kJobNtfsPart, QStringLiteral("ntfs"), m_disks.source);
    QVERIFY2(judged.isEmpty(), qPrintable(judged));
    } else {
        QCOMPARE(o.boxes, QStringList{"Passward Error | " + box});
        QVERIFY(!o.log.contains(QStringLiteral("0:Restore Partiton")));
        QCOMPARE(FileHash(m_disks.target), targetBefore);
    }
}

// A protected image: the password given at the filter's Scan serves the
// Start of the same image, one question for both; it serves one job, and
// another image written under the same name since it was shown is shown
// again and asks its own.
void TestRestoreWizard::passwordGivenAtScanServesStart()
{
    const QString image = m_disks.dir + QStringLiteral("/img/p.bkp");
    const QStringList backup{"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/PASSWORD", "secret99"};
    QVERIFY(Backup(backup));
    apptest::ScopedSink sink;
    RestoreWidget page;
    page.show();
    RtWidget1 *p1 = page.ImagePage();
    p1->ImageBox()->setEditText(image);
    QCOMPARE(p1->ShownImage(), image);

    int asked = 0; // password dialogs shown
    QStringList boxes;
    ModalScript script;
    // Whatever comes: the password typed right, a box's first button.
    auto answer = [&](QWidget *w) {
        if (auto *pwd = qobject_cast<PwdDlg *>(w)) {
            ++asked;
            wizardtest::TypeText(pwd->PasswordEdit(), QStringLiteral("secret99"));
            wizardtest::Click(pwd->OkButton());
        } else if (auto *box = qobject_cast<BMessageBox *>(w)) {
            boxes << box->TitleLabel()->text() + QStringLiteral(" | ") + box->TextArea()->toPlainText();
            wizardtest::Click(box->FirstButton());
        }
    };
    // The filter: Scan (and its password), `tick` ticked, Ok.
    auto filter = [&](const QString &tick) {
        script.Add([&, tick](QWidget *modal) {
            auto *dialog = qobject_cast<RestoreFilterDlg *>(modal);
            QVERIFY(dialog);
            RestoreFilterWidget *w = dialog->Widget();
            wizardtest::Click(w->ScanButton());
            QTRY_VERIFY_WITH_TIMEOUT(w->Model() != nullptr, 20000);
            TreeModel *m = w->Model();
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->index(r, 0).data().toString() == tick)
                    QVERIFY(m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole));
            wizardtest::Click(w->OkButton());
        });
        script.Add(answer);
        wizardtest::Click(p1->OptionButton());
        QTRY_COMPARE(script.Pending(), 0);
    };
    auto start = [&](int answers) {
        for (int i = 0; i < answers; ++i)
            script.Add(answer);
        ChooseTarget(page, QLatin1Char('U'));
        wizardtest::Click(wizardtest::Button(&page, "m_pStartBtn"));
        QTRY_VERIFY_WITH_TIMEOUT(!page.IsJobRunning(), 180000);
        QTRY_COMPARE(script.Pending(), 0);
    };

    filter(QStringLiteral("hello.txt"));
    QCOMPARE(asked, 1);
    QCOMPARE(p1->FilterEntries().size(), 1);
    // Start: the overwrite question and the result, no second password.
    start(2);
    QCOMPARE(asked, 1);
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.at(0).startsWith(QStringLiteral("Restore confirm | ")), qPrintable(boxes.at(0)));
    QCOMPARE(boxes.at(1), QStringLiteral("Success | Restore success!"));
    QCOMPARE(script.unexpected, QStringList());
    const QString judged = apptest::JudgeRestore(m_disks, kJobNtfsPart, QStringLiteral("ntfs"), m_disks.source,
                                                 {QStringLiteral("/hello.txt")});
    QVERIFY2(judged.isEmpty(), qPrintable(judged));

    // The job took the password with it: the next Scan asks again.
    boxes.clear();
    filter(QString());
    QCOMPARE(asked, 2);
    // Another image under the same name, with the same password: Start
    // shows it (without the first one's ticks) and asks nothing yet.
    const ImageIdentity first = p1->ShownIdentity();
    QVERIFY(Backup(backup));
    start(1);
    QCOMPARE(asked, 2);
    QCOMPARE(boxes, QStringList{QStringLiteral("Error | The image file %1 has changed since it was shown: look at "
                                               "it again before you restore it!")
                                    .arg(image)});
    QVERIFY(p1->isVisible());
    QVERIFY(p1->ShownIdentity() != first);
    QCOMPARE(p1->ShownIdentity().path, first.path);
    QVERIFY(p1->FilterEntries().isEmpty());
    // Its own password, then a No to the overwrite question.
    boxes.clear();
    script.Add(answer);
    script.AddTokens({QStringLiteral("no")});
    start(0);
    QCOMPARE(asked, 3);
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(!page.IsJobRunning());
    QVERIFY(!sink.sink.lines.join(QLatin1Char('\n')).contains(QStringLiteral("secret99")));
}

// ---------------------------------------------------------------- refusals

// Every check of Start with its box; nothing is written to any disk.
void TestRestoreWizard::refusals_data()
{
    QTest::addColumn<QString>("image");   // "ntfs", "later volume", "none", or a path
    QTest::addColumn<QString>("target");  // letter, empty for none
    QTest::addColumn<QString>("ticks");   // "partition", "mbr", "none"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("no image") << "ntfs" << "U" << "retyped " << QStringList{}
                              << QStringList{"Error | Select image file!"};
    QTest::newRow("no target") << "ntfs" << "" << "partition" << QStringList{}
                               << QStringList{"Error | Select partition to restore!"};
    QTest::newRow("image on the target") << "ntfs" << "U" << "retyped U:/img/r.bkp" << QStringList{}
                                         << QStringList{"Error | Can't no restore to U partition!"};
    QTest::newRow("target too small") << "ntfs" << "Z" << "partition" << QStringList{}
                                      << QStringList{"Error | The destinatin partition is small to restore!"};
    QTest::newRow("neither row ticked") << "ntfs" << "U" << "none" << QStringList{}
                                        << QStringList{"Error | You must select partition or MBR to Restore!"};
    QTest::newRow("a later volume") << "later volume" << "U" << "partition" << QStringList{}
                                    << QStringList{"Error | You must select first image volume!",
                                                   "Error | You must select partition or MBR to Restore!"};
    QTest::newRow("no to the overwrite question") << "ntfs" << "U" << "partition" << QStringList{"no"}
                                                  << QStringList{"Restore confirm"};
    QTest::newRow("boot code without target") << "ntfs" << "" << "mbr" << QStringList{}
                                              << QStringList{"Error | Select partition to restore!"};
}

void TestRestoreWizard::refusals()
{
    QFETCH(QString, image);
    QFETCH(QString, target);
    QFETCH(QString, ticks);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, boxes);
    const QString ntfs = m_disks.dir + QStringLiteral("/img/r.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", ntfs}, image == "later volume" ? 2 << 20 : 0));
    QString path = image == QLatin1String("ntfs") ? ntfs : image == QLatin1String("none") ? QString() : image;
    if (image == QLatin1String("later volume")) {
        path = m_disks.dir + QStringLiteral("/img/r1.bkp");
        QVERIFY(QFile::exists(path));
    }
    const QByteArray targetBefore = FileHash(m_disks.target);
    const QByteArray smallBefore = FileHash(m_disks.small);
    const QByteArray sourceBefore = FileHash(m_disks.source);
    // Each box is answered with Ok unless the row says otherwise.
    if (answers.isEmpty())
        for (int i = 0; i < boxes.size(); ++i)
            answers << QStringLiteral("ok");
    const Outcome o = Restore(path, target.isEmpty() ? QChar() : target.at(0), answers, [&](RestoreWidget &page, ModalScript &) {
        RtWidget1 *p1 = page.ImagePage();
        if (ticks.startsWith(QLatin1String("retyped ")))
            p1->ImageBox()->setEditText(ticks.mid(8));
        if (ticks == QLatin1String("none") && p1->PartitionItem())
            p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
        if (ticks == QLatin1String("mbr")) {
            QVERIFY(p1->MbrItem() && !p1->MbrItem()->isHidden());
            p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
            p1->MbrItem()->setCheckState(0, Qt::Checked);
        }
    });
    QVERIFY(!o.started);
    QCOMPARE(o.boxes.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(o.boxes.at(i).startsWith(boxes.at(i)), qPrintable(o.boxes.at(i)));
    // The log says why, in the words of the last box.
    const QString last = o.boxes.last();
    if (last.startsWith(QLatin1String("Error | ")))
        QVERIFY2(o.log.contains(QStringLiteral("2:") + last.mid(8)), qPrintable(o.log.join(QLatin1Char('\n'))));
    else
        QVERIFY2(o.log.last().endsWith(QLatin1String(" No: nothing is written.")), qPrintable(o.log.last()));
    QCOMPARE(FileHash(m_disks.target), targetBefore);
    QCOMPARE(FileHash(m_disks.small), smallBefore);
    QCOMPARE(FileHash(m_disks.source), sourceBefore);
}

// Only "MBR and Track0" ticked: the saved boot code goes to the first sector
// of the target's disk at once, without a job, after the image's password
// and a question that names that disk, and the start page shows; a No or a
// wrong password writes nothing and keeps the wizard on step 2.
void TestRestoreWizard::bootCodeOnly_data()
{
    QTest::addColumn<QString>("password"); // of the image
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("written");   // and the wizard handed back to the start page
    QTest::addColumn<QString>("box"); // the last box
    QTest::addColumn<QString>("logged"); // the log's last line
    const QString no = QStringLiteral("1:The boot code in the first sector of disk 1 (%1, %2), the disk that "
                                      "holds the partition U: \"BLANK\", will be overwritten by the boot code saved in "
                                      "the image. The partition table of that disk is kept. Do you want to write it? "
                                      "No: nothing is written.");
    QTest::newRow("yes") << "" << QStringList{"yes", "ok"} << true << "Success | Restore MBR success!"
                         << "0:Restore MBR success!";
    QTest::newRow("no") << "" << QStringList{"no"} << false << "Restore confirm" << no;
    QTest::newRow("protected, right password") << "secret99" << QStringList{"pwd:secret99", "yes", "ok"} << true
                                               << "Success | Restore MBR success!" << "0:Restore MBR success!";
    QTest::newRow("protected, wrong password")
        << "secret99" << QStringList{"pwd:secret98", "ok"} << false << "Passward Error | Your enter passward was wrong!"
        << "2:Your enter passward was wrong!";
}

void TestRestoreWizard::bootCodeOnly()
{
    QFETCH(QString, password);
    QFETCH(QStringList, answers);
    QFETCH(bool, written);
    QFETCH(QString, box);
    QFETCH(QString, logged);
    int diskNumber = -1;
    quint32 signature = 0;
    qint64 diskSize = 0;
    GetDiskOfLetter(QLatin1Char('U'), g_AppSettings.DiskList, diskNumber, signature, diskSize);
    QCOMPARE(diskNumber, 1);
    logged.replace(QLatin1String("%1"), m_disks.target).replace(QLatin1String("%2"), SizeToText(diskSize));
    const QString image = m_disks.dir + QStringLiteral("/img/b.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QStringList args{"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image};
    if (!password.isEmpty())
        args << "/PASSWORD" << password;
    QVERIFY(Backup(args));
    QFile src(m_disks.source);
    QVERIFY(src.open(QIODevice::ReadOnly));
    const QByteArray sourceSector = src.read(512);
    // Marks the target's boot code, so that the write is seen.
    {
        QFile t(m_disks.target);
        QVERIFY(t.open(QIODevice::ReadWrite));
        t.write(QByteArray(440, '\x5a'));
    }
    const QByteArray targetBefore = FileHash(m_disks.target);
    QFile tgt(m_disks.target);
    QVERIFY(tgt.open(QIODevice::ReadOnly));
    const QByteArray before = tgt.read(512);
    tgt.close();
    const Outcome o = Restore(image, QLatin1Char('U'), answers, [](RestoreWidget &page, ModalScript &) {
        RtWidget1 *p1 = page.ImagePage();
        p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
        p1->MbrItem()->setCheckState(0, Qt::Checked);
    });
    QVERIFY(!o.started);
    QVERIFY2(!o.boxes.isEmpty() && o.boxes.last().startsWith(box), qPrintable(o.boxes.join('\n')));
    QCOMPARE(o.returned, written);
    QCOMPARE(o.step, 2);
    QCOMPARE(o.log.mid(0, 2), (QStringList{"0:start restore", "0:Just restore MBR"}));
    QCOMPARE(o.log.last(), logged);
    if (password.isEmpty() || answers.contains(QStringLiteral("pwd:secret99"))) {
        // The question names the disk whose first sector it writes.
        const QString question = o.boxes.value(o.boxes.size() - (written ? 2 : 1));
        QVERIFY2(question.startsWith(QStringLiteral("Restore confirm | The boot code in the first sector of disk 1 "
                                                    "(%1, %2)")
                                         .arg(m_disks.target, SizeToText(diskSize))),
                 qPrintable(question));
    }
    QVERIFY(tgt.open(QIODevice::ReadOnly));
    const QByteArray after = tgt.read(512);
    if (written) {
        QCOMPARE(after.left(440), sourceSector.left(440));
        QCOMPARE(after.mid(440), before.mid(440));
    } else {
        QCOMPARE(after, before);
        QCOMPARE(FileHash(m_disks.target), targetBefore);
    }
}

// The image shown on step 1 is gone or cut short by the time Start is
// pressed, or the target's disk cannot be written: the box says why, the log
// says the same at error level, and no disk is written.
void TestRestoreWizard::bootCodeImageChangedBeforeStart_data()
{
    QTest::addColumn<QString>("change"); // "gone", "cut", "disk gone"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("box");    // %1: the image's path
    QTest::newRow("image gone") << "gone" << QStringList{"ok"} << "Error | Open %1 failed";
    QTest::newRow("image cut short") << "cut" << QStringList{"ok"} << "Error | %1 is invalide";
    QTest::newRow("target's disk gone") << "disk gone" << QStringList{"yes", "ok"} << "Failed | Restore MBR failed!";
}

void TestRestoreWizard::bootCodeImageChangedBeforeStart()
{
    QFETCH(QString, change);
    QFETCH(QStringList, answers);
    QFETCH(QString, box);
    const QString image = m_disks.dir + QStringLiteral("/img/c.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    box.replace(QLatin1String("%1"), image);
    const QByteArray targetBefore = FileHash(m_disks.target);
    const QByteArray sourceBefore = FileHash(m_disks.source);
    const QString moved = m_disks.target + QStringLiteral(".away");
    const Outcome o = Restore(
        image, QLatin1Char('U'), answers,
        [](RestoreWidget &page, ModalScript &) {
            RtWidget1 *p1 = page.ImagePage();
            p1->PartitionItem()->setCheckState(0, Qt::Unchecked);
            p1->MbrItem()->setCheckState(0, Qt::Checked);
        },
        [&] {
            if (change == QLatin1String("gone"))
                QVERIFY(QFile::remove(image));
            else if (change == QLatin1String("cut"))
                QVERIFY(QFile::resize(image, 300));
            else
                QVERIFY(QFile::rename(m_disks.target, moved));
        });
    if (change == QLatin1String("disk gone"))
        QVERIFY(QFile::rename(moved, m_disks.target));
    QVERIFY(!o.started);
    QVERIFY2(!o.boxes.isEmpty() && o.boxes.last() == box, qPrintable(o.boxes.join('\n')));
    // Only a write that was tried hands back to the start page; a refused
    // image keeps the wizard on its step.
    QCOMPARE(o.returned, change == QLatin1String("disk gone"));
    QCOMPARE(o.step, 2);
    QCOMPARE(o.log.last(), QStringLiteral("2:") + box.section(QStringLiteral(" | "), 1));
    QVERIFY2(!o.log.join('\n').contains(QLatin1String("success")), qPrintable(o.log.join('\n')));
    QCOMPARE(FileHash(m_disks.target), targetBefore);
    QCOMPARE(FileHash(m_disks.source), sourceBefore);
}

// A changed byte in the saved first sector: the image's check value no longer
// matches, step 1 offers neither its partition nor its boot code, and Start
// writes no disk.
void TestRestoreWizard::damagedBootCodeRefused()
{
    const QString image = m_disks.dir + QStringLiteral("/img/bd.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    QFile src(m_disks.source);
    QVERIFY(src.open(QIODevice::ReadOnly));
    const QByteArray sourceSector = src.read(512);
    src.close();
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        const int at = all.indexOf(sourceSector.left(440));
        QVERIFY(at > 0);
        all[at + 100] = char(all[at + 100] ^ 0x01);
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(all), qint64(all.size()));
    }
    const QByteArray targetBefore = FileHash(m_disks.target);
    const QByteArray sourceBefore = FileHash(m_disks.source);
    QStringList answers;
    for (int i = 0; i < 4; ++i)
        answers << QStringLiteral("ok");
    const Outcome o = Restore(image, QLatin1Char('U'), answers, [](RestoreWidget &page, ModalScript &) {
        RtWidget1 *p1 = page.ImagePage();
        QVERIFY(p1->ShownImage().isEmpty());
        QVERIFY(!p1->PartitionItem() || p1->PartitionItem()->isHidden());
        QVERIFY(!p1->MbrItem() || p1->MbrItem()->isHidden());
    });
    QVERIFY(!o.started);
    QVERIFY2(!o.boxes.isEmpty() && o.boxes.first().startsWith(QLatin1String("Error")), qPrintable(o.boxes.join('\n')));
    QVERIFY2(!o.boxes.join('\n').contains(QLatin1String("success")), qPrintable(o.boxes.join('\n')));
    QCOMPARE(FileHash(m_disks.target), targetBefore);
    QCOMPARE(FileHash(m_disks.source), sourceBefore);
}

// A protected image whose stored digest does not unpack is no image at all,
// never one without password.
void TestRestoreWizard::damagedPasswordRecordIsNoImage()
{
    const QString image = m_disks.dir + QStringLiteral("/img/d.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/PASSWORD", "secret99"}));
    QByteArray stored;
    {
        ImageFile f;
        ImageHeader header;
        BackupOptions options;
        QVERIFY(f.Open(image, ImageOpenRead));
        f.ReadHeader(header).ReadOptions(options);
        stored = options.baPassword;
    }
    QVERIFY(stored.size() > 12);
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(stored);
    QVERIFY(at > 0);
    QByteArray broken = stored;
    broken[8] = char(~broken.at(8));
    broken[9] = char(~broken.at(9));
    file.seek(at);
    file.write(broken);
    file.close();

    const Outcome o = Restore(image, QLatin1Char('U'), {"ok"}, [](RestoreWidget &page, ModalScript &) {
        QVERIFY(page.ImagePage()->ShownImage().isEmpty());
        QVERIFY(!page.ImagePage()->PartitionItem());
        QVERIFY(page.ImagePage()->PasswordDigest().isEmpty());
    });
    QVERIFY(!o.started);
    QCOMPARE(o.boxes, QStringList{"Error | You must select partition or MBR to Restore!"});
}

// A finished backup reloads the restore wizard's image list.
void TestRestoreWizard::mainWindowOpensTheWizard()
{
    const QString image = m_disks.dir + QStringLiteral("/img/w.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    MainDlg window;
    window.show();
    wizardtest::Click(window.StartPage()->RestoreButton());
    QVERIFY(window.RestorePage()->isVisible());
    RtWidget1 *step1 = window.RestorePage()->ImagePage();
    step1->ImageBox()->addItem(image);
    step1->ImageBox()->addItem(m_disks.dir + QStringLiteral("/img/gone.bkp"));
    emit window.BackupPage()->SigUpdateImageList();
    QCOMPARE(step1->ImageBox()->count(), 1);
    QCOMPARE(step1->ShownImage(), image);
    QVERIFY(step1->OptionButton()->isEnabled());
}

// ---------------------------------------------------------------- after a job

// Labels and sizes are read again after a job: the question of the next
// restore onto the same partition names the label the first one gave it,
// and both wizards' lists show it.
void TestRestoreWizard::factsReadAgainAfterAJob()
{
    const QString image = m_disks.dir + QStringLiteral("/img/l.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    const QString label = GetPartLabel(QLatin1Char('N'), g_AppSettings.DiskList);
    QCOMPARE(GetPartLabel(QLatin1Char('U'), g_AppSettings.DiskList), QStringLiteral("BLANK"));
    QVERIFY(!label.isEmpty() && label != QLatin1String("BLANK"));
    const qint64 usedBefore = GetPartUsed(QLatin1Char('U'), g_AppSettings.DiskList);
    MainDlg window;
    window.show();
    RestoreWidget *page = window.RestorePage();
    auto start = [&](const QStringList &answers) {
        wizardtest::Click(window.StartPage()->RestoreButton());
        page->ImagePage()->ImageBox()->setEditText(image);
        ChooseTarget(*page, QLatin1Char('U'));
        ModalScript script;
        script.AddTokens(answers);
        wizardtest::Click(wizardtest::Button(page, "m_pStartBtn"));
        QStringList boxes;
        if (!QTest::qWaitFor([&] { return !page->IsJobRunning() && script.Pending() == 0; }, 120000))
            boxes << QStringLiteral("(the job did not end)");
        for (const wizardtest::SeenBox &b : std::as_const(script.boxes))
            boxes << b.title + QStringLiteral(" | ") + b.text;
        return boxes + script.unexpected;
    };
    const QStringList first = start({"yes", "ok"});
    QCOMPARE(first.size(), 2);
    QVERIFY2(first.at(0).startsWith(QStringLiteral("Restore confirm | The partition U: \"BLANK\"")), qPrintable(first.at(0)));
    QCOMPARE(first.at(1), QStringLiteral("Success | Restore success!"));
    QCOMPARE(GetPartLabel(QLatin1Char('U'), g_AppSettings.DiskList), label);
    // The used size, which the next backup of U: records, is the restored one.
    QVERIFY(GetPartUsed(QLatin1Char('U'), g_AppSettings.DiskList) > usedBefore);
    // Both lists show the new label.
    for (const QList<QTreeWidgetItem *> &items : {window.BackupPage()->SourcePage()->Items(), page->TargetPage()->Items()}) {
        bool seen = false;
        for (QTreeWidgetItem *item : items)
            if (item->text(1) == QLatin1String("U")) {
                QCOMPARE(item->text(2), label);
                seen = true;
            }
        QVERIFY(seen);
    }
    const QStringList second = start({"no"});
    QCOMPARE(second.size(), 1);
    QVERIFY2(second.at(0).startsWith(QStringLiteral("Restore confirm | The partition U: \"%1\"").arg(label)),
             qPrintable(second.at(0)));
}

// A restore stopped at the missing-volume question shows nothing of the
// restore before it: the page starts blank. The question says which volume
// it wants and where it looked.
void TestRestoreWizard::progressPageStartsBlank()
{
    const QString whole = m_disks.dir + QStringLiteral("/img/whole.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", whole}));
    const QString split = m_disks.dir + QStringLiteral("/img/m.bkp");
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "E:", "/IMAGEFILE", split}, 100 * 1024));
    QVERIFY(QFile::remove(m_disks.dir + QStringLiteral("/img/m1.bkp")));
    RestoreWidget page;
    page.show();
    auto run = [&](const QString &image, ModalScript &script) {
        page.ImagePage()->ImageBox()->setEditText(image);
        ChooseTarget(page, QLatin1Char('T'));
        wizardtest::Click(wizardtest::Button(&page, "m_pStartBtn"));
        return QTest::qWaitFor([&] { return !page.IsJobRunning() && script.Pending() == 0; }, 120000);
    };
    StartBkWidget *progress = page.ProgressPage();
    {
        ModalScript script;
        script.AddTokens({"yes", "ok"});
        QVERIFY(run(whole, script));
        QCOMPARE(script.boxes.last().line(), QStringLiteral("information: Success | Restore success!"));
    }
    QCOMPARE(progress->Bar()->value(), 100);
    QVERIFY(progress->ValueLabel(ProgressDisplay::RowBytes)->text() != QLatin1String("00M/00M"));
    ModalScript script;
    script.AddTokens({"yes"});
    QString file, bytes, state;
    int bar = -1;
    script.Add([&](QWidget *w) {
        // The missing volume's question, over the page as it stands.
        bar = progress->Bar()->value();
        file = progress->ValueLabel(ProgressDisplay::RowFile)->text();
        bytes = progress->ValueLabel(ProgressDisplay::RowBytes)->text();
        state = progress->ValueLabel(ProgressDisplay::RowState)->text();
        wizardtest::Click(qobject_cast<BMessageBox *>(w)->FirstButton());
    });
    script.Add([](QWidget *w) { QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection); });
    script.AddTokens({"ok"});
    QVERIFY(run(split, script));
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.boxes.size(), 3);
    const QString folder = m_disks.dir + QStringLiteral("/img");
    QVERIFY2(script.boxes.at(1).text.startsWith(QStringLiteral("Can't find m1.bkp!\nWanted: m1.bkp (level 0 of the chain")),
             qPrintable(script.boxes.at(1).text));
    QVERIFY2(script.boxes.at(1).text.endsWith(
                 QStringLiteral("\nIt is volume 1 of the image m.bkp.\nLooked for it in: %1").arg(folder)),
             qPrintable(script.boxes.at(1).text));
    QVERIFY(script.boxes.at(2).line().startsWith(QStringLiteral("error: Failed | Restore failed!")));
    QCOMPARE(bar, 0);
    QCOMPARE(file, QString());
    QCOMPARE(bytes, QStringLiteral("00M/00M"));
    QVERIFY2(!state.contains(QLatin1String("Success")), qPrintable(state));
}

void TestRestoreWizard::tablesInEveryLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("volume"); // the target list's "Volume" header
    QTest::addColumn<QString>("full");   // the method of a full image

    QTest::newRow("simplified") << 0 << QStringLiteral("卷") << QStringLiteral("全备份");
    QTest::newRow("traditional") << 1 << QStringLiteral("卷標") << QStringLiteral("全備份");
    QTest::newRow("english") << 2 << QStringLiteral("Volume") << QStringLiteral("Full");
}

// Both tables in the program's look: every header in the language, and the
// image table's columns, the method last, within its width (no scroll bar).
void TestRestoreWizard::tablesInEveryLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, volume);
    QFETCH(QString, full);
    const QString image = m_disks.dir + QStringLiteral("/img/t.bkp");
    // Of the active partition: the boot code's row shows too.
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image}));
    QVERIFY(ApplyStyleSheet(*qApp));
    MainDlg window;
    window.OnLanguageChanged(language);
    window.show();
    emit window.StartPage()->SigRestoreBtnClicked();
    RestoreWidget *page = window.RestorePage();
    page->ImagePage()->ImageBox()->setEditText(image);
    QCOMPARE(page->ImagePage()->ShownImage(), image);
    QCoreApplication::processEvents();

    QTreeWidget *info = page->ImagePage()->InfoTree();
    QTreeWidgetItem *row = page->ImagePage()->PartitionItem();
    QVERIFY(row);
    QCOMPARE(row->text(5), full);
    QTreeWidgetItem *mbrRow = page->ImagePage()->MbrItem();
    QVERIFY(mbrRow && !mbrRow->isHidden());
    // The boot code's row keeps its English name in every language.
    QCOMPARE(mbrRow->text(0), QStringLiteral("MBR and Track0"));
    QHeaderView *header = info->header();
    // The partition's label may be elided; every other fact shows whole.
    for (int c = 1; c < info->columnCount(); ++c) {
        QVERIFY2(header->sectionSize(c) > info->fontMetrics().horizontalAdvance(row->text(c)),
                 qPrintable(row->text(c)));
        QVERIFY(header->sectionSize(c) >= header->sectionSizeHint(c));
    }
    QCOMPARE(header->sectionViewportPosition(5), header->sectionPosition(5));
    const QString widths = QStringLiteral("columns end at %1, the table shows %2")
                               .arg(header->sectionPosition(5) + header->sectionSize(5))
                               .arg(info->viewport()->width());
    QVERIFY2(header->sectionPosition(5) + header->sectionSize(5) <= info->viewport()->width(), qPrintable(widths));
    QCOMPARE(info->horizontalScrollBar()->maximum(), 0);

    page->findChild<QPushButton *>(QStringLiteral("m_nextBtn"))->click();
    QCOMPARE(page->TargetPage()->Tree()->headerItem()->text(2), volume);

    // A change of language leaves the row, and its tick, as they were.
    mbrRow->setCheckState(0, Qt::Checked);
    window.OnLanguageChanged(language == 2 ? 0 : 2);
    QCOMPARE(mbrRow->text(0), QStringLiteral("MBR and Track0"));
    QCOMPARE(mbrRow->checkState(0), Qt::Checked);
    window.OnLanguageChanged(2);
}

// ---------------------------------------------------------------- screenshots

void TestRestoreWizard::screenshots()
{
    const QString image = m_disks.dir + QStringLiteral("/img/s.bkp");
    QVERIFY(MakeFirstPartitionActive(m_disks.source));
    QVERIFY(Backup({"/TYPE", "FULL_BACKUP", "/PARTITION", "N:", "/IMAGEFILE", image, "/COMMENT",
                    "Weekly image of the system partition", "/PASSWORD", "secret99"}));
    const QString dir = testenv::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // The program's look, as start-up gives it.
    QVERIFY(ApplyStyleSheet(*qApp));
    const char *names[] = {"zh_CN", "zh_TW", "en"};
    for (int lang = 0; lang < 3; ++lang) {
        g_LanguageIndex = lang;
        QVERIFY(InstallLanguage(lang) || lang == 2);
        MainDlg window;
        window.OnLanguageChanged(lang);
        window.show();
        emit window.StartPage()->SigRestoreBtnClicked();
        RestoreWidget *page = window.RestorePage();
        page->ImagePage()->ImageBox()->setEditText(image);
        page->ImagePage()->MbrItem()->setCheckState(0, Qt::Checked);
        auto save = [&](QWidget *w, const char *what) {
            QCoreApplication::processEvents();
            QVERIFY(w->grab().save(QStringLiteral("%1/restore-%2-%3.png").arg(dir, QLatin1String(what),
                                                                             QLatin1String(names[lang]))));
        };
        save(&window, "step1");
        page->findChild<QPushButton *>(QStringLiteral("m_nextBtn"))->click();
        page->TargetPage()->Radios().value(2)->click();
        save(&window, "step2");

        RestoreFilterDlg *filter = page->ImagePage()->FilterDialog();
        filter->SetImagePath(image);
        filter->show();
        {
            // The image is protected: its names show after its password.
            wizardtest::ModalScript script;
            script.AddTokens({QStringLiteral("pwd:secret99")});
            filter->Widget()->ScanButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(filter->Widget()->Model() != nullptr, 20000);
            QCOMPARE(script.unexpected, QStringList());
        }
        TreeModel *m = filter->Widget()->Model();
        m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        filter->Widget()->TreeView()->expand(m->index(0, 0));
        save(filter, "filter");
        filter->hide();

        PwdDlg pwd(nullptr);
        pwd.show();
        save(&pwd, "password");

        const QString confirmText = QCoreApplication::translate(
                                        "RestoreWidget",
                                        "The partition %1 will be formatted and overwritten by the image: everything "
                                        "on it is lost.\nDo you want to restore?")
                                        .arg(QStringLiteral("U: \"BLANK\" (48.00 MB)"));
        BMessageBox confirm(BOX_KIND_WARNING, QCoreApplication::translate("RestoreWidget", "Restore confirm"),
                            confirmText, BOX_YES | BOX_NO);
        confirm.show();
        save(&confirm, "confirm");
        BMessageBox tooSmall(BOX_KIND_STOP, QCoreApplication::translate("RestoreWidget", "Error"),
                             QCoreApplication::translate("RestoreWidget",
                                                         "The destinatin partition is small to restore!"),
                             BOX_OK);
        tooSmall.show();
        save(&tooSmall, "error");

        page->ProgressPage()->SetTotal(48 << 20);
        // The state as the restore sends it, through the translator.
        page->ProgressPage()->RecvProcState(QCoreApplication::translate("QObject", "Restoring partition ..."));
        page->ProgressPage()->RecvFileName(QStringLiteral("random-1m.bin"));
        page->ProgressPage()->RecvProcessBytes(20 << 20);
        // The page as a running job shows it: Cancel alone beside Return.
        page->TargetPage()->hide();
        for (const char *hidden : {"m_preBtn", "m_pStartBtn"})
            page->findChild<QPushButton *>(QLatin1String(hidden))->hide();
        page->findChild<QPushButton *>(QStringLiteral("m_pCancelBtn"))->show();
        page->findChild<QPushButton *>(QStringLiteral("m_returnBtn"))->setEnabled(false);
        page->ProgressPage()->show();
        save(&window, "progress");
    }
    g_LanguageIndex = 2;
    InstallLanguage(2);
}

QTEST_MAIN(TestRestoreWizard)
#include "tst_restorewizard.moc"
