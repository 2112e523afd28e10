// A small pool of worker threads that all run the same body until asked to stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class COvThread {
public:
    COvThread() = default;
    virtual ~COvThread();
    COvThread(const COvThread&) = delete;
    COvThread& operator=(const COvThread&) = delete;

    // The body of every worker; a worker ends when it returns.
    virtual void Run() = 0;
    // Sets the stop flag, wakes the workers and waits for every one of them.
    virtual void Stop();

    // count 0xFFFFFFFF: one fewer than the processors, at least one. Workers that cannot be
    // created are skipped; returns the number started.
    uint32_t Start(uint32_t count);
    bool IsStopping() const { return m_stop.load() == 1; }
    bool IsRunning() const { return m_running.load(); }

    // The number of workers Start(count) makes on a machine with the given processors.
    static uint32_t WorkerCount(uint32_t count, uint32_t processors);

protected:
    // Sleeps up to milliseconds; returns true at once when asked to stop.
    bool WaitForStop(uint32_t milliseconds);

private:
    std::atomic<int32_t> m_stop{0};
    std::atomic<bool> m_running{false};
    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
};
