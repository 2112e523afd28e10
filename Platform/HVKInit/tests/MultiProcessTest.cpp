// The centre between real processes on loopback: a console inside this test process and
// spawned peers (mc_test_peer) as servers, consoles and agents on their own 127.0.0.x.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Identity.h"
#include "KstString.h"
#include "McTestSupport.h"
#include "hvktest/Waiting.h"

using namespace hvkmc_test;
using hvkmc::CenterRole;

namespace {

class LocalEcho : public IFuncLocalImp {
public:
    LocalEcho() : IFuncLocalImp(7) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        calls++;
        uint32_t n = std::min(bytes, *replyBytes);
        if (n) std::memcpy(reply, json, n);
        *replyBytes = n;
        return 0;
    }
    std::atomic<int> calls{0};
};

class Recorder : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN) override { connects++; }
    void OnDisconnect(NETHOSTCONN) override { disconnects++; }
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
};

std::string Hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

uint64_t ConnectTo(hvkmc::MsgCenter* c, unsigned short port, std::string* peerName = nullptr)
{
    NETHOSTID peer;
    uint64_t conn = 0;
    RESULT64 r = c->Connect(u"127.0.0.1", port, &peer, &conn);
    EXPECT_EQ(r, 0u);
    if (peerName) {
        size_t n = 0;
        while (n < 40 && peer.id[n]) ++n;
        *peerName = Utf16ToUtf8(std::u16string(peer.id, n));
    }
    return conn;
}

size_t ThreadCount()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

double SecondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(MsgCenterProcesses, OddLengthBinaryPayloadsArriveByteForByte)
{
    Peer server = StartPeer("server");
    ASSERT_NE(server.port, 0);
    LocalCentre console;
    ASSERT_EQ(console.init, 0u);
    std::string peerName;
    ConnectTo(console.centre, server.port, &peerName);
    EXPECT_EQ(peerName, server.name);
    EXPECT_EQ(peerName.rfind("{server}", 0), 0u);
    // Frames over 64 KiB need a trusted console: the login service marks it.
    auto connected = Words(server.process->WaitFor("CONNECT "));
    ASSERT_EQ(connected.size(), 3u);
    server.process->Send("login " + connected[2] + " 1");
    ASSERT_EQ(server.process->WaitFor("LOGIN "), "LOGIN 0x0");

    std::mt19937 rng(7);
    for (uint32_t size : {1u, 3u, 17u, 4095u, 65537u, 1000001u}) {
        std::string data(size, '\0');
        for (auto& ch : data) ch = static_cast<char>(rng());
        std::string reply(size, '\0');
        uint32_t replyBytes = size;
        RESULT64 r = console.centre->SendSyncMsg(7, 1, nullptr, nullptr, data.data(), size, &reply[0], &replyBytes, 30);
        ASSERT_EQ(r, 0u) << size;  // the peer's handler also checks the spare zero unit
        ASSERT_EQ(replyBytes, size);
        EXPECT_TRUE(reply == data) << size;
    }
    // A plain UTF-16 notice of odd byte length, one way.
    const char notice[] = {'1', 0, '2', 0, '7', 0, '.', 0, '1'};
    NETHOSTID target = PeerId(server.name);
    ASSERT_EQ(console.centre->PostMsg(100, 0x8003, &target, &target, notice, sizeof notice), 0u);
    EXPECT_EQ(server.process->WaitFor("POST 100 "), "POST 100 32771 9 " + Hex(std::string(notice, sizeof notice)));
}

