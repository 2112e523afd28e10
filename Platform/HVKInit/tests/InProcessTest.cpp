// Several centres in one test process (over loopback): registration rules, call-back
// rules and the module's one process-wide centre.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "McTestSupport.h"
#include "hvktest/Waiting.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "hvktest/Environment.h"
#include "hvktest/ProcessLog.h"

using namespace hvkmc_test;
using hvkmc::CenterRole;

namespace {

class SlowHandler : public IFuncLocalImp {
public:
    explicit SlowHandler(uint32_t module = 7) : IFuncLocalImp(module) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        entered = true;
        if (type == 2) {
            // Unregisters itself while running: must not wait for itself.
            selfUnregister = builder->UnregisterFuncLocal(this);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        finished = true;
        if (reply && *replyBytes >= 1) {
            reinterpret_cast<char*>(reply)[0] = tag;
            *replyBytes = 1;
        }
        return 0;
    }
    void OnFinalRelease() override { released = true; }
    char tag = 'a';
    INetBuilder* builder = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<RESULT64> selfUnregister{1};
    static std::atomic<bool> released;
};
std::atomic<bool> SlowHandler::released{false};

class Recorder : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN) override { connects++; }
    void OnDisconnect(NETHOSTCONN) override { disconnects++; }
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
};

// Writes a line for each call, as a service's handler does for a request it refuses.
class LineHandler : public IFuncLocalImp {
public:
    explicit LineHandler(bool atServer) : IFuncLocalImp(9), m_atServer(atServer) {}
    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        caller = connection;
        if (m_atServer) {
            WriteLog(u"line about a call of a peer that came in\n");
        } else {
            WriteLog(u"line about a call of the server this side dialled\n");
        }
        return 0;
    }
    std::atomic<uint64_t> caller{0};

private:
    bool m_atServer;
};

int32_t Count(IOVObject* o)
{
    o->AddRef();
    return o->Release();
}

struct Pair {
    LocalCentre server{CenterRole::Server, true, "127.0.0.1"};
    LocalCentre console;
    uint64_t conn = 0;
    Pair()
    {
        NETHOSTID peer;
        EXPECT_EQ(console.centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);
    }
    RESULT64 Call(uint32_t type, char* tag)
    {
        char reply[4] = {};
        uint32_t replyBytes = sizeof reply;
        RESULT64 r = console.centre->SendSyncMsg(7, type, nullptr, nullptr, "x", 1, reply, &replyBytes, 30);
        *tag = reply[0];
        return r;
    }
};

}  // namespace

TEST(MsgCenterInProcess, UnregisterReleasesAfterRunningCallsReturned)
{
    Pair pair;
    auto* h = new SlowHandler();
    SlowHandler::released = false;
    ASSERT_EQ(pair.server.centre->RegisterFuncLocal(h), 0u);
    EXPECT_EQ(Count(h), 2);  // the centre holds a reference
    h->Release();            // ... and now the only one

    char tag = 0;
    std::thread caller([&] { EXPECT_EQ(pair.Call(1, &tag), 0u); });
    while (!h->entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(pair.server.centre->UnregisterFuncLocal(h), 0u);
    // Unregister returned only after the running call had finished; then it released.
    EXPECT_TRUE(SlowHandler::released.load());
    caller.join();
    EXPECT_EQ(tag, 'a');
    EXPECT_TRUE(IsKind(pair.Call(1, &tag), KIND_MC_NO_HANDLER));
}

TEST(MsgCenterInProcess, RegisterReplacesAndAHandlerMayUnregisterItself)
{
    Pair pair;
    auto* first = new SlowHandler();
    auto* second = new SlowHandler();
    second->tag = 'b';
    second->builder = pair.server.centre;
    first->AddRef();
    ASSERT_EQ(pair.server.centre->RegisterFuncLocal(first), 0u);
    ASSERT_EQ(pair.server.centre->RegisterFuncLocal(second), 0u);
    EXPECT_EQ(Count(first), 2);  // the replaced handler was released by the centre
    char tag = 0;
    EXPECT_EQ(pair.Call(1, &tag), 0u);
    EXPECT_EQ(tag, 'b');
    EXPECT_TRUE(IsKind(pair.server.centre->UnregisterFuncLocal(first), KIND_MC_NO_HANDLER));

    second->AddRef();
    EXPECT_EQ(pair.Call(2, &tag), 0u);
    EXPECT_EQ(second->selfUnregister.load(), 0u);
    EXPECT_TRUE(IsKind(pair.Call(1, &tag), KIND_MC_NO_HANDLER));
    EXPECT_EQ(Count(second), 2);  // ours and the creator's: the centre let go of its own
    second->Release();
    second->Release();
    first->Release();
    first->Release();
}

TEST(MsgCenterInProcess, CallBacksHoldAReferenceAndAreNotReplayed)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    LocalCentre console;
    auto* early = new Recorder();
    auto* late = new Recorder();
    ASSERT_EQ(server.centre->RegisterHostStateCallBack(early), 0u);
    ASSERT_EQ(server.centre->RegisterHostStateCallBack(early), 0u);  // once only
    EXPECT_EQ(Count(early), 2);
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);
    EXPECT_EQ(early->connects.load(), 1);
    ASSERT_EQ(server.centre->RegisterHostStateCallBack(late), 0u);
    EXPECT_EQ(late->connects.load(), 0);  // the open connection is not announced again
    ASSERT_EQ(console.centre->Disconnect(conn), 0u);
    hvktest::WaitUntil([&] { return late->disconnects.load() != 0; }, 30000, 10);
    EXPECT_EQ(early->disconnects.load(), 1);
    EXPECT_EQ(late->disconnects.load(), 1);
    ASSERT_EQ(server.centre->UnregisterHostStateCallBack(early), 0u);
    EXPECT_EQ(Count(early), 1);
    EXPECT_TRUE(IsKind(server.centre->UnregisterHostStateCallBack(early), KIND_BAD_ARGUMENT));
    server.centre->UnregisterHostStateCallBack(late);
    early->Release();
    late->Release();
}

