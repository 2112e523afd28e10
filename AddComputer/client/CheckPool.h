// The agent's check pool: one worker that runs scheduled calls one at a time, in order,
// and a cancel that reaches only the call running when it is given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CCheckPool {
public:
    CCheckPool();
    ~CCheckPool();
    CCheckPool(const CCheckPool&) = delete;
    CCheckPool& operator=(const CCheckPool&) = delete;

    // False once the pool is shut down.
    bool Schedule(std::function<void()> call);
    // Drops the queued calls; when a call is running, signals it and waits until the pool
    // is idle. The signal is withdrawn afterwards, so that it never reaches a call that is
    // scheduled later.
    void Cancel();
    // Waits up to ms for a cancel of the running call; true when it was cancelled.
    bool WaitCancelled(long ms);
    // Cancels and ends the worker; later schedules are refused.
    void Shutdown();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_cv;       // queue, cancel and idle changes
    std::deque<std::function<void()>> m_queue;
    bool m_running = false;
    bool m_cancel = false;
    bool m_stop = false;
    std::thread m_worker;
};
