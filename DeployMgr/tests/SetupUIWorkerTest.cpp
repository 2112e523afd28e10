// The console role's worker against a scripted service on loopback: how many queries start,
// a probe removed while it runs, uploads through the remote file service (progress, empty
// package, cancel), failed batches, and the progress the service pushes. Each test ticks
// the worker by hand, so that every step between two ticks can be looked at.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "RecordText.h"
#include "SetupUITestSupport.h"
#include "hvktest/TempFolder.h"
#include "hvktest/Waiting.h"

using namespace deployuitest;

namespace {

// Gives each test a fresh console object in manual mode on the shared console centre. A test
// queues work, ticks one part of the worker, and compares the records with what the service
// received. Calls that wait for the worker, such as a cancel, therefore run on a thread of their
// own while the test ticks.
class SetupUIWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service outlives the tests, so the previous test's scripts and recorded requests are
        // dropped before this console can send anything.
        Service().Reset();
        ASSERT_EQ(ui.Init(ConsoleCentre()), 0u);
    }
    void TearDown() override
    {
        // The order matters, above all after an ASSERT left a test halfway: handlers still held at
        // the gate must return first, and then a worker must run, because UnInit waits until the
        // entries have been removed.
        gate.Open();
        ui.RunWorker();
        EXPECT_EQ(ui.UnInit(), 0u);
    }

    std::string Package(const std::string& name, size_t bytes)
    {
        const std::string path = m_folder.File(name);
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i) {
            // i * 7 alone repeats every 256 bytes, and a chunk of 10240 bytes is exactly 40 such
            // rounds, so all chunks would look alike. The i / 251 term shifts them: byte 0 is 0
            // while byte 10240 is 40, and a repeated or swapped chunk shows up in the comparison.
            out.put(static_cast<char>((i * 7 + i / 251) & 0xff));
        }
        return path;
    }
    // Expects the entry to exist; if it does not, the test is marked failed and a zeroed record is
    // returned.
    UploadProgress Upload(int32_t code)
    {
        UploadProgress record{};
        EXPECT_EQ(ui.GetUploadProgress(code, &record), 0u);
        return record;
    }
    SetupProgress Setup(const std::u16string& clientIP)
    {
        SetupProgress record{};
        EXPECT_EQ(ui.GetSetupProgress(clientIP.c_str(), &record), 0u);
        return record;
    }
    // Scripts UPLOAD_BEGIN to open handle 77 and UPLOAD_END to answer with a time.
    void ScriptUploads()
    {
        // Falls through to DefaultAnswer, which leaves the added members alone and returns 0 for
        // these types. An UPLOAD_END whose finish is false or absent gets no time.
        Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
            if (request.type == UPLOAD_BEGIN) {
                reply["filehandle"] = 77;
            } else if (request.type == UPLOAD_END && request.body.value("finish", false)) {
                reply["Time"] = "2026-03-04 05:06:07";
            }
            return DefaultAnswer(request, reply);
        });
    }

    TestSetupUI ui{true};
    // Each test needs its own, since an opened gate stays open.
    Gate gate;
    hvktest::TempFolder m_folder{"hvk-deploy-ui-pkg-"};
};

