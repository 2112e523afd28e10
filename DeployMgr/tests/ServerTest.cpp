// The deployment server object: its login gate, dispatcher, Init and UnInit, the scheduler
// on a clock the test advances, and what a console's disconnect closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "DeployTestSupport.h"
#include "ModuleBinding.h"
#include "RecordText.h"
#include "SetupInstall.h"
#include "hvktest/Environment.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IFileOP.h"

using namespace deploytest;

namespace {

// This connection is marked as logged in by Start; the stranger's below is not.
constexpr uint64_t kConsole = 0x5101;
constexpr uint64_t kStranger = 0x5102;

// Holds a server on a clock and a centre that the test controls. With the scheduler thread off, a
// test calls Pass itself, so it decides when tasks start, time out, are reported or leave the
// list, and Pushed gives the items that resulted.
struct ServerFixture : ::testing::Test {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    ScriptedCentre* centre = new ScriptedCentre();
    std::unique_ptr<TestServer> server;

    void Start(bool runScheduler)
    {
        server = std::make_unique<TestServer>(clock, runScheduler);
        // Init registers the callback through which the server hears of connections, so the
        // console connects after it.
        ASSERT_EQ(server->Init(centre), 0u);
        centre->Connect(u"{manager}console", kConsole);
        SetConsoleLogin(kConsole, true);
    }
    void TearDown() override
    {
        // The server lets go of the centre before the fixture releases it; the login mark is
        // separate from both and is cleared for the next test.
        server.reset();
        SetConsoleLogin(kConsole, false);
        centre->Release();
    }
    // The SETUP_PROGRESS items pushed since the last look, in order.
    std::vector<JsonValue> Pushed()
    {
        std::vector<JsonValue> items;
        // Messages leave after the pass that made them, so the list is complete only once the
        // pushes are through.
        EXPECT_TRUE(server->WaitPushesSent());
        for (const auto& sent : centre->TakeSent()) {
            EXPECT_EQ(sent.type, SETUP_PROGRESS);
            EXPECT_EQ(sent.connection, kConsole);
            // A message may hold several items; they are put into one flat list so that tests
            // count items, not messages.
            for (const auto& item : sent.body) {
                items.push_back(item);
            }
        }
        return items;
    }
};

// ---- the login gate and the dispatcher ------------------------------------------------------

TEST_F(ServerFixture, EverySubCommandIsRefusedWithoutTheLoginMarkAndChangesNothing)
{
    Start(false);
    JsonValue begin = {{"KVVersion", 1}, {"Version", "1.0"}, {"FileName", "gate.bin"}};
    JsonValue end = {{"KVVersion", 1}, {"Version", "1.0"}, {"FileName", "gate.bin"}, {"finish", true}};
    JsonValue setup = JsonValue::array({{{"ClientIP", "127.0.1.20"}}});
    const struct {
        // The upload, option and query requests carry the fields their handlers read, so the
        // refusal comes from the missing login mark and not from a bad request.
        uint32_t type;
        JsonValue request;
    } cases[] = {
        {GET_SETUP_OPTION, JsonValue()},
        {SET_SETUP_OPTION, {{"InstallPath", "/x"}, {"JoinUE", true}, {"Reinstall", false}}},
        {GET_CLIENT_INFO, {{"ClientIP", "127.0.1.20"}, {"UserName", "u"}, {"Password", "p"}}},
        {UPLOAD_BEGIN, begin},
        {UPLOAD_END, end},
        {GET_UPLOAD_LIST, {{"Version", "1.0"}}},
        {GET_UPLOAD, {{"KVVersion", 1}}},
        {SETUP, setup},
        {GET_SETUP_LIST, JsonValue()},
        {GET_SETUP, {{"ClientIP", "127.0.1.20"}}},
        {CANCEL_SETUP, setup},
    };
    for (const auto& c : cases) {
        JsonValue reply;
        EXPECT_EQ(CallHandler(server.get(), kStranger, c.type, c.request, reply), 0xad0005u) << c.type;
        // The code is both the call's result and the reply's "ErrorCode"; a sender uses the latter
        // when the former is 0.
        EXPECT_EQ(reply["ErrorCode"].get<uint64_t>(), 0xad0005u) << c.type;
    }
    // The refused UPLOAD_BEGIN and SETUP must have left no open upload, no part file and no task.
    EXPECT_FALSE(server->HasOpenUploads());
    EXPECT_FALSE(hvktest::ReadTextFile(DeployEnvironment::Root() + "/Orvane/HVK/Staging/gate.bin").size() > 0);
    EXPECT_TRUE(server->Tasks().empty());
    // The same request on the console's connection is served.
    JsonValue reply;
    // The request that was refused above succeeds here, which shows that the connection alone made
    // the difference.
    EXPECT_EQ(CallHandler(server.get(), kConsole, UPLOAD_BEGIN, begin, reply), 0u);
    EXPECT_TRUE(server->HasOpenUploads());
    // Ends the upload without storing it, so nothing of it is left in the package store.
    EXPECT_EQ(CallHandler(server.get(), kConsole, UPLOAD_END,
                          {{"KVVersion", 1}, {"Version", "1.0"}, {"FileName", "gate.bin"}, {"finish", false}}, reply),
              0u);
}

TEST_F(ServerFixture, TheDispatcherChecksModuleBufferAndSubCommandFirst)
{
    Start(false);
    char16_t buffer[256];
    // The capacity is in bytes, 512 for 256 units.
    uint32_t bytes = sizeof buffer;
    // The request, buffer and login are in order, so the refusal is due to the module number 5.
    EXPECT_EQ(server->OnCall(kConsole, 5, GET_UPLOAD, u"{}", 4, buffer, &bytes), 0xa80002u);
    EXPECT_EQ(server->OnCall(kConsole, SETUP_MODULE, GET_UPLOAD, u"{}", 4, nullptr, &bytes), 0xab002du);
    // These types belong to no request handler; the console is logged in, so the gate is not what
    // stops them.
    for (uint32_t type : {0u, 12u, 13u}) {
        JsonValue reply;
        EXPECT_EQ(CallHandler(server.get(), kConsole, type, JsonValue::object(), reply), 0xd30002u) << type;
    }
    // After the gate, the handler answers: no task yet.
    JsonValue reply;
    EXPECT_EQ(CallHandler(server.get(), kConsole, GET_SETUP_LIST, JsonValue(), reply), 0u);
    // Without tasks the list is an empty array, not a missing member and not an error.
    EXPECT_EQ(reply["Items"], JsonValue::array());
}

// ---- Init and UnInit -----------------------------------------------------------------------------

TEST(SetupServerInit, AFailedInitLeavesNothingRegistered)
{
    const std::string bin = hvktest::BinFolder();
    const struct {
        const char* what;
        std::map<std::string, std::string> replaced;
        std::vector<std::string> removed;
        std::string adapters;
        bool failScheduler;
        RESULT64 expected;
    } cases[] = {
        {"no NetWire", {}, {"NetWire.so"}, "", false, 0x490014},
        {"no flagged address", {{"NetWire.so", bin + "/deploy_fakes/NetWire.so"}}, {}, "0,1,127.0.1.2;1,0,", false,
         0x600001},
        {"no DiskIO", {}, {"DiskIO.so"}, "", false, 0x630004},
        {"no installer", {}, {"PushInstall.so"}, "", false, 0x660014},
        {"no scheduler", {}, {}, "", true, 0x710404},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A numbered folder per row keeps the modules replaced or removed for one case out of the
        // next.
        const std::string folder =
            DeployEnvironment::MakeModuleFolder("init-" + std::to_string(n++), c.replaced, c.removed);
        ASSERT_FALSE(folder.empty()) << c.what;
        // The scopes are set before the server is made and last until the end of the loop body, so
        // the modules Init loads come from this folder.
        hvktest::EnvironmentScope modules("HVK_MODULE_DIR", folder);
        hvktest::EnvironmentScope adapters("DEPLOY_TEST_ADAPTERS", c.adapters);
        auto* centre = new ScriptedCentre();
        {
            // The inner block destroys the server before the centre is released.
            TestServer server(std::make_shared<TestClock>(), true);
            server.failSchedulerStart = c.failScheduler;
            EXPECT_EQ(server.Init(centre), c.expected) << c.what;
            // A failed Init has to undo its registration too; a callback left behind would point
            // into an object that is about to go.
            EXPECT_EQ(centre->CallBackCount(), 0u) << c.what;
            EXPECT_FALSE(server.SchedulerRunning()) << c.what;
        }
        centre->Release();
    }
    TestServer server(std::make_shared<TestClock>(), true);
    // Refused before any module is needed, as no folder was prepared for it.
    EXPECT_EQ(server.Init(nullptr), 0x400002u);
}

TEST(SetupServerInit, OnlyTheFirstAddressOfAFlaggedAdapterIsRead)
{
    const std::string bin = hvktest::BinFolder();
    const std::string folder =
        DeployEnvironment::MakeModuleFolder("init-adapters", {{"NetWire.so", bin + "/deploy_fakes/NetWire.so"}}, {});
    hvktest::EnvironmentScope modules("HVK_MODULE_DIR", folder);
    // A count above 1 would have the record read past its end.
    hvktest::EnvironmentScope adapters("DEPLOY_TEST_ADAPTERS", "0,1,127.0.1.3;1,4,127.0.1.4");
    auto* centre = new ScriptedCentre();
    {
        TestServer server(std::make_shared<TestClock>(), true);
        EXPECT_EQ(server.Init(centre), 0u);
        EXPECT_EQ(centre->CallBackCount(), 1u);
        EXPECT_EQ(server.Init(centre), 0u) << "a second Init changes nothing";
        // The count is still 1, so the second Init did not register the callback again.
        EXPECT_EQ(centre->CallBackCount(), 1u);
        EXPECT_EQ(server.UnInit(), 0u);
        EXPECT_EQ(centre->CallBackCount(), 0u);
        EXPECT_FALSE(server.SchedulerRunning());
    }
    centre->Release();
}

TEST(SetupServerInit, TheFactoryGivesOneObjectAndANewOneAfterTheLastRelease)
{
    using Factory = void* (*)(IMsgCenterImp*);
    // The factory is looked up by name, so the function type given here must match the exported
    // one.
    auto factory = reinterpret_cast<Factory>(LoadProc("DeployMgr.dll", "GetSetupServerImp"));
    ASSERT_NE(factory, nullptr);
    auto* centre = new ScriptedCentre();
    auto* first = static_cast<IFuncLocalImp*>(factory(centre));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetModuleId(), SETUP_MODULE);
    auto* second = static_cast<IFuncLocalImp*>(factory(centre));
    // Both calls give the same object, and each adds a reference that needs its own Release.
    EXPECT_EQ(first, second);
    EXPECT_EQ(centre->CallBackCount(), 1u);
    // Gives back the second reference; the object stays alive for the first.
    second->Release();
    first->Release();
    EXPECT_EQ(centre->CallBackCount(), 0u) << "the last release runs UnInit";
    // Asked once the shared object is gone, so the null answer cannot be confused with handing out
    // an existing one.
    EXPECT_EQ(factory(nullptr), nullptr);
    centre->Release();
}

