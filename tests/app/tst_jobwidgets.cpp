// The pieces of a running job's display and control: the progress counting
// (bar steps, speed window, remaining-time estimate, 24-hour clock), the
// message box's buttons by flags and language, the job thread's callbacks and
// the frameless base dialog's drag band.

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "app_helpers.h"
#include "appsettings.h"
#include "autoanswer.h"
#include "backupcorethread.h"
#include "basedlg.h"
#include "bmessagebox.h"
#include "cprogressbar.h"
#include "gbk.h"
#include "engine/enginejob.h"
#include "jobrules.h"
#include "rastimargs.h"
#include "rastimprocdlg.h"
#include "startbkwidget.h"
#include "startup.h"

class TestJobWidgets : public QObject
{
    Q_OBJECT
private slots:
    void barSteps_data();
    void barSteps();
    void tinyTotalsNeverSpin();
    void speedWindowRestartsEveryFiveTicks();
    void remainingTimeEstimatesAndCountsDown();
    void remainingTimeNeverWrapsBelowZero();
    void longEstimateShowsModulo24Hours();
    void pageLabelsAndEnd();
    void panelModeFollowsType_data();
    void panelModeFollowsType();

    void boxButtons_data();
    void boxButtons();
    void boxResults();
    void boxListFitsItsNames_data();
    void boxListFitsItsNames();
    void autoAnswerSeam();

    void jobNobodyFollowsAsksNobody();
    void cancelBeforeFirstReportStopsIt();
    void failureReasonKeepsCriticalLines();
    void startJobClearsAnEarlierCancel();
    void windowGetsProgressSummedAndTheLastName();

    void baseDialogDragBand();
    void baseDialogVersionBox();

    void splitSizes_data();
    void splitSizes();
    void passwordDigests();
    void storablePasswords_data();
    void storablePasswords();
    void newImageNeverOverwritesTheChain();
};

// ---------------------------------------------------------------- counting

void TestJobWidgets::barSteps_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<quint64>>("reports");
    QTest::addColumn<QList<int>>("bar"); // bar value shown after each report, -1 unchanged

    QTest::newRow("step of 100 keeps the rest") << qint64(9600) << QList<quint64>{250, 50}
                                                << QList<int>{2, 3};
    QTest::newRow("whole total at once") << qint64(960) << QList<quint64>{960} << QList<int>{96};
    QTest::newRow("beyond the total stops at 100") << qint64(960) << QList<quint64>{960, 100, 10000}
                                                   << QList<int>{96, 100, 100};
    QTest::newRow("huge report") << qint64(9600) << QList<quint64>{quint64(1) << 62} << QList<int>{100};
}

void TestJobWidgets::barSteps()
{
    QFETCH(qint64, total);
    QFETCH(QList<quint64>, reports);
    QFETCH(QList<int>, bar);
    ProgressCounter c;
    c.SetTotal(total);
    for (int i = 0; i < reports.size(); ++i)
        QCOMPARE(c.Add(reports.at(i)), bar.at(i));
}

void TestJobWidgets::tinyTotalsNeverSpin()
{
    for (qint64 total : {qint64(-5), qint64(0), qint64(1), qint64(95)}) {
        ProgressCounter c;
        c.SetTotal(total);
        QCOMPARE(c.m_stepBytes, qint64(0));
        c.Add(50);
        c.Add(1000);
        QVERIFY(c.m_barValue <= 100);
        if (total > 0)
            QCOMPARE(c.m_barValue, 100);
    }
}

void TestJobWidgets::speedWindowRestartsEveryFiveTicks()
{
    ProgressCounter c;
    c.SetTotal(1000000);
    double rate = 0;
    c.Add(500);
    for (int tick = 1; tick <= 4; ++tick)
        c.Tick(&rate);
    c.Add(500);
    c.Tick(&rate);
    QCOMPARE(rate, 200.0); // 1000 bytes over five ticks
    c.Add(300);
    c.Tick(&rate);
    QCOMPARE(rate, 300.0); // a new window: that second alone
    c.Tick(&rate);
    QCOMPARE(rate, 150.0);
}

