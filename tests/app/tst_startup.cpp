// Start-up: the run-wide switches, the language, the disk list lines, and the
// built program itself, run as a child process with /LOG and /LOGPATH.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app_helpers.h"
#include "bmessagebox.h"
#include "maindlg.h"
#include "startup.h"
#include "testenv.h"

// Tests the start-up code in two ways. Most slots call the start-up functions in this process and
// compare the global settings and the logged lines. The slots that start with "program" run the
// built binary through RunProgram and read the log file it writes.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void logSwitches_data();
    void logSwitches();
    void runWideSwitches_data();
    void runWideSwitches();
    void languageIndex_data();
    void languageIndex();
    void languageSwitchReplacesTranslators();
    void styleSheet();
    void diskListLines();
    void unattendedNeedsMoreThanTheProgramPath();
    void catalogueFolder_data();
    void catalogueFolder();
    void prepareRunDefaults();
    void prepareRunSwitches();

    void programLogsStartAndDisks();
    void programWithoutLogSwitchWritesNoFile();
    void programRunsUnattendedLine();
    void programRefusedLineOpensWindow();
    void refusedLineShowsReasonsThenWindowThenMinusOne();
    void programRefusesRepeatedRunWideSwitch();
    void displayDetection();

private:
    // Outcome of one child run. finished is true only when the process ended by itself, and
    // exitCode is only set in that case. logPath stays empty unless the log folder held exactly
    // one Log_*.log file, and log holds the bytes of that file.
    struct Run {
        bool finished = false;
        int exitCode = 0;
        QString logPath;
        QByteArray log;
    };
    // Starts the program; when `waitFor` is given, waits until the log file
    // holds it and then stops the program (the interactive path never ends by
    // itself), else waits for the program to end.
    Run RunProgram(const QStringList &args, const QString &logFolder, const QByteArray &waitFor = QByteArray());
};

// Each row gives the command line, what should remain after the log switches are taken out, the
// expected log flag and log folder, and the complaints kept for later.
void TestStartup::logSwitches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<int>("logEnabled");
    QTest::addColumn<QString>("logFolder");
    QTest::addColumn<QStringList>("complaints"); // RunWideComplaints afterwards

    // With no switches, the values from SetStartupDefaults show through: logging is off and the
    // folder is the program folder given to it.
    QTest::newRow("none") << QStringList{"prog"} << QStringList{"prog"} << 0 << "/progdir" << QStringList{};
    // Switch names match in any case. Words that are not log switches, such as /TYPE and its
    // value, pass through in their original order.
    QTest::newRow("log and path, any case")
        << QStringList{"prog", "/log", "/LogPath", "/tmp/x", "/TYPE", "RESTORE"}
        << QStringList{"prog", "/TYPE", "RESTORE"} << 1 << "/tmp/x" << QStringList{};
    QTest::newRow("path without log") << QStringList{"prog", "/LOGPATH", "/tmp/y"} << QStringList{"prog"} << 0
                                      << "/tmp/y" << QStringList{};
    // The word after /LOGPATH is taken as its value even when it looks like a switch, so here
    // "/LOG" is a folder and logging stays off.
    QTest::newRow("value taken unchanged, even a switch")
        << QStringList{"prog", "/LOGPATH", "/LOG"} << QStringList{"prog"} << 0 << "/LOG" << QStringList{};
    // A /LOGPATH with no word after it is still removed from the list, but the folder keeps its
    // default.
    QTest::newRow("path given last keeps the program folder")
        << QStringList{"prog", "/LOG", "/LOGPATH"} << QStringList{"prog"} << 1 << "/progdir" << QStringList{};
    QTest::newRow("other switches kept in order")
        << QStringList{"prog", "/LANGUAGE", "english", "/LOG", "/IMAGEXML"}
        << QStringList{"prog", "/LANGUAGE", "english", "/IMAGEXML"} << 1 << "/progdir" << QStringList{};
    // Repeating a flag, or a folder with the same value, is not a conflict and adds no complaint.
    QTest::newRow("flag and the same folder twice")
        << QStringList{"prog", "/LOG", "/LOGPATH", "/tmp/x", "/log", "/LOGPATH", "/tmp/x"} << QStringList{"prog"}
        << 1 << "/tmp/x" << QStringList{};
    // The folders are not trimmed: " /LOG " is another folder than "/LOG".
    QTest::newRow("two folders")
        << QStringList{"prog", "/LOGPATH", " /LOG ", "/LOGPATH", "/LOG"} << QStringList{"prog"} << 0 << "/LOG"
        << QStringList{"\"/LogPath\" is given twice, with the values \" /LOG \" and \"/LOG\"!"};
}

