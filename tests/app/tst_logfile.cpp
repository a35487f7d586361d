// The log: file name, start line, line ends, appending, flushing per line,
// UTF-8 bytes, and the sink that a log view attaches.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "app_helpers.h"
#include "appsettings.h"
#include "logfile.h"

// Qt Test cases for LogFile, run by QTEST_GUILESS_MAIN. A slot with a matching _data slot runs
// once for each row that the _data slot adds.
class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void fileNamePattern_data();
    void fileNamePattern();
    void startLineAndLineEnds();
    void laterLinesEndInCrLf_data();
    void laterLinesEndInCrLf();
    void flushedPerLine();
    void secondStartInTheSameMinuteAppends();
    void writtenInUtf8();
    void unopenableFolderIsQuiet();
    void sinkReceivesEveryWrite();
    void levelWords_data();
    void levelWords();
    void instanceOpensOnlyWhenEnabled();
    void linesFromOtherThreadsAreWrittenInTheGuiThread();
};

// Reads a whole file so its bytes can be compared. A file that cannot be opened gives a marker
// text instead of empty bytes, so a missing log shows up plainly in the failure message.
static QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void TestLogFile::fileNamePattern_data()
{
    // Each row pairs a start time with the file name expected for it. Seconds are dropped, so
    // 09:07:33 gives ..._09_07.log.
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("name");
    QTest::newRow("morning") << QDateTime(QDate(2012, 5, 15), QTime(9, 7, 33)) << "Log_2012_05_15_09_07.log";
    // 23:59:59 checks that the hour is written on the 24-hour clock, 23 and not 11.
    QTest::newRow("afternoon, 24-hour clock") << QDateTime(QDate(2026, 12, 1), QTime(23, 59, 59))
                                              << "Log_2026_12_01_23_59.log";
    // Midnight checks that hour and minute are zero-padded, giving _00_00.
    QTest::newRow("midnight") << QDateTime(QDate(2000, 1, 9), QTime(0, 0)) << "Log_2000_01_09_00_00.log";
}

void TestLogFile::fileNamePattern()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, name);
    // FileNameFor is first checked as a pure function: the folder, one slash, then the name, with
    // no file touched.
    QCOMPARE(LogFile::FileNameFor(QStringLiteral("/some/folder"), time), QStringLiteral("/some/folder/") + name);

    // OpenFile in a real folder must then report the same path and create that file on disk, so
    // building the name and opening the file agree.
    QTemporaryDir dir;
    LogFile log;
    QVERIFY(log.OpenFile(dir.path(), time));
    QCOMPARE(log.FileName(), dir.path() + QLatin1Char('/') + name);
    QVERIFY(QFile::exists(dir.path() + QLatin1Char('/') + name));
}

void TestLogFile::startLineAndLineEnds()
{
    QTemporaryDir dir;
    const QDateTime t(QDate(2012, 5, 15), QTime(9, 7, 33));
    {
        // The log lives in an inner scope so it is gone before the bytes are read back.
        LogFile log;
        QVERIFY(log.OpenFile(dir.path(), t));
        // The level shows nowhere in the file: NOTICE and ERROR lines have the same form.
        log.Write(QStringLiteral("first"), LOG_NOTICE);
        log.Write(QStringLiteral("second"), LOG_ERROR);
        // An empty text still writes a line end, which gives the lone trailing "\r\n".
        log.Write(QString(), LOG_NOTICE);
    }
    // Day before month in the start line; a line feed alone after it; CR LF after every later line.
    QCOMPARE(ReadAll(LogFile::FileNameFor(dir.path(), t)),
             QByteArray("log start time: 2012/15/05 09:07:33 \nfirst\r\nsecond\r\n\r\n"));
}

