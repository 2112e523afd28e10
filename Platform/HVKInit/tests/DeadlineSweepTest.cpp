// One timer serves the deadlines of many clients: each is called once its own deadline has
// come, never before, and never when it took its deadline out, moved it or is gone.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DeadlineSweep.h"

using hvkmc::DeadlineSweep;
using Clock = std::chrono::steady_clock;

namespace {

struct Calls {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    void Add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        cv.notify_all();
    }
    // Waits for that many calls in all.
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return count >= n; });
    }
};

// Takes its deadline out when it ends, as a connection does.
class Client : public DeadlineSweep::Client {
public:
    Client(DeadlineSweep& sweep, Calls& calls) : m_sweep(sweep), m_calls(calls) {}
    ~Client() override { m_sweep.Clear(slot); }
    void OnDeadline() override
    {
        calledAt.push_back(Clock::now());
        m_calls.Add();
    }
    DeadlineSweep::Slot slot;
    std::vector<Clock::time_point> calledAt;  // io thread only

private:
    DeadlineSweep& m_sweep;
    Calls& m_calls;
};

// The io thread of a sweep.
struct Io {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{boost::asio::make_work_guard(io)};
    DeadlineSweep sweep{io};
    std::thread thread{[this] { io.run(); }};
    ~Io()
    {
        sweep.Stop();
        work.reset();
        thread.join();
    }
};

}  // namespace

TEST(DeadlineSweep, EachClientIsCalledOnceAtItsOwnDeadline)
{
    enum class Then { Stays, Cleared, MovedLater, MovedEarlier, Gone, SetAgainAlike };
    const struct {
        const char* what;
        int ms;
        Then then;
        bool called;
        int dueMs;  // when it is due in the end
    } rows[] = {
        {"soonest", 20, Then::Stays, true, 20},
        {"later", 300, Then::Stays, true, 300},
        {"at the same time as another", 300, Then::Stays, true, 300},
        {"already past", -50, Then::Stays, true, -50},
        {"taken out before its deadline", 10, Then::Cleared, false, 0},
        {"moved later", 10, Then::MovedLater, true, 400},
        {"moved earlier", 5000, Then::MovedEarlier, true, 100},
        {"gone before its deadline", 10, Then::Gone, false, 0},
        {"filed twice alike", 150, Then::SetAgainAlike, true, 150},
    };
    Calls calls;
    Io io;
    std::vector<std::shared_ptr<Client>> clients;
    std::vector<Clock::time_point> due;
    {
        // The io thread waits until every deadline is filed: none comes while the test
        // still moves them, however slow the machine.
        std::mutex readyMutex;
        std::condition_variable readyCv;
        bool ready = false;
        boost::asio::post(io.io, [&] {
            std::unique_lock<std::mutex> lock(readyMutex);
            readyCv.wait(lock, [&] { return ready; });
        });
        const auto start = Clock::now();
        int expected = 0;
        for (const auto& row : rows) {
            due.push_back(start + std::chrono::milliseconds(row.dueMs));
            auto client = std::make_shared<Client>(io.sweep, calls);
            io.sweep.Set(client->slot, client, start + std::chrono::milliseconds(row.ms));
            switch (row.then) {
            case Then::Stays:
                break;
            case Then::Cleared:
                io.sweep.Clear(client->slot);
                break;
            case Then::MovedLater:
            case Then::MovedEarlier:
                io.sweep.Set(client->slot, client, start + std::chrono::milliseconds(row.dueMs));
                break;
            case Then::Gone:
                client.reset();
                break;
            case Then::SetAgainAlike:
                io.sweep.Set(client->slot, client, start + std::chrono::milliseconds(row.ms));
                break;
            }
            if (client) {
                EXPECT_EQ(io.sweep.Filed(client->slot),
                          row.called ? due.back() : Clock::time_point::max()) << row.what;
            }
            expected += row.called ? 1 : 0;
            clients.push_back(client);
        }
        EXPECT_EQ(io.sweep.Size(), static_cast<size_t>(expected));
        {
            std::lock_guard<std::mutex> lock(readyMutex);
            ready = true;
        }
        readyCv.notify_all();
        ASSERT_TRUE(calls.WaitFor(expected));
        // Once the last one due was called, nothing is filed and nothing else is called.
        EXPECT_EQ(io.sweep.Size(), 0u);
        // A call that was not due would have come on the io thread before this one.
        boost::asio::post(io.io, [&calls] { calls.Add(); });
        ASSERT_TRUE(calls.WaitFor(expected + 1));
        EXPECT_EQ(calls.count, expected + 1);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i]) {
            continue;
        }
        ASSERT_EQ(clients[i]->calledAt.size(), rows[i].called ? 1u : 0u) << rows[i].what;
        if (rows[i].called) {
            EXPECT_GE(clients[i]->calledAt[0], due[i]) << rows[i].what;
            EXPECT_EQ(io.sweep.Filed(clients[i]->slot), Clock::time_point::max()) << rows[i].what;
        }
    }
}