// SetStartupDefaults runs before every row so that globals set by the previous row cannot leak
// into this one.
void TestStartup::logSwitches()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, rest);
    QFETCH(int, logEnabled);
    QFETCH(QString, logFolder);
    QFETCH(QStringList, complaints);
    SetStartupDefaults(QStringLiteral("/progdir"));
    QCOMPARE(TakeLogSwitches(args), rest);
    QCOMPARE(g_LogEnabled, logEnabled);
    QCOMPARE(g_AppSettings.LogFolder, logFolder);
    QCOMPARE(RunWideComplaints(), complaints);
    g_LogEnabled = 0; // the process-wide log of this test never writes a file
}

// The log column lists every sink line as "level:text". Lines at level 1 are also expected back
// from RunWideComplaints.
void TestStartup::runWideSwitches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("useImageList");
    QTest::addColumn<QString>("imageListFolder");
    QTest::addColumn<QStringList>("log");

    // A refused language logs these two lines at level 0 and falls back to "english".
    const QStringList complaint{"0:\"/Language\" must be zh_CN or zh_TW or english", "0:set language to english"};
    QTest::newRow("defaults") << QStringList{"prog"} << QStringList{"prog"} << "zh_CN" << 0 << "/progdir"
                              << QStringList{};
    // The language is matched without regard to case, but it is stored exactly as typed.
    QTest::newRow("zh_TW in another case stays as typed")
        << QStringList{"prog", "/language", "ZH_TW"} << QStringList{"prog"} << "ZH_TW" << 0 << "/progdir"
        << QStringList{};
    QTest::newRow("english") << QStringList{"prog", "/LANGUAGE", "English"} << QStringList{"prog"} << "English" << 0
                             << "/progdir" << QStringList{};
    QTest::newRow("unknown language") << QStringList{"prog", "/LANGUAGE", "klingon"} << QStringList{"prog"}
                                      << "english" << 0 << "/progdir" << complaint;
    QTest::newRow("language given last") << QStringList{"prog", "/LANGUAGE"} << QStringList{"prog"} << "english" << 0
                                         << "/progdir" << complaint;
    // The value is not trimmed, so " zh_CN" with a leading space is refused like any unknown name.
    QTest::newRow("value not trimmed") << QStringList{"prog", "/LANGUAGE", " zh_CN"} << QStringList{"prog"}
                                       << "english" << 0 << "/progdir" << complaint;
    // /IMAGEXML turns the catalogue on and /IMAGEXMLPATH sets its folder. /TYPE and RESTORE are
    // not run-wide switches and stay in the remaining list.
    QTest::newRow("catalogue switches")
        << QStringList{"prog", "/TYPE", "/imagexml", "/IMAGEXMLPATH", "/srv/images", "RESTORE"}
        << QStringList{"prog", "/TYPE", "RESTORE"} << "zh_CN" << 1 << "/srv/images" << QStringList{};
    // A /IMAGEXMLPATH with no value leaves the folder at its default. It also does not turn the
    // catalogue on; only /IMAGEXML does that.
    QTest::newRow("catalogue path given last") << QStringList{"prog", "/IMAGEXMLPATH"} << QStringList{"prog"}
                                               << "zh_CN" << 0 << "/progdir" << QStringList{};
    // Repeats with equal values are accepted. Language values that differ only in case also count
    // as equal, and the later spelling, "ENGLISH", is the one kept.
    QTest::newRow("the same values twice, the language in any case")
        << QStringList{"prog", "/LANGUAGE", "english", "/IMAGEXML", "/IMAGEXMLPATH", "/srv", "/language", "ENGLISH",
                       "/IMAGEXML", "/IMAGEXMLPATH", "/srv"}
        << QStringList{"prog"} << "ENGLISH" << 1 << "/srv" << QStringList{};
    // Two different valid languages produce a level-1 complaint and the later value wins. There is
    // no "set language to english" line, because zh_CN is itself valid.
    QTest::newRow("two languages")
        << QStringList{"prog", "/LANGUAGE", "english", "/LANGUAGE", "zh_CN"} << QStringList{"prog"} << "zh_CN" << 0
        << "/progdir" << QStringList{"1:\"/Language\" is given twice, with the values \"english\" and \"zh_CN\"!"};
    QTest::newRow("two catalogue folders")
        << QStringList{"prog", "/IMAGEXMLPATH", "/a", "/IMAGEXMLPATH", "/b"} << QStringList{"prog"} << "zh_CN" << 0
        << "/b" << QStringList{"1:\"/ImageXmlPath\" is given twice, with the values \"/a\" and \"/b\"!"};
}