// Holding every answer at the gate keeps the started queries running, so the limit of ten can be
// seen before any of them ends.
TEST_F(SetupUIWorker, TwelveClientsStartTenQueriesInTheFirstTickAndTheRestAsQueriesEnd)
{
    Service().SetScript([this](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type != GET_CLIENT_INFO) {
            return DefaultAnswer(request, reply);
        }
        gate.Wait();
        reply = {{"OSVersion", 11}, {"OSName", "Windows 10 Pro"}, {"OSLanguage", 1033}, {"KVVerName", ""}};
        return 0;
    });
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(ui.AddClient(U16("127.0.11." + std::to_string(50 + i)).c_str(), u"admin", u"pw"), 0u);
    }
    ui.ScheduleQueriesNow();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return gate.Waiting() == 10; }, 20000)) << gate.Waiting();
    // A second tick with ten queries still running must not start an eleventh.
    ui.ScheduleQueriesNow();
    IItems<GetClientInfoProgress>* items = nullptr;
    ASSERT_EQ(ui.GetClientInfos(&items), 0u);
    ASSERT_EQ(items->size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ((*items)[i].State, i < 10 ? SETUP_STATE_RUNNING : SETUP_STATE_WAITING) << i;
    }
    EXPECT_EQ(ui.AddClient(u"127.0.11.50", u"admin", u"again"), 0x1030400u) << "its query runs";
    EXPECT_EQ(Service().ReceivedOf(GET_CLIENT_INFO).size(), 10u);

    // True when the queries of both ends of the range and all between them have ended: (0, 9)
    // covers .50 to .59.
    const auto ended = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            if (!ui.QueryEnded(U16("127.0.11." + std::to_string(50 + i)))) {
                return false;
            }
        }
        return true;
    };
    gate.Open();
    // The places become free when the threads end, not when the answers leave the service, so the
    // next tick has to wait for that.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ended(0, 9); }, 20000));
    ui.ScheduleQueriesNow();
    // Twelve counts the first ten as well. The gate is open by now, so the last two are answered
    // at once.
    ASSERT_TRUE(Service().WaitFor(GET_CLIENT_INFO, 12));
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ended(10, 11); }, 20000));
    ASSERT_EQ(ui.GetClientInfos(&items), 0u);
    for (const GetClientInfoProgress& record : *items) {
        EXPECT_EQ(record.State, SETUP_STATE_SUCCEEDED) << U8(FieldText(record.ClientIP));
        EXPECT_EQ(FieldText(record.OSName), u"Windows 10 Pro");
    }
    items->Release();
    EXPECT_EQ(ui.AddClient(u"127.0.11.50", u"admin", u"again"), 0u) << "a finished query may run again";
}

// Follows a removal through its three stages: the record is marked cancelled, the thread ends, and
// a later tick takes the entry away.
TEST_F(SetupUIWorker, AClientRemovedDuringItsQueryEndsCancelledAndGoesAfterItsThread)
{
    Service().SetScript([this](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type != GET_CLIENT_INFO) {
            return DefaultAnswer(request, reply);
        }
        gate.Wait();
        reply = {{"OSVersion", 11}, {"OSName", "x"}, {"OSLanguage", 1}, {"KVVerName", ""}};
        return 0;
    });
    ASSERT_EQ(ui.AddClient(u"127.0.11.70", u"admin", u"pw"), 0u);
    ui.ScheduleQueriesNow();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return gate.Waiting() == 1; }, 20000));
    // RemoveClient does not return until the entry has gone, and that takes a tick from this
    // thread, so it runs on another one.
    auto removed = std::async(std::launch::async, [this] { return ui.RemoveClient(u"127.0.11.70"); });
    GetClientInfoProgress record{};
    // Seeing the cancelled state proves that RemoveClient has reached the entry; without this wait
    // the next tick could come before it.
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] { return ui.GetClientInfo(u"127.0.11.70", &record) == 0 && record.State == SETUP_STATE_CANCELLED; },
        20000));
    ui.ScheduleQueriesNow();
    EXPECT_EQ(ui.GetClientInfo(u"127.0.11.70", &record), 0u) << "no entry goes while its thread runs";

    gate.Open();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ui.QueryEnded(u"127.0.11.70"); }, 20000));
    ASSERT_EQ(ui.GetClientInfo(u"127.0.11.70", &record), 0u);
    // The service did answer the query with success and the name "x", yet state, error and name
    // stay as the cancel left them.
    EXPECT_EQ(record.State, SETUP_STATE_CANCELLED);
    EXPECT_EQ(record.err, 0x4360401u);
    EXPECT_EQ(FieldText(record.OSName), u"") << "the answer is not taken";
    // A wait of 0 ms merely asks whether the call has returned. It has not: the end of the thread
    // is not enough, the entry must also be removed.
    EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ui.ScheduleQueriesNow();
    // The tick dropped the entry, so the lookup now reports an unknown computer, and get() below
    // can return.
    EXPECT_EQ(ui.GetClientInfo(u"127.0.11.70", &record), 0x1310300u);
    EXPECT_EQ(removed.get(), 0u);
}