// ---- the scheduler ------------------------------------------------------------------------------

TEST_F(ServerFixture, OneInstallationAtATimeAndATaskAtTheLastStepHoldsNobodyBack)
{
    Start(false);
    // Holds the first installation in the middle, so a pass can be made while its thread certainly
    // runs.
    Gate gate;
    // Stands in for the real installation and runs on the task's own thread. Returning 0 at
    // SETUP_STEP_INSTALLING leaves the task running until a result is reported or the time is up.
    server->install = [&](CSetupTask* task) -> RESULT64 {
        server->SetStep(task, SETUP_STEP_CONNECTING);
        gate.Wait();
        server->SetStep(task, SETUP_STEP_INSTALLING);
        return 0;  // the installer runs on; its result comes later
    };
    CSetupTask* a = server->AddTask(u"127.0.1.21");
    CSetupTask* b = server->AddTask(u"127.0.1.22");
    server->Pass();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return gate.Waiting() == 1; }, 10000));
    // The first task is held at the gate, before its last step, so this pass must not start the
    // second.
    server->Pass();
    auto tasks = server->Tasks();
    EXPECT_EQ(tasks[0].State, SETUP_STATE_RUNNING);
    EXPECT_EQ(tasks[1].State, SETUP_STATE_WAITING) << "the second waits while the first one's thread runs";

    gate.Open();
    // What frees the place is the end of the thread, not the end of the task: the first task stays
    // running and the second starts in the next pass.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !a->Thread().IsRunning(); }, 10000));
    server->Pass();
    tasks = server->Tasks();
    EXPECT_EQ(tasks[0].State, SETUP_STATE_RUNNING);
    EXPECT_EQ(tasks[0].Process, SETUP_STEP_INSTALLING);
    EXPECT_EQ(tasks[1].State, SETUP_STATE_RUNNING) << "a task waiting for the installer's result holds nobody back";
    // The installation function refers to the local gate, so the second thread has to be over
    // before the test returns.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !b->Thread().IsRunning(); }, 10000));
}