// ScopedSink collects every log line written during the call, so the exact sequence of lines can
// be compared.
void TestStartup::runWideSwitches()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, rest);
    QFETCH(QString, language);
    QFETCH(int, useImageList);
    QFETCH(QString, imageListFolder);
    QFETCH(QStringList, log);
    SetStartupDefaults(QStringLiteral("/progdir"));
    apptest::ScopedSink scoped;
    QCOMPARE(TakeRunWideSwitches(args), rest);
    QCOMPARE(g_AppSettings.LanguageName, language);
    QCOMPARE(g_UseImageList, useImageList);
    QCOMPARE(g_AppSettings.ImageListFolder, imageListFolder);
    // Run-wide switches never touch the log folder; that folder belongs to TakeLogSwitches.
    QCOMPARE(g_AppSettings.LogFolder, QStringLiteral("/progdir"));
    QCOMPARE(scoped.sink.lines, log);
    // Only level-1 lines are kept as complaints. For the "unknown language" row both lines are at
    // level 0, so RunWideComplaints must come back empty.
    QStringList complaints;
    for (const QString &line : log)
        if (line.startsWith(QLatin1String("1:")))
            complaints << line.mid(2);
    QCOMPARE(RunWideComplaints(), complaints);
}

// Names are matched without regard to case. Any name that is not one of the two Chinese forms maps
// to index 2, the same index as english.
void TestStartup::languageIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("zh_CN") << "zh_CN" << 0;
    QTest::newRow("ZH_cn") << "ZH_cn" << 0;
    QTest::newRow("zh_tw") << "zh_tw" << 1;
    QTest::newRow("english") << "english" << 2;
    QTest::newRow("anything else") << "fr_FR" << 2;
}

void TestStartup::languageIndex()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(LanguageIndexOf(name), index);
}

// The pair of the chosen language replaces the pair installed before; Qt's own
// catalogue comes with it.
void TestStartup::languageSwitchReplacesTranslators()
{
    // The "&Yes" string of QPlatformTheme comes from Qt's own catalogue. It differs from the
    // source text only while a Chinese Qt translator is installed, so it serves as a probe.
    const QString yes = QStringLiteral("&Yes");
    apptest::ScopedSink scoped;
    QVERIFY(InstallLanguage(0));
    QVERIFY2(QCoreApplication::translate("QPlatformTheme", "&Yes") != yes,
             "Qt's zh_CN catalogue was not installed (qt6-translations-l10n)");
    // Switching to index 2 brings back the source text. That shows the earlier translators were
    // removed, not left stacked under the new ones.
    QVERIFY(InstallLanguage(2));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
    QVERIFY(InstallLanguage(1));
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes") != yes);
    // Installs that succeed write nothing to the log.
    QVERIFY(scoped.sink.lines.isEmpty());

    // Without the program's translation: logged, Qt's catalogue still installed.
    QVERIFY(!InstallLanguage(0, QStringLiteral(":/no/such/folder")));
    QCOMPARE(scoped.sink.lines, QStringList{QStringLiteral("0:Open zh_CN file failed!")});
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes") != yes);
    QVERIFY(!InstallLanguage(1, QStringLiteral(":/no/such/folder")));
    QCOMPARE(scoped.sink.lines.last(), QStringLiteral("0:Open zh_TW file failed!"));
    // English looks for no translation file, so it succeeds even with a missing folder and logs
    // nothing. The sink therefore still holds exactly the two earlier lines.
    QVERIFY(InstallLanguage(2, QStringLiteral(":/no/such/folder")));
    QCOMPARE(scoped.sink.lines.size(), 2);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
}

// The default source applies a non-empty sheet silently. A missing resource returns false, logs at
// level 1, and leaves the application with an empty sheet rather than the previous one.
void TestStartup::styleSheet()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    QVERIFY(app);
    apptest::ScopedSink scoped;
    QVERIFY(ApplyStyleSheet(*app));
    QVERIFY(!app->styleSheet().isEmpty());
    QVERIFY(scoped.sink.lines.isEmpty());

    QVERIFY(!ApplyStyleSheet(*app, QStringLiteral(":/qss/missing.qss")));
    QCOMPARE(scoped.sink.lines, QStringList{QStringLiteral("1:Open qss file failed!")});
    QVERIFY(app->styleSheet().isEmpty());
}

