// Mutated and truncated frames thrown at a listening centre (a spawned peer, built with
// the sanitizers like everything else) must leave it serving.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>

#include "FrameFormat.h"
#include "McTestSupport.h"

using namespace hvkmc_test;
using namespace hvkmc;
using hvkmc::CenterRole;

namespace {

std::string Frame(uint16_t kind, uint16_t flags, uint32_t module, uint32_t type, uint32_t capacity,
                  const std::string& payload)
{
    FrameHeader h;
    h.kind = kind;
    h.flags = flags;
    h.sequence = 1;
    h.module = module;
    h.type = type;
    h.replyCapacity = capacity;
    h.length = static_cast<uint32_t>(payload.size());
    uint8_t raw[kHeaderBytes];
    EncodeHeader(h, raw);
    return std::string(reinterpret_cast<char*>(raw), kHeaderBytes) + payload;
}

int Dial(unsigned short port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

TEST(MsgCenterFuzz, TenThousandBadFramesLeaveTheCentreServing)
{
    Peer server = StartPeer("server", "127.0.0.1", {{"MC_PEER_QUIET", "1"}});
    ASSERT_NE(server.port, 0);
    std::mt19937 rng(20261214);
    const std::string hello = Frame(FRAME_HELLO, 0, 0, 0, 0, EncodeHelloName(u"{manager}FUZZ"));
    const std::string seeds[] = {
        Frame(FRAME_REQUEST, 0, 7, 1, 16, "odd"),
        Frame(FRAME_POST, 0, 8, 3, 0, std::string("\x01\x02\x03\x04\x05", 5)),
        Frame(FRAME_REPLY, 0, 7, 1, 0, "zz"),
        Frame(FRAME_REQUEST, 0, 7, 5, 8, "1"),
        hello,
    };
    int refusedConnects = 0;
    for (int i = 0; i < 10000; ++i) {
        std::string bytes;
        const int shape = static_cast<int>(rng() % 4);
        if (shape == 0) {
            // Garbage from the first byte on.
            bytes.resize(rng() % 200);
            for (auto& c : bytes) c = static_cast<char>(rng());
        } else {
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
        }
        int fd = Dial(server.port);
        if (fd < 0) {
            ++refusedConnects;
            continue;
        }
        if (!bytes.empty()) {
            ssize_t ignored = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            (void)ignored;
        }
        // Mostly a reset right after the bytes (on loopback they are queued at the centre
        // before the reset arrives, and it reads them first); now and then an orderly end,
        // read through to the centre's close. Few orderly ends: each leaves a port in
        // TIME_WAIT, which the tests running beside this one need.
        if (rng() % 8 == 0) {
            shutdown(fd, SHUT_WR);
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char sink[512];
            while (recv(fd, sink, sizeof sink, 0) > 0) {
            }
        }
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd);
    }
    EXPECT_LT(refusedConnects, 10);

    // Still serving: a proper console connects and gets its answer.
    LocalCentre console;
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.port, &peer, &conn), 0u);
    char reply[16];
    uint32_t replyBytes = sizeof reply;
    ASSERT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "alive", 5, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(std::string(reply, replyBytes), "alive");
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
        int fd = Dial(server.port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        // The centre answers the good hello with its own, then closes: read to the end.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        ssize_t n;
        do {
            n = recv(fd, buf, sizeof buf, 0);
        } while (n > 0);
        // Closed by the centre (an orderly close, or a reset when it left bytes unread),
        // not timed out.
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << c.what << " errno " << errno;
        close(fd);

        char reply[16];
        uint32_t replyBytes = sizeof reply;
        EXPECT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "still", 5, reply, &replyBytes, 30), 0u) << c.what;
        EXPECT_EQ(std::string(reply, replyBytes), "still");
    }
}

TEST(MsgCenterFuzz, APeerThatStopsReadingIsCutOffInsteadOfGrowingTheQueue)
{
    LocalCentre server(CenterRole::Server, true, "127.0.0.1");
    ASSERT_EQ(server.init, 0u);
    int fd = Dial(server.centre->ListeningPort());
    ASSERT_GE(fd, 0);
    const std::string hello = Frame(FRAME_HELLO, 0, 0, 0, 0, EncodeHelloName(u"{manager}SLOW"));
    ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    NETHOSTID slow = PeerId("{manager}SLOW");
    uint64_t conn = 0;
    for (int i = 0; i < 500 && server.centre->GetPeerConnection(slow, &conn) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(conn, 0u);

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
    for (int i = 0; i < 500 && server.centre->GetPeerConnection(slow, &conn) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(IsKind(server.centre->GetPeerConnection(slow, &conn), KIND_MC_NO_PEER));
    close(fd);
}