TEST_F(ServerFixture, NoResultWithin600SecondsFailsTheTaskOnce)
{
    Start(false);
    server->install = [&](CSetupTask* task) -> RESULT64 {
        server->SetStep(task, SETUP_STEP_INSTALLING);
        return 0;
    };
    CSetupTask* task = server->AddTask(u"127.0.1.23");
    server->Pass();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !task->Thread().IsRunning(); }, 10000));
    server->Pass();
    // Takes the items of the start away, so the later checks see what the passing of time alone
    // produces.
    Pushed();

    // One second short of the limit: 599 leaves the task running, and the next second makes 600
    // and fails it.
    clock->Advance(599);
    server->Pass();
    EXPECT_EQ(server->Tasks()[0].State, SETUP_STATE_RUNNING);
    EXPECT_TRUE(Pushed().empty());

    clock->Advance(1);
    server->Pass();
    // The second pass sees the task already failed and must not report it again, which is why one
    // item is expected below.
    server->Pass();
    const auto tasks = server->Tasks();
    EXPECT_EQ(tasks[0].State, SETUP_STATE_FAILED);
    EXPECT_EQ(tasks[0].err, 0x1220423u);
    const auto items = Pushed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["ClientIP"], "127.0.1.23");
    EXPECT_EQ(items[0]["State"], SETUP_STATE_FAILED);
    EXPECT_EQ(items[0]["err"].get<uint64_t>(), 0x1220423u);
}