TEST_F(SetupUIWorker, AnUploadWritesChunksOfTenKibibytesAndShowsItsProgress)
{
    ScriptUploads();
    std::vector<int32_t> before;
    // Runs while the upload thread waits for the reply to this write, so the progress read here is
    // the one shown before the chunk counts.
    Service().SetWriteScript([&](int64_t handle, const std::string& bytes, uint32_t* written) -> RESULT64 {
        EXPECT_EQ(handle, 77);
        before.push_back(Upload(1).Process);
        *written = static_cast<uint32_t>(bytes.size());
        return 0;
    });
    const std::string path = Package("agent-setup.exe", 25000);
    ASSERT_EQ(ui.StartUpload(U16(path).c_str(), 1, u"7.5"), 0u);
    ui.ScheduleUploadsNow();
    ASSERT_TRUE(Service().WaitFor(UPLOAD_END, 1));
    // UPLOAD_END is counted on arrival, but the record gets its final values from the answer, so
    // the thread's end is awaited too. After that no write can still add to before.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ui.UploadEnded(1); }, 20000));

    // 25000 bytes go out as 10240, 10240 and 4520. Before each write 0, 10240 and 20480 bytes are
    // done: 0, 40.96 and 81.92 percent, cut to 0, 40 and 81.
    EXPECT_EQ(before, (std::vector<int32_t>{0, 40, 81}));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Service().Written(), bytes);
    const std::vector<Request> begin = Service().ReceivedOf(UPLOAD_BEGIN);
    ASSERT_EQ(begin.size(), 1u);
    // The service is told the bare file name, although StartUpload was given the full path.
    EXPECT_EQ(begin[0].body, (JsonValue{{"KVVersion", 1}, {"Version", "7.5"}, {"FileName", "agent-setup.exe"}}));
    const std::vector<Request> end = Service().ReceivedOf(UPLOAD_END);
    EXPECT_EQ(end[0].body,
              (JsonValue{{"KVVersion", 1}, {"Version", "7.5"}, {"FileName", "agent-setup.exe"}, {"finish", true}}));
    const UploadProgress record = Upload(1);
    EXPECT_EQ(record.Process, 100);
    EXPECT_EQ(record.State, SETUP_STATE_SUCCEEDED);
    EXPECT_EQ(record.err, 0u);
    EXPECT_EQ(FieldText(record.Time), u"2026-03-04 05:06:07");
}

// Three uploads in a row: one that fails after the service opened its file, one that succeeds for
// the same edition, and one that fails before the service is asked.
TEST_F(SetupUIWorker, AnEmptyPackageFailsAndTheServiceLearnsTheFileIsIncomplete)
{
    ScriptUploads();
    const std::string path = Package("empty.exe", 0);
    ASSERT_EQ(ui.StartUpload(U16(path).c_str(), 2, u"7.5"), 0u);
    ui.ScheduleUploadsNow();
    ASSERT_TRUE(Service().WaitFor(UPLOAD_END, 1));
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ui.UploadEnded(2); }, 20000));
    // The file had already been opened by UPLOAD_BEGIN, so UPLOAD_END is still sent, with finish
    // false.
    EXPECT_EQ(Service().ReceivedOf(UPLOAD_END)[0].body["finish"], false);
    UploadProgress record = Upload(2);
    EXPECT_EQ(record.State, SETUP_STATE_FAILED);
    EXPECT_EQ(record.err, 0x46a000du);
    EXPECT_TRUE(Service().Written().empty());

    // The next upload of the edition is accepted and opens the service's file again.
    const std::string full = Package("full.exe", 100);
    ASSERT_EQ(ui.StartUpload(U16(full).c_str(), 2, u"7.5"), 0u);
    ui.ScheduleUploadsNow();
    // Two, because the failed upload's UPLOAD_END is still counted.
    ASSERT_TRUE(Service().WaitFor(UPLOAD_END, 2));
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ui.UploadEnded(2); }, 20000));
    EXPECT_EQ(Service().ReceivedOf(UPLOAD_BEGIN).size(), 2u);
    EXPECT_EQ(Upload(2).State, SETUP_STATE_SUCCEEDED);

    // A package that cannot be opened never reaches the service.
    ASSERT_EQ(ui.StartUpload(U16(m_folder.File("missing.exe")).c_str(), 3, u"7.5"), 0u);
    ui.ScheduleUploadsNow();
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ui.UploadEnded(3); }, 20000));
    EXPECT_EQ(Upload(3).err, 0x45a000au);
    // Still the two from before. The missing file also has an error code of its own, different
    // from that of the empty one.
    EXPECT_EQ(Service().ReceivedOf(UPLOAD_BEGIN).size(), 2u);
}

