// Mutated and truncated frames thrown at a listening centre (a spawned peer, built with
// the sanitizers like everything else) must leave it serving. The frames travel inside
// TLS, as a peer's would; bytes that are not TLS at all are refused before any frame.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "FrameFormat.h"
#include "McTestSupport.h"
#include "hvktest/Waiting.h"
#include "TlsTestClient.h"

using namespace hvkmc_test;
using namespace hvkmc;
using hvkmc::CenterRole;

namespace {

std::string Frame(uint16_t kind, uint16_t flags, uint32_t module, uint32_t type, uint32_t capacity,
                  const std::string& payload)
{
    return FrameBytes(kind, flags, module, type, capacity, payload);
}

class Echo : public IFuncLocalImp {
public:
    Echo() : IFuncLocalImp(7) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        uint32_t n = std::min(bytes, *replyBytes);
        if (n) std::memcpy(reply, json, n);
        *replyBytes = n;
        return 0;
    }
};

void ExpectServing(unsigned short port, const char* what)
{
    LocalCentre console;
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", port, &peer, &conn), 0u) << what;
    char reply[16];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "alive", 5, reply, &replyBytes, 30), 0u) << what;
    EXPECT_EQ(std::string(reply, replyBytes), "alive") << what;
}

// One client's share of the fuzzing: connections that each carry one mutated frame.
void FuzzRounds(unsigned short port, const std::string& keys, unsigned seed, int rounds, std::atomic<int>& refused)
{
    const std::string hello = Frame(FRAME_HELLO, 0, 0, 0, 0, EncodeHelloName(u"{manager}FUZZ"));
    const std::string seeds[] = {
        Frame(FRAME_REQUEST, 0, 7, 1, 16, "odd"),
        Frame(FRAME_POST, 0, 8, 3, 0, std::string("\x01\x02\x03\x04\x05", 5)),
        Frame(FRAME_REPLY, 0, 7, 1, 0, "zz"),
        Frame(FRAME_REQUEST, 0, 7, 5, 8, "1"),
        hello,
    };
    TlsTestClient client(keys);
    std::mt19937 rng(seed);
    for (int i = 0; i < rounds; ++i) {
        std::string bytes;
        const int shape = static_cast<int>(rng() % 4);
        if (shape == 0) {
            // Garbage from the first byte on, without TLS: refused by the handshake.
            bytes.resize(rng() % 200);
            for (auto& c : bytes) c = static_cast<char>(rng());
            int fd = DialPlain(port);
            if (fd < 0) {
                ++refused;
                continue;
            }
            if (!bytes.empty()) {
                ssize_t ignored = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                (void)ignored;
            }
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(fd);
            continue;
        }
        std::string frame = seeds[rng() % (sizeof seeds / sizeof seeds[0])];
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            frame[rng() % frame.size()] = static_cast<char>(rng());
        }
        if (rng() % 2) {
            frame.resize(rng() % frame.size());  // truncated
        }
        bytes = (shape == 1 ? std::string() : hello) + frame;
        if (shape == 3) {
            bytes += seeds[0];  // a good frame after the bad one
        }
        if (!client.Connect(port)) {
            ++refused;
            continue;
        }
        if (!bytes.empty()) {
            client.Send(bytes);
        }
        // Mostly a reset right after the bytes (on loopback they are queued at the centre
        // before the reset arrives, and it reads them first); now and then an orderly end,
        // read through to the centre's close. Few orderly ends: each leaves a port in
        // TIME_WAIT, which the tests running beside this one need.
        if (rng() % 8 == 0) {
            client.ShutdownWrite();
            client.WaitClosedByPeer(5);
        }
        client.Reset();
    }
}

}  // namespace

