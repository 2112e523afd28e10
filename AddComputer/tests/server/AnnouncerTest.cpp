// The answer table of the LAN announcement: what is accepted, how it is kept, its bounds.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "KstString.h"
#include "server/BoardCastServer.h"

namespace {

// Each answer a microsecond after the one before, whatever the clock and the announcement
// interval of the run.
CBoardCastServer::Clock::time_point g_now = CBoardCastServer::Clock::now();

bool Offer(CBoardCastServer& server, const std::string& utf8, const char16_t* from)
{
    std::u16string text = Utf8ToUtf16(utf8);
    g_now += std::chrono::microseconds(1);
    return server.AcceptAnswer(text.c_str(), static_cast<uint32_t>(text.size() * 2), from, g_now);
}

TEST(AnnouncerTable, AcceptsCompleteAnswersAndTakesTheSenderAddress)
{
    CBoardCastServer server;
    EXPECT_TRUE(Offer(server, R"({"Name":"PC1","GroupName":"OFFICE","IP":"10.0.0.9","KVReleaseVersion":7,"KVVersion":"13.0","Extra":1})",
                      u"127.0.0.11"));
    const char* refused[] = {
        R"({"Name":"PC2","GroupName":"OFFICE","IP":"1.1.1.1","KVReleaseVersion":7})",
        R"({"Name":"PC2","GroupName":"OFFICE","IP":"1.1.1.1","KVReleaseVersion":"7","KVVersion":"13.0"})",
        R"({"Name":"","GroupName":"OFFICE","IP":"1.1.1.1","KVReleaseVersion":7,"KVVersion":"13.0"})",
        R"(not json)",
        R"([1,2])",
    };
    for (const char* text : refused)
        EXPECT_FALSE(Offer(server, text, u"127.0.0.12")) << text;
    std::map<std::u16string, JsonValue> hosts;
    server.GetGroupHosts(u"OFFICE", hosts, g_now);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[u"PC1"]["IP"], "127.0.0.11");
    EXPECT_EQ(hosts[u"PC1"]["Extra"], 1);

    // A later answer of the same computer replaces the earlier one.
    EXPECT_TRUE(Offer(server, R"({"Name":"PC1","GroupName":"OFFICE","IP":"x","KVReleaseVersion":8,"KVVersion":"13.1"})",
                      u"127.0.0.13"));
    server.GetGroupHosts(u"OFFICE", hosts, g_now);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[u"PC1"]["KVReleaseVersion"], 8);
    EXPECT_EQ(hosts[u"PC1"]["IP"], "127.0.0.13");
    server.GetGroupHosts(u"NONE", hosts);
    EXPECT_TRUE(hosts.empty());
}

TEST(AnnouncerTable, IsBoundedInEntriesAndLengths)
{
    CBoardCastServer server;
    std::string longName(BCAST_MAX_NAME_UNITS + 1, 'n');
    EXPECT_FALSE(Offer(server, R"({"Name":")" + longName +
                                   R"(","GroupName":"G","IP":"","KVReleaseVersion":1,"KVVersion":"13.0"})",
                       u"127.0.0.11"));
    std::string bigDatagram = R"({"Name":"A","GroupName":"G","IP":"","KVReleaseVersion":1,"KVVersion":"13.0","Pad":")" +
                              std::string(BCAST_MAX_DATAGRAM_BYTES, 'p') + "\"}";
    EXPECT_FALSE(Offer(server, bigDatagram, u"127.0.0.11"));
    for (size_t g = 0; g < BCAST_MAX_GROUPS + 5; ++g) {
        std::string answer = R"({"Name":"PC","GroupName":"G)" + std::to_string(g) +
                             R"(","IP":"","KVReleaseVersion":1,"KVVersion":"13.0"})";
        Offer(server, answer, u"127.0.0.11");
    }
    std::set<std::u16string> names;
    server.GetGroupNames(names, g_now);
    EXPECT_EQ(names.size(), BCAST_MAX_GROUPS);
    // The groups first answered gave way to the later ones.
    EXPECT_FALSE(names.count(u"G0"));
    EXPECT_TRUE(names.count(u"G" + Utf8ToUtf16(std::to_string(BCAST_MAX_GROUPS + 4))));
    for (size_t h = 0; h < BCAST_MAX_HOSTS + 10; ++h) {
        std::string answer = R"({"Name":"PC)" + std::to_string(h) +
                             R"(","GroupName":"G0","IP":"","KVReleaseVersion":1,"KVVersion":"13.0"})";
        // A full table forgets its oldest answer for a new one.
        EXPECT_TRUE(Offer(server, answer, u"127.0.0.11")) << h;
    }
    std::map<std::u16string, JsonValue> hosts;
    server.GetGroupHosts(u"G0", hosts, g_now);
    EXPECT_EQ(hosts.size(), BCAST_MAX_HOSTS);
    EXPECT_FALSE(hosts.count(u"PC0"));
    EXPECT_TRUE(hosts.count(u"PC" + Utf8ToUtf16(std::to_string(BCAST_MAX_HOSTS + 9))));
    server.GetGroupNames(names, g_now);
    EXPECT_EQ(names, std::set<std::u16string>{u"G0"});
}