// The cancel is issued from inside the first write, so it surely falls between two chunks.
TEST_F(SetupUIWorker, AnUploadCancelledDuringTheCopyTellsTheServiceAndGoes)
{
    ScriptUploads();
    std::future<RESULT64> cancelled;
    Service().SetWriteScript([&](int64_t, const std::string& bytes, uint32_t* written) -> RESULT64 {
        // The future is valid from the first write on, so a further write would not cancel again.
        if (!cancelled.valid()) {
            cancelled = std::async(std::launch::async, [this] { return ui.CancelUpload(1); });
            // The write is not answered until the record shows the cancel. The copy must therefore
            // notice it before the second chunk, which is why 10240 of the 50000 bytes arrive.
            EXPECT_TRUE(hvktest::WaitUntil([&] { return Upload(1).State == SETUP_STATE_CANCELLED; }, 20000));
        }
        *written = static_cast<uint32_t>(bytes.size());
        return 0;
    });
    ASSERT_EQ(ui.StartUpload(U16(Package("cancel.exe", 50000)).c_str(), 1, u"7.5"), 0u);
    ui.ScheduleUploadsNow();
    ASSERT_TRUE(Service().WaitFor(UPLOAD_END, 1));
    ASSERT_TRUE(hvktest::WaitUntil([&] { return ui.UploadEnded(1); }, 20000));
    EXPECT_EQ(Service().Written().size(), 10240u) << "the copy stops at the next chunk";
    EXPECT_EQ(Service().ReceivedOf(UPLOAD_END)[0].body["finish"], false);
    const UploadProgress record = Upload(1);
    EXPECT_EQ(record.State, SETUP_STATE_CANCELLED);
    EXPECT_EQ(record.err, 0x4920401u);
    // The record keeps the cancel's code 0x4920401, while the copy's own code is looked for in the
    // log.
    EXPECT_TRUE(LogHolds("error = 0x4730401")) << "the copy's end is logged";
    // This tick removes the ended entry, which lets CancelUpload return.
    ui.ScheduleUploadsNow();
    EXPECT_EQ(cancelled.get(), 0u);
}

// Two computers travel in one batch that the service refuses; the second is cancelled before the
// refusal arrives.
TEST_F(SetupUIWorker, AFailedSetupBatchFailsItsEntriesAndAcknowledgesOneCancelledMeanwhile)
{
    std::future<RESULT64> cancelled;
    Service().SetScript([&](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type != SETUP) {
            // The cancel request is refused as well, so the acknowledgement checked below cannot
            // come from the State 16 push of DefaultAnswer.
            return request.type == CANCEL_SETUP ? 0x7770001 : DefaultAnswer(request, reply);
        }
        // While the batch is on its way, the second computer is cancelled.
        cancelled = std::async(std::launch::async, [this] { return ui.CancelSetup(u"127.0.11.82"); });
        // The refusal is held back until the cancel shows in the record, which fixes the order of
        // the two events.
        EXPECT_TRUE(
            hvktest::WaitUntil([&] { return Setup(u"127.0.11.82").State == SETUP_STATE_CANCELLED; }, 20000));
        return 0x7780001;
    });
    ASSERT_EQ(ui.AddSetup(u"127.0.11.81", u"admin", u"pw", 1), 0u);
    ASSERT_EQ(ui.AddSetup(u"127.0.11.82", u"admin", u"pw", 1), 0u);
    // Runs on this thread and comes back after the batch was answered, so the records can be read
    // without waiting.
    ui.FlushNow();
    ASSERT_EQ(Service().ReceivedOf(SETUP).size(), 1u);
    EXPECT_EQ(Service().ReceivedOf(SETUP)[0].body.size(), 2u) << "one batch";
    SetupProgress record = Setup(u"127.0.11.81");
    EXPECT_EQ(record.State, SETUP_STATE_FAILED);
    // The first computer takes over the service's code; the cancelled one keeps the cancel's code
    // 0x5460401 and not that of the batch.
    EXPECT_EQ(record.err, 0x7780001u);
    record = Setup(u"127.0.11.82");
    EXPECT_EQ(record.State, SETUP_STATE_CANCELLED);
    EXPECT_EQ(record.err, 0x5460401u);
    EXPECT_TRUE(ui.SetupAcknowledged(u"127.0.11.82"));
    ui.FlushNow();
    // The second tick removes the acknowledged entry, so the lookup fails and the waiting
    // CancelSetup returns.
    EXPECT_EQ(ui.GetSetupProgress(u"127.0.11.82", &record), 0x31e0300u);
    EXPECT_EQ(cancelled.get(), 0u);
}

