// The rate of each source address (a token bucket and a back-off that doubles while the
// address goes on), on a clock of the test's own, and the strangers' share of a pool's
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "AddressRate.h"
#include "ElasticPool.h"

using namespace hvkmc;
using Clock = AddressRate::Clock;
using std::chrono::milliseconds;

namespace {

const std::string kA = "127.0.92.1";
const std::string kB = "127.0.92.2";

AddressRateLimits Small()
{
    AddressRateLimits l;
    l.ratePerSecond = 10;
    l.burst = 5;
    l.backoffFirstMs = 1000;
    l.backoffMaxMs = 4000;
    l.kept = 3;
    return l;
}

// Counts n pieces of work at now: how many were allowed.
// Releases the threads a test holds when it ends, however it ends: an assertion that fails
// while they wait leaves the test at once, and the pool's shutdown must not wait for them.
class Release {
public:
    Release(std::mutex& m, std::condition_variable& cv, bool& release) : m_m(m), m_cv(cv), m_release(release) {}
    ~Release() { Now(); }
    void Now()
    {
        {
            std::lock_guard<std::mutex> lock(m_m);
            m_release = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex& m_m;
    std::condition_variable& m_cv;
    bool& m_release;
};

int CountMany(AddressRate& rate, const std::string& source, Clock::time_point now, int n,
              std::vector<AddressRate::Ended>& ended)
{
    int allowed = 0;
    for (int i = 0; i < n; ++i) {
        allowed += rate.Count(source, now, ended) == AddressRate::Verdict::Allowed ? 1 : 0;
    }
    return allowed;
}

}  // namespace

// The burst at once, then the rate; past it a back-off refuses the address (and it alone),
// a new burst right after the back-off doubles it up to the cap, and once the address stops
// the back-off ends with the count of what was refused meanwhile and what was counted.
TEST(AddressRate, BurstRateBackoffThatGrowsAndEndsWhenTheAddressStops)
{
    AddressRate rate(Small());
    std::vector<AddressRate::Ended> ended;
    const Clock::time_point t0 = Clock::now();

    EXPECT_EQ(CountMany(rate, kA, t0, 5, ended), 5);
    EXPECT_TRUE(rate.Admit(kA, t0));
    // The sixth at once passes the rate: the first back-off.
    EXPECT_EQ(rate.Count(kA, t0, ended), AddressRate::Verdict::BackoffStarted);
    EXPECT_EQ(rate.BackoffMs(kA), 1000u);
    EXPECT_EQ(rate.BackoffsOpen(), 1u);
    EXPECT_FALSE(rate.Admit(kA, t0 + milliseconds(999)));
    EXPECT_EQ(rate.Count(kA, t0 + milliseconds(500), ended), AddressRate::Verdict::Refused);
    EXPECT_TRUE(rate.Admit(kB, t0 + milliseconds(500))) << "another address is not backed off";
    EXPECT_EQ(CountMany(rate, kB, t0 + milliseconds(500), 5, ended), 5);

    // Right after it the bucket is empty: going on doubles the back-off, up to the cap.
    EXPECT_TRUE(rate.Admit(kA, t0 + milliseconds(1000)));
    EXPECT_EQ(rate.Count(kA, t0 + milliseconds(1000), ended), AddressRate::Verdict::BackoffLonger);
    EXPECT_EQ(rate.BackoffMs(kA), 2000u);
    EXPECT_EQ(rate.Count(kA, t0 + milliseconds(3000), ended), AddressRate::Verdict::BackoffLonger);
    EXPECT_EQ(rate.BackoffMs(kA), 4000u);
    EXPECT_EQ(rate.Count(kA, t0 + milliseconds(7000), ended), AddressRate::Verdict::BackoffLonger);
    EXPECT_EQ(rate.BackoffMs(kA), 4000u) << "the cap";
    EXPECT_TRUE(ended.empty());

    // Within a back-off's time and the bucket's filling (burst / rate = 0.5 s) nothing ends.
    EXPECT_TRUE(rate.Sweep(t0 + milliseconds(11000)).empty());
    EXPECT_TRUE(rate.Sweep(t0 + milliseconds(11400)).empty());
    const std::vector<AddressRate::Ended> over = rate.Sweep(t0 + milliseconds(11500));
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].source, kA);
    EXPECT_FALSE(over[0].forgotten);
    EXPECT_EQ(over[0].durationMs, 11500u);
    // The sixth, the one in the first back-off, the admission refused at 999 ms and the
    // three that lengthened it.
    EXPECT_EQ(over[0].refused, 6u);
    EXPECT_EQ(over[0].counted, 5u);
    EXPECT_EQ(rate.BackoffsOpen(), 0u);

    // A new start is a first back-off again.
    const Clock::time_point t1 = t0 + milliseconds(20000);
    EXPECT_EQ(CountMany(rate, kA, t1, 5, ended), 5);
    EXPECT_EQ(rate.Count(kA, t1, ended), AddressRate::Verdict::BackoffStarted);
    EXPECT_EQ(rate.BackoffMs(kA), 1000u);
}

