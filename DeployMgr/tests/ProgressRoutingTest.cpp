// SETUP_PROGRESS over real message centres: the service has no default peer and its posts
// carry no reply buffer, so each logged-in console gets its own synchronous copy.
#include <gtest/gtest.h>

#include <mutex>

#include "DeployTestSupport.h"
#include "McTestSupport.h"
#include "Msg2Json.h"
#include "hvktest/Waiting.h"

using namespace deploytest;
using hvkmc::CenterRole;
using hvkmc_test::LocalCentre;

namespace {

constexpr uint16_t kServicePort = 52010;

// A console's module-102 handler: records the items of every SETUP_PROGRESS.
class ProgressReceiver : public IFuncLocalImp {
public:
    // The module number is what the centre finds the handler by, so the receiver stands where a
    // real console's handler would.
    ProgressReceiver() : IFuncLocalImp(SETUP_MODULE) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        JsonValue answer;
        if (type != SETUP_PROGRESS) {
            // Another sub-command is refused and not recorded, so Count covers progress items
            // alone.
            return SetReplyErrorCode(answer, 0xb70002, reply, replyBytes);
        }
        const JsonValue items = MsgToJson(json, bytes);
        // The centre delivers on its own threads while the test reads, so the list is changed
        // under the lock. Parsing is done before it is taken.
        std::lock_guard<std::mutex> guard(lock);
        // The body is an array, and one push may carry several items.
        for (const auto& item : items) {
            received.push_back(item);
        }
        return SetReplyErrorCode(answer, 0, reply, replyBytes);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received.size();
    }
    std::mutex lock;
    std::vector<JsonValue> received;
};

TEST(SetupProgressRouting, EveryLoggedInConsoleGetsTheItemAndNoOneElse)
{
    LocalCentre service(CenterRole::Server, true, "127.0.1.5", std::string(),
                        [](hvkmc::CenterSettings& s) { s.listenPort = kServicePort; });
    ASSERT_EQ(service.init, 0u);
    // Declared after the service's centre, so it is destroyed before the centre it was initialised
    // with.
    TestServer server(std::make_shared<TestClock>(), false);
    ASSERT_EQ(server.Init(service.centre), 0u);

    struct Console {
        std::unique_ptr<LocalCentre> centre;
        ProgressReceiver* receiver = new ProgressReceiver();
    };
    Console consoles[3];
    for (int i = 0; i < 3; ++i) {
        const std::string source = "127.0.1." + std::to_string(6 + i);
        consoles[i].centre = std::make_unique<LocalCentre>(CenterRole::Console, false, source, std::string(),
                                                           [source](hvkmc::CenterSettings& s) {
                                                               s.sourceAddress = source;
                                                           });
        ASSERT_EQ(consoles[i].centre->init, 0u);
        // Registered before Connect, so a push cannot arrive at a console without a handler.
        ASSERT_EQ(consoles[i].centre->centre->RegisterFuncLocal(consoles[i].receiver), 0u);
        NETHOSTID peer;
        uint64_t connection = 0;
        ASSERT_EQ(consoles[i].centre->centre->Connect(u"127.0.1.5", kServicePort, &peer, &connection), 0u);
    }
    // The service learns of the connections asynchronously, hence the wait.
    ASSERT_TRUE(hvktest::WaitUntil([&] { return server.ConsoleConnections().size() == 3; }, 10000));
    // The first two log in; the third stays a stranger.
    std::vector<uint64_t> connections = server.ConsoleConnections();
    std::vector<uint64_t> marked;
    for (uint64_t connection : connections) {
        char16_t ip[18] = {};
        service.centre->QueryIPByConn(connection, ip);
        // The order of the connections need not be that of the array, so the stranger is found by
        // its address: index 2 has 6 + 2 = 8.
        if (std::u16string(ip) != u"127.0.1.8") {
            SetConsoleLogin(connection, true);
            marked.push_back(connection);
        }
    }
    ASSERT_EQ(marked.size(), 2u);

    CSetupTask* task = server.AddTask(u"127.0.1.30");
    // A task cancelled before it ran has no thread to wait for, so a single pass reports it.
    server.Cancel(task);
    server.Pass();
    // The pushes are synchronous calls. Once they are through, the counts are final, and the
    // missing item of the third console is a real result and not a late delivery.
    ASSERT_TRUE(server.WaitPushesSent());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(consoles[i].receiver->Count(), 1u) << i;
        EXPECT_EQ(consoles[i].receiver->received[0]["ClientIP"], "127.0.1.30");
        EXPECT_EQ(consoles[i].receiver->received[0]["State"], SETUP_STATE_CANCELLED);
    }
    EXPECT_EQ(consoles[2].receiver->Count(), 0u);

    for (uint64_t connection : marked) {
        SetConsoleLogin(connection, false);
    }
    for (auto& console : consoles) {
        // The centre goes before the test gives up its reference to the handler registered there.
        console.centre.reset();
        console.receiver->Release();
    }
}

}  // namespace
