#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "RefusalCounts.h"
#include "RefusalLog.h"

namespace {

using Clock = RefusalCounts::Clock;
using std::chrono::milliseconds;

constexpr size_t kRefusals = 100000;
constexpr uint64_t kKinds = 16;

// The service's rules.
RefusalRules ServiceRules()
{
    return RefusalRules{kRefusalCountsKept, kRefusalLogEvery, kRefusalPairGap, kRefusalLinesPerSecond,
                        kRefusalLinesBurst, kRefusalPairAge, kRefusalPairQuiet};
}

// The table's own rules alone: no bound by time, no ageing.
RefusalRules TableOnly(size_t kept)
{
    return RefusalRules{kept, kRefusalLogEvery, milliseconds(0), std::numeric_limits<uint32_t>::max(),
                        std::numeric_limits<uint32_t>::max(), std::chrono::hours(24 * 365)};
}

std::string Address(size_t n, const std::string& prefix)
{
    return prefix + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
}

// (address, kind) pairs as a peer with many addresses makes them: every kind from each.
std::vector<std::pair<std::string, uint64_t>> Pairs(size_t count, const std::string& prefix)
{
    std::vector<std::pair<std::string, uint64_t>> pairs;
    for (size_t i = 0; i < count; ++i) {
        pairs.emplace_back(Address(i / kKinds, prefix), 0x3e80005 + (i % kKinds));
    }
    return pairs;
}

// Lines a log would get for the refusals sent round robin over the pairs.
template <typename CountOne>
size_t LinesOf(const std::vector<std::pair<std::string, uint64_t>>& pairs, CountOne countOne)
{
    size_t lines = 0;
    for (size_t i = 0; i < kRefusals; ++i) {
        const auto& pair = pairs[i % pairs.size()];
        lines += countOne(pair.first, pair.second);
    }
    return lines;
}

constexpr PeerStanding kStandings[] = {PeerStanding::Stranger, PeerStanding::Pinned, PeerStanding::Console};

const char* NameOf(PeerStanding standing)
{
    switch (standing) {
    case PeerStanding::Pinned:
        return "pinned computers";
    case PeerStanding::Console:
        return "consoles";
    default:
        return "strangers";
    }
}

// Lines of one counted refusal, as RefusalToWrite writes them: the note of lines left out,
// then the shared count's line or the caller's.
size_t LinesOf(const RefusalCounts::Counted& counted)
{
    return counted.toWrite == 0 ? 0 : 1 + (counted.leftOut != 0 ? 1 : 0);
}

}  // namespace

TEST(RefusalCounts, AFullTableKeepsItsCountsAndSharesOneForTheRest)
{
    // The table's counting alone (the bounds by time are tested below). Around the bound and
    // far past it; round robin is the worst order for any table that forgets or evicts, as
    // every pair comes back only after all the others.
    const Clock::time_point now = Clock::now();
    for (size_t pairs : {kRefusalCountsKept - 1, kRefusalCountsKept, kRefusalCountsKept + 1, size_t{10000}}) {
        SCOPED_TRACE(pairs);
        RefusalCounts counts(TableOnly(kRefusalCountsKept));
        size_t sharedLines = 0;
        const size_t lines = LinesOf(Pairs(pairs, "127.8."), [&](const std::string& source, uint64_t kind) {
            const RefusalCounts::Counted counted = counts.Count(source, kind, now);
            sharedLines += counted.shared && counted.toWrite != 0 ? 1 : 0;
            return LinesOf(counted);
        });
        // Each pair with room once; the others together once and then per thousand.
        const size_t apart = std::min(pairs, kRefusalCountsKept);
        EXPECT_EQ(lines - sharedLines, apart);
        const size_t rest = kRefusals % pairs;  // the last round reaches only the first ones
        const size_t sharedRefusals = kRefusals / pairs * (pairs - apart) + (rest > apart ? rest - apart : 0);
        EXPECT_LE(sharedLines, sharedRefusals / kRefusalLogEvery + 1);
        EXPECT_LE(lines, pairs + 200);
        if (pairs > kRefusalCountsKept) {
            EXPECT_GE(sharedLines, 1u);  // the refusals of the others are not lost from the log
        }
    }
}

