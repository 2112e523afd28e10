// The memory of handshakes is released once none is left in progress after enough of them
// ended, and never while one is still in progress; the release runs on a thread of its own,
// never on the thread that ended the handshake, and at most once per interval.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "HandshakeMemory.h"

using hvkmc::HandshakeMemory;

namespace {

constexpr uint32_t kBurst = HandshakeMemory::kHandshakesPerRelease;

// Steps: '+' a handshake starts, '-' one ends, '=' one starts and ends before the next
// starts; each repeated `times` times.
struct Step {
    char what;
    uint32_t times;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t releases;
};

TEST(HandshakeMemory, ReleasesAfterEnoughHandshakesWithNoneInProgress)
{
    const std::vector<Case> cases = {
        {"one short of a burst, one after another", {{'=', kBurst - 1}}, 0},
        {"a burst, one after another", {{'=', kBurst}}, 1},
        {"two bursts, one after another", {{'=', 2 * kBurst}}, 2},
        {"one short of a burst at once", {{'+', kBurst - 1}, {'-', kBurst - 1}}, 0},
        {"a burst at once", {{'+', kBurst}, {'-', kBurst}}, 1},
        {"a burst at once, one still in progress", {{'+', kBurst + 1}, {'-', kBurst}}, 0},
        {"a long burst at once: only its last end releases", {{'+', 3 * kBurst}, {'-', 3 * kBurst}}, 1},
        {"one in progress through a burst, then it ends", {{'+', 1}, {'=', kBurst}, {'-', 1}}, 1},
        {"a burst, then fewer than a burst", {{'=', kBurst}, {'=', kBurst - 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandshakeMemory memory;
        for (const Step& s : c.steps) {
            for (uint32_t i = 0; i < s.times; ++i) {
                if (s.what != '-') {
                    memory.Started();
                }
                if (s.what != '+') {
                    memory.Ended();
                }
            }
        }
        EXPECT_EQ(memory.Releases(), c.releases);
    }
}

// Handshakes end on several threads at once: the count stays exact and the release follows
// the last one.
TEST(HandshakeMemory, CountsHandshakesOfSeveralThreads)
{
    HandshakeMemory memory;
    constexpr uint32_t kThreads = 4;
    for (uint32_t i = 0; i < kThreads * kBurst; ++i) {
        memory.Started();
    }
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&memory] {
            for (uint32_t i = 0; i < kBurst; ++i) {
                memory.Ended();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(memory.Releases(), 1u);
}

// Ends a burst of handshakes one after another: one release asked for.
void Burst(HandshakeMemory& memory)
{
    for (uint32_t i = 0; i < kBurst; ++i) {
        memory.Started();
        memory.Ended();
    }
}

// What the release function saw: the threads it ran on.
struct Releases {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::function<void()> Function()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(HandshakeMemory, ReleasesOffTheCallingThreadAndAtMostOncePerInterval)
{
    {
        SCOPED_TRACE("an interval longer than the test: the second request waits");
        Releases seen;
        HandshakeMemory memory(seen.Function(), std::chrono::hours(1));
        Burst(memory);
        ASSERT_TRUE(memory.WaitReleasesRun(1, std::chrono::seconds(30)));
        Burst(memory);
        Burst(memory);
        EXPECT_EQ(memory.Releases(), 3u);
        EXPECT_EQ(memory.ReleasesRun(), 1u);
        EXPECT_TRUE(memory.ReleaseWaiting());
        std::lock_guard<std::mutex> lock(seen.mutex);
        ASSERT_EQ(seen.threads.size(), 1u);
        EXPECT_NE(seen.threads[0], std::this_thread::get_id());
    }
    {
        SCOPED_TRACE("no interval: each request after a release makes one more");
        Releases seen;
        HandshakeMemory memory(seen.Function(), std::chrono::milliseconds(0));
        Burst(memory);
        ASSERT_TRUE(memory.WaitReleasesRun(1, std::chrono::seconds(30)));
        Burst(memory);
        ASSERT_TRUE(memory.WaitReleasesRun(2, std::chrono::seconds(30)));
        std::lock_guard<std::mutex> lock(seen.mutex);
        for (const auto& id : seen.threads) {
            EXPECT_NE(id, std::this_thread::get_id());
        }
    }
}

// A release that takes long does not hold up the handshakes that end meanwhile.
TEST(HandshakeMemory, EndingAHandshakeNeverWaitsForARelease)
{
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<int> entered{0};
    HandshakeMemory memory(
        [&] {
            ++entered;
            std::lock_guard<std::mutex> wait(gate);
        },
        std::chrono::milliseconds(0));
    Burst(memory);
    // The release is stuck on the gate; more handshakes end, and their requests wait.
    while (entered.load() == 0) {
        std::this_thread::yield();
    }
    Burst(memory);
    Burst(memory);
    EXPECT_EQ(memory.Releases(), 3u);
    held.unlock();
    EXPECT_TRUE(memory.WaitReleasesRun(2, std::chrono::seconds(30)));
}

}  // namespace
