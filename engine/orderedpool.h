#pragma once
// A fixed set of worker threads working off one first-in, first-out queue of
// tasks. The one thread that submits collects the results in the order it
// submitted them (it keeps its own queue of the tasks and waits on the front
// one): the backup compresses pieces of data sets this way, the restore
// decompresses whole data sets.
//
// Tasks are picked up in submission order, so the oldest task not yet
// collected is always running or done: a collector that waits on its front
// task never waits for a worker that is itself waiting.

#include "platform/workerthread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class OrderedTask
{
public:
    virtual ~OrderedTask() = default;
    // Runs once, on a worker thread.
    virtual void Run() = 0;

private:
    friend class OrderedPool;
    // Set under the pool's lock (for Wait); read without it by IsDone.
    std::atomic<bool> m_bDone{false};
};

class OrderedPool
{
public:
    // Starts up to `threads` workers: as many as the system gives.
    explicit OrderedPool(int threads);
    // Tasks still queued are dropped unrun (marked done); running ones end first.
    ~OrderedPool();
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // False when not one worker could be started.
    bool Running() const { return m_workers.Count() > 0; }

    // Without a worker the task runs here, before Submit returns.
    void Submit(std::shared_ptr<OrderedTask> task);
    // Without the pool's lock: a collector that looks at its front task for
    // every item it queues does not contend with the workers.
    bool IsDone(const OrderedTask& task);
    void Wait(const OrderedTask& task);
    // Drops the tasks not yet started (marked done unrun).
    void DropQueued();

    // Worker threads for this machine, worked out once.
    static int WorkerCount();

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<OrderedTask>> m_tasks;
    int m_nIdle = 0;
    int m_nWaiting = 0;
    WorkerThread m_workers{m_mutex}; // wait for tasks; last, so that they end first
};