void TestJobWidgets::remainingTimeEstimatesAndCountsDown()
{
    ProgressCounter c;
    c.SetTotal(10000);
    double rate = 0;
    c.Add(100);
    c.Tick(&rate); // tick 1: estimate 9900 / 100 = 99 s
    QCOMPARE(c.m_remainTime, QTime(0, 1, 39));
    c.Tick(&rate);
    QCOMPARE(c.m_remainTime, QTime(0, 1, 38));
    c.Tick(&rate);
    c.Tick(&rate);
    QCOMPARE(c.m_remainTime, QTime(0, 1, 36));
    c.Add(9900);
    c.Tick(&rate); // tick 5: nothing left, so ten seconds
    QCOMPARE(c.m_remainTime, QTime(0, 0, 10));
    QCOMPARE(c.m_spentTime, QTime(0, 0, 5));
}

void TestJobWidgets::remainingTimeNeverWrapsBelowZero()
{
    ProgressCounter c;
    c.SetTotal(1000000);
    double rate = 0;
    c.Add(999998);
    c.Tick(&rate); // 2 bytes left at 999998 B/s: 0 s
    QCOMPARE(c.m_remainTime, QTime(0, 0, 0));
    for (int i = 0; i < 10; ++i) {
        c.Tick(&rate);
        QVERIFY2(c.m_remainTime <= QTime(0, 1, 0), qPrintable(c.m_remainTime.toString()));
    }
    // A window without bytes while bytes remain keeps the last estimate.
    ProgressCounter idle;
    idle.SetTotal(1000);
    idle.Tick(&rate);
    QCOMPARE(rate, 0.0);
    QCOMPARE(idle.m_remainTime, QTime(0, 0, 0));
}

void TestJobWidgets::longEstimateShowsModulo24Hours()
{
    ProgressCounter c;
    c.SetTotal(90001);
    double rate = 0;
    c.Add(1);
    c.Tick(&rate); // 90000 bytes at 1 B/s
    QCOMPARE(c.m_remainTime.toString(QStringLiteral("hh:mm:ss")), QStringLiteral("01:00:00"));
}

void TestJobWidgets::pageLabelsAndEnd()
{
    StartBkWidget page(nullptr, false);
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowSpeed)->text(), QStringLiteral("00.00 MB/S"));
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowBytes)->text(), QStringLiteral("00M/00M"));
    page.SetTotal(2000);
    page.RecvProcessBytes(2500);
    QVERIFY(page.Clock()->isActive());
    page.updateSpendTime();
    // More than the total: the total on both sides.
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowBytes)->text(), QStringLiteral("1.95 KB / 1.95 KB"));
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowSpent)->text(), QStringLiteral("00:00:01"));
    page.RecvFileName(QStringLiteral("/a/b.txt"));
    page.RecvProcState(QStringLiteral("Backup file data"));
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowFile)->text(), QStringLiteral("/a/b.txt"));
    page.OnEnd();
    QVERIFY(!page.Clock()->isActive());
    QCOMPARE(page.Bar()->value(), 100);
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowRemain)->text(), QStringLiteral("00:00:00"));
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowSpent)->text(), QStringLiteral("00:00:01"));
    // The next job starts its clock from zero.
    page.SetTotal(2000);
    page.RecvProcessBytes(10);
    page.updateSpendTime();
    QCOMPARE(page.ValueLabel(ProgressDisplay::RowSpent)->text(), QStringLiteral("00:00:01"));
}

void TestJobWidgets::panelModeFollowsType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::newRow("restore") << "restore" << "Restoring";
    QTest::newRow("full") << "FULL_BACKUP" << "Backuping";
    QTest::newRow("incremental") << "INC_BACKUP" << "Backuping";
}

