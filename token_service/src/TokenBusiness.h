// The ageing thread of the token service: one call of the tick per period until stopped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace nettoken {

class CTokenBusiness {
public:
    CTokenBusiness(uint32_t periodMs, std::function<void()> tick);
    // Stops the thread and waits for it.
    ~CTokenBusiness();
    CTokenBusiness(const CTokenBusiness&) = delete;
    CTokenBusiness& operator=(const CTokenBusiness&) = delete;

private:
    void Run();

    const uint32_t m_periodMs;
    std::function<void()> m_tick;
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_running = true;
    std::thread m_thread;
};

}  // namespace nettoken
