/*
 * Builds, inside one test process, a server-role message centre and a console centre that talk
 * over loopback. The environment object starts both before the first test and stops them after the
 * last, keeping everything in one static Process. Requests reach the server centre's handlers,
 * which pass them to the ScriptedService; it records each module-102 request under its lock and
 * then runs a copy of the current script unlocked. Pushes take the opposite way, over the
 * connection that ConnectionWatch stored. The rest lets a test drive and inspect the console
 * object step by step.
 */
#include "SetupUITestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "KstString.h"
#include "ModuleBinding.h"
#include "MsgCenter.h"
#include "Msg2Json.h"
#include "RecordText.h"
#include "SetupEntries.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace deployuitest {

namespace {

// The folder of the running binary, without a trailing slash: "/a/b/test" gives "/a/b". If the
// link cannot be read, exe is empty and so is the result.
std::string BinFolder()
{
    char path[4096] = {};
    // readlink writes no terminating zero, so the string is built from the returned count, and a
    // failure (-1) becomes length 0.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

// The scripted service's module-102 handler.
class DeployHandler : public IFuncLocalImp {
public:
    explicit DeployHandler(ScriptedService* service) : IFuncLocalImp(SETUP_MODULE), m_service(service) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        return m_service->OnRequest(type, json, bytes, reply, replyBytes);
    }

private:
    // Not owned: it points into the static g_process, whose service is not replaced while the
    // centre runs.
    ScriptedService* m_service;
};

// The scripted service's remote file handler (module 104): writes only.
class FileHandler : public IFuncLocalImp {
public:
    explicit FileHandler(ScriptedService* service) : IFuncLocalImp(FIO_MODULE), m_service(service) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        return m_service->OnFileRequest(type, json, bytes, reply, replyBytes);
    }

private:
    ScriptedService* m_service;
};

// Remembers the console's connection at the scripted service.
class ConnectionWatch : public INetHostStateCallBack {
public:
    explicit ConnectionWatch(ScriptedService* service) : m_service(service) {}
    // A later connection replaces the stored one. A disconnect does not clear it, so pushes keep
    // using the last id seen.
    void OnConnect(NETHOSTCONN conn) override { m_service->SetConsoleConnection(conn.connection); }
    void OnDisconnect(NETHOSTCONN) override {}

private:
    ScriptedService* m_service;
};

// The pointers stay null until SetUp reaches them. A failed ASSERT leaves SetUp early, which is
// why TearDown tests each one.
struct Process {
    std::string root;
    std::string modules;
    ScriptedService service;
    hvkmc::MsgCenter* server = nullptr;
    IHVKInitImp* init = nullptr;
    INetBuilder* builder = nullptr;
    IMsgCenterImp* console = nullptr;
};

