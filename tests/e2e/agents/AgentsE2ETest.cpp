// The whole system on loopback: hvk-service (server role of NodeMgr, HVK.DB, the share
// check), three hvk-agent processes (agent role of NodeMgr, each a computer of its own with
// a backup program stand-in) and this program as the console (the console facade of
// NodeMgr over the real message centre; only the log proxy is the capturing stand-in, so
// that the operation-log records can be read back). The steps run in order and build on
// each other.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "AgentSystem.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"

using namespace agente2e;
namespace fs = std::filesystem;

namespace {

// The service and agent ports are taken from this range: 45700/45698 first, the next pair
// 20 higher when a port is held (they lie in the system's ephemeral range, so an outgoing
// connection of any program may hold one for a while).
constexpr uint16_t kFirstServicePort = 45700;
// With 8 attempts the service port runs from 45700 up to 45840 and the agent port, 2 lower, from
// 45698 up to 45838.
constexpr int kPortAttempts = 8;
// Odd, while the tried service and agent ports are even, so it lies between 45698 and 45700
// without ever clashing with a pair.
constexpr uint16_t kAnnouncePort = 45699;
constexpr uint16_t kSmbPort = 45445;
constexpr const char* kSharePassword = "Share-E2E1";
// Every wait ends on its event; this only bounds a failure, and a loaded machine has been
// seen to take over 30 s to start a service.
constexpr int kWaitMs = 120000;

// Reads a fixed-width UTF-16 field up to its first NUL or, when it is filled to the last unit, up
// to units. The bound matters because a full field has no terminator to stop at.
std::string Text(const char16_t* field, size_t units)
{
    size_t n = 0;
    while (n < units && field[n] != 0) {
        ++n;
    }
    return Utf16ToUtf8(std::u16string(field, n));
}

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// The log proxy's stand-in hands out this object: every record the console writes.
class CapturingLog : public IHVKLog {
public:
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return MakeResult(__LINE__, KIND_FAILED);
    }
    RESULT64 RecordLog(const void* pLog, uint32_t bytes) override
    {
        JsonValue record;
        // The last two bytes, one UTF-16 unit, are kept out of the parse. The size test has to
        // come first: with bytes = 1 the unsigned subtraction would wrap to 4294967295.
        if (pLog == nullptr || bytes < 2 || !JsonParseBytes(record, pLog, bytes - 2)) {
            return MakeResult(__LINE__, KIND_BAD_ARGUMENT);
        }
        // Taken only after the parse, so a bad record is turned away without locking. It keeps an
        // append from running into the copy that Records makes.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(record);
        return 0;
    }
    RESULT64 GetFirstLogs(uint64_t*, _tagHVK_LOG_ITEM*, uint32_t*, const _tagHVK_LOG_FILTER*) override { return 1; }
    RESULT64 GetNextLogs(uint64_t, _tagHVK_LOG_ITEM*, uint32_t*) override { return 1; }
    RESULT64 EndGet(uint64_t) override { return 1; }
    RESULT64 GetLogDetail(uint64_t, void*, uint32_t*) override { return 1; }
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER*) override { return 1; }

    // Hands out a copy made under the lock, so Step10 can walk the records while the console may
    // still write more.
    std::vector<JsonValue> Records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

private:
    std::mutex m_mutex;
    std::vector<JsonValue> m_records;
};

// One system for the whole program.
class AgentSystem : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    bool StartAgent(size_t index);
    // The agent's own file with its binding to a server. The steps read it from disk to check what
    // the computer itself has stored, independently of what the console reports.
    std::string ServerInfoPath(size_t index) const
    {
        return ProductFolder(agents[index].folder) + "/ServerInfo.ini";
    }

    std::string missing;  // a program or module that is not built: the scenario is skipped
    std::string broken;   // why the system could not start: every step fails
    std::unique_ptr<hvktest::TempFolder> root;
    std::string bin;
    std::string namesFile;
    std::u16string consolePassword;
    Process service;
    std::vector<AgentSpec> agents;
    // Parallel to agents: entry i runs the computer agents[i], and StartAgent uses one index for
    // both.
    std::vector<std::unique_ptr<Process>> agentProcesses;
    SambaShare samba;
    // Filled when Samba could not be started; Step07 then leaves out its SMB half while the other
    // steps run as usual.
    std::string sambaMissing;

    // These pointers stay null until SetUp reaches them. TearDown tests each one, so a setup that
    // stopped halfway can still be taken down.
    IHVKInitImp* init = nullptr;
    INetBuilder* builder = nullptr;
    IMsgCenterImp* centre = nullptr;
    IUINodeMgr* mgr = nullptr;
    CapturingLog* log = nullptr;
    using InstallProc = void (*)(void*);
    // Kept after SetUp because TearDown calls it once more, with null, to take the capturing log
    // out again.
    InstallProc installLog = nullptr;

    // The pair of the last attempt, so after a successful start the ports the service really uses.
    // Agents, console and command line tool get their ports from here.
    uint16_t servicePort = 0;
    uint16_t agentPort = 0;

    // Found by the steps, used by later ones.
    std::u16string hostId[3];
    uint32_t ipGroup = 0;
    uint32_t osGroup = 0;
};