// Work that keeps within the rate is never refused, however long it goes on; what an
// address counts is the burst plus the rate over the time, never more.
TEST(AddressRate, WithinTheRateNothingIsRefusedAndTheCountStaysWithinRateTimesTimePlusBurst)
{
    AddressRate rate(Small());
    std::vector<AddressRate::Ended> ended;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {  // 10 a second for 100 s
        ASSERT_EQ(rate.Count(kA, t0 + milliseconds(100 * i), ended), AddressRate::Verdict::Allowed) << i;
    }
    EXPECT_EQ(rate.BackoffsOpen(), 0u);

    AddressRate flooded(Small());
    int allowed = 0;
    for (int ms = 0; ms <= 30000; ms += 2) {  // 500 a second for 30 s
        allowed += flooded.Count(kB, t0 + milliseconds(ms), ended) == AddressRate::Verdict::Allowed ? 1 : 0;
    }
    EXPECT_LE(allowed, 5 + 10 * 30);
    EXPECT_EQ(static_cast<uint64_t>(allowed), flooded.Counted(kB));
}

// The table keeps the most recently seen addresses: a new one takes the place of the least
// recently seen, and a back-off whose address loses its place is reported as ended. An
// address back at a full bucket is forgotten by a sweep.
TEST(AddressRate, TheTableKeepsTheMostRecentlySeenAddresses)
{
    AddressRate rate(Small());  // 3 kept
    std::vector<AddressRate::Ended> ended;
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(CountMany(rate, kA, t0, 6, ended), 5);  // backed off
    rate.Count("127.0.92.3", t0 + milliseconds(1), ended);
    rate.Count("127.0.92.4", t0 + milliseconds(2), ended);
    EXPECT_EQ(rate.Size(), 3u);
    EXPECT_FALSE(rate.Admit(kA, t0 + milliseconds(3))) << "seen again: now the most recent";
    rate.Count("127.0.92.5", t0 + milliseconds(4), ended);
    EXPECT_TRUE(ended.empty()) << "127.0.92.3 went, not the backed-off one";
    EXPECT_FALSE(rate.Admit(kA, t0 + milliseconds(5)));
    rate.Count("127.0.92.6", t0 + milliseconds(6), ended);
    rate.Count("127.0.92.7", t0 + milliseconds(7), ended);
    rate.Count("127.0.92.8", t0 + milliseconds(8), ended);
    EXPECT_EQ(rate.Size(), 3u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].source, kA);
    EXPECT_TRUE(ended[0].forgotten);
    EXPECT_EQ(rate.BackoffsOpen(), 0u);
    EXPECT_TRUE(rate.Admit(kA, t0 + milliseconds(9))) << "forgotten: a new address";

    EXPECT_TRUE(rate.Sweep(t0 + milliseconds(2000)).empty());
    EXPECT_EQ(rate.Size(), 0u) << "full buckets are as good as new addresses";
}

// However much strangers' work waits, it runs on the pool's strangers' share of threads and
// starts no more; other work still gets threads of its own and runs while the share is busy.
TEST(ElasticPoolShare, StrangersWorkRunsOnItsShareAndOtherWorkKeepsTheRest)
{
    ElasticPool pool(64);
    ASSERT_EQ(pool.StrangerShare(), 64 / ElasticPool::kStrangerShareDivisor);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int running = 0;
    int most = 0;
    std::atomic<int> done{0};
    std::atomic<int> others{0};
    // Made after the pool: it releases the held threads before the pool is shut down.
    Release guard(m, cv, release);
    auto stranger = [&] {
        std::unique_lock<std::mutex> lock(m);
        most = std::max(most, ++running);
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        --running;
        ++done;
    };
    constexpr int kStrangers = 200;
    for (int i = 0; i < kStrangers; ++i) {
        ASSERT_TRUE(pool.Submit(stranger, true));
    }
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60),
                                [&] { return running >= static_cast<int>(pool.StrangerShare()); }));
    }
    // Other work runs meanwhile, on threads of its own.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.Submit([&] {
            ++others;
            cv.notify_all();
        }));
    }
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return others.load() == 20; }));
        EXPECT_EQ(most, static_cast<int>(pool.StrangerShare()));
    }
    guard.Now();
    pool.Shutdown();
    EXPECT_EQ(done.load(), kStrangers);
    EXPECT_EQ(most, static_cast<int>(pool.StrangerShare())) << "never more than the share at once";
}

// A lane marked as a stranger's runs its tasks within the share; once it is no longer one
// (its peer was vouched for), they run beside the strangers' work.
TEST(ElasticPoolShare, ALaneRunsWithinTheShareWhileItIsAStrangers)
{
    ElasticPool pool(8);  // a share of one thread
    ASSERT_EQ(pool.StrangerShare(), 1u);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool holding = false;
    std::atomic<int> ran{0};
    std::atomic<bool> other{false};
    auto lane = std::make_shared<Lane>(pool, 4);
    // Made after everything the held thread and the lane's tasks use: it releases them first.
    Release guard(m, cv, release);
    ASSERT_TRUE(pool.Submit(
        [&] {
            std::unique_lock<std::mutex> lock(m);
            holding = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        },
        true));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return holding; }));
    }
    lane->SetStranger(true);
    lane->Push([&] { ++ran; });
    // The share is held: the stranger's lane waits (its task cannot have run by the time
    // other work that came after it has).
    ASSERT_TRUE(pool.Submit([&] {
        other = true;
        cv.notify_all();
    }));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return other.load(); }));
    }
    EXPECT_EQ(ran.load(), 0);
    lane->SetStranger(false);
    lane->Push([&] {
        ++ran;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ran.load() >= 1; }));
    }
    guard.Now();
    lane->WaitIdle();
    EXPECT_EQ(ran.load(), 2);
}
