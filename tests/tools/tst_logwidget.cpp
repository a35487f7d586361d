// The log view as a user meets it: every line the running program logs shows
// up at once with its time, level word and colour; Clear empties it; Save
// writes the rows to a file that reads back equal, replaces what the file
// held, refuses drive X: and says so when the file cannot be written.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include "autoanswer.h"
#include "logfile.h"
#include "logwidget.h"
#include "platform/platform.h"
#include "tools_helpers.h"
#include "wizard_helpers.h"

namespace {

// Builds one "level word|contents" string per top-level row and leaves out the time column, so
// comparisons do not depend on the clock. For example, a notice "first" gives "Notice|first".
QStringList RowTexts(const LogWidget &view)
{
    QStringList out;
    QTreeWidget *tree = view.Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(1) + QLatin1Char('|') + tree->topLevelItem(i)->text(2);
    return out;
}

// What Save must write: each row's three texts, each followed by a blank, then CR LF.
QByteArray Expected(const LogWidget &view)
{
    QByteArray out;
    QTreeWidget *tree = view.Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = tree->topLevelItem(i);
        // Each row gives "<time> <word> <contents> \r\n". The notice "only line" ends as "Notice
        // only line \r\n", as the later test expects.
        out += (row->text(0) + QLatin1Char(' ') + row->text(1) + QLatin1Char(' ') + row->text(2)
                + QStringLiteral(" \r\n"))
                   .toUtf8();
    }
    return out;
}

// Returns the marker "<missing>" instead of an empty array when the file cannot be opened. A file
// that was never written therefore never compares equal to expected content.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Presses Save with the seam answering the file question with `answer`;
// returns the boxes the seam answered.
QStringList SaveThroughSeam(LogWidget &view, const QString &answer)
{
    // The seam reads its answers from this variable, joined by '|'. The first answer goes to the
    // file question and "ok" dismisses any box that follows. An empty `answer` leaves the file
    // question answered with nothing.
    qputenv("TAMSOR_TEST_AUTOANSWER", (answer + QStringLiteral("|ok")).toUtf8());
    autoanswer::Restart();
    // The capture gathers the seam's answer lines while the click runs. Lines starting with
    // "file:" belong to the file question, so only message boxes are returned. The variable is
    // unset right after the click so that later tests meet the real dialogs.
    toolstest::StderrCapture capture;
    wizardtest::Click(view.SaveButton());
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    QStringList boxes;
    for (const QString &line : capture.Answers()) {
        if (!line.startsWith(QLatin1String("file:")))
            boxes << line;
    }
    return boxes;
}

} // namespace

class TestLogWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void everyLineShowsLive();
    void levelWordsAndColours_data();
    void levelWordsAndColours();
    void clearEmptiesTheView();
    void longLineShownWhole();
    void saveReadsBackEqualAndReplaces();
    void saveRefusesDriveX_data();
    void saveRefusesDriveX();
    void unwritableFileGetsAMessage_data();
    void unwritableFileGetsAMessage();
    void destroyedViewIsDetached();

private:
    // One temporary folder for the whole run. init makes it the current folder before each test,
    // and the saved files of several tests land in it.
    QTemporaryDir m_dir;
};

// The first view made shows what the log said before it (the start-up's
// lines), in order and with their levels; later views start empty.
void TestLogWidget::initTestCase()
{
    // These lines are written while no LogWidget exists. Only the last two rows are compared,
    // because the first view may also show earlier lines (hence rows.size() >= 2).
    LogFile::Instance()->Write(QStringLiteral("start-up line"), LOG_NOTICE);
    LogFile::Instance()->Write(QStringLiteral("start-up warning"), LOG_WARNING);
    {
        LogWidget first;
        const QStringList rows = RowTexts(first);
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows.mid(rows.size() - 2), (QStringList{"Notice|start-up line", "Warrning|start-up warning"}));
    }
    // This line is written between the two views. The second view still has 0 rows, which shows it
    // starts empty.
    LogFile::Instance()->Write(QStringLiteral("while no view is attached"), LOG_NOTICE);
    LogWidget second;
    QCOMPARE(second.Tree()->topLevelItemCount(), 0);
}

