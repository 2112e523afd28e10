// The progress pushed to the consoles: one queue and one sending thread per console, so that
// a console that does not answer delays only its own copies, never the scheduler's pass nor
// another console. What waits for a slow console is bounded: past kMaxQueuedProgressItems
// only the newest item of each computer is kept, which is all a console shows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Json.h"
#include "ResultCode.h"

constexpr size_t kMaxQueuedProgressItems = 512;

class CProgressPusher {
public:
    // Sends one batch of items to a console and waits for its answer.
    using Sender = std::function<RESULT64(uint64_t connection, const JsonValue& items)>;

    explicit CProgressPusher(Sender send);
    ~CProgressPusher();
    CProgressPusher(const CProgressPusher&) = delete;
    CProgressPusher& operator=(const CProgressPusher&) = delete;

    // Queues the items for the console and returns at once.
    void Push(uint64_t connection, const JsonValue& items);
    // The console went away: what waits for it is dropped and its thread ends.
    void Forget(uint64_t connection);
    // Sends what waits, then ends every thread (a console that does not answer costs one
    // send time-out here).
    void Stop();
    // True when nothing waits and nothing is being sent.
    bool Idle();

private:
    struct Queue {
        JsonValue items = JsonValue::array();
        bool sending = false;
        bool gone = false;
        bool finished = false;  // its thread left Run
        std::thread thread;
    };
    void Run(uint64_t connection, std::shared_ptr<Queue> queue);
    static void Compact(JsonValue& items);
    // Joins the threads of consoles that went and have ended (lock held).
    void JoinEnded();

    Sender m_send;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint64_t, std::shared_ptr<Queue>> m_queues;
    std::vector<std::shared_ptr<Queue>> m_ended;  // of consoles that went, until joined
    bool m_stopping = false;
};
