// The console role's operations against a scripted service on loopback: the state rules of
// the probes and uploads, queued installations, the rebuild of the installation list and
// what the upload requests carry. The worker runs only where a test ticks it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ProductVersion.h"
#include "RecordText.h"
#include "SetupUITestSupport.h"
#include "hvktest/Waiting.h"

using namespace deployuitest;

namespace {

// Gives each test a freshly reset service and an initialised console object whose worker is held
// back. Tests therefore set states directly or move the work on by hand with TickNow, FlushNow and
// ScheduleQueriesNow, and a record stays as it was set until they do.
class SetupUIOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        Service().Reset();
        ASSERT_EQ(ui.Init(ConsoleCentre()), 0u);
    }
    void TearDown() override
    {
        // UnInit can wait for work that is still open, up to a bound, so the worker held back
        // during the test is let run first. Uploads and probes that a test leaves waiting would be
        // picked up from here on.
        ui.RunWorker();
        EXPECT_EQ(ui.UnInit(), 0u);
    }

    // Reads the probe's current record. It returns a value, so it can only use EXPECT: on failure
    // the test goes on with the zeroed record and the error stays reported.
    GetClientInfoProgress Probe(const std::u16string& clientIP)
    {
        GetClientInfoProgress record{};
        EXPECT_EQ(ui.GetClientInfo(clientIP.c_str(), &record), 0u);
        return record;
    }
    SetupProgress Setup(const std::u16string& clientIP)
    {
        SetupProgress record{};
        EXPECT_EQ(ui.GetSetupProgress(clientIP.c_str(), &record), 0u);
        return record;
    }

    TestSetupUI ui{true};
};

TEST_F(SetupUIOperations, AddClientResetsAFinishedOrWaitingProbeAndRefusesARunningOrRemovedOne)
{
    struct Case {
        int32_t state;
        RESULT64 expected;
    };
    // Three states can be reset; a running probe still has a request out and a cancelled one is
    // only waiting to be dropped, so both refuse with the same result.
    const Case cases[] = {{SETUP_STATE_WAITING, 0},
                          {SETUP_STATE_SUCCEEDED, 0},
                          {SETUP_STATE_FAILED, 0},
                          {SETUP_STATE_RUNNING, 0x1030400},
                          {SETUP_STATE_CANCELLED, 0x1030400}};
    int n = 0;
    for (const Case& c : cases) {
        // Every case gets its own name, PC-0 to PC-4. No tick runs in between, so a reused name
        // would meet the cancelled entry of the case before and be refused.
        const std::u16string ip = u"PC-" + U16(std::to_string(n++));
        ASSERT_EQ(ui.AddClient(ip.c_str(), u"first", u"pw1"), 0u);
        ui.SetClientState(ip, c.state);
        EXPECT_EQ(ui.AddClient(ip.c_str(), u"second", u"pw2"), c.expected) << c.state;
        const GetClientInfoProgress record = Probe(ip);
        if (c.expected == 0) {
            EXPECT_EQ(record.State, SETUP_STATE_WAITING);
            EXPECT_EQ(FieldText(record.UserName), u"second");
            EXPECT_EQ(FieldText(record.Password), u"pw2");
        } else {
            EXPECT_EQ(record.State, c.state) << "nothing changes";
            EXPECT_EQ(FieldText(record.UserName), u"first");
        }
        // The removed one goes with the next tick of the worker.
        ui.SetClientState(ip, SETUP_STATE_CANCELLED);
    }

    // Texts that differ only in case are two computers.
    ASSERT_EQ(ui.AddClient(u"PC1", u"u", u"p"), 0u);
    ASSERT_EQ(ui.AddClient(u"pc1", u"u", u"p"), 0u);
    IItems<GetClientInfoProgress>* items = nullptr;
    ASSERT_EQ(ui.GetClientInfos(&items), 0u);
    ASSERT_NE(items, nullptr);
    size_t found = 0;
    for (const GetClientInfoProgress& record : *items) {
        // Each comparison adds 0 or 1. Matches are counted instead of checking the list's size,
        // because the cancelled PC-n entries may still be in it.
        found += FieldText(record.ClientIP) == u"PC1" || FieldText(record.ClientIP) == u"pc1";
    }
    EXPECT_EQ(found, 2u);
    items->Release();
    // Texts that do not fit their field are refused.
    const std::u16string longName(128, u'x');
    EXPECT_EQ(ui.AddClient(longName.c_str(), u"u", u"p"), 0xee0002u);
    // A missing user name is refused as well, with a result of its own: 0xef0002 here against
    // 0xee0002 for the address above.
    EXPECT_EQ(ui.AddClient(u"PC2", nullptr, u"p"), 0xef0002u);
}

