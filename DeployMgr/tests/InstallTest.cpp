// The server's work on the managed computers against a scripted installer module: the
// connection table, a whole installation with its progress and exact command lines, the
// error maps, the reinstall rule, cancels before each step, the installer's end and what
// it refuses, the SETUP elements that are refused, and the install options.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "DeployTestSupport.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "RecordText.h"
#include "SetupDatabase.h"
#include "SetupInstall.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/Environment.h"
#include "hvktest/TextFiles.h"
#include "modules/InstallScript.h"

using namespace deploytest;
namespace fs = std::filesystem;

namespace {

// The console connection these tests act as: the fixture connects it as {manager}console and sets
// its login mark, and Call sends its requests from it.
constexpr uint64_t kConsole = 0x6101;
// This server's address and name, and the computers of these tests (names only: the
// scripted installer reaches nothing).
constexpr char16_t kServerName[] = u"HVK-DEPLOY";
// Both addresses contain dots and so take the GetImpEx path first; a dotless name such as PC71
// goes straight to GetImp.
constexpr char16_t kPc1[] = u"127.0.4.71";
constexpr char16_t kPc2[] = u"127.0.4.72";
// Goes into the SETUP items and probes and is later searched for in the log files, so it should
// stay a text that no log line would contain by chance.
constexpr char kSecret[] = "Secret-Pass-71";

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

// A server whose installations the test runs on its own thread.
class InstallServer : public TestServer {
public:
    // With runScheduler false no scheduler runs beside the test: a queued task stays waiting until
    // the test calls Install or Pass.
    explicit InstallServer(std::shared_ptr<TestClock> clock) : TestServer(std::move(clock), false)
    {
        // The qualified name calls the base's installation body directly, without virtual
        // dispatch, so the hook does not come back to the override in TestServer.
        install = [this](CSetupTask* task) { return CSetupServer::InstallClient(task); };
    }
    // The installation of the task of that ClientIP as the scheduler starts it.
    RESULT64 Install(const std::u16string& clientIP)
    {
        CSetupTask* task = nullptr;
        {
            // The lock covers the lookup and the state change and is released before the
            // installation starts. The cancel test calls the server's handler from inside
            // installer calls, which must not meet a lock held here.
            CAutoLock lock(&m_lock);
            task = FindTask(clientIP);
            // A task that is already cancelled keeps its state, so that the installation itself
            // finds the cancel. The cancel test's first case depends on this: it cancels before
            // the run and expects 0x3760401 with Process still 0.
            if (task && task->Progress().State == SETUP_STATE_WAITING) {
                task->Progress().State = SETUP_STATE_RUNNING;
            }
        }
        return task ? CSetupServer::InstallClient(task) : MakeResult(__LINE__, KIND_FAILED);
    }
    // Copies the task's record under the lock, so the caller compares a stable snapshot. When
    // there is no such task it returns false and leaves out as it was.
    bool Task(const std::u16string& clientIP, SetupProgress& out)
    {
        CAutoLock lock(&m_lock);
        CSetupTask* task = FindTask(clientIP);
        if (task) {
            out = task->Progress();
        }
        return task != nullptr;
    }
    // Forces a step and a state without running an installation, for the cases that need a task
    // stopped at a given point. Without a task of that ClientIP it does nothing.
    void SetTask(const std::u16string& clientIP, int32_t process, int32_t state)
    {
        CAutoLock lock(&m_lock);
        if (CSetupTask* task = FindTask(clientIP)) {
            task->Progress().Process = process;
            task->Progress().State = state;
        }
    }
    bool Local(const std::u16string& name) { return IsLocalHost(name); }
};

// A complete SETUP element; the refusal test erases or retypes one field of it to have it refused.
// The default edition 1 is the one the fixture stores a package record for, while edition 3 has
// none.
JsonValue Item(const std::u16string& clientIP, int32_t kvVersion = 1)
{
    JsonValue item = JsonValue::object();
    item["ClientIP"] = JsonFromWide(clientIP);
    item["UserName"] = "installer";
    item["Password"] = kSecret;
    item["KVVersion"] = kvVersion;
    item["OSVersion"] = 0;
    item["OSName"] = "";
    item["OSLanguage"] = 0;
    item["KVVerName"] = "";
    item["Process"] = 0;
    item["State"] = SETUP_STATE_WAITING;
    item["err"] = 0;
    return item;
}

// The scripted module has one script for the whole binary, so a test sets its faults there, starts
// the work through the server's handler or Install, and then reads three results: the task record,
// the installer calls in the script and the items sent through the centre.
struct InstallFixture : ::testing::Test {
    hvktest::EnvironmentScope config{"HVK_NETWIRE_CONFIG", DeployEnvironment::Root() + "/install-netwire.ini"};
    std::string modules;
    std::unique_ptr<hvktest::EnvironmentScope> moduleDir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Given up with Release() in TearDown rather than deleted, and after the server that received
    // it in Init is gone.
    ScriptedCentre* centre = new ScriptedCentre();
    std::unique_ptr<InstallServer> server;
    // Points into the loaded installer module, which owns the script, so the fixture resets it and
    // never deletes it.
    InstallScript* script = nullptr;

