#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RefusalCounts.h"
#include "RefusalLog.h"

namespace {

constexpr size_t kRefusals = 100000;
constexpr uint64_t kKinds = 16;

// (address, kind) pairs as a peer with many addresses makes them: every kind from each.
std::vector<std::pair<std::string, uint64_t>> Pairs(size_t count, const std::string& prefix)
{
    std::vector<std::pair<std::string, uint64_t>> pairs;
    for (size_t i = 0; i < count; ++i) {
        const size_t address = i / kKinds;
        pairs.emplace_back(prefix + std::to_string(address / 256 % 256) + "." + std::to_string(address % 256),
                           0x3e80005 + (i % kKinds));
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

}  // namespace

TEST(RefusalCounts, AFullTableKeepsItsCountsAndSharesOneForTheRest)
{
    // Around the bound and far past it; round robin is the worst order for any table that
    // forgets or evicts, as every pair comes back only after all the others.
    for (size_t pairs : {kRefusalCountsKept - 1, kRefusalCountsKept, kRefusalCountsKept + 1, size_t{10000}}) {
        SCOPED_TRACE(pairs);
        RefusalCounts counts(kRefusalCountsKept, kRefusalLogEvery);
        size_t sharedLines = 0;
        const size_t lines = LinesOf(Pairs(pairs, "127.8."), [&](const std::string& source, uint64_t kind) {
            const RefusalCounts::Counted counted = counts.Count(source, kind);
            sharedLines += counted.shared && counted.toWrite != 0 ? 1 : 0;
            // A shared line is written twice: the note that the table is full, then the caller's.
            return counted.toWrite != 0 ? (counted.shared ? 2 : 1) : 0;
        });
        // Each pair with room once; the others together once and then per thousand.
        const size_t apart = std::min(pairs, kRefusalCountsKept);
        EXPECT_EQ(lines - 2 * sharedLines, apart);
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
    RefusalCounts counts(2, 1000);
    EXPECT_EQ(counts.Count("127.8.0.1", 1).toWrite, 1u);
    EXPECT_EQ(counts.Count("127.8.0.2", 1).toWrite, 1u);
    // A third pair shares the count of the ones without room: its first is written.
    const RefusalCounts::Counted third = counts.Count("127.8.0.3", 1);
    EXPECT_TRUE(third.shared);
    EXPECT_EQ(third.toWrite, 1u);
    const RefusalCounts::Counted fourth = counts.Count("127.8.0.3", 2);
    EXPECT_TRUE(fourth.shared);
    EXPECT_EQ(fourth.toWrite, 0u);
    // The first pairs are still counted apart: their 1000 later refusals add one line each.
    for (const char* source : {"127.8.0.1", "127.8.0.2"}) {
        size_t written = 0;
        for (int i = 0; i < 1000; ++i) {
            const RefusalCounts::Counted counted = counts.Count(source, 1);
            EXPECT_FALSE(counted.shared);
            written += counted.toWrite != 0 ? 1 : 0;
        }
        EXPECT_EQ(written, 1u) << source;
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