TEST_F(SetupUIOperations, StartUploadChecksItsArgumentsAndRefusesABusyEdition)
{
    struct Case {
        const char16_t* path;
        int32_t code;
        RESULT64 expected;
    };
    // A path needs a separator, either slash or backslash, so "pkg.exe" and the empty text fail
    // alike. Codes 0 and 4 lie just outside the editions 1 to 3. The two accepted paths name files
    // the test never creates: StartUpload only records the upload and does not open the file.
    const Case cases[] = {
        {nullptr, 1, 0x1940403},        {u"pkg.exe", 1, 0x1960403}, {u"", 1, 0x1960403},
        {u"/tmp/a.exe", 0, 0x1970402},  {u"/tmp/a.exe", 4, 0x1970402},
        {u"dir/", 1, 0},                {u"C:\\pkg\\b.exe", 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui.StartUpload(c.path, c.code, u"7.5"), c.expected) << (c.path ? U8(c.path) : "(null)") << " "
                                                                       << c.code;
    }
    UploadProgress record{};
    ASSERT_EQ(ui.GetUploadProgress(1, &record), 0u);
    EXPECT_EQ(record.State, SETUP_STATE_WAITING);
    EXPECT_EQ(record.KVVersion, 1);
    EXPECT_EQ(FieldText(record.FileName), u"") << "a path ending in a separator names no file";
    ASSERT_EQ(ui.GetUploadProgress(2, &record), 0u);
    EXPECT_EQ(FieldText(record.FileName), u"b.exe");
    EXPECT_EQ(FieldText(record.Version), u"7.5");
    EXPECT_TRUE(Service().ReceivedOf(GET_UPLOAD).empty()) << "started uploads are not asked for";

    // A cancelled upload still occupies its edition, just as a running one does. The record is
    // read back to show that the refused call did not overwrite the file name with c.exe.
    for (int32_t state : {SETUP_STATE_RUNNING, SETUP_STATE_CANCELLED}) {
        ui.SetUploadState(2, state);
        EXPECT_EQ(ui.StartUpload(u"/tmp/c.exe", 2, u"7.5"), 0x1b20400u) << state;
        ASSERT_EQ(ui.GetUploadProgress(2, &record), 0u);
        EXPECT_EQ(FieldText(record.FileName), u"b.exe") << "nothing changes";
    }
    ui.SetUploadState(2, SETUP_STATE_FAILED);
    EXPECT_EQ(ui.StartUpload(u"/tmp/c.exe", 2, u"7.5"), 0u) << "a failed upload may start again";
    // TearDown lets the worker run, and both entries would otherwise be waiting uploads of files
    // that do not exist. Marking them cancelled leaves it nothing to start.
    ui.SetUploadState(1, SETUP_STATE_CANCELLED);
    ui.SetUploadState(2, SETUP_STATE_CANCELLED);
}