    void SetUp() override
    {
        // Written before Init so that the server finds it. The address comes back as the -s
        // argument of the expected command lines, and the name is the one the server must
        // recognise as its own.
        ASSERT_TRUE(hvktest::WriteTextFile(DeployEnvironment::Root() + "/install-netwire.ini",
                                           "[Adapter]\nAddress=127.0.4.70\n[Computer]\nName=HVK-DEPLOY\n"));
        // One folder for the binary: the scripted module stays loaded, with its one script.
        static const std::string folder = DeployEnvironment::MakeModuleFolder(
            "install-modules", {{"PushInstall.so", hvktest::BinFolder() + "/deploy_fakes/install/PushInstall.so"}}, {});
        modules = folder;
        // The static is initialised once in the process, so an empty path from that one attempt
        // stops each later test of the fixture here as well.
        ASSERT_FALSE(modules.empty());
        // Has to be set before LoadProc and Init, so that both find the scripted installer and not
        // the usual module.
        moduleDir = std::make_unique<hvktest::EnvironmentScope>("HVK_MODULE_DIR", modules);
        using GetScript = InstallScript* (*)();
        auto get = reinterpret_cast<GetScript>(LoadProc("PushInstall.dll", "GetInstallScript"));
        ASSERT_NE(get, nullptr);
        script = get();
        server = std::make_unique<InstallServer>(clock);
        ASSERT_EQ(server->Init(centre), 0u);
        centre->Connect(u"{manager}console", kConsole);
        SetConsoleLogin(kConsole, true);
        // Clears the faults and recorded calls an earlier test may have left in the shared script.
        script->Reset();
        // An installation looks up its package by KVVersion, so edition 1 needs this record, and
        // its FileName reappears in the copied path and the -c argument. No package file is
        // written here; the test with the real installer module needs one and writes it.
        CSetupDatabase database;
        UploadProgress stored{};
        stored.KVVersion = 1;
        CopyToField(stored.Version, u"1.0");
        CopyToField(stored.FileName, u"hvk-agent-setup.exe");
        CopyToField(stored.Time, u"2026-01-02 03:04:05");
        ASSERT_EQ(database.SaveUpload(stored), 0u);
        // The options are stored by the server, so they are put back to known values here: with
        // Reinstall off, a computer that already has an edition is refused.
        Options(u"", true, false);
        // Drops whatever the set-up caused to be sent, so that a test counts just its own items.
        centre->TakeSent();
    }
    void TearDown() override
    {
        // Still null when SetUp stopped at an assertion before the module's script was found.
        if (script) {
            script->Reset();
        }
        server.reset();
        SetConsoleLogin(kConsole, false);
        centre->Release();
    }
    RESULT64 Call(uint32_t type, const JsonValue& request, JsonValue& reply)
    {
        return CallHandler(server.get(), kConsole, type, request, reply);
    }
    void Options(const std::u16string& installPath, bool joinUE, bool reinstall)
    {
        JsonValue options = JsonValue::object();
        options["InstallPath"] = JsonFromWide(installPath);
        options["JoinUE"] = joinUE;
        options["Reinstall"] = reinstall;
        JsonValue reply;
        ASSERT_EQ(Call(SET_SETUP_OPTION, options, reply), 0u);
    }
    // Only queues the computer: the answer is 0 once the element is accepted, and the installation
    // starts when the test calls Install.
    void Setup(const std::u16string& clientIP, int32_t kvVersion = 1)
    {
        JsonValue reply;
        ASSERT_EQ(Call(SETUP, JsonValue::array({Item(clientIP, kvVersion)}), reply), 0u);
    }
    // A probe of the computer: its code.
    RESULT64 Probe(const std::u16string& clientIP, JsonValue& reply)
    {
        JsonValue request = JsonValue::object();
        request["ClientIP"] = JsonFromWide(clientIP);
        request["UserName"] = "installer";
        request["Password"] = kSecret;
        return Call(GET_CLIENT_INFO, request, reply);
    }
    // The items pushed since the last look; with a scheduler pass first when sweep (which
    // removes cancelled tasks, and would start a waiting one: the tests run those themselves).
    std::vector<JsonValue> Pushed(bool sweep = false)
    {
        if (sweep) {
            server->Pass();
        } else {
            server->FlushProgress();
        }
        // The sending happens on each console's own thread, so reading the centre's list without
        // this wait could miss items.
        EXPECT_TRUE(server->WaitPushesSent());
        std::vector<JsonValue> items;
        // Each message body is an array of items. They are flattened in the order sent, so tests
        // count items and not messages; how many items shared a message is lost here.
        for (const auto& sent : centre->TakeSent()) {
            for (const auto& item : sent.body) {
                items.push_back(item);
            }
        }
        return items;
    }
    // Takes the recorded calls and leaves the list empty, so each look covers just what happened
    // since the previous one. The test of the missing package relies on this.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(script->lock);
        std::vector<std::string> calls;
        calls.swap(script->calls);
        return calls;
    }
    // rfind with position 0 matches at the start of the call alone, so "StartInstall" finds
    // "StartInstall 1 C:\\Share\\..." whatever its arguments are.
    static bool Has(const std::vector<std::string>& calls, const std::string& prefix)
    {
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

// Index 1 of connectResult and connectError belongs to the GetImpEx connection and index 0 to the
// GetImp one. Errors 53, 5 and 0x800706BA lead to a second attempt, while 1326 and an absent last
// error do not; neither does 53 when the computer is this server itself.
TEST_F(InstallFixture, TheConnectionTriesTheOtherFactoryOnlyAfterARetryableFailureOfADottedName)
{
    // The row with the server's own name rests on this: if the name were not seen as local, the
    // missing retry there would prove nothing.
    ASSERT_TRUE(server->Local(kServerName)) << "the name the account module reports";
    const std::string tail = "GetConnectionInfo,CheckReachable";
    const struct {
        const char* what;
        std::u16string clientIP;
        std::function<void(InstallScript&)> script;
        // The probe and the installation reach the connection from different places. For the
        // unreachable computer they give 0x1b50405 and 0x3820405: the low 16 bits agree and the
        // bits above differ. Codes made from the connect error, such as 0x4740408, are the same
        // for both.
        RESULT64 probe;    // GET_CLIENT_INFO
        RESULT64 install;  // the installation's err
        // The factories asked for, in order. An empty list means that the work ended before any
        // factory was needed, as for an unreachable computer.
        std::vector<std::string> factories;
    } cases[] = {
        {"retried after 53", kPc1, [](InstallScript& s) { s.connectResult[1] = 0x10001; s.connectError[1] = 53; }, 0, 0,
         {"GetImpEx", "GetImp"}},
        {"1326 is not retried", kPc1,
         [](InstallScript& s) { s.connectResult[1] = 0x10001; s.connectError[1] = 1326; }, 0x4740408, 0x4740408,
         {"GetImpEx"}},
        {"no last error is not retried", kPc1, [](InstallScript& s) { s.connectResult[1] = 0x10001; }, 0x4690405,
         0x4690405, {"GetImpEx"}},
        {"the retry fails too", kPc1,
         [](InstallScript& s) {
             // The two attempts fail with different errors to show which one is reported.
             // 0x800706BA alone maps to 0x4700407, but the expected 0x46d0406 is the code of
             // 0x80041064, so the retry's error decides.
             s.connectResult[1] = s.connectResult[0] = 0x10001;
             s.connectError[1] = 0x800706BA;
             s.connectError[0] = 0x80041064;
         },
         0x46d0406, 0x46d0406, {"GetImpEx", "GetImp"}},
        {"the server's own name", kServerName,
         [](InstallScript& s) { s.connectResult[1] = 0x10001; s.connectError[1] = 53; }, 0x4690405, 0x4690405,
         {"GetImpEx"}},
        {"a name without a dot", u"PC71", [](InstallScript&) {}, 0, 0, {"GetImp"}},
        {"unreachable", kPc1, [](InstallScript& s) { s.reachable = 1; }, 0x1b50405, 0x3820405, {}},
        {"no GetConnectionInfo", kPc1, [](InstallScript& s) { s.noConnectionInfo = true; }, 0x1b40014, 0x3810014, {}},
        {"no GetImpEx", kPc1, [](InstallScript& s) { s.noImpEx = true; }, 0x1c30014, 0x3900014, {"GetImpEx"}},
        {"no GetImp", u"PC71", [](InstallScript& s) { s.noImp = true; }, 0x1c30014, 0x3900014, {"GetImp"}},
        {"no GetImp on the retry", kPc1,
         [](InstallScript& s) {
             // Error 5 allows the retry, which then finds no GetImp. The code 0x1cc0014 tells this
             // from a factory missing at the first attempt, 0x1c30014.
             s.connectResult[1] = 0x10001;
             s.connectError[1] = 5;
             s.noImp = true;
         },
         0x1cc0014, 0x39b0014, {"GetImpEx", "GetImp"}},
        {"Init fails", kPc1, [](InstallScript& s) { s.initResult = 0x70007; }, 0x70007, 0x70007, {"GetImpEx"}},
    };
    for (const auto& c : cases) {
        for (bool probe : {true, false}) {
            // Both runs of a row start from a clean script, because the probe's calls would
            // otherwise be counted with the installation's.
            script->Reset();
            c.script(*script);
            RESULT64 r = 0;
            if (probe) {
                JsonValue reply;
                r = Probe(c.clientIP, reply);
            } else {
                Setup(c.clientIP);
                server->Install(c.clientIP);
                SetupProgress task{};
                ASSERT_TRUE(server->Task(c.clientIP, task));
                // The installation's outcome is read from the task's err, which is what a console
                // gets to see, and not from the return value of Install.
                r = task.err;
                JsonValue reply;
                // The next row may use the same computer, and a SETUP leaves an existing task as
                // it is. The cancel and the scheduler pass below take this one off the list first.
                ASSERT_EQ(Call(CANCEL_SETUP, JsonValue::array({Item(c.clientIP)}), reply), 0u);
                Pushed(true);
            }
            EXPECT_EQ(r, probe ? c.probe : c.install) << c.what << (probe ? " (probe)" : " (installation)");
            std::vector<std::string> factories;
            for (const std::string& call : Calls()) {
                if (call == "GetImp" || call == "GetImpEx") {
                    factories.push_back(call);
                }
            }
            EXPECT_EQ(factories, c.factories) << c.what;
        }
    }
}

TEST_F(InstallFixture, AWholeInstallationPushesEachStepAndRunsTheExactCommandLines)
{
    const std::string tool = "C:\\Share\\PLXCSetting.exe";
    const struct {
        std::u16string clientIP;
        std::u16string installPath;
        bool joinUE;
        std::string command;
    } cases[] = {
        {kPc1, u"D:\\x\\", false,
         tool + " 3 -s 127.0.4.70 -c \"C:\\Share\\hvk-agent-setup.exe\" -l 127.0.4.71 -e 0 -t \"D:\\x\\Kivo Zaruvo\""},
        {kPc2, u"", true, tool + " 3 -s 127.0.4.70 -c \"C:\\Share\\hvk-agent-setup.exe\" -l 127.0.4.72"},
    };
    for (const auto& c : cases) {
        Options(c.installPath, c.joinUE, false);
        script->Reset();
        // Longer than the OSName field on purpose: 199 characters go in and 127 are expected in
        // the pushed item.
        script->osName = std::u16string(199, u'W');
        script->language = 2052;
        Setup(c.clientIP);
        // Also empties the queue, so that the count of four further down covers the installation's
        // steps alone.
        EXPECT_EQ(Pushed().size(), 1u) << "SETUP pushes the new task";
        ASSERT_EQ(server->Install(c.clientIP), 0u);
        const std::string bin = hvktest::BinFolder();
        // The whole list is compared, so an additional, missing or reordered call fails.
        // CopyToClient comes twice: first the settings program, which has to be there before the
        // two RunGet calls, then the package just before StartInstall.
        EXPECT_EQ(Calls(), (std::vector<std::string>{
                               "GetConnectionInfo", "CheckReachable " + U8(c.clientIP) + " 8000", "GetImpEx", "Init sink",
                               "Connect " + U8(c.clientIP) + " installer", "CreateShareDir",
                               "CopyToClient " + bin + "/PLXCSetting.exe", "RunGetSysInfo " + tool + " 4 -s 127.0.4.70",
                               "RunGetText " + tool + " 2 -s 127.0.4.70",
                               "CopyToClient " + DeployEnvironment::SetupFolder() + "hvk-agent-setup.exe",
                               "StartInstall 1 " + c.command, "Disconnect"}));
        const std::vector<JsonValue> items = Pushed();
        // One item for each of the steps 1 to 4, all still running. Starting the installer does
        // not finish the task; its end comes with OnInstallResult.
        ASSERT_EQ(items.size(), 4u);
        for (int32_t step = 1; step <= 4; ++step) {
            const JsonValue& item = items[static_cast<size_t>(step - 1)];
            EXPECT_EQ(item["Process"], step);
            EXPECT_EQ(item["State"], SETUP_STATE_RUNNING);
            EXPECT_EQ(item["ClientIP"], U8(c.clientIP));
            EXPECT_EQ(item["KVFileName"], "hvk-agent-setup.exe");
            // Pushed items have no Password member at all, whereas the answers of GET_SETUP_LIST
            // and GET_SETUP carry an empty one.
            EXPECT_EQ(item.count("Password"), 0u);
        }
        EXPECT_EQ(items[3]["OSName"], std::string(127, 'W')) << "cut to its field";
        EXPECT_EQ(items[3]["OSLanguage"], 2052);

        // Plays the installer's report: exit code 0 ends the task as succeeded, and the reported
        // version becomes its KVVerName.
        ASSERT_EQ(server->OnInstallResult(c.clientIP.c_str(), 0, u"1.0.0"), 0u);
        const std::vector<JsonValue> done = Pushed();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0]["State"], SETUP_STATE_SUCCEEDED);
        EXPECT_EQ(done[0]["KVVerName"], "1.0.0");
        EXPECT_EQ(done[0]["err"], 0);
    }
    JsonValue list;
    ASSERT_EQ(Call(GET_SETUP_LIST, JsonValue(), list), 0u);
    ASSERT_EQ(list["Items"].size(), 2u);
    for (const JsonValue& item : list["Items"]) {
        EXPECT_EQ(item["Password"], "") << "the stored password never leaves the server";
        EXPECT_EQ(item["UserName"], "installer");
        EXPECT_EQ(item["State"], SETUP_STATE_SUCCEEDED);
    }
    JsonValue one;
    JsonValue request = JsonValue::object();
    request["ClientIP"] = U8(kPc1);
    ASSERT_EQ(Call(GET_SETUP, request, one), 0u);
    EXPECT_EQ(one["ClientIP"], U8(kPc1));
    // The answer for a single computer leaves out KVVerName, though the task has one by now and
    // the pushed item showed it.
    EXPECT_EQ(one.count("KVVerName"), 0u);
    EXPECT_EQ(one["Password"], "");
    request["ClientIP"] = "127.0.4.79";
    EXPECT_EQ(Call(GET_SETUP, request, one), 0x3140300u);
    const std::string logs = DeployEnvironment::Root() + "/Orvane/HVK/Logs";
    // Asserted first because directory_iterator throws when the folder does not exist.
    ASSERT_TRUE(fs::is_directory(logs));
    for (const auto& entry : fs::directory_iterator(logs)) {
        EXPECT_EQ(hvktest::ReadTextFile(entry.path().string()).find(kSecret), std::string::npos) << entry.path();
    }
}

