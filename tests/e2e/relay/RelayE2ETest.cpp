// What a listener on the wire sees of the message centre: real processes on loopback
// (hvk-service, one hvk-agent, this program as the console) with a recording TCP relay on
// every link between them:
//
//   console -> relay 127.0.0.154:47604 -> service 127.0.0.150:47600
//   service -> relay 127.0.0.151:47602 (the computer's address) -> agent 127.0.0.152:47602
//   agent   -> relay 127.0.0.153:47600 (where the service's connections seem to come
//              from) -> service
//
// The console logs in, changes its password, adds the computer with its account, has the
// service check a share account and creates a task for the computer; none of the
// passwords nor the task's text may cross any relay in clear. A client that speaks the
// frame format in clear gets no frame back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "FrameFormat.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "RecordingRelay.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/SambaShare.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"

namespace {

namespace fs = std::filesystem;
using relaye2e::RecordingRelay;

constexpr char kServiceAddress[] = "127.0.0.150";
constexpr char kComputerAddress[] = "127.0.0.151";  // the agent as the service knows it
constexpr char kAgentAddress[] = "127.0.0.152";     // where the agent really listens
constexpr char kServerSeenAddress[] = "127.0.0.153";  // the service as the agent knows it
constexpr char kConsoleRelayAddress[] = "127.0.0.154";
constexpr char kConsoleSourceAddress[] = "127.0.0.155";
// Samba binds only to an address a network interface holds: loopback's own, on a port of
// this test's.
constexpr char kShareAddress[] = "127.0.0.1";
constexpr uint16_t kServicePort = 47600;
constexpr uint16_t kAnnouncePort = 47601;
constexpr uint16_t kAgentPort = 47602;
constexpr uint16_t kConsoleRelayPort = 47604;
constexpr uint16_t kSmbPort = 47606;
// Every wait ends on its event; this only bounds a failure, and a loaded machine has been
// seen to take over 30 s to start a service.
constexpr int kWaitMs = 120000;

constexpr char kNewConsolePassword[] = "Relay-Console-Pass-41";
constexpr char kAccountPassword[] = "Relay-Account-Pass-42";
constexpr char kSharePassword[] = "Relay-Share-Pass-43";
constexpr char kExecutorPassword[] = "Relay-Executor-Pass-44";
constexpr char kTaskSharePassword[] = "Relay-TaskShare-Pass-45";
constexpr char kTaskName[] = "Relay-Marker-Task-Nightly-46";
constexpr char kTaskPath[] = "\\\\relaynas46\\images";
constexpr char16_t kTaskId[] = u"4F1C2D3E-0000-4000-8000-00000000E2F6";

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

NETHOSTID Id(const std::u16string& text)
{
    NETHOSTID id{};
    for (size_t i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = text[i];
    }
    return id;
}

// text as UTF-16LE bytes (the centre's and the modules' own encoding).
std::string Utf16Bytes(const std::string& text)
{
    const std::u16string wide = W(text);
    std::string bytes;
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xff));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

bool HoldsInClear(const std::string& recorded, const std::string& text)
{
    return recorded.find(text) != std::string::npos || recorded.find(Utf16Bytes(text)) != std::string::npos;
}

