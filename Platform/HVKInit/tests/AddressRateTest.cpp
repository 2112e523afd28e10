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
#include "BackoffLines.h"
#include "ElasticPool.h"
#include "RefusalLog.h"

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
    l.backoffHandshakesPerSecond = 1;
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
    EXPECT_EQ(rate.Admit(kA, t0), AddressRate::Admission::Free);
    // The sixth at once passes the rate: the first back-off.
    EXPECT_EQ(rate.Count(kA, t0, ended), AddressRate::Verdict::BackoffStarted);
    EXPECT_EQ(rate.BackoffMs(kA), 1000u);
    EXPECT_EQ(rate.BackoffsOpen(), 1u);
    // Backed off, its new connections have a handshake a second (to find out whether anything
    // vouches for them); the rest are refused.
    EXPECT_EQ(rate.Admit(kA, t0 + milliseconds(999)), AddressRate::Admission::Handshake);
    EXPECT_EQ(rate.Admit(kA, t0 + milliseconds(999)), AddressRate::Admission::Refused);
    EXPECT_EQ(rate.Count(kA, t0 + milliseconds(500), ended), AddressRate::Verdict::Refused);
    EXPECT_EQ(rate.Admit(kB, t0 + milliseconds(500)), AddressRate::Admission::Free)
        << "another address is not backed off";
    EXPECT_EQ(CountMany(rate, kB, t0 + milliseconds(500), 5, ended), 5);

    // Right after it the bucket is empty: going on doubles the back-off, up to the cap.
    EXPECT_EQ(rate.Admit(kA, t0 + milliseconds(1000)), AddressRate::Admission::Free);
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

// The table keeps the most recently seen addresses whose buckets are not full: a new address
// takes the place of the least recently seen one only when that one is as good as new (its
// bucket full, not backed off); until then new addresses share one bucket (its back-off
// refuses their work, not their connections), and a backed-off address keeps its back-off
// however many others come. A sweep forgets full buckets.
TEST(AddressRate, AFullTableSharesABucketAndKeepsItsBackoffs)
{
    AddressRate rate(Small());  // 3 kept, a burst of 5
    std::vector<AddressRate::Ended> ended;
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(CountMany(rate, kA, t0, 6, ended), 5);  // backed off
    rate.Count("127.0.92.3", t0 + milliseconds(1), ended);
    rate.Count("127.0.92.4", t0 + milliseconds(2), ended);
    EXPECT_EQ(rate.Size(), 3u);
    // Ten more addresses, five pieces each at once: they share one burst of 5, and the
    // shared bucket backs off once for all of them.
    int allowed = 0;
    for (int i = 10; i < 20; ++i) {
        allowed += CountMany(rate, "127.0.92." + std::to_string(i), t0 + milliseconds(3), 5, ended);
    }
    EXPECT_EQ(allowed, 5);
    EXPECT_EQ(rate.Size(), 3u);
    EXPECT_EQ(rate.BackoffsOpen(), 2u) << "kA's and the shared one";
    EXPECT_TRUE(rate.BackedOff(kA, t0 + milliseconds(4))) << "its back-off went on while others came";
    // A new address without a place is not held behind the others' flood at its accept or
    // hello; its work counts in the shared bucket, which is backed off.
    EXPECT_FALSE(rate.BackedOff("127.0.92.42", t0 + milliseconds(4))) << "a new address without a place";
    EXPECT_EQ(rate.Admit("127.0.92.42", t0 + milliseconds(4)), AddressRate::Admission::Free);
    EXPECT_EQ(rate.Count("127.0.92.42", t0 + milliseconds(4), ended), AddressRate::Verdict::Refused);
    EXPECT_TRUE(ended.empty());

    // 127.0.92.3 and .4 are back at a full bucket after 0.1 s: a new address takes the
    // least recently seen one's place (they may go), kA keeps its own.
    const Clock::time_point t1 = t0 + milliseconds(200);
    EXPECT_EQ(rate.Count("127.0.92.5", t1, ended), AddressRate::Verdict::Allowed);
    EXPECT_EQ(rate.Counted("127.0.92.5"), 1u) << "its own bucket";
    EXPECT_EQ(rate.Size(), 3u);
    EXPECT_TRUE(rate.BackedOff(kA, t1));

    // Every back-off ends once its address stopped; full buckets are as good as new addresses.
    const std::vector<AddressRate::Ended> over = rate.Sweep(t0 + milliseconds(2000));
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(rate.BackoffsOpen(), 0u);
    EXPECT_EQ(rate.Size(), 0u);
}

// The back-off lines of a flood over 10,240 addresses, each past its rate once and then
// stopped: counted per address with the refusals and within their budget for all sources, a
// few hundred lines at most rather than two for each address.
TEST(AddressRate, BackoffLinesOfManyAddressesAreBoundedLikeRefusals)
{
    AddressRateLimits limits = Small();
    limits.burst = 1;
    limits.kept = 16384;  // every address backed off on its own
    AddressRate rate(limits);
    std::vector<AddressRate::Ended> ended;
    const Clock::time_point t0 = Clock::now();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kAddresses = 10240;
    size_t starts = 0;
    size_t lines = 0;
    for (int i = 0; i < kAddresses; ++i) {
        const std::string source = "127.3." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        rate.Count(source, t0, ended);
        if (rate.Count(source, t0, ended) == AddressRate::Verdict::BackoffStarted) {
            ++starts;
            lines += LogBackoffStarted(source, limits, rate.BackoffMs(source)) ? 1 : 0;
        }
    }
    const std::vector<AddressRate::Ended> over = rate.Sweep(t0 + milliseconds(5000));
    for (const AddressRate::Ended& end : over) {
        lines += LogBackoffEnded(end) ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(starts, static_cast<size_t>(kAddresses));
    EXPECT_EQ(over.size(), static_cast<size_t>(kAddresses));
    const double bound = kRefusalLinesBurst + kRefusalLinesPerSecond * (seconds + 1);
    EXPECT_LE(static_cast<double>(lines), bound) << "in " << seconds << " s";
    std::printf("%d addresses past their rate once: %zu back-off lines of %d in %.2f s (bound %.0f)\n",
                kAddresses, lines, 2 * kAddresses, seconds, bound);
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