TEST_F(ServerFixture, ACancelledTaskStaysUntilItsThreadEndsThenGoesWithOneLastItem)
{
    Start(false);
    Gate gate;
    // This one sets no step, so the task is still before the installer's start when it is
    // cancelled.
    server->install = [&](CSetupTask*) -> RESULT64 {
        gate.Wait();
        return 0;
    };
    CSetupTask* task = server->AddTask(u"127.0.1.24");
    server->Pass();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return gate.Waiting() == 1; }, 10000));
    server->Cancel(task);
    // Two passes over a cancelled task whose thread is alive: it may neither leave the list nor be
    // reported, since the thread still uses it.
    server->Pass();
    server->Pass();
    ASSERT_EQ(server->Tasks().size(), 1u) << "its thread still runs";
    EXPECT_TRUE(Pushed().empty());

    gate.Open();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !task->Thread().IsRunning(); }, 10000));
    // The thread is over now. The task is removed and reported as cancelled once, and the extra
    // pass adds nothing.
    server->Pass();
    server->Pass();
    EXPECT_TRUE(server->Tasks().empty());
    const auto items = Pushed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["ClientIP"], "127.0.1.24");
    EXPECT_EQ(items[0]["State"], SETUP_STATE_CANCELLED);
}

// A cancel that overtook its SETUP: the service answers it, and refuses the SETUP that
// follows moments later, so that nothing is installed after a cancel reported as done.
TEST_F(ServerFixture, ASetupRightAfterTheCancelOfItsComputerIsRefused)
{
    Start(false);
    const JsonValue cancel = JsonValue::array({{{"ClientIP", "127.0.1.25"}}});
    const JsonValue setup = JsonValue::array({{{"ClientIP", "127.0.1.25"},
                                               {"UserName", "u"},
                                               {"Password", "p"},
                                               {"KVVersion", 1},
                                               {"OSVersion", 0},
                                               {"OSName", ""},
                                               {"OSLanguage", 0},
                                               {"KVVerName", ""},
                                               {"Process", 0},
                                               {"State", 1},
                                               {"err", 0}}});
    JsonValue reply;
    // There is no task for this computer. The cancel is accepted all the same and answered with a
    // cancelled item in the next pass.
    ASSERT_EQ(CallHandler(server.get(), kConsole, CANCEL_SETUP, cancel, reply), 0u);
    server->Pass();
    auto items = Pushed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["State"], SETUP_STATE_CANCELLED);

    // The last second at which the cancel is still remembered.
    clock->Advance(kCancelMemorySeconds - 1);
    // The request itself succeeds; the refusal of the single computer comes as a failed item with
    // its own err.
    ASSERT_EQ(CallHandler(server.get(), kConsole, SETUP, setup, reply), 0u);
    server->Pass();
    EXPECT_TRUE(server->Tasks().empty()) << "the late SETUP made a task";
    items = Pushed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["State"], SETUP_STATE_FAILED);
    EXPECT_EQ(items[0]["err"].get<uint64_t>(), 0x5f20401u);

    // Later, or once refused, the computer can be queued again.
    ASSERT_EQ(CallHandler(server.get(), kConsole, SETUP, setup, reply), 0u);
    EXPECT_EQ(server->Tasks().size(), 1u);
}