// The name of the task the agent keeps in its "LOCAL.DB"; empty while it has none.
std::string AgentTaskName(const std::string& localDb)
{
    std::string name;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(localDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select name from task where task_id = ?", -1, &st, nullptr) == SQLITE_OK) {
            const std::string id = Utf16ToUtf8(kTaskId);
            sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
                name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return name;
}

// A program of the scenario: its output in a log file, ended with its whole group.
class Process : public hvktest::ChildProcess {
public:
    ~Process() override { Stop(SIGTERM, 15000, true); }
    bool StartLogged(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& logFile)
    {
        m_log = logFile;
        hvktest::ChildOptions options;
        options.outputFile = logFile;
        options.truncateOutput = true;
        options.inputPipe = false;
        options.ownProcessGroup = true;
        if (!Start(argv, env, options)) {
            return false;
        }
        return hvktest::WaitUntil([&] { return !Running() || Log().find("running;") != std::string::npos; },
                                  kWaitMs) &&
               Running();
    }
    std::string Log() const { return hvktest::ReadTextFile(m_log); }

private:
    std::string m_log;
};

class RelayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bin = fs::path(hvkos::ProgramFolder()).parent_path().string();
        ASSERT_FALSE(m_root.Path().empty());
        for (const char* file : {"hvk-service", "hvk-agent", "hvk-account", "NodeMgr.so", "HVKInit.so", "HVKDB.so",
                                 "HVKTaskCUI.so", "HVKTaskSvr.so", "HVKTaskAgent.so"}) {
            ASSERT_EQ(access((m_bin + "/" + file).c_str(), R_OK), 0) << file << " is not built";
        }
        StartService();
    }

    void TearDown() override
    {
        if (m_tasks) {
            m_builder->UnregisterFuncLocal(m_tasks);
            static_cast<IOVObject*>(m_tasks)->Release();
        }
        if (m_mgr) {
            m_mgr->Logout();
            m_mgr->UnInit();
            m_mgr->Release();
        }
        if (m_centre) {
            m_centre->Stop();
            m_centre->Release();
        }
        if (m_builder) {
            m_builder->Release();
        }
        if (m_init) {
            m_init->Release();
        }
        m_agent.reset();
        m_service.reset();
        for (auto* relay : {&m_consoleRelay, &m_agentRelay, &m_backRelay}) {
            relay->Stop();
        }
        std::remove((hvkos::ProgramFolder() + "/MgrConfig.ini").c_str());
    }

    std::string Folder(const std::string& name) const { return m_root.Path() + "/" + name; }

    // The service runs from a folder of its own whose "servercfg.txt" names its port and
    // the agents' port; its share check reaches SMB on the share's port.
    void StartService()
    {
        const std::string svcbin = Folder("svcbin");
        const std::string data = Folder("service");
        fs::create_directories(svcbin);
        fs::copy_file(m_bin + "/hvk-service", svcbin + "/hvk-service");
        fs::create_symlink(m_bin + "/libhvk_process.so", svcbin + "/libhvk_process.so");
        ASSERT_TRUE(hvktest::WriteTextFile(svcbin + "/servercfg.txt", "[net]\nPORT=" + std::to_string(kServicePort) +
                                                                         "\nClientPort=" +
                                                                         std::to_string(kAgentPort) + "\n"));
        ASSERT_TRUE(hvktest::WriteTextFile(
            hvktest::ProductFolder(data) + "/netwire.ini",
            std::string("[Adapter]\nName=lo\nAddress=") + kServiceAddress +
                "\n[Computer]\nName=HVK-RELAY-SERVER\nWorkgroup=SERVERS\n[Broadcast]\nAddress=127.255.255.255\nPort=" +
                std::to_string(kAnnouncePort) + "\n[Share]\nSmbPort=" + std::to_string(kSmbPort) + "\n"));
        m_service = std::make_unique<Process>();
        ASSERT_TRUE(m_service->StartLogged({svcbin + "/hvk-service"},
                                           {{"HVK_COMMON_APPDATA", data},
                                            {"HVK_MODULE_DIR", m_bin},
                                            {"HVK_NAMES_FILE", ""},
                                            {"HVK_NETWIRE_CONFIG", hvktest::ProductFolder(data) + "/netwire.ini"},
                                            {"HVK_MC_LISTEN_ADDRESS", kServiceAddress},
                                            {"HVK_MC_LISTEN_PORT", ""},
                                            {"HVK_MC_ROLE", ""},
                                            {"HVK_MC_DATA_FOLDER", ""}},
                                           Folder("service.log")))
            << m_service->Log();
    }

    // The agent believes itself at the computer's address (where the service reaches it
    // through the relay) but listens, and leaves, from an address of its own.
    void StartAgent()
    {
        m_agentSpec = hvktest::AgentSpec{Folder("agent"), kComputerAddress, "RELAYAGENT", "RELAY",
                                         "Windows 10 Pro", "13.0", "backup", kAccountPassword};
        ASSERT_TRUE(hvktest::PrepareAgent(m_agentSpec, kAnnouncePort, m_bin));
        auto env = hvktest::AgentEnvironment(m_agentSpec, kAgentPort, "", m_bin);
        env["HVK_MC_LISTEN_ADDRESS"] = kAgentAddress;
        m_agent = std::make_unique<Process>();
        ASSERT_TRUE(m_agent->StartLogged({m_bin + "/hvk-agent"}, env, Folder("agent.log"))) << m_agent->Log();
    }

    void StartRelays()
    {
        std::string why;
        ASSERT_TRUE(m_consoleRelay.Start(kConsoleRelayAddress, kConsoleRelayPort, kServiceAddress, kServicePort,
                                         kConsoleSourceAddress, why))
            << why;
        // The service's connections to the computer seem to come from kServerSeenAddress:
        // the agent's link back to the service goes there, into the third relay, which
        // hands it on from the computer's address.
        ASSERT_TRUE(m_agentRelay.Start(kComputerAddress, kAgentPort, kAgentAddress, kAgentPort, kServerSeenAddress,
                                       why))
            << why;
        ASSERT_TRUE(m_backRelay.Start(kServerSeenAddress, kServicePort, kServiceAddress, kServicePort,
                                      kComputerAddress, why))
            << why;
    }

    // This program is the console, logged in through the console relay. Its key and its
    // pin of the service's key (a new one each run) stay in its own folders.
    void ConnectConsole(const std::u16string& password)
    {
        ASSERT_TRUE(hvktest::MakePrivateFolders(Folder("console/config")));
        setenv("HVK_MODULE_DIR", m_bin.c_str(), 1);
        setenv("HVK_COMMON_APPDATA", Folder("console").c_str(), 1);
        setenv("XDG_CONFIG_HOME", Folder("console/config").c_str(), 1);
        setenv("HVK_MC_ROLE", "console", 1);
        unsetenv("HVK_MC_DATA_FOLDER");
        unsetenv("HVK_MC_LISTEN_PORT");
        unsetenv("HVK_NAMES_FILE");
        ASSERT_TRUE(hvktest::WriteTextFile(hvkos::ProgramFolder() + "/MgrConfig.ini",
                                           "[net]\nserverPort=" + std::to_string(kConsoleRelayPort) + "\n"));
        m_init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
        ASSERT_NE(m_init, nullptr);
        ASSERT_EQ(m_init->Init(u"relay_e2e_console.ini"), 0u);
        m_builder = m_init->GetNetBuilder();
        ASSERT_NE(m_builder, nullptr);
        m_centre = m_builder->GetMsgCenter();
        ASSERT_NE(m_centre, nullptr);
        m_mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
        ASSERT_NE(m_mgr, nullptr);
        ASSERT_EQ(m_mgr->Init(m_centre), 0u);
        ASSERT_EQ(m_mgr->Login(W(kConsoleRelayAddress).c_str(), 0, u"admin", password.c_str()), 0u);
        ASSERT_EQ(m_mgr->IsConnected(), 1);
        m_tasks = static_cast<IHVKTask*>(LoadImpWithArg(HVK_TASK_PROXY_MODULE, m_centre, "GetImp"));
        ASSERT_NE(m_tasks, nullptr);
        ASSERT_EQ(m_builder->RegisterFuncLocal(m_tasks), 0u);
    }

    std::u16string TaskDocument() const
    {
        JsonValue doc = JsonValue::object();
        doc["id"] = Utf16ToUtf8(kTaskId);
        doc["name"] = kTaskName;
        doc["description"] = "";
        doc["executorname"] = "backup";
        doc["executorpassword"] = kExecutorPassword;
        doc["source"] = {{"backuptype", 1}, {"backupsinglemachine", 0}, {"backupcontent", {"System", "Boot"}}};
        doc["storaage"] = {{"path", kTaskPath}, {"type", true}, {"name", "shareuser"},
                           {"password", kTaskSharePassword}};
        doc["scheme"] = {{"backuptype", 1}, {"scheme", JsonValue::array({{{"scheduletype", 6}}})}};
        doc["preserve"] = JsonValue::object();
        return JsonDump(doc);
    }

    // The agent's state of the task as the service reports it (it learns it over the
    // agent's link back): true once the computer holds version 1 and idles.
    bool ServiceSeesTaskIdle()
    {
        _tagTaskStausFilter filter{};
        filter.TaskID = Id(kTaskId);
        _tagHVK_TASK_STATUS states[4];
        uint32_t count = 4;
        uint64_t handle = 0;
        const RESULT64 r = m_tasks->GetFisrtTasksOnPC(&filter, states, &count, &handle);
        if (r == 0) {
            m_tasks->EndGetTasksOnPC(handle);
        }
        return (r == 0 || ResultKind(r) == KIND_NO_MORE) && count == 1 && states[0].u64Version == 1 &&
               states[0].u32Status == TASKSTATE_IDLE;
    }

    std::string m_bin;
    hvktest::TempFolder m_root{"hvk-relay-e2e-"};
    std::unique_ptr<Process> m_service, m_agent;
    hvktest::AgentSpec m_agentSpec;
    RecordingRelay m_consoleRelay, m_agentRelay, m_backRelay;
    IHVKInitImp* m_init = nullptr;
    INetBuilder* m_builder = nullptr;
    IMsgCenterImp* m_centre = nullptr;
    IUINodeMgr* m_mgr = nullptr;
    IHVKTask* m_tasks = nullptr;
};