// The three maps are checked directly, then one copy error and one exit code are followed into a
// task to show that the mapped code arrives in err.
TEST_F(InstallFixture, TheErrorMapsAndTheirWayIntoTasks)
{
    // Several errors share a code: 1326 and 0x80070005 give 0x4740408, and 53 and 0 give
    // 0x4690405. A task's err therefore does not tell 53 from 0, although the connection retries
    // after 53 and not after 0.
    const struct {
        uint32_t lastError;
        RESULT64 code;
    } connect[] = {{1326, 0x4740408}, {0x80070005, 0x4740408}, {0x80041064, 0x46d0406},
                   {0x800706BA, 0x4700407}, {53, 0x4690405},       {0, 0x4690405}};
    for (const auto& c : connect) {
        EXPECT_EQ(CSetupServer::GetConnectErr(c.lastError), c.code) << c.lastError;
    }
    const struct {
        uint32_t lastError;
        RESULT64 code;
    } copy[] = {{2, 0x4830415}, {32, 0x4860416}, {112, 0x489000f}, {5, 0x47f0414}};
    for (const auto& c : copy) {
        EXPECT_EQ(CSetupServer::GetCopyErr(c.lastError), c.code) << c.lastError;
    }
    // Exit codes 2 and -1 stand for those without an entry of their own; both give 0x4940001.
    const struct {
        int32_t exitCode;
        RESULT64 code;
    } exits[] = {{1, 0x4980418},  {5, 0x49b0419},  {10, 0x49e0420}, {11, 0x4a10019},
                 {12, 0x4a40421}, {13, 0x4a70422}, {2, 0x4940001},  {-1, 0x4940001}};
    for (const auto& c : exits) {
        EXPECT_EQ(CSetupServer::GetInstallErr(c.exitCode), c.code) << c.exitCode;
    }

    // A copy that fails and an installer's exit code end their task with the mapped code.
    script->packageCopyError = 112;
    Setup(kPc1);
    server->Install(kPc1);
    SetupProgress task{};
    ASSERT_TRUE(server->Task(kPc1, task));
    EXPECT_EQ(task.State, SETUP_STATE_FAILED);
    EXPECT_EQ(task.err, 0x489000fu);
    EXPECT_EQ(task.Process, SETUP_STEP_COPYING);
    script->Reset();
    // A second computer is used because the first still has its failed task, which a new SETUP
    // would not replace.
    Setup(kPc2);
    ASSERT_EQ(server->Install(kPc2), 0u);
    // The installation itself returned 0; exit code 11 fails the task only now, through the
    // installer's report.
    ASSERT_EQ(server->OnInstallResult(kPc2, 11, u""), 0u);
    ASSERT_TRUE(server->Task(kPc2, task));
    EXPECT_EQ(task.State, SETUP_STATE_FAILED);
    EXPECT_EQ(task.err, 0x4a10019u);
}

