// The centre's untrusted connections by kind and the admitted ones' count per source: a
// table of steps, each followed by what the kinds and counts must then hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UntrustedConnections.h"

using namespace hvkmc;

namespace {

const std::string kA = "127.0.164.1";
const std::string kB = "127.0.164.2";

struct Expected {
    std::vector<uint64_t> greeting;
    std::vector<uint64_t> consoles;
    std::vector<uint64_t> others;
    uint32_t fromA;
    uint32_t fromB;
};

struct Row {
    const char* what;
    std::function<void(UntrustedConnections&)> steps;
    Expected expected;
};

// Copies the ids in the container's own order, so the vector comparisons in the table check the
// order as well as the members.
std::vector<uint64_t> Ids(const UntrustedConnections& u, UntrustedKind kind)
{
    const auto& ids = u.Of(kind);
    return std::vector<uint64_t>(ids.begin(), ids.end());
}

}  // namespace

TEST(UntrustedConnections, Table)
{
    using K = UntrustedKind;
    const Row rows[] = {
        {"accepted ones greet, oldest first, and are not counted per source",
         [](UntrustedConnections& u) {
             // 7 is filed before 3, yet {3, 7} is expected: the order follows the id, not the
             // order of the Place calls.
             u.Place(7, K::Greeting, kA);
             u.Place(3, K::Greeting, kA);
         },
         {{3, 7}, {}, {}, 0, 0}},
        {"a hello moves a connection to its kind and counts it for its source",
         [](UntrustedConnections& u) {
             u.Place(1, K::Greeting, kA);
             u.Place(2, K::Greeting, kB);
             u.Place(3, K::Greeting, kA);
             // Ids 1 and 3 leave Greeting and count for kA, which gives 2; id 2 still greets, so
             // kB stays at 0.
             u.Place(1, K::Console, kA);
             u.Place(3, K::Other, kA);
         },
         {{2}, {1}, {3}, 2, 0}},
        {"a connection vouched for is forgotten",
         [](UntrustedConnections& u) {
             u.Place(1, K::Other, kA);
             u.Place(2, K::Other, kA);
             u.Forget(1);
             // An unknown id must change nothing: kA keeps the 1 it has for id 2.
             u.Forget(9);  // never filed
         },
         {{}, {}, {2}, 1, 0}},
        {"one taken to close is not filed again until it has closed",
         [](UntrustedConnections& u) {
             u.Place(1, K::Console, kB);
             u.Take(1);
             // This second Place must have no effect: id 1 shows under no kind and kB stays at 0.
             u.Place(1, K::Console, kB);
         },
         {{}, {}, {}, 0, 0}},
        {"after its close an id is a record no more",
         [](UntrustedConnections& u) {
             u.Place(1, K::Other, kB);
             u.Take(1);
             u.Closed(1);
             // Id 2 closes without a Take before it, so Closed alone must also drop the kind and
             // the count.
             u.Place(2, K::Other, kB);
             u.Closed(2);
         },
         {{}, {}, {}, 0, 0}},
        {"moving between admitted kinds keeps one count",
         [](UntrustedConnections& u) {
             // Three placements of one id must leave kB at 1, not 3.
             u.Place(1, K::Other, kB);
             u.Place(1, K::Console, kB);
             u.Place(1, K::Other, kB);
         },
         {{}, {}, {1}, 0, 1}},
    };
    for (const Row& row : rows) {
        // A new object for each row: the rows reuse the same small ids, and a taken id left over
        // from one row would block its filing in the next.
        UntrustedConnections u;
        row.steps(u);
        EXPECT_EQ(Ids(u, K::Greeting), row.expected.greeting) << row.what;
        EXPECT_EQ(Ids(u, K::Console), row.expected.consoles) << row.what;
        EXPECT_EQ(Ids(u, K::Other), row.expected.others) << row.what;
        EXPECT_EQ(u.AdmittedFrom(kA), row.expected.fromA) << row.what;
        EXPECT_EQ(u.AdmittedFrom(kB), row.expected.fromB) << row.what;
    }
}

TEST(UntrustedConnections, AdmittedFromSourceTellsWhetherAnIdCountsForThatSource)
{
    UntrustedConnections u;
    u.Place(1, UntrustedKind::Other, kA);
    u.Place(2, UntrustedKind::Greeting, kA);
    // Only id 1 counts, and only for kA: id 2 is from kA but still greets, and id 3 was never
    // placed.
    EXPECT_TRUE(u.AdmittedFromSource(1, kA));
    EXPECT_FALSE(u.AdmittedFromSource(1, kB));
    EXPECT_FALSE(u.AdmittedFromSource(2, kA));
    EXPECT_FALSE(u.AdmittedFromSource(3, kA));
    // Clear must empty both sides, the per-source counts and the lists by kind.
    u.Clear();
    EXPECT_EQ(u.AdmittedFrom(kA), 0u);
    EXPECT_TRUE(u.Of(UntrustedKind::Greeting).empty());
}
