/*
 * One worker thread sleeps until the earliest entry of a time-ordered map is due, then calls the
 * close function for it. Scheduling, shutdown and the worker share the map and the stop flag under
 * one mutex.
 */
#include "client/LateClose.h"

CLateClose::CLateClose(CloseFn close, long graceMs)
    : m_close(std::move(close)), m_grace(graceMs), m_worker([this] { Run(); })
{
}

CLateClose::~CLateClose() { Shutdown(); }

void CLateClose::Schedule(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) {
        return;
    }
    m_due.emplace(std::chrono::steady_clock::now() + m_grace, connection);
    m_cv.notify_all();
}

void CLateClose::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_due.clear();
    }
    m_cv.notify_all();
    // Called from within the close function this runs on the worker itself, which cannot join
    // itself.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

void CLateClose::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_due.empty()) {
            m_cv.wait(lock);
            continue;
        }
        const auto next = m_due.begin();
        const auto due = next->first;  // the entry may go while the lock is released
        if (std::chrono::steady_clock::now() < due) {
            m_cv.wait_until(lock, due);
            continue;
        }
        const uint64_t connection = next->second;
        m_due.erase(next);
        // The close function runs unlocked, so it may call Schedule without a deadlock and a slow
        // close holds nobody up.
        lock.unlock();
        try {
            m_close(connection);
        } catch (...) {
        }
        lock.lock();
    }
}
