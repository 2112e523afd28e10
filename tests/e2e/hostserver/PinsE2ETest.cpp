// Keys of managed computers at a running hvk-service: a real hvk-agent is added by a test
// console, which pins the agent's key; the cases then show who may use the agent's name.
// The service's "servercfg.txt" names another port than the one its centre listens on, so
// every case also shows that agents are told the port the centre listens on.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "KstString.h"
#include "ServicePeers.h"
#include "common/NodeMsg.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

using namespace hse2e;

namespace {

namespace fs = std::filesystem;

// Addresses and ports of this program alone.
constexpr uint16_t kAnnouncePort = 49708;
constexpr uint16_t kAgentPort = 49709;
constexpr uint16_t kFilePort = 49701;  // what "servercfg.txt" says; nothing listens there
constexpr uint16_t kFirstServicePort = 49711;
const char* const kAgentAddress = "127.0.0.71";
const char* const kStrangerAddress = "127.0.0.72";
const char* const kTwinAddresses[] = {"127.0.0.73", "127.0.0.74"};
// Every wait ends on its event; this only bounds a failure, and a loaded machine has been
// seen to take over 30 s to start a service.
constexpr int kWaitMs = 120000;

// A peer's module-5 handler that answers the account check and counts what reached it.
class AgentStandIn : public IFuncLocalImp {
public:
    AgentStandIn() : IFuncLocalImp(5) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_calls;
        }
        if (type == NODEMSG_VERIFY_ACCOUNT && reply && replyBytes) {
            const std::u16string text = u"{\"ErrorCode\":0}";
            *replyBytes = std::min<uint32_t>(*replyBytes, static_cast<uint32_t>(text.size() * 2));
            std::memcpy(reply, text.data(), *replyBytes);
        }
        return 0;
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    int m_calls = 0;
};

class PinsE2E;

struct PinCase {
    const char* name;
    std::function<void(PinsE2E&)> run;
};

void PrintTo(const PinCase& c, std::ostream* out) { *out << c.name; }

// The system of every case: the service, the agent it added, and a console logged in. The
// helpers are public: the cases are functions of the table below.
class PinsE2E : public ::testing::TestWithParam<PinCase> {
public:
    void SetUp() override
    {
        m_root = hvktest::MakeTempFolder("h7-pins-e2e-");
        ASSERT_FALSE(m_root.empty());
        ServiceOptions options;
        options.announcePort = kAnnouncePort;
        options.firstListenPort = kFirstServicePort;
        options.filePort = kFilePort;
        m_service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(m_service->Started()) << "hvk-service did not start; folder " << m_service->Folder();
        ASSERT_NE(m_service->Port(), kFilePort);

        m_spec = {m_root + "/agent", kAgentAddress, "PINAGENT", "PINS", "Windows 10 Pro", "13.0",
                  "backup", "Pin-Pass-1"};
        ASSERT_TRUE(hvktest::PrepareAgent(m_spec, kAnnouncePort, hvkos::ProgramFolder()));
        ASSERT_TRUE(StartAgent());
        ConnectConsole();

        JsonValue added = AddAgent();
        ASSERT_EQ(Code(added), 0u) << JsonDumpUtf8(added);
        m_agentId = Utf8ToUtf16(added.value("id", std::string()));
        ASSERT_FALSE(m_agentId.empty());
        ASSERT_TRUE(WaitOnline(true)) << "the agent did not reach the service";
        m_agentKey = StoredKey();
        ASSERT_EQ(m_agentKey.size(), 64u) << "the add pinned no key";
    }

    void TearDown() override
    {
        m_console.reset();
        if (m_notices)
            m_notices->Release();
        m_agent.Stop(SIGTERM, 10000, true);
        m_service.reset();
        if (!hvktest::KeepTestFolders())
            hvktest::RemoveFolder(m_root);
    }

    std::string AgentFolder() const { return hvktest::ProductFolder(m_spec.folder); }

    bool StartAgent()
    {
        hvktest::ChildOptions options;
        options.outputFile = m_spec.folder + "/agent.log";
        options.inputPipe = false;
        options.ownProcessGroup = true;
        const size_t before = Runs();
        if (!m_agent.Start({hvkos::ProgramFolder() + "/hvk-agent"},
                           hvktest::AgentEnvironment(m_spec, kAgentPort, "", hvkos::ProgramFolder()), options))
            return false;
        return hvktest::WaitUntil([&] { return Runs() > before || !m_agent.Running(); }, kWaitMs) &&
               m_agent.Running();
    }
    // "running;" lines in the agent's log: one a start.
    size_t Runs()
    {
        const std::string text = hvktest::ReadTextFile(m_spec.folder + "/agent.log");
        size_t count = 0;
        for (size_t at = text.find("running;"); at != std::string::npos; at = text.find("running;", at + 1))
            ++count;
        return count;
    }
    void StopAgent() { m_agent.Stop(SIGTERM, 10000, true); }

