/*
 * Checks events that are shared by name within the process, and the process id helper. Create and
 * open give the same handle for the same name, and each such call needs its own close before the
 * name disappears. An auto-reset event is used up by one successful wait, while a manual-reset
 * event stays set until it is reset. Each test uses its own event name, so no state passes between
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/wait.h>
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
    // Two creates and one open made three references, and two closes leave one. This open raises
    // it to two, which the next two closes bring to zero.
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
        // A timeout of -1 waits without limit, so a lost signal would hang the join below.
        woke = WaitNamedEvent(ev, -1);
    });
    // Gives the waiter time to block; if it starts late, the signal stays set and still lets it
    // through.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    SetNamedEvent(ev);
    waiter.join();
    EXPECT_TRUE(woke.load());
    // The waiter's wake-up used the signal, so nothing is left for a second wait.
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

// The id is kept once asked for; a child made by fork() has its own, also when the parent
// asked first.
TEST(NamedEvent, ProcessIdIsThisProcessAlsoInAForkedChild)
{
    EXPECT_EQ(CurrentProcessId(), static_cast<unsigned long>(getpid()));
    EXPECT_EQ(CurrentProcessId(), static_cast<unsigned long>(getpid()));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const unsigned long ids[2] = {CurrentProcessId(), static_cast<unsigned long>(getpid())};
        const bool written = write(pipeEnds[1], ids, sizeof ids) == static_cast<ssize_t>(sizeof ids);
        // Leaves at once, without running the exit handlers and stream flushes copied from the
        // parent.
        _exit(written ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies before writing gives end of file
    // instead of a read that blocks forever.
    close(pipeEnds[1]);
    unsigned long ids[2] = {0, 0};
    EXPECT_EQ(read(pipeEnds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ids[1], static_cast<unsigned long>(child));
    EXPECT_EQ(ids[0], ids[1]) << "the child took its parent's id";
    EXPECT_EQ(CurrentProcessId(), static_cast<unsigned long>(getpid()));
}