void TestJobWidgets::panelModeFollowsType()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    g_RastimOptions.Type = type;
    RastimProcWidget panel(nullptr);
    QCOMPARE(panel.TitleLabel()->text(), title);
    QVERIFY(panel.WarningLabel()->text().contains(title == QLatin1String("Restoring") ? QStringLiteral("restoring")
                                                                                       : QStringLiteral("backuping")));
    QCOMPARE(panel.CancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(panel.size(), QSize(600, 500));
    int cancels = 0;
    connect(&panel, &RastimProcWidget::SigCancel, this, [&] { ++cancels; });
    QTest::mouseClick(panel.CancelButton(), Qt::LeftButton);
    QCOMPARE(cancels, 1);
}

// ---------------------------------------------------------------- message box

void TestJobWidgets::boxButtons_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("first");  // caption when shown, empty when hidden
    QTest::addColumn<QString>("second");
    QTest::addColumn<QPoint>("secondPos");

    QTest::newRow("yes/no english") << 2 << 0x11 << "Yes" << "No" << QPoint(180, 200);
    QTest::newRow("yes beats ok/cancel") << 2 << 0x1001 << "Yes" << "" << QPoint(180, 200);
    QTest::newRow("no alone moves right") << 2 << 0x10 << "" << "No" << QPoint(280, 200);
    QTest::newRow("no flags: lone cancel") << 2 << 0 << "" << "Cancel" << QPoint(280, 200);
    QTest::newRow("ok/cancel traditional") << 1 << 0x1100 << "確定" << "取消" << QPoint(180, 200);
    QTest::newRow("ok simplified") << 0 << 0x100 << "确定" << "" << QPoint(180, 200);
    QTest::newRow("yes/no traditional") << 1 << 0x11 << "是" << "否" << QPoint(180, 200);
}

void TestJobWidgets::boxButtons()
{
    QFETCH(int, language);
    QFETCH(int, flags);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QPoint, secondPos);
    g_LanguageIndex = language;
    BMessageBox box(BOX_KIND_INFO, QStringLiteral("t"), QStringLiteral("x"), flags);
    QCOMPARE(!box.FirstButton()->isHidden(), !first.isEmpty());
    QCOMPARE(!box.SecondButton()->isHidden(), !second.isEmpty());
    if (!first.isEmpty()) {
        QCOMPARE(box.FirstButton()->text(), first);
        QCOMPARE(box.FirstButton()->pos(), QPoint(280, 200));
    }
    if (!second.isEmpty()) {
        QCOMPARE(box.SecondButton()->text(), second);
        QCOMPARE(box.SecondButton()->pos(), secondPos);
    }
    QCOMPARE(box.size(), QSize(401, 256));
    QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
    g_LanguageIndex = 2;
}

void TestJobWidgets::boxResults()
{
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    // Escape rejects whatever the buttons; the first button accepts.
    BMessageBox escaped(BOX_KIND_STOP, QStringLiteral("t"), QStringLiteral("x"), BOX_YES | BOX_NO);
    QTimer::singleShot(0, &escaped, [&] { QTest::keyClick(&escaped, Qt::Key_Escape); });
    QCOMPARE(escaped.exec(), 0);
    BMessageBox yes(BOX_KIND_QUESTION, QStringLiteral("t"), QStringLiteral("x"), BOX_YES | BOX_NO);
    QTimer::singleShot(0, &yes, [&] { QTest::mouseClick(yes.FirstButton(), Qt::LeftButton); });
    QCOMPARE(yes.exec(), 1);
    BMessageBox none(BOX_KIND_NONE, QStringLiteral("t"), QStringLiteral("x"), BOX_OK);
    QVERIFY(none.IconLabel()->pixmap().isNull());
    BMessageBox other(7, QStringLiteral("t"), QStringLiteral("x"), BOX_OK);
    QCOMPARE(other.IconLabel()->pixmap().size(), QSize(77, 77));
    QVERIFY(other.TextArea()->isReadOnly());
}

