#include <QtTest>

#include "engine/backupcore.h"
#include "engine/enginejob.h"

#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

class TestEngineJob : public QObject
{
    Q_OBJECT
private slots:
    // Listeners may connect by signature; the clone of sigLogText takes one argument.
    void signalsInIndexOrder()
    {
        const QMetaObject& mo = EngineJob::staticMetaObject;
        const QList<QByteArray> expected{"sigEnd()",           "sigLogText(QString,int)", "sigLogText(QString)",
                                         "sigFileName(QString)", "sigProcState(QString)",  "sigProgress(qlonglong)",
                                         "sigNeedNextFile(QString*)"};
        QCOMPARE(mo.methodCount() - mo.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QCOMPARE(m.methodSignature(), expected[i]);
            QCOMPARE(m.methodType(), QMetaMethod::Signal);
        }
    }

    // The free functions reach the job of the calling thread's scope, and
    // only while it lasts; nested scopes give the outer job back.
    void freeFunctionsReachTheCurrentJob()
    {
        EngineJob outer, inner;
        QSignalSpy outerLog(&outer, qOverload<QString, int>(&EngineJob::sigLogText));
        QSignalSpy innerLog(&inner, qOverload<QString, int>(&EngineJob::sigLogText));
        QSignalSpy name(&outer, &EngineJob::sigFileName);
        QSignalSpy state(&outer, &EngineJob::sigProcState);
        QSignalSpy end(&outer, &EngineJob::sigEnd);

        QVERIFY(!EngineJob::Current());
        LogText(QStringLiteral("before"), LOG_ERROR);
        {
            const EngineJob::Scope a(&outer);
            QCOMPARE(EngineJob::Current(), &outer);
            LogText(QStringLiteral("outer"), LOG_WARNING);
            {
                const EngineJob::Scope b(&inner);
                LogText(QStringLiteral("inner"), LOG_CRITICAL);
            }
            ShowFileName(QStringLiteral("/a/b.txt"));
            ShowProcState(QStringLiteral("Start restore files ..."));
            SendEnd();
        }
        QVERIFY(!EngineJob::Current());
        LogText(QStringLiteral("after"), LOG_ERROR);

        QCOMPARE(outerLog.size(), 1);
        QCOMPARE(outerLog.at(0).at(0).toString(), QStringLiteral("outer"));
        QCOMPARE(outerLog.at(0).at(1).toInt(), int(LOG_WARNING));
        QCOMPARE(innerLog.size(), 1);
        QCOMPARE(innerLog.at(0).at(0).toString(), QStringLiteral("inner"));
        QCOMPARE(innerLog.at(0).at(1).toInt(), int(LOG_CRITICAL));
        QCOMPARE(name.size(), 1);
        QCOMPARE(state.size(), 1);
        QCOMPARE(end.size(), 1);
    }

    // Nobody to ask is giving up; an empty answer or a cancel is too; a
    // cancel stops the job at its next progress report.
    void questionsAndCancel_data()
    {
        QTest::addColumn<bool>("listen");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("given");
        QTest::newRow("nobody listens") << false << QString() << false << false;
        QTest::newRow("answered") << true << QStringLiteral("/img/b.002") << false << true;
        QTest::newRow("empty answer") << true << QString() << false << false;
        QTest::newRow("cancelled") << true << QStringLiteral("/img/b.002") << true << false;
    }
    void questionsAndCancel()
    {
        QFETCH(bool, listen);
        QFETCH(QString, answer);
        QFETCH(bool, cancel);
        QFETCH(bool, given);
        EngineJob job;
        QStringList asked;
        if (listen) {
            connect(&job, &EngineJob::sigNeedNextFile, &job, [&](QString* path) {
                asked << *path;
                *path = answer;
                if (cancel)
                    job.Cancel();
            }, Qt::DirectConnection);
        }
        QVERIFY(job.Progress(10));
        QString path = QStringLiteral("b.002");
        QCOMPARE(job.AskNextFile(&path), given);
        QCOMPARE(asked, listen ? QStringList{QStringLiteral("b.002")} : QStringList());
        if (given)
            QCOMPARE(path, answer);
        QCOMPARE(job.Progress(10), !cancel);
    }