TEST(MsgCenterFuzz, TenThousandBadFramesLeaveTheCentreServing)
{
    // The fuzzing clients and the console that checks the centre come from one address: its
    // rate and the strangers' handshakes are lifted, so that every bad frame reaches the frame
    // reader, and so is its bound of connections not past their hello (a client resets each
    // connection right after its bytes, without waiting for the centre to read them).
    Peer server = StartPeer("server", "127.0.0.1",
                            {{"MC_PEER_QUIET", "1"}, {"HVK_MC_ADDRESS_RATE", "1000000"}, {"HVK_MC_ADDRESS_BURST", "1000000"},
                             {"HVK_MC_STRANGER_HANDSHAKES", "1000000"},
                             {"HVK_MC_HELLO_PENDING_PER_SOURCE", "1000000"}});
    ASSERT_NE(server.port, 0);
    // Several clients at once: a handshake costs more than the bytes that follow it.
    constexpr int kClients = 4;
    TempFolder keys;
    std::atomic<int> refusedConnects{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&, t] {
            FuzzRounds(server.port, keys.Path(), 20261214u + static_cast<unsigned>(t), 10000 / kClients,
                       refusedConnects);
        });
    }
    for (auto& c : clients) {
        c.join();
    }
    EXPECT_LT(refusedConnects.load(), 10);

    // Still serving: a proper console connects and gets its answer.
    ExpectServing(server.port, "after the fuzzing");
    server.process->Send("localid");
    EXPECT_FALSE(server.process->WaitFor("LOCALID 0x0").empty());
    server.process->Send("quit");
    EXPECT_FALSE(server.process->WaitFor("BYE").empty());
    int status = server.process->Wait(10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MsgCenterFuzz, AnOversizedFrameClosesThatConnectionAndNothingElse)
{
    Peer server = StartPeer("server", "127.0.0.1", {{"MC_PEER_QUIET", "1"}, {"HVK_MC_MAX_FRAME_BYTES", "4096"}});
    ASSERT_NE(server.port, 0);
    LocalCentre console;
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.port, &peer, &conn), 0u);

    TempFolder keys;
    TlsTestClient client(keys.Path());
    ASSERT_TRUE(client.Ready());
    const std::string hello = Frame(FRAME_HELLO, 0, 0, 0, 0, EncodeHelloName(u"{manager}BIG"));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"payload over the limit", hello + Frame(FRAME_POST, 0, 8, 1, 0, std::string(4097, 'p'))},
        {"reply capacity over the limit", hello + Frame(FRAME_REQUEST, 0, 7, 1, 4097, "x")},
        {"request before the hello", Frame(FRAME_REQUEST, 0, 7, 1, 16, "x")},
        {"second hello", hello + hello},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client.Connect(server.port)) << c.what;
        ASSERT_TRUE(client.Send(c.bytes)) << c.what;
        // The centre answers the good hello with its own, then closes: closed by the
        // centre (an orderly close, or a reset when it left bytes unread), not timed out.
        EXPECT_TRUE(client.WaitClosedByPeer(10)) << c.what;
        client.Close();

        char reply[16];
        uint32_t replyBytes = sizeof reply;
        EXPECT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "still", 5, reply, &replyBytes, 30), 0u) << c.what;
        EXPECT_EQ(std::string(reply, replyBytes), "still");
    }
}

// A client that speaks the frames without TLS gets no answer, is closed, and its hello
// names no connection.
TEST(MsgCenterFuzz, AClearTextClientIsRefused)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    ASSERT_EQ(server.init, 0u);
    auto* echo = new Echo();
    server.centre->RegisterFuncLocal(echo);
    echo->Release();
    int fd = DialPlain(server.centre->ListeningPort());
    ASSERT_GE(fd, 0);
    const std::string bytes = HelloBytes(u"{manager}PLAIN") + Frame(FRAME_REQUEST, 0, 7, 1, 16, "x");
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string received;
    char buf[512];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        received.append(buf, static_cast<size_t>(n));
    }
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "errno " << errno;
    // At most a TLS alert came back; never a frame.
    EXPECT_EQ(received.find("HVKM"), std::string::npos);
    close(fd);
    uint64_t conn = 0;
    EXPECT_TRUE(IsKind(server.centre->GetPeerConnection(PeerId("{manager}PLAIN"), &conn), KIND_MC_NO_PEER));
    ExpectServing(server.centre->ListeningPort(), "after the clear-text client");
}

TEST(MsgCenterFuzz, APeerThatStopsReadingIsCutOffInsteadOfGrowingTheQueue)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    ASSERT_EQ(server.init, 0u);
    TempFolder keys;
    TlsTestClient client(keys.Path());
    ASSERT_TRUE(client.Connect(server.centre->ListeningPort()));
    ASSERT_TRUE(client.Send(HelloBytes(u"{manager}SLOW")));
    NETHOSTID slow = PeerId("{manager}SLOW");
    uint64_t conn = 0;
    hvktest::WaitUntil([&] { return server.centre->GetPeerConnection(slow, &conn) == 0; }, 30000, 10);
    ASSERT_NE(conn, 0u);
    // Logged in, so that the queue may hold large frames (a stranger's holds 256 KiB).
    ASSERT_EQ(server.centre->SetConsoleLogin(conn, true), 0u);

    // Posts never block; past the queue limit (128 MiB with the default frame limit) the
    // connection is closed.
    const std::string big(1024 * 1024, 'b');
    int accepted = 0;
    RESULT64 r = 0;
    for (int i = 0; i < 200; ++i) {
        r = server.centre->PostMsg(8, 1, &slow, &slow, big.data(), static_cast<uint32_t>(big.size()));
        if (r != 0) break;
        ++accepted;
    }
    EXPECT_NE(r, 0u);
    EXPECT_GE(accepted, 60);
    EXPECT_LT(accepted, 200);
    hvktest::WaitUntil([&] { return server.centre->GetPeerConnection(slow, &conn) != 0; }, 30000, 10);
    EXPECT_TRUE(IsKind(server.centre->GetPeerConnection(slow, &conn), KIND_MC_NO_PEER));
}
