/*
 * Provides the surroundings in which deployment code runs under test. DeployEnvironment creates a
 * temporary data root with a module folder and points the environment variables at them; the other
 * folder helpers build on that root, so its SetUp has to come first. ScriptedCentre stands in for
 * the message centre: it records each message and answers from a script. TestServer opens the
 * server's inner state to tests, CallHandler passes it requests, and Gate holds a thread at a
 * chosen point.
 */
#include "DeployTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ModuleBinding.h"
#include "RecordText.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace deploytest {

namespace {

// Both are empty until SetUp has run, and the folder paths are built from the first.
std::string g_root;
std::string g_modules;

void SetEnv(const char* name, const std::string& value)
{
    // The 1 replaces a value already set in the shell that runs the tests.
    setenv(name, value.c_str(), 1);
}

}  // namespace

void DeployEnvironment::SetUp()
{
    g_root = hvktest::MakeTempFolder("hvk-deploy-");
    SetEnv("HVK_COMMON_APPDATA", g_root);
    const std::string bin = hvktest::BinFolder();
    // Needs g_root to be set already, since the folder is created beneath it.
    g_modules = MakeModuleFolder("modules", {}, {});
    SetEnv("HVK_MODULE_DIR", g_modules);
    hvktest::WriteTextFile(g_root + "/netwire.ini", "[Adapter]\nAddress=127.0.1.1\n");
    SetEnv("HVK_NETWIRE_CONFIG", g_root + "/netwire.ini");
}

void DeployEnvironment::TearDown()
{
    if (!hvktest::KeepTestFolders()) {
        hvktest::RemoveFolder(g_root);
    }
}

const std::string& DeployEnvironment::Root()
{
    return g_root;
}

const std::string& DeployEnvironment::ModuleFolder()
{
    return g_modules;
}

// Links the built modules into a new folder under the root, with fakes for two of them by default.
// An entry in replaced wins over a default of the same name, so a test can swap in its own
// PushInstall.so. The result is empty when linking fails.
std::string DeployEnvironment::MakeModuleFolder(const std::string& name,
                                                const std::map<std::string, std::string>& replaced,
                                                const std::vector<std::string>& removed)
{
    const std::string bin = hvktest::BinFolder();
    std::map<std::string, std::string> all = {
        {"NodeMgr.so", bin + "/hvklogsvr_fake/NodeMgr.so"},
        {"PushInstall.so", bin + "/deploy_fakes/PushInstall.so"},
    };
    for (const auto& item : replaced) {
        all[item.first] = item.second;
    }
    const std::string folder = g_root + "/" + name;
    if (!hvktest::LinkModules(bin, folder, all)) {
        return std::string();
    }
    for (const std::string& module : removed) {
        // A name that is not in the folder is no error: remove then just returns false.
        std::filesystem::remove(folder + "/" + module);
    }
    return folder;
}

std::string DeployEnvironment::SetupFolder()
{
    return g_root + "/Orvane/HVK/KVSetup/";
}

void SetConsoleLogin(uint64_t connection, bool loggedIn)
{
    using SetFn = void (*)(uint64_t, int);
    // The function is looked up by name at run time, so nothing happens when the loaded module
    // does not offer it.
    auto set = reinterpret_cast<SetFn>(LoadProc("NodeMgr.dll", "FakeSetConsoleLogin"));
    if (set) {
        set(connection, loggedIn ? 1 : 0);
    }
}

// ---- ScriptedCentre --------------------------------------------------------------------------

RESULT64 ScriptedCentre::RegisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A callback registered twice is stored once and holds one reference, so a single unregister
    // is enough to let it go.
    if (std::find(m_callBacks.begin(), m_callBacks.end(), callBack) == m_callBacks.end()) {
        callBack->AddRef();
        m_callBacks.push_back(callBack);
    }
    return 0;
}