// A cancel that comes once the installer was started cannot stop it: the consoles learn so,
// and the task goes on to its real end.
TEST_F(ServerFixture, ACancelAfterTheInstallerStartedIsAnsweredTooLateAndTheTaskEndsAsItEnds)
{
    Start(false);
    server->install = [&](CSetupTask* task) -> RESULT64 {
        // Reaching SETUP_STEP_INSTALLING is what makes a cancel too late; a task held before that
        // step can still be cancelled.
        server->SetStep(task, SETUP_STEP_INSTALLING);
        return 0;
    };
    CSetupTask* task = server->AddTask(u"127.0.1.26");
    server->Pass();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return !task->Thread().IsRunning(); }, 10000));
    server->Pass();
    Pushed();
    JsonValue reply;
    ASSERT_EQ(CallHandler(server.get(), kConsole, CANCEL_SETUP, JsonValue::array({{{"ClientIP", "127.0.1.26"}}}),
                          reply),
              0u);
    server->Pass();
    auto items = Pushed();
    ASSERT_EQ(items.size(), 1u);
    // The state is sent as it is, running, and the refusal is carried by err, so a console does
    // not take the task for ended.
    EXPECT_EQ(items[0]["State"], SETUP_STATE_RUNNING);
    EXPECT_EQ(items[0]["err"].get<uint64_t>(), DEPLOY_E_CANCEL_TOO_LATE);
    ASSERT_EQ(server->Tasks().size(), 1u) << "the task stays for the installer's result";

    // The result reported later ends the task normally, with the refused cancel leaving no trace
    // in its state.
    EXPECT_EQ(server->OnInstallResult(u"127.0.1.26", 0, u"HVK Agent 1.0"), 0u);
    server->Pass();
    items = Pushed();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["State"], SETUP_STATE_SUCCEEDED);
    EXPECT_EQ(items[0]["KVVerName"], "HVK Agent 1.0");
}