Process g_process;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Process& p = g_process;
        p.root = hvktest::MakeTempFolder("hvk-deploy-ui-");
        ASSERT_FALSE(p.root.empty());
        // LogHolds searches below this same root, so the folder has to be in place before either
        // centre is created.
        setenv("HVK_COMMON_APPDATA", p.root.c_str(), 1);
        p.modules = p.root + "/modules";
        ASSERT_TRUE(hvktest::LinkModules(BinFolder(), p.modules));
        setenv("HVK_MODULE_DIR", p.modules.c_str(), 1);
        // A value inherited from the shell that started the tests must not carry over into them.
        unsetenv(kDeployWaitVariable);

        // The scripted service.
        ASSERT_TRUE(hvktest::MakePrivateFolders(p.root + "/service-mc"));
        p.server = new hvkmc::MsgCenter();
        // The server gets its settings in a struct, while the console centre gets its own from the
        // environment variables set further down, so the two roles can live in one process.
        hvkmc::CenterSettings s;
        s.role = hvkmc::CenterRole::Server;
        s.listen = true;
        s.listenAddress = kServiceAddress;
        s.listenPort = kServicePort;
        s.sourceAddress = kServiceAddress;
        s.dataFolder = p.root + "/service-mc";
        ASSERT_EQ(p.server->InitWithSettings(s), 0u);
        // The order matters: SendToConsole dereferences centre, and OnRequest calls m_script,
        // which is an empty function until Reset. Both are ready before a handler is registered.
        p.service.centre = p.server;
        p.service.Reset();
        auto* deploy = new DeployHandler(&p.service);
        auto* files = new FileHandler(&p.service);
        auto* watch = new ConnectionWatch(&p.service);
        ASSERT_EQ(p.server->RegisterFuncLocal(deploy), 0u);
        ASSERT_EQ(p.server->RegisterFuncLocal(files), 0u);
        ASSERT_EQ(p.server->RegisterHostStateCallBack(watch), 0u);
        // Gives up the references that came from new; the registrations made above are what the
        // centre works with from here on.
        deploy->Release();
        files->Release();
        watch->Release();

        // The console's centre, as the console program binds it.
        ASSERT_TRUE(hvktest::MakePrivateFolders(p.root + "/console-mc"));
        setenv("HVK_MC_ROLE", "console", 1);
        setenv("HVK_MC_SOURCE_ADDRESS", kConsoleSource, 1);
        setenv("HVK_MC_DATA_FOLDER", (p.root + "/console-mc").c_str(), 1);
        // The console connects outwards and is not meant to listen, so listen settings left in the
        // environment are removed before Init.
        unsetenv("HVK_MC_LISTEN");
        unsetenv("HVK_MC_LISTEN_ADDRESS");
        unsetenv("HVK_MC_LISTEN_PORT");
        p.init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
        ASSERT_NE(p.init, nullptr);
        ASSERT_EQ(p.init->Init(u"deploy_ui_test.ini"), 0u);
        p.builder = p.init->GetNetBuilder();
        ASSERT_NE(p.builder, nullptr);
        p.console = p.builder->GetMsgCenter();
        NETHOSTID peer;
        uint64_t connection = 0;
        ASSERT_EQ(p.builder->Connect(U16(kServiceAddress).c_str(), kServicePort, &peer, &connection), 0u);
        // The console is logged in, as at the real service: its calls are a console's work,
        // not a stranger's (which runs on a share of the service's handler threads).
        NETHOSTID self{};
        // The service numbers its connections itself, so the login cannot use the id that Connect
        // returned; the console's host id is the key for finding the service's own id.
        ASSERT_EQ(p.console->GetLocalHostId(&self), 0u);
        uint64_t atService = 0;
        // Connect may return at the console before the service has entered the peer, hence the
        // polling, for at most 20 seconds.
        ASSERT_TRUE(hvktest::WaitUntil([&] { return p.server->GetPeerConnection(self, &atService) == 0; }, 20000));
        ASSERT_EQ(p.server->SetConsoleLogin(atService, true), 0u);
    }

    // Takes things down in reverse: the console centre, its builder and its init object, then the
    // server. The folder goes last because both centres keep their data folders in it.
    void TearDown() override
    {
        Process& p = g_process;
        if (p.console) {
            p.console->Stop();
            p.console->Release();
        }
        if (p.builder) {
            p.builder->Release();
        }
        if (p.init) {
            p.init->Release();
        }
        if (p.server) {
            p.server->Stop();
            p.server->Release();
        }
        if (!hvktest::KeepTestFolders()) {
            hvktest::RemoveFolder(p.root);
        }
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

ScriptedService& Service()
{
    return g_process.service;
}

IMsgCenterImp* ConsoleCentre()
{
    return g_process.console;
}

const std::string& ModuleFolder()
{
    return g_process.modules;
}

const std::string& DataRoot()
{
    return g_process.root;
}

// Links every module into a new folder below the data root and then deletes the named entries
// there. The deletion removes links, so the build's own modules stay. A name that is not in the
// folder is ignored; an empty string means that linking failed.
std::string ModuleFolderWithout(const std::string& name, const std::vector<std::string>& removed)
{
    const std::string folder = g_process.root + "/" + name;
    if (!hvktest::LinkModules(BinFolder(), folder)) {
        return std::string();
    }
    for (const std::string& module : removed) {
        std::filesystem::remove(folder + "/" + module);
    }
    return folder;
}

bool LogHolds(const std::string& text)
{
    std::error_code ec;
    // The dots on both sides keep process 123 from matching a file of process 1234.
    const std::string mine = "." + std::to_string(getpid()) + ".";
    // With the error code passed, a missing log folder gives an empty iteration, and so false,
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(g_process.root + "/Orvane/HVK/Logs", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(mine) != std::string::npos &&
            hvktest::ReadTextFile(entry.path().string()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::u16string U16(const std::string& text)
{
    return Utf8ToUtf16(text);
}

std::string U8(const std::u16string& text)
{
    return JsonFromWide(text).get<std::string>();
}

// Apart from the four arguments every member is fixed, and tests compare against these texts. A
// test that needs an incomplete item erases a member from the result.
JsonValue ProgressItem(const std::string& clientIP, int32_t process, int32_t state, uint64_t err)
{
    return {{"ClientIP", clientIP}, {"OSVersion", 11},   {"OSName", "Windows 10 Pro"}, {"OSLanguage", 1033},
            {"KVFileName", "a.exe"}, {"KVVerName", "1.0"}, {"Process", process},          {"State", state},
            {"Time", "2026-01-02 03:04:05"}, {"err", err}, {"ErrDesc", ""}};
}

RESULT64 DefaultAnswer(const Request& request, JsonValue& reply)
{
    switch (request.type) {
    case GET_SETUP_LIST:
    case GET_UPLOAD_LIST:
        reply["Items"] = JsonValue::array();
        return 0;
    case CANCEL_SETUP: {
        JsonValue items = JsonValue::array();
        // A body that is not an array ends the loop at once, and an empty array is pushed.
        for (size_t i = 0; request.body.is_array() && i < request.body.size(); ++i) {
            std::u16string clientIP;
            JsonMemberString(request.body[i], u"ClientIP", clientIP);
            items.push_back(ProgressItem(U8(clientIP), 0, SETUP_STATE_CANCELLED));
        }
        // The push is delivered before the cancel itself is answered, so the console handles State
        // 16 while its CANCEL_SETUP call is still open. Push takes m_lock, which works because
        // OnRequest lets go of it before it runs a script.
        Service().Push(items);
        return 0;
    }
    default:
        return 0;
    }
}

// ---- ScriptedService ---------------------------------------------------------------------

void ScriptedService::Reset()
{
    // Clears what a test recorded and scripted, but leaves centre and m_console alone: the
    // connection is made once and serves every test.
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.clear();
    m_written.clear();
    m_script = DefaultAnswer;
    m_writeScript = [](int64_t, const std::string& bytes, uint32_t* written) -> RESULT64 {
        *written = static_cast<uint32_t>(bytes.size());
        return 0;
    };
}

void ScriptedService::SetScript(Script script)
{
    // A request already being answered keeps the script it started with, because OnRequest runs a
    // copy.
    std::lock_guard<std::mutex> guard(m_lock);
    m_script = std::move(script);
}

void ScriptedService::SetWriteScript(WriteScript script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_writeScript = std::move(script);
}

// Returns a copy, so a caller can walk the list while handler threads add to it.
std::vector<Request> ScriptedService::Received()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::vector<Request> ScriptedService::ReceivedOf(uint32_t type)
{
    std::vector<Request> out;
    // Received takes the lock itself; holding m_lock here as well would deadlock, since the mutex
    // is not recursive.
    for (const Request& request : Received()) {
        if (request.type == type) {
            out.push_back(request);
        }
    }
    return out;
}

// Looks every 10 ms and counts from the last Reset. A request counts on arrival, before its script
// has run, so true does not mean that the console has its answer yet.
bool ScriptedService::WaitFor(uint32_t type, size_t count, int ms)
{
    return hvktest::WaitUntil([&] { return ReceivedOf(type).size() >= count; }, ms, 10);
}

std::string ScriptedService::Written()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_written;
}

void ScriptedService::SetConsoleConnection(uint64_t connection)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_console = connection;
}

RESULT64 ScriptedService::OnRequest(uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                                    uint32_t* replyBytes)
{
    Request request{type, MsgToJson(json, bytes)};
    Script script;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded before the script runs, so a test sees the request even while its script waits
        // at a gate.
        m_received.push_back(request);
        script = m_script;
    }
    JsonValue answer = JsonValue::object();
    // Runs without the lock: scripts block, push to the console and read Received, and other
    // requests must get through meanwhile.
    const RESULT64 code = script(request, answer);
    return SetReplyErrorCode(answer, code, reply, replyBytes);
}

// The sizes include the 8-byte handle: a chunk of 10240 bytes arrives as 10248. A refused call
// leaves the reply buffer untouched.
RESULT64 ScriptedService::OnFileRequest(uint32_t type, const void* data, uint32_t bytes, void* reply,
                                        uint32_t* replyBytes)
{
    // Only the upload's writes reach this service: i64 handle, then the bytes; the reply is
    // the i32 last error and the u32 bytes written.
    if (type != 3 || bytes < 8 || !reply || !replyBytes || *replyBytes < 8) {
        return MakeResult(1, KIND_BAD_ARGUMENT);
    }
    int64_t handle = 0;
    std::memcpy(&handle, data, 8);
    // Built with an explicit length, so zero bytes inside a package survive.
    const std::string chunk(static_cast<const char*>(data) + 8, bytes - 8);
    WriteScript script;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        script = m_writeScript;
    }
    uint32_t written = 0;
    const RESULT64 r = script(handle, chunk, &written);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Keeps the part the script reported as written, so a short write leaves a short record.
        // substr caps a count larger than the chunk.
        m_written += chunk.substr(0, written);
    }
    const int32_t lastError = 0;
    std::memcpy(reply, &lastError, 4);
    std::memcpy(static_cast<char*>(reply) + 4, &written, 4);
    *replyBytes = 8;
    // The script's code is returned after the reply has been filled, on failure too.
    return r;
}