void TestLogFile::laterLinesEndInCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("one line") << "plain" << QByteArray("plain\r\n");
    // A trailing line feed ends a line and is followed by an empty one. So "first\nsecond\n"
    // becomes three lines, the last one empty, and the output ends in "\r\n\r\n".
    QTest::newRow("line feeds") << "first\nsecond\n" << QByteArray("first\r\nsecond\r\n\r\n");
    QTest::newRow("CR LF") << "first\r\nsecond" << QByteArray("first\r\nsecond\r\n");
    // A carriage return on its own counts as a line break, the same as a line feed.
    QTest::newRow("carriage return alone") << "first\rsecond" << QByteArray("first\r\nsecond\r\n");
    // In "a\n\r\n\rb", LF, CR LF and a lone CR are each one break. That gives a, two empty lines,
    // then b: four CR LF endings in all.
    QTest::newRow("blank lines") << "a\n\r\n\rb" << QByteArray("a\r\n\r\n\r\nb\r\n");
}

// Whatever a text holds, every line after the start line ends in CR LF: no
// line feed without its carriage return, no carriage return alone.
void TestLogFile::laterLinesEndInCrLf()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, lines);
    QTemporaryDir dir;
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 1, 2));
    // The sink records what a view would receive. It is attached before OpenFile, so a view can be
    // set before any file exists.
    apptest::RecordingSink sink;
    {
        LogFile log;
        log.SetView(&sink);
        QVERIFY(log.OpenFile(dir.path(), t));
        log.Write(text, LOG_WARNING);
        // This Write has no level argument. Its text must start on its own line after the previous
        // text's lines.
        log.Write(QStringLiteral("after"));
        log.SetView(nullptr);
    }
    const QByteArray file = ReadAll(LogFile::FileNameFor(dir.path(), t));
    // The expected start line for 29 February 2024 at 23:01:02, day first: 2024/29/02.
    const QByteArray start = "log start time: 2024/29/02 23:01:02 \n";
    QCOMPARE(file, start + lines + "after\r\n");
    // The scan starts after the start line, because that line may end in a lone "\n". After it,
    // each LF must follow a CR and each CR must precede an LF. A failure prints the index where it
    // happened.
    for (qsizetype i = start.size(); i < file.size(); ++i) {
        if (file.at(i) == '\n')
            QVERIFY2(i > 0 && file.at(i - 1) == '\r', qPrintable(QString::number(i)));
        if (file.at(i) == '\r')
            QVERIFY2(i + 1 < file.size() && file.at(i + 1) == '\n', qPrintable(QString::number(i)));
    }
    // The view shows the text as it was given.
    QCOMPARE(sink.lines.value(0), QStringLiteral("1:") + text);
}

void TestLogFile::flushedPerLine()
{
    QTemporaryDir dir;
    const QDateTime t(QDate(2020, 2, 3), QTime(4, 5, 6));
    LogFile log;
    QVERIFY(log.OpenFile(dir.path(), t));
    const QString path = LogFile::FileNameFor(dir.path(), t);
    // The start line is on disk as soon as OpenFile returns, before any Write.
    QCOMPARE(ReadAll(path), QByteArray("log start time: 2020/03/02 04:05:06 \n"));
    log.Write(QStringLiteral("line one"));
    // A separate QFile reads the file while the log is still open. Each Write is therefore already
    // on disk, not held back until the log closes.
    QVERIFY(ReadAll(path).endsWith("\nline one\r\n"));
    log.Write(QStringLiteral("line two"), LOG_WARNING);
    QVERIFY(ReadAll(path).endsWith("\nline one\r\nline two\r\n"));
}

