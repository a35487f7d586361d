// The external-tool runner: absolute paths, closed input, exit codes, timeouts.
#include "toolrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

class TestToolRunner : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Writes an owner-only executable shell script into the tool folder and returns its path, or
    // an empty string if the file cannot be created.
    QString tool(const QString& name, const QByteArray& body)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Returns what a script wrote beside itself, or "<missing>", so a script that never ran fails
    // the comparison instead of matching an empty result.
    QByteArray recorded(const QString& name)
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void initTestCase()
    {
        // From here on, tools are looked up in this folder. The scripts below write their records
        // next to themselves through dirname of $0.
        qputenv("TAMSOR_TOOL_DIR", m_dir.path().toLocal8Bit());
        tool(QStringLiteral("ok"), "exit 0\n");
        tool(QStringLiteral("fails"), "exit 1\n");
        tool(QStringLiteral("crashes"), "kill -SEGV $$\n");
        tool(QStringLiteral("records"),
             "for a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/args.txt\"\n"
             "cat > \"$(dirname \"$0\")/stdin.txt\"\n"
             "echo lots of output; exit 0\n");
        tool(QStringLiteral("hangs"),
             "echo $$ > \"$(dirname \"$0\")/hang.pid\"\n"
             "sleep 1000 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait\n");
        // This file never goes through setPermissions, so it gets no execute bit from this code.
        QFile plain(m_dir.filePath(QStringLiteral("notexec")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\nexit 0\n");
    }
    // Restores the waits after each test, so the short ones set for the hanging tool do not carry
    // over to later tests.
    void cleanup() { SetToolWaits(30000, 30000); }

    void results_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exit 0") << "ok" << true << true;
        QTest::newRow("exit 1") << "fails" << true << false;
        QTest::newRow("killed by a signal") << "crashes" << true << false;
        QTest::newRow("missing") << "nosuchtool" << false << false;
        QTest::newRow("not executable") << "notexec" << false << false;
        // true exists in the system folders, yet while the tool folder is set it must not be found
        // there.
        QTest::newRow("system tool not in the tool folder") << "true" << false << false;
    }
    void results()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QFETCH(bool, ok);
        ToolRun r = RunTool(name, {});
        QCOMPARE(r.bFound, found);
        QCOMPARE(r.ok(), ok);
    }

    void argumentsPassedAndInputClosed()
    {
        QElapsedTimer t;
        t.start();
        // The empty QString must arrive as an empty argument, recorded as "[]", and not be
        // dropped.
        ToolRun r = RunTool(QStringLiteral("records"), {QStringLiteral("E:"), QStringLiteral("a b"), QString()});
        QVERIFY(r.ok());
        QVERIFY(t.elapsed() < 10000);   // stdin at EOF at once, nothing waits for typed answers
        QCOMPARE(recorded(QStringLiteral("args.txt")), QByteArray("[E:]\n[a b]\n[]\n"));
        // An empty stdin.txt shows that cat saw end of input at once.
        QCOMPARE(recorded(QStringLiteral("stdin.txt")), QByteArray());
    }

    void systemFoldersWithoutOverride()
    {
        qunsetenv("TAMSOR_TOOL_DIR");
        const QString path = FindTool(QStringLiteral("sh"));
        // The variable is restored before the checks, so a failing check cannot leave it unset for
        // the tests that follow.
        qputenv("TAMSOR_TOOL_DIR", m_dir.path().toLocal8Bit());
        QVERIFY(path == QLatin1String("/usr/bin/sh") || path == QLatin1String("/bin/sh"));
        QCOMPARE(FindTool(QStringLiteral("ok")), m_dir.filePath(QStringLiteral("ok")));
    }

    void hangingToolIsKilledAndReaped()
    {
        SetToolWaits(5000, 1500);
        QElapsedTimer t;
        t.start();
        ToolRun r = RunTool(QStringLiteral("hangs"), {});
        QVERIFY(r.bStarted);
        QVERIFY(!r.bFinished);
        QVERIFY(!r.ok());
        QVERIFY(t.elapsed() < 10000);
        // Before waiting, the script recorded its own PID and the PID of its background sleep.
        const pid_t pid = pid_t(recorded(QStringLiteral("hang.pid")).trimmed().toInt());
        const pid_t child = pid_t(recorded(QStringLiteral("child.pid")).trimmed().toInt());
        QVERIFY(pid > 0 && child > 0);
        // Signal 0 only tests for existence. Failure shows the tool was both killed and waited
        // for.
        QVERIFY(::kill(pid, 0) != 0);                 // reaped: no zombie left behind
        // The tool's own child went down with its process group (gone, or a zombie of init).
        auto childAlive = [child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray s = stat.readAll();
            // The state field follows the ") " after the command name. A zombie (Z) counts as not
            // alive, and so does an unreadable stat file.
            return !s.mid(s.lastIndexOf(')') + 2, 1).startsWith('Z');
        };
        QTRY_VERIFY_WITH_TIMEOUT(!childAlive(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