TEST_F(InstallFixture, AnInstalledEditionIsKeptUnlessReinstallIsOnAndAMissingPackageStopsFirst)
{
    // Longer than KVVerName holds: 259 characters are reported and 127 are kept in the task.
    script->edition = std::u16string(259, u'E');
    Setup(kPc1);
    server->Install(kPc1);
    SetupProgress task{};
    ASSERT_TRUE(server->Task(kPc1, task));
    EXPECT_EQ(task.err, 0x3d60413u);
    EXPECT_EQ(FieldText(task.KVVerName), std::u16string(127, u'E')) << "cut to its field";
    // The installed edition is asked for before the package is copied, so a refused computer gets
    // the settings program but neither the package nor an installer start.
    std::vector<std::string> calls = Calls();
    EXPECT_FALSE(Has(calls, "CopyToClient " + DeployEnvironment::SetupFolder())) << "the package is not copied";
    EXPECT_FALSE(Has(calls, "StartInstall"));

    // The script is not reset, so the second computer reports the same installed edition and the
    // option alone makes the difference.
    Options(u"", true, true);
    Setup(kPc2);
    ASSERT_EQ(server->Install(kPc2), 0u);
    EXPECT_TRUE(Has(Calls(), "StartInstall")) << "installed over";

    // The fixture stored a record for edition 1 only. The lookup comes before the connection, so
    // the task fails without an installer call; the list was last emptied by the Calls() above.
    Setup(u"127.0.4.73", 3);
    server->Install(u"127.0.4.73");
    ASSERT_TRUE(server->Task(u"127.0.4.73", task));
    EXPECT_EQ(task.err, 0x36d0412u) << "no package of edition 3";
    EXPECT_EQ(task.State, SETUP_STATE_FAILED);
    EXPECT_TRUE(Calls().empty()) << "nothing was asked of the installer";
}