RESULT64 ScriptedCentre::UnregisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find(m_callBacks.begin(), m_callBacks.end(), callBack);
    if (it != m_callBacks.end()) {
        m_callBacks.erase(it);
        // Gives back the reference taken at registration; a callback that was never registered is
        // not released.
        callBack->Release();
    }
    return 0;
}

size_t ScriptedCentre::CallBackCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_callBacks.size();
}

static NETHOSTCONN PeerOf(const std::u16string& hostId, uint64_t connection)
{
    NETHOSTCONN conn;
    std::memset(&conn, 0, sizeof conn);
    CopyToField(conn.host.id, hostId);
    conn.connection = connection;
    return conn;
}

void ScriptedCentre::Disconnect(const std::u16string& hostId, uint64_t connection)
{
    // The list is copied under the lock and called without it: m_lock is not recursive, so a
    // callback that registers, unregisters or sends through this centre would otherwise block for
    // good.
    std::vector<INetHostStateCallBack*> callBacks;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callBacks = m_callBacks;
    }
    for (auto* callBack : callBacks) {
        callBack->OnDisconnect(PeerOf(hostId, connection));
    }
}

void ScriptedCentre::Connect(const std::u16string& hostId, uint64_t connection)
{
    std::vector<INetHostStateCallBack*> callBacks;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callBacks = m_callBacks;
    }
    for (auto* callBack : callBacks) {
        callBack->OnConnect(PeerOf(hostId, connection));
    }
}

std::vector<ScriptedCentre::Sent> ScriptedCentre::TakeSent()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Sent> out;
    out.swap(m_sent);
    return out;
}

void ScriptedCentre::SetScript(Script script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script = std::move(script);
}

// Both send methods end here. The message is recorded before the script runs, so a test can
// already take it while the script is still busy. The script is copied and called outside the
// lock, which lets it wait at a Gate or use the centre itself.
RESULT64 ScriptedCentre::Record(Sent sent, const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes)
{
    JsonParseBytes(sent.body, data, bytes);
    Script script;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.push_back(sent);
        script = m_script;
    }
    if (script) {
        return script(sent, reply, replyBytes);
    }
    static const char16_t answer[] = u"{\"ErrorCode\":0}";
    // The answer goes without its terminator: 15 characters, so 30 of the array's 32 bytes. If the
    // buffer is smaller nothing is written, yet the call still returns 0.
    const uint32_t needed = sizeof(answer) - 2;
    if (reply && replyBytes && *replyBytes >= needed) {
        std::memcpy(reply, answer, needed);
        *replyBytes = needed;
    }
    return 0;
}

RESULT64 ScriptedCentre::SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data,
                                       uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    return Record({module, type, connection, JsonValue()}, data, bytes, reply, replyBytes);
}

RESULT64 ScriptedCentre::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID*, const NETHOSTID*,
                                     const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t)
{
    // This form addresses hosts and not a connection, so the record carries 0 for it.
    return Record({module, type, 0, JsonValue()}, data, bytes, reply, replyBytes);
}

// ---- TestServer ---------------------------------------------------------------------------------

TestServer::TestServer(std::shared_ptr<TestClock> clock, bool runScheduler)
    : CSetupServer(std::move(clock)), m_runScheduler(runScheduler)
{
}

TestServer::~TestServer()
{
    // UnInit waits for the scheduler to remove the cancelled tasks: it must run by then.
    if (m_initialised.load() != 0 && !IsRunning()) {
        // Calls the base version by name, because the override below may refuse or do nothing, and
        // no thread would then remove the tasks.
        CSetupServer::StartScheduler();
    }
    UnInit();
    Stop();
}

RESULT64 TestServer::InstallClient(CSetupTask* task)
{
    return install ? install(task) : 0;
}

int TestServer::StartScheduler()
{
    if (failSchedulerStart) {
        return 1;
    }
    // Without a scheduler this still reports success, so the server initialises as usual and tasks
    // stay as the test puts them.
    return m_runScheduler ? CSetupServer::StartScheduler() : 0;
}

