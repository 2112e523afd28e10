/*
 * Runs queued calls one at a time on a single worker thread. One mutex guards the queue and the
 * flags, and one condition variable announces new work, cancel, idle and stop. A running call
 * learns of a cancel only by asking WaitCancelled, while Cancel blocks until the worker reports
 * idle.
 */
#include "client/CheckPool.h"

#include <chrono>

CCheckPool::CCheckPool() : m_worker([this] { Run(); }) {}

CCheckPool::~CCheckPool() { Shutdown(); }

bool CCheckPool::Schedule(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) {
        return false;
    }
    m_queue.push_back(std::move(call));
    m_cv.notify_all();
    return true;
}

void CCheckPool::Cancel()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.clear();
    if (!m_running) {
        return;
    }
    m_cancel = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return !m_running; });
    m_cancel = false;
}

bool CCheckPool::WaitCancelled(long ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancel; });
}

void CCheckPool::Shutdown()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stop && !m_worker.joinable()) {
            return;
        }
        m_stop = true;
        m_queue.clear();
        if (m_running) {
            m_cancel = true;
        }
        m_cv.notify_all();
    }
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    } else if (m_worker.joinable()) {
        m_worker.detach();
    }
}

void CCheckPool::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            return;
        }
        std::function<void()> call = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        // The mutex must be free during the call, because WaitCancelled and Schedule take it.
        lock.unlock();
        try {
            call();
        } catch (...) {
        }
        // Destroys the call's captures before idle is reported, so that whoever waits in Cancel
        // finds none of them left in the worker.
        call = nullptr;
        lock.lock();
        m_running = false;
        m_cv.notify_all();
    }
}