AgentSystem* g_system = nullptr;

// Builds the system in the order of its dependencies: service first, because its retry settles the
// ports, then the agents, then the console inside this process. The first failure fills missing or
// broken and returns; nothing is asserted here, each step reports it through NEED_SYSTEM.
void AgentSystem::SetUp()
{
    root = std::make_unique<hvktest::TempFolder>("h9-agents-e2e-");
    bin = BinFolder();
    if (root->Path().empty()) {
        broken = "no temporary folder";
        return;
    }
    // Checked before any process starts, so an incomplete build ends in skipped steps and not in a
    // failed start.
    for (const char* file : {"hvk-service", "hvk-agent", "NodeMgr.so", "HVKInit.so", "HVKDB.so", "NetWire.so",
                             "PushInstall.so", "console_fakes/HVKLogCUI.so"}) {
        if (access((bin + "/" + file).c_str(), R_OK) != 0) {
            missing = std::string(file) + " is not built";
            return;
        }
    }
    const std::string r = root->Path();
    // Service, agents and console get this same file, so a name means the same address to each of
    // them. Step02 and Step03 add AGENT22 and AGENT23 by these names.
    namesFile = r + "/names.ini";
    WriteTextFile(namesFile,
              "[names]\nHVK-E2E-SERVER=127.0.0.1\nAGENT21=127.0.0.21\nAGENT22=127.0.0.22\nAGENT23=127.0.0.23\n");
    consolePassword = hvkos::IniReadString(bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u"");

    // The service runs from a folder of its own, whose "servercfg.txt" names the ports
    // (the port the agents are told to come back to is read there).
    const std::string svcbin = r + "/svcbin";
    fs::create_directories(svcbin);
    fs::copy_file(bin + "/hvk-service", svcbin + "/hvk-service");
    fs::create_symlink(bin + "/libhvk_process.so", svcbin + "/libhvk_process.so");
    const std::string serviceData = r + "/service";
    // The broadcast port must be the one PrepareAgent gets below, or service and agents would not
    // hear each other's announcements. SmbPort points the share check at the Samba of this run
    // instead of the standard port 445.
    WriteTextFile(ProductFolder(serviceData) + "/netwire.ini",
              "[Adapter]\nName=lo\nAddress=127.0.0.1\n[Computer]\nName=HVK-E2E-SERVER\nWorkgroup=SERVERS\n"
              "[Broadcast]\nAddress=127.255.255.255\nPort=" + std::to_string(kAnnouncePort) +
                  "\n[Share]\nSmbPort=" + std::to_string(kSmbPort) + "\n");
    // Not fatal: the reason is printed and kept, and the setup goes on without a share.
    if (!samba.Start(r, "127.0.0.1", kSmbPort, kSharePassword, sambaMissing)) {
        std::fprintf(stderr, "share check over SMB not possible: %s\n", sambaMissing.c_str());
    }
    std::string serviceLog;
    bool running = false;
    // Each attempt moves the pair up by 20: 45700/45698, then 45720/45718, and so on. The loop
    // ends with the first service that runs.
    for (int attempt = 0; attempt < kPortAttempts && !running; ++attempt) {
        servicePort = static_cast<uint16_t>(kFirstServicePort + attempt * 20);
        agentPort = static_cast<uint16_t>(servicePort - 2);
        // Rewritten before every start, since the service learns both ports from this file and the
        // listen port in its environment is left empty.
        WriteTextFile(svcbin + "/servercfg.txt", "[net]\nPORT=" + std::to_string(servicePort) +
                                                 "\nClientPort=" + std::to_string(agentPort) + "\n");
        // A log per attempt. Output is appended, so with a shared log a "running;" line of a
        // service that came up and then ended would make the next attempt look started.
        serviceLog = r + "/service" + std::to_string(attempt) + ".log";
        service.Start({svcbin + "/hvk-service"},
                      {{"HVK_COMMON_APPDATA", serviceData},
                       {"HVK_MODULE_DIR", bin},
                       {"HVK_NAMES_FILE", namesFile},
                       {"HVK_NETWIRE_CONFIG", ProductFolder(serviceData) + "/netwire.ini"},
                       {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                       {"HVK_MC_LISTEN_PORT", ""},
                       {"HVK_MC_ROLE", ""},
                       {"HVK_MC_DATA_FOLDER", ""},
                       {"HVK_ANNOUNCE_INTERVAL_MS", "500"}},
                      serviceLog);
        // Also ends when the process is gone, so a service that exits over a held port costs a
        // moment and not the full 120 s before the next pair is tried.
        WaitUntil([&] { return ReadTextFile(serviceLog).find("running;") != std::string::npos || !service.Running(); },
                  kWaitMs);
        // Both are asked again: the wait may have ended by timeout or by the program's end, and a
        // service can print the line and exit right after it.
        running = service.Running() && ReadTextFile(serviceLog).find("running;") != std::string::npos;
        if (!running) {
            // A service that is alive but not ready after the timeout must go before the same
            // Process object and data folder are used again.
            service.Stop();
        }
    }
    if (!running) {
        broken = "the console service did not start: " + ReadTextFile(serviceLog);
        return;
    }

    // Three computers: two ready ones in different workgroups and OSes, one whose backup
    // program is of the refused version 12.
    agents = {
        {r + "/agent21", "127.0.0.21", "AGENT21", "OFFICE", "Windows 10 Pro", "13.0", "backup1", "Pass-One-1"},
        {r + "/agent22", "127.0.0.22", "AGENT22", "LAB", "Windows Server 2019 Standard", "13.2", "backup2",
         "Pass-Two-2"},
        {r + "/agent23", "127.0.0.23", "AGENT23", "OFFICE", "Windows 7 Professional", "12.0", "backup3",
         "Pass-Three-3"},
    };
    for (size_t i = 0; i < agents.size(); ++i) {
        if (!PrepareAgent(agents[i], kAnnouncePort, bin)) {
            broken = "agent folder " + agents[i].folder + " could not be prepared";
            return;
        }
        // Must be in the list before StartAgent(i), which looks its process up by index.
        agentProcesses.push_back(std::make_unique<Process>());
        if (!StartAgent(i)) {
            broken = agents[i].name + " did not start: " + ReadTextFile(agents[i].folder + "/agent.log");
            return;
        }
    }

    // This program is the console: its modules are the real ones, the log proxy aside.
    const std::string modules = r + "/modules";
    // Links the built modules into a folder of this run with HVKLogCUI.so replaced, which leaves
    // the build folder untouched.
    if (!hvktest::LinkModules(bin, modules, {{"HVKLogCUI.so", bin + "/console_fakes/HVKLogCUI.so"}})) {
        broken = "the console's module folder could not be made";
        return;
    }
    // The console lives in this process, so its settings go into this process's own environment,
    // and they have to be there before LoadImp and Init below.
    setenv("HVK_MODULE_DIR", modules.c_str(), 1);
    setenv("HVK_COMMON_APPDATA", (r + "/console").c_str(), 1);
    // The console's key and its pin of the service's key (a new one each run) stay in a
    // folder of this run: a pin left by an earlier run would refuse this run's service.
    setenv("XDG_CONFIG_HOME", (r + "/console/config").c_str(), 1);
    setenv("HVK_MC_ROLE", "console", 1);
    setenv("HVK_NAMES_FILE", namesFile.c_str(), 1);
    // Removed so that values from the shell that runs the test do not reach the console.
    unsetenv("HVK_MC_DATA_FOLDER");
    unsetenv("HVK_MC_LISTEN_PORT");
    hvktest::MakePrivateFolders(r + "/console/config");
    // Carries the port the retry loop settled on, so it can only be written after that loop. It
    // lies beside this program and not under root, which is why TearDown removes it by itself.
    WriteTextFile(hvkos::ProgramFolder() + "/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(servicePort) + "\n");

    // The interfaces come from one another: init gives the builder, the builder gives the message
    // centre, and the node manager is initialised with that centre.
    init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (init == nullptr || init->Init(u"agents_e2e_console.ini") != 0) {
        broken = "the console's message centre did not start";
        return;
    }
    builder = init->GetNetBuilder();
    centre = builder->GetMsgCenter();
    log = new CapturingLog();
    installLog = reinterpret_cast<InstallProc>(LoadProc("HVKLogCUI.dll", "FakeInstall"));
    if (installLog == nullptr) {
        broken = "the log proxy stand-in has no FakeInstall";
        return;
    }
    // Put in place before the node manager is loaded, so that records are captured from the
    // console's first action on. The parameter is a void pointer, hence the cast to the exact
    // interface type first: no conversion can happen on the other side.
    installLog(static_cast<IHVKLog*>(log));
    mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
    if (mgr == nullptr || mgr->Init(centre) != 0) {
        broken = "the console facade did not start";
    }
}

// Starts or restarts the agent of that index and returns true only when this run has printed its
// "running;" line and the process is still alive. SetUp uses it for the first start and Step05 for
// the restart.
bool AgentSystem::StartAgent(size_t index)
{
    const AgentSpec& spec = agents[index];
    Process& p = *agentProcesses[index];
    const std::string logFile = spec.folder + "/agent.log";
    // The log of every run of this agent is kept; this run adds one more "running;" line.
    auto runs = [&logFile] {
        const std::string text = ReadTextFile(logFile);
        size_t count = 0;
        for (size_t at = text.find("running;"); at != std::string::npos; at = text.find("running;", at + 1)) {
            ++count;
        }
        return count;
    };
    // Counted before the start. On the restart in Step05 the log already holds the first run's
    // line, so before is 1 and a second line is needed; counted after the start, a quick agent's
    // line could be included and the wait would run out.
    const size_t before = runs();
    if (!p.Start({bin + "/hvk-agent"}, AgentEnvironment(spec, agentPort, namesFile, bin), logFile)) {
        return false;
    }
    // The wait also ends when the agent dies, so its result alone does not mean success; the two
    // tests after it tell a running agent from an ended one.
    return WaitUntil([&] { return runs() > before || !p.Running(); }, kWaitMs) && p.Running() && runs() > before;
}

// Takes the system down roughly in reverse: the console logs out while the service still runs,
// then the interfaces are released, then the processes stop, and the folder they write to goes
// last.
void AgentSystem::TearDown()
{
    if (mgr != nullptr) {
        mgr->Logout();
        mgr->UnInit();
        mgr->Release();
    }
    if (installLog != nullptr) {
        // Before the log is released, so that the proxy is not left with a pointer to an object
        // that is gone.
        installLog(nullptr);
    }
    if (log != nullptr) {
        log->Release();
    }
    if (centre != nullptr) {
        centre->Stop();
        centre->Release();
    }
    if (builder != nullptr) {
        builder->Release();
    }
    if (init != nullptr) {
        init->Release();
    }
    // Holds only the agents SetUp got to, which may be fewer than the specs.
    for (auto& p : agentProcesses) {
        p->Stop();
    }
    service.Stop();
    // The result is ignored because a setup that failed early has not written the file.
    std::remove((hvkos::ProgramFolder() + "/MgrConfig.ini").c_str());
    root.reset();
}

// A macro and not a function, because the skip and the assertion return from the function they
// stand in: from a helper they would leave only the helper and the step would go on. A missing
// build is tested first and skips; a broken system fails.
#define NEED_SYSTEM()                                         \
    do {                                                      \
        if (!g_system->missing.empty()) {                     \
            GTEST_SKIP() << g_system->missing;                \
        }                                                     \
        ASSERT_TRUE(g_system->broken.empty()) << g_system->broken; \
    } while (0)

bool HostRecord(const std::u16string& id, _HOST_INFO_DATA& host)
{
    // Cleared first, so a failed lookup does not leave the values of an earlier computer in the
    // caller's record.
    host = _HOST_INFO_DATA{};
    return g_system->mgr->GetHostInfo(id.c_str(), &host) == 0;
}

// Waits until the console sees the computer with that net state.
bool WaitHostState(const std::u16string& id, uint32_t state)
{
    // A computer the console cannot look up yet counts as not there and is asked for again, so
    // this can be called right after an add. False means that the state was not seen within
    // kWaitMs.
    return WaitUntil(
        [&] {
            _HOST_INFO_DATA host{};
            return HostRecord(id, host) && host.netstate == state;
        },
        kWaitMs);
}

// The ids of a group's computers as a set, so the order of the listing does not matter to the
// comparisons. Group 0 is the default group.
std::set<std::string> GroupMembers(uint32_t groupId)
{
    IUINodeMgr* mgr = g_system->mgr;
    // The console's cache learns the groups from their enumeration, as a window does.
    uint32_t walk = 0, next = 0;
    std::set<uint32_t> groups;
    // The insert doubles as a guard: a group id that comes a second time ends the walk, so the
    // loop stops even if the enumeration starts over. The records read here are dropped; asking
    // for them is what fills the cache.
    while (mgr->NextGroupId(&walk, &next) == 0 && groups.insert(next).second) {
        _Group_Data record{};
        mgr->GetGroupInfo(next, &record);
    }
    std::set<std::string> ids;
    char16_t id[40] = {};
    uint32_t handle = 0;
    RESULT64 r = mgr->FindFirstGroupHost(groupId, id, &handle);
    while (r == 0) {
        ids.insert(Text(id, 40));
        r = mgr->FindNextGroupHost(handle, id);
    }
    // A handle other than 0 is an open search and is closed even when the search returned an
    // error.
    if (handle != 0) {
        mgr->FindClose(handle);
    }
    return ids;
}

// The fallback text lets a step tell a key that is absent from one that is there but empty.
std::string IniValue(const std::string& path, const char16_t* section, const char16_t* key)
{
    return Utf16ToUtf8(hvkos::IniReadString(path, section, key, u"<none>"));
}

}  // namespace

// The login made here is used by the steps up to Step10. A filter that picks a later step alone
// leaves it without the login, the host ids and the groups it builds on.
TEST(AgentsEndToEnd, Step01_ConsoleLogsIn)
{
    NEED_SYSTEM();
    ASSERT_EQ(g_system->mgr->Login(u"HVK-E2E-SERVER", 0, u"admin", g_system->consolePassword.c_str()), 0u);
    EXPECT_EQ(g_system->mgr->IsConnected(), 1);
}

// Adds one computer by address and one by name, then checks the result on both sides: in the
// agent's file and in the console's record. The host ids found here are used by the later steps.
TEST(AgentsEndToEnd, Step02_ComputersAddedByAddressAndByNameRegisterAndGetReady)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    char16_t id[40] = {};
    ASSERT_EQ(s.mgr->AddHost(u"127.0.0.21", u"backup1", u"Pass-One-1", id), 0u);
    s.hostId[0] = W(Text(id, 40));
    // Emptied so that a second call that wrote no id would show as an empty string below and not
    // as the first computer's id.
    std::fill(std::begin(id), std::end(id), u'\0');
    ASSERT_EQ(s.mgr->AddHost(u"AGENT22", u"backup2", u"Pass-Two-2", id), 0u);
    s.hostId[1] = W(Text(id, 40));
    ASSERT_FALSE(s.hostId[0].empty());
    ASSERT_FALSE(s.hostId[1].empty());
    EXPECT_NE(s.hostId[0], s.hostId[1]);

    for (size_t i = 0; i < 2; ++i) {
        const std::string ini = s.ServerInfoPath(i);
        EXPECT_EQ(IniValue(ini, u"Server", u"ip"), "127.0.0.1") << ini;
        EXPECT_EQ(IniValue(ini, u"Server", u"serverPort"), std::to_string(s.servicePort));
        EXPECT_EQ(IniValue(ini, u"Server", u"status"), "0");
        EXPECT_EQ(IniValue(ini, u"Client", u"user"), s.agents[i].account);
        EXPECT_EQ(IniValue(ini, u"Client", u"password"), "<none>") << "no password is kept";
        // Searches the whole file for the password, which also catches it under another key or
        // section than the one tested above.
        EXPECT_EQ(ReadTextFile(ini).find(s.agents[i].password), std::string::npos);
        // Waited for before the records are read below, since a computer gets ready some time
        // after its join was answered.
        EXPECT_TRUE(WaitHostState(s.hostId[i], HOST_STATE_NORMAL)) << s.agents[i].name << " never got ready";
    }
    _HOST_INFO_DATA host{};
    ASSERT_TRUE(HostRecord(s.hostId[0], host));
    EXPECT_EQ(Text(host.ComputerName, 127), "AGENT21");
    EXPECT_EQ(Text(host.IP, 18), "127.0.0.21");
    // The number expected for this computer's "Windows 10 Pro". "Windows Server 2019 Standard" on
    // the second one must give 18, the value Step04 puts into its OS rule.
    EXPECT_EQ(host.OSVersion, 11u);
    EXPECT_EQ(Text(host.KVVersion, 18), "13.0");
    EXPECT_EQ(host.KVReleaseVersion, 7u);
    EXPECT_EQ(Text(host.NetMac, 18), "02-00-00-00-00-21");
    EXPECT_EQ(Text(host.UserName, 128), "backup1");
    ASSERT_TRUE(HostRecord(s.hostId[1], host));
    EXPECT_EQ(Text(host.ComputerName, 127), "AGENT22");
    EXPECT_EQ(Text(host.IP, 18), "127.0.0.22");
    EXPECT_EQ(host.OSVersion, 18u);
    EXPECT_EQ(s.mgr->IsHostReady(s.hostId[1].c_str()), 1);

    IHostHD* hardware = nullptr;
    ASSERT_EQ(s.mgr->GetHostHardware(s.hostId[0].c_str(), &hardware), 0u);
    ASSERT_NE(hardware, nullptr);
    // The hardware differs between the machines that run the test, so only the form is checked: a
    // size with a G in it and at least one processor.
    EXPECT_NE(std::string(Text(hardware->GetMemorySize(), 64)).find('G'), std::string::npos);
    EXPECT_GT(hardware->GetCPUCount(), 0u);
    hardware->Release();
}