void TestJobWidgets::boxListFitsItsNames_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("names");
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("many/entry-%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    const QString deep = QStringLiteral("a-folder-with-a-long-name/").repeated(8) + QStringLiteral("file.txt");
    const QString chinese = QStringLiteral("中文目录/很长的文件名").repeated(10) + QStringLiteral(".txt");
    QTest::newRow("three short names") << 2 << QStringList{"a.txt", "b.txt", "c.txt"};
    QTest::newRow("a very long name") << 2 << QStringList{"hello.txt", deep, "z.bin"};
    QTest::newRow("150 names and a long one") << 2 << (QStringList{deep} + many);
    QTest::newRow("long Chinese names, simplified") << 0 << QStringList{chinese, chinese + QStringLiteral("2")};
    QTest::newRow("many names, traditional") << 1 << many;
}

// A box about a list of names shows them in a list of its own below the
// whole question, one row each, as many rows as fit before it scrolls; a
// name too long for the box scrolls sideways and never wraps. The box stays
// on the screen, its buttons in its foot, and Yes and No mean what they say.
void TestJobWidgets::boxListFitsItsNames()
{
    QFETCH(int, language);
    QFETCH(QStringList, names);
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    g_LanguageIndex = language;
    const QString text = QStringLiteral("These files already exist in /home/someone/restored. Replace them?\n"
                                        "Yes replaces them; No keeps them and saves only the other files.");
    BMessageBox box(BOX_KIND_WARNING, QStringLiteral("Replace files"), text, BOX_YES | BOX_NO);
    box.SetList(names);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QListWidget *list = box.List();
    QVERIFY(list);
    QCOMPARE(list->count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(list->item(i)->text(), names.at(i));

    const QRect screen = box.screen()->availableGeometry();
    QVERIFY2(box.width() <= qMin(720, screen.width()) && box.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    QVERIFY(box.width() >= 401 && box.height() >= 256);
    // The whole question shows above the list.
    QCOMPARE(box.TextArea()->verticalScrollBar()->maximum(), 0);
    QVERIFY(box.TextArea()->geometry().bottom() < list->geometry().top());
    // One row per name, however long.
    const int row = list->visualItemRect(list->item(0)).height();
    int widest = 0;
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(list->visualItemRect(list->item(i)).height(), row);
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(names.at(i)));
    }
    // Up to 12 names without scrolling; more scroll, with 12 in sight.
    if (names.size() <= 12)
        QCOMPARE(list->verticalScrollBar()->maximum(), 0);
    else
        QVERIFY2(list->viewport()->height() >= 12 * row, qPrintable(QString::number(list->viewport()->height())));
    // Sideways only for a name wider than the box can be.
    QCOMPARE(list->horizontalScrollBar()->maximum() > 0, widest > list->viewport()->width());
    QCOMPARE(list->horizontalScrollBar()->isVisible(), widest > list->viewport()->width());
    // Buttons in the foot, No left of Yes, below the list and inside the box.
    QCOMPARE(box.FirstButton()->geometry().bottomRight(), QPoint(box.width() - 32, box.height() - 23));
    QCOMPARE(box.SecondButton()->x(), box.FirstButton()->x() - 100);
    QVERIFY(list->geometry().bottom() < box.FirstButton()->y());
    QVERIFY(list->geometry().right() < box.width());
    QVERIFY(box.TitleLabel()->geometry().right() < box.width());
    box.hide();

    // Yes is 1, No is 0.
    for (const bool yes : {true, false}) {
        QTimer::singleShot(0, this, [yes] {
            auto *shown = qobject_cast<BMessageBox *>(QApplication::activeModalWidget());
            if (shown)
                QTest::mouseClick(yes ? shown->FirstButton() : shown->SecondButton(), Qt::LeftButton);
        });
        QCOMPARE(ShowWarningList(nullptr, QStringLiteral("Replace files"), text, names, BOX_YES | BOX_NO), yes ? 1 : 0);
    }
    // Unattended, it is answered as any box is.
    qputenv("TAMSOR_TEST_AUTOANSWER", "yes");
    autoanswer::Restart();
    QCOMPARE(ShowWarningList(nullptr, QStringLiteral("Replace files"), text, names, BOX_YES | BOX_NO), 1);
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    g_LanguageIndex = 2;
}