// Each case cancels through the console's handler while the run is at a known point. The return
// value tells which check noticed the cancel, while the task's err is 0x4030401 in all four cases.
TEST_F(InstallFixture, ACancelBeforeEachStepEndsTheRunAndTheSchedulerPushesItOnce)
{
    const struct {
        const char* during;  // the installer call during which the console cancels
        RESULT64 code;       // what the run returns
        int32_t process;     // the step the task had reached
    } cases[] = {
        {"", 0x3760401, 0},
        {"Connect", 0x3a40401, SETUP_STEP_CONNECTING},
        {"CreateShareDir", 0x3af0401, SETUP_STEP_SHARE_FOLDER},
        {"StartInstall?", 0x3df0401, SETUP_STEP_COPYING},
    };
    for (const auto& c : cases) {
        script->Reset();
        Setup(kPc1);
        // Takes the item pushed by SETUP, so that the items looked at after the run belong to the
        // run and its cancel.
        Pushed();
        const std::string during = c.during;
        const auto cancel = [this] {
            JsonValue reply;
            EXPECT_EQ(Call(CANCEL_SETUP, JsonValue::array({Item(kPc1)}), reply), 0u);
        };
        int copies = 0;
        if (during.empty()) {
            cancel();
        } else if (during == "StartInstall?") {
            // The last thing before the installing step is the package's copy.
            script->before = [&](const std::string& call) {
                // The first CopyToClient is the settings program and the second is the package.
                // Cancelling during the second leaves the task at the copying step, and the check
                // before the installing step has to stop it.
                if (call == "CopyToClient" && ++copies == 2) {
                    cancel();
                }
            };
        } else {
            script->before = [&](const std::string& call) {
                if (call == during) {
                    cancel();
                }
            };
        }
        EXPECT_EQ(server->Install(kPc1), c.code) << c.during;
        // The hook refers to locals of this loop pass, so it is taken out before they go out of
        // scope.
        script->before = nullptr;
        SetupProgress task{};
        ASSERT_TRUE(server->Task(kPc1, task));
        EXPECT_EQ(task.State, SETUP_STATE_CANCELLED);
        EXPECT_EQ(task.err, 0x4030401u) << c.during;
        EXPECT_EQ(task.Process, c.process) << c.during;
        EXPECT_FALSE(Has(Calls(), "StartInstall"));
        // The scheduler pass pushes the cancelled task and removes it, which also lets the next
        // case set up the same computer again.
        const std::vector<JsonValue> items = Pushed(true);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back()["State"], SETUP_STATE_CANCELLED);
        // The last item alone would not show a cancel pushed twice, once by the handler or the run
        // and once by the pass, so all of them are counted.
        size_t cancelled = 0;
        for (const JsonValue& item : items) {
            cancelled += item["State"] == SETUP_STATE_CANCELLED ? 1 : 0;
        }
        EXPECT_EQ(cancelled, 1u) << c.during;
        EXPECT_FALSE(server->Task(kPc1, task)) << "the task left the list";
    }
}

