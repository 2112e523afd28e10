/*
 * Runs a pool of worker threads around one stop flag. Start clears the flag and lets each worker
 * enter Run; Stop sets it, wakes those sleeping in WaitForStop and waits for them to end.
 */
#include "OvThread.h"

#include <chrono>

COvThread::~COvThread()
{
    COvThread::Stop();
}

uint32_t COvThread::WorkerCount(uint32_t count, uint32_t processors)
{
    if (count != 0xFFFFFFFFu)
        return count;
    // 8 processors give 7 workers; 1, or 0 when the number is unknown, gives one.
    return processors > 1 ? processors - 1 : 1;
}

uint32_t COvThread::Start(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_threadsLock);
    m_stop.exchange(0);
    uint32_t started = 0;
    const uint32_t wanted = WorkerCount(count, std::thread::hardware_concurrency());
    for (uint32_t i = 0; i < wanted; ++i) {
        try {
            m_threads.emplace_back([this] { Run(); });
            ++started;
        } catch (...) {
            // A worker that cannot be created is skipped.
        }
    }
    if (!m_threads.empty())
        m_running.store(true);
    return started;
}

void COvThread::Stop()
{
    {
        // Setting the flag under the wake lock keeps a worker from missing the notification
        // between its check and its sleep.
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_stop.exchange(1);
    }
    m_wake.notify_all();
    // Taken out of the member first, so that no join happens under m_threadsLock.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_threadsLock);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();  // a worker that stops its own pool cannot wait for itself
        else if (t.joinable())
            t.join();
    }
    m_running.store(false);
}

bool COvThread::WaitForStop(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_wakeLock);
    // True once stopping, false when the time ran out.
    return m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return IsStopping(); });
}