TEST_F(SetupUIOperations, AddSetupQueuesEvenABadEditionAndTakesOverTheProbe)
{
    Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type == GET_CLIENT_INFO) {
            reply = {{"OSVersion", 11}, {"OSName", "Windows 10 Pro"}, {"OSLanguage", 1033}, {"KVVerName", "9.9"}};
            return 0;
        }
        return DefaultAnswer(request, reply);
    });
    // A probe that found the computer's OS and edition.
    ASSERT_EQ(ui.AddClient(u"127.0.11.31", u"admin", u"pw"), 0u);
    ui.ScheduleQueriesNow();
    // The service has received the request at this point, but its reply may not be stored yet.
    // That is why the state is polled below instead of being read once.
    ASSERT_TRUE(Service().WaitFor(GET_CLIENT_INFO, 1));
    const std::vector<Request> probes = Service().ReceivedOf(GET_CLIENT_INFO);
    EXPECT_EQ(probes[0].body,
              (JsonValue{{"ClientIP", "127.0.11.31"}, {"UserName", "admin"}, {"Password", "pw"}}));
    ASSERT_TRUE(hvktest::WaitUntil([&] { return Probe(u"127.0.11.31").State == SETUP_STATE_SUCCEEDED; }, 20000));

    // The new installation copies the OS fields and the edition name from the finished probe for
    // the same address. The probe is marked cancelled in the same call and is erased only by the
    // next tick, so for a moment both records can be read.
    ASSERT_EQ(ui.AddSetup(u"127.0.11.31", u"admin", u"pw", 1), 0u);
    SetupProgress record = Setup(u"127.0.11.31");
    EXPECT_EQ(record.State, SETUP_STATE_WAITING);
    EXPECT_EQ(record.OSVersion, 11);
    EXPECT_EQ(FieldText(record.OSName), u"Windows 10 Pro");
    EXPECT_EQ(record.OSLanguage, 1033);
    EXPECT_EQ(FieldText(record.KVVerName), u"9.9");
    EXPECT_EQ(Probe(u"127.0.11.31").State, SETUP_STATE_CANCELLED) << "the probe goes";
    ui.TickNow();
    GetClientInfoProgress gone{};
    EXPECT_EQ(ui.GetClientInfo(u"127.0.11.31", &gone), 0x1310300u) << "within a tick";

    // One address holds one installation. The second call differs in user, password and edition,
    // and none of these reaches the existing record.
    EXPECT_EQ(ui.AddSetup(u"127.0.11.31", u"other", u"x", 2), 0x2940064u);
    EXPECT_EQ(FieldText(Setup(u"127.0.11.31").UserName), u"admin") << "nothing changes";

    // Edition code 0: failed at once, and still sent.
    ASSERT_EQ(ui.AddSetup(u"127.0.11.32", u"admin", u"pw", 0), 0u);
    record = Setup(u"127.0.11.32");
    EXPECT_EQ(record.State, SETUP_STATE_FAILED);
    EXPECT_EQ(record.err, 0x29e0402u);
    ui.FlushNow();
    const std::vector<Request> sent = Service().ReceivedOf(SETUP);
    ASSERT_EQ(sent.size(), 2u) << "the first tick sent the first batch";
    ASSERT_TRUE(sent[1].body.is_array());
    // A single item shows that the first installation, sent by the earlier tick, is not sent a
    // second time.
    ASSERT_EQ(sent[1].body.size(), 1u);
    const JsonValue& item = sent[1].body[0];
    EXPECT_EQ(item["ClientIP"], "127.0.11.32");
    EXPECT_EQ(item["Password"], "pw");
    EXPECT_EQ(item["KVVersion"], 0);
    EXPECT_EQ(item["State"], SETUP_STATE_FAILED);
    EXPECT_EQ(item["err"], 0x29e0402u);
    // The exact count guards the message format: a member added to or dropped from the item fails
    // here even when the members checked above are still right.
    EXPECT_EQ(item.size(), 11u) << item.dump();
    EXPECT_EQ(sent[0].body[0]["OSName"], "Windows 10 Pro") << "the probe's findings travel with the item";
}