// Builds one partition entry. An empty letter also sets bNoLetter, for example Part(QString(), 2)
// gives a partition with no letter and inner number 2.
static PartInfo Part(const QString &letter, int number)
{
    PartInfo p;
    p.strLetter = letter;
    p.bNoLetter = letter.isEmpty();
    p.nPartNumber = number;
    return p;
}

// In the expected lines, "part number" counts only the lettered partitions of each disk, and the
// count restarts on every disk. A partition without a letter prints "NULL" and "no". "part inner
// number" is nPartNumber. For example, disk 1 gives C: as number 1, then the letterless part, then
// D: as number 2 with inner number 5.
void TestStartup::diskListLines()
{
    QVector<DiskInfo> disks(2);
    disks[0].nDiskNumber = 1;
    disks[0].vecParts = {Part("C:", 1), Part(QString(), 2), Part("D:", 5)};
    disks[1].nDiskNumber = 3;
    disks[1].vecParts = {Part(QString(), 1), Part("M", 2)};
    // The notes already collected are written out first. Clearing before the call keeps out notes
    // from earlier tests, and clearing after keeps this note from reaching later ones.
    ClearLogList();
    AppendLogList(QStringLiteral("a note of the enumeration"));
    apptest::ScopedSink scoped;
    LogDiskList(disks);
    ClearLogList();
    QCOMPARE(scoped.sink.lines,
             (QStringList{"0:a note of the enumeration", "0:disk no: 1", "0:part letter: C:", "0:part number: 1",
                          "0:part inner number: 1", "0:part letter: NULL", "0:part number: no",
                          "0:part inner number: 2", "0:part letter: D:", "0:part number: 2",
                          "0:part inner number: 5", "0:disk no: 3", "0:part letter: NULL", "0:part number: no",
                          "0:part inner number: 1", "0:part letter: M", "0:part number: 1",
                          "0:part inner number: 2"}));
}

// With no arguments, or only the program path, the answer is false and the parser writes nothing.
// One extra word is enough to run the parser, which then reports the unknown word at level 1 and
// the missing /Type at level 0.
void TestStartup::unattendedNeedsMoreThanTheProgramPath()
{
    apptest::ScopedSink scoped;
    QVERIFY(!IsUnattendedRun({}));
    QVERIFY(!IsUnattendedRun({QStringLiteral("tamsor")}));
    QVERIFY(scoped.sink.lines.isEmpty()); // the parser was not asked
    QVERIFY(!IsUnattendedRun({QStringLiteral("tamsor"), QStringLiteral("x")}));
    QCOMPARE(scoped.sink.lines,
             (QStringList{QStringLiteral("1:Unknown switch \"x\"!"), QStringLiteral("0:\"/Type\" must be specified!")}));
}

// The catalogue a backup updates is the one the restore page reads.
void TestStartup::catalogueFolder_data()
{
    // The expected path is the catalogue folder when /IMAGEXMLPATH has a value, otherwise the log
    // folder, otherwise the program folder. A /IMAGEXMLPATH without a value does not count as
    // given.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::newRow("neither folder") << QStringList{"prog"} << "/progdir/ImageList.xml";
    QTest::newRow("log folder only") << QStringList{"prog", "/LOGPATH", "/logs"} << "/logs/ImageList.xml";
    QTest::newRow("catalogue folder only") << QStringList{"prog", "/IMAGEXMLPATH", "/cat"} << "/cat/ImageList.xml";
    QTest::newRow("both") << QStringList{"prog", "/IMAGEXMLPATH", "/cat", "/LOGPATH", "/logs"}
                          << "/cat/ImageList.xml";
    QTest::newRow("catalogue folder without value") << QStringList{"prog", "/LOGPATH", "/logs", "/IMAGEXMLPATH"}
                                                    << "/logs/ImageList.xml";
}

void TestStartup::catalogueFolder()
{
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    SetStartupDefaults(QStringLiteral("/progdir"));
    // The log switches are taken first and the run-wide switches are taken from what remains.
    // Logging is then switched off so that no file is written.
    TakeRunWideSwitches(TakeLogSwitches(args));
    g_LogEnabled = 0;
    QCOMPARE(CataloguePath(), path);
}