// The same computer is refused twice for different reasons: first a wrong password, then the right
// account with backup program version 12. The failed adds are also what Step10 looks for in the
// log.
TEST(AgentsEndToEnd, Step03_WrongAccountAndVersion12AreRefused)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    char16_t id[40] = {};
    const RESULT64 wrongAccount = s.mgr->AddHost(u"127.0.0.23", u"backup3", u"not-the-password", id);
    EXPECT_EQ(wrongAccount, 0x17f001cu) << "the computer's logon check refuses the account";
    const RESULT64 oldProgram = s.mgr->AddHost(u"AGENT23", u"backup3", u"Pass-Three-3", id);
    // Only the kind is compared. MakeResult also takes a source line, so a whole code can change
    // when lines are added above the place that made it.
    EXPECT_EQ(ResultKind(oldProgram), 0x8bu) << std::hex << oldProgram;
    const std::string ini = s.ServerInfoPath(2);
    // Read after both attempts, so it covers the refused account as well as the refused version.
    EXPECT_EQ(IniValue(ini, u"Server", u"ip"), "<none>") << "a refused join binds nothing";

    // Only the two joined computers are in the default group.
    std::set<std::string> all = GroupMembers(0);
    EXPECT_EQ(all, (std::set<std::string>{Utf16ToUtf8(s.hostId[0]), Utf16ToUtf8(s.hostId[1])}));
}