    void ConnectConsole()
    {
        m_console.reset();
        if (!m_notices)
            m_notices = new NoticeSink();
        m_console = std::make_unique<Peer>(hvkmc::CenterRole::Console, "127.0.0.1", false, m_notices);
        ASSERT_TRUE(m_console->Ready());
        ASSERT_EQ(m_console->Connect(m_service->Port(), m_consoleConn), 0u);
        JsonValue login = JsonValue::object();
        login["user"] = "admin";
        login["password"] = JsonFromWide(hvkos::IniReadString(hvkos::ProgramFolder() + "/HVKDB.ini",
                                                              u"ConsoleAccount", u"DefaultPassword", u""));
        login["consoleId"] = "PINSCONSOLE";
        ASSERT_EQ(Code(Console(NODEMSG_CONSOLE_LOGIN, login)), 0u);
    }
    JsonValue Console(uint32_t type, const JsonValue& request)
    {
        JsonValue reply;
        m_console->Send(m_consoleConn, type, &request, reply);
        return reply;
    }
    JsonValue AddAgent()
    {
        JsonValue add = JsonValue::object();
        add["ip"] = kAgentAddress;
        add["port"] = kAgentPort;
        add["user"] = m_spec.account;
        add["password"] = m_spec.password;
        return Console(NODEMSG_UI_ADD_HOSTS, add);
    }
    // The account check the service sends to the peer named by the computer's id: 0 only
    // when that peer is the real agent (it checks the account on its computer).
    uint64_t CheckAccount()
    {
        JsonValue request = JsonValue::object();
        request["HostId"] = JsonFromWide(m_agentId);
        request["UserName"] = m_spec.account;
        request["Password"] = m_spec.password;
        return Code(Console(NODEMSG_SET_HOST_ACCOUNT, request));
    }
    // Whether the service counts the computer connected (its host query says 4 while not).
    bool Online()
    {
        JsonValue q = JsonValue::object();
        q["HostId"] = JsonFromWide(m_agentId);
        JsonValue host = Console(NODEMSG_QUERY_HOST_INFO, q);
        return Code(host) == 0 && host.value("netstate", 4) != 4;
    }
    bool WaitOnline(bool online)
    {
        return hvktest::WaitUntil([&] { return Online() == online; }, kWaitMs, 200);
    }
    // The key the service keeps for the agent ("" when none).
    std::string StoredKey()
    {
        dbtest::RawDb raw(m_service->DataFolder() + "/HVK.DB");
        const std::string id = Utf16ToUtf8(m_agentId);
        for (const std::string& row : raw.Rows("select StationID, Fingerprint from StationKey"))
            if (row.rfind(id + "|", 0) == 0)
                return row.substr(id.size() + 1);
        return std::string();
    }
    // A folder with the agent's id (and, with keepKey, its key) for a peer of the test.
    std::string PeerFolder(const std::string& name, bool keepKey)
    {
        const std::string folder = m_root + "/" + name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        if (keepKey) {
            for (const auto& entry : fs::directory_iterator(AgentFolder()))
                if (entry.is_regular_file())
                    fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
        } else {
            hvktest::WriteTextFile(folder + "/HostId.ini", "[Host]\nId=" + Utf16ToUtf8(m_agentId) + "\n");
        }
        return folder;
    }

    std::string m_root;
    std::unique_ptr<ServiceProcess> m_service;
    hvktest::AgentSpec m_spec;
    hvktest::ChildProcess m_agent;
    std::unique_ptr<Peer> m_console;
    NoticeSink* m_notices = nullptr;
    uint64_t m_consoleConn = 0;
    std::u16string m_agentId;
    std::string m_agentKey;
};

// A peer of the test under the agent's id, with a handler that counts what reaches it.
struct NamedPeer {
    NamedPeer(const char* address, const std::string& folder)
        : handler(new AgentStandIn()), peer(hvkmc::CenterRole::Agent, address, false, handler, folder)
    {
    }
    ~NamedPeer() { handler->Release(); }
    bool Connected()
    {
        NETHOSTID id{};
        return connection != 0 && peer.Centre()->CheckConnection(connection, &id) == 0;
    }
    AgentStandIn* handler;
    Peer peer;
    uint64_t connection = 0;
};

TEST_P(PinsE2E, Case)
{
    GetParam().run(*this);
}

