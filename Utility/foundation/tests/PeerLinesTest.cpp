// Lines written while a handler serves a peer: counted per address and kind through the
// process's refusal counter, whoever the peer is.
#include <gtest/gtest.h>

#include <string>

#include "PeerLines.h"
#include "RefusalLog.h"

namespace {

// Lines of one kind a flood of that many asks lets through.
int Allowed(uint64_t kind, int asks)
{
    int allowed = 0;
    for (int i = 0; i < asks; ++i) {
        uint64_t count = 0;
        allowed += PeerLineAllowed(kind, count) ? 1 : 0;
    }
    return allowed;
}

}  // namespace

TEST(PeerLines, AServedPeersFloodOfOneKindWritesAFewLinesAndOthersAreNotCounted)
{
    const uint64_t kind = kPeerEventKinds | 0x80000000ull | 0x1234;
    // Nothing served: every line is written as it is.
    EXPECT_EQ(Allowed(kind, 1000), 1000);
    {
        PeerLinesScope served("127.9.200.1");
        EXPECT_EQ(ServedPeerSource(), "127.9.200.1");
        // 100,000 lines of one kind in well under the counter's second: the first only (none
        // when the process's line budget is spent by other tests of this program).
        EXPECT_LE(Allowed(kind, 100000), 2);
        {
            // A call of this process's own inside (an empty address): not counted.
            PeerLinesScope own{std::string()};
            EXPECT_EQ(Allowed(kind, 100), 100);
        }
        EXPECT_EQ(ServedPeerSource(), "127.9.200.1");
    }
    EXPECT_TRUE(ServedPeerSource().empty());
}

TEST(PeerLines, ALineTheCounterAlreadyLetThroughIsNotCountedAgain)
{
    PeerLinesScope served("127.9.200.2");
    const uint64_t kind = kPeerEventKinds | 0x80000000ull | 0x4321;
    // The caller counted its refusal itself and was told to write it (RefusalToWrite marks
    // that): its line goes out as it is.
    MarkPeerLineCounted();
    uint64_t count = 7;
    EXPECT_TRUE(PeerLineAllowed(kind, count));
    EXPECT_EQ(count, 0u);
    // Only that one: the lines after it are counted again.
    EXPECT_LE(Allowed(kind, 10000), 2);
}