TEST_F(RelayEndToEnd, NoSecretCrossesAnyLinkInClear)
{
    hvktest::SambaShare samba;
    std::string noSamba;
    const bool share = samba.Start(Folder("share"), kShareAddress, kSmbPort, kSharePassword, noSamba);
    if (!share) {
        std::fprintf(stderr, "share check over SMB not possible: %s\n", noSamba.c_str());
    }
    StartRelays();
    StartAgent();
    const std::u16string defaultPassword =
        hvkos::IniReadString(m_bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u"");
    ASSERT_FALSE(defaultPassword.empty());
    ConnectConsole(defaultPassword);
    ASSERT_EQ(m_mgr->ChangePassword(defaultPassword.c_str(), W(kNewConsolePassword).c_str()), 0u);

    // The computer is added with its account and becomes ready: the service reached the
    // agent through its relay, and the agent's check-ins reach the service through the other.
    char16_t id[40] = {};
    ASSERT_EQ(m_mgr->AddHost(W(kComputerAddress).c_str(), u"backup", W(kAccountPassword).c_str(), id), 0u)
        << m_agent->Log();
    const std::u16string agentId = id;
    ASSERT_FALSE(agentId.empty());
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            _HOST_INFO_DATA host{};
            return m_mgr->GetHostInfo(agentId.c_str(), &host) == 0 && host.netstate == HOST_STATE_NORMAL;
        },
        kWaitMs))
        << m_agent->Log();

    if (share) {
        using VerifyProc = RESULT64 (*)(const char16_t*, const char16_t*, const char16_t*);
        auto verify = reinterpret_cast<VerifyProc>(LoadProc("NodeMgr.dll", "VerfyShareAccount"));
        ASSERT_NE(verify, nullptr);
        const std::u16string path = u"\\\\" + W(kShareAddress) + u"\\backup";
        EXPECT_EQ(verify(path.c_str(), u"hvkshare", W(kSharePassword).c_str()), 0u);
    }

    // The task goes to the computer, which stores it and reports it idle.
    const std::u16string document = TaskDocument();
    const NETHOSTID target = Id(agentId);
    ASSERT_EQ(m_tasks->CreateTask(reinterpret_cast<const uint8_t*>(document.c_str()),
                                  static_cast<uint32_t>(document.size() * 2 + 2), &target, 1),
              0u);
    const std::string localDb = hvktest::ProductFolder(m_agentSpec.folder) + "/LOCAL.DB";
    EXPECT_TRUE(hvktest::WaitUntil([&] { return AgentTaskName(localDb) == kTaskName; }, kWaitMs)) << m_agent->Log();
    EXPECT_TRUE(hvktest::WaitUntil([&] { return ServiceSeesTaskIdle(); }, kWaitMs));

    // Every link ran through its relay.
    EXPECT_GT(m_consoleRelay.Connections(), 0);
    EXPECT_GT(m_agentRelay.Connections(), 0);
    EXPECT_GT(m_backRelay.Connections(), 0);

    m_mgr->Logout();
    for (auto* relay : {&m_consoleRelay, &m_agentRelay, &m_backRelay}) {
        relay->Stop();
    }
    struct Link {
        const char* name;
        std::string bytes;
    };
    const Link links[] = {{"console <-> service", m_consoleRelay.Recorded()},
                          {"service -> agent", m_agentRelay.Recorded()},
                          {"agent -> service", m_backRelay.Recorded()}};
    const std::string secrets[] = {Utf16ToUtf8(defaultPassword), kNewConsolePassword, kAccountPassword,
                                   kSharePassword, kExecutorPassword, kTaskSharePassword,
                                   kTaskName, kTaskPath, Utf16ToUtf8(agentId)};
    for (const Link& link : links) {
        EXPECT_FALSE(link.bytes.empty()) << link.name;
        for (const std::string& secret : secrets) {
            EXPECT_FALSE(HoldsInClear(link.bytes, secret)) << secret << " crossed " << link.name << " in clear";
        }
    }
}

