// The LAN lists: the network module's browse (from its configuration) merged with the
// announcement answers, in two steps.
#include "ServerFixture.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include "KstString.h"
#include "hvktest/Environment.h"
#include "server/HostKeyStore.h"

namespace {

class NetListTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // The browse finds OFFICE with PC1 and PC2 (and a name that does not resolve).
        std::ofstream net(m_folder + "/netwire.ini", std::ios::app);
        net << "[WorkGroups]\nList=OFFICE\n[WorkGroupHosts]\nOFFICE=PC1,PC2,GHOST\n";
        net.close();
        std::ofstream names(m_folder + "/names.ini");
        names << "[names]\nPC1=127.0.0.21\nPC2=127.0.0.22\n";
        names.close();
        m_names = std::make_unique<hvktest::EnvironmentScope>("HVK_NAMES_FILE", m_folder + "/names.ini");
        // Answers are kept three announcement intervals: long enough here for any pace of
        // the run (the announcer already runs at the fixture's short interval).
        m_lifetime = std::make_unique<hvktest::EnvironmentScope>("HVK_ANNOUNCE_INTERVAL_MS", "3600000");
        LoginConsole(1);
    }
    void TearDown() override
    {
        m_lifetime.reset();
        m_names.reset();
        ServerTest::TearDown();
    }
    std::unique_ptr<hvktest::EnvironmentScope> m_names;
    std::unique_ptr<hvktest::EnvironmentScope> m_lifetime;
    void Answer(const char* json, const char16_t* from)
    {
        std::u16string text = Utf8ToUtf16(json);
        ASSERT_TRUE(m_server->Announcer().AcceptAnswer(text.c_str(), static_cast<uint32_t>(text.size() * 2), from));
    }
};

TEST_F(NetListTest, BrowseAndAnswersMergeByComputerName)
{
    Answer(R"({"Name":"PC2","GroupName":"OFFICE","IP":"10.0.0.9","KVReleaseVersion":7,"KVVersion":"13.0"})",
           u"127.0.0.32");
    Answer(R"({"Name":"PC9","GroupName":"LAB","IP":"","KVReleaseVersion":7,"KVVersion":"13.0"})", u"127.0.0.39");

    JsonValue groups = FetchList(1, 3, nullptr, 4);
    std::set<std::string> names;
    for (const auto& g : groups["Groups"])
        names.insert(g.get<std::string>());
    EXPECT_TRUE(names.count("OFFICE"));
    EXPECT_TRUE(names.count("LAB"));  // known only from an answer
    EXPECT_TRUE(names.count("SRVGROUP"));

    JsonValue request = J(R"({"GroupName":"OFFICE"})");
    JsonValue office = FetchList(1, 1, &request, 2);
    ASSERT_EQ(office["Hosts"].size(), 2u) << JsonDumpUtf8(office);
    EXPECT_EQ(office["Hosts"][0]["Name"], "PC1");
    EXPECT_EQ(office["Hosts"][0]["IP"], "127.0.0.21");
    EXPECT_EQ(office["Hosts"][0]["GroupName"], "OFFICE");
    EXPECT_FALSE(office["Hosts"][0].contains("KVVersion"));
    EXPECT_EQ(office["Hosts"][1]["Name"], "PC2");  // listed once, with the answer's members
    EXPECT_EQ(office["Hosts"][1]["IP"], "127.0.0.32");
    EXPECT_EQ(office["Hosts"][1]["KVVersion"], "13.0");

    request["GroupName"] = "LAB";
    JsonValue lab = FetchList(1, 1, &request, 2);
    ASSERT_EQ(lab["Hosts"].size(), 1u) << JsonDumpUtf8(lab);
    EXPECT_EQ(lab["Hosts"][0]["IP"], "127.0.0.39");

    EXPECT_EQ(ErrorCode(Call(1, 1, J("{}"))), 0x1090002u);
}

// Anyone may answer in a managed computer's name: for a computer with a pinned key the
// browser shows only the name and workgroup of the answer, with the address and versions
// the computer gave over its own link; an unpinned one is shown as it answered.
TEST_F(NetListTest, AnAnswerInAPinnedComputersNameTakesOnlyWhatThePinAllows)
{
    StoreHost(u"AGENT1", u"127.0.0.11", 11, 0, u"12.5");  // named PC-AGENT1, release 7
    StoreHost(u"AGENT2", u"127.0.0.12", 11);             // stored without a key
    StoreHost(u"AGENT3", u"127.0.0.13", 11, 0, u"");     // pinned, no version reported yet
    CHostKeyStore keys;
    ASSERT_EQ(keys.Save(u"AGENT1", Fingerprint('a')), 0u);
    ASSERT_EQ(keys.Save(u"AGENT3", Fingerprint('c')), 0u);
    const char* spoof = R"("GroupName":"LAB","IP":"10.9.9.9","KVReleaseVersion":99,"KVVersion":"66.6","Url":"x"})";
    Answer((std::string(R"({"Name":"pc-agent1",)") + spoof).c_str(), u"127.0.0.99");
    Answer((std::string(R"({"Name":"PC-AGENT2",)") + spoof).c_str(), u"127.0.0.98");
    Answer((std::string(R"({"Name":"PC-AGENT3",)") + spoof).c_str(), u"127.0.0.97");
    JsonValue request = J(R"({"GroupName":"LAB"})");
    JsonValue lab = FetchList(1, 1, &request, 2);
    ASSERT_EQ(lab["Hosts"].size(), 3u) << JsonDumpUtf8(lab);
    EXPECT_EQ(lab["Hosts"][0], J(R"({"Name":"PC-AGENT2","GroupName":"LAB","IP":"127.0.0.98","KVReleaseVersion":99,"KVVersion":"66.6","Url":"x"})"));
    EXPECT_EQ(lab["Hosts"][1], J(R"({"Name":"PC-AGENT3","GroupName":"LAB","IP":"127.0.0.13"})"));
    EXPECT_EQ(lab["Hosts"][2], J(R"({"Name":"pc-agent1","GroupName":"LAB","IP":"127.0.0.11","KVReleaseVersion":7,"KVVersion":"12.5"})"));
}

}  // namespace