TEST(MsgCenterProcesses, NestedSynchronousCallsOnOneConnectionComplete)
{
    Peer server = StartPeer("server");
    LocalCentre console;
    auto* echo = new LocalEcho();
    ASSERT_EQ(console.centre->RegisterFuncLocal(echo), 0u);
    ConnectTo(console.centre, server.port);

    // The peer's handler calls back on the same connection before it answers, several at once.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            std::string data = "nested call " + std::to_string(i);
            char reply[64] = {};
            uint32_t replyBytes = sizeof reply;
            RESULT64 r = console.centre->SendSyncMsg(7, 4, nullptr, nullptr, data.data(),
                                                     static_cast<uint32_t>(data.size()), reply, &replyBytes, 30);
            if (r == 0 && std::string(reply, replyBytes) == data) good++;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 8);
    EXPECT_EQ(echo->calls.load(), 8);
    echo->Release();
}

TEST(MsgCenterProcesses, RepliesAreCappedAndFailuresBringTheirReply)
{
    Peer server = StartPeer("server");
    LocalCentre console;
    uint64_t conn = ConnectTo(console.centre, server.port);

    char reply[64];
    std::memset(reply, '#', sizeof reply);
    uint32_t replyBytes = 10;
    // The handler claims 100 bytes more than the buffer holds: no more than 10 come back.
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 3, conn, nullptr, 0, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(replyBytes, 10u);
    EXPECT_EQ(std::string(reply, 11), std::string(10, 'x') + "#");

    replyBytes = sizeof reply;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 2, conn, "?", 1, reply, &replyBytes, 30), 0x7e20002u);
    EXPECT_EQ(std::string(reply, replyBytes), "failed but answered");

    // A handler that writes nothing leaves the caller's buffer and length as they were.
    std::memset(reply, '#', sizeof reply);
    replyBytes = 32;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 6, conn, nullptr, 0, reply, &replyBytes, 30), 0x7e60001u);
    EXPECT_EQ(replyBytes, 32u);
    EXPECT_EQ(reply[0], '#');

    // A reply of zeros that fills the buffer is a reply (a 4-byte refusal must arrive).
    int32_t answer = -1;
    replyBytes = sizeof answer;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 7, conn, nullptr, 0, &answer, &replyBytes, 30), 0u);
    EXPECT_EQ(replyBytes, 4u);
    EXPECT_EQ(answer, 0);

    // No handler for the module at the receiver.
    replyBytes = sizeof reply;
    EXPECT_TRUE(IsKind(console.centre->SendSyncMsgTo(77, 1, conn, nullptr, 0, reply, &replyBytes, 30),
                       KIND_MC_NO_HANDLER));
}

// A reply that did not fit: the caller gets the handler's too-small result with the length
// the reply needs (and no bytes), so that its second call with that much room succeeds.
TEST(MsgCenterProcesses, AReplyThatDidNotFitBringsTheLengthItNeeds)
{
    Peer server = StartPeer("server");
    LocalCentre console;
    uint64_t conn = ConnectTo(console.centre, server.port);

    std::vector<char> reply(4096, '#');
    uint32_t replyBytes = 2048;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 9, conn, "2050", 4, reply.data(), &replyBytes, 30), 0x160021u);
    EXPECT_EQ(replyBytes, 2050u);
    EXPECT_EQ(reply[0], '#') << "no bytes come with the length";

    replyBytes = 2050;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 9, conn, "2050", 4, reply.data(), &replyBytes, 30), 0u);
    EXPECT_EQ(replyBytes, 2050u);
    EXPECT_EQ(std::string(reply.data(), 2050), std::string(2050, 'y'));

    // Any other result of a handler that claims more than the room stays capped.
    replyBytes = 10;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 3, conn, nullptr, 0, reply.data(), &replyBytes, 30), 0u);
    EXPECT_EQ(replyBytes, 10u);
}