// No switches: both folders the program's folder, simplified Chinese, no
// catalogue, no log file; the disk list is built and logged.
void TestStartup::prepareRunDefaults()
{
    QVERIFY2(apptest::UseFixtureDisks(), "fixture disks could not be made");
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // These globals start at values other than the defaults, so the test shows that PrepareRun
    // resets them instead of leaving them as they were.
    g_LanguageIndex = 2;
    g_UseImageList = 1;
    g_AppSettings.DiskList.resize(5); // start-up empties it first
    apptest::ScopedSink scoped;
    // The argument list comes back unchanged. Both folders are taken from applicationDirPath(),
    // not from the path given as the first argument.
    QCOMPARE(PrepareRun(*app, {QStringLiteral("/opt/tamsor/tamsor")}), QStringList{"/opt/tamsor/tamsor"});
    const QString programFolder = QCoreApplication::applicationDirPath();
    QCOMPARE(g_AppSettings.LogFolder, programFolder);
    QCOMPARE(g_AppSettings.ImageListFolder, programFolder);
    QCOMPARE(g_AppSettings.LanguageName, QStringLiteral("zh_CN"));
    QCOMPARE(g_LanguageIndex, 0);
    QCOMPARE(g_LogEnabled, 0);
    QCOMPARE(g_UseImageList, 0);
    QVERIFY(!LogFile::Instance()->IsFileOpen());
    // The two fixture disks replace the five stale entries set above.
    QCOMPARE(g_AppSettings.DiskList.size(), 2);
    QVERIFY(scoped.sink.lines.contains(QStringLiteral("0:disk no: 1")));
    // The program's simplified-Chinese translation is installed.
    QCOMPARE(QCoreApplication::translate("BackupcoreThread", "Not enough memory!"), QStringLiteral("内存不足！"));
    // Going back to English keeps later tests comparing against the source texts.
    InstallLanguage(2);
}

void TestStartup::prepareRunSwitches()
{
    QVERIFY2(apptest::UseFixtureDisks(), "fixture disks could not be made");
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    apptest::ScopedSink scoped;
    // The switch names are in mixed case, the language is "zh_tw" in lower case, and the catalogue
    // switches come between /TYPE and its value. Only /TYPE and RESTORE should remain.
    const QStringList rest = PrepareRun(*app, {"tamsor", "/TYPE", "/language", "zh_tw", "/imagexml",
                                               "/IMAGEXMLPATH", "/srv/img", "RESTORE"});
    QCOMPARE(rest, (QStringList{"tamsor", "/TYPE", "RESTORE"}));
    QCOMPARE(g_AppSettings.LanguageName, QStringLiteral("zh_tw"));
    QCOMPARE(g_LanguageIndex, 1);
    QCOMPARE(g_UseImageList, 1);
    QCOMPARE(g_AppSettings.ImageListFolder, QStringLiteral("/srv/img"));
    QCOMPARE(QCoreApplication::translate("BackupcoreThread", "Not enough memory!"), QStringLiteral("內存不足！"));
    // PrepareRun also applies the built-in style sheet, and it must succeed without logging a
    // failure.
    QVERIFY(!scoped.sink.lines.contains(QStringLiteral("1:Open qss file failed!")));
    QVERIFY(!app->styleSheet().isEmpty());
    InstallLanguage(2);
    QCOMPARE(QCoreApplication::translate("BackupcoreThread", "Not enough memory!"),
             QStringLiteral("Not enough memory!"));
}