void TestJobWidgets::autoAnswerSeam()
{
    qputenv("TAMSOR_TEST_AUTOANSWER", "no|yes| ok |0|/a/b1.bkp|");
    autoanswer::Restart();
    QCOMPARE(ShowInformation(nullptr, "t", "x", BOX_YES | BOX_NO), 0);
    QCOMPARE(ShowWarning(nullptr, "t", "x", BOX_YES | BOX_NO), 1);
    QCOMPARE(ShowError(nullptr, "t", "x", BOX_OK), 1);
    QCOMPARE(ShowError(nullptr, "t", "x", BOX_OK), 0);
    QCOMPARE(autoanswer::AnswerFile("Select b1.bkp", "b1.bkp"), QStringLiteral("/a/b1.bkp"));
    QCOMPARE(autoanswer::AnswerFile("Select b2.bkp", "b2.bkp"), QString());
    // Used up: a question is answered No, a plain box Ok, a file question cancelled.
    QCOMPARE(ShowInformation(nullptr, "t", "x", BOX_YES | BOX_NO), 0);
    QCOMPARE(ShowWarning(nullptr, "t", "x", BOX_OK | BOX_CANCEL), 0);
    QCOMPARE(ShowError(nullptr, "t", "x", BOX_OK), 1);
    QCOMPARE(autoanswer::AnswerFile("Select b3.bkp", "b3.bkp"), QString());
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    QVERIFY(!autoanswer::Active());
}

// ---------------------------------------------------------------- job thread

void TestJobWidgets::jobNobodyFollowsAsksNobody()
{
    EngineJob job;
    QString path = QStringLiteral("a1.bkp");
    QVERIFY(job.Progress(100));
    QVERIFY(!job.AskNextFile(&path));
    QCOMPARE(path, QStringLiteral("a1.bkp"));
}

void TestJobWidgets::cancelBeforeFirstReportStopsIt()
{
    BackupcoreThread thread;
    EngineJob job;
    thread.Follow(&job);
    QList<quint64> reported;
    connect(&thread, &BackupcoreThread::sigProcessBytes, this, [&](quint64 n) { reported << n; },
            Qt::DirectConnection);
    QVERIFY(job.Progress(10));
    thread.m_bCancel = true;
    QVERIFY(!job.Progress(20));
    // Nothing connected to the next-file signal: the path comes back as it was.
    QString path = QStringLiteral("a1.bkp");
    QVERIFY(!job.AskNextFile(&path));
    QCOMPARE(path, QStringLiteral("a1.bkp"));
    QCOMPARE(reported, (QList<quint64>{10, 20}));
}

// The failure box gives the job's last error line and, beneath it, its
// critical lines (a target left formatted and incomplete), whatever came after.
void TestJobWidgets::failureReasonKeepsCriticalLines()
{
    BackupcoreThread thread;
    QCOMPARE(thread.FailureReason(), QString());
    thread.RecvLogText(QStringLiteral("Write partition failed!"), LOG_ERROR);
    thread.RecvLogText(QStringLiteral("The target partition T: was formatted and is now incomplete"), LOG_CRITICAL);
    thread.RecvLogText(QStringLiteral("notice"), LOG_NOTICE);
    thread.RecvLogText(QStringLiteral("warning"), LOG_WARNING);
    QCOMPARE(thread.FailureReason(),
             QStringLiteral("\nWrite partition failed!\nThe target partition T: was formatted and is now incomplete"));
    thread.RecvLogText(QStringLiteral("later error"), LOG_ERROR);
    QCOMPARE(thread.FailureReason(),
             QStringLiteral("\nlater error\nThe target partition T: was formatted and is now incomplete"));
}

