// The memory of handshakes is released once none is left in progress after enough of them
// ended, and never while one is still in progress.
#include <gtest/gtest.h>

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

}  // namespace