TEST(RefusalCounts, APairCountsOnAfterTheTableFilled)
{
    RefusalRules rules = ServiceRules();
    rules.kept = 2;
    RefusalCounts counts(rules);
    Clock::time_point now = Clock::now();
    EXPECT_EQ(counts.Count("127.8.0.1", 1, now).toWrite, 1u);
    EXPECT_EQ(counts.Count("127.8.0.2", 1, now).toWrite, 1u);
    // A third pair shares the count of the ones without room: its first is written.
    const RefusalCounts::Counted third = counts.Count("127.8.0.3", 1, now);
    EXPECT_TRUE(third.shared);
    EXPECT_EQ(third.toWrite, 1u);
    const RefusalCounts::Counted fourth = counts.Count("127.8.0.3", 2, now);
    EXPECT_TRUE(fourth.shared);
    EXPECT_EQ(fourth.toWrite, 0u);
    // The first pairs are still counted apart: their 1000 later refusals, over more than a
    // second, add one line each, with the pair's own count.
    for (const char* source : {"127.8.0.1", "127.8.0.2"}) {
        size_t written = 0;
        uint64_t count = 0;
        for (int i = 0; i < 1000; ++i) {
            now += milliseconds(2);
            const RefusalCounts::Counted counted = counts.Count(source, 1, now);
            EXPECT_FALSE(counted.shared);
            written += counted.toWrite != 0 ? 1 : 0;
            count = std::max(count, counted.toWrite);
        }
        EXPECT_EQ(written, 1u) << source;
        EXPECT_EQ(count, 1001u) << source;
    }
}

TEST(RefusalCounts, LinesOfOnePairAreBoundedByCountAndByTime)
{
    // One address's lines of one kind at several rates, from a stranger, a pinned computer and
    // a console alike: the first is written, then a line per 1,000 when they are frequent and at
    // most one a second when they are fast; each line carries the count so far, so nothing
    // is hidden. Lines as rare as one per kRefusalPairQuiet are each written: an occasional
    // line (a console's trace every ten minutes) is never lost.
    struct Row {
        const char* what;
        milliseconds step;  // between two lines
        size_t refusals;
        size_t lines;       // exactly
    };
    const Row rows[] = {
        {"all at one instant", milliseconds(0), 100000, 1},
        {"1,000 a second for 100 s", milliseconds(1), 100000, 100},
        {"10 a second: one per 1,000", milliseconds(100), 3500, 4},
        {"one every 2 s", milliseconds(2000), 2500, 3},
        {"one just more often than the quiet time", kRefusalPairQuiet - milliseconds(1), 2500, 3},
        {"one per quiet time", kRefusalPairQuiet, 2500, 2500},
        {"one every ten minutes for a week", milliseconds(10 * 60 * 1000), 7 * 24 * 6, 7 * 24 * 6},
    };
    for (const PeerStanding standing : kStandings) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", " + NameOf(standing));
            RefusalCounts counts(ServiceRules());
            Clock::time_point now = Clock::now();
            Clock::time_point lastLine{};
            uint64_t lastCount = 0;
            size_t lines = 0;
            for (size_t i = 0; i < row.refusals; ++i) {
                const RefusalCounts::Counted counted = counts.Count("127.8.1.1", 0x3e80005, now, standing);
                if (counted.toWrite != 0) {
                    EXPECT_EQ(counted.toWrite, i + 1);
                    EXPECT_EQ(counted.unwritten, 0u) << "a line was left out between two written ones";
                    if (lines != 0 && row.step < kRefusalPairQuiet) {
                        EXPECT_GE(counted.toWrite - lastCount, kRefusalLogEvery);
                        EXPECT_GE(now - lastLine, kRefusalPairGap);
                    }
                    lastCount = counted.toWrite;
                    lastLine = now;
                    ++lines;
                }
                now += row.step;
            }
            EXPECT_EQ(lines, row.lines);
        }
    }
}