// Creates one group by address range and one by OS, each with a rule that fits exactly one of the
// two joined computers, so a rule that takes too much or too little shows at once.
TEST(AgentsEndToEnd, Step04_RuleGroupsListTheRightComputers)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    GroupMembers(0);  // the console's cache knows every computer and group
    _Group_Data byIp{};
    byIp.type = GROUP_TYPE_RULE_IP;
    std::u16string name = u"Range 21";
    // Copied without a terminator; the record was zeroed above, so the rest of the field ends the
    // string. The same holds for the two addresses.
    std::copy(name.begin(), name.end(), byIp.Name);
    std::u16string start = u"127.0.0.20", end = u"127.0.0.21";
    std::copy(start.begin(), start.end(), byIp.StartIP);
    std::copy(end.begin(), end.end(), byIp.EndIP);
    ASSERT_EQ(s.mgr->CreateGroup(&byIp), 0u);
    // CreateGroup writes the new group's id into the record it was given.
    s.ipGroup = byIp.id;
    _Group_Data byOs{};
    byOs.type = GROUP_TYPE_RULE_OS;
    name = u"Servers 2019";
    std::copy(name.begin(), name.end(), byOs.Name);
    // The OS number Step02 found on AGENT22; AGENT21 has 11 and must stay out.
    byOs.OSType = 18;
    ASSERT_EQ(s.mgr->CreateGroup(&byOs), 0u);
    s.osGroup = byOs.id;
    EXPECT_NE(s.ipGroup, s.osGroup);

    EXPECT_EQ(GroupMembers(s.ipGroup), std::set<std::string>{Utf16ToUtf8(s.hostId[0])});
    EXPECT_EQ(GroupMembers(s.osGroup), std::set<std::string>{Utf16ToUtf8(s.hostId[1])});
}

