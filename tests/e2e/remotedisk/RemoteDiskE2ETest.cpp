// The remote disk module and the lease tokens on loopback: hvk-service, two hvk-agents
// (computers of their own, added through the console facade) and this program as the
// console, as a program of each managed computer and as the impostors.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "KstString.h"
#include "ModuleBinding.h"
#include "RemoteDiskPeer.h"
#include "SystemFixture.h"
#include "TokenTestSupport.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"
#include "interfaces/IUIRemoteDiskMgr.h"

using namespace rde2e;
using hvktest::WaitUntil;

namespace {

const char kServiceAddress[] = "127.0.3.1";
const char kConsoleAddress[] = "127.0.3.2";
const char* const kAgentAddresses[2] = {"127.0.3.11", "127.0.3.12"};
const char* const kAgentNames[2] = {"DISKAGENT11", "DISKAGENT12"};
constexpr uint16_t kFirstServicePort = 52200;  // the agents listen one above, the LAN announcement two
const char kTickMs[] = "500";

// This program runs from a folder of its own below the build's programs and modules.
std::string BuildBinFolder() { return std::filesystem::path(hvkos::ProgramFolder()).parent_path().string(); }

// "C:\…" of a folder of this file system (C is "/").
std::u16string OnC(const std::string& local)
{
    std::u16string path = u"C:" + Utf8ToUtf16(local);
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    return path;
}

class RemoteDiskEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_fixture.Path().empty());
        ASSERT_TRUE(rdtest::WriteStandardFixture(m_fixture.Path()));
    }
    void TearDown() override
    {
        if (m_disks) m_disks->Release();
        if (m_mgr) {
            m_mgr->Logout();
            m_mgr->UnInit();
            m_mgr->Release();
        }
        if (m_centre) {
            m_centre->Stop();
            m_centre->Release();
        }
        if (m_builder) m_builder->Release();
        if (m_init) m_init->Release();
        m_system.reset();
    }

    std::string ServiceProduct() const { return hvktest::ProductFolder(m_system->ServiceDataFolder()); }
    std::string AgentProduct(int i) const { return hvktest::ProductFolder(m_system->AgentDataFolder(i)); }
    uint16_t AgentPort() const { return static_cast<uint16_t>(m_system->ServicePort() + 1); }

    // The service with its token tick shortened; agent 0 reads its disks from the fixture
    // tree, agent 1 from this computer.
    void StartSystem()
    {
        hvktest::ConsoleSystemOptions options;
        options.tag = "hvk-rd-e2e";
        options.serviceAddress = kServiceAddress;
        options.consoleAddress = kConsoleAddress;
        options.firstPort = kFirstServicePort;
        options.programFolder = m_bin;
        options.serviceEnvironment = {{"HVK_TOKEN_TICK_MS", kTickMs}};
        for (int i = 0; i < 2; ++i) {
            hvktest::ConsoleAgent agent;
            agent.name = kAgentNames[i];
            agent.address = kAgentAddresses[i];
            agent.workgroup = "DISKS";
            agent.environment = {{"HVK_REMOTEDISK_ROOT", i == 0 ? m_fixture.Path() : ""}};
            options.agents.push_back(agent);
        }
        m_system = std::make_unique<hvktest::ConsoleSystem>(options);
        std::string why;
        ASSERT_TRUE(m_system->Start(why)) << why;
    }

    // This program is the console: it logs in and adds both computers.
    void ConnectConsole()
    {
        m_init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
        ASSERT_NE(m_init, nullptr);
        ASSERT_EQ(m_init->Init(u"remotedisk_e2e_console.ini"), 0u);
        m_builder = m_init->GetNetBuilder();
        ASSERT_NE(m_builder, nullptr);
        m_centre = m_builder->GetMsgCenter();
        ASSERT_NE(m_centre, nullptr);
        m_mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
        ASSERT_NE(m_mgr, nullptr);
        ASSERT_EQ(m_mgr->Init(m_centre), 0u);
        ASSERT_EQ(m_mgr->Login(Utf8ToUtf16(kServiceAddress).c_str(), 0, m_system->AdminUser().c_str(),
                               m_system->AdminPassword().c_str()),
                  0u)
            << m_system->ServiceLog();
        m_disks = static_cast<IUIRemoteDiskMgr*>(LoadImpWithArg(HVK_REMOTE_DISK_MODULE, m_centre, "GetRemoteDiskUIImp"));
        ASSERT_NE(m_disks, nullptr);
        std::string why;
        ASSERT_TRUE(m_system->JoinAgents(m_mgr, why)) << why;
        for (int i = 0; i < 2; ++i) m_ids[i] = m_system->AgentIds()[i];
    }

    // One operation of the console: its result and its reply (null when none came).
    using Operation = RESULT64 (IUIRemoteDiskMgr::*)(IJBuilder*, IJBuilder**);
    RESULT64 Ask(Operation op, int agent, JsonValue request, JsonValue& reply)
    {
        request["HostId"] = JsonFromWide(m_ids[agent]);
        IJBuilder doc;
        JsonAssign(doc.Root(), request);
        IJBuilder* answer = nullptr;
        const RESULT64 r = (m_disks->*op)(&doc, &answer);
        reply = answer ? answer->Value() : JsonValue();
        if (answer) answer->Release();
        return r;
    }

    const std::string m_bin = BuildBinFolder();
    // The programs and modules are read from m_bin, the console's modules too.
    hvktest::EnvironmentScope m_moduleDir{"HVK_MODULE_DIR", m_bin};
    hvktest::TempFolder m_fixture{"hvk-rd-e2e-fixture-"};
    std::unique_ptr<hvktest::ConsoleSystem> m_system;
    std::u16string m_ids[2];
    IHVKInitImp* m_init = nullptr;
    INetBuilder* m_builder = nullptr;
    IMsgCenterImp* m_centre = nullptr;
    IUINodeMgr* m_mgr = nullptr;
    IUIRemoteDiskMgr* m_disks = nullptr;
};

}  // namespace