// The three refusals have their own codes: 0x1520300 without a task, 0x1530300 for a task not yet
// at the installing step, and 0x1540300 for one that is no longer running.
TEST_F(InstallFixture, AnInstallerResultForNoTaskAnEarlierStepOrACancelledTaskChangesNothing)
{
    Setup(kPc1);
    server->SetTask(kPc1, SETUP_STEP_COPYING, SETUP_STATE_RUNNING);
    Pushed();
    SetupProgress before{};
    ASSERT_TRUE(server->Task(kPc1, before));
    EXPECT_EQ(server->OnInstallResult(u"127.0.4.79", 0, u"1.0.0"), 0x1520300u);
    EXPECT_EQ(server->OnInstallResult(kPc1, 0, u"1.0.0"), 0x1530300u);
    server->SetTask(kPc1, SETUP_STEP_INSTALLING, SETUP_STATE_CANCELLED);
    // Taken again because SetTask has just changed the step and the state; the comparison is to
    // show what the refused report does and nothing else.
    ASSERT_TRUE(server->Task(kPc1, before));
    EXPECT_EQ(server->OnInstallResult(kPc1, 0, u"1.0.0"), 0x1540300u);
    SetupProgress after{};
    ASSERT_TRUE(server->Task(kPc1, after));
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_TRUE(centre->TakeSent().empty());
}