// Each child gets a fresh environment copied from the test's own, with the fixture disks, the
// offscreen platform and automatic answers set. Unless the program ends by itself, it is killed
// after at most 30 s, and the log is read once more at the end.
TestStartup::Run TestStartup::RunProgram(const QStringList &args, const QString &logFolder, const QByteArray &waitFor)
{
    Run run;
    const QString program = testenv::binaryDir() + QStringLiteral("/tamsor");
    // When the binary is missing, the result is a default Run: not finished and with no log. The
    // checks in the caller then fail.
    if (!QFile::exists(program)) {
        qWarning("%s is not built", qPrintable(program));
        return run;
    }
    const QString disks = apptest::FixtureDisks();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMSOR_DISKS"), disks);
    // Removed so that a value in the test's own environment cannot reach the child.
    env.remove(QStringLiteral("TAMSOR_LETTERS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The unattended dialog's boxes answer themselves instead of waiting.
    env.insert(QStringLiteral("TAMSOR_TEST_AUTOANSWER"), QString());
    p.setProcessEnvironment(env);
    // The child's error output is forwarded to the test output and its standard output is thrown
    // away.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    // If the process cannot start within 10 s, the same default Run is returned.
    if (!p.waitForStarted(10000))
        return run;

    // Only a folder holding exactly one matching file sets logPath. With zero or several files,
    // logPath keeps what it already had, which is empty on the first call, and the whole file is
    // read again on every call.
    auto findLog = [&]() {
        const QStringList files = QDir(logFolder).entryList({QStringLiteral("Log_*.log")}, QDir::Files);
        if (files.size() == 1)
            run.logPath = logFolder + QLatin1Char('/') + files.first();
        QFile f(run.logPath);
        run.log = (!run.logPath.isEmpty() && f.open(QIODevice::ReadOnly)) ? f.readAll() : QByteArray();
    };
    QElapsedTimer timer;
    timer.start();
    // Polls every 100 ms for at most 30 s. It stops as soon as the awaited bytes are in the log or
    // the process has ended.
    if (!waitFor.isEmpty()) {
        while (timer.elapsed() < 30000 && p.state() == QProcess::Running) {
            findLog();
            if (run.log.contains(waitFor))
                break;
            p.waitForFinished(100);
        }
    } else {
        p.waitForFinished(30000);
    }
    // A process still running at this point is killed, and exitCode stays 0.
    run.finished = p.state() == QProcess::NotRunning;
    if (run.finished) {
        run.exitCode = p.exitCode();
    } else {
        p.kill();
        p.waitForFinished(5000);
    }
    // Reading the log again after the process has stopped picks up lines written after the last
    // poll.
    findLog();
    return run;
}

// Lines of the log file after its first line, which ends in a line feed alone.
static QStringList BodyLines(const QByteArray &log)
{
    // When there is no line feed, indexOf returns -1 and mid(0) keeps the whole log. For example,
    // "head\nA\r\nB\r\n" gives the list ["A", "B"], because the empty piece after the last CRLF is
    // dropped.
    const QByteArray body = log.mid(log.indexOf('\n') + 1);
    QStringList lines = QString::fromLatin1(body).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The disk list the fixture disks should produce, numbered as in diskListLines. On disk 0, D: has
// inner number 3 but is counted as part 2, because the letterless part in between is not counted.
static const QStringList kDiskLines = {
    "disk no: 0",      "part letter: C:", "part number: 1",       "part inner number: 1", "part letter: NULL",
    "part number: no", "part inner number: 2", "part letter: D:", "part number: 2",       "part inner number: 3",
    "disk no: 1",      "part letter: E:", "part number: 1",       "part inner number: 1"};

void TestStartup::programLogsStartAndDisks()
{
    QTemporaryDir dir;
    // The awaited bytes are the tail of the disk list, so polling stops only once the whole list
    // has been written. The window then stays open until RunProgram kills it.
    const Run run = RunProgram({"/LOG", "/LOGPATH", dir.path(), "/LANGUAGE", "klingon"}, dir.path(),
                               "part inner number: 3\r\ndisk no: 1\r\npart letter: E:\r\npart number: 1\r\n"
                               "part inner number: 1\r\n");
    QVERIFY2(!run.logPath.isEmpty(), "no log file was written");
    QVERIFY2(!run.finished, "the interactive path ended by itself");
    // The file name is Log_ followed by a four-digit year and five two-digit fields.
    QVERIFY(QRegularExpression(QStringLiteral("/Log_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log$"))
                .match(run.logPath)
                .hasMatch());
    // The first line ends with a space and a bare line feed, and the next line must begin at once
    // rather than be another empty line.
    QVERIFY(QRegularExpression(QStringLiteral("^log start time: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\n[^\\n]"))
                .match(QString::fromLatin1(run.log))
                .hasMatch());

    const QStringList lines = BodyLines(run.log);
    // The language complaint comes first: the log exists before the value is tested.
    QCOMPARE(lines.value(0), QStringLiteral("\"/Language\" must be zh_CN or zh_TW or english"));
    QCOMPARE(lines.value(1), QStringLiteral("set language to english"));
    // English: no translation is looked for.
    QVERIFY(!lines.contains(QStringLiteral("Open zh_CN file failed!")));
    // The enumeration's notes, then the disks and partitions.
    const int firstDisk = lines.indexOf(QStringLiteral("disk no: 0"));
    // Requiring an index above 0 means the enumeration notes come before the first disk line.
    QVERIFY(firstDisk > 0);
    QVERIFY(lines.mid(0, firstDisk).contains(QStringLiteral("disk 0 disk type is MBR")));
    QVERIFY(lines.mid(0, firstDisk).contains(QStringLiteral("disk 1 disk type is MBR")));
    QCOMPARE(lines.mid(firstDisk, kDiskLines.size()), kDiskLines);
}

void TestStartup::programWithoutLogSwitchWritesNoFile()
{
    QTemporaryDir dir;
    const Run run = RunProgram({"/LOGPATH", dir.path(), "/TYPE", "RESTORE", "/PARTITION", "C", "/IMAGEFILE",
                                dir.path() + QStringLiteral("/missing.bkp")},
                               dir.path());
    QVERIFY(run.finished);
    // The exit status keeps only the low 8 bits, so -1 is seen as 255.
    QCOMPARE(run.exitCode, 255); // -1: no job started
    // /LOGPATH without /LOG leaves the folder empty: not even an empty log file is created.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// An accepted line takes the unattended path. An image that does not exist
// cannot start a job, so the program ends with -1.
void TestStartup::programRunsUnattendedLine()
{
    QTemporaryDir dir;
    // All switch names are in lower case, and the partition is given as "[1:1]" instead of a
    // letter. ZH_TW is accepted, so no fallback to English is logged.
    const Run run = RunProgram({"/log", "/logpath", dir.path(), "/language", "ZH_TW", "/type", "restore",
                                "/partition", "[1:1]", "/imagefile", dir.path() + QStringLiteral("/missing.bkp"),
                                "/NOCONFIRM"},
                               dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 255);
    const QStringList lines = BodyLines(run.log);
    QVERIFY(!lines.isEmpty());
    QVERIFY(!lines.contains(QStringLiteral("set language to english")));
    const int firstDisk = lines.indexOf(QStringLiteral("disk no: 0"));
    QVERIFY(firstDisk >= 0);
    QCOMPARE(lines.mid(firstDisk, kDiskLines.size()), kDiskLines);
    // The marker of the unattended path is the line right after the disk list.
    QCOMPARE(lines.value(firstDisk + kDiskLines.size()), QStringLiteral("it's auto proc"));
    // The translation and the style sheet are compiled in.
    QVERIFY(!lines.contains(QStringLiteral("Open zh_TW file failed!")));
    QVERIFY(!lines.contains(QStringLiteral("Open qss file failed!")));
}

// A refused line is logged and leads to the interactive path.
void TestStartup::programRefusedLineOpensWindow()
{
    QTemporaryDir dir;
    // Polling waits for this complaint. The final read after the kill is what must also show the
    // refusal line.
    const QByteArray complaint = "\"/Partition\" specify the Q is not exist!\r\n";
    const Run run = RunProgram({"/LOG", "/LOGPATH", dir.path(), "/LANGUAGE", "english", "/TYPE", "FULL_BACKUP",
                                "/PARTITION", "Q", "/IMAGEFILE", dir.path() + QStringLiteral("/a.bkp")},
                               dir.path(), complaint);
    QVERIFY(run.log.contains(complaint));
    QVERIFY2(!run.finished, "the interactive path ended by itself");
    QVERIFY(!run.log.contains("it's auto proc"));
    QVERIFY(run.log.contains("The command line was refused, no job was started.\r\n"));
}

// A run-wide switch given twice with different values refuses the command
// line, also one without a job: the reason is logged (in the later log
// folder, which is in force) and the main window opens.
void TestStartup::programRefusesRepeatedRunWideSwitch()
{
    QTemporaryDir first;
    QTemporaryDir dir;
    const QByteArray refused = "The command line was refused, no job was started.\r\n";
    // The complaint quotes the first folder and the second folder in the order given. That is why
    // the log is looked for in dir, the later folder.
    const QByteArray complaint = "\"/LogPath\" is given twice, with the values \"" + first.path().toUtf8()
        + "\" and \"" + dir.path().toUtf8() + "\"!\r\n";
    Run run = RunProgram({"/LOG", "/LOGPATH", first.path(), "/LANGUAGE", "english", "/LOGPATH", dir.path()}, dir.path(),
                         refused);
    QVERIFY2(run.log.contains(complaint), run.log.constData());
    QVERIFY(run.log.contains(refused));
    QVERIFY2(!run.finished, "the interactive path ended by itself");
    // The first folder must stay empty, which shows that no log file was opened there before the
    // conflict was found.
    QVERIFY(QDir(first.path()).entryList(QDir::Files).isEmpty());

    // With a job: it is not started.
    QTemporaryDir third;
    // This time the line holds a full job with /NOCONFIRM, and the conflict is in /IMAGEXMLPATH
    // instead. The job must not run, so no image file may appear.
    run = RunProgram({"/LOG", "/LOGPATH", third.path(), "/LANGUAGE", "english", "/TYPE", "FULL_BACKUP", "/PARTITION",
                      "C", "/IMAGEFILE", third.path() + QStringLiteral("/a.bkp"), "/NOCONFIRM", "/IMAGEXMLPATH",
                      "/a", "/IMAGEXMLPATH", "/b"},
                     third.path(), refused);
    QVERIFY2(run.log.contains("\"/ImageXmlPath\" is given twice, with the values \"/a\" and \"/b\"!\r\n"),
             run.log.constData());
    QVERIFY(run.log.contains(refused));
    QVERIFY(!run.log.contains("it's auto proc"));
    QVERIFY(!QFile::exists(third.path() + QStringLiteral("/a.bkp")));
}

// A refused line shows one box with every reason, then the main window; once
// the window closes the process ends with -1, never with a success.
void TestStartup::refusedLineShowsReasonsThenWindowThenMinusOne()
{
    QVERIFY(apptest::UseFixtureDisks());
    BuildDiskList();
    // Without the automatic answer, the message box waits for the timer's click, so its text can
    // be read.
    qunsetenv("TAMSOR_TEST_AUTOANSWER");
    g_LanguageIndex = 2;
    apptest::ScopedSink scoped;
    QStringList seen;
    QString boxText;
    // Every 20 ms, a modal message box is read and its first button clicked. Otherwise every
    // visible top-level window that is not a box is closed. Each sight is recorded in seen.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<BMessageBox *>(QApplication::activeModalWidget())) {
            seen << QStringLiteral("box");
            boxText = box->TextArea()->toPlainText();
            box->FirstButton()->click();
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && !qobject_cast<BMessageBox *>(w)) {
                seen << QStringLiteral("window");
                w->close();
            }
        }
    });
    poll.start();
    // The line carries three faults: a partition Q, a /FIXSIZE value of 2GB, and the misspelled
    // /NOCONFRIM, which should be reported as an unknown switch. RunInteractive is the path taken
    // once the line is refused.
    const int code = RunChosenPath(*qApp, {"tamsor", "/TYPE", "FULL_BACKUP", "/PARTITION", "Q", "/IMAGEFILE",
                                           "/tmp/a.bkp", "/FIXSIZE", "2GB", "/NOCONFRIM"},
                                   RunInteractive);
    poll.stop();
    QCOMPARE(code, -1);
    // Exactly one box, and only then the window, each seen once. That means every reason is shown
    // in a single box before the window opens.
    QCOMPARE(seen, (QStringList{"box", "window"}));
    QVERIFY2(boxText.startsWith(QStringLiteral("The command line was refused, no job was started:\n")), qPrintable(boxText));
    QVERIFY(boxText.contains(QStringLiteral("\"/FixSize\" must be Auto, 4GB or 8GB")));
    QVERIFY(boxText.contains(QStringLiteral("Unknown switch \"/NOCONFRIM\"!")));
    // The refusal also reaches the log at level 2.
    QVERIFY(scoped.sink.lines.contains(QStringLiteral("2:The command line was refused, no job was started.")));
}

