/*
 * Runs submitted tasks on the workers and lets the one submitter wait on each in turn. Submit
 * appends to the shared queue under m_mutex and wakes one worker only when some worker sits idle;
 * Work pops the front task, runs it unlocked, then sets its done flag under the lock. Wait sleeps
 * on m_finished until that flag is set, and a worker notifies only when m_nWaiting shows a waiter.
 */
#include "engine/orderedpool.h"

#include <QThread>

#include <algorithm>

OrderedPool::OrderedPool(int threads)
{
    // Fewer workers than asked only cost speed; none at all, and each task
    // runs on the thread that submits it.
    for (int i = 0; i < threads; ++i)
        if (!m_workers.Start([this] { Work(); }))
            break;
}

OrderedPool::~OrderedPool()
{
    // Emptying the queue first releases any waiting collector and lets each worker find an empty
    // queue, see Stopping and return.
    DropQueued();
    m_workers.Stop();
    m_workers.Join();
}

int OrderedPool::WorkerCount()
{
    // Clamped to 1..16 once: 32 reported threads give 16, 0 or -1 give 1.
    static const int count = std::max(1, std::min(QThread::idealThreadCount(), 16));
    return count;
}

void OrderedPool::Submit(std::shared_ptr<OrderedTask> task)
{
    if (!Running()) {
        task->Run();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            task->m_bDone = true;
        }
        m_finished.notify_all();
        return;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // A busy worker looks at the queue again before it sleeps.
        wake = m_nIdle > 0;
    }
    if (wake)
        m_workers.WakeOne();
}

bool OrderedPool::IsDone(const OrderedTask& task)
{
    return task.m_bDone.load(std::memory_order_acquire);
}

void OrderedPool::Wait(const OrderedTask& task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_nWaiting;
    m_finished.wait(lock, [&] { return task.m_bDone.load(); });
    --m_nWaiting;
}

void OrderedPool::DropQueued()
{
    std::deque<std::shared_ptr<OrderedTask>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_tasks);
        for (const std::shared_ptr<OrderedTask>& t : dropped)
            t->m_bDone = true;
    }
    m_finished.notify_all();
}

void OrderedPool::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            if (m_workers.Stopping())
                return;
            ++m_nIdle;
            m_workers.Wait(lock, [&] { return !m_tasks.empty(); });
            --m_nIdle;
            continue;
        }
        std::shared_ptr<OrderedTask> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Unlocked while the task runs, so Submit and the other workers are not held up.
        lock.unlock();
        task->Run();
        lock.lock();
        task->m_bDone = true;
        // m_nWaiting is read under the lock that Wait holds while it counts itself, so a waiter is
        // not missed.
        if (m_nWaiting > 0)
            m_finished.notify_all();
    }
}