// While a SETUP batch is on its way, a computer is added and at once cancelled: its SETUP
// is taken back before it goes, so the service never hears of it and nothing can install
// it; a cancel of a computer whose SETUP is already on its way follows that SETUP.
TEST_F(SetupUIWorker, ACancelNeverOvertakesItsSetup)
{
    std::future<RESULT64> late, inFlight;
    Service().SetScript([&](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type == SETUP && request.body[0]["ClientIP"] == "127.0.11.85") {
            gate.Wait();
        }
        return DefaultAnswer(request, reply);
    });
    ASSERT_EQ(ui.AddSetup(u"127.0.11.85", u"admin", u"pw", 1), 0u);
    // The flush stays blocked inside the SETUP call until the gate opens, so it needs its own
    // thread.
    auto flushed = std::async(std::launch::async, [this] { ui.FlushNow(); });
    ASSERT_TRUE(hvktest::WaitUntil([&] { return gate.Waiting() == 1; }, 20000));
    ASSERT_EQ(ui.AddSetup(u"127.0.11.86", u"admin", u"secret-86", 1), 0u);
    late = std::async(std::launch::async, [this] { return ui.CancelSetup(u"127.0.11.86"); });
    inFlight = std::async(std::launch::async, [this] { return ui.CancelSetup(u"127.0.11.85"); });
    ASSERT_TRUE(
        hvktest::WaitUntil([&] { return Setup(u"127.0.11.85").State == SETUP_STATE_CANCELLED; }, 20000));
    // This returns while the gate is still closed, so it depended neither on the batch nor on a
    // tick.
    EXPECT_EQ(late.get(), 0u) << "the unsent SETUP was taken back without the service";
    gate.Open();
    flushed.get();
    // inFlight returns after its cancel has been sent and acknowledged and the entry removed, and
    // these ticks do that work.
    ui.FlushNow();
    ui.FlushNow();
    EXPECT_EQ(inFlight.get(), 0u);
    std::vector<std::string> order;
    for (const Request& request : Service().Received()) {
        if (request.type == SETUP || request.type == CANCEL_SETUP) {
            for (const JsonValue& item : request.body) {
                order.push_back((request.type == SETUP ? "SETUP " : "CANCEL ") + item["ClientIP"].get<std::string>());
            }
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"SETUP 127.0.11.85", "CANCEL 127.0.11.85"}));
}