TEST_F(SetupUIOperations, AnEmptyInstallationListIsRebuiltFromTheServiceOnce)
{
    JsonValue first = ProgressItem("127.0.11.41", 3, SETUP_STATE_RUNNING);
    first["UserName"] = "admin41";
    first["Password"] = "never-taken";
    first["KVVersion"] = 1;
    // Of the four items in the reply only the first and last are usable. This one lacks "err" and
    // the next has an address of 128 characters, too long for its field; each is passed over
    // alone, without failing the rest of the list. The result is two entries in the order of the
    // reply.
    JsonValue malformed = first;
    malformed["ClientIP"] = "127.0.11.42";
    malformed.erase("err");
    JsonValue tooLong = first;
    tooLong["ClientIP"] = std::string(128, 'x');
    JsonValue second = ProgressItem("127.0.11.43", 0, SETUP_STATE_FAILED, 0x4740408);
    second["UserName"] = "admin43";
    second["Password"] = "";
    second["KVVersion"] = 2;
    bool empty = true;
    Service().SetScript([&](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type == GET_SETUP_LIST) {
            // The flag is captured by reference, so the same script first gives an empty list and,
            // once the test clears it, the four items.
            reply["Items"] = empty ? JsonValue::array() : JsonValue::array({first, malformed, tooLong, second});
            return 0;
        }
        return DefaultAnswer(request, reply);
    });

    IItems<SetupProgress>* items = nullptr;
    ASSERT_EQ(ui.GetSetupList(&items), 0u);
    EXPECT_TRUE(items->empty());
    empty = false;
    // The pointer from the first call goes in again and is not released in between; the one
    // Release after the third call ends its use.
    ASSERT_EQ(ui.GetSetupList(&items), 0u) << "the list is rebuilt while it is empty";
    ASSERT_EQ(items->size(), 2u);
    const SetupProgress& a = (*items)[0];
    EXPECT_EQ(FieldText(a.ClientIP), u"127.0.11.41");
    EXPECT_EQ(FieldText(a.UserName), u"admin41");
    EXPECT_EQ(FieldText(a.Password), u"") << "a password is never taken";
    EXPECT_EQ(a.KVVersion, 1);
    EXPECT_EQ(a.Process, 3);
    EXPECT_EQ(a.State, SETUP_STATE_RUNNING);
    EXPECT_EQ(FieldText(a.Time), u"2026-01-02 03:04:05");
    const SetupProgress& b = (*items)[1];
    EXPECT_EQ(FieldText(b.ClientIP), u"127.0.11.43");
    EXPECT_EQ(b.State, SETUP_STATE_FAILED);
    EXPECT_EQ(b.err, 0x4740408u);

    // (The long reply took a second request with a larger buffer.)
    const size_t asked = Service().ReceivedOf(GET_SETUP_LIST).size();
    ASSERT_EQ(ui.GetSetupList(&items), 0u);
    EXPECT_EQ(items->size(), 2u);
    EXPECT_EQ(Service().ReceivedOf(GET_SETUP_LIST).size(), asked) << "no rebuild once the list holds entries";
    items->Release();

    // Without an "Items" array.
    // (A cancel of the failed one comes too late: its result stands, out of the lists.)
    for (const auto& cancel : {std::make_pair(u"127.0.11.41", RESULT64{0}),
                               std::make_pair(u"127.0.11.43", DEPLOY_E_CANCEL_TOO_LATE)}) {
        // The worker is let run before a cancel, which waits for its outcome. Both cancels are
        // there to empty the list: the running installation is cancelled with 0, the failed one
        // reports that it came too late, and either way the entry leaves the list.
        ui.RunWorker();
        ASSERT_EQ(ui.CancelSetup(cancel.first), cancel.second);
    }
    // The list is empty again, so the next call asks the service once more. This reply succeeds
    // but carries no "Items", which has to be reported as an error and not taken for an empty
    // list.
    Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
        return request.type == GET_SETUP_LIST ? 0 : DefaultAnswer(request, reply);
    });
    // Starting from null shows that the failing call still hands over a list object. It is empty,
    // and the caller has to release it in spite of the error.
    items = nullptr;
    EXPECT_EQ(ui.GetSetupList(&items), 0x2db0002u);
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->empty());
    items->Release();
}

