// The console role's life: one object per process through its export, Init failures that
// leave no handler behind, and waits that end at their bound.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "ModuleBinding.h"
#include "RecordText.h"
#include "SetupUITestSupport.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/Waiting.h"

using namespace deployuitest;

namespace {

// A push reaches a module-102 handler of the console, or finds none.
bool HandlerRegistered()
{
    // The array is empty, so the push changes no record. Any answer other than KIND_MC_NO_HANDLER
    // counts as registered, even an error from the handler itself.
    return ResultKind(Service().Push(JsonValue::array())) != KIND_MC_NO_HANDLER;
}

TEST(SetupUILifecycle, TheExportGivesOneObjectWhoseSecondInitDoesNothing)
{
    Service().Reset();
    void* first = LoadImpWithArg("DeployMgr.dll", ConsoleCentre(), "GetSetupUIImp");
    ASSERT_NE(first, nullptr);
    void* second = LoadImpWithArg("DeployMgr.dll", ConsoleCentre(), "GetSetupUIImp");
    EXPECT_EQ(first, second);
    auto* mgr = static_cast<IUIDeployMgr*>(first);
    // The console holds it by the plug-in base it begins with.
    EXPECT_EQ(static_cast<void*>(static_cast<IFuncNetImp*>(mgr)), first);
    EXPECT_EQ(mgr->Init(ConsoleCentre()), 0u);
    EXPECT_TRUE(HandlerRegistered());
    ASSERT_EQ(mgr->AddSetup(u"127.0.11.101", u"admin", u"pw", 1), 0u);
    ASSERT_TRUE(Service().WaitFor(SETUP, 1)) << "its worker runs";
    EXPECT_EQ(Service().ReceivedOf(SETUP)[0].body[0]["ClientIP"], "127.0.11.101");

    EXPECT_EQ(mgr->UnInit(), 0u) << "the service acknowledges the cancel";
    EXPECT_FALSE(HandlerRegistered());
    EXPECT_EQ(mgr->AddClient(u"127.0.11.102", u"admin", u"pw"), 0xed0006u);
    // Each of the two loads above is paired with one Release, although both returned the same
    // pointer. Leaving one out would keep this object alive, and the next load would return it
    // after its UnInit.
    static_cast<IOVObject*>(mgr)->Release();
    static_cast<IOVObject*>(mgr)->Release();

    // After the last release the export makes a new object.
    auto* again = static_cast<IUIDeployMgr*>(LoadImpWithArg("DeployMgr.dll", ConsoleCentre(), "GetSetupUIImp"));
    ASSERT_NE(again, nullptr);
    // The call that was refused with 0xed0006 after UnInit now succeeds without an Init from the
    // test, so the export hands out an object that is already initialised.
    EXPECT_EQ(again->AddClient(u"127.0.11.102", u"admin", u"pw"), 0u);
    EXPECT_EQ(again->UnInit(), 0u);
    static_cast<IOVObject*>(again)->Release();
}

TEST(SetupUILifecycle, AFailedInitTakesItsHandlerBackAndALaterInitWorks)
{
    Service().Reset();
    struct Case {
        const char* what;
        std::vector<std::string> removed;
        bool failWorker;
        RESULT64 expected;
    };
    const Case cases[] = {
        {"no log proxy", {"HVKLogCUI.so"}, false, 0x500004},
        {"no file module", {"DiskIO.so"}, false, 0x530004},
        {"a worker that cannot start", {}, true, 0x5a0404},
    };
    static int n = 0;  // a folder of its own for every case of every run
    for (const Case& c : cases) {
        const std::string folder = ModuleFolderWithout("modules-" + std::to_string(n++), c.removed);
        ASSERT_FALSE(folder.empty());
        // The object outlives the scope below, so the failed Init and the later successful one run
        // on the same instance and anything left over from the first would show in the second.
        TestSetupUI ui(false);
        {
            // The variable points at the reduced folder for the failing Init only. The scope ends
            // before the second Init, which then finds the modules again; failWorkerStart has no
            // scope and is cleared by hand.
            hvktest::EnvironmentScope modules("HVK_MODULE_DIR", folder);
            ui.failWorkerStart = c.failWorker;
            EXPECT_EQ(ui.Init(ConsoleCentre()), c.expected) << c.what;
        }
        EXPECT_FALSE(HandlerRegistered()) << c.what;
        EXPECT_FALSE(ui.IsRunning()) << c.what;
        EXPECT_EQ(ui.AddClient(u"127.0.11.103", u"admin", u"pw"), 0xed0006u) << c.what;

        ui.failWorkerStart = false;
        ASSERT_EQ(ui.Init(ConsoleCentre()), 0u) << c.what;
        EXPECT_TRUE(HandlerRegistered()) << c.what;
        EXPECT_EQ(ui.UnInit(), 0u);
        EXPECT_FALSE(HandlerRegistered()) << c.what;
    }
    EXPECT_EQ(TestSetupUI(false).Init(nullptr), 0x430002u);
}

TEST(SetupUILifecycle, EveryWaitEndsAtItsBound)
{
    Service().Reset();
    Gate query;
    Gate write;
    // The service takes cancels but never confirms them; a probe and a write hang.
    Service().SetScript([&](const Request& request, JsonValue& reply) -> RESULT64 {
        switch (request.type) {
        case CANCEL_SETUP:
            return 0;
        case GET_CLIENT_INFO:
            query.Wait();
            // Reached only once the gate opens. Until then the probe stays unanswered, which is
            // what the two removals run into.
            return 0x1b50405;
        case UPLOAD_BEGIN:
            reply["filehandle"] = 5;
            return 0;
        default:
            return DefaultAnswer(request, reply);
        }
    });
    Service().SetWriteScript([&](int64_t, const std::string& bytes, uint32_t* written) -> RESULT64 {
        write.Wait();
        *written = static_cast<uint32_t>(bytes.size());
        return 0;
    });
    // It has to be set before the first wait and stays in force to the end of the test, because
    // UnInit is bounded by it as well. All six expected timeouts end in 0001; the digits before
    // that differ from call to call.
    hvktest::EnvironmentScope bound(kDeployWaitVariable, "300");
    TestSetupUI ui(false);
    ASSERT_EQ(ui.Init(ConsoleCentre()), 0u);

    ASSERT_EQ(ui.AddSetup(u"127.0.11.104", u"admin", u"pw", 1), 0u);
    ASSERT_TRUE(Service().WaitFor(SETUP, 1));
    EXPECT_EQ(ui.CancelSetup(u"127.0.11.104"), 0x3300001u);
    const char16_t* clients[] = {u"127.0.11.104"};
    EXPECT_EQ(ui.CancelSetups(clients, 1), 0x3510001u);

    ASSERT_EQ(ui.AddClient(u"127.0.11.105", u"admin", u"pw"), 0u);
    // The removal must meet a probe that is already held inside the service, so the test waits for
    // the gate to report one caller.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return query.Waiting() == 1; }, 20000));
    EXPECT_EQ(ui.RemoveClient(u"127.0.11.105"), 0x1450001u);
    const char16_t* probes[] = {u"127.0.11.105"};
    EXPECT_EQ(ui.RemoveClients(probes, 1), 0x1610001u);
    query.Open();

    hvktest::TempFolder folder("hvk-deploy-ui-wait-");
    {
        std::ofstream out(folder.File("p.exe"));
        out << std::string(30000, 'x');
    }
    ASSERT_EQ(ui.StartUpload(U16(folder.File("p.exe")).c_str(), 1, u"7.5"), 0u);
    ASSERT_TRUE(hvktest::WaitUntil([&] { return write.Waiting() == 1; }, 20000));
    EXPECT_EQ(ui.CancelUpload(1), 0x2720001u);
    write.Open();
    // The upload has to be finished before UnInit, so that the unconfirmed installation cancel is
    // what UnInit waits for.
    ASSERT_TRUE(Service().WaitFor(UPLOAD_END, 1));

    // The unconfirmed cancel is still there: UnInit ends at the bound too, and lets go.
    EXPECT_EQ(ui.UnInit(), 0x9a0001u);
    EXPECT_FALSE(HandlerRegistered());
    EXPECT_FALSE(ui.IsRunning());
    // The record pointer is null, yet the result ends in 0006 like AddClient after UnInit: the
    // stopped state is reported first.
    EXPECT_EQ(ui.GetSetupProgress(u"127.0.11.104", nullptr), 0x3190006u);
}

}  // namespace
