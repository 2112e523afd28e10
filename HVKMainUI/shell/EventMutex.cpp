/*
 * Builds a lock from a flag, a mutex and a condition variable. The mutex is held only while the
 * flag is read or changed, never for as long as the lock is taken, which is why another thread can
 * release it.
 */
#include "EventMutex.h"

#include <chrono>

CEventMutex::CEventMutex() = default;

void CEventMutex::Lock()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_freed.wait(lock, [this] { return m_free; });
    m_free = false;
}

bool CEventMutex::TryLock(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_freed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_free; })) {
        return false;
    }
    m_free = false;
    return true;
}

int CEventMutex::Unlock()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
    }
    m_freed.notify_one();
    return 1;
}

CQTAutoLock::CQTAutoLock(QMutex* mutex) : m_mutex(mutex)
{
    if (m_mutex) {
        m_mutex->lock();
    }
}

CQTAutoLock::~CQTAutoLock()
{
    if (m_mutex) {
        m_mutex->unlock();
    }
}