void RefuseAStrangerWithTheAgentsName(PinsE2E& t)
{
    NamedPeer stranger(kStrangerAddress, t.PeerFolder("stranger", false));
    ASSERT_TRUE(stranger.peer.Ready());
    EXPECT_NE(stranger.peer.Connect(t.m_service->Port(), stranger.connection), 0u)
        << "a fresh key under a pinned name is refused at the hello";
    // The real agent keeps its link and gets what the service sends to its name.
    EXPECT_EQ(t.CheckAccount(), 0u);
    EXPECT_TRUE(t.WaitOnline(true));
    EXPECT_EQ(stranger.handler->Calls(), 0);
}

void LetTheAgentsOwnKeyReplaceItsLink(PinsE2E& t)
{
    t.StopAgent();
    ASSERT_TRUE(t.WaitOnline(false));
    NamedPeer first(kTwinAddresses[0], t.PeerFolder("first", true));
    NamedPeer second(kTwinAddresses[1], t.PeerFolder("second", true));
    ASSERT_TRUE(first.peer.Ready());
    ASSERT_TRUE(second.peer.Ready());
    ASSERT_EQ(first.peer.Connect(t.m_service->Port(), first.connection), 0u);
    ASSERT_TRUE(t.WaitOnline(true));
    ASSERT_EQ(second.peer.Connect(t.m_service->Port(), second.connection), 0u);
    EXPECT_TRUE(hvktest::WaitUntil([&] { return !first.Connected(); }, kWaitMs))
        << "the second connection with the same key replaces the first";
    EXPECT_TRUE(second.Connected());
    EXPECT_EQ(t.CheckAccount(), 0u);
    EXPECT_EQ(second.handler->Calls(), 1);
    EXPECT_EQ(first.handler->Calls(), 0);
}

void ReAddAnAgentThatLostItsKey(PinsE2E& t)
{
    t.StopAgent();
    ASSERT_TRUE(t.WaitOnline(false));
    // Everything of its identity but its id goes: the agent makes a new key at its start.
    const std::string folder = t.AgentFolder();
    size_t removed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name.find(".key") != std::string::npos ||
                                        name.find(".pem") != std::string::npos ||
                                        name.find(".crt") != std::string::npos)) {
            fs::remove(entry.path());
            ++removed;
        }
    }
    ASSERT_GT(removed, 0u) << "no key files found in " << folder;
    ASSERT_TRUE(t.StartAgent());
    JsonValue added = t.AddAgent();
    ASSERT_EQ(Code(added), 0u) << JsonDumpUtf8(added);
    EXPECT_EQ(added.value("id", std::string()), Utf16ToUtf8(t.m_agentId));
    const std::string newKey = t.StoredKey();
    EXPECT_EQ(newKey.size(), 64u);
    EXPECT_NE(newKey, t.m_agentKey);
    EXPECT_TRUE(t.WaitOnline(true));
    EXPECT_TRUE(hvktest::WaitUntil([&] { return t.CheckAccount() == 0; }, kWaitMs, 500));
}

void PinALegacyComputerAtItsFirstCheckIn(PinsE2E& t)
{
    // The computer as a service stored it before keys were pinned.
    t.m_service->Stop();
    {
        dbtest::RawDb raw(t.m_service->DataFolder() + "/HVK.DB");
        ASSERT_TRUE(raw.Exec("delete from StationKey"));
    }
    ASSERT_EQ(t.StoredKey(), "");
    ASSERT_TRUE(t.m_service->Restart());
    t.ConnectConsole();
    // The agent comes back by itself and checks in: that pins the key it holds.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return t.StoredKey() == t.m_agentKey; }, kWaitMs, 200));
    NamedPeer stranger(kStrangerAddress, t.PeerFolder("stranger", false));
    ASSERT_TRUE(stranger.peer.Ready());
    EXPECT_NE(stranger.peer.Connect(t.m_service->Port(), stranger.connection), 0u);
    EXPECT_EQ(t.CheckAccount(), 0u);
}

void TellTheListeningPort(PinsE2E& t)
{
    const int64_t told =
        hvkos::IniReadInt(t.AgentFolder() + "/ServerInfo.ini", u"Server", u"serverPort", 0);
    EXPECT_EQ(told, t.m_service->Port());
    EXPECT_NE(told, kFilePort);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PinsE2E,
    ::testing::Values(PinCase{"StrangerWithTheAgentsIdIsRefused", RefuseAStrangerWithTheAgentsName},
                      PinCase{"SecondLinkWithTheAgentsKeyReplacesTheFirst", LetTheAgentsOwnKeyReplaceItsLink},
                      PinCase{"AgentThatLostItsKeyIsAddedAgain", ReAddAnAgentThatLostItsKey},
                      PinCase{"LegacyComputerIsPinnedByItsFirstCheckIn", PinALegacyComputerAtItsFirstCheckIn},
                      PinCase{"AgentsAreToldTheListeningPort", TellTheListeningPort}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

}  // namespace