// A cancel that comes after the installation ended (an installer that ends at once is over
// before the console's cancel arrives) changes no result: the finished tasks leave the list
// and the consoles get their results again, not "cancelled".
TEST_F(ServerFixture, ACancelAfterTheInstallationEndedKeepsItsResult)
{
    Start(false);
    server->install = [&](CSetupTask* task) -> RESULT64 {
        server->SetStep(task, SETUP_STEP_INSTALLING);
        return 0;
    };
    // One installation that ends well and one that ends with exit code 5, so both kinds of final
    // result are checked against the cancel.
    const struct {
        const char16_t* computer;
        int32_t exitCode;
        int32_t state;
    } cases[] = {{u"127.0.1.29", 0, SETUP_STATE_SUCCEEDED}, {u"127.0.1.30", 5, SETUP_STATE_FAILED}};
    JsonValue cancel = JsonValue::array();
    for (const auto& c : cases) {
        CSetupTask* task = server->AddTask(c.computer);
        server->Pass();
        // The thread is waited for before the result is reported, so the next computer's task
        // finds the place free and starts in its own pass.
        ASSERT_TRUE(hvktest::WaitUntil([&] { return !task->Thread().IsRunning(); }, 10000));
        EXPECT_EQ(server->OnInstallResult(c.computer, c.exitCode, u"HVK Agent 1.0"), 0u);
        cancel.push_back({{"ClientIP", JsonFromWide(c.computer)}});
    }
    server->Pass();
    // The items include the steps on the way. Later ones overwrite earlier ones, so the map ends
    // up with the last item per computer, the one with its result.
    std::map<std::string, JsonValue> ended;
    for (const JsonValue& item : Pushed()) {
        ended[item["ClientIP"].get<std::string>()] = item;
    }
    JsonValue reply;
    // One request names both finished tasks, and the two answers come in the order of the request.
    ASSERT_EQ(CallHandler(server.get(), kConsole, CANCEL_SETUP, cancel, reply), 0u);
    server->Pass();
    const auto items = Pushed();
    ASSERT_EQ(items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string computer = JsonFromWide(cases[i].computer).get<std::string>();
        EXPECT_EQ(items[i]["ClientIP"], computer);
        EXPECT_EQ(items[i]["State"], cases[i].state) << computer << " keeps its result";
        EXPECT_EQ(items[i]["err"], ended[computer]["err"]) << computer;
        // The Time must equal the one sent when the installation ended, so an item sent again is
        // not stamped anew.
        EXPECT_EQ(items[i]["Time"], ended[computer]["Time"]) << computer << ": the time of its end";
    }
    // Makes sure the comparison of err above was not between two zeros for the failed computer.
    EXPECT_NE(items[1]["err"].get<uint64_t>(), 0u);
    EXPECT_TRUE(server->Tasks().empty()) << "the cancel released the finished tasks";
}

TEST_F(ServerFixture, UnInitWithTasksCancelsThemAndWaitsForTheirRemoval)
{
    // UnInit depends on passes to remove the tasks, so here the scheduler thread really runs.
    Start(true);
    Gate gate;
    server->install = [&](CSetupTask*) -> RESULT64 {
        gate.Wait();
        return 0;
    };
    server->AddTask(u"127.0.1.25");
    server->AddTask(u"127.0.1.26");
    // One task is held at the gate and the other still waits for its turn, so UnInit meets both
    // kinds.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return gate.Waiting() == 1; }, 10000));
    // The held task is let go once UnInit has marked every task cancelled and waits for them.
    std::atomic<bool> cancelledFirst{false};
    // UnInit blocks this thread until the tasks are gone, and the held one cannot go before the
    // gate opens, so the opening has to come from another thread.
    std::thread opener([&] {
        cancelledFirst = hvktest::WaitUntil(
            [&] {
                const std::vector<SetupProgress> tasks = server->Tasks();
                // all_of is true for an empty list, so the list must also still hold tasks;
                // otherwise a list already cleared would pass as cancelled.
                return !tasks.empty() && std::all_of(tasks.begin(), tasks.end(), [](const SetupProgress& p) {
                           return p.State == SETUP_STATE_CANCELLED;
                       });
            },
            30000, 10);
        // Opened after a timeout as well. The test then fails on cancelledFirst instead of hanging
        // in UnInit.
        gate.Open();
    });
    EXPECT_EQ(server->UnInit(), 0u);
    opener.join();
    EXPECT_TRUE(cancelledFirst) << "UnInit did not cancel the tasks while one was held";
    EXPECT_TRUE(server->Tasks().empty());
    EXPECT_FALSE(server->SchedulerRunning());
    EXPECT_EQ(centre->CallBackCount(), 0u);
    int cancelled = 0;
    // Counts over the messages sent up to the end of UnInit; two tasks must give two cancelled
    // items, so neither is lost or reported twice.
    for (const auto& sent : centre->TakeSent()) {
        for (const auto& item : sent.body) {
            cancelled += item["State"] == SETUP_STATE_CANCELLED ? 1 : 0;
        }
    }
    EXPECT_EQ(cancelled, 2);
}