TEST(MsgCenterProcesses, UntargetedPostFromServerReachesLoggedInConsolesInOrderAndNoOneElse)
{
    Peer server = StartPeer("server");
    Peer consoleA = StartPeer("console");
    Peer consoleB = StartPeer("console");
    Peer stranger = StartPeer("console");
    Peer agent = StartPeer("agent", "127.0.0.13");
    for (Peer* p : {&consoleA, &consoleB, &stranger, &agent}) {
        p->process->Send("connect 127.0.0.1 " + std::to_string(server.port));
        auto w = Words(p->process->WaitFor("CONNECTED "));
        ASSERT_EQ(w.size(), 4u);
        ASSERT_EQ(CodeOf(w[1]), 0u);
        ASSERT_EQ(w[2], server.name);
    }
    // The login service marks the consoles that logged in; the stranger never did.
    std::map<std::string, std::string> connections;
    for (int i = 0; i < 4; ++i) {
        auto w = Words(server.process->WaitFor("CONNECT "));
        ASSERT_EQ(w.size(), 3u);
        connections[w[1]] = w[2];
    }
    for (Peer* c : {&consoleA, &consoleB}) {
        server.process->Send("login " + connections[c->name] + " 1");
        ASSERT_EQ(server.process->WaitFor("LOGIN "), "LOGIN 0x0");
    }
    const int kPosts = 60;
    for (int i = 0; i < kPosts; ++i) {
        server.process->Send("post - 8 " + std::to_string(i) + " " + Hex("n" + std::to_string(i)));
    }
    for (int i = 0; i < kPosts; ++i) {
        ASSERT_EQ(server.process->WaitFor("POSTED "), "POSTED 0x0");
    }
    for (Peer* c : {&consoleA, &consoleB}) {
        for (int i = 0; i < kPosts; ++i) {
            std::string text = "n" + std::to_string(i);
            ASSERT_EQ(c->process->WaitFor("POST 8 "),
                      "POST 8 " + std::to_string(i) + " " + std::to_string(text.size()) + " " + Hex(text));
        }
    }
    for (Peer* p : {&stranger, &agent}) {
        p->process->Drain(500);
        for (const auto& line : p->process->Seen()) {
            EXPECT_NE(line.rfind("POST 8 ", 0), 0u) << line;
        }
    }
    // An untargeted post from an agent goes to its server (the connection it made).
    agent.process->Send("post - 8 500 " + Hex("up"));
    // Connect gives an agent no default peer: only its server link (ConnectToServer) does.
    auto posted = Words(agent.process->WaitFor("POSTED "));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(IsKind(CodeOf(posted[1]), KIND_MC_NO_PEER));
    agent.process->Send("cts 127.0.0.1 " + std::to_string(server.port));
    agent.process->WaitFor("CTS 0x0");
    for (int i = 0; i < 600; ++i) {
        agent.process->Send("default");
        if (agent.process->WaitFor("DEFAULT ").find(server.name) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    agent.process->Send("post - 8 501 " + Hex("up"));
    EXPECT_EQ(agent.process->WaitFor("POSTED "), "POSTED 0x0");
    EXPECT_EQ(server.process->WaitFor("POST 8 501"), "POST 8 501 2 " + Hex("up"));
}

TEST(MsgCenterProcesses, UnknownPeerFailsAtOnceWithKind16)
{
    Peer server = StartPeer("server");
    LocalCentre console;
    char reply[16];
    uint32_t replyBytes = sizeof reply;
    // No server yet: the default peer is unknown.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(IsKind(console.centre->SendSyncMsg(5, 19, nullptr, nullptr, "x", 1, reply, &replyBytes, 60),
                       KIND_MC_NO_PEER));
    ConnectTo(console.centre, server.port);
    NETHOSTID nobody = PeerId("{manager}nobody");
    EXPECT_TRUE(IsKind(console.centre->SendSyncMsg(5, 1, &nobody, &nobody, "x", 1, reply, &replyBytes, 60),
                       KIND_MC_NO_PEER));
    EXPECT_TRUE(IsKind(console.centre->PostMsg(5, 1, &nobody, &nobody, "x", 1), KIND_MC_NO_PEER));
    EXPECT_TRUE(IsKind(console.centre->SendSyncMsgTo(5, 1, 987654321, "x", 1, reply, &replyBytes, 60),
                       KIND_MC_NO_PEER));
    uint64_t conn = 0;
    EXPECT_TRUE(IsKind(console.centre->GetPeerConnection(nobody, &conn), KIND_MC_NO_PEER));
    EXPECT_LT(SecondsSince(start), 10.0);  // none of them waited for its 60-second time-out
    // An address where nobody listens.
    NETHOSTID peer;
    EXPECT_TRUE(IsKind(console.centre->Connect(u"127.0.0.1", FreePort(), &peer, &conn), KIND_MC_NO_PEER));
    // A time-out is its own kind.
    replyBytes = sizeof reply;
    EXPECT_TRUE(IsKind(console.centre->SendSyncMsg(7, 5, nullptr, nullptr, "3000", 4, reply, &replyBytes, 1),
                       KIND_MC_TIMEOUT));
}

