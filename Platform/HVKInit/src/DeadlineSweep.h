// The deadlines of every connection of a centre, served by one timer: each connection files
// its nearest deadline here, and the timer waits for the earliest of them all, rounded up to
// a step of 25 ms so that the deadlines of one step share a wake-up. A timer per
// connection would cost a wait, a cancel and its handler for every move of a deadline, and
// thousands of idle connections move theirs all the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace hvkmc {

class DeadlineSweep {
public:
    using Clock = std::chrono::steady_clock;
    // The steps the timer wakes on: no deadline comes more than this late.
    using Grain = std::chrono::duration<Clock::rep, std::ratio<1, 40>>;

    // What owns a deadline. Called on the io thread once its deadline has come; it is then
    // filed no more until it files a new one.
    class Client {
    public:
        virtual ~Client() = default;
        virtual void OnDeadline() = 0;
    };

    // A client's place in the sweep, kept by the client. The sweep alone reads and writes it.
    class Slot {
    public:
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        friend class DeadlineSweep;
        Clock::time_point at = Clock::time_point::max();  // max: not filed
        uint64_t order = 0;
    };

    explicit DeadlineSweep(boost::asio::io_context& io);
    DeadlineSweep(const DeadlineSweep&) = delete;
    DeadlineSweep& operator=(const DeadlineSweep&) = delete;

    // Files the client's deadline in place of the one it had (any thread).
    void Set(Slot& slot, const std::shared_ptr<Client>& client, Clock::time_point at);
    // The deadline filed (max when none): the client may keep one that comes sooner.
    Clock::time_point Filed(const Slot& slot) const;
    // Takes the client's deadline out (its close, its end).
    void Clear(Slot& slot);
    // Ends the timer's wait; nothing is filed after it (the centre stops).
    void Stop();
    // Deadlines filed now.
    size_t Size() const;

private:
    using Key = std::pair<Clock::time_point, uint64_t>;
    struct Entry {
        std::weak_ptr<Client> client;
        Slot* slot;
    };
    void EraseLocked(Slot& slot);
    // Sets the timer for the earliest deadline when it changed.
    void ArmLocked();
    void OnTimer();

    mutable std::mutex m_mutex;
    boost::asio::steady_timer m_timer;
    std::map<Key, Entry> m_deadlines;
    Clock::time_point m_armedFor = Clock::time_point::max();
    uint64_t m_nextOrder = 1;
    bool m_stopped = false;
};

}  // namespace hvkmc