// Installations that ended before the cancel keep their results: one this console already
// knew had succeeded, and two whose end reached the service before the cancel did (the
// service answers such a cancel with the result). CancelSetups says the cancel came too
// late; GetSetupProgress still tells each result while the lists no longer hold them, and
// the next cancel or a new installation of the computer lets them go without the service.
TEST_F(SetupUIWorker, ACancelAfterTheInstallationsEndedKeepsTheirResults)
{
    // A recognisable code: it is pushed for .96 and must come back unchanged from
    // GetSetupProgress.
    constexpr uint64_t kFailure = 0x4740408;
    Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type != CANCEL_SETUP) {
            return DefaultAnswer(request, reply);
        }
        // Pushes the final results in place of State 16, before the cancel itself is answered.
        Service().Push(JsonValue::array({ProgressItem("127.0.11.94", SETUP_STEP_INSTALLING, SETUP_STATE_SUCCEEDED),
                                         ProgressItem("127.0.11.95", SETUP_STEP_INSTALLING, SETUP_STATE_SUCCEEDED),
                                         ProgressItem("127.0.11.96", SETUP_STEP_COPYING, SETUP_STATE_FAILED, kFailure)}));
        return 0;
    });
    const char16_t* clients[] = {u"127.0.11.94", u"127.0.11.95", u"127.0.11.96"};
    for (const char16_t* client : clients) {
        ASSERT_EQ(ui.AddSetup(client, u"admin", u"secret-9x", 1), 0u);
    }
    ui.FlushNow();
    // Sets the starting point: the console knows that .94 has succeeded and believes .95 and .96
    // are still running.
    ASSERT_EQ(Service().Push(JsonValue::array({ProgressItem("127.0.11.94", SETUP_STEP_INSTALLING, SETUP_STATE_SUCCEEDED),
                                               ProgressItem("127.0.11.95", SETUP_STEP_INSTALLING, SETUP_STATE_RUNNING),
                                               ProgressItem("127.0.11.96", SETUP_STEP_COPYING, SETUP_STATE_RUNNING)})),
              0u);
    auto cancelled = std::async(std::launch::async, [&] { return ui.CancelSetups(clients, 3); });
    // Waits on .95, one of the two still running here, so that the tick below finds the cancel in
    // place and sends it.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return Setup(u"127.0.11.95").State == SETUP_STATE_CANCELLED; }, 20000));
    ui.FlushNow();
    EXPECT_EQ(cancelled.get(), DEPLOY_E_CANCEL_TOO_LATE);
    ASSERT_EQ(Service().ReceivedOf(CANCEL_SETUP).size(), 1u);
    EXPECT_EQ(Service().ReceivedOf(CANCEL_SETUP)[0].body.size(), 3u) << "the service lets go of all three";
    const struct {
        const char16_t* client;
        int32_t state;
        uint64_t err;
    } results[] = {{clients[0], SETUP_STATE_SUCCEEDED, 0},
                   {clients[1], SETUP_STATE_SUCCEEDED, 0},
                   {clients[2], SETUP_STATE_FAILED, kFailure}};
    for (const auto& r : results) {
        SetupProgress record{};
        ASSERT_EQ(ui.GetSetupProgress(r.client, &record), 0u) << U8(r.client);
        EXPECT_EQ(record.State, r.state) << U8(r.client);
        EXPECT_EQ(record.err, r.err) << U8(r.client);
    }
    IItems<SetupProgress>* list = nullptr;
    ASSERT_EQ(ui.GetSetupList(&list), 0u);
    EXPECT_TRUE(list->empty()) << "the lists no longer hold them";
    list->Release();

    // A new installation of one of them is queued; a further cancel of the others lets them
    // go here, without the service.
    EXPECT_EQ(ui.AddSetup(clients[0], u"admin", u"secret-9x", 1), 0u);
    // Sends the new SETUP of .94, so no unsent work is mixed with the cancel that follows.
    ui.FlushNow();
    EXPECT_EQ(ui.CancelSetups(clients + 1, 2), 0u);
    ui.FlushNow();
    // Still the one request from before, so the second cancel was settled inside the console.
    EXPECT_EQ(Service().ReceivedOf(CANCEL_SETUP).size(), 1u);
    SetupProgress record{};
    EXPECT_EQ(ui.GetSetupProgress(clients[1], &record), 0x31e0300u);
    EXPECT_EQ(ui.GetSetupProgress(clients[0], &record), 0u);
    EXPECT_EQ(record.State, SETUP_STATE_WAITING) << "the new installation";
    Service().SetScript(DefaultAnswer);
}