TEST_F(RemoteDiskEndToEnd, DisksFoldersAndTokensThroughTheService)
{
    ASSERT_NO_FATAL_FAILURE(StartSystem());
    ASSERT_NO_FATAL_FAILURE(ConnectConsole());

    // ---- The console lists agent 1's disks (its fixture tree) through the service.
    JsonValue reply;
    ASSERT_EQ(Ask(&IUIRemoteDiskMgr::RefreshDisks, 0, JsonValue::object(), reply), 0u) << reply;
    ASSERT_EQ(Ask(&IUIRemoteDiskMgr::GetDiskCount, 0, JsonValue::object(), reply), 0u);
    EXPECT_EQ(reply["DisksNum"], 2);
    ASSERT_EQ(Ask(&IUIRemoteDiskMgr::GetDisks, 0, {{"DiskCount", 2}, {"GetSnapshotStatus", true}}, reply), 0u);
    ASSERT_EQ(reply["KV_DISKINFO"].size(), 2u);
    EXPECT_EQ(reply["KV_DISKINFO"][1]["u32SectorSize"], 4096);
    ASSERT_EQ(Ask(&IUIRemoteDiskMgr::GetPartitionCount, 0, {{"DiskIndex", 0}}, reply), 0u);
    EXPECT_EQ(reply["PartitionNum"], 2);
    ASSERT_EQ(Ask(&IUIRemoteDiskMgr::GetPartitions, 0,
                  {{"DiskIndex", 0}, {"PartitionNum", 100}, {"GetSnapshotStatus", true}}, reply),
              0u);
    ASSERT_EQ(reply["KV_PARTITIONINFO"].size(), 2u);
    EXPECT_EQ(reply["KV_PARTITIONINFO"][0]["Driver"], 'D');
    EXPECT_EQ(reply["KV_PARTITIONINFO"][1]["Driver"], 'C');
    // Agent 2 answers from this computer's own disks, whatever they are.
    EXPECT_EQ(Ask(&IUIRemoteDiskMgr::GetDiskCount, 1, JsonValue::object(), reply), 0u);
    EXPECT_TRUE(reply.contains("DisksNum")) << reply;

    // ---- A folder of 250 entries in three pages.
    hvktest::TempFolder tree("hvk-rd-e2e-tree-");
    std::set<std::string> names;
    for (int i = 0; i < 250; ++i) {
        const std::string name = "entry-" + std::to_string(i) + (i % 10 == 0 ? "" : ".dat");
        ASSERT_TRUE(i % 10 == 0 ? hvktest::MakePrivateFolders(tree.File(name))
                                : hvktest::WriteTextFile(tree.File(name), "data"));
        names.insert(name);
    }
    const JsonValue path = JsonFromWide(OnC(tree.Path()));
    Ask(&IUIRemoteDiskMgr::FindFirst, 0, {{"Path", path}, {"Filter", "*.*"}, {"FindNum", 100}}, reply);
    ASSERT_EQ(reply["ErrorCode"], 0) << reply;
    const uint32_t handle = reply["Handle"].get<uint32_t>();
    ASSERT_NE(handle, 0u);
    std::vector<JsonValue> pages = {reply};
    for (int i = 0; i < 2; ++i) {
        Ask(&IUIRemoteDiskMgr::FindNext, 0, {{"Path", path}, {"Handle", handle}, {"FindNum", 100}}, reply);
        pages.push_back(reply);
    }
    std::set<std::string> seen;
    const int sizes[] = {100, 100, 50};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(pages[p]["FindNum"], sizes[p]);
        EXPECT_EQ(pages[p]["ErrorCode"], p == 2 ? REMOTEDISK_END_OF_LISTING : 0u);
        for (const JsonValue& e : pages[p]["KV_FIND_DATA"]) {
            seen.insert(e["FileName"].get<std::string>());
            EXPECT_EQ(e["FileAttributes"], e["FileName"].get<std::string>().find('.') == std::string::npos ? 0x10 : 0x80);
        }
    }
    EXPECT_EQ(seen, names);
    EXPECT_EQ(Ask(&IUIRemoteDiskMgr::FindClose, 0, {{"Handle", handle}, {"Path", path}}, reply), 0u);

    // A page larger than the console's first reply room: the room grows and the page comes.
    hvktest::TempFolder wide("hvk-rd-e2e-wide-");
    for (int i = 0; i < 250; ++i) {
        ASSERT_TRUE(hvktest::WriteTextFile(wide.File(std::to_string(1000 + i) + std::string(200, 'w')), ""));
    }
    Ask(&IUIRemoteDiskMgr::FindFirst, 0, {{"Path", JsonFromWide(OnC(wide.Path()))}, {"FindNum", 1000}}, reply);
    EXPECT_EQ(reply["FindNum"], 250);
    EXPECT_EQ(reply["ErrorCode"], REMOTEDISK_END_OF_LISTING);
    EXPECT_GT(JsonDump(reply).size() * 2, 64u * 1024);
    Ask(&IUIRemoteDiskMgr::FindClose, 0, {{"Handle", reply["Handle"]}}, reply);

    // ---- Refused: agent 2's id sent to agent 1 (by a peer that holds the service's key and
    // id, from the service's address: agent 1 takes it for its server).
    {
        Peer server(hvkmc::CenterRole::Server, kServiceAddress, ServiceProduct());
        ASSERT_TRUE(server.Ready());
        ASSERT_EQ(server.Connect(kAgentAddresses[0], AgentPort()), 0u);
        EXPECT_EQ(server.RemoteDisk(REMOTEDISK_GET_DISK_COUNT, {{"HostId", JsonFromWide(m_ids[1])}}, reply),
                  0x1fb0002u);
        EXPECT_EQ(reply, JsonValue({{"ErrorCode", 0x1fb0002u}}));
        EXPECT_EQ(server.RemoteDisk(REMOTEDISK_GET_DISK_COUNT, {{"HostId", JsonFromWide(m_ids[0])}}, reply), 0u);
        EXPECT_EQ(reply["DisksNum"], 2) << "its own id is answered";
    }
    // A module-103 request to an agent from a peer other than its server.
    {
        Peer console(hvkmc::CenterRole::Console, kAgentAddresses[0]);
        ASSERT_TRUE(console.Ready());
        ASSERT_EQ(console.Connect(kAgentAddresses[0], AgentPort()), 0u);
        EXPECT_EQ(console.RemoteDisk(REMOTEDISK_GET_DISK_COUNT, {{"HostId", JsonFromWide(m_ids[0])}}, reply),
                  0x1fa0005u);
        EXPECT_EQ(reply, JsonValue({{"ErrorCode", 0x1fa0005u}}));
    }

    // ---- Lease tokens: a program on each computer.
    Peer program1(hvkmc::CenterRole::Agent, kAgentAddresses[0]);
    Peer program2(hvkmc::CenterRole::Agent, kAgentAddresses[1]);
    ASSERT_TRUE(program1.Ready() && program2.Ready());
    ASSERT_EQ(program1.Connect(kAgentAddresses[0], AgentPort()), 0u);
    ASSERT_EQ(program2.Connect(kAgentAddresses[1], AgentPort()), 0u);
    int32_t answer = 0;
    ASSERT_EQ(program1.Token(tokentest::LocalRequest(0, u"T"), 0, answer), 0u);
    EXPECT_EQ(answer, 1) << m_system->ServiceLog();
    ASSERT_EQ(program2.Token(tokentest::LocalRequest(0, u"t"), 0, answer), 0u);
    EXPECT_EQ(answer, 0) << "the same token, agent 1's";
    ASSERT_EQ(program1.Token(tokentest::LocalRequest(1, u"T"), 1, answer), 0u);
    EXPECT_EQ(answer, 1) << "kept active by its owner";

    // A relay request and a forged token request from a peer holding agent 2's key and id:
    // the service takes it for agent 2 (its own link gives way to it for a while).
    {
        Peer agent2(hvkmc::CenterRole::Agent, kAgentAddresses[1], AgentProduct(1));
        ASSERT_TRUE(agent2.Ready());
        // Agent 2's own link comes back and pushes this one out: try until one is answered.
        RESULT64 relay = 0, forged = 0;
        answer = Peer::kUntouched;
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (agent2.Connect(kServiceAddress, m_system->ServicePort()) != 0) return false;
                relay = agent2.RemoteDisk(REMOTEDISK_GET_DISK_COUNT, {{"HostId", JsonFromWide(m_ids[0])}}, reply);
                forged = agent2.Token(tokentest::ForwardedRequest(2, m_ids[0], u"T"), 2, answer);
                return ResultKind(relay) == 5 && forged == 0;
            },
            30000, 200));
        EXPECT_EQ(relay, 0x1f70005u) << "an agent is no logged-in console";
        EXPECT_EQ(answer, 0) << "agent 1's token is not closed on agent 2's connection";
    }
    ASSERT_TRUE(WaitUntil([&] { return program1.Token(tokentest::LocalRequest(1, u"T"), 1, answer) == 0 && answer == 1; },
                          10000))
        << "still agent 1's: " << answer;

    // Agent 1's program stops keeping it alive: eleven ticks later agent 2's take succeeds.
    ASSERT_TRUE(WaitUntil(
        [&] { return program2.Token(tokentest::LocalRequest(0, u"t"), 0, answer) == 0 && answer == 1; }, 30000, 250))
        << answer << "\n" << m_system->ServiceLog();
    ASSERT_EQ(program1.Token(tokentest::LocalRequest(0, u"T"), 0, answer), 0u);
    EXPECT_EQ(answer, 0) << "now agent 2's";

    // With the service stopped, the agent answers -1.
    m_system->StopService();
    ASSERT_TRUE(WaitUntil(
        [&] { return program1.Token(tokentest::LocalRequest(0, u"T"), 0, answer) == 0 && answer == -1; }, 20000));
}