TEST(AgentsEndToEnd, Step05_KilledAgentGoesOfflineAndComesBackFromServerInfo)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    // SIGKILL gives the agent no chance to sign off, so the service has to notice the loss by
    // itself.
    s.agentProcesses[0]->Stop(SIGKILL);
    // Has to be seen before the restart: otherwise the wait for the normal state below could be
    // met by the state from before the kill.
    EXPECT_TRUE(WaitHostState(s.hostId[0], HOST_STATE_NOT_CONNECTED)) << "the console never saw it offline";

    // The computer is not added again. The new process has only the ServerInfo.ini of the earlier
    // run to find its server by.
    ASSERT_TRUE(s.StartAgent(0));
    EXPECT_TRUE(WaitHostState(s.hostId[0], HOST_STATE_NORMAL)) << "the restarted agent did not check in";
    EXPECT_EQ(IniValue(s.ServerInfoPath(0), u"Server", u"ip"), "127.0.0.1");
}

TEST(AgentsEndToEnd, Step06_ComputerAccountChanges)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    // A second account on the first computer.
    std::string error;
    // Writes into the agent's account folder while the agent runs; the tool takes the password
    // from its input, not from its arguments.
    ASSERT_EQ(hvktest::RunProgram(
                  {s.bin + "/hvk-account", ProductFolder(s.agents[0].folder) + "/accounts", "operator"},
                  "Operator-9\n"),
              0);
    // Refused by password before the right one is tried, so that the record can be checked for an
    // unchanged "backup1" in between.
    EXPECT_EQ(ResultKind(s.mgr->SetHostAccount(s.hostId[0].c_str(), u"operator", u"wrong-one")),
              KIND_PASSWORD_MISMATCH);
    _HOST_INFO_DATA host{};
    ASSERT_TRUE(HostRecord(s.hostId[0], host));
    EXPECT_EQ(Text(host.UserName, 128), "backup1") << "a refused account is not stored";

    EXPECT_EQ(s.mgr->SetHostAccount(s.hostId[0].c_str(), u"operator", u"Operator-9"), 0u);
    // Polled, because the console's record may follow the accepted change with a delay.
    EXPECT_TRUE(WaitUntil(
        [&] {
            _HOST_INFO_DATA h{};
            return HostRecord(s.hostId[0], h) && Text(h.UserName, 128) == "operator";
        },
        kWaitMs));
    // The next check-ins verify the new account on the computer: it stays ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The pause above is what gives this meaning: WaitHostState returns at once when it finds the
    // normal state, which without the pause could still be the one from before the change.
    EXPECT_TRUE(WaitHostState(s.hostId[0], HOST_STATE_NORMAL));
}