// Processor time of this thread, in seconds: the figure a busy machine disturbs least.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string AnswerOf(const std::string& name, const std::string& group)
{
    return R"({"Name":")" + name + R"(","GroupName":")" + group + R"(","IP":"","KVReleaseVersion":1,"KVVersion":"13.0"})";
}

// A full table forgets the answer heard longest ago (an answer heard again counts from
// then), and finds it without looking through the table: a new answer into a full table
// costs about what one into a table with room does.
TEST(AnnouncerTable, AFullTableForgetsTheOldestAnswerWithoutAScan)
{
    CBoardCastServer server;
    const auto offerAll = [&](size_t from, size_t count) {
        for (size_t h = from; h < from + count; ++h)
            Offer(server, AnswerOf("PC" + std::to_string(h), "G" + std::to_string(h % 7)), u"127.0.0.11");
    };
    // Filling the table is the cost of answers into a table with room.
    const double fillStart = ThreadSeconds();
    offerAll(0, BCAST_MAX_HOSTS);
    const double withRoom = ThreadSeconds() - fillStart;
    // PC0 and PC1 answer again: now the newest.
    Offer(server, AnswerOf("PC0", "G0"), u"127.0.0.11");
    Offer(server, AnswerOf("PC1", "G1"), u"127.0.0.11");
    offerAll(BCAST_MAX_HOSTS, 3);
    std::map<std::u16string, JsonValue> hosts;
    server.GetGroupHosts(u"G0", hosts, g_now);
    EXPECT_TRUE(hosts.count(u"PC0"));
    server.GetGroupHosts(u"G1", hosts, g_now);
    EXPECT_TRUE(hosts.count(u"PC1"));
    for (const char* gone : {"PC2", "PC3", "PC4"}) {
        server.GetGroupHosts(u"G" + Utf8ToUtf16(std::string(1, gone[2])), hosts, g_now);
        EXPECT_FALSE(hosts.count(Utf8ToUtf16(gone))) << gone;
    }
    server.GetGroupHosts(u"G5", hosts, g_now);
    EXPECT_TRUE(hosts.count(u"PC5"));

    // As many new answers again, each making room in the full table.
    const double fullStart = ThreadSeconds();
    offerAll(BCAST_MAX_HOSTS + 3, BCAST_MAX_HOSTS);
    const double whenFull = ThreadSeconds() - fullStart;
    size_t count = 0;
    for (int g = 0; g < 7; ++g) {
        server.GetGroupHosts(u"G" + Utf8ToUtf16(std::to_string(g)), hosts, g_now);
        count += hosts.size();
    }
    EXPECT_EQ(count, BCAST_MAX_HOSTS);
    std::printf("%zu answers: %.3f s into a table with room, %.3f s into a full one (ratio %.2f)\n",
                BCAST_MAX_HOSTS, withRoom, whenFull, whenFull / withRoom);
    EXPECT_LT(whenFull, 4 * withRoom) << "a full table costs " << whenFull / withRoom << " times as much per answer";
}

}  // namespace
