#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "hvkos/NamedEvent.h"

using namespace hvkos;

TEST(NamedEvent, CreateOpenAndLifetime)
{
    EXPECT_EQ(OpenNamedEvent(u"test-event-life"), nullptr);
    EventHandle created = CreateNamedEvent(u"test-event-life", false, false);
    ASSERT_NE(created, nullptr);
    EventHandle opened = OpenNamedEvent(u"test-event-life");
    EXPECT_EQ(opened, created);
    EXPECT_EQ(CreateNamedEvent(u"test-event-life", true, true), created) << "create opens an existing one";
    CloseNamedEvent(created);
    CloseNamedEvent(created);
    EXPECT_NE(OpenNamedEvent(u"test-event-life"), nullptr) << "one handle still open";
    CloseNamedEvent(opened);
    CloseNamedEvent(opened);
    EXPECT_EQ(OpenNamedEvent(u"test-event-life"), nullptr) << "gone with its last handle";
    CloseNamedEvent(nullptr);
    EXPECT_FALSE(WaitNamedEvent(nullptr, 0));
}

TEST(NamedEvent, AutoResetLetsOneWaiterThrough)
{
    EventHandle ev = CreateNamedEvent(u"test-event-auto", false, true);
    EXPECT_TRUE(WaitNamedEvent(ev, 0));
    EXPECT_FALSE(WaitNamedEvent(ev, 0)) << "consumed by the first wait";
    EXPECT_FALSE(WaitNamedEvent(ev, 20));
    SetNamedEvent(ev);
    EXPECT_TRUE(WaitNamedEvent(ev, 0));

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        woke = WaitNamedEvent(ev, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    SetNamedEvent(ev);
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_FALSE(WaitNamedEvent(ev, 0));
    CloseNamedEvent(ev);
}

TEST(NamedEvent, ManualResetStaysSignalledUntilReset)
{
    EventHandle ev = CreateNamedEvent(u"test-event-manual", true, false);
    EXPECT_FALSE(WaitNamedEvent(ev, 0));
    SetNamedEvent(ev);
    EXPECT_TRUE(WaitNamedEvent(ev, 0));
    EXPECT_TRUE(WaitNamedEvent(ev, 0));
    ResetNamedEvent(ev);
    EXPECT_FALSE(WaitNamedEvent(ev, 0));
    CloseNamedEvent(ev);
}

TEST(NamedEvent, ProcessIdIsThisProcess)
{
    EXPECT_EQ(CurrentProcessId(), static_cast<unsigned long>(getpid()));
}
