/*
 * Checks the process-wide relay that LogText, ShowFileName, ShowProcState and SendEnd emit on. The
 * global pointer must be the singleton, and the class must declare exactly five methods of its
 * own, all signals with fixed signatures in a fixed order. Delivery is checked two ways: the
 * one-argument sigLogText reaching a two-argument listener with level 0, and a worker thread's
 * emission reaching a spy made here. Each slot makes and drops its own spies and connections, so
 * the slots do not depend on one another.
 */
#include <QtTest>
#include "engine/sigmessage.h"

class TestSigMessage : public QObject
{
    Q_OBJECT
private slots:
    void oneRelayForTheProcess()
    {
        QVERIFY(g_SigMessage != nullptr);
        QCOMPARE(g_SigMessage, SigMessage::Instance());
    }

    // Listeners may connect by signature; the clone of sigLogText takes one argument.
    void signalsInIndexOrder()
    {
        const QMetaObject& mo = SigMessage::staticMetaObject;
        const QList<QByteArray> expected{"sigEnd()", "sigLogText(QString,int)", "sigLogText(QString)",
                                         "sigFileName(QString)", "sigProcState(QString)"};
        // Subtracting methodOffset leaves only what SigMessage declares itself, so adding any
        // signal, slot or invokable there changes this count.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QCOMPARE(m.methodSignature(), expected[i]);
            QCOMPARE(m.methodType(), QMetaMethod::Signal);
        }
    }

    void freeFunctionsEmitOnTheRelay()
    {
        QSignalSpy log(g_SigMessage, qOverload<QString, int>(&SigMessage::sigLogText));
        QSignalSpy name(g_SigMessage, &SigMessage::sigFileName);
        QSignalSpy state(g_SigMessage, &SigMessage::sigProcState);
        QSignalSpy end(g_SigMessage, &SigMessage::sigEnd);
        LogText("text", 2);
        ShowFileName("a.bkp");
        ShowProcState("Restoring partition ...");
        SendEnd();
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.at(0).at(0).toString(), QString("text"));
        QCOMPARE(log.at(0).at(1).toInt(), 2);
        QCOMPARE(name.count(), 1);
        QCOMPARE(name.at(0).at(0).toString(), QString("a.bkp"));
        QCOMPARE(state.count(), 1);
        QCOMPARE(end.count(), 1);
    }

    // A line emitted through the one-argument form arrives with level 0.
    void oneArgumentLogLineIsLevelZero()
    {
        int got = -1;
        QString text;
        auto c = connect(g_SigMessage, qOverload<QString, int>(&SigMessage::sigLogText), this,
                         [&](QString t, int level) { text = t; got = level; });
        emit g_SigMessage->sigLogText(QStringLiteral("plain"));
        // The disconnect must come before the checks: the lambda holds references to locals, and a
        // later emission would write into them after this slot has returned.
        disconnect(c);
        QCOMPARE(text, QString("plain"));
        QCOMPARE(got, 0);
    }

    // The job thread's emissions reach a listener in the main thread.
    void emitsFromAnotherThread()
    {
        QSignalSpy log(g_SigMessage, qOverload<QString, int>(&SigMessage::sigLogText));
        QThread* t = QThread::create([] { LogText("from worker", 1); });
        t->start();
        QVERIFY(t->wait(5000));
        delete t;
        // wait() has already returned, so the worker's emission is finished before the count is
        // read; no event loop runs in between.
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.at(0).at(1).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSigMessage)
#include "tst_sigmessage.moc"