TEST(AgentsEndToEnd, Step07_ShareCheckAnswersForGoodAndBadAccounts)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    using VerifyProc = RESULT64 (*)(const char16_t*, const char16_t*, const char16_t*);
    // A plain exported function of the module, called with path, user and password; it relies on
    // the login of Step01.
    auto verify = reinterpret_cast<VerifyProc>(LoadProc("NodeMgr.dll", "VerfyShareAccount"));
    ASSERT_NE(verify, nullptr);
    // A folder on the server computer opens; a missing one does not.
    const std::string folder = s.root->Path() + "/service";
    // For a folder on the server computer itself the made-up account makes no difference: only
    // whether the folder exists decides the answer.
    EXPECT_EQ(verify(W(folder).c_str(), u"anyone", u"any"), 0u);
    EXPECT_NE(verify(W(folder + "/missing").c_str(), u"anyone", u"any"), 0u);
    if (!s.sambaMissing.empty()) {
        // Placed after the folder checks, so those run on a machine without Samba too.
        GTEST_SKIP() << "SMB share: " << s.sambaMissing;
    }
    EXPECT_EQ(verify(u"\\\\127.0.0.1\\backup", u"hvkshare", W(kSharePassword).c_str()), 0u);
    EXPECT_EQ(ResultKind(verify(u"\\\\127.0.0.1\\backup", u"hvkshare", u"wrong")), 0x408u);
}

