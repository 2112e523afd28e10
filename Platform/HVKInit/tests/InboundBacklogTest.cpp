// The backlog of a connection: reading stops at its bound and is woken once, when enough is
// handled (or the answers written, where they count); a wake-up is never lost when a handler
// finishes while reading is being stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "InboundBacklog.h"

using hvkmc::InboundBacklog;

namespace {

TEST(InboundBacklog, StopsAtItsBoundAndWakesOnceWhenUnderIt)
{
    const InboundBacklog::Bound counted{4, 1 << 20, true};
    const InboundBacklog::Bound uncounted{4, 1 << 20, false};
    struct Case {
        const char* name;
        InboundBacklog::Bound bound;
        uint32_t frames;
        uint64_t payload;  // bytes of each frame
        uint32_t answers;  // queued, not written
        bool stops;
    };
    const Case cases[] = {
        {"under the count", counted, 3, 10, 0, false},
        {"at the count", counted, 4, 10, 0, true},
        {"answers waiting count with the frames", counted, 2, 10, 2, true},
        {"answers waiting do not count", uncounted, 2, 10, 2, false},
        {"one frame over the bytes", counted, 1, 1 << 20, 0, true},
        {"nothing", counted, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InboundBacklog backlog;
        for (uint32_t i = 0; i < c.frames; ++i) {
            backlog.Read(c.payload);
        }
        for (uint32_t i = 0; i < c.answers; ++i) {
            backlog.AnswerQueued();
        }
        ASSERT_EQ(backlog.StopReading(c.bound), c.stops);
        EXPECT_EQ(backlog.Stopped(), c.stops);
        if (!c.stops) {
            continue;
        }
        // The answers written first, then the frames handled: exactly one of the steps
        // under the bound wakes reading.
        int wakes = 0;
        wakes += backlog.AnswersWritten(c.answers) ? 1 : 0;
        for (uint32_t i = 0; i < c.frames; ++i) {
            wakes += backlog.Handled(c.payload) ? 1 : 0;
        }
        EXPECT_EQ(wakes, 1);
        EXPECT_FALSE(backlog.Stopped());
        EXPECT_EQ(backlog.Frames(), 0u);
        EXPECT_EQ(backlog.Bytes(), 0u);
    }
}

// A reply awaited wakes a stopped reader at once.
TEST(InboundBacklog, AWakeUpGoesToTheStoppedReaderOnly)
{
    InboundBacklog backlog;
    EXPECT_FALSE(backlog.Wake());
    for (uint32_t i = 0; i < InboundBacklog::kUntrusted.frames; ++i) {
        backlog.Read(0);
    }
    ASSERT_TRUE(backlog.StopReading(InboundBacklog::kUntrusted));
    EXPECT_TRUE(backlog.Wake());
    EXPECT_FALSE(backlog.Wake());
    EXPECT_FALSE(backlog.Handled(0));
}

// A reader that stops while handlers finish on another thread is always woken (or reads on):
// it never waits with nothing left to handle.
TEST(InboundBacklog, NoWakeUpIsLostWhileReadingStops)
{
    const InboundBacklog::Bound bound{1, 1 << 20, false};
    for (int round = 0; round < 500; ++round) {
        InboundBacklog backlog;
        backlog.Read(0);
        std::atomic<bool> woken{false};
        std::thread handler([&] { woken = backlog.Handled(0); });
        const bool stopped = backlog.StopReading(bound);
        handler.join();
        // Stopped: the handler must have woken it. Not stopped: nobody may wake it.
        ASSERT_EQ(stopped, woken.load()) << "round " << round;
    }
}

// A call on a trusted connection begins to wait for its reply just after the reader looked
// and found none waiting, and before it marked reading stopped: the call's wake-up finds
// nothing to wake, so the reader itself must read on under the larger bound. (Otherwise the
// reply stays behind the unread frames while the handler waiting for it holds its thread.)
TEST(InboundBacklog, ACallThatBeginsToWaitWhileReadingStopsKeepsReadingGoing)
{
    InboundBacklog backlog;
    for (uint32_t i = 0; i < InboundBacklog::kTrusted.frames; ++i) {
        backlog.Read(0);
    }
    bool waiting = false;
    int looks = 0;
    const bool stopped = backlog.StopReading(true, [&] {
        if (looks++ == 0) {
            // The call registers and asks for a wake-up here, between the look and the stop.
            waiting = true;
            EXPECT_FALSE(backlog.Wake());
            return false;
        }
        return waiting;
    });
    EXPECT_FALSE(stopped) << "stopped at the bound of a connection nobody waits on";
    EXPECT_FALSE(backlog.Stopped());

    // With nothing awaited the trusted bound holds, and untrusted peers never get the larger one.
    EXPECT_TRUE(backlog.StopReading(true, [] { return false; }));
    ASSERT_TRUE(backlog.Wake());
    EXPECT_TRUE(backlog.StopReading(false, [] { return true; }));
}

}  // namespace
