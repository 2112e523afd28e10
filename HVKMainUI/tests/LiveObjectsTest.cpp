// The live-object registry and the console's locks.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "EventMutex.h"
#include "LiveObjects.h"
#include "Locks.h"

namespace {

using Registry = COvAutoPtr<COVDeleteObjThread>;

}  // namespace

// Each Add counts, even of an address already held: two Adds and one Remove leave 2 - 1 = 1.
TEST(LiveObjects, AddAddRemoveLeavesOneAndUnknownPointersDoNothing)
{
    Registry registry(COVDeleteObjThread::GetInstance());
    int window = 0;
    int other = 0;
    registry->Add(&window);
    registry->Add(&window);
    registry->Remove(&window);
    EXPECT_EQ(registry->Count(), 1);
    // None of these three calls may move the count: null is not counted, and other was never
    // added.
    registry->Add(nullptr);
    registry->Remove(&other);
    registry->Remove(nullptr);
    EXPECT_EQ(registry->Count(), 1);
    // The free function takes away an entry that Add made, so both work on the same registry.
    UnregisterLiveObject(&window);
    EXPECT_EQ(registry->Count(), 0);
    RegisterLiveObject(&other);
    EXPECT_EQ(registry->Count(), 1) << "one registry for the process";
    // Left registered, other would keep the registry alive past this test, and the next one would
    // not make the last release.
    UnregisterLiveObject(&other);
}

TEST(LiveObjects, ThreadEndsSoonAfterTheLastRelease)
{
    COVDeleteObjThread* registry = COVDeleteObjThread::GetInstance();
    EXPECT_TRUE(registry->IsWorkerRunning());
    QElapsedTimer clock;
    clock.start();
    // No use of the pointer is valid after this. The limit leaves 400 ms beyond one full 500 ms
    // check.
    registry->Release();  // waits for the thread
    EXPECT_LT(clock.elapsed(), 900) << "the thread checks every 500 ms";
    // A new registry may land at the old address, so the worker and the count are checked, not the
    // pointer.
    Registry fresh(COVDeleteObjThread::GetInstance());
    EXPECT_TRUE(fresh->IsWorkerRunning()) << "a later GetInstance makes a new registry";
    EXPECT_EQ(fresh->Count(), 0);
}

TEST(LiveObjects, RegistryLivesWhileAnythingIsRegistered)
{
    // A window may register before anyone else holds the registry: the registry must not
    // be left waiting for it in its last release.
    int window = 0;
    RegisterLiveObject(&window);
    COVDeleteObjThread* registry = COVDeleteObjThread::GetInstance();
    EXPECT_EQ(registry->Count(), 1);
    EXPECT_TRUE(registry->IsWorkerRunning());
    // Gives back only the reference taken above; the registered window still keeps the registry
    // alive, so the same pointer must come back.
    registry->Release();
    COVDeleteObjThread* again = COVDeleteObjThread::GetInstance();
    EXPECT_EQ(again, registry) << "still the same registry";
    EXPECT_EQ(again->Count(), 1);
    again->Release();
    UnregisterLiveObject(&window);
    Registry fresh(COVDeleteObjThread::GetInstance());
    EXPECT_EQ(fresh->Count(), 0);
}

TEST(LiveObjects, CountFromAWorkerWhileObjectsAreAdded)
{
    Registry registry(COVDeleteObjThread::GetInstance());
    constexpr int kObjects = 2000;
    std::vector<int> objects(kObjects);
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::vector<int> seen;
    std::thread reader([&] {
        while (true) {
            // The flag is read before the count. Once it reads true, all objects have been added,
            // so the count that follows must be the full 2000; in the other order the last count
            // could fall short.
            const bool last = done;
            seen.push_back(registry->Count());
            reading = true;
            if (last) {
                break;
            }
        }
    });
    // Adding starts only after one count is stored. As done is still false then, the reader must
    // go round again, which gives the two counts asserted below.
    while (!reading) {
        std::this_thread::yield();
    }
    for (int i = 0; i < kObjects; ++i) {
        registry->Add(&objects[i]);
        if (i % 50 == 0) {
            std::this_thread::yield();
        }
    }
    done = true;
    // The vector of counts has no lock of its own; it may be read here only because the reader has
    // ended.
    reader.join();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), kObjects);
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_GE(seen[i], 0);
        ASSERT_LE(seen[i], kObjects);
        if (i > 0) {
            ASSERT_GE(seen[i], seen[i - 1]) << "counts only grow while objects are added";
        }
    }
    // The registry must not keep addresses of elements that die with this vector.
    for (int& object : objects) {
        registry->Remove(&object);
    }
    EXPECT_EQ(registry->Count(), 0);
}

TEST(EventMutex, AnotherThreadMayUnlockAndTheHolderCannotLockAgain)
{
    CEventMutex mutex;
    mutex.Lock();
    EXPECT_FALSE(mutex.TryLock(100)) << "not re-entrant: the holder's second lock waits";
    int unlocked = 0;
    // A QMutex must be unlocked by the thread that locked it; this lock has no such rule, and a
    // nonzero result means that the unlock worked.
    std::thread other([&] { unlocked = mutex.Unlock(); });
    other.join();
    EXPECT_NE(unlocked, 0);
    EXPECT_TRUE(mutex.TryLock(2000));
    EXPECT_NE(mutex.Unlock(), 0);
}

TEST(EventMutex, AutoLockHoldsItForItsScope)
{
    CEventMutex mutex;
    {
        CAutoLock guard(&mutex);
        // Starts as true, so the check below passes only if the other thread really tried and
        // failed.
        std::atomic<bool> got{true};
        std::thread other([&] { got = mutex.TryLock(50); });
        other.join();
        EXPECT_FALSE(got);
    }
    EXPECT_TRUE(mutex.TryLock(0));
    mutex.Unlock();

    QMutex qmutex;
    {
        CQTAutoLock guard(&qmutex);
        std::atomic<bool> got{true};
        std::thread other([&] {
            got = qmutex.tryLock(20);
            // Should the lock be had after all, this thread must give it back itself, as QMutex
            // demands.
            if (got) {
                qmutex.unlock();
            }
        });
        other.join();
        EXPECT_FALSE(got);
    }
    // With no time to wait, this succeeds only if the guard has already let go at the end of its
    // scope.
    EXPECT_TRUE(qmutex.tryLock(0));
    qmutex.unlock();
}