// The service answers a cancel too late (the installer had started): CancelSetups says so,
// and that computer's entry stays and follows its task to its end, while the other goes.
// No password stays in a record once its request is built.
TEST_F(SetupUIWorker, ACancelAnsweredTooLateKeepsTheEntryAndSaysSo)
{
    Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
        if (request.type != CANCEL_SETUP) {
            return DefaultAnswer(request, reply);
        }
        // A mixed answer in one push: .87 goes on running and carries the too-late code as its
        // error, .88 is cancelled.
        Service().Push(JsonValue::array({ProgressItem("127.0.11.87", SETUP_STEP_INSTALLING, SETUP_STATE_RUNNING,
                                                      DEPLOY_E_CANCEL_TOO_LATE),
                                         ProgressItem("127.0.11.88", 0, SETUP_STATE_CANCELLED)}));
        return 0;
    });
    ASSERT_EQ(ui.AddSetup(u"127.0.11.87", u"admin", u"secret-87", 1), 0u);
    ASSERT_EQ(ui.AddSetup(u"127.0.11.88", u"admin", u"secret-88", 1), 0u);
    EXPECT_EQ(Setup(u"127.0.11.87").Password[0], 0) << "the record kept the password";
    ui.FlushNow();
    ASSERT_EQ(Service().ReceivedOf(SETUP).size(), 1u);
    // The record was already without its password before the flush, yet the request carries it, so
    // it is held apart from the record until the request is built.
    EXPECT_EQ(Service().ReceivedOf(SETUP)[0].body[0]["Password"], "secret-87");
    const char16_t* clients[] = {u"127.0.11.87", u"127.0.11.88"};
    auto cancelled = std::async(std::launch::async, [&] { return ui.CancelSetups(clients, 2); });
    ASSERT_TRUE(
        hvktest::WaitUntil([&] { return Setup(u"127.0.11.88").State == SETUP_STATE_CANCELLED; }, 20000));
    // One tick sends the cancel, the other removes .88; .87 must outlast both.
    ui.FlushNow();
    ui.FlushNow();
    // One computer that could not be cancelled decides the result of the whole call, although .88
    // was cancelled.
    EXPECT_EQ(cancelled.get(), DEPLOY_E_CANCEL_TOO_LATE);
    SetupProgress record = Setup(u"127.0.11.87");
    EXPECT_EQ(record.State, SETUP_STATE_RUNNING);
    // The error stands beside a running state: it tells of the cancel, not of a failed
    // installation.
    EXPECT_EQ(record.err, DEPLOY_E_CANCEL_TOO_LATE);
    EXPECT_EQ(ui.GetSetupProgress(u"127.0.11.88", &record), 0x31e0300u) << "cancelled in time: gone";
    // A later push still finds the entry and moves it on to its end.
    ASSERT_EQ(Service().Push(JsonValue::array({ProgressItem("127.0.11.87", SETUP_STEP_INSTALLING,
                                                            SETUP_STATE_SUCCEEDED)})),
              0u);
    EXPECT_EQ(Setup(u"127.0.11.87").State, SETUP_STATE_SUCCEEDED);
    Service().SetScript(DefaultAnswer);
}

// A service that refuses the cancel must not leave the caller waiting: the entries are let go all
// the same.
TEST_F(SetupUIWorker, AFailedCancelIsAcknowledgedSoThatCancelSetupsReturns)
{
    Service().SetScript([](const Request& request, JsonValue& reply) -> RESULT64 {
        return request.type == CANCEL_SETUP ? 0x7790001 : DefaultAnswer(request, reply);
    });
    ASSERT_EQ(ui.AddSetup(u"127.0.11.83", u"admin", u"pw", 1), 0u);
    ASSERT_EQ(ui.AddSetup(u"127.0.11.84", u"admin", u"pw", 1), 0u);
    ui.FlushNow();
    const char16_t* clients[] = {u"127.0.11.83", u"127.0.11.84", u"127.0.11.99"};
    auto cancelled = std::async(std::launch::async, [&] { return ui.CancelSetups(clients, 3); });
    ASSERT_TRUE(
        hvktest::WaitUntil([&] { return Setup(u"127.0.11.84").State == SETUP_STATE_CANCELLED; }, 20000));
    ui.FlushNow();
    const std::vector<Request> sent = Service().ReceivedOf(CANCEL_SETUP);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].body.size(), 2u);
    EXPECT_EQ(sent[0].body[0]["ClientIP"], "127.0.11.83");
    EXPECT_EQ(sent[0].body[0]["Password"], "") << "a cancel carries no password";
    // The record keeps the console's cancel code; the service's 0x7790001 is not copied into it.
    EXPECT_EQ(Setup(u"127.0.11.83").err, 0x5460401u);
    // The entries outlive the tick that sent the cancel, and this one removes them, after which
    // CancelSetups returns 0.
    ui.FlushNow();
    EXPECT_EQ(cancelled.get(), 0u);
    IItems<SetupProgress>* items = nullptr;
    Service().SetScript(DefaultAnswer);
    ASSERT_EQ(ui.GetSetupList(&items), 0u);
    EXPECT_TRUE(items->empty());
    items->Release();
}

