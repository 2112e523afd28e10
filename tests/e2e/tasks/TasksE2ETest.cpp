// The task service end to end on loopback: hvk-service, two hvk-agents (each a computer of
// its own with its account file) and this program as the console: it logs in and adds both
// computers through the console facade of NodeMgr, then drives IHVKTask through HVKTaskCUI
// over the same message centre. The agents keep what they get in their "LOCAL.DB".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <chrono>

#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "TaskProcesses.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/AgentSetup.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IUINodeMgr.h"
#include "cmd/TaskDetailPack.h"

using namespace tasks_e2e;

namespace {

const char kSharePassword[] = "E2e-Share-Pass-7";
const char kAccountPassword[] = "Agent-Acct-Pass-9";
const char16_t kTaskId[] = u"4F1C2D3E-0000-4000-8000-00000000E2E1";

NETHOSTID Id(const std::u16string& text)
{
    NETHOSTID id{};
    for (size_t i = 0; i < text.size() && i < 39; ++i) {
        id.id[i] = text[i];
    }
    return id;
}

// One row of an agent's task table: version, name, state, last run, last result; empty
// when the agent holds no such task.
struct AgentTask {
    bool present = false;
    int64_t version = 0;
    std::string name;
    int64_t state = 0, lastRun = 0, lastResult = 0;
};

AgentTask ReadAgentTask(const std::string& localDb)
{
    AgentTask row;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(localDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return row;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select version, name, state, last_excute, last_result from task where task_id = ?",
                           -1, &st, nullptr) == SQLITE_OK) {
        const std::string id = Utf16ToUtf8(kTaskId);
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            row.present = true;
            row.version = sqlite3_column_int64(st, 0);
            const unsigned char* name = sqlite3_column_text(st, 1);
            row.name = name ? reinterpret_cast<const char*>(name) : "";
            row.state = sqlite3_column_int64(st, 2);
            row.lastRun = sqlite3_column_int64(st, 3);
            row.lastResult = sqlite3_column_int64(st, 4);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return row;
}

// The stored task document of the service, unpacked (empty when there is none).
std::u16string StoredTaskDocument(const std::string& hvkDb)
{
    std::u16string out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(hvkDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select detail, total_size, checksum from task where task_id = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        const std::string id = Utf16ToUtf8(kTaskId);
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* detail = sqlite3_column_text(st, 0);
            uint32_t size = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
            const uint64_t checksum = static_cast<uint64_t>(sqlite3_column_int64(st, 2));
            std::vector<uint8_t> bytes(size);
            if (detail && size > 0 &&
                UnpackTaskDetail(Utf8ToUtf16(reinterpret_cast<const char*>(detail)), bytes.data(), &size, checksum)) {
                out.assign(size / 2, u'\0');
                std::memcpy(&out[0], bytes.data(), out.size() * 2);
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Every regular file below folder that holds text in UTF-8 or UTF-16LE.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::string wide;
    for (char c : text) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// The service's and agents' ports: a pair from this range, the next pair 20 higher when a
// port is held.
constexpr uint16_t kFirstServicePort = 44600;
constexpr int kPortAttempts = 8;
constexpr uint16_t kAnnouncePort = 44599;
const char* const kAgentAddresses[2] = {"127.0.0.61", "127.0.0.62"};
const char* const kAgentNames[2] = {"TASKAGENT61", "TASKAGENT62"};

class TasksEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bin = BinFolder();
        m_own = MakeTempFolder("tasks-console");
        m_serviceFolder = MakeTempFolder("tasks-service");
        m_serviceBin = MakeTempFolder("tasks-svcbin");
        m_agentFolders = {MakeTempFolder("tasks-agent1"), MakeTempFolder("tasks-agent2")};
        ASSERT_FALSE(m_serviceFolder.empty());
        ASSERT_FALSE(m_serviceBin.empty());
        // This program is the console: the project's modules, its own data folder.
        setenv("HVK_MODULE_DIR", m_bin.c_str(), 1);
        setenv("HVK_COMMON_APPDATA", m_own.c_str(), 1);
        // The console's key and its pin of the service's key (a new one each run) stay in a
        // folder of this run: a pin left by an earlier run would refuse this run's service.
        ASSERT_TRUE(hvktest::MakePrivateFolders(m_own + "/config"));
        setenv("XDG_CONFIG_HOME", (m_own + "/config").c_str(), 1);
        setenv("HVK_MC_ROLE", "console", 1);
        unsetenv("HVK_MC_DATA_FOLDER");
        unsetenv("HVK_MC_LISTEN_PORT");
        unsetenv("HVK_NAMES_FILE");
    }
    void TearDown() override
    {
        if (m_tasks) {
            m_builder->UnregisterFuncLocal(m_tasks);
            static_cast<IOVObject*>(m_tasks)->Release();
        }
        if (m_log) {
            static_cast<IOVObject*>(m_log)->Release();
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
        m_agents.clear();
        m_service.reset();
        std::remove((hvkos::ProgramFolder() + "/MgrConfig.ini").c_str());
        for (const auto& f : m_agentFolders) {
            RemoveFolder(f);
        }
        RemoveFolder(m_serviceFolder);
        RemoveFolder(m_serviceBin);
        RemoveFolder(m_own);
    }

    std::string HvkDb() const { return m_serviceFolder + "/Orvane/HVK/HVK.DB"; }
    std::string LocalDb(int agent) const { return m_agentFolders[agent] + "/Orvane/HVK/LOCAL.DB"; }

    // The service runs from a folder of its own, whose "servercfg.txt" names its port and
    // the agents' port (the port the agents are told to come back to is read there).
    void StartService()
    {
        namespace fs = std::filesystem;
        fs::copy_file(m_bin + "/hvk-service", m_serviceBin + "/hvk-service");
        fs::create_symlink(m_bin + "/libhvk_process.so", m_serviceBin + "/libhvk_process.so");
        ASSERT_TRUE(hvktest::WriteTextFile(
            hvktest::ProductFolder(m_serviceFolder) + "/netwire.ini",
            "[Adapter]\nName=lo\nAddress=127.0.0.1\n[Computer]\nName=HVK-TASKS-SERVER\nWorkgroup=SERVERS\n"
            "[Broadcast]\nAddress=127.255.255.255\nPort=" + std::to_string(kAnnouncePort) + "\n"));
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            m_servicePort = static_cast<uint16_t>(kFirstServicePort + attempt * 20);
            m_agentPort = static_cast<uint16_t>(m_servicePort - 2);
            ASSERT_TRUE(hvktest::WriteTextFile(m_serviceBin + "/servercfg.txt",
                                               "[net]\nPORT=" + std::to_string(m_servicePort) +
                                                   "\nClientPort=" + std::to_string(m_agentPort) + "\n"));
            m_service = std::make_unique<HostProcess>(
                m_serviceBin + "/hvk-service",
                std::map<std::string, std::string>{
                    {"HVK_COMMON_APPDATA", m_serviceFolder},
                    {"HVK_MODULE_DIR", m_bin},
                    {"HVK_NAMES_FILE", ""},
                    {"HVK_NETWIRE_CONFIG", hvktest::ProductFolder(m_serviceFolder) + "/netwire.ini"},
                    {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
                    {"HVK_MC_LISTEN_PORT", ""},
                    {"HVK_MC_ROLE", ""},
                    {"HVK_MC_DATA_FOLDER", ""}},
                m_serviceFolder);
            if (m_service->Start()) {
                return;
            }
            m_service->Stop();
        }
        FAIL() << "the service did not start: " << m_service->Log();
    }

    // Each agent is a computer of its own: name, workgroup, OS, address and account file.
    void PrepareAgent(int agent)
    {
        m_specs[agent] = hvktest::AgentSpec{m_agentFolders[agent], kAgentAddresses[agent], kAgentNames[agent],
                                            "TASKS", "Windows 10 Pro", "13.0", "backup", kAccountPassword};
        ASSERT_TRUE(hvktest::PrepareAgent(m_specs[agent], kAnnouncePort, m_bin));
    }

    void StartAgent(int agent)
    {
        m_agents[agent] = std::make_unique<HostProcess>(
            m_bin + "/hvk-agent", hvktest::AgentEnvironment(m_specs[agent], m_agentPort, "", m_bin),
            m_agentFolders[agent]);
        ASSERT_TRUE(m_agents[agent]->Start()) << m_agents[agent]->Log();
    }

    // The console's message centre and facade; the facade logs in to the service.
    void ConnectConsole()
    {
        ASSERT_TRUE(hvktest::WriteTextFile(hvkos::ProgramFolder() + "/MgrConfig.ini",
                                           "[net]\nserverPort=" + std::to_string(m_servicePort) + "\n"));
        m_init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
        ASSERT_NE(m_init, nullptr);
        ASSERT_EQ(m_init->Init(u"tasks_e2e_console.ini"), 0u);
        m_builder = m_init->GetNetBuilder();
        ASSERT_NE(m_builder, nullptr);
        m_centre = m_builder->GetMsgCenter();
        ASSERT_NE(m_centre, nullptr);
        m_mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
        ASSERT_NE(m_mgr, nullptr);
        ASSERT_EQ(m_mgr->Init(m_centre), 0u);
        const std::u16string password =
            hvkos::IniReadString(m_bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u"");
        ASSERT_EQ(m_mgr->Login(u"127.0.0.1", 0, u"admin", password.c_str()), 0u);
        ASSERT_EQ(m_mgr->IsConnected(), 1);
        // The task and log proxies speak over the centre that logged in.
        m_tasks = static_cast<IHVKTask*>(LoadImpWithArg(HVK_TASK_PROXY_MODULE, m_centre, "GetImp"));
        ASSERT_NE(m_tasks, nullptr);
        ASSERT_EQ(m_builder->RegisterFuncLocal(m_tasks), 0u);
        m_log = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, m_centre, "GetImp"));
        ASSERT_NE(m_log, nullptr);
    }

    // Adds the agent's computer through the console with its account; it is ready once the
    // console sees it connected.
    void AddComputer(int agent)
    {
        char16_t id[40] = {};
        ASSERT_EQ(m_mgr->AddHost(Utf8ToUtf16(kAgentAddresses[agent]).c_str(), u"backup",
                                 Utf8ToUtf16(kAccountPassword).c_str(), id),
                  0u)
            << m_agents[agent]->Log();
        m_agentIds[agent] = id;
        ASSERT_FALSE(m_agentIds[agent].empty());
        EXPECT_TRUE(WaitUntil(
            [&] {
                _HOST_INFO_DATA host{};
                return m_mgr->GetHostInfo(m_agentIds[agent].c_str(), &host) == 0 &&
                       host.netstate == HOST_STATE_NORMAL;
            },
            30000))
            << m_agents[agent]->Log();
    }

    std::u16string TaskDocument(const std::string& name)
    {
        JsonValue doc = JsonValue::object();
        doc["id"] = Utf16ToUtf8(kTaskId);
        doc["name"] = name;
        doc["description"] = "";
        doc["source"] = {{"backuptype", 1}, {"backupsinglemachine", 0}, {"backupcontent", {"System", "Boot"}}};
        doc["storaage"] = {{"path", "\\\\nas\\images"}, {"type", true}, {"name", "shareuser"},
                           {"password", kSharePassword}};
        doc["scheme"] = {{"backuptype", 1}, {"scheme", JsonValue::array({{{"scheduletype", 6}}})}};
        doc["preserve"] = JsonValue::object();
        return JsonDump(doc);
    }

    bool AgentHas(int agent, int64_t version, const std::string& name, int ms = 20000)
    {
        return WaitUntil(
            [&] {
                AgentTask t = ReadAgentTask(LocalDb(agent));
                return t.present && t.version == version && t.name == name;
            },
            ms);
    }

    std::vector<_tagHVK_TASK_STATUS> States()
    {
        _tagTaskStausFilter filter{};
        filter.TaskID = Id(kTaskId);
        std::vector<_tagHVK_TASK_STATUS> states(8);
        uint32_t count = 8;
        uint64_t handle = 0;
        const RESULT64 r = m_tasks->GetFisrtTasksOnPC(&filter, states.data(), &count, &handle);
        EXPECT_TRUE(r == 0 || ResultKind(r) == KIND_NO_MORE) << std::hex << r;
        if (r == 0) {
            m_tasks->EndGetTasksOnPC(handle);
        }
        states.resize(ResultKind(r) == KIND_NO_MORE || r == 0 ? count : 0);
        return states;
    }

    std::string m_bin, m_own, m_serviceFolder, m_serviceBin;
    std::vector<std::string> m_agentFolders;
    hvktest::AgentSpec m_specs[2];
    std::u16string m_agentIds[2];
    uint16_t m_servicePort = 0, m_agentPort = 0;
    std::unique_ptr<HostProcess> m_service;
    std::map<int, std::unique_ptr<HostProcess>> m_agents;
    IHVKInitImp* m_init = nullptr;
    INetBuilder* m_builder = nullptr;
    IMsgCenterImp* m_centre = nullptr;
    IUINodeMgr* m_mgr = nullptr;
    IHVKTask* m_tasks = nullptr;
    IHVKLog* m_log = nullptr;
};

TEST_F(TasksEndToEnd, CreateUpdateSyncRunUndeployRemove)
{
    // The computers join the real way: the console adds each with its account.
    StartService();
    for (int i = 0; i < 2; ++i) {
        PrepareAgent(i);
        StartAgent(i);
    }
    ConnectConsole();
    for (int i = 0; i < 2; ++i) {
        AddComputer(i);
    }

    // Create for both computers: both agents store it.
    const std::u16string first = TaskDocument("E2E nightly");
    const std::vector<NETHOSTID> both = {Id(m_agentIds[0]), Id(m_agentIds[1])};
    ASSERT_EQ(m_tasks->CreateTask(reinterpret_cast<const uint8_t*>(first.c_str()),
                                  static_cast<uint32_t>(first.size() * 2 + 2), both.data(), 2),
              0u);
    EXPECT_TRUE(AgentHas(0, 1, "E2E nightly")) << m_agents[0]->Log();
    EXPECT_TRUE(AgentHas(1, 1, "E2E nightly")) << m_agents[1]->Log();

    // List and read it back: the document exactly as created, secret included.
    _tagHVK_TASK_BASE page[4];
    uint32_t count = 4;
    uint64_t handle = 0;
    EXPECT_EQ(m_tasks->GetFirstTasks(page, &count, &handle), 0x1850075u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(page[0].TaskID), kTaskId);
    EXPECT_EQ(std::u16string(page[0].szTaskName), u"E2E nightly");
    uint32_t size = 0;
    ASSERT_EQ(ResultKind(m_tasks->GetTaskDetail(Id(kTaskId), nullptr, &size)), KIND_BUFFER_TOO_SMALL);
    std::vector<uint8_t> detail(size);
    ASSERT_EQ(m_tasks->GetTaskDetail(Id(kTaskId), detail.data(), &size), 0u);
    JsonValue read, sent;
    ASSERT_TRUE(JsonParseBytes(read, detail.data(), detail.size()));
    ASSERT_TRUE(JsonParse(sent, first));
    EXPECT_EQ(read, sent);
    // The service keeps the secret in stored form only.
    const std::u16string stored = StoredTaskDocument(HvkDb());
    EXPECT_NE(stored.find(u"\"password\""), std::u16string::npos);
    EXPECT_EQ(stored.find(Utf8ToUtf16(kSharePassword)), std::u16string::npos);

    // The agents confirm the version; the service shows them idle.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto states = States();
            return states.size() == 2 && states[0].u64Version == 1 && states[1].u64Version == 1 &&
                   states[0].u32Status == TASKSTATE_IDLE && states[1].u32Status == TASKSTATE_IDLE;
        },
        20000));

    // Update: the agents get the new version.
    const std::u16string second = TaskDocument("E2E nightly v2");
    ASSERT_EQ(m_tasks->UpdateTask(reinterpret_cast<const uint8_t*>(second.c_str()),
                                  static_cast<uint32_t>(second.size() * 2 + 2), ~0ull),
              0u);
    EXPECT_TRUE(AgentHas(0, 2, "E2E nightly v2"));
    EXPECT_TRUE(AgentHas(1, 2, "E2E nightly v2"));

    // An agent that was away while the task changed catches up when it connects again.
    m_agents[1]->Stop();
    const std::u16string third = TaskDocument("E2E nightly v3");
    ASSERT_EQ(m_tasks->UpdateTask(reinterpret_cast<const uint8_t*>(third.c_str()),
                                  static_cast<uint32_t>(third.size() * 2 + 2), ~0ull),
              0u);
    EXPECT_TRUE(AgentHas(0, 3, "E2E nightly v3"));
    EXPECT_EQ(ReadAgentTask(LocalDb(1)).version, 2);
    StartAgent(1);
    EXPECT_TRUE(AgentHas(1, 3, "E2E nightly v3")) << m_agents[1]->Log();

    // Disable: the agents keep the state and report it; a run of a disabled task does nothing.
    ASSERT_EQ(m_tasks->EnableTask(Id(kTaskId), nullptr, 0, false), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ReadAgentTask(LocalDb(0)).state == 1 && ReadAgentTask(LocalDb(1)).state == 1; },
                          20000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            auto states = States();
            return states.size() == 2 && (states[0].u32Flags & TASKFLAG_DISABLED) &&
                   (states[1].u32Flags & TASKFLAG_DISABLED);
        },
        20000));
    ASSERT_EQ(m_tasks->ExcuteTask(Id(kTaskId), 0, nullptr, 0), 0u);

    // Enable and run: the run is recorded as started and finished on both sides.
    ASSERT_EQ(m_tasks->EnableTask(Id(kTaskId), nullptr, 0, true), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ReadAgentTask(LocalDb(0)).state == 0; }, 20000));
    // The server's posts to an agent are handled one at a time in order: the run sent
    // while the task was disabled was handled before the enable, and did nothing.
    EXPECT_EQ(ReadAgentTask(LocalDb(0)).lastRun, 0);
    const NETHOSTID one = Id(m_agentIds[0]);
    ASSERT_EQ(m_tasks->ExcuteTask(Id(kTaskId), 0, &one, 1), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ReadAgentTask(LocalDb(0)).lastRun > 0; }, 20000));
    EXPECT_EQ(ReadAgentTask(LocalDb(0)).lastResult, 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& s : States()) {
                if (std::u16string(s.PCID.id) == m_agentIds[0]) {
                    return s.u64LastExcute > 0 && s.u32LastResult == 0 && s.u32Status == TASKSTATE_IDLE;
                }
            }
            return false;
        },
        20000));

    // The batched state call over the wire answers both computers at once, as the
    // per-computer enumeration does; the state version moves with a write and only then.
    {
        const NETHOSTID both[2] = {Id(m_agentIds[0]), Id(m_agentIds[1])};
        std::vector<_tagHVK_TASK_STATUS> batched(1);
        uint32_t room = 1;
        EXPECT_EQ(ResultKind(m_tasks->GetTasksOnPCs(both, 2, batched.data(), &room)), KIND_BUFFER_TOO_SMALL);
        EXPECT_EQ(room, 2u);
        batched.resize(room);
        ASSERT_EQ(m_tasks->GetTasksOnPCs(both, 2, batched.data(), &room), 0u);
        ASSERT_EQ(room, 2u);
        EXPECT_EQ(std::u16string(batched[0].TaskID.id), kTaskId);
        uint64_t before = 0, same = 0, after = 0;
        ASSERT_EQ(m_tasks->GetTaskStatesVersion(&before), 0u);
        ASSERT_EQ(m_tasks->GetTaskStatesVersion(&same), 0u);
        EXPECT_EQ(same, before);
        ASSERT_EQ(m_tasks->EnableTask(Id(kTaskId), &both[1], 1, true), 0u);
        ASSERT_EQ(m_tasks->GetTaskStatesVersion(&after), 0u);
        EXPECT_NE(after, before);
    }

    // Undeploy from the first computer, then remove the task.
    const NETHOSTID task = Id(kTaskId);
    ASSERT_EQ(m_tasks->UnDeploy(&task, &one, 1, false), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !ReadAgentTask(LocalDb(0)).present; }, 20000));
    EXPECT_TRUE(ReadAgentTask(LocalDb(1)).present);
    ASSERT_EQ(m_tasks->RemoveTask(task, false), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !ReadAgentTask(LocalDb(1)).present; }, 20000));
    count = 4;
    EXPECT_EQ(m_tasks->GetFirstTasks(page, &count, &handle), 0x1850075u);
    EXPECT_EQ(count, 0u);
    // A computer without tasks is answered with the end code, and the service logs no line
    // for it (a console's list asks that for every row of every refresh).
    EXPECT_TRUE(States().empty());
    EXPECT_EQ(m_service->Log().find("0x3970075"), std::string::npos) << "the end code was logged";

    // The console's log list shows a record of every operation.
    std::multiset<uint32_t> operations;
    _tagHVK_LOG_FILTER all{};
    std::vector<_tagHVK_LOG_ITEM> items(50);
    uint32_t got = 50;
    uint64_t logHandle = 0;
    ASSERT_EQ(m_log->GetFirstLogs(&logHandle, items.data(), &got, &all), 0u);
    while (got > 0) {
        for (uint32_t i = 0; i < got; ++i) {
            operations.insert(items[i].u32Operate);
        }
        got = 50;
        if (m_log->GetNextLogs(logHandle, items.data(), &got) != 0) {
            break;
        }
    }
    m_log->EndGet(logHandle);
    EXPECT_EQ(operations.count(LOG_OP_CREATE_TASK), 1u);
    EXPECT_EQ(operations.count(LOG_OP_UPDATE_TASK), 2u);
    EXPECT_EQ(operations.count(LOG_OP_UNDEPLOY_TASK), 1u);
    EXPECT_EQ(operations.count(LOG_OP_DELETE_TASK), 1u);

    // No secret in clear in any file: databases, logs, settings of every process.
    m_agents.clear();
    m_service->Stop();
    for (const std::string& folder : {m_serviceFolder, m_agentFolders[0], m_agentFolders[1], m_own}) {
        EXPECT_EQ(FilesHolding(folder, kSharePassword), std::vector<std::string>()) << folder;
        EXPECT_EQ(FilesHolding(folder, kAccountPassword), std::vector<std::string>()) << folder;
    }
}

}  // namespace
