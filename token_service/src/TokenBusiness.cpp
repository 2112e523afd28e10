/*
 * Runs a callback periodically on its own thread, which the destructor wakes and joins.
 */
#include "TokenBusiness.h"

#include <chrono>

namespace nettoken {

CTokenBusiness::CTokenBusiness(uint32_t periodMs, std::function<void()> tick)
    : m_periodMs(periodMs), m_tick(std::move(tick))
{
    m_thread = std::thread([this] { Run(); });
}

CTokenBusiness::~CTokenBusiness()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Changed under the lock, so Run cannot miss the wake-up between testing the flag and
        // waiting.
        m_running = false;
    }
    m_stop.notify_all();
    m_thread.join();
}

void CTokenBusiness::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_stop.wait_for(lock, std::chrono::milliseconds(m_periodMs), [this] { return !m_running; });
        if (!m_running) {
            return;
        }
        // Released during the tick so that the destructor can set the flag meanwhile.
        lock.unlock();
        m_tick();
        lock.lock();
    }
}

}  // namespace nettoken