RESULT64 ScriptedService::Push(const JsonValue& items, JsonValue* reply)
{
    return SendToConsole(SETUP_PROGRESS, items, reply);
}

// Copies the connection id and drops the lock before sending, because the console may call the
// service again while it handles the message. *reply receives whatever answer holds, whatever the
// result; a null reply is allowed.
RESULT64 ScriptedService::SendToConsole(uint32_t type, const JsonValue& body, JsonValue* reply)
{
    uint64_t console = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        console = m_console;
    }
    JsonValue answer;
    const RESULT64 r = SendDeployRequest(
        DeploySenderEnd::Server,
        [&](const void* data, uint32_t bytes, void* buffer, uint32_t* bufferBytes) {
            return centre->SendSyncMsgTo(SETUP_MODULE, type, console, data, bytes, buffer, bufferBytes, 30);
        },
        body, answer);
    if (reply) {
        *reply = answer;
    }
    return r;
}

// ---- TestSetupUI -------------------------------------------------------------------------

TestSetupUI::~TestSetupUI()
{
    // UnInit waits for the worker to remove the entries.
    if (Initialised()) {
        // An object in manual mode that a test left initialised has no worker yet, and the wait
        // would not end.
        RunWorker();
    }
}

// In manual mode it reports success without starting a thread, so the caller carries on and the
// test does the ticking. failWorkerStart is looked at first and wins in both modes.
int TestSetupUI::StartWorker()
{
    if (failWorkerStart) {
        return 1;
    }
    return m_manual ? 0 : CSetupUI::StartWorker();
}