TEST(MsgCenterProcesses, PendingCallFailsAtOnceWhenThePeerIsKilled)
{
    Peer server = StartPeer("server");
    LocalCentre console;
    auto* states = new Recorder();
    console.centre->RegisterHostStateCallBack(states);
    ConnectTo(console.centre, server.port);
    EXPECT_EQ(states->connects.load(), 1);

    std::atomic<RESULT64> result{0};
    std::atomic<double> waited{0};
    std::thread caller([&] {
        char reply[16];
        uint32_t replyBytes = sizeof reply;
        auto start = std::chrono::steady_clock::now();
        result = console.centre->SendSyncMsg(7, 5, nullptr, nullptr, "60000", 5, reply, &replyBytes, 120);
        waited = SecondsSince(start);
    });
    // Killed while its handler holds the call.
    EXPECT_EQ(server.process->WaitFor("SLOW ", 30000), "SLOW 60000");
    server.process->Kill(SIGKILL);
    caller.join();
    EXPECT_TRUE(IsKind(result.load(), KIND_MC_CONNECTION_LOST)) << std::hex << result.load();
    EXPECT_LT(waited.load(), 20.0);
    hvktest::WaitUntil([&] { return states->disconnects.load() != 0; }, 30000, 20);
    EXPECT_EQ(states->disconnects.load(), 1);
    uint64_t conn = 0;
    EXPECT_TRUE(IsKind(console.centre->GetDefaultConnection(&conn), KIND_MC_NO_PEER));
    console.centre->UnregisterHostStateCallBack(states);
    states->Release();
}