TEST(MsgCenterInProcess, NothingWorksBeforeInitAndLocalIdsFollowTheRole)
{
    auto* fresh = new hvkmc::MsgCenter();
    NETHOSTID id;
    char reply[4];
    uint32_t replyBytes = sizeof reply;
    EXPECT_TRUE(IsKind(fresh->GetLocalHostId(&id), KIND_MC_NOT_STARTED));
    EXPECT_TRUE(IsKind(fresh->SendSyncMsg(5, 1, nullptr, nullptr, nullptr, 0, reply, &replyBytes, 1),
                       KIND_MC_NOT_STARTED));
    EXPECT_TRUE(IsKind(fresh->PostMsg(5, 1, nullptr, nullptr, nullptr, 0), KIND_MC_NOT_STARTED));
    uint64_t conn = 0;
    EXPECT_TRUE(IsKind(fresh->Connect(u"127.0.0.1", 1, &id, &conn), KIND_MC_NOT_STARTED));
    EXPECT_TRUE(IsKind(fresh->Connect(nullptr, 1, &id, &conn), KIND_BAD_ARGUMENT));
    EXPECT_EQ(fresh->Stop(), 0u);
    fresh->Release();

    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    LocalCentre console;
    LocalCentre agent(CenterRole::Agent, true, "127.0.0.15");
    EXPECT_EQ(server.centre->LocalName().rfind(u"{server}", 0), 0u);
    EXPECT_EQ(console.centre->LocalName().rfind(u"{manager}", 0), 0u);
    EXPECT_EQ(agent.centre->LocalName().find(u'{'), std::u16string::npos);
    for (auto* c : {server.centre, console.centre, agent.centre}) {
        ASSERT_EQ(c->GetLocalHostId(&id), 0u);
        EXPECT_LE(std::char_traits<char16_t>::length(id.id), 39u);
    }
    // A server has no default peer; an untargeted post with no console reaches nobody.
    EXPECT_TRUE(IsKind(server.centre->GetDefaultConnection(&conn), KIND_MC_NO_PEER));
    EXPECT_EQ(server.centre->PostMsg(5, 27, nullptr, nullptr, "x", 1), 0u);
}

TEST(MsgCenterInProcess, TheModuleGivesOneCentrePerProcess)
{
    auto* a = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    auto* b = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    INetBuilder* builder = a->GetNetBuilder();
    IMsgCenterImp* centre = builder->GetMsgCenter();
    INetBuilder* again = b->GetNetBuilder();
    EXPECT_EQ(builder, again);
    EXPECT_NE(centre, nullptr);
    // The trust side is the same centre.
    auto* trust = static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp"));
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(static_cast<IOVObject*>(trust), static_cast<IOVObject*>(a));
    trust->Release();
    again->Release();
    centre->Release();
    builder->Release();
    b->Release();
    a->Release();
    // Releasing every reference a caller had does not take the centre away.
    auto* c = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    EXPECT_EQ(c, a);
    c->Release();
}