// Leaves manual mode and starts the thread; while the worker runs, a further call changes nothing.
void TestSetupUI::RunWorker()
{
    if (!IsRunning()) {
        m_manual = false;
        Start();
    }
}

void TestSetupUI::SetClientState(const std::u16string& clientIP, int32_t state)
{
    // The worker and the query threads use the same entries, so the search and the change share
    // one lock. An unknown computer is ignored.
    CAutoLock lock(&m_lock);
    if (ClientInfoEntry* entry = FindClientInfo(clientIP)) {
        entry->record.State = state;
    }
}

void TestSetupUI::SetUploadState(int32_t editionCode, int32_t state)
{
    CAutoLock lock(&m_lock);
    if (UploadEntry* entry = FindUpload(editionCode)) {
        entry->record.State = state;
    }
}

// False for an entry that is not acknowledged and also for one that no longer exists.
bool TestSetupUI::SetupAcknowledged(const std::u16string& clientIP)
{
    CAutoLock lock(&m_lock);
    const SetupEntry* entry = FindSetup(clientIP);
    return entry && entry->acknowledged;
}

// Also false once the entry is gone, so a test has to wait for this before the tick that removes
// the entry.
bool TestSetupUI::QueryEnded(const std::u16string& clientIP)
{
    CAutoLock lock(&m_lock);
    ClientInfoEntry* entry = FindClientInfo(clientIP);
    return entry && !entry->thread.IsRunning();
}

bool TestSetupUI::UploadEnded(int32_t editionCode)
{
    CAutoLock lock(&m_lock);
    UploadEntry* entry = FindUpload(editionCode);
    return entry && !entry->thread.IsRunning();
}

// ---- Gate --------------------------------------------------------------------------------

void Gate::Wait()
{
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_waiting;
    // The condition is tested before sleeping and after each wake-up, so a thread that arrives
    // after Open passes straight through. Nothing closes the gate again.
    m_cv.wait(lock, [this] { return m_open; });
    --m_waiting;
}

void Gate::Open()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
    }
    // Notified after the lock is released, so the woken threads do not run straight into it.
    m_cv.notify_all();
}

int Gate::Waiting()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waiting;
}

}  // namespace deployuitest
