/*
 * Runs the update check from end to end through its exported function, found by name as a caller
 * would, against a local HTTP server and feed files. One application object and one server serve
 * the whole suite, and tests put their feeds under paths of their own. Ask poses as a caller of
 * version 13.2, so the expected results are relative to that. The last test calls the parser
 * directly.
 */
#include "FeedText.h"
#include "TestHttpServer.h"
#include "interfaces/IUpdateFeed.h"

#include "ModuleBinding.h"
#include "hvktest/TempFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

constexpr const char* kAddress = "127.0.9.1";
constexpr uint16_t kPort = 52801;

// Filled with values other than zero, so a zero found after a call proves that the call wrote it.
struct Outs {
    uint32_t has = 7;
    uint32_t major = 7;
    uint32_t minor = 7;
    char16_t page[520] = {u'x', 0};
};

class UpdateFeedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives, which is longer than this method runs.
        static int argc = 1;
        static char name[] = "updatefeed_tests";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
        s_server = new hvktest::TestHttpServer(kAddress, kPort);
    }
    static void TearDownTestSuite() {
        // The reverse of the order of creation, so the application object outlives the server.
        delete s_server;
        delete s_app;
    }

    int32_t Ask(const std::string& address, Outs* outs, int32_t pageUnits = 520) {
        auto proc = reinterpret_cast<HVKUpdateHasUpdateProc>(
            LoadProc("updatefeed.dll", "HVKUpdateHasUpdate"));
        EXPECT_NE(proc, nullptr);
        // EXPECT_NE records the failure but does not leave the method, so a null pointer must be
        // stopped here before the call.
        if (proc == nullptr) {
            return -100;
        }
        // A named string keeps the UTF-16 buffer alive until the call returns.
        const std::u16string text = QString::fromStdString(address).toStdU16String();
        return proc(text.c_str(), 13, 2, &outs->has, &outs->major, &outs->minor, outs->page,
                    pageUnits);
    }

    static QCoreApplication* s_app;
    static hvktest::TestHttpServer* s_server;
};

QCoreApplication* UpdateFeedTest::s_app = nullptr;
hvktest::TestHttpServer* UpdateFeedTest::s_server = nullptr;

TEST_F(UpdateFeedTest, ComparesTheFeedsVersionWithTheCallersOne) {
    struct Case {
        const char* feed;
        uint32_t has;
        uint32_t major;
        uint32_t minor;
        const char16_t* page;
    };
    const Case cases[] = {
        {"[update]\nmajor=13\nminor=3\npage=https://example.org/new\n", 1, 13, 3,
         u"https://example.org/new"},
        {"[Update]\r\nMAJOR = 14\r\nminor=0\r\npage=p\r\n", 1, 14, 0, u"p"},
        {"[update]\nmajor=13\nminor=2\npage=p\n", 0, 0, 0, u""},
        {"[update]\nmajor=12\nminor=99\npage=p\n", 0, 0, 0, u""},
        // Incomplete or damaged feeds name no version.
        {"[update]\nmajor=20\npage=p\n", 0, 0, 0, u""},
        {"[update]\nmajor=20\nminor=-1\n", 0, 0, 0, u""},
        {"[other]\nmajor=20\nminor=1\n", 0, 0, 0, u""},
        {"", 0, 0, 0, u""},
        // The first of a repeated key holds.
        {"[update]\nmajor=13\nmajor=99\nminor=5\n", 1, 13, 5, u""},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = "/feed" + std::to_string(index++);
        s_server->Set(path, {200, c.feed});
        Outs outs;
        // The result is not compared, as it differs among cases with no update: an older version
        // gives 0, an incomplete feed -2.
        Ask(s_server->Url(path), &outs);
        EXPECT_EQ(outs.has, c.has) << c.feed;
        EXPECT_EQ(outs.major, c.major) << c.feed;
        EXPECT_EQ(outs.minor, c.minor) << c.feed;
        EXPECT_EQ(std::u16string(outs.page), std::u16string(c.page)) << c.feed;
    }
}

TEST_F(UpdateFeedTest, FailuresLeaveTheOutValuesAtZero) {
    // The body names a version newer than 13.2, so zeros afterwards show that the content of an
    // error reply was not used.
    s_server->Set("/missing-feed", {404, "[update]\nmajor=99\nminor=0\n"});
    const std::string addresses[] = {
        s_server->Url("/missing-feed"),
        "ftp://127.0.9.1/feed",
        "relative/feed.ini",
        "",
        "/nonexistent/folder/feed.ini",
    };
    for (const std::string& address : addresses) {
        Outs outs;
        EXPECT_NE(Ask(address, &outs), 0) << address;
        EXPECT_EQ(outs.has, 0u) << address;
        EXPECT_EQ(outs.major, 0u) << address;
        EXPECT_EQ(outs.minor, 0u) << address;
        EXPECT_EQ(outs.page[0], 0) << address;
    }
}

TEST_F(UpdateFeedTest, ReadsAFeedFileAndCutsALongPageToTheBuffer) {
    hvktest::TempFolder folder("hvk-feed-");
    const std::string file = folder.File("feed.ini");
    // Minor 10 beats the caller's 2 as a number, though it would sort before it as text.
    std::ofstream(file) << "[update]\nmajor=13\nminor=10\npage=https://example.org/abcdefgh\n";
    Outs outs;
    EXPECT_EQ(Ask(file, &outs, 9), 0);
    EXPECT_EQ(outs.has, 1u);
    EXPECT_EQ(outs.minor, 10u);
    EXPECT_EQ(std::u16string(outs.page), u"https://");

    Outs viaUrl;
    // The same file must also be found when its path is given as a file URL.
    EXPECT_EQ(Ask("file://" + file, &viaUrl), 0);
    EXPECT_EQ(viaUrl.has, 1u);
}

TEST(FeedTextTest, NumbersOutsideThirtyTwoBitsAreRefused) {
    // One above the largest 32-bit value; cut to 32 bits it would pass as version 0.
    EXPECT_FALSE(ParseFeedText("[update]\nmajor=4294967296\nminor=0\n").valid);
    const FeedInfo top = ParseFeedText("[update]\nmajor=4294967295\nminor=0\n");
    EXPECT_TRUE(top.valid);
    EXPECT_EQ(top.major, 4294967295u);
}

}  // namespace