// A host holds its listener until its modules are registered: a peer that connects
// meanwhile waits at the listener and, once it is opened, reaches the module registered
// after it came. A hold is for a centre that is not running yet.
TEST(MsgCenterInProcess, AHeldListenerTakesItsPeersOnlyOnceOpened)
{
    TempFolder folder;
    auto* host = new hvkmc::MsgCenter();
    ASSERT_EQ(host->HoldIncoming(), 0u);
    hvkmc::CenterSettings s;
    s.role = CenterRole::Server;
    s.listen = true;
    s.listenAddress = "127.0.33.20";
    s.listenPort = 0;
    s.dataFolder = folder.Path();
    ASSERT_EQ(host->InitWithSettings(s), 0u);
    EXPECT_NE(host->HoldIncoming(), 0u) << "it runs already";
    const uint16_t port = host->ListeningPort();
    ASSERT_NE(port, 0);
    auto* seen = new Recorder();
    ASSERT_EQ(host->RegisterHostStateCallBack(seen), 0u);

    LocalCentre peer(CenterRole::Console, false, "127.0.33.21", std::string(),
                     [](hvkmc::CenterSettings& p) { p.sourceAddress = "127.0.33.21"; });
    RESULT64 connected = 1;
    RESULT64 called = 1;
    char tag = 0;
    std::thread early([&] {
        NETHOSTID id;
        uint64_t conn = 0;
        connected = peer.centre->Connect(u"127.0.33.20", port, &id, &conn);
        char reply[4] = {};
        uint32_t replyBytes = sizeof reply;
        called = peer.centre->SendSyncMsgTo(7, 1, conn, "x", 1, reply, &replyBytes, 30);
        tag = reply[0];
    });
    auto* handler = new SlowHandler(7);
    handler->tag = 'h';
    ASSERT_EQ(host->RegisterFuncLocal(handler), 0u);
    EXPECT_EQ(seen->connects.load(), 0) << "no peer before the listener is opened";
    EXPECT_EQ(host->AcceptIncoming(), 0u);
    EXPECT_EQ(host->AcceptIncoming(), 0u) << "a second opening changes nothing";
    early.join();
    EXPECT_EQ(connected, 0u);
    EXPECT_EQ(called, 0u);
    EXPECT_EQ(tag, 'h');
    EXPECT_EQ(seen->connects.load(), 1);

    host->UnregisterHostStateCallBack(seen);
    host->UnregisterFuncLocal(handler);
    seen->Release();
    handler->Release();
    host->Stop();
    host->Release();
}

// The lines a handler writes while it serves a peer that came to the centre are counted for
// the peer's address (the first, not one a call); those it writes for the server this side
// dialled are written as they are. (Fifty calls: a console that never logged in is a
// stranger, and its address's rate would end more.)
TEST(MsgCenterInProcess, LinesWrittenForAPeerThatCameInAreCountedAndForADialledServerNot)
{
    hvktest::DataRoot data("hvk-mc-lines-");
    Pair pair;
    auto* atServer = new LineHandler(true);
    auto* atConsole = new LineHandler(false);
    ASSERT_EQ(pair.server.centre->RegisterFuncLocal(atServer), 0u);
    ASSERT_EQ(pair.console.centre->RegisterFuncLocal(atConsole), 0u);
    atServer->Release();
    atConsole->Release();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(pair.console.centre->SendSyncMsg(9, 1, nullptr, nullptr, "x", 1, nullptr, nullptr, 30), 0u) << i;
    }
    const uint64_t console = atServer->caller.load();
    ASSERT_NE(console, 0u);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(pair.server.centre->SendSyncMsgTo(9, 1, console, "x", 1, nullptr, nullptr, 30), 0u) << i;
    }
    const size_t counted = hvktest::CountInLog("line about a call of a peer that came in");
    EXPECT_GE(counted, 1u);
    EXPECT_LE(counted, 2u);
    EXPECT_EQ(hvktest::CountInLog("line about a call of the server this side dialled"), 50u);
}