// Seven of the eight elements are refused, yet the request is answered with 0, so a console learns
// of a refusal from the pushed items alone.
TEST_F(InstallFixture, RefusedSetupElementsArePushedAsFailedAndTheAnswerStaysZero)
{
    JsonValue missingErr = Item(u"127.0.4.75");
    missingErr.erase("err");
    JsonValue wrongType = Item(u"127.0.4.76");
    wrongType["KVVersion"] = "1";
    // Without a ClientIP there is no computer to report on, so this element gives no failed item:
    // the list expected below has six names for seven refused elements.
    const JsonValue noClient = [] {
        JsonValue item = Item(u"x");
        item.erase("ClientIP");
        return item;
    }();
    // The names with a semicolon, blank, dollar sign, brackets or quotes are refused as a whole
    // and not trimmed, and are pushed back just as they came.
    JsonValue request = JsonValue::array({missingErr, wrongType, noClient, Item(u"127.0.4.77;touch x"),
                                          Item(u"PC 77"), Item(u"$(touch x)"), Item(u"\"PC\""), Item(kPc1)});
    JsonValue reply;
    ASSERT_EQ(Call(SETUP, request, reply), 0u);
    const std::vector<JsonValue> items = Pushed();
    std::vector<std::string> failed;
    for (const JsonValue& item : items) {
        if (item["State"] == SETUP_STATE_FAILED) {
            // A missing field, a wrong type and a refused name all give this one code.
            EXPECT_EQ(item["err"], 0x2a40002u);
            failed.push_back(item["ClientIP"].get<std::string>());
        }
    }
    EXPECT_EQ(failed, (std::vector<std::string>{"127.0.4.75", "127.0.4.76", "127.0.4.77;touch x", "PC 77",
                                                "$(touch x)", "\"PC\""}));
    JsonValue list;
    ASSERT_EQ(Call(GET_SETUP_LIST, JsonValue(), list), 0u);
    ASSERT_EQ(list["Items"].size(), 1u) << "only the whole element became a task";
    EXPECT_EQ(list["Items"][0]["ClientIP"], U8(kPc1));

    // A SETUP of a computer that has a task leaves it and pushes its item again.
    server->SetTask(kPc1, SETUP_STEP_CONNECTING, SETUP_STATE_FAILED);
    // Asks for edition 2 this time. The task keeps edition 1 and its failed state, so trying a
    // computer again takes a cancel first.
    ASSERT_EQ(Call(SETUP, JsonValue::array({Item(kPc1, 2)}), reply), 0u);
    const std::vector<JsonValue> again = Pushed();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["State"], SETUP_STATE_FAILED);
    SetupProgress task{};
    ASSERT_TRUE(server->Task(kPc1, task));
    EXPECT_EQ(task.KVVersion, 1);

    // A probe of such a name asks nothing of the installer.
    JsonValue probe;
    EXPECT_EQ(Probe(u"127.0.4.77;touch x", probe), 0x1ab0002u);
    // No installation was started in this test, so the empty list covers the refused probe and the
    // SETUP requests before it.
    EXPECT_TRUE(Calls().empty());
    // A cancel of a computer without a task pushes its end all the same.
    ASSERT_EQ(Call(CANCEL_SETUP, JsonValue::array({Item(u"127.0.4.78"), JsonValue::object()}), reply), 0u);
    const std::vector<JsonValue> dropped = Pushed();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]["ClientIP"], "127.0.4.78");
    EXPECT_EQ(dropped[0]["State"], SETUP_STATE_CANCELLED);
    EXPECT_EQ(Call(SETUP, JsonValue::object(), reply), 0x2a10002u);
    EXPECT_EQ(Call(CANCEL_SETUP, JsonValue::object(), reply), 0x3350002u);
}

TEST_F(InstallFixture, TheProbeReportsTheComputerAndItsInstalledEdition)
{
    script->osName = u"Windows Server 2019 Standard";
    script->language = 0x804;
    script->edition = u"13.1";
    JsonValue reply;
    ASSERT_EQ(Probe(kPc1, reply), 0u);
    EXPECT_EQ(reply["OSName"], "Windows Server 2019 Standard");
    EXPECT_EQ(reply["OSVersion"], 18);
    EXPECT_EQ(reply["OSLanguage"], 0x804);
    EXPECT_EQ(reply["KVVerName"], "13.1");
    EXPECT_TRUE(Has(Calls(), "Disconnect"));
    const struct {
        const char* what;
        std::function<void(InstallScript&)> script;
        RESULT64 code;
    } failures[] = {
        {"share", [](InstallScript& s) { s.shareResult = 0x10001; }, 0x1d30409},
        {"copy", [](InstallScript& s) { s.toolCopyError = 32; }, 0x4860416},
        {"OS", [](InstallScript& s) { s.sysInfoResult = 0x10001; }, 0x1dd0410},
        {"edition", [](InstallScript& s) { s.textResult = 0x10001; }, 0x1e20411},
        {"disconnect", [](InstallScript& s) { s.disconnectResult = 0x20002; }, 0x20002},
    };
    for (const auto& f : failures) {
        script->Reset();
        f.script(*script);
        JsonValue failed;
        EXPECT_EQ(Probe(kPc1, failed), f.code) << f.what;
        // The reply stays without computer data even when the fault comes after the system was
        // read, as with the edition and the disconnect.
        EXPECT_EQ(failed.count("OSName"), 0u) << f.what;
    }
    JsonValue request = JsonValue::object();
    request["ClientIP"] = U8(kPc1);
    // UserName is missed first and Password next, each with its own code.
    EXPECT_EQ(Call(GET_CLIENT_INFO, request, reply), 0x1ac0002u);
    request["UserName"] = "installer";
    EXPECT_EQ(Call(GET_CLIENT_INFO, request, reply), 0x1ad0002u);
}

TEST_F(InstallFixture, TheInstallOptionsAreStoredAndRead)
{
    Options(u"E:\\Apps", false, true);
    JsonValue reply;
    ASSERT_EQ(Call(GET_SETUP_OPTION, JsonValue(), reply), 0u);
    EXPECT_EQ(reply["InstallPath"], "E:\\Apps");
    EXPECT_EQ(reply["JoinUE"], false);
    EXPECT_EQ(reply["Reinstall"], true);
    JsonValue quoted = JsonValue::object();
    quoted["InstallPath"] = "E:\\\"x";
    quoted["JoinUE"] = true;
    quoted["Reinstall"] = true;
    // The path ends up between quotes in the installer's command line, where a quote of its own
    // would end the argument early.
    EXPECT_EQ(Call(SET_SETUP_OPTION, quoted, reply), 0xc0002u);
    // A part made of dots is refused with either slash, at any place in the path. The variants
    // with a blank or a third dot are included because Windows drops trailing blanks and dots from
    // names.
    for (const char* climbing : {"D:\\x\\..\\..\\evil", "..", "D:/x/../y", "D:\\x\\.. \\y", "D:\\x\\...\\y"}) {
        quoted["InstallPath"] = climbing;
        EXPECT_EQ(Call(SET_SETUP_OPTION, quoted, reply), 0xc0002u) << climbing;
    }
    // Dots inside a name or at its start are allowed; only a part consisting of them is refused.
    for (const char* plain : {"D:\\x..y\\z", "D:\\.hidden\\a.b"}) {
        quoted["InstallPath"] = plain;
        EXPECT_EQ(Call(SET_SETUP_OPTION, quoted, reply), 0u) << plain;
    }
    // The accepted paths above were stored, so a known value is put back before checking that a
    // refused request stores nothing.
    Options(u"E:\\Apps", false, true);
    quoted.erase("Reinstall");
    quoted["InstallPath"] = "E:\\x";
    EXPECT_EQ(Call(SET_SETUP_OPTION, quoted, reply), 0xe0002u);
    ASSERT_EQ(Call(GET_SETUP_OPTION, JsonValue(), reply), 0u);
    EXPECT_EQ(reply["InstallPath"], "E:\\Apps") << "nothing stored by a refused request";
}