// Fills the job record for a full backup of the fixture's NTFS partition
// (its engine reports progress from the first records on) into IMAGE.
static void PrepareBackupJob(const QString &image, JobRequest *request)
{
    QVERIFY(apptest::UseFixtureDisks());
    BuildDiskList();
    QVERIFY(ParseRastimArgs({"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "C:", "/IMAGEFILE", image}));
    // "No" to the question: the job record is filled, nothing starts.
    qputenv("TAMSOR_TEST_AUTOANSWER", "no");
    autoanswer::Restart();
    {
        RastimProcDlg filler;
        QVERIFY(!filler.m_bRun);
        QVERIFY(filler.BuildJob(false, request));
    }
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    QVERIFY(!QFile::exists(image));
}

// A cancel left over from the previous job must not stop the next one, and the
// outcome line comes after everything the engine said.
void TestJobWidgets::startJobClearsAnEarlierCancel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("again.bkp"));
    JobRequest request;
    PrepareBackupJob(image, &request);
    if (QTest::currentTestFailed())
        return;

    apptest::ScopedSink log;
    BackupcoreThread thread;
    QList<quint64> reported;
    connect(&thread, &BackupcoreThread::sigProcessBytes, this, [&](quint64 n) { reported << n; },
            Qt::DirectConnection);
    thread.m_bCancel = true;   // as a cancelled job leaves it
    thread.StartJob(request);
    QVERIFY(thread.wait(120000));
    // The job's log lines reach the GUI thread through its event queue.
    QTRY_VERIFY_WITH_TIMEOUT(!log.sink.lines.filter(QStringLiteral("Backup S")).isEmpty(), 10000);
    QVERIFY(!reported.isEmpty());   // the engine did ask whether to go on
    QVERIFY(thread.m_bResult);
    QVERIFY(!thread.m_bCancel);
    QVERIFY(QFile::exists(image));
    QVERIFY(log.sink.lines.contains(QStringLiteral("0:Start backup files ...")));
    QCOMPARE(log.sink.lines.last(), QStringLiteral("0:Backup Success!"));
}

// The window hears of the progress a few times a second, not per file: the
// bytes summed, the latest file name, and all of it before the finish.
void TestJobWidgets::windowGetsProgressSummedAndTheLastName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    JobRequest request;
    PrepareBackupJob(dir.filePath(QStringLiteral("summed.bkp")), &request);
    if (QTest::currentTestFailed())
        return;

    apptest::ScopedSink log;
    BackupcoreThread thread;
    std::atomic<quint64> done{0};
    QStringList engineNames;
    QMutex namesLock;
    connect(&thread, &BackupcoreThread::sigProcessBytes, this, [&](quint64 n) { done += n; }, Qt::DirectConnection);
    connect(&thread, &BackupcoreThread::sigJobStarted, this, [&](EngineJob *job) {
        connect(job, &EngineJob::sigFileName, job, [&](QString name) {
            QMutexLocker lock(&namesLock);
            engineNames << name;
        }, Qt::DirectConnection);
    }, Qt::DirectConnection);
    quint64 shown = 0;
    QStringList shownNames;
    bool finishedSeen = false;
    bool allShownBeforeFinish = false;
    bool shownInGuiThread = true;
    connect(&thread, &BackupcoreThread::sigShowBytes, this, [&](quint64 n) {
        shownInGuiThread = shownInGuiThread && QThread::currentThread() == qApp->thread();
        shown += n;
    });
    connect(&thread, &BackupcoreThread::sigFileName, this, [&](QString name) { shownNames << name; });
    connect(&thread, &QThread::finished, this, [&] {
        finishedSeen = true;
        allShownBeforeFinish = shown == done && !shownNames.isEmpty() && shownNames.last() == engineNames.last();
    });
    QElapsedTimer clock;
    clock.start();
    thread.StartJob(request);
    QTRY_VERIFY_WITH_TIMEOUT(finishedSeen, 120000);
    QVERIFY(thread.m_bResult);
    QVERIFY(done > 0);
    QVERIFY(allShownBeforeFinish);
    QVERIFY(shownInGuiThread);
    QCOMPARE(shown, quint64(done));
    // A few showings a second, however many files the engine names.
    const qint64 ms = clock.elapsed();
    QVERIFY2(engineNames.size() >= 10, qPrintable(QString::number(engineNames.size())));
    QVERIFY2(shownNames.size() <= 2 + ms / 100,
             qPrintable(QStringLiteral("%1 names shown in %2 ms").arg(shownNames.size()).arg(ms)));
}

