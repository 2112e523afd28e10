// Connections that the agent refused after answering them: each is closed a moment later,
// so that the answer written on it leaves before the connection goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class CLateClose {
public:
    using CloseFn = std::function<void(uint64_t connection)>;
    CLateClose(CloseFn close, long graceMs);
    ~CLateClose();
    CLateClose(const CLateClose&) = delete;
    CLateClose& operator=(const CLateClose&) = delete;

    void Schedule(uint64_t connection);
    // Ends the worker; what is still waiting is dropped (the centre is going away too).
    void Shutdown();

private:
    void Run();

    const CloseFn m_close;
    const std::chrono::milliseconds m_grace;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<std::chrono::steady_clock::time_point, uint64_t> m_due;
    bool m_stop = false;
    std::thread m_worker;
};