// A console started while installations run asks the service for its list; an installation
// that ends after the service took the list is pushed before the list is stored here. The
// push must not be lost (the window would wait for that end for ever), and a push older
// than the list must not take a listed result back.
TEST_F(SetupUIOperations, AnInstallationThatEndsWhileTheListIsOnItsWayKeepsItsEnd)
{
    // Adds to a progress item the three members that the service's installation list carries
    // beyond it: user name, password and edition.
    const auto listed = [](const std::string& ip, int32_t process, int32_t state) {
        JsonValue item = ProgressItem(ip, process, state);
        item["UserName"] = "admin";
        item["Password"] = "";
        item["KVVersion"] = 1;
        return item;
    };
    // Starts at a value other than 0, so a push that never ran cannot pass for one that was
    // accepted.
    RESULT64 pushed = 1;
    Service().SetScript([&](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type != GET_SETUP_LIST) {
            return DefaultAnswer(request, reply);
        }
        // The list as the service took it; then the ends it pushed before the list went out.
        reply["Items"] = JsonValue::array({listed("127.0.11.51", SETUP_STEP_INSTALLING, SETUP_STATE_RUNNING),
                                           listed("127.0.11.52", SETUP_STEP_INSTALLING, SETUP_STATE_SUCCEEDED)});
        // The push is joined before the script returns, so the console has dealt with it while its
        // list request is still unanswered. The three items cover three outcomes: .51 is listed as
        // running and pushed as succeeded, so the push wins; .52 is listed as succeeded and pushed
        // as still copying, so the list wins; .53 is not listed and gets no entry.
        std::thread push([&] {
            pushed = Service().Push(JsonValue::array(
                {ProgressItem("127.0.11.51", SETUP_STEP_INSTALLING, SETUP_STATE_SUCCEEDED),
                 ProgressItem("127.0.11.52", SETUP_STEP_COPYING, SETUP_STATE_RUNNING),
                 ProgressItem("127.0.11.53", SETUP_STEP_CONNECTING, SETUP_STATE_RUNNING)}));
        });
        push.join();
        return 0;
    });

    IItems<SetupProgress>* items = nullptr;
    ASSERT_EQ(ui.GetSetupList(&items), 0u);
    COvAutoPtr<IItems<SetupProgress>> holder(items);
    EXPECT_EQ(pushed, 0u) << "the items pushed meanwhile are kept for the list";
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].State, SETUP_STATE_SUCCEEDED) << "the end pushed while the list was on its way";
    EXPECT_EQ(Setup(u"127.0.11.51").State, SETUP_STATE_SUCCEEDED);
    const SetupProgress kept = Setup(u"127.0.11.52");
    EXPECT_EQ(kept.State, SETUP_STATE_SUCCEEDED) << "a push older than the list takes nothing back";
    EXPECT_EQ(kept.Process, SETUP_STEP_INSTALLING);
    SetupProgress none{};
    EXPECT_NE(ui.GetSetupProgress(u"127.0.11.53", &none), 0u) << "a computer the list did not bring gets no entry";

    // Once the list is stored, a computer it did not bring is not followed, as before.
    EXPECT_EQ(Service().Push(JsonValue::array({ProgressItem("127.0.11.53", SETUP_STEP_COPYING, SETUP_STATE_RUNNING)})),
              SETUPUI_E_PROGRESS_UNKNOWN);
    // Here a failure replaces a success. Keeping a listed result applies only to pushes that came
    // in while the list was being fetched; once it is stored, the later push decides.
    EXPECT_EQ(Service().Push(JsonValue::array({ProgressItem("127.0.11.51", SETUP_STEP_INSTALLING, SETUP_STATE_FAILED)})),
              0u);
    EXPECT_EQ(Setup(u"127.0.11.51").State, SETUP_STATE_FAILED) << "a listed computer follows later pushes";
}

TEST_F(SetupUIOperations, GetUploadProgressAfterAFailureLeavesTheRecordThenGivesTheIdleOne)
{
    Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type == GET_UPLOAD && request.body["KVVersion"] == 3) {
            // The reply has no State member. The console sets the succeeded state itself, because
            // the service names only packages it holds.
            reply = {{"KVVersion", 3}, {"FileName", "stored.exe"}, {"Time", "2026-02-03 04:05:06"}};
            return 0;
        }
        return request.type == GET_UPLOAD ? 0x9a0075 : DefaultAnswer(request, reply);
    });
    UploadProgress record;
    // A pattern other than zero makes any write visible to the comparison below, even one that
    // merely clears the record.
    std::memset(&record, 0xab, sizeof record);
    const UploadProgress before = record;
    EXPECT_EQ(ui.GetUploadProgress(1, &record), 0x9a0075u);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "the record is untouched";
    // The same question now succeeds. The failed request left an idle entry for edition 1, which
    // answers with KVVersion 0 and an empty file name, so the failure is reported once and the
    // service is not asked again.
    ASSERT_EQ(ui.GetUploadProgress(1, &record), 0u);
    EXPECT_EQ(record.State, SETUP_STATE_WAITING);
    EXPECT_EQ(record.KVVersion, 0);
    EXPECT_EQ(FieldText(record.FileName), u"");
    EXPECT_EQ(Service().ReceivedOf(GET_UPLOAD).size(), 1u) << "the idle entry answers without the server";

    ASSERT_EQ(ui.GetUploadProgress(3, &record), 0u);
    EXPECT_EQ(record.State, SETUP_STATE_SUCCEEDED) << "a stored package counts as a finished upload";
    EXPECT_EQ(record.KVVersion, 3);
    EXPECT_EQ(FieldText(record.FileName), u"stored.exe");
    EXPECT_EQ(FieldText(record.Time), u"2026-02-03 04:05:06");
    // An edition outside the range is refused before any request; the result ends in 0002, like
    // the other refused arguments.
    EXPECT_EQ(ui.GetUploadProgress(0, &record), 0x2460002u);
}