// The browser lists what computers announce, not what has joined: AGENT23 must appear here
// although Step03 saw it refused.
TEST(AgentsEndToEnd, Step08_NetworkBrowserListsWorkgroupsAndComputersFromAnswers)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    auto workgroups = [&] {
        std::set<std::string> names;
        // Goes in as the room in the buffer and comes back as the number of entries, so it is set
        // to 16 again before each further call.
        uint64_t count = 16;
        std::vector<char16_t> buffer(16 * 128, 0);
        uint32_t handle = 0;
        RESULT64 r = s.mgr->FindFirstNetGroup(&count, buffer.data(), &handle);
        while (true) {
            // The entries are read before the result is looked at, so names that arrive together
            // with the closing result are kept. The second bound keeps the loop inside the buffer
            // whatever count comes back.
            for (uint64_t i = 0; i < count && i < 16; ++i) {
                // Each name takes 128 units, so the third one starts at unit 256.
                names.insert(Text(&buffer[i * 128], 128));
            }
            if (r != 0) {
                break;
            }
            count = 16;
            r = s.mgr->FindNextNetGroup(&handle, &count, buffer.data());
        }
        if (handle != 0) {
            s.mgr->FindClose(handle);
        }
        return names;
    };
    auto computers = [&](const char16_t* workgroup) {
        std::map<std::string, std::string> found;
        uint64_t count = 8;
        std::vector<_Host_Net_Info> entries(8);
        uint32_t handle = 0;
        RESULT64 r = s.mgr->FindFirstNetHost(workgroup, &count, entries.data(), &handle);
        while (true) {
            for (uint64_t i = 0; i < count && i < 8; ++i) {
                found[Text(entries[i].Name, 128)] = Text(entries[i].IP, 18) + " " + Text(entries[i].KVVersion, 18);
            }
            if (r != 0) {
                break;
            }
            count = 8;
            r = s.mgr->FindNextNetHost(&handle, &count, entries.data());
        }
        if (handle != 0) {
            s.mgr->FindClose(handle);
        }
        return found;
    };
    // Announcements arrive at intervals, so the whole listing is repeated until both workgroups
    // are there.
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::set<std::string> names = workgroups();
            return names.count("OFFICE") && names.count("LAB");
        },
        kWaitMs));
    std::map<std::string, std::string> office;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Assigned to the outer map, so the checks below look at the very listing that ended
            // the wait.
            office = computers(u"OFFICE");
            return office.count("AGENT21") && office.count("AGENT23");
        },
        kWaitMs));
    EXPECT_EQ(office["AGENT21"], "127.0.0.21 13.0");
    EXPECT_EQ(office["AGENT23"], "127.0.0.23 12.0");
    // Uses count, since the index operator would add an empty AGENT22 to the map.
    EXPECT_EQ(office.count("AGENT22"), 0u);
    std::map<std::string, std::string> lab = computers(u"LAB");
    EXPECT_EQ(lab.count("AGENT22"), 1u);
}

TEST(AgentsEndToEnd, Step09_DeletedComputerForgetsItsServer)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    NETHOSTID id{};
    // Fills a zeroed id, so the text is terminated without copying a NUL.
    std::copy(s.hostId[1].begin(), s.hostId[1].end(), id.id);
    ASSERT_EQ(s.mgr->DeleteHost(id), 0u);
    const std::string ini = s.ServerInfoPath(1);
    // The call returns before the agent has necessarily dealt with the forget, so its file is
    // polled until both binding keys are gone.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return IniValue(ini, u"Server", u"ip") == "<none>" && IniValue(ini, u"Server", u"status") == "<none>";
        },
        kWaitMs))
        << ReadTextFile(ini);
    EXPECT_EQ(IniValue(ini, u"Server", u"serverPort"), std::to_string(s.servicePort)) << "the port stays";
    // Only the deleted computer leaves the default group; AGENT21 stays.
    EXPECT_EQ(GroupMembers(0), std::set<std::string>{Utf16ToUtf8(s.hostId[0])});
}