bool TestServer::ConsoleLoggedIn(uint64_t connection)
{
    // Runs ahead of the real check, so a test can change the login state or hold the caller at
    // exactly this point.
    if (beforeLoginCheck) {
        beforeLoginCheck(connection);
    }
    return CSetupServer::ConsoleLoggedIn(connection);
}

// Puts a task straight into the server's list, with no request and only the client's address
// filled in.
CSetupTask* TestServer::AddTask(const std::u16string& clientIP)
{
    CAutoLock lock(&m_lock);
    auto* task = new CSetupTask(this);
    CopyToField(task->Progress().ClientIP, clientIP);
    m_tasks.push_back(task);
    WakeScheduler();
    return task;
}

void TestServer::SetStep(CSetupTask* task, int32_t process)
{
    CAutoLock lock(&m_lock);
    task->Progress().Process = process;
    QueueProgress(task, true);
}

void TestServer::Cancel(CSetupTask* task)
{
    CAutoLock lock(&m_lock);
    // Only marks the task; taking it off the list is left to the scheduler, which is woken for it.
    task->Progress().State = SETUP_STATE_CANCELLED;
    WakeScheduler();
}

std::vector<SetupProgress> TestServer::Tasks()
{
    CAutoLock lock(&m_lock);
    std::vector<SetupProgress> out;
    for (CSetupTask* task : m_tasks) {
        // Copies are returned, so the caller can read them without the lock while the server goes
        // on changing its tasks.
        out.push_back(task->Progress());
    }
    return out;
}

bool TestServer::WaitPushesSent(int ms)
{
    return hvktest::WaitUntil(
        [this] {
            CAutoLock lock(&m_lock);
            // A server without a pusher has nothing to send and counts as done.
            return !m_pusher || m_pusher->Idle();
        },
        ms);
}

bool TestServer::HasOpenUploads()
{
    CAutoLock lock(&m_lock);
    return !m_uploads.empty();
}

std::vector<uint64_t> TestServer::ConsoleConnections()
{
    CAutoLock lock(&m_lock);
    std::vector<uint64_t> out;
    for (const auto& console : m_consoles) {
        out.push_back(console.first);
    }
    return out;
}

// Calls a handler the way the message layer would, with UTF-16 JSON and sizes in bytes. A
// discarded request is sent as null data of length 0, which lets tests cover a call without a
// body.
RESULT64 CallHandler(IFuncLocalImp* handler, uint64_t connection, uint32_t type, const JsonValue& request,
                     JsonValue& reply, uint32_t replyBytes)
{
    const std::u16string text = request.is_discarded() ? std::u16string() : JsonDump(request);
    // The extra unit keeps the buffer from being empty even when replyBytes is 0.
    std::vector<char16_t> buffer(replyBytes / 2 + 1, u'\0');
    uint32_t bytes = replyBytes;
    const RESULT64 r = handler->OnCall(connection, SETUP_MODULE, type, text.empty() ? nullptr : text.data(),
                                       static_cast<uint32_t>(text.size() * 2), buffer.data(), &bytes);
    reply = JsonValue();
    // The handler may report more bytes than it was offered. With replyBytes 100 the buffer has 51
    // units, so a reported 400 bytes, or 200 units, is cut to 51 and the parse stays inside the
    // buffer.
    JsonParse(reply, buffer.data(), std::min<size_t>(bytes / 2, buffer.size()));
    return r;
}

// ---- Gate ----------------------------------------------------------------------------------------

void Gate::Wait()
{
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_waiting;
    m_cv.notify_all();
    // The condition covers false wake-ups and an Open that came first; nothing closes the gate
    // again, so later callers pass straight through.
    m_cv.wait(lock, [this] { return m_open; });
    --m_waiting;
}

void Gate::Open()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = true;
    m_cv.notify_all();
}

int Gate::Waiting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Lets a test find out that a thread has reached the gate before it acts and calls Open.
    return m_waiting;
}

}  // namespace deploytest
