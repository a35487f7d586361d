#include "workerthread.h"

#include <QtGlobal>

#include <new>
#include <utility>

namespace {

// The body travels to the new thread on the heap; the thread frees it.
void* RunBody(void* arg)
{
    auto* body = static_cast<std::function<void()>*>(arg);
    (*body)();
    delete body;
    return nullptr;
}

// pthread_create rather than std::thread: a failure comes back as a code.
bool StartPthread(std::function<void()>& body, bool detached, pthread_t* thread)
{
    // Test seam: TAMSOR_TEST_NO_THREADS=1 refuses every thread, as a system
    // out of them would, so that the tests reach the ways without one.
    if (qEnvironmentVariableIntValue("TAMSOR_TEST_NO_THREADS") == 1) {
        std::function<void()> dropped(std::move(body));
        return false;
    }
    auto* heap = new (std::nothrow) std::function<void()>(std::move(body));
    if (!heap)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete heap;
        return false;
    }
    if (detached)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int err = pthread_create(&id, &attr, RunBody, heap);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete heap;
        return false;
    }
    if (thread)
        *thread = id;
    return true;
}

} // namespace

WorkerThread::~WorkerThread()
{
    Stop();
    Join();
}

bool WorkerThread::Start(std::function<void()> body)
{
    // Room first: a thread that runs must always be joined.
    m_threads.reserve(m_threads.size() + 1);
    pthread_t id;
    if (!StartPthread(body, false, &id))
        return false;
    m_threads.push_back(id);
    return true;
}

void WorkerThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void WorkerThread::Join()
{
    for (pthread_t id : m_threads)
        pthread_join(id, nullptr);
    m_threads.clear();
}

bool StartDetachedThread(std::function<void()> body)
{
    return StartPthread(body, true, nullptr);
}