// GET_UPLOAD_LIST names the version of the last upload this console started, else the
// product's version; the stored packages of the reply finish the idle entries.
TEST(SetupUIUploadList, TheRequestNamesTheLastUploadsVersionElseTheProducts)
{
    Service().Reset();
    JsonValue version;
    Service().SetScript([&](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type == GET_UPLOAD_LIST) {
            version = request.body;
            // The second item lacks "Version" and "Time" and must not finish its entry. The first
            // and third carry all four members and do.
            reply["Items"] = JsonValue::array(
                {{{"KVVersion", 1}, {"Version", "x"}, {"FileName", "one.exe"}, {"Time", "2026-01-01 00:00:01"}},
                 {{"KVVersion", 2}, {"FileName", "bad"}},
                 {{"KVVersion", 3}, {"Version", "x"}, {"FileName", "three.exe"}, {"Time", "2026-01-01 00:00:03"}}});
            return 0;
        }
        return DefaultAnswer(request, reply);
    });
    {
        // Each block has its own console object, because the version sent depends on whether that
        // object has started an upload. This one has not, so the product's version goes out.
        TestSetupUI ui(true);
        ASSERT_EQ(ui.Init(ConsoleCentre()), 0u);
        IItems<UploadProgress>* items = nullptr;
        ASSERT_EQ(ui.GetUploadList(&items), 0u);
        EXPECT_EQ(version, (JsonValue{{"Version", HVK_PRODUCT_VERSION}}));
        ASSERT_EQ(items->size(), 3u);
        EXPECT_EQ((*items)[0].State, SETUP_STATE_SUCCEEDED);
        EXPECT_EQ(FieldText((*items)[0].FileName), u"one.exe");
        // Entries stand in edition order, so index 1 is edition 2. It stays waiting but is still
        // in the list, which keeps three entries whatever the reply brings.
        EXPECT_EQ((*items)[1].State, SETUP_STATE_WAITING) << "an item without its members is passed over";
        EXPECT_EQ((*items)[1].KVVersion, 2);
        EXPECT_EQ(FieldText((*items)[2].Time), u"2026-01-01 00:00:03");
        ASSERT_EQ(ui.GetUploadList(&items), 0u);
        // The count stays at one even though edition 2 is still idle: what matters is that the
        // entries exist, not that they are finished.
        EXPECT_EQ(Service().ReceivedOf(GET_UPLOAD_LIST).size(), 1u) << "three entries answer by themselves";
        items->Release();
        ui.RunWorker();
        EXPECT_EQ(ui.UnInit(), 0u);
    }
    {
        // A new object starts without upload entries, so the list request is sent again and the
        // script records the version it names.
        TestSetupUI ui(true);
        ASSERT_EQ(ui.Init(ConsoleCentre()), 0u);
        // The version contains a quote character, which has to arrive in the request unchanged.
        ASSERT_EQ(ui.StartUpload(u"/tmp/pkg/a.exe", 2, u"8.1'b"), 0u);
        IItems<UploadProgress>* items = nullptr;
        ASSERT_EQ(ui.GetUploadList(&items), 0u);
        EXPECT_EQ(version, (JsonValue{{"Version", "8.1'b"}}));
        ASSERT_EQ(items->size(), 3u);
        EXPECT_EQ(FieldText((*items)[1].FileName), u"a.exe") << "the started upload keeps its record";
        EXPECT_EQ((*items)[1].State, SETUP_STATE_WAITING);
        items->Release();
        ui.RunWorker();
        EXPECT_EQ(ui.UnInit(), 0u);
    }
}

}  // namespace