// Reads back what Steps 02, 03, 04 and 09 left in the capturing log. The counts are exact, so a
// record written twice fails as much as one that is absent.
TEST(AgentsEndToEnd, Step10_OperationLogRecordsOfEachStep)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    struct Seen {
        uint32_t operate;
        uint32_t result;
        std::string name;
        std::string ip;
    };
    std::vector<Seen> seen;
    for (const JsonValue& record : s.log->Records()) {
        Seen one{};
        JsonMemberUInt(record, u"operate", one.operate);
        JsonMemberUInt(record, u"result", one.result);
        std::u16string text;
        // Taken only when the record has the member; otherwise the field stays empty and text
        // still holds an earlier value that must not be used.
        if (JsonMemberString(record, u"mgr_computer_name", text)) one.name = Utf16ToUtf8(text);
        if (JsonMemberString(record, u"mgr_computer_ip", text)) one.ip = Utf16ToUtf8(text);
        seen.push_back(one);
    }
    // An empty name or address matches anything, which is needed for records that are known by
    // only one of the two.
    auto count = [&](uint32_t operate, uint32_t result, const std::string& name, const std::string& ip) {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& x) {
            return x.operate == operate && x.result == result && (name.empty() || x.name == name) &&
                   (ip.empty() || x.ip == ip);
        });
    };
    EXPECT_EQ(count(LOG_OP_ADD_COMPUTER, LOG_RESULT_SUCCESS, "AGENT21", "127.0.0.21"), 1);
    EXPECT_EQ(count(LOG_OP_ADD_COMPUTER, LOG_RESULT_SUCCESS, "AGENT22", "127.0.0.22"), 1);
    // The two refused adds of Step03, each looked up by what the operator typed: the address in
    // the first, the name in the second.
    EXPECT_EQ(count(LOG_OP_ADD_COMPUTER, LOG_RESULT_FAILED, "", "127.0.0.23"), 1);
    EXPECT_EQ(count(LOG_OP_ADD_COMPUTER, LOG_RESULT_FAILED, "AGENT23", ""), 1);
    EXPECT_EQ(count(LOG_OP_ADD_GROUP, LOG_RESULT_SUCCESS, "", ""), 2);
    EXPECT_EQ(count(LOG_OP_DELETE_COMPUTER, LOG_RESULT_SUCCESS, "AGENT22", "127.0.0.22"), 1);
}

// Runs the console tool as a separate process with its own data folder and login, so it sees the
// state the earlier steps left in the service and not this program's cache.
TEST(AgentsEndToEnd, Step11_CommandLineConsoleListsAndAdds)
{
    NEED_SYSTEM();
    AgentSystem& s = *g_system;
    // The tool reads the service's port beside itself: a folder of its own.
    const std::string folder = s.root->Path() + "/clibin";
    fs::create_directories(folder);
    fs::copy_file(s.bin + "/hvk-console-cli", folder + "/hvk-console-cli", fs::copy_options::overwrite_existing);
    // Making a link that already exists would throw and end the step, hence the test.
    if (!fs::exists(folder + "/libhvk_process.so")) {
        fs::create_symlink(s.bin + "/libhvk_process.so", folder + "/libhvk_process.so");
    }
    WriteTextFile(folder + "/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(s.servicePort) + "\n");
    // Runs the tool once with the given input lines, puts its output into out and returns its exit
    // status.
    auto run = [&](const std::vector<std::string>& args, const std::string& lines, std::string& out) {
        const std::string output = s.root->Path() + "/cli-output";
        std::vector<std::string> argv = {folder + "/hvk-console-cli", "--server", "HVK-E2E-SERVER"};
        argv.insert(argv.end(), args.begin(), args.end());
        hvktest::ChildOptions options;
        options.outputFile = output;
        // Each run starts with an empty file; with appended output the text of an earlier run
        // could satisfy a later search.
        options.truncateOutput = true;
        hvktest::ChildProcess cli;
        if (!cli.Start(argv,
                       {{"HVK_MODULE_DIR", s.bin},
                        {"HVK_COMMON_APPDATA", s.root->Path() + "/cli"},
                        {"HVK_NAMES_FILE", s.namesFile}},
                       options)) {
            // Differs from the 0 and 1 the checks expect, so a tool that did not start fails
            // either of them.
            return -1;
        }
        cli.WriteInput(lines);
        // Gives the tool an end of input, so a prompt beyond the given lines cannot leave it
        // waiting.
        cli.CloseInput();
        // Four times the usual bound, 480 s, for a run that starts, logs in and does its work in
        // one go.
        const int status = cli.Wait(kWaitMs * 4);
        out = ReadTextFile(output);
        return status;
    };
    const std::string password = Utf16ToUtf8(s.consolePassword);
    std::string out;
    EXPECT_EQ(run({"hosts"}, password + "\n", out), 0) << out;
    EXPECT_NE(out.find(Utf16ToUtf8(s.hostId[0]) + "  AGENT21  127.0.0.21"), std::string::npos) << out;
    EXPECT_NE(out.find("state=ready"), std::string::npos) << out;
    EXPECT_EQ(out.find("AGENT22"), std::string::npos) << "deleted before" << out;
    EXPECT_EQ(run({"groups"}, password + "\n", out), 0) << out;
    EXPECT_NE(out.find("Range 21"), std::string::npos) << out;
    EXPECT_NE(out.find("Servers 2019"), std::string::npos) << out;
    // Two lines of input: the console's password for the login, then the computer's password for
    // the add. The wrong second one must give exit status 1 and the same code as in Step03.
    EXPECT_EQ(run({"add", "AGENT23", "backup3"}, password + "\nnot-the-password\n", out), 1) << out;
    EXPECT_NE(out.find("0x17f001c"), std::string::npos) << out;
    // Here the login itself fails, so the output has to name it and no list is reached.
    EXPECT_EQ(run({"hosts"}, "wrong-console-password\n", out), 1) << out;
    EXPECT_NE(out.find("login"), std::string::npos) << out;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership when the environment is registered and deletes it at the end, so
    // it is not deleted here. The global pointer is how the steps reach it.
    g_system = new AgentSystem();
    ::testing::AddGlobalTestEnvironment(g_system);
    return RUN_ALL_TESTS();
}