// A client that speaks the frame format without TLS: its hello gets no frame back and the
// service closes the connection.
TEST_F(RelayEndToEnd, ClearTextClientIsRefused)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    timeval guard{kWaitMs / 1000, 0};  // a hang would block the test, not time it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kServicePort);
    inet_pton(AF_INET, kServiceAddress, &to.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    const std::string name = hvkmc::EncodeHelloName(u"CLEARTEXTCLIENT");
    hvkmc::FrameHeader header;
    header.kind = hvkmc::FRAME_HELLO;
    header.length = static_cast<uint32_t>(name.size());
    uint8_t head[hvkmc::kHeaderBytes];
    hvkmc::EncodeHeader(header, head);
    std::string frame(reinterpret_cast<const char*>(head), sizeof head);
    frame += name;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));

    std::string answer;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
    }
    const int error = got < 0 ? errno : 0;
    close(fd);
    // Closed (an orderly end or a reset), not left waiting.
    EXPECT_TRUE(got == 0 || error == ECONNRESET) << "recv error " << error;
    // At most a TLS alert, never a frame of the centre.
    EXPECT_EQ(answer.find("HVKM"), std::string::npos);
    EXPECT_LT(answer.size(), hvkmc::kHeaderBytes);
    EXPECT_TRUE(m_service->Running());
}

}  // namespace
