#pragma once
// The engine's background threads: a stop flag and a wake-up condition under
// the owner's lock, and threads that are started without exceptions. A thread
// that cannot be had is a false result the owner answers (doing the work
// itself, or going without), never a throw through code that has no handler.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

class WorkerThread
{
public:
    // `mutex` is the owner's lock: it guards the owner's state, and the stop
    // flag is raised under it so that no wake-up is lost.
    explicit WorkerThread(std::mutex& mutex) : m_mutex(mutex) {}
    // Stops and waits for every thread started.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts one more thread running `body`; false when none could be had
    // (then nothing runs). Several may be started to work off one queue.
    bool Start(std::function<void()> body);
    // Threads started and not joined yet.
    int Count() const { return int(m_threads.size()); }
    // Raises the stop flag (taking the owner's lock) and wakes every thread.
    void Stop();
    // Waits until every thread started has ended.
    void Join();
    // Read without the lock by work that looks in now and then.
    bool Stopping() const { return m_bStop.load(std::memory_order_acquire); }

    // A thread's wait for work, with the owner's lock held in `lock`: until
    // `ready()` holds or a stop is asked. The caller looks at its state after.
    template <typename Ready> void Wait(std::unique_lock<std::mutex>& lock, Ready ready)
    {
        m_wake.wait(lock, [&] { return Stopping() || ready(); });
    }
    // After the owner changed its state under the lock.
    void WakeOne() { m_wake.notify_one(); }
    void WakeAll() { m_wake.notify_all(); }

private:
    std::mutex& m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_bStop{false};
    std::vector<pthread_t> m_threads;
};

// Runs `body` on a thread nobody waits for; false when no thread could be
// had (then nothing runs and `body` is destroyed here).
bool StartDetachedThread(std::function<void()> body);