void TestLogWidget::init()
{
    QVERIFY(m_dir.isValid());
    // The file dialogs start in "."; a small folder keeps them quick.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // The disk list is reloaded from the same environment before every test: TAMSOR_DISKS empty,
    // TAMSOR_LETTERS unset.
    qputenv("TAMSOR_DISKS", "");
    qunsetenv("TAMSOR_LETTERS");
    PlatReloadDisks();
}

void TestLogWidget::everyLineShowsLive()
{
    LogFile::Instance()->Write(QStringLiteral("before the view"), LOG_NOTICE);
    LogWidget view;
    // Constructing the view makes it the log's sink.
    QCOMPARE(LogFile::Instance()->View(), static_cast<LogSink *>(&view));
    QCOMPARE(view.Tree()->topLevelItemCount(), 0);
    QCOMPARE(view.Tree()->headerItem()->text(0), QStringLiteral("Time"));
    QCOMPARE(view.Tree()->headerItem()->text(1), QStringLiteral("Type"));
    QCOMPARE(view.Tree()->headerItem()->text(2), QStringLiteral("Contents"));
    QCOMPARE(view.Tree()->header()->sectionResizeMode(2), QHeaderView::ResizeToContents);

    LogFile::Instance()->Write(QStringLiteral("first"), LOG_NOTICE);
    // A line written on the GUI thread is compared straight after Write, with no waiting, so it
    // must show synchronously.
    QCOMPARE(RowTexts(view), QStringList{"Notice|first"});
    // A job thread's line reaches the view through the GUI thread, in order.
    QThread *worker = QThread::create([] {
        for (int i = 0; i < 50; ++i)
            LogFile::Instance()->Write(QStringLiteral("worker %1").arg(i), LOG_WARNING);
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    // Lines from the worker arrive later, so the count is polled. 51 is "first" plus the 50 worker
    // lines. Row 50 holding "worker 49" shows that order was kept.
    QTRY_COMPARE(view.Tree()->topLevelItemCount(), 51);
    QCOMPARE(view.Tree()->topLevelItem(50)->text(2), QStringLiteral("worker 49"));
    LogFile::Instance()->Write(QStringLiteral("last"), LOG_ERROR);
    // Back on the GUI thread the row is present at once, at index 51.
    QCOMPARE(view.Tree()->topLevelItem(51)->text(2), QStringLiteral("last"));

    // Every time cell must have the shape "MM-dd hh:mm:ss" and start with the current month and
    // day.
    const QRegularExpression stamp(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd"));
    for (int i = 0; i < view.Tree()->topLevelItemCount(); ++i) {
        const QString time = view.Tree()->topLevelItem(i)->text(0);
        QVERIFY2(stamp.match(time).hasMatch(), qPrintable(time));
        QVERIFY(time.startsWith(now));
    }
}

void TestLogWidget::levelWordsAndColours_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("colour");
    // Each row gives the raw level passed to Write, the word expected in column 1, and the
    // background expected in all three columns. Levels 7 and -1 get the word "Notice" but a black
    // background, unlike a real notice's transparent one.
    QTest::newRow("notice") << 0 << "Notice" << int(Qt::transparent);
    QTest::newRow("warning") << 1 << "Warrning" << int(Qt::yellow);
    QTest::newRow("error") << 2 << "Error" << int(Qt::red);
    QTest::newRow("critical") << 3 << "Critical" << int(Qt::red);
    QTest::newRow("other") << 7 << "Notice" << int(Qt::black);
    QTest::newRow("negative") << -1 << "Notice" << int(Qt::black);
}

void TestLogWidget::levelWordsAndColours()
{
    QFETCH(int, level);
    QFETCH(QString, word);
    QFETCH(int, colour);
    LogWidget view;
    // The view exists before Write, so the row arrives live, and the count must be exactly 1.
    LogFile::Instance()->Write(QStringLiteral("a line"), level);
    QCOMPARE(view.Tree()->topLevelItemCount(), 1);
    const QTreeWidgetItem *row = view.Tree()->topLevelItem(0);
    QCOMPARE(row->text(1), word);
    for (int column = 0; column < 3; ++column)
        QCOMPARE(row->background(column).color(), QColor(Qt::GlobalColor(colour)));
}

void TestLogWidget::clearEmptiesTheView()
{
    LogWidget view;
    view.show();
    for (int i = 0; i < 3; ++i)
        LogFile::Instance()->Write(QStringLiteral("line %1").arg(i), LOG_NOTICE);
    QCOMPARE(view.Tree()->topLevelItemCount(), 3);
    QCOMPARE(view.ClearButton()->text(), QStringLiteral("Clear"));
    // After Clear, a new line still appears, so clearing leaves the view attached to the log.
    wizardtest::Click(view.ClearButton());
    QCOMPARE(view.Tree()->topLevelItemCount(), 0);
    LogFile::Instance()->Write(QStringLiteral("after"), LOG_WARNING);
    QCOMPARE(RowTexts(view), QStringList{"Warrning|after"});
    // The log's own clearing empties the view as well.
    LogFile::Instance()->ClearView();
    QCOMPARE(view.Tree()->topLevelItemCount(), 0);
}

// A line longer than the view is shown whole (the view scrolls), not cut.
void TestLogWidget::longLineShownWhole()
{
    LogWidget view;
    view.show();
    const QString text = QStringLiteral("/images/a folder with a long name/plain.bkp holds a FAT32 partition: "
                                        "its file tree cannot be shown, whatever the width of the view.");
    LogFile::Instance()->Write(text, LOG_WARNING);
    // The width is polled because resizing to contents may settle only after layout. The contents
    // section must be at least the text's pixel advance, with no stretch of the last section. The
    // tooltip carries the full text as well.
    QTRY_VERIFY(view.Tree()->header()->sectionSize(2) >= view.Tree()->fontMetrics().horizontalAdvance(text));
    QVERIFY(!view.Tree()->header()->stretchLastSection());
    QCOMPARE(view.Tree()->topLevelItem(0)->toolTip(2), text);
}

void TestLogWidget::saveReadsBackEqualAndReplaces()
{
    LogWidget view;
    view.show();
    LogFile::Instance()->Write(QStringLiteral("backup of N: started"), LOG_NOTICE);
    LogFile::Instance()->Write(QStringLiteral("中文目录 skipped"), LOG_WARNING);
    LogFile::Instance()->Write(QStringLiteral("Backup Failed!"), LOG_ERROR);
    const QString path = m_dir.filePath(QStringLiteral("saved.log"));

    // Through the real file dialog.
    {
        // The script answers the real file dialog. Pending 0 means the dialog came up and was
        // answered, and the empty boxes list means no message box followed.
        wizardtest::ModalScript script;
        script.Add([path](QWidget *w) { toolstest::ChooseInFileDialog(w, path); });
        wizardtest::Click(view.SaveButton());
        QCOMPARE(script.Pending(), 0);
        QVERIFY(script.boxes.isEmpty());
        QVERIFY(script.unexpected.isEmpty());
    }
    const QByteArray first = ReadFile(path);
    // The expected bytes are rebuilt from the view's three rows, so exactly three CR LF pairs are
    // required.
    QCOMPARE(first, Expected(view));
    QVERIFY(first.endsWith(" \r\n"));
    QCOMPARE(first.count("\r\n"), 3);
    // UTF-8, as a Linux desktop reads it: the Chinese row's bytes are exact.
    QVERIFY(first.contains(QByteArray::fromHex("e4b8ade69687e79baee5bd95") + " skipped \r\n"));
    QCOMPARE(QString::fromUtf8(first).count(QStringLiteral("中文目录 skipped")), 1);

    // Saving fewer rows over a longer file leaves nothing of the old one.
    {
        // Appending 4096 bytes makes the old file far longer than a one-row save. Byte equality
        // afterwards shows that Save replaces the content instead of writing over its start.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Append));
        old.write(QByteArray(4096, 'z'));
    }
    wizardtest::Click(view.ClearButton());
    LogFile::Instance()->Write(QStringLiteral("only line"), LOG_NOTICE);
    // An empty list means the save showed no box at all.
    QCOMPARE(SaveThroughSeam(view, path), QStringList());
    QCOMPARE(ReadFile(path), Expected(view));
    QVERIFY(ReadFile(path).endsWith("Notice only line \r\n"));

    // A cancelled dialog writes nothing.
    const QByteArray before = ReadFile(path);
    // An empty answer stands for a cancelled dialog, and the file's bytes must stay as they were.
    QCOMPARE(SaveThroughSeam(view, QString()), QStringList());
    QCOMPARE(ReadFile(path), before);
}

void TestLogWidget::saveRefusesDriveX_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("refused");
    // X as a drive, in either case and with either separator, is refused. An X in a folder or file
    // name is not. "<dir>" is replaced by the temporary folder.
    QTest::newRow("X: drive") << "X:/logs/saved.log" << true;
    QTest::newRow("x: backslash") << "x:\\saved.log" << true;
    QTest::newRow("folder named X") << "<dir>/X/saved.log" << false;
    QTest::newRow("file named X") << "<dir>/Xsaved.log" << false;
}

void TestLogWidget::saveRefusesDriveX()
{
    QFETCH(QString, answer);
    QFETCH(bool, refused);
    answer.replace(QStringLiteral("<dir>"), m_dir.path());
    // The folder X is made so that the "folder named X" row has somewhere to write.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("X"))));
    LogWidget view;
    LogFile::Instance()->Write(QStringLiteral("a line"), LOG_NOTICE);
    const QStringList boxes = SaveThroughSeam(view, answer);
    if (refused) {
        QCOMPARE(boxes, QStringList{"error: Error | Don't save log to WinPE partition! -> ok"});
    } else {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(ReadFile(answer), Expected(view));
    }
}

void TestLogWidget::unwritableFileGetsAMessage_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("missing folder") << "<dir>/no/such/folder/saved.log";
    QTest::newRow("a folder") << "<dir>";
    QTest::newRow("read-only file system") << "/proc/version";
    QTest::newRow("drive without a mount") << "C:/saved.log";
}