TEST(RefusalCounts, APairQuietForAWhileIsWrittenAgainWithWhatWasLeftOut)
{
    // 500 lines in half a second (the first written), then the pair is quiet: its next line
    // is written once it has been quiet for kRefusalPairQuiet, telling the 499 left out; just
    // before that it is only counted.
    for (const milliseconds quiet : {kRefusalPairQuiet - milliseconds(1), kRefusalPairQuiet}) {
        SCOPED_TRACE(quiet.count());
        RefusalCounts counts(ServiceRules());
        Clock::time_point now = Clock::now();
        size_t lines = 0;
        for (int i = 0; i < 500; ++i) {
            lines += counts.Count("127.8.2.1", 7, now).toWrite != 0 ? 1 : 0;
            now += milliseconds(1);
        }
        EXPECT_EQ(lines, 1u);
        now += quiet - milliseconds(1);
        const RefusalCounts::Counted again = counts.Count("127.8.2.1", 7, now);
        if (quiet < kRefusalPairQuiet) {
            EXPECT_EQ(again.toWrite, 0u);
            continue;
        }
        EXPECT_EQ(again.toWrite, 501u);
        EXPECT_EQ(again.unwritten, 499u);
        // Then it is counted as before: the next one, at once, only counted.
        EXPECT_EQ(counts.Count("127.8.2.1", 7, now).toWrite, 0u);
    }
}

TEST(RefusalCounts, NoStandingUsesUpTheLinesOfAnother)
{
    // One standing's first lines at one instant spend its bucket, and more of them than the
    // table holds fill its table with pairs seen just now; a first line of every other
    // standing, then, is written under its own name. Strangers must not use up the lines of
    // the peers served, nor a reconnect storm of pinned computers (each writing a first line)
    // those of a logged-in console whose failure the administrator needs to see.
    struct Row {
        PeerStanding spender;
        size_t peers;
    };
    const Row rows[] = {
        {PeerStanding::Stranger, 100},
        {PeerStanding::Stranger, kRefusalCountsKept + 100},
        {PeerStanding::Pinned, 100},
        {PeerStanding::Pinned, kRefusalCountsKept + 100},
        {PeerStanding::Console, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.peers) + " " + NameOf(row.spender));
        RefusalCounts counts(ServiceRules());
        const Clock::time_point now = Clock::now();
        size_t spentLines = 0;
        for (size_t i = 0; i < row.peers; ++i) {
            spentLines += LinesOf(counts.Count(Address(i, "127.8."), 0x3e80005, now, row.spender));
        }
        EXPECT_LE(spentLines, kRefusalLinesBurst + 1);
        const RefusalCounts::Counted late = counts.Count("127.9.9.9", 0x3e80006, now, row.spender);
        EXPECT_EQ(late.toWrite, 0u) << "the bucket was not spent: the case shows nothing";
        for (const PeerStanding other : kStandings) {
            if (other == row.spender) {
                continue;
            }
            for (const char* peer : {"127.9.0.1", "127.9.0.2"}) {
                const RefusalCounts::Counted first = counts.Count(peer, 0x3e80005, now, other);
                EXPECT_FALSE(first.shared) << NameOf(other) << " " << peer;
                EXPECT_EQ(first.toWrite, 1u) << "the first line of " << NameOf(other) << " at " << peer
                                             << " was left out";
            }
        }
    }
}

TEST(RefusalCounts, AQuietPairMakesRoomForANewAddressThatIsThenNamed)
{
    RefusalCounts counts(ServiceRules());
    Clock::time_point now = Clock::now();
    const auto pairs = Pairs(kRefusalCountsKept, "127.8.");
    for (const auto& pair : pairs) {
        counts.Count(pair.first, pair.second, now);
    }
    // The table is full of pairs seen just now: a new address shares the count.
    now += milliseconds(10);
    EXPECT_TRUE(counts.Count("127.9.0.1", 0x3e80005, now).shared);
    // One of the old pairs keeps being seen.
    now += kRefusalPairAge - milliseconds(1);
    counts.Count(pairs.front().first, pairs.front().second, now);
    // Past the age of the others: a new address is counted apart, its first refusal written
    // under its own name, in the place of the least recently seen pair (not the one seen).
    now += milliseconds(20);
    const RefusalCounts::Counted named = counts.Count("127.9.0.2", 0x3e80005, now);
    EXPECT_FALSE(named.shared);
    EXPECT_EQ(named.toWrite, 1u);
    now += kRefusalPairGap;
    for (int i = 0; i < 1000; ++i) {
        now += milliseconds(1);
        const RefusalCounts::Counted again = counts.Count(pairs.front().first, pairs.front().second, now);
        EXPECT_FALSE(again.shared);
        EXPECT_NE(again.toWrite, 1u);  // still counted on: its count did not start anew
    }
    // The address that shared the count is named too once it comes back.
    const RefusalCounts::Counted back = counts.Count("127.9.0.1", 0x3e80005, now);
    EXPECT_FALSE(back.shared);
    EXPECT_EQ(back.toWrite, 1u);
}