// ---------------------------------------------------------------- base dialog

namespace {
class Window : public BaseDlg
{
public:
    Window()
    {
        resize(800, 600);
        InitTitleButtons();
    }
    QPushButton *Close() const { return m_closeButton; }
    QPushButton *Big() const { return m_bigButton; }
    QPushButton *Info() const { return m_infoButton; }
};
} // namespace

void TestJobWidgets::baseDialogDragBand()
{
    Window w;
    w.show();
    QCOMPARE(w.Close()->geometry(), QRect(735, 9, 30, 31));
    QCOMPARE(w.Big()->geometry().x(), 613);
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 61));
    QVERIFY(w.IsDragging());
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 61));
    QVERIFY(!w.IsDragging());
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 62));
    QVERIFY(!w.IsDragging());
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 62));
    int rejected = 0;
    connect(&w, &QDialog::rejected, this, [&] { ++rejected; });
    QTest::mouseClick(w.Close(), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(rejected, 0);
}

// The version button's box shows the version bytes 3, 1, 6 as unsigned numbers.
void TestJobWidgets::baseDialogVersionBox()
{
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    Window w;
    w.show();
    QString title;
    QString text;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<BMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        title = box->TitleLabel()->text();
        text = box->TextArea()->toPlainText();
        QTest::mouseClick(box->FirstButton(), Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(w.Info(), Qt::LeftButton);
    poll.stop();
    QCOMPARE(title, QStringLiteral("Vesion"));
    QCOMPARE(text, QStringLiteral("Version:3.1.6"));
}

// ---------------------------------------------------------------- job rules

void TestJobWidgets::splitSizes_data()
{
    QTest::addColumn<QString>("fixSize");
    QTest::addColumn<int>("destFs");
    QTest::addColumn<qint64>("split");
    QTest::newRow("auto, NTFS") << "Auto" << 4 << qint64(-1);
    QTest::newRow("4gb, NTFS") << "4gb" << 4 << qint64(4294967296LL);
    QTest::newRow("8GB, other") << "8GB" << 0 << qint64(8589934592LL);
    // No FAT32 volume may reach 4 GiB: room is left for what the count leaves out.
    QTest::newRow("8GB, FAT32") << "8GB" << 3 << qint64(4294967296LL - kFatVolumeRoom);
    QTest::newRow("auto, FAT32") << "Auto" << 3 << qint64(4294967296LL - kFatVolumeRoom);
    QTest::newRow("4GB, FAT16") << "4GB" << 2 << qint64(2147483648LL - kFatVolumeRoom);
}

void TestJobWidgets::splitSizes()
{
    QFETCH(QString, fixSize);
    QFETCH(int, destFs);
    QFETCH(qint64, split);
    QCOMPARE(CapSplitSize(SplitSizeOfFixSize(fixSize), destFs), split);
}

void TestJobWidgets::passwordDigests()
{
    // GBK bytes of the password, then MD5, then qCompress.
    const QByteArray stored = PasswordDigest(QStringLiteral("密码abc"));
    QCOMPARE(qUncompress(stored).toHex(), QByteArray("a704196326853bad2331891daae0d046"));
    QVERIFY(PasswordMatches(stored, QStringLiteral("密码abc")));
    QVERIFY(!PasswordMatches(stored, QStringLiteral("密码abd")));
    QVERIFY(!PasswordMatches(stored, QString()));
    QCOMPARE(PasswordDigest(QString()), QByteArray("000000"));
    QVERIFY(PasswordMatches("000000", QStringLiteral("anything")));
    // A digest that does not unpack is damage, not "no password".
    QVERIFY(!PasswordRecordValid(QByteArray("garbage!")));
    QVERIFY(!PasswordMatches(QByteArray("garbage!"), QString()));
    QVERIFY(PasswordRecordValid(stored));
}

// A password is usable only when GBK holds it exactly: an earlier version
// made the digest from its GBK bytes with "?" for every character GBK lacks,
// so that all such passwords of one length opened the same image. Such an
// image still opens with the "?" form, which the refusal tells.
void TestJobWidgets::storablePasswords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("storable");
    QTest::addColumn<QString>("storedAs"); // what an earlier version made the digest from

    QTest::newRow("plain ASCII") << "secret99" << true << "secret99";
    QTest::newRow("signs, digits and a blank") << "p@ss w0rd!~" << true << "p@ss w0rd!~";
    QTest::newRow("simplified Chinese within GBK") << "密码abc123" << true << "密码abc123";
    QTest::newRow("traditional Chinese within GBK") << "密碼測試" << true << "密碼測試";
    QTest::newRow("question marks") << "??????" << true << "??????";
    QTest::newRow("emoji") << "😀😀😀😀😀😀" << false << "??????";
    QTest::newRow("an emoji among letters") << "abc😀def" << false << "abc?def";
    QTest::newRow("Devanagari, outside GBK") << "पासवर्ड" << false << "???????";
    QTest::newRow("Thai, outside GBK") << "รหัสผ่าน" << false << "????????";
}