// "No display" is found before any application object exists: a named
// platform counts as a display, an X11 display counts only when its socket
// answers.
void TestStartup::displayDetection()
{
    // The three variables are saved so that they can be restored at the end. isNull separates
    // "unset" from "set but empty".
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // With the Wayland variable removed, only the platform and DISPLAY decide the result.
    qunsetenv("WAYLAND_DISPLAY");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DISPLAY", ":987");
    QVERIFY(DisplayAvailable());
    qunsetenv("QT_QPA_PLATFORM");
    // Once the platform is unset, a DISPLAY value alone is not enough; something must answer on
    // its socket.
    QVERIFY(!DisplayAvailable()); // nothing listens on display 987
    qunsetenv("DISPLAY");
    QVERIFY(!DisplayAvailable());

    // An X server's abstract socket.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = "/tmp/.X11-unix/X987";
    memcpy(addr.sun_path + 1, name.constData(), size_t(name.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    const bool listening = bind(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0 && listen(fd, 4) == 0;
    if (listening) {
        // The ".0" screen suffix still refers to display 987.
        qputenv("DISPLAY", ":987.0");
        QVERIFY(DisplayAvailable());
    }
    close(fd);

    if (platform.isNull())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", platform);
    if (display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    if (!wayland.isNull())
        qputenv("WAYLAND_DISPLAY", wayland);
    // The check comes after the environment has been restored, so a failing QVERIFY2, which
    // returns early, cannot leave the variables changed.
    QVERIFY2(listening, "could not listen on an abstract socket");
}

// Several tests cast the instance to QApplication, so the runner must create a widgets
// application.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