TEST(MsgCenterProcesses, ConnectToServerBecomesUsableWhenThePortOpensLater)
{
    const unsigned short port = FreePort();
    LocalCentre console;
    NETHOSTID peer;
    uint64_t conn = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(console.centre->ConnectToServer(u"127.0.0.1", port, &peer, &conn), 0u);
    EXPECT_LT(SecondsSince(start), 1.0);  // returns at once
    EXPECT_NE(console.centre->CheckConnection(conn, nullptr), 0u);

    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_NE(console.centre->CheckConnection(conn, nullptr), 0u);
    Peer server = StartPeer("server", "127.0.0.1", {{"HVK_MC_LISTEN_PORT", std::to_string(port)}});
    ASSERT_EQ(server.port, port);
    bool usable = false;
    for (int i = 0; i < 400 && !usable; ++i) {
        usable = console.centre->CheckConnection(conn, nullptr) == 0;
        if (!usable) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(usable);
    NETHOSTID defaultPeer;
    ASSERT_EQ(console.centre->GetDefaultPeer(&defaultPeer), 0u);
    NETHOSTID expected = PeerId(server.name);
    EXPECT_EQ(std::memcmp(&defaultPeer, &expected, sizeof expected), 0);
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(console.centre->SendSyncMsg(7, 1, nullptr, nullptr, "ok", 2, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(std::string(reply, replyBytes), "ok");

    // A link that drops is not made again by the centre.
    server.process->Kill(SIGKILL);
    server.process->Wait(5000);
    hvktest::WaitUntil([&] { return console.centre->CheckConnection(conn, nullptr) != 0; }, 30000, 20);
    EXPECT_TRUE(IsKind(console.centre->CheckConnection(conn, nullptr), KIND_MC_NO_PEER));
}

TEST(MsgCenterProcesses, StopClosesEverythingAndANewConnectWorks)
{
    Peer server = StartPeer("server");
    LocalCentre console;
    auto* states = new Recorder();
    console.centre->RegisterHostStateCallBack(states);
    ConnectTo(console.centre, server.port);
    ASSERT_FALSE(server.process->WaitFor("CONNECT {manager}").empty());

    ASSERT_EQ(console.centre->Stop(), 0u);
    EXPECT_EQ(states->disconnects.load(), 1);  // the call-backs ran before Stop returned
    EXPECT_FALSE(server.process->WaitFor("DISCONNECT {manager}").empty());
    uint64_t conn = 0;
    EXPECT_TRUE(IsKind(console.centre->GetDefaultConnection(&conn), KIND_MC_NO_PEER));

    conn = ConnectTo(console.centre, server.port);
    EXPECT_EQ(states->connects.load(), 2);
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(console.centre->SendSyncMsg(7, 1, nullptr, nullptr, "again", 5, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(std::string(reply, replyBytes), "again");
    EXPECT_EQ(console.centre->Disconnect(conn), 0u);
    EXPECT_TRUE(IsKind(console.centre->Disconnect(conn), KIND_MC_NO_PEER));
    console.centre->UnregisterHostStateCallBack(states);
    states->Release();
}

TEST(MsgCenterProcesses, AgentsReachOutFromTheirOwnAddressAndNamesResolveThroughTheTable)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    ASSERT_EQ(server.init, 0u);
    auto* states = new Recorder();
    server.centre->RegisterHostStateCallBack(states);
    TempFolder names;
    const std::string namesFile = names.Path() + "/names.ini";
    std::ofstream(namesFile) << "[names]\nCENTRAL=127.0.0.1\n";
    Peer agent = StartPeer("agent", "127.0.0.14", {{"HVK_NAMES_FILE", namesFile}});
    ASSERT_FALSE(agent.name.empty());
    EXPECT_LE(agent.name.size(), 30u);

    agent.process->Send("connect central " + std::to_string(server.centre->ListeningPort()));
    auto w = Words(agent.process->WaitFor("CONNECTED "));
    ASSERT_EQ(w.size(), 4u);
    ASSERT_EQ(CodeOf(w[1]), 0u);
    EXPECT_EQ(w[2], Utf16ToUtf8(server.centre->LocalName()));
    EXPECT_EQ(states->connects.load(), 1);  // the server's call-back ran before Connect returned

    uint64_t conn = 0;
    ASSERT_EQ(server.centre->GetPeerConnection(PeerId(agent.name), &conn), 0u);
    char16_t ip[18] = {};
    ASSERT_EQ(server.centre->QueryIPByConn(conn, ip), 0u);
    EXPECT_EQ(std::u16string(ip), u"127.0.0.14");

    // The server reaches the agent by its name; the agent delivers a post to its own id locally.
    char reply[8];
    uint32_t replyBytes = sizeof reply;
    NETHOSTID target = PeerId(agent.name);
    EXPECT_EQ(server.centre->SendSyncMsg(7, 1, &target, &target, "hi", 2, reply, &replyBytes, 30), 0u);
    agent.process->Send("post @self 255 32769 -");
    EXPECT_EQ(agent.process->WaitFor("POST 255"), "POST 255 32769 0 -");
    agent.process->Send("call @self 7 1 8 " + Hex("self"));
    EXPECT_EQ(agent.process->WaitFor("CALL "), "CALL 0x0 4 " + Hex("self"));
    server.centre->Stop();
    server.centre->UnregisterHostStateCallBack(states);
    states->Release();
}

// Connect is synchronous: when it returns, the connection id answers calls, and a console's
// new link is its default peer, also right after an earlier link to the same peer was closed
// (a console that logs in with a wrong password, then the right one, does just that). Several
// consoles and a server cycle at once against peers in other processes, so that the threads
// of the centre race each other as they do on a busy computer.
TEST(MsgCenterProcesses, EveryConnectIsUsableTheMomentItReturnsAlsoAfterADisconnect)
{
    // The consoles never log in and come from one address as fast as they can: the server's
    // rate for that address and its strangers' handshakes are lifted.
    Peer server = StartPeer("server", "127.0.0.1",
                            {{"MC_PEER_QUIET", "1"}, {"HVK_MC_ADDRESS_RATE", "1000000"}, {"HVK_MC_ADDRESS_BURST", "1000000"},
                             {"HVK_MC_STRANGER_HANDSHAKES", "1000000"}});
    ASSERT_NE(server.port, 0);
    Peer agent = StartPeer("agent", "127.0.0.19", {{"MC_PEER_QUIET", "1"}});
    ASSERT_NE(agent.port, 0);
    // The servers share one key, which the agent has pinned: otherwise each would be a
    // join candidate there, that reaches nothing but the join.
    TempFolder serverFolder;
    hvkmc::LocalIdentity serverKey;
    std::string error;
    ASSERT_TRUE(hvkmc::LoadOrCreateIdentity(serverFolder.Path(), serverKey, error)) << error;
    agent.process->Send("pin {server} " + serverKey.fingerprint);
    ASSERT_EQ(agent.process->WaitFor("PIN "), "PIN 0x0");

    struct Side {
        CenterRole role;
        const char16_t* address;
        unsigned short port;
        std::string peerName;
    };
    const std::vector<Side> sides = {
        {CenterRole::Console, u"127.0.0.1", server.port, server.name},
        {CenterRole::Console, u"127.0.0.1", server.port, server.name},
        {CenterRole::Console, u"127.0.0.1", server.port, server.name},
        {CenterRole::Server, u"127.0.0.19", agent.port, agent.name},
        {CenterRole::Server, u"127.0.0.19", agent.port, agent.name},
    };
    constexpr int kCycles = 150;
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (size_t s = 0; s < sides.size(); ++s) {
        threads.emplace_back([&, s] {
            const Side& side = sides[s];
            LocalCentre centre(side.role, false, "127.0.0.1",
                               side.role == CenterRole::Server ? serverFolder.Path() : std::string());
            auto* states = new Recorder();
            centre.centre->RegisterHostStateCallBack(states);
            auto fail = [&](int cycle, const std::string& what, RESULT64 r) {
                std::lock_guard<std::mutex> lock(failuresMutex);
                char code[32];
                std::snprintf(code, sizeof code, "0x%llx", static_cast<unsigned long long>(r));
                failures.push_back("side " + std::to_string(s) + " cycle " + std::to_string(cycle) + ": " + what +
                                   " " + code);
            };
            const NETHOSTID target = PeerId(side.peerName);
            for (int i = 0; i < kCycles; ++i) {
                NETHOSTID peer;
                uint64_t conn = 0;
                RESULT64 r = centre.centre->Connect(side.address, side.port, &peer, &conn);
                if (r != 0) {
                    fail(i, "Connect", r);
                    continue;
                }
                const std::string data = "cycle " + std::to_string(i);
                char reply[32];
                uint32_t replyBytes = sizeof reply;
                r = centre.centre->SendSyncMsgTo(7, 1, conn, data.data(), static_cast<uint32_t>(data.size()), reply,
                                                 &replyBytes, 30);
                if (r != 0 || std::string(reply, replyBytes) != data) {
                    fail(i, "SendSyncMsgTo", r);
                }
                replyBytes = sizeof reply;
                if (side.role == CenterRole::Console) {
                    r = centre.centre->SendSyncMsg(7, 1, nullptr, nullptr, data.data(),
                                                   static_cast<uint32_t>(data.size()), reply, &replyBytes, 30);
                    uint64_t byDefault = 0;
                    if (centre.centre->GetDefaultConnection(&byDefault) != 0 || byDefault != conn) {
                        fail(i, "default connection", byDefault);
                    }
                } else {
                    r = centre.centre->SendSyncMsg(7, 1, &target, &target, data.data(),
                                                   static_cast<uint32_t>(data.size()), reply, &replyBytes, 30);
                }
                if (r != 0 || std::string(reply, replyBytes) != data) {
                    fail(i, "SendSyncMsg", r);
                }
                r = centre.centre->CheckConnection(conn, &target);
                if (r != 0) {
                    fail(i, "CheckConnection", r);
                }
                if (states->connects.load() != i + 1) {
                    fail(i, "connect call-backs", states->connects.load());
                }
                r = centre.centre->Disconnect(conn);
                if (r != 0) {
                    fail(i, "Disconnect", r);
                }
            }
            // The disconnect call-backs run on the centre's threads, after Disconnect returned.
            hvktest::WaitUntil([&] { return states->disconnects.load() == kCycles; }, 30000, 10);
            centre.centre->Stop();
            centre.centre->UnregisterHostStateCallBack(states);
            if (states->disconnects.load() != kCycles) {
                fail(kCycles, "disconnect call-backs", states->disconnects.load());
            }
            states->Release();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::string all;
    for (size_t i = 0; i < failures.size() && i < 20; ++i) {
        all += failures[i] + "\n";
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first:\n" << all;
}

// The centre outlives a program's main (the module keeps it), so Stop ends its threads: a
// thread still parked at exit is one the exit-time leak check of a host program trips over.
// The stopped centre starts them again for new work.
TEST(MsgCenterProcesses, StopEndsEveryThreadOfTheCentreAndItWorksAgainAfterwards)
{
    Peer server = StartPeer("server", "127.0.0.1", {{"MC_PEER_QUIET", "1"}});
    ASSERT_NE(server.port, 0);
    const size_t before = ThreadCount();
    LocalCentre console;
    auto* echo = new LocalEcho();
    ASSERT_EQ(console.centre->RegisterFuncLocal(echo), 0u);
    auto* states = new Recorder();
    console.centre->RegisterHostStateCallBack(states);
    for (int round = 0; round < 2; ++round) {
        ConnectTo(console.centre, server.port);
        // Nested calls hold several of the centre's threads at once.
        std::vector<std::thread> threads;
        std::atomic<int> good{0};
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&, i] {
                std::string data = "round " + std::to_string(round) + " call " + std::to_string(i);
                char reply[64] = {};
                uint32_t replyBytes = sizeof reply;
                RESULT64 r = console.centre->SendSyncMsg(7, 4, nullptr, nullptr, data.data(),
                                                         static_cast<uint32_t>(data.size()), reply, &replyBytes, 30);
                if (r == 0 && std::string(reply, replyBytes) == data) good++;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(good.load(), 6) << round;
        EXPECT_GT(ThreadCount(), before) << round;
        ASSERT_EQ(console.centre->Stop(), 0u);
        EXPECT_EQ(states->disconnects.load(), round + 1);
        EXPECT_EQ(ThreadCount(), before) << round;
    }
    EXPECT_EQ(echo->calls.load(), 12);
    console.centre->UnregisterFuncLocal(echo);
    echo->Release();
    console.centre->UnregisterHostStateCallBack(states);
    states->Release();
}

// Across processes: a server's add opens a connection that the agent serves only for the
// join until the join passes; a stranger naming the agent is refused at the server, and the
// agent's own link keeps its calls.
TEST(MsgCenterProcesses, AnAddsJoinMakesTheServerKnownAndAStrangerWithTheAgentsIdIsRefused)
{
    Peer server = StartPeer("server");
    Peer agent = StartPeer("agent", "127.0.0.139");
    ASSERT_NE(agent.port, 0);
    agent.process->Send("fp");
    auto fp = Words(agent.process->WaitFor("FP "));
    ASSERT_EQ(fp.size(), 3u);

    server.process->Send("addconnect 127.0.0.139 " + std::to_string(agent.port));
    auto added = Words(server.process->WaitFor("ADDCONNECTED "));
    ASSERT_EQ(added.size(), 4u);
    ASSERT_EQ(CodeOf(added[1]), 0u);
    EXPECT_EQ(added[2], agent.name);
    const std::string add = added[3];
    server.process->Send("key " + add);
    auto key = Words(server.process->WaitFor("KEY "));
    ASSERT_EQ(key.size(), 5u);
    EXPECT_EQ(key[2], fp[2]);
    EXPECT_EQ(key[3], std::to_string(PEERKEY_UNPINNED));
    EXPECT_EQ(key[4], "13");  // an add's, outgoing, trusted

    // Before its join the server reaches nothing at the agent.
    server.process->Send("callto " + add + " 7 1 8 " + Hex("hi"));
    auto call = Words(server.process->WaitFor("CALL "));
    ASSERT_GE(call.size(), 2u);
    EXPECT_TRUE(IsKind(CodeOf(call[1]), KIND_MC_NO_HANDLER));
    agent.process->Drain(300);
    for (const auto& line : agent.process->Seen()) {
        EXPECT_NE(line.rfind("CONNECT ", 0), 0u) << "announced before its join: " << line;
    }
    server.process->Send("callto " + add + " 5 7 8 " + Hex("ok"));
    EXPECT_EQ(Words(server.process->WaitFor("CALL ")).at(1), "0x0");
    auto connect = Words(agent.process->WaitFor("CONNECT "));
    ASSERT_EQ(connect.size(), 3u);
    EXPECT_EQ(connect[1], server.name);
    agent.process->Send("key " + connect[2]);
    key = Words(agent.process->WaitFor("KEY "));
    ASSERT_EQ(key.size(), 5u);
    EXPECT_EQ(key[3], std::to_string(PEERKEY_PINNED));
    server.process->Send("callto " + add + " 7 1 8 " + Hex("hi"));
    EXPECT_EQ(server.process->WaitFor("CALL "), "CALL 0x0 2 " + Hex("hi"));

    // The server pins the agent's key; the agent's own link comes in, and a stranger that
    // names the agent's id with a key of its own is refused while the agent keeps its calls.
    server.process->Send("pin " + agent.name + " " + fp[2]);
    EXPECT_EQ(server.process->WaitFor("PIN "), "PIN 0x0");
    agent.process->Send("connect 127.0.0.1 " + std::to_string(server.port));
    EXPECT_EQ(Words(agent.process->WaitFor("CONNECTED ")).at(1), "0x0");
    TempFolder strangerFolder;
    std::ofstream(strangerFolder.Path() + "/HostId.ini") << "[Host]\nId=" << agent.name << "\n";
    LocalCentre stranger(CenterRole::Agent, false, "127.0.0.1", strangerFolder.Path());
    ASSERT_EQ(Utf16ToUtf8(stranger.centre->LocalName()), agent.name);
    NETHOSTID peer;
    uint64_t conn = 0;
    EXPECT_TRUE(IsKind(stranger.centre->Connect(u"127.0.0.1", server.port, &peer, &conn), KIND_MC_NO_PEER));
    server.process->Send("call " + agent.name + " 7 1 8 " + Hex("own"));
    EXPECT_EQ(server.process->WaitFor("CALL "), "CALL 0x0 3 " + Hex("own"));
}
