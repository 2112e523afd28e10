// Lines written while a handler serves a peer: counted per address and kind through the
// process's refusal counter, whoever the peer is.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ModuleBinding.h"
#include "OVObject.h"
#include "PeerLines.h"
#include "RefusalLog.h"
#include "TestPluginApi.h"
#include "TestSupport.h"
#include "WriteLog.h"
#include "hvktest/Environment.h"
#include "interfaces/IMsgCenterTrust.h"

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

namespace {

size_t LogLinesContaining(const std::string& needle)
{
    size_t n = 0;
    for (const auto& line : LogLinesOfThisProcess()) {
        n += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

// A module that writes lines: this program itself, or a plug-in loaded as a service loads
// its modules (each with its own copy of the foundation and its own counter).
struct Writer {
    const char* name;
    const char* module;  // null: this program
};

}  // namespace

TEST(PeerLines, EveryModuleCountsTheLinesItWritesOnAThreadThatServesAPeer)
{
    hvktest::DataRoot data("hvk-peerlines-");
    const Writer writers[] = {
        {"this program", nullptr},
        {"hvktest_alpha", "hvktest_alpha.dll"},
        {"hvktest_beta", "hvktest_beta.dll"},
    };
    int row = 0;
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        ++row;
        COvAutoPtr<ITestPlugin> plugin(
            writer.module ? static_cast<ITestPlugin*>(LoadImp(writer.module, nullptr)) : nullptr);
        if (writer.module != nullptr) {
            ASSERT_TRUE(plugin);
        }
        auto write = [&plugin](const std::u16string& text) {
            if (plugin) {
                plugin->Log(text.c_str());
            } else {
                WriteLog(u"%s", text.c_str());
            }
        };
        const std::string marker = "served flood line " + std::to_string(row);
        const std::u16string line = u"served flood line " + std::u16string(1, char16_t(u'0' + row)) + u"\n";
        {
            // The scope is set in this program, as the message centre sets it around a
            // handler; the module writes on the same thread, as a handler's callee does.
            PeerLinesScope served("127.9.201." + std::to_string(row));
            for (int i = 0; i < 1500; ++i) {
                write(line);
            }
            // A thread that serves no peer writes its lines as they are, meanwhile.
            std::thread other([&write] {
                for (int i = 0; i < 20; ++i) {
                    write(u"unserved line\n");
                }
            });
            other.join();
        }
        // The first line (and none when this module's line budget is spent), not 1500.
        EXPECT_LE(LogLinesContaining(marker), 2u);
        // Once the scope has ended, the module's lines are its own again.
        for (int i = 0; i < 20; ++i) {
            write(line);
        }
        EXPECT_GE(LogLinesContaining(marker), 20u);
        EXPECT_LE(LogLinesContaining(marker), 22u);
    }
    EXPECT_EQ(LogLinesContaining("unserved line"), 60u);
}

TEST(PeerLines, StrangersAndComputersFirstLinesLeaveAConsolesFirstFailureLine)
{
    hvktest::DataRoot data("hvk-peerlines-trusted-");
    // 100 strangers' first refusals at once spend the strangers' lines of this process, and
    // 100 pinned computers' first lines (a reconnect storm) spend the pinned keys' lines.
    for (int i = 0; i < 100; ++i) {
        RefusalToWrite("127.9.202." + std::to_string(i), 0x3e80005);
    }
    for (int i = 0; i < 100; ++i) {
        PeerLinesScope computer("127.9.204." + std::to_string(i), PEERCONN_TRUSTED);
        WriteFailureLine("computer-failure.cpp", 13, 0x2630002, 0);
    }
    {
        PeerLinesScope stranger("127.9.203.1");
        WriteFailureLine("stranger-failure.cpp", 11, 0x2630002, 0);
    }
    {
        // A console that logs in while it is served: its standing is asked at the line, not
        // when the scope began.
        uint32_t flags = 0;
        PeerLinesScope console([] { return std::string("127.9.203.2"); }, [&flags] { return flags; });
        EXPECT_EQ(ServedPeerStanding(), PeerStanding::Stranger);
        flags = PEERCONN_LOGGED_IN | PEERCONN_TRUSTED;
        EXPECT_EQ(ServedPeerStanding(), PeerStanding::Console);
        WriteFailureLine("console-failure.cpp", 12, 0x2630002, 0);
    }
    EXPECT_EQ(ServedPeerStanding(), PeerStanding::Stranger);
    EXPECT_EQ(LogLinesContaining("stranger-failure.cpp"), 0u) << "the strangers' lines were not spent: shows nothing";
    EXPECT_LT(LogLinesContaining("computer-failure.cpp"), 100u)
        << "the pinned keys' lines were not spent: shows nothing";
    EXPECT_EQ(LogLinesContaining("console-failure.cpp"), 1u);
}