void TestJobWidgets::storablePasswords()
{
    QFETCH(QString, password);
    QFETCH(bool, storable);
    QFETCH(QString, storedAs);
    QCOMPARE(PasswordStorable(password), storable);
    // The digest an image made by an earlier version holds.
    const QByteArray earlier = qCompress(QCryptographicHash::hash(ToGbk(password), QCryptographicHash::Md5));
    QCOMPARE(ToGbk(password), ToGbk(storedAs));
    QVERIFY(PasswordMatches(earlier, storedAs));
    if (storable) {
        QCOMPARE(PasswordDigest(password), earlier);
        QVERIFY(PasswordMatches(PasswordDigest(password), password));
    }
    // The refusal names the "?" form of an existing image's password.
    QVERIFY(QString::fromLatin1(PasswordNotStorableText(true)).contains(QLatin1String("\"?\"")));
}

void TestJobWidgets::newImageNeverOverwritesTheChain()
{
    const QStringList chain{"/img/full.bkp", "/img/full1.bkp", "/img/full2.bkp", "/img/inc.bkp"};
    QVERIFY(WouldOverwrite(QStringLiteral("/img/full.bkp"), chain));
    QVERIFY(WouldOverwrite(QStringLiteral("/img/./full1.bkp"), chain));
    QVERIFY(WouldOverwrite(QStringLiteral("/img/full.bkp"), {QStringLiteral("/img/full.bkp")}));
    // Volume 2 of "/img/full.bkp"... and volume 1 of "/img/inc.bkp" would be "/img/inc1.bkp".
    QVERIFY(WouldOverwrite(QStringLiteral("/img/in.bkp"), {QStringLiteral("/img/in3.bkp")}));
    QVERIFY(!WouldOverwrite(QStringLiteral("/img/inc2.bkp"), chain));
    QVERIFY(!WouldOverwrite(QStringLiteral("/img/fu.bkp"), chain));
    QVERIFY(!WouldOverwrite(QStringLiteral("/img/full.bkp"), {QStringLiteral("/img/full01.bkp")}));
}

QTEST_MAIN(TestJobWidgets)
#include "tst_jobwidgets.moc"