TEST_F(SetupUIWorker, APushAppliesEveryItemOfAKnownComputerAndReportsAnUnknownOne)
{
    for (const char16_t* ip : {u"127.0.11.91", u"127.0.11.92", u"127.0.11.93"}) {
        ASSERT_EQ(ui.AddSetup(ip, u"admin", u"pw", 2), 0u);
    }
    // DefaultAnswer accepts the SETUP without pushing anything, so all three stay waiting until
    // the pushes below change them.
    ui.FlushNow();

    JsonValue withoutDesc = ProgressItem("127.0.11.93", 4, SETUP_STATE_SUCCEEDED);
    withoutDesc.erase("ErrDesc");
    struct Case {
        const char* what;
        JsonValue push;
        RESULT64 expected;
    };
    // The cases run in this order against the same three entries. In the first, the unknown
    // computer stands in the middle: the error code must come back, and the items before and after
    // it must still be applied.
    const Case cases[] = {
        {"an unknown computer between two known ones",
         JsonValue::array({ProgressItem("127.0.11.91", 3, SETUP_STATE_RUNNING), ProgressItem("PC-OF-ANOTHER-CONSOLE", 1, 2),
                           ProgressItem("127.0.11.92", 0, SETUP_STATE_CANCELLED)}),
         0x4c90300},
        {"an item without ErrDesc", JsonValue::array({withoutDesc}), 0},
        {"not an array", JsonValue::object(), 0x4b00002},
        {"an empty push", JsonValue::array(), 0},
    };
    for (const Case& c : cases) {
        // A failing result comes back as the centre's result; the reply is not read then.
        EXPECT_EQ(Service().Push(c.push), c.expected) << c.what;
    }
    SetupProgress record = Setup(u"127.0.11.91");
    EXPECT_EQ(record.Process, 3);
    EXPECT_EQ(record.State, SETUP_STATE_RUNNING);
    EXPECT_EQ(FieldText(record.OSName), u"Windows 10 Pro");
    EXPECT_EQ(FieldText(record.KVFileName), u"a.exe");
    // A pushed item has neither account nor edition, so these values come from AddSetup and must
    // survive the update.
    EXPECT_EQ(FieldText(record.UserName), u"admin") << "the account stays";
    EXPECT_EQ(FieldText(record.Password), u"") << "the password went with its SETUP, not kept";
    EXPECT_EQ(record.KVVersion, 2);
    EXPECT_TRUE(ui.SetupAcknowledged(u"127.0.11.92")) << "pushed State 16: acknowledged";
    // The push itself returned 0, so the incomplete item was passed over without an error.
    EXPECT_EQ(Setup(u"127.0.11.93").State, SETUP_STATE_WAITING) << "an incomplete item changes nothing";
    ui.FlushNow();
    EXPECT_EQ(ui.GetSetupProgress(u"127.0.11.92", &record), 0x31e0300u) << "gone at the next tick";

    // The receiving end answers SETUP_PROGRESS alone, and of module 102 alone.
    JsonValue reply;
    EXPECT_EQ(Service().SendToConsole(GET_CLIENT_INFO, JsonValue::object(), &reply), 0xb70002u);
    char16_t buffer[64];
    uint32_t bytes = sizeof buffer;
    // Calls the handler directly, since a message for module 101 would not be delivered to it. The
    // length 4 is in bytes: two UTF-16 characters.
    EXPECT_EQ(ui.OnCall(1, 101, SETUP_PROGRESS, u"[]", 4, buffer, &bytes), 0xb00002u);
    // Missing data and, below, a missing reply buffer are refused with the same code.
    EXPECT_EQ(ui.OnCall(1, SETUP_MODULE, SETUP_PROGRESS, nullptr, 0, buffer, &bytes), 0x4ad0002u);
    EXPECT_EQ(ui.OnCall(1, SETUP_MODULE, SETUP_PROGRESS, u"[]", 4, nullptr, nullptr), 0x4ad0002u);
}

}  // namespace