TEST_F(ServerFixture, UnInitWithoutTasksStopsTheScheduler)
{
    Start(true);
    ASSERT_TRUE(server->SchedulerRunning());
    EXPECT_EQ(server->UnInit(), 0u);
    EXPECT_FALSE(server->SchedulerRunning());
    EXPECT_EQ(centre->CallBackCount(), 0u);
    // A second UnInit finds nothing to stop and still succeeds.
    EXPECT_EQ(server->UnInit(), 0u);
}

// A console that does not answer holds up neither the scheduler's pass nor the progress of
// another console; what waits for it is bounded to the newest item per computer.
TEST_F(ServerFixture, AConsoleThatDoesNotAnswerStallsNobody)
{
    Start(false);
    constexpr uint64_t kStalled = 0x5103;
    centre->Connect(u"{manager}stalled", kStalled);
    SetConsoleLogin(kStalled, true);
    Gate stalled;
    // Runs inside each send, so waiting here is how a console that does not answer looks to the
    // server. Other connections get an empty reply at once.
    centre->SetScript([&](const ScriptedCentre::Sent& sent, void*, uint32_t* replyBytes) -> RESULT64 {
        if (sent.connection == kStalled) {
            stalled.Wait();
        }
        *replyBytes = 0;
        return 0;
    });
    // A pass that hangs is left to end once the gate opens, at the latest when the test ends.
    std::vector<std::future<void>> passes;
    // Declared after passes and so destroyed before it. The future of std::async waits for its
    // thread in its destructor; with the gate opened first, a pass that hangs can end and the test
    // can return.
    struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() { gate.Open(); }
    } openAtEnd{stalled};
    const auto passEnds = [&] {
        // The future is stored because a temporary one would wait for the pass on the spot and
        // defeat the time limit below.
        passes.push_back(std::async(std::launch::async, [&] { server->Pass(); }));
        return passes.back().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    CSetupTask* task = server->AddTask(u"127.0.1.27");
    server->Cancel(task);
    ASSERT_TRUE(passEnds()) << "the pass waited for the stalled console";
    // From here on a push to the stalled console is known to be stuck, so the passes that follow
    // run against a blocked queue.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return stalled.Waiting() == 1; }, 20000));
    for (int i = 0; i < 600; ++i) {
        CSetupTask* more = server->AddTask(u"127.0.2." + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        server->Cancel(more);
        EXPECT_TRUE(passEnds()) << i;
        // Stops at the first failure, which spares up to 600 waits of 20 seconds.
        if (testing::Test::HasFailure()) {
            break;
        }
    }
    // The healthy console got every item meanwhile.
    size_t healthy = 0;
    // TakeSent empties the list, so the sum is kept across the polls. One task before the loop and
    // 600 in it make 601 items.
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            for (const auto& sent : centre->TakeSent()) {
                healthy += sent.connection == kConsole ? sent.body.size() : 0;
            }
            return healthy == 601;
        },
        20000))
        << healthy;
    stalled.Open();
    EXPECT_TRUE(server->WaitPushesSent());
    size_t late = 0;
    for (const auto& sent : centre->TakeSent()) {
        EXPECT_EQ(sent.connection, kStalled);
        late += sent.body.size();
    }
    // The extra one is the first item, which had already left the queue and was held at the gate.
    EXPECT_LE(late, kMaxQueuedProgressItems + 1) << "what waits for a stalled console is bounded";
    SetConsoleLogin(kStalled, false);
}