TEST(RefusalCounts, AFloodFromManyAddressesWritesAFewLinesASecond)
{
    // 10,240 pairs round robin, 100,000 refusals in 50 s: far more pairs than the table
    // holds, each seen again within the age. Lines are bounded by the all-sources rate after
    // its first burst, and what is left out is told. Each standing has that bound (a flood of
    // all three writes at most three times it); pairs that come back only after the quiet
    // time (10,240 pairs at one line per 10 ms) are bounded the same.
    struct Row {
        const char* what;
        std::chrono::microseconds step;
        int kindsOfPeer;  // 1: the row's peers only; 3: every standing in turn
        PeerStanding standing;
    };
    const Row rows[] = {
        {"strangers", std::chrono::microseconds(500), 1, PeerStanding::Stranger},
        {"pinned computers", std::chrono::microseconds(500), 1, PeerStanding::Pinned},
        {"consoles", std::chrono::microseconds(500), 1, PeerStanding::Console},
        {"strangers, pinned computers and consoles", std::chrono::microseconds(500), 3, PeerStanding::Stranger},
        {"strangers, each pair quiet between its lines", std::chrono::microseconds(10000), 1, PeerStanding::Stranger},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RefusalCounts counts(ServiceRules());
        Clock::time_point start = Clock::now();
        Clock::time_point now = start;
        const auto pairs = Pairs(10240, "127.8.");
        size_t lines = 0;
        size_t maxInASecond = 0;
        size_t inThisSecond = 0;
        Clock::time_point secondStart = now;
        uint64_t leftOut = 0;
        for (size_t i = 0; i < kRefusals; ++i) {
            const auto& pair = pairs[i % pairs.size()];
            const PeerStanding standing = row.kindsOfPeer == 3 ? kStandings[i % 3] : row.standing;
            const RefusalCounts::Counted counted = counts.Count(pair.first, pair.second, now, standing);
            lines += LinesOf(counted);
            leftOut += counted.leftOut;
            if (now - secondStart >= std::chrono::seconds(1)) {
                secondStart = now;
                inThisSecond = 0;
            }
            inThisSecond += LinesOf(counted);
            maxInASecond = std::max(maxInASecond, inThisSecond);
            now += row.step;
        }
        const size_t seconds = static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        const size_t kinds = static_cast<size_t>(row.kindsOfPeer);
        EXPECT_LE(lines, kinds * (kRefusalLinesBurst + (seconds + 1) * (kRefusalLinesPerSecond + 1)));
        EXPECT_LE(maxInASecond, kinds * (kRefusalLinesBurst + 2 * (kRefusalLinesPerSecond + 1)));
        std::printf("%s: 10,240 pairs round robin, %zu refusals in %zu s: %zu lines, at most %zu in a second; %llu "
                    "left out\n",
                    row.what, kRefusals, seconds, lines, maxInASecond, static_cast<unsigned long long>(leftOut));
        EXPECT_GE(lines, 50u);          // the flood is in the log
        EXPECT_GT(leftOut, 10000u);     // and so is what was left out of it
    }
}

TEST(RefusalCounts, TheServicesCounterIsBoundedPastItsTable)
{
    // The process-wide counter the services write through, fed with 10,000 pairs.
    const size_t lines = LinesOf(Pairs(10000, "127.9."), [](const std::string& source, uint64_t kind) {
        return RefusalToWrite(source, kind) != 0 ? 1 : 0;
    });
    EXPECT_LE(lines, kRefusalCountsKept + kRefusals / kRefusalLogEvery + 1);
}