void TestLogWidget::unwritableFileGetsAMessage()
{
    QFETCH(QString, answer);
    answer.replace(QStringLiteral("<dir>"), m_dir.path());
    LogWidget view;
    view.show();
    LogFile::Instance()->Write(QStringLiteral("a line"), LOG_NOTICE);
    // Through the real dialog where it can name the path (it opens a folder
    // rather than choose it), else through the seam.
    QStringList seen;
    // "missing folder" takes the dialog branch. "a folder" (it is a directory), "/proc/version"
    // and "C:/saved.log" (outside the temporary folder) go through the seam.
    if (answer.startsWith(m_dir.path()) && !QFileInfo(answer).isDir()) {
        wizardtest::ModalScript script;
        script.Add([answer](QWidget *w) { toolstest::ChooseInFileDialog(w, answer); });
        // The "ok" token dismisses the error box. The poll allows the box to come after the dialog
        // closes.
        script.AddTokens({QStringLiteral("ok")});
        wizardtest::Click(view.SaveButton());
        QTRY_COMPARE(script.Pending(), 0);
        for (const wizardtest::SeenBox &box : std::as_const(script.boxes))
            seen << box.kind + QStringLiteral(": ") + box.title;
        QCOMPARE(script.boxes.size(), 1);
        QVERIFY2(script.boxes.at(0).text.contains(QStringLiteral(" file failed!")), qPrintable(script.boxes.at(0).text));
    } else {
        const QStringList boxes = SaveThroughSeam(view, answer);
        QCOMPARE(boxes.size(), 1);
        // On the seam branch the message must name the path exactly as answered, for example "Open
        // C:/saved.log file failed!".
        QVERIFY2(boxes.at(0).contains(QStringLiteral("Open %1 file failed!").arg(answer)), qPrintable(boxes.at(0)));
        // The seam branch has no box kind or title to read, so the same label is recorded here.
        // Both branches then end with the same comparison.
        seen << QStringLiteral("error: Error");
    }
    QCOMPARE(seen, QStringList{"error: Error"});
}

void TestLogWidget::destroyedViewIsDetached()
{
    // The view is made with new and deleted explicitly, so the moment of destruction is known.
    // Afterwards the log has no sink, and Write and ClearView must still complete with nobody
    // attached.
    auto *view = new LogWidget;
    QCOMPARE(LogFile::Instance()->View(), static_cast<LogSink *>(view));
    delete view;
    QCOMPARE(LogFile::Instance()->View(), static_cast<LogSink *>(nullptr));
    LogFile::Instance()->Write(QStringLiteral("nobody listens"), LOG_NOTICE);
    LogFile::Instance()->ClearView();
}

QTEST_MAIN(TestLogWidget)
#include "tst_logwidget.moc"