// A console that goes between the snapshot of the consoles and the push of their copies is
// not pushed to: a push after its disconnect would give it a queue and a thread that nothing
// ends before the service stops.
TEST_F(ServerFixture, AConsoleThatGoesWhileItsCopyIsQueuedGetsNoQueue)
{
    Start(false);
    constexpr uint64_t kLeaving = 0x5104;
    centre->Connect(u"{manager}leaving", kLeaving);
    SetConsoleLogin(kLeaving, true);
    // The hook runs between the snapshot of the consoles and the check of the login, the gap in
    // which a disconnect would otherwise be hard to hit.
    server->beforeLoginCheck = [&](uint64_t connection) {
        if (connection == kLeaving) {
            centre->Disconnect(u"{manager}leaving", kLeaving);
        }
    };
    server->Cancel(server->AddTask(u"127.0.1.28"));
    server->Pass();
    EXPECT_TRUE(server->WaitPushesSent());
    std::vector<uint64_t> reached;
    for (const auto& sent : centre->TakeSent()) {
        reached.push_back(sent.connection);
    }
    // The whole list is compared, so a second message to the remaining console would fail too.
    EXPECT_EQ(reached, std::vector<uint64_t>{kConsole}) << "only the console still connected";
    server->beforeLoginCheck = nullptr;
    SetConsoleLogin(kLeaving, false);
}

// ---- disconnects ------------------------------------------------------------------------------

TEST_F(ServerFixture, AConsolesDisconnectClosesOnlyTheUploadsItBeganAndAnAgentsNone)
{
    Start(false);
    COvAutoPtr<IFileOP> files(static_cast<IFileOP*>(LoadImp("DiskIO.dll", "GetLocalFIOImp")));
    ASSERT_TRUE(files);
    // Starts an upload on the fixture's console and returns its handle; the code also makes the
    // file name, d1 or d2, so two uploads can be open side by side.
    auto begin = [&](int code) {
        JsonValue reply;
        EXPECT_EQ(CallHandler(server.get(), kConsole, UPLOAD_BEGIN,
                              {{"KVVersion", code}, {"Version", "2.0"}, {"FileName", "d" + std::to_string(code)}},
                              reply),
                  0u);
        return reply["filehandle"].get<int64_t>();
    };
    const int64_t one = begin(1);
    const int64_t two = begin(2);
    uint32_t written = 0;

    // The name lacks the {manager} prefix, which marks it as an agent's connection.
    centre->Disconnect(u"0123456789abcdef0123456789abcd", 0x77);
    // A write through the handle is the probe for whether the upload is still open.
    EXPECT_EQ(files->Write(one, "x", 1, &written), 0u) << "an agent's disconnect closes nothing";

    // Another console logs in and out while the first one uploads.
    centre->Connect(u"{MANAGER}other", 0x78);
    // The prefix in capitals still stands for a console, but one that began no upload, so both
    // handles must go on working.
    centre->Disconnect(u"{MANAGER}other", 0x78);
    EXPECT_TRUE(server->HasOpenUploads());
    EXPECT_EQ(files->Write(one, "y", 1, &written), 0u) << "another console's disconnect closes nothing";
    EXPECT_EQ(files->Write(two, "y", 1, &written), 0u);

    // The connection that began both uploads goes, and the server closes both handles; the two
    // writes below fail for that reason.
    centre->Disconnect(u"{manager}console", kConsole);
    EXPECT_FALSE(server->HasOpenUploads());
    EXPECT_NE(files->Write(one, "x", 1, &written), 0u);
    EXPECT_NE(files->Write(two, "x", 1, &written), 0u);
    JsonValue reply;
    // The disconnect dropped the record of the upload as well, so a late End with finish true
    // finds nothing to store.
    EXPECT_EQ(CallHandler(server.get(), kConsole, UPLOAD_END,
                          {{"KVVersion", 1}, {"Version", "2.0"}, {"FileName", "d1"}, {"finish", true}}, reply),
              0x2350300u);
}

}  // namespace