    // A stop for every job of the process (a signal): each job alive is
    // cancelled and gives the stop's reason as its cancel line; a job that
    // already has a reason keeps it, and only jobs without one count. A job
    // made later is not touched, and a person's cancel keeps the engine's
    // own "User cancel" line.
    void stopForEveryJob()
    {
        const QString button = QStringLiteral("User cancel restore!");
        const QString signal = QStringLiteral("The job was stopped by the signal SIGTERM.");
        QCOMPARE(EngineJob::LiveCount(), 0);
        QCOMPARE(EngineJob::CancelAll(signal), 0);
        {
            EngineJob byButton, running, unanswered;
            byButton.Cancel();
            QCOMPARE(byButton.CancelText(button), button);
            unanswered.Cancel(QStringLiteral("Nobody could answer."));
            QCOMPARE(EngineJob::LiveCount(), 3);
            QCOMPARE(EngineJob::CancelAll(signal), 2);
            QVERIFY(!running.Progress(1));
            QCOMPARE(running.CancelText(button), signal);
            QCOMPARE(byButton.CancelText(button), signal);
            QCOMPARE(unanswered.CancelText(button), QStringLiteral("Nobody could answer."));
            // Stopped already: a second signal finds no job to stop.
            QCOMPARE(EngineJob::CancelAll(signal), 0);
            running.SetEndNote(QStringLiteral("The target partition T: was formatted and is now incomplete"));
            QCOMPARE(EngineJob::EndNotes(),
                     QStringList{QStringLiteral("The target partition T: was formatted and is now incomplete")});
            running.SetEndNote(QString());
            QCOMPARE(EngineJob::EndNotes(), QStringList());
        }
        QCOMPARE(EngineJob::LiveCount(), 0);
        EngineJob later;
        QVERIFY(later.Progress(1));
        QCOMPARE(later.CancelText(button), button);
    }

    // Two jobs run by the engine at once in one process: each hears only its
    // own lines, whether the job object or the engine below it (through
    // LogText on the job's thread) said them.
    void twoJobsHearOnlyThemselves()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A file that is no image: the restore's first check refuses it.
        const QString notImage[2] = {dir.filePath(QStringLiteral("a-not-image.bkp")),
                                     dir.filePath(QStringLiteral("b-not-image.bkp"))};
        for (const QString& p : notImage) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        const QString missing[2] = {dir.filePath(QStringLiteral("a-missing.bkp")),
                                    dir.filePath(QStringLiteral("b-missing.bkp"))};
        const QChar source[2] = {QLatin1Char('P'), QLatin1Char('Q')};
        constexpr int kRounds = 40;

        struct Heard {
            QStringList lines;
            int results = 0;
        } heard[2];
        std::atomic<int> ready{0};
        // Handed back under a lock: a finished QThread's wait() is not a
        // hand-over a thread sanitizer can see.
        std::mutex handOver;
        auto run = [&](int k) {
            BackupCore job;
            connect(&job, &EngineJob::sigLogText, &job, [&heard, k](QString text, int) { heard[k].lines << text; },
                    Qt::DirectConnection);
            ++ready;
            while (ready < 2)
                QThread::yieldCurrentThread();
            for (int i = 0; i < kRounds; ++i) {
                heard[k].results += job.DoRestore(notImage[k], QStringLiteral("T:"), false, {}) ? 1 : 0;
                // The extraction engine logs through LogText.
                heard[k].results += job.ExtractFiles(missing[k], {ExtractEntry{QStringLiteral("x"), 40, dir.path()}}) ? 1 : 0;
                // So does the backup engine, about a source no disk holds.
                ImageHeader header;
                header.strFileName = dir.filePath(QStringLiteral("%1-new.bkp").arg(source[k]));
                BackupOptions options;
                DiskLocation disk;
                PartitionRecord partition;
                partition.chLetter = source[k];
                partition.byFsType = 4;
                heard[k].results += job.DoBackup(header, options, disk, partition) ? 1 : 0;
            }
            const std::lock_guard<std::mutex> done(handOver);
        };
        std::unique_ptr<QThread> a(QThread::create(run, 0));
        std::unique_ptr<QThread> b(QThread::create(run, 1));
        a->start();
        b->start();
        QVERIFY(a->wait(120000));
        QVERIFY(b->wait(120000));
        const std::lock_guard<std::mutex> taken(handOver);

        for (int k = 0; k < 2; ++k) {
            const int other = 1 - k;
            QCOMPARE(heard[k].results, 0);
            // Every failure says why, in its own job.
            QVERIFY(heard[k].lines.size() >= 3 * kRounds);
            const QString own[3] = {notImage[k], missing[k], QStringLiteral("%1:").arg(source[k])};
            int mentionsOwn = 0;
            for (const QString& line : std::as_const(heard[k].lines)) {
                QVERIFY2(!line.contains(notImage[other]) && !line.contains(missing[other])
                             && !line.contains(QStringLiteral("%1:").arg(source[other])),
                         qPrintable(QStringLiteral("job %1 heard: %2").arg(k).arg(line)));
                for (const QString& o : own)
                    mentionsOwn += line.contains(o) ? 1 : 0;
            }
            QVERIFY2(mentionsOwn >= 3 * kRounds, qPrintable(heard[k].lines.join(QLatin1Char('\n'))));
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineJob)
#include "tst_enginejob.moc"
