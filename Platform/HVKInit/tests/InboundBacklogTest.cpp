// The backlog of a connection: reading stops at its bound, by count and by bytes (the answers'
// and their reply rooms' too, where answers count), and is woken once, when enough is handled
// (or the answers written); a wake-up is never lost when a handler finishes while reading is
// being stopped, nor when a call begins to wait for a reply meanwhile.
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
        uint64_t room;     // the reply room of each frame (a request's)
        uint32_t answers;  // queued, not written
        uint64_t answerBytes;  // of each answer
        bool stops;
    };
    const Case cases[] = {
        {"under the count", counted, 3, 10, 0, 0, 0, false},
        {"at the count", counted, 4, 10, 0, 0, 0, true},
        {"answers waiting count with the frames", counted, 2, 10, 0, 2, 10, true},
        {"answers waiting do not count", uncounted, 2, 10, 0, 2, 10, false},
        {"one frame over the bytes", counted, 1, 1 << 20, 0, 0, 0, true},
        {"one answer over the bytes", counted, 1, 10, 0, 1, 1 << 20, true},
        {"answers' bytes under the bound", counted, 1, 10, 0, 2, 100 * 1024, false},
        {"answers' bytes where answers do not count", uncounted, 1, 10, 0, 1, 1 << 20, false},
        {"the reply rooms of requests handed on", counted, 2, 10, 512 * 1024, 0, 0, true},
        {"reply rooms where answers do not count", uncounted, 2, 10, 512 * 1024, 0, 0, false},
        {"nothing", counted, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InboundBacklog backlog;
        for (uint32_t i = 0; i < c.frames; ++i) {
            backlog.Read(c.payload, c.room);
        }
        for (uint32_t i = 0; i < c.answers; ++i) {
            backlog.AnswerQueued(c.answerBytes);
        }
        EXPECT_EQ(backlog.Over(c.bound), c.stops);
        ASSERT_EQ(backlog.StopReading(c.bound), c.stops);
        EXPECT_EQ(backlog.Stopped(), c.stops);
        if (!c.stops) {
            continue;
        }
        // The answers written first, then the frames handled: exactly one of the steps
        // under the bound wakes reading.
        int wakes = 0;
        wakes += backlog.AnswersWritten(c.answers, c.answers * c.answerBytes) ? 1 : 0;
        for (uint32_t i = 0; i < c.frames; ++i) {
            wakes += backlog.Handled(c.payload, c.room) ? 1 : 0;
        }
        EXPECT_EQ(wakes, 1);
        EXPECT_FALSE(backlog.Stopped());
        EXPECT_EQ(backlog.Frames(), 0u);
        EXPECT_EQ(backlog.Bytes(), 0u);
        EXPECT_EQ(backlog.AnswerBytes(), 0u);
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

// Frames held apart past the bound: the reading strand asks for a wake-up and stops, unless
// a call waits for a reply on the connection and what is held apart is within the bound's
// bytes (then it reads on, for the reply). A call that begins to wait just after the strand
// looked (before it asked for the wake-up) finds the wake-up, or the strand sees the call:
// reading is never left stopped while a reply is awaited.
TEST(InboundBacklog, ReadingGoesOnForAnAwaitedReplyWithinTheBytesHeldApart)
{
    using Reading = InboundBacklog::Reading;
    const InboundBacklog::Bound& bound = InboundBacklog::kTrusted;
    struct Case {
        const char* name;
        bool over;
        bool awaiting;
        uint64_t heldBytes;
        Reading expected;
    };
    const Case cases[] = {
        {"under the bound", false, true, 1000, Reading::HandOn},
        {"no call waits", true, false, 1000, Reading::Stop},
        {"a call waits", true, true, 1000, Reading::ReadOn},
        {"a call waits, the bytes held apart at the bound", true, true, bound.bytes, Reading::StopAwaited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InboundBacklog backlog;
        for (uint32_t i = 0; i < (c.over ? bound.frames : 1); ++i) {
            backlog.Read(0);
        }
        EXPECT_EQ(backlog.Decide(bound, c.heldBytes, [&] { return c.awaiting; }), c.expected);
        EXPECT_EQ(backlog.Stopped(), c.expected != Reading::HandOn);
    }

    // The call begins to wait just as the strand looks for one (it sees none yet): the call's
    // wake-up must find the one the strand asks for, or the strand would stop reading with a
    // reply awaited.
    InboundBacklog backlog;
    for (uint32_t i = 0; i < bound.frames; ++i) {
        backlog.Read(0);
    }
    bool woken = false;
    const Reading reading = backlog.Decide(bound, 0, [&] {
        woken = backlog.Wake();  // the call registers and asks for a wake-up here
        return false;
    });
    EXPECT_TRUE((reading != Reading::Stop && reading != Reading::StopAwaited) || woken)
        << "reading stopped and nobody will resume it";
}

}  // namespace