void TestLogFile::secondStartInTheSameMinuteAppends()
{
    QTemporaryDir dir;
    // Both times fall in the same minute, 08:09, so FileNameFor gives the same name for each.
    const QDateTime t1(QDate(2021, 6, 7), QTime(8, 9, 10));
    const QDateTime t2(QDate(2021, 6, 7), QTime(8, 9, 50));
    {
        LogFile first;
        QVERIFY(first.OpenFile(dir.path(), t1));
        first.Write(QStringLiteral("run one"));
    }
    {
        LogFile second;
        QVERIFY(second.OpenFile(dir.path(), t2));
        second.Write(QStringLiteral("run two"));
    }
    // The second run adds its own start line after the first run's lines instead of replacing the
    // file.
    QCOMPARE(ReadAll(LogFile::FileNameFor(dir.path(), t1)),
             QByteArray("log start time: 2021/07/06 08:09:10 \nrun one\r\n"
                        "log start time: 2021/07/06 08:09:50 \nrun two\r\n"));
    // Exactly one file in the folder shows that no second name was made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestLogFile::writtenInUtf8()
{
    QTemporaryDir dir;
    const QDateTime t(QDate(2022, 1, 1), QTime(0, 0));
    {
        LogFile log;
        QVERIFY(log.OpenFile(dir.path(), t));
        log.Write(QStringLiteral("密码abc"));
        log.Write(QStringLiteral("繁體"));
    }
    const QByteArray bytes = ReadAll(LogFile::FileNameFor(dir.path(), t));
    // The start line is dropped by taking everything after its first line feed.
    const QByteArray body = bytes.mid(bytes.indexOf('\n') + 1);
    // UTF-8, whatever the language: 密 E5AF86, 码 E7A081; 繁 E7B981, 體 E9AB94.
    QCOMPARE(body, QByteArray::fromHex("e5af86e7a081616263" "0d0a" "e7b981e9ab94" "0d0a"));
}

void TestLogFile::unopenableFolderIsQuiet()
{
    LogFile log;
    // A folder that does not exist makes OpenFile return false, and no file is open afterwards.
    QVERIFY(!log.OpenFile(QStringLiteral("/nonexistent/folder/for/tamsor"), QDateTime::currentDateTime()));
    QVERIFY(!log.IsFileOpen());
    apptest::RecordingSink sink;
    log.SetView(&sink);
    // Text still reaches the view without a file. The "2:" prefix is the level, 2 for LOG_ERROR.
    log.Write(QStringLiteral("still shown"), LOG_ERROR);
    QCOMPARE(sink.lines, QStringList{QStringLiteral("2:still shown")});
}

void TestLogFile::sinkReceivesEveryWrite()
{
    QTemporaryDir dir;
    LogFile log;
    QVERIFY(log.OpenFile(dir.path(), QDateTime::currentDateTime()));
    apptest::RecordingSink sink;

    // No view is attached yet, so this line goes only to the file, which is checked at the end.
    log.Write(QStringLiteral("before the view"));
    log.ClearView(); // nothing attached: nothing happens
    log.SetView(&sink);
    QCOMPARE(log.View(), &sink);
    // The before and after times bracket the writes, so every recorded time must be taken at the
    // moment of writing.
    const QDateTime before = QDateTime::currentDateTime();
    log.Write(QStringLiteral("notice"), LOG_NOTICE);
    log.Write(QStringLiteral("warning"), LOG_WARNING);
    log.Write(QStringLiteral("error"), LOG_ERROR);
    log.Write(QStringLiteral("critical"), LOG_CRITICAL);
    // Level 17, outside the named levels, reaches the view unchanged as "17:".
    log.Write(QStringLiteral("odd level"), 17);
    log.Write(QStringLiteral("中文"), LOG_NOTICE);
    const QDateTime after = QDateTime::currentDateTime();
    // Only this ClearView, made while the sink is attached, reaches it. The earlier one had no
    // view, which is why clears is 1.
    log.ClearView();
    log.SetView(nullptr);
    // This write comes after detaching, so it appears in the file but not in sink.lines.
    log.Write(QStringLiteral("after detaching"));

    QCOMPARE(sink.lines, (QStringList{"0:notice", "1:warning", "2:error", "3:critical", "17:odd level", "0:中文"}));
    for (const QDateTime &t : sink.times)
        QVERIFY(t >= before && t <= after);
    QCOMPARE(sink.clears, 1);
    // The file got every line, the view or not.
    const QByteArray file = ReadAll(log.FileName());
    QVERIFY(file.contains("before the view\r\nnotice\r\n"));
    // Non-ASCII text must appear in the file as its UTF-8 bytes.
    QVERIFY(file.endsWith("odd level\r\n" + QStringLiteral("中文").toUtf8() + "\r\nafter detaching\r\n"));
}

void TestLogFile::levelWords_data()
{
    // Levels 0 to 3 map to their own words, and 4 and -1 fall back to "Notice". Each word is
    // compared exactly as LogLevelText returns it.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("word");
    QTest::newRow("0") << 0 << "Notice";
    QTest::newRow("1") << 1 << "Warrning";
    QTest::newRow("2") << 2 << "Error";
    QTest::newRow("3") << 3 << "Critical";
    QTest::newRow("4") << 4 << "Notice";
    QTest::newRow("-1") << -1 << "Notice";
}

void TestLogFile::levelWords()
{
    QFETCH(int, level);
    QFETCH(QString, word);
    QCOMPARE(LogLevelText(level), word);
}

// The process-wide log opens its file in LogFolder at the first call made
// while g_LogEnabled is 1, and only once.
void TestLogFile::instanceOpensOnlyWhenEnabled()
{
    QTemporaryDir dir;
    // LogFolder and g_LogEnabled are globals read by Instance, so both are set before the first
    // call.
    g_AppSettings.LogFolder = dir.path();
    g_LogEnabled = 0;
    // With logging off, Instance returns the object without opening a file, and writes create
    // nothing in the folder.
    LogFile *log = LogFile::Instance();
    log->Write(QStringLiteral("not in any file"));
    QVERIFY(!log->IsFileOpen());
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    g_LogEnabled = 1;
    // The same object comes back, and this call, made with logging on, opens the file.
    QCOMPARE(LogFile::Instance(), log);
    QVERIFY(log->IsFileOpen());
    log->Write(QStringLiteral("in the file"));
    QCOMPARE(LogFile::Instance(), log); // no second file, no second start line
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // The current time is not known here, so only the shape Log_YYYY_MM_DD_HH_MM.log is checked.
    QVERIFY(QRegularExpression(QStringLiteral("^Log_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log$"))
                .match(files.first())
                .hasMatch());
    const QByteArray content = ReadAll(dir.path() + QLatin1Char('/') + files.first());
    // The file holds exactly the start line and the one later write. The line written while
    // logging was off is not there.
    QVERIFY(QRegularExpression(QStringLiteral("^log start time: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\nin the file\\r\\n$"))
                .match(QString::fromLatin1(content))
                .hasMatch());
    // Logging is switched off again so that later code in the process does not write to this
    // folder.
    g_LogEnabled = 0;
}

namespace {
// A recording sink that also notes which thread delivered each line.
class ThreadSink : public apptest::RecordingSink
{
public:
    void AddLogLine(const QDateTime &time, int level, const QString &text) override
    {
        threads << QThread::currentThread();
        RecordingSink::AddLogLine(time, level, text);
    }
    QList<QThread *> threads;
};
} // namespace

void TestLogFile::linesFromOtherThreadsAreWrittenInTheGuiThread()
{
    QTemporaryDir dir;
    LogFile log;
    QVERIFY(log.OpenFile(dir.path(), QDateTime(QDate(2023, 3, 4), QTime(5, 6))));
    ThreadSink sink;
    log.SetView(&sink);
    // The worker writes 100 error lines from a thread other than the test's own.
    QThread *worker = QThread::create([&log] {
        for (int i = 0; i < 100; ++i)
            log.Write(QStringLiteral("worker %1").arg(i), LOG_ERROR);
    });
    worker->start();
    // The worker gets up to 10 seconds to finish and is deleted only after it has.
    QVERIFY(worker->wait(10000));
    delete worker;
    // QTRY_COMPARE runs the event loop until all 100 lines arrive, so lines handed over from the
    // worker can be delivered later in the main thread.
    QTRY_COMPARE(sink.lines.size(), 100);
    // Order is kept: line i reads "2:worker i".
    for (int i = 0; i < 100; ++i)
        QCOMPARE(sink.lines.at(i), QStringLiteral("2:worker %1").arg(i));
    // Every delivery to the view ran in the test's main thread, not in the worker.
    for (QThread *t : sink.threads)
        QCOMPARE(t, QThread::currentThread());
    log.SetView(nullptr);
    const QByteArray file = ReadAll(log.FileName());
    // The file also received the worker's lines, in order.
    QVERIFY(file.contains("\nworker 0\r\nworker 1\r\n"));
    QVERIFY(file.endsWith("worker 99\r\n"));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
