// The worker pool of the backup's compression and the restore's
// decompression: results are collected in submission order whatever order
// the workers finish in, nothing waits for ever, and dropped tasks never run.
#include "engine/orderedpool.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

struct Sum : OrderedTask {
    int from = 0;
    int spin = 0;
    qint64 result = 0;
    std::atomic<int>* ran = nullptr;
    void Run() override
    {
        qint64 s = 0;
        for (int i = 0; i < spin; ++i)
            s += (from + i) % 7;
        result = s + from;
        if (ran)
            ++*ran;
    }
};

// Blocks its worker until released.
struct Gate : OrderedTask {
    std::atomic<bool>* open = nullptr;
    void Run() override
    {
        while (!open->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

} // namespace

class TestOrderedPool : public QObject
{
    Q_OBJECT
private slots:
    void collectsInOrder_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("tasks");
        QTest::newRow("one worker") << 1 << 300;
        QTest::newRow("four workers") << 4 << 2000;
        QTest::newRow("more workers than tasks") << 16 << 5;
        // No thread to be had: each task runs as it is submitted.
        QTest::newRow("no worker") << 0 << 100;
    }

    void collectsInOrder()
    {
        QFETCH(int, threads);
        QFETCH(int, tasks);
        OrderedPool pool(threads);
        QCOMPARE(pool.Running(), threads > 0);
        std::mt19937 rng(threads * 1000 + tasks);
        std::vector<std::shared_ptr<Sum>> queue;
        std::atomic<int> ran{0};
        for (int i = 0; i < tasks; ++i) {
            auto t = std::make_shared<Sum>();
            t->from = i;
            t->spin = int(rng() % 20000); // uneven work: later tasks often end first
            t->ran = &ran;
            pool.Submit(t);
            queue.push_back(t);
            // The collector takes from the front now and then, as the engines do.
            while (queue.size() > 64) {
                pool.Wait(*queue.front());
                QVERIFY(pool.IsDone(*queue.front()));
                queue.erase(queue.begin());
            }
        }
        for (const auto& t : queue)
            pool.Wait(*t);
        QCOMPARE(ran.load(), tasks);
        // Every result is its own task's.
        for (const auto& t : queue) {
            qint64 s = 0;
            for (int i = 0; i < t->spin; ++i)
                s += (t->from + i) % 7;
            QCOMPARE(t->result, s + t->from);
        }
    }

    void droppedTasksNeverRun()
    {
        std::atomic<bool> open{false};
        std::atomic<int> ran{0};
        std::vector<std::shared_ptr<Sum>> waiting;
        {
            OrderedPool pool(2);
            auto g1 = std::make_shared<Gate>();
            auto g2 = std::make_shared<Gate>();
            g1->open = g2->open = &open;
            pool.Submit(g1);
            pool.Submit(g2);
            for (int i = 0; i < 50; ++i) {
                auto t = std::make_shared<Sum>();
                t->ran = &ran;
                pool.Submit(t);
                waiting.push_back(t);
            }
            // Both workers are held by the gates: nothing behind them has started.
            QTest::qWait(20);
            pool.DropQueued();
            for (const auto& t : waiting)
                QVERIFY(pool.IsDone(*t)); // a waiter is released, not stranded
            pool.Wait(*waiting.back());
            open = true;
            pool.Wait(*g1);
            pool.Wait(*g2);
        }
        QCOMPARE(ran.load(), 0);
    }

    void destructionEndsQueuedWork()
    {
        std::atomic<bool> open{false};
        std::atomic<int> ran{0};
        auto gate = std::make_shared<Gate>();
        gate->open = &open;
        std::thread opener;
        {
            OrderedPool pool(1);
            pool.Submit(gate);
            for (int i = 0; i < 10; ++i) {
                auto t = std::make_shared<Sum>();
                t->ran = &ran;
                pool.Submit(t);
            }
            opener = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                open = true;
            });
        } // waits for the running gate only
        opener.join();
        QCOMPARE(ran.load(), 0);
    }

    // A system out of threads: the pool starts none and runs each task on
    // the thread that submits it, done before Submit returns.
    void noThreadToBeHad()
    {
        qputenv("TAMSOR_TEST_NO_THREADS", "1");
        OrderedPool pool(4);
        qunsetenv("TAMSOR_TEST_NO_THREADS");
        QVERIFY(!pool.Running());
        struct Where : OrderedTask {
            std::thread::id id;
            void Run() override { id = std::this_thread::get_id(); }
        };
        auto t = std::make_shared<Where>();
        pool.Submit(t);
        QVERIFY(pool.IsDone(*t));
        pool.Wait(*t);
        QVERIFY(t->id == std::this_thread::get_id());
    }

    void workerCountIsSteady()
    {
        const int n = OrderedPool::WorkerCount();
        QVERIFY(n >= 1 && n <= 16);
        QCOMPARE(OrderedPool::WorkerCount(), n);
    }
};

QTEST_GUILESS_MAIN(TestOrderedPool)
#include "tst_orderedpool.moc"