// Builds its own server instead of using the fixture, because it needs the real installer module
// and a simulated computer on disk. The computer is told to give no result, which leaves the
// task's time limit as the one thing that can end it.
TEST(InstallWithTheRealInstaller, AComputerWhoseInstallerNeverReportsFailsAfter600SecondsOfTheTestClock)
{
    // A managed computer of the real installer module whose installer never reports.
    const std::string root = DeployEnvironment::Root();
    const std::string computer = root + "/computers/127.0.4.81";
    ASSERT_TRUE(hvktest::WriteTextFile(computer + "/target.ini",
                                       "[Computer]\nOSName=Windows 10 Pro\n[Target]\nOSLanguage=1033\n"
                                       "[Faults]\nNoResult=1\n"));
    // Creates the account that the SETUP item below logs in with; its password is handed over
    // apart from the program's arguments.
    ASSERT_EQ(hvktest::RunProgram({hvktest::BinFolder() + "/hvk-account", computer + "/accounts", "installer"},
                                  std::string(kSecret) + "\n"),
              0);
    hvktest::EnvironmentScope config("HVK_NETWIRE_CONFIG", root + "/real-netwire.ini");
    ASSERT_TRUE(hvktest::WriteTextFile(root + "/real-netwire.ini", "[Adapter]\nAddress=127.0.4.70\n[PushInstall]\nRoot=" +
                                                                      root + "/computers\n"));
    const std::string modules = DeployEnvironment::MakeModuleFolder(
        "real-installer", {{"PushInstall.so", hvktest::BinFolder() + "/PushInstall.so"}}, {});
    ASSERT_FALSE(modules.empty());
    hvktest::EnvironmentScope moduleDir("HVK_MODULE_DIR", modules);

    auto clock = std::make_shared<TestClock>();
    ScriptedCentre* centre = new ScriptedCentre();
    {
        // The block ends the server's life before the centre is released below.
        InstallServer server(clock);
        ASSERT_EQ(server.Init(centre), 0u);
        CSetupDatabase database;
        UploadProgress stored{};
        // An edition number of its own, so that the lookup finds this record and not the one the
        // fixture stores for edition 1.
        stored.KVVersion = 4;
        CopyToField(stored.Version, u"1.0");
        CopyToField(stored.FileName, u"silent-setup.exe");
        ASSERT_EQ(database.SaveUpload(stored), 0u);
        // The real module does copy the package, so here the file has to exist; the check of the
        // computer's share folder finds the copy.
        ASSERT_TRUE(hvktest::WriteTextFile(DeployEnvironment::SetupFolder() + "silent-setup.exe", "package"));
        SetConsoleLogin(kConsole, true);
        JsonValue reply;
        ASSERT_EQ(CallHandler(&server, kConsole, SETUP, JsonValue::array({Item(u"127.0.4.81", 4)}), reply), 0u);
        // Returns 0 once the installer has been started, with the task still running at the
        // installing step.
        ASSERT_EQ(server.Install(u"127.0.4.81"), 0u);
        SetupProgress task{};
        ASSERT_TRUE(server.Task(u"127.0.4.81", task));
        EXPECT_EQ(task.State, SETUP_STATE_RUNNING);
        EXPECT_EQ(task.Process, SETUP_STEP_INSTALLING);
        EXPECT_EQ(FieldText(task.OSName), u"Windows 10 Pro") << "the settings program ran there";
        EXPECT_TRUE(fs::exists(root + "/computers/127.0.4.81/share/silent-setup.exe"));

        // The limit includes its last second: after 599 seconds a pass leaves the task running,
        // and after 600 it fails it. The clock moves by Advance alone, so both sides of the limit
        // are hit exactly.
        clock->Advance(599);
        server.Pass();
        ASSERT_TRUE(server.Task(u"127.0.4.81", task));
        EXPECT_EQ(task.State, SETUP_STATE_RUNNING);
        clock->Advance(1);
        server.Pass();
        ASSERT_TRUE(server.Task(u"127.0.4.81", task));
        EXPECT_EQ(task.State, SETUP_STATE_FAILED);
        EXPECT_EQ(task.err, 0x1220423u);
        SetConsoleLogin(kConsole, false);
    }
    centre->Release();
}
