/*
 * Checks the reentrant critical section and the named event that makes guards take turns across
 * the modules of one process. A CEventLock made with false creates the event, one made with true
 * opens it, and CAutoEventLock waits only when the event exists. The concurrency tests count how
 * many threads are inside a guarded section at once. They depend on the event disappearing with
 * its last handle: one left open would make the test without an event time out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Locks.h"
#include "ModuleBinding.h"
#include "OVObject.h"
#include "TestPluginApi.h"
#include "hvkos/NamedEvent.h"

namespace {

void NoteInside(std::atomic<int>& inside, std::atomic<int>& maxInside)
{
    // fetch_add returns the value before the addition, hence the + 1.
    const int now = inside.fetch_add(1) + 1;
    int seen = maxInside.load();
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least now.
    // With now = 2 and seen = 1 it stores 2, but if another thread stored 3 first, seen becomes 3
    // and nothing is written.
    while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
    }
}

}  // namespace

TEST(Locks, EventNameCarriesTheProcessId)
{
    EXPECT_EQ(CEventLock::EventName(4242), u"Global\\hvk_openssl_lock_4242");
}

TEST(Locks, CriticalSectionIsReentrant)
{
    CCriticalSection cs;
    CAutoLock outer(&cs);
    {
        CAutoLock inner(&cs);  // must not block the thread that holds it
        SUCCEED();
    }
}

TEST(Locks, WithoutTheEventGuardsDoNotWait)
{
    // Both threads must be inside at the same time; a guard that waited would time out.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool bothInside = true;
    auto body = [&] {
        CAutoEventLock guard;
        std::unique_lock<std::mutex> lock(m);
        ++inside;
        cv.notify_all();
        // Waiting releases the mutex, which lets the second thread enter and raise the count to 2.
        // The time limit turns a guard that blocks into a failed test and not a hang.
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2; })) {
            bothInside = false;
        }
    };
    std::thread a(body);
    std::thread b(body);
    a.join();
    b.join();
    EXPECT_TRUE(bothInside);
}

TEST(Locks, CreatedEventSerialisesTwoThreads)
{
    // The creator has to stay alive until both threads are joined, since its handle keeps the
    // event in existence.
    CEventLock creator(false);
    ASSERT_TRUE(creator.IsValid());
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    auto body = [&] {
        for (int i = 0; i < 5; ++i) {
            CAutoEventLock guard;
            NoteInside(inside, maxInside);
            // Staying inside for a while makes an overlap likely to be seen if the guards failed
            // to exclude each other.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            inside.fetch_sub(1);
        }
    };
    std::thread a(body);
    std::thread b(body);
    a.join();
    b.join();
    EXPECT_EQ(maxInside.load(), 1);
    // The event is signalled again once both guards have ended.
    hvkos::EventHandle h = hvkos::OpenNamedEvent(CEventLock::EventName(hvkos::CurrentProcessId()));
    ASSERT_NE(h, nullptr);
    // A zero timeout only polls, so success means that the signal was already there. The event is
    // then set again to give back what this wait took.
    EXPECT_TRUE(hvkos::WaitNamedEvent(h, 0));
    hvkos::SetNamedEvent(h);
    hvkos::CloseNamedEvent(h);
}

TEST(Locks, TheEventIsOnePerProcessAcrossModules)
{
    COvAutoPtr<ITestPlugin> alpha(static_cast<ITestPlugin*>(LoadImp("hvktest_alpha.dll", nullptr)));
    COvAutoPtr<ITestPlugin> beta(static_cast<ITestPlugin*>(LoadImp("hvktest_beta.dll", nullptr)));
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(beta);
    EXPECT_FALSE(beta->CanOpenProcessLock());

    // Created inside one plug-in, found by the other and by the program.
    ASSERT_TRUE(alpha->CreateProcessLock());
    EXPECT_TRUE(beta->CanOpenProcessLock());
    EXPECT_TRUE(CEventLock(true).IsValid());

    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value because the loop goes on changing it while the threads start.
        // Threads 0 and 1 enter through the plug-ins and thread 2 through the program's own guard,
        // all sharing the same two counters.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                if (t == 0) {
                    alpha->GuardedSection(&inside, &maxInside, 5);
                } else if (t == 1) {
                    beta->GuardedSection(&inside, &maxInside, 5);
                } else {
                    CAutoEventLock guard;
                    NoteInside(inside, maxInside);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    inside.fetch_sub(1);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(maxInside.load(), 1) << "guards of all modules run one at a time";

    alpha->DropProcessLock();
    EXPECT_FALSE(beta->CanOpenProcessLock()) << "the event lives only while a handle does";
}
