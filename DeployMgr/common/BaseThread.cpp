/*
 * Runs one thread at a time per object and tracks it with atomic flags and a lock around the
 * handle. Start clears the stop flag and launches Run; Stop sets it, calls the hook and ends in
 * Join. Join moves the handle out first, so IsRunning is not blocked while it waits.
 */
#include "BaseThread.h"

#include <system_error>

CBaseThread::~CBaseThread()
{
    Stop();
}

int CBaseThread::Start()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_thread.joinable()) {
        if (!m_finished.load()) {
            return 1;
        }
        m_thread.join();
    }
    m_stop.store(0);
    // Cleared before the thread exists; afterwards it could overwrite the end recorded by a very
    // short Run.
    m_finished.store(false);
    try {
        m_thread = std::thread([this] {
            uint32_t code = 0;
            try {
                code = Run();
            } catch (...) {
                code = 1;
            }
            m_exitCode.store(code);
            m_finished.store(true);
            EndedHook();
        });
    } catch (const std::system_error&) {
        m_finished.store(true);
        return 1;
    }
    return 0;
}

void CBaseThread::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (!m_thread.joinable()) {
            return;
        }
    }
    m_stop.store(1);
    StopRequestedHook();
    Join();
}

void CBaseThread::Join()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) {
            return;
        }
        ending = std::move(m_thread);
    }
    ending.join();
}

bool CBaseThread::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    return m_thread.joinable() && !m_finished.load();
}
