// The centre's limits, with centres inside this test process and hand-written TLS clients:
// what a peer may send and ask for before it is trusted, the memory of a reply room, the
// deadlines of a connection (handshake and hello, a frame that stops arriving, keep-alive
// and silence), the bound on connections of one source that have not said hello, and the
// threads of the handlers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Connection.h"
#include "FrameFormat.h"
#include "McTestSupport.h"
#include "TlsTestClient.h"
#include "hvktest/Waiting.h"

using namespace hvkmc_test;
using namespace hvkmc;

namespace {

constexpr uint32_t kMiB = 1024 * 1024;

// Module 7 of the server side:
//   type 1 echo; type 2 tells the reply capacity it was given (4 bytes);
//   type 3 waits at the gate until the test opens it, then writes 8 bytes (as a request)
//   and counts itself handled;
//   type 4 a stored computer's first check-in: pins the key of the connection to the name
//   the request carries (what the host server does for a computer stored before keys were
//   pinned);
//   type 5 fills the whole reply room it was given (a large answer) and counts itself.
class Handlers : public IFuncLocalImp {
public:
    Handlers() : IFuncLocalImp(7) {}
    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes,
                    char16_t* reply, uint32_t* replyBytes) override
    {
        auto* out = reinterpret_cast<uint8_t*>(reply);
        switch (type) {
        case 4: {
            PEERKEYINFO info;
            const char* text = reinterpret_cast<const char*>(json);
            const std::string name(text, text + bytes);
            if (!centre || centre->GetConnectionKey(connection, &info) != 0) {
                return 0xbad0004;
            }
            *replyBytes = 0;
            return centre->SetPin(std::u16string(name.begin(), name.end()).c_str(), info.fingerprint);
        }
        case 1: {
            const uint32_t n = std::min(bytes, *replyBytes);
            if (n) std::memcpy(out, json, n);
            *replyBytes = n;
            return 0;
        }
        case 2: {
            const uint32_t capacity = *replyBytes;
            std::memcpy(out, &capacity, sizeof capacity);
            *replyBytes = sizeof capacity;
            return 0;
        }
        case 3: {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++inside;
                most = std::max(most, inside);
                cv.notify_all();
                cv.wait(lock, [this] { return open; });
                --inside;
                ++handled;
                cv.notify_all();
            }
            if (out != nullptr && *replyBytes >= 8) {
                std::memcpy(out, "answered", 8);
                *replyBytes = 8;
            }
            return 0;
        }
        case 5: {
            std::memset(out, 'a', *replyBytes);
            ++filled;
            return 0;
        }
        default:
            return 0xbad0007;
        }
    }
    bool WaitInside(int count, int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return inside >= count; });
    }
    bool WaitHandled(int count, int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return handled >= count; });
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    int most = 0;
    int handled = 0;
    bool open = false;
    std::atomic<int> filled{0};
    MsgCenter* centre = nullptr;
};

// A server centre in this process with the module-7 handlers above.
struct Server {
    explicit Server(const std::function<void(CenterSettings&)>& tweak = {})
        : centre(CenterRole::Server, true, "127.0.0.1", std::string(), tweak)
    {
        handlers = new Handlers();
        handlers->centre = centre.centre;
        centre.centre->RegisterFuncLocal(handlers);
    }
    ~Server()
    {
        handlers->Open();
        centre.centre->Stop();
        handlers->Release();
    }
    unsigned short Port() { return centre.centre->ListeningPort(); }
    uint64_t ConnectionOf(const std::string& name)
    {
        uint64_t conn = 0;
        hvktest::WaitUntil([&] { return centre.centre->GetPeerConnection(PeerId(name), &conn) == 0; }, 30000, 10);
        return conn;
    }
    // Connects the console through port (this server's, or a link in front of it) and logs
    // it in here, so that its frames may be large.
    ::testing::AssertionResult ConnectLoggedIn(LocalCentre& console, unsigned short port, NETHOSTID& peer,
                                               uint64_t& conn)
    {
        if (console.centre->Connect(u"127.0.0.1", port, &peer, &conn) != 0) {
            return ::testing::AssertionFailure() << "the console did not connect";
        }
        NETHOSTID self;
        uint64_t atServer = 0;
        if (console.centre->GetLocalHostId(&self) != 0 || centre.centre->GetPeerConnection(self, &atServer) != 0 ||
            centre.centre->SetConsoleLogin(atServer, true) != 0) {
            return ::testing::AssertionFailure() << "the console was not logged in";
        }
        return ::testing::AssertionSuccess();
    }
    LocalCentre centre;
    Handlers* handlers = nullptr;
};

// A TLS client that has said hello under a name and read the centre's hello.
bool Hello(TlsTestClient& client, unsigned short port, const std::u16string& name, const char* source = nullptr)
{
    if (!client.Connect(port, "127.0.0.1", source) || !client.Send(HelloBytes(name))) {
        return false;
    }
    FrameHeader h;
    std::string payload;
    return client.ReadFrame(h, payload) && h.kind == FRAME_HELLO;
}

// The next frame that is not a keep-alive.
bool ReadAnswer(TlsTestClient& client, FrameHeader& h, std::string& payload)
{
    while (client.ReadFrame(h, payload)) {
        if (h.kind != FRAME_KEEPALIVE) {
            return true;
        }
    }
    return false;
}

std::string Request(uint32_t type, uint32_t capacity, const std::string& body, uint64_t sequence)
{
    return FrameBytes(FRAME_REQUEST, 0, 7, type, capacity, body, sequence);
}

// A TLS client that says hello as name and pins its key to that name by a stored computer's
// first check-in (type 4): a trusted peer. conn: its connection at the server.
::testing::AssertionResult HelloPinned(TlsTestClient& client, Server& server, const std::string& name, uint64_t& conn)
{
    if (!Hello(client, server.Port(), std::u16string(name.begin(), name.end()))) {
        return ::testing::AssertionFailure() << "no hello";
    }
    FrameHeader h;
    std::string payload;
    if (!client.Send(Request(4, 16, name, 1)) || !ReadAnswer(client, h, payload) || h.result != 0) {
        return ::testing::AssertionFailure() << "the key was not pinned";
    }
    conn = server.ConnectionOf(name);
    return conn != 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no connection";
}

uint32_t U32(const std::string& bytes)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
    return v;
}

size_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// True while a plain socket stays open for ms (nothing to read, no end).
bool StaysOpen(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

// True when the centre closes a plain socket within ms.
bool ClosedWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) {
        return false;
    }
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

}  // namespace

// Until something vouches for a peer (a console's login mark, a key pinned to an id), a
// frame over 64 KiB closes its connection and the reply room it asks for is cut to 64 KiB;
// a name alone lifts neither. The vouching lifts both, its withdrawal brings them back.
TEST(MsgCenterLimits, UntrustedPeersSendSmallFramesAndGetSmallReplyRooms)
{
    struct Row {
        const char* what;
        const char* name;
        std::function<RESULT64(MsgCenter&, uint64_t, const TlsTestClient&, bool)> vouch;  // false: withdraw
    };
    const Row rows[] = {
        {"a console", "{manager}STRANGER",
         [](MsgCenter& c, uint64_t conn, const TlsTestClient&, bool on) { return c.SetConsoleLogin(conn, on); }},
        {"an agent-like id", "NAMEDONLY",
         [](MsgCenter& c, uint64_t, const TlsTestClient& client, bool on) {
             return on ? c.SetPin(u"namedonly", client.Fingerprint().c_str()) : c.ClearPin(u"NAMEDONLY");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Server server;
        TempFolder keys;
        TlsTestClient client(keys.Path());
        ASSERT_TRUE(Hello(client, server.Port(), std::u16string(row.name, row.name + std::strlen(row.name))));
        const uint64_t conn = server.ConnectionOf(row.name);
        ASSERT_NE(conn, 0u);
        PEERKEYINFO info;
        ASSERT_EQ(server.centre.centre->GetConnectionKey(conn, &info), 0u);
        EXPECT_EQ(info.flags & PEERCONN_TRUSTED, 0u);

        FrameHeader h;
        std::string payload;
        ASSERT_TRUE(client.Send(Request(2, 32 * kMiB, "", 1)));
        ASSERT_TRUE(ReadAnswer(client, h, payload));
        EXPECT_EQ(U32(payload), kUntrustedMaxPayload);

        ASSERT_EQ(row.vouch(*server.centre.centre, conn, client, true), 0u);
        ASSERT_TRUE(client.Send(Request(2, 32 * kMiB, "", 2)));
        ASSERT_TRUE(ReadAnswer(client, h, payload));
        EXPECT_EQ(U32(payload), 32 * kMiB);
        const std::string big(kUntrustedMaxPayload + 1, 'b');
        ASSERT_TRUE(client.Send(Request(1, 2 * kUntrustedMaxPayload, big, 3)));
        ASSERT_TRUE(ReadAnswer(client, h, payload));
        EXPECT_EQ(h.sequence, 3u);
        EXPECT_TRUE(payload == big);

        ASSERT_EQ(row.vouch(*server.centre.centre, conn, client, false), 0u);
        client.Send(Request(1, 2 * kUntrustedMaxPayload, big, 4));  // may meet the close half-way
        EXPECT_TRUE(client.WaitClosedByPeer(10));
    }
}

// A reply room is allocated, not filled: while a dozen handlers with rooms of 4 MiB each wait
// (as many as the trusted backlog's bytes hold: the rooms count in it), the process holds far
// less than the rooms' sum. A handler that writes gets its reply.
TEST(MsgCenterLimits, AReplyRoomIsCommittedOnlyAsTheHandlerWrites)
{
    Server server;
    TempFolder keys;
    TlsTestClient client(keys.Path());
    ASSERT_EQ(server.centre.centre->SetPin(u"ROOMAGENT", client.Fingerprint().c_str()), 0u);
    ASSERT_TRUE(Hello(client, server.Port(), u"ROOMAGENT"));
    PEERKEYINFO info;
    ASSERT_EQ(server.centre.centre->GetConnectionKey(server.ConnectionOf("ROOMAGENT"), &info), 0u);
    ASSERT_NE(info.flags & PEERCONN_TRUSTED, 0u);  // a pinned agent: no small limits

    constexpr int kCalls = 12;
    constexpr uint32_t kRoom = 4 * kMiB;
    static_assert(kCalls * kRoom < InboundBacklog::kTrusted.bytes, "the rooms are handed on at once");
    const size_t before = ResidentBytes();
    std::string requests;
    for (int i = 1; i <= kCalls; ++i) {
        requests += Request(3, kRoom, "", static_cast<uint64_t>(i));
    }
    ASSERT_TRUE(client.Send(requests));
    ASSERT_TRUE(server.handlers->WaitInside(kCalls, 30000));
    const size_t during = ResidentBytes();
    server.handlers->Open();
    for (int i = 0; i < kCalls; ++i) {
        FrameHeader h;
        std::string payload;
        ASSERT_TRUE(ReadAnswer(client, h, payload)) << i;
        EXPECT_EQ(h.flags & kReplyFlagNoReply, 0u);
        EXPECT_EQ(payload, "answered");
    }
    EXPECT_LT(during, before + kCalls * kRoom / 2) << "before " << before / kMiB << " MiB, with the rooms "
                                                   << during / kMiB << " MiB";
}

// Handshake and hello, a frame that stops arriving: each closes its connection by itself.
TEST(MsgCenterLimits, APeerThatStopsHalfWayIsClosed)
{
    Server server([](CenterSettings& s) {
        s.helloMs = 1000;
        s.frameStallMs = 1000;
        s.keepAliveMs = 600000;  // so that no silence rule closes them first
    });
    TempFolder keys;
    TlsTestClient client(keys.Path());

    const int plain = DialPlain(server.Port());
    ASSERT_GE(plain, 0);
    EXPECT_TRUE(ClosedWithin(plain, 10000)) << "TCP without a TLS handshake";
    close(plain);

    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_TRUE(client.WaitClosedByPeer(10)) << "a handshake without a hello";

    const std::string post = FrameBytes(FRAME_POST, 0, 8, 1, 0, std::string(1000, 'p'));
    const struct {
        const char* what;
        std::string sent;
    } stops[] = {
        {"half a header", post.substr(0, 20)},
        {"a header and part of its payload", post.substr(0, kHeaderBytes + 10)},
    };
    for (const auto& stop : stops) {
        ASSERT_TRUE(Hello(client, server.Port(), u"{manager}HALFWAY")) << stop.what;
        ASSERT_TRUE(client.Send(stop.sent)) << stop.what;
        EXPECT_TRUE(client.WaitClosedByPeer(10)) << stop.what;
    }
}

// The side that connected keeps a quiet link up and the accepting side only answers: it
// sends nothing of its own to a silent peer and closes it after three periods; it answers
// the keep-alives of a peer that sends one every period (as earlier versions do), so that
// such a peer hears from it well within its own silence limit; and two centres keep an
// idle link up by themselves.
TEST(MsgCenterLimits, KeepAlivesHoldQuietLinksAndSilentPeersAreClosed)
{
    // Three quiet periods (3 s) are more than a loaded machine keeps a sender from the CPU.
    constexpr uint32_t kPeriodMs = 1000;
    auto shortPeriod = [](CenterSettings& s) { s.keepAliveMs = kPeriodMs; };
    Server server(shortPeriod);
    TempFolder keys;

    TlsTestClient silent(keys.Path());
    ASSERT_TRUE(Hello(silent, server.Port(), u"{manager}SILENT"));
    const auto helloDone = std::chrono::steady_clock::now();
    FrameHeader h;
    std::string payload;
    EXPECT_FALSE(silent.ReadFrame(h, payload, 10)) << "the accepting side sent a frame of kind " << h.kind;
    EXPECT_GE(std::chrono::steady_clock::now() - helloDone, std::chrono::milliseconds(2 * kPeriodMs));

    TlsTestClient answering(keys.Path());
    ASSERT_TRUE(Hello(answering, server.Port(), u"{manager}ANSWERING"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(6 * kPeriodMs);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(answering.Send(FrameBytes(FRAME_KEEPALIVE, 0, 0, 0, 0, std::string(), 0)));
        std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs / 3));
    }
    ASSERT_TRUE(answering.Send(Request(1, 16, "still", 1)));
    int answers = 0;
    while (answering.ReadFrame(h, payload) && h.kind == FRAME_KEEPALIVE) {
        ++answers;
    }
    EXPECT_EQ(h.kind, FRAME_REPLY);
    EXPECT_EQ(payload, "still");
    EXPECT_GE(answers, 4) << "keep-alives answered in six periods";

    LocalCentre console(CenterRole::Console, false, "127.0.0.1", std::string(), shortPeriod);
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.Port(), &peer, &conn), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kPeriodMs));
    char reply[16];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "idle", 4, reply, &replyBytes, 30), 0u);
    EXPECT_EQ(std::string(reply, replyBytes), "idle");
}

namespace {

// A TCP relay on loopback that carries the connecting side's bytes slowly (a few MB a
// second, taken from a small receive buffer; at once with a pause of 0) and the other way
// at once: a slow link. It counts the connecting side's bytes.
class SlowLink {
public:
    explicit SlowLink(unsigned short to, int upPauseMs = 10) : m_to(to), m_upPauseMs(upPauseMs)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 32 * 1024;
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_listen, 1) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            m_port = ntohs(a.sin_port);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~SlowLink()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    unsigned short Port() const { return m_port; }
    uint64_t UpBytes() const { return m_upBytes.load(); }

private:
    void Run()
    {
        const int from = accept(m_listen, nullptr, nullptr);
        const int to = DialPlain(m_to);
        if (from < 0 || to < 0) {
            return;
        }
        std::thread down([&] { Carry(to, from, 0, nullptr); });
        Carry(from, to, m_upPauseMs, &m_upBytes);
        shutdown(from, SHUT_RDWR);
        shutdown(to, SHUT_RDWR);
        down.join();
        close(from);
        close(to);
    }
    void Carry(int in, int out, int pauseMs, std::atomic<uint64_t>* carried)
    {
        char buffer[32 * 1024];
        while (!m_stop) {
            pollfd p{in, POLLIN, 0};
            if (poll(&p, 1, 100) == 0) {
                continue;
            }
            const ssize_t n = recv(in, buffer, sizeof buffer, 0);
            if (n <= 0 || send(out, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                break;
            }
            if (carried) {
                carried->fetch_add(static_cast<uint64_t>(n));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        shutdown(out, SHUT_WR);
    }

    const unsigned short m_to;
    const int m_upPauseMs;
    std::atomic<uint64_t> m_upBytes{0};
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// A connecting side that keeps writing (posts, which get no answer; one large frame on a
// slow link, behind which its keep-alive waits) still hears from the accepting side, or
// sees its bytes taken, and does not close its link as silent.
TEST(MsgCenterLimits, AConnectingSideThatKeepsWritingDoesNotCloseItsLinkAsSilent)
{
    // Three quiet periods (6 s) are more than a loaded machine keeps the slow link's thread
    // from the CPU.
    constexpr uint32_t kPeriodMs = 2000;
    auto shortPeriod = [](CenterSettings& s) { s.keepAliveMs = kPeriodMs; };
    Server server(shortPeriod);
    const auto stillThere = [](LocalCentre& console, uint64_t conn) {
        char reply[16];
        uint32_t replyBytes = sizeof reply;
        return console.centre->SendSyncMsgTo(7, 1, conn, "still", 5, reply, &replyBytes, 60) == 0 &&
               std::string(reply, replyBytes) == "still";
    };
    {
        SCOPED_TRACE("posts without answers");
        LocalCentre console(CenterRole::Console, false, "127.0.0.1", std::string(), shortPeriod);
        NETHOSTID peer;
        uint64_t conn = 0;
        ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.Port(), &peer, &conn), 0u);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8 * kPeriodMs);
        RESULT64 posted = 0;
        while (posted == 0 && std::chrono::steady_clock::now() < until) {
            posted = console.centre->PostMsg(7, 9, &peer, nullptr, "post", 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs / 6));
        }
        EXPECT_EQ(posted, 0u);
        EXPECT_TRUE(stillThere(console, conn));
    }
    {
        SCOPED_TRACE("a large frame on a slow link");
        SlowLink link(server.Port(), 20);
        LocalCentre console(CenterRole::Console, false, "127.0.0.1", std::string(), shortPeriod);
        NETHOSTID peer;
        uint64_t conn = 0;
        ASSERT_TRUE(server.ConnectLoggedIn(console, link.Port(), peer, conn));
        // About ten seconds on the link: many periods.
        const std::string large(16 * kMiB, 'L');
        ASSERT_EQ(console.centre->PostMsg(7, 9, &peer, nullptr, large.data(), static_cast<uint32_t>(large.size())),
                  0u);
        EXPECT_TRUE(stillThere(console, conn));
    }
}

// Posts queued faster than they are written go out in batches (small frames gathered into
// shared records, large ones and a batch's last one written as they are, a batch ending
// after so many bytes). A burst of tiny posts takes on average well under a TLS record
// each on the wire (one record and one send per post made the posts cost a third of their
// former rate); a burst of sizes on either side of a record and of a batch arrives with
// every byte intact.
TEST(MsgCenterLimits, BurstsOfPostsShareRecordsAndArriveWhole)
{
    class Posts : public IFuncLocalImp {
    public:
        Posts() : IFuncLocalImp(8) {}
        RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t* json, uint32_t bytes, char16_t*,
                        uint32_t*) override
        {
            const auto* in = reinterpret_cast<const uint8_t*>(json);
            uint32_t index = 0;
            bool whole = bytes >= sizeof index;
            if (whole) {
                std::memcpy(&index, in, sizeof index);
                for (uint32_t i = sizeof index; i < bytes && whole; ++i) {
                    whole = in[i] == static_cast<uint8_t>(index + i);
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!whole || index >= seen.size() || seen[index] || sizes[index] != bytes) {
                ++damaged;
            } else {
                seen[index] = true;
            }
            ++arrived;
            cv.notify_all();
            return 0;
        }
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<bool> seen;
        std::vector<uint32_t> sizes;
        size_t arrived = 0;
        size_t damaged = 0;
    };

    // A run of tiny posts, then sizes around a record (16 KiB) and past a batch's bytes
    // (64 KiB) among tiny ones.
    constexpr size_t kTiny = 3000;
    std::vector<uint32_t> sizes(kTiny, 4);
    const uint32_t cycle[] = {4, 100, 4, 5000, 16 * 1024 - 24, 16 * 1024, 16 * 1024 + 7, 4, 70000, 4};
    for (int round = 0; round < 60; ++round) {
        sizes.insert(sizes.end(), std::begin(cycle), std::end(cycle));
    }
    Server server;
    auto* posts = new Posts();
    posts->sizes = sizes;
    posts->seen.assign(sizes.size(), false);
    server.centre.centre->RegisterFuncLocal(posts);
    SlowLink link(server.Port(), 0);
    LocalCentre console(CenterRole::Console, false, "127.0.0.1", std::string());
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_TRUE(server.ConnectLoggedIn(console, link.Port(), peer, conn));

    const auto arrived = [&](size_t count) {
        std::unique_lock<std::mutex> lock(posts->mutex);
        return posts->cv.wait_for(lock, std::chrono::seconds(120), [&] { return posts->arrived >= count; });
    };
    const auto post = [&](uint32_t index) {
        std::vector<uint8_t> body(sizes[index]);
        std::memcpy(body.data(), &index, sizeof index);
        for (uint32_t i = sizeof index; i < body.size(); ++i) {
            body[i] = static_cast<uint8_t>(index + i);
        }
        return console.centre->PostMsg(8, 1, &peer, nullptr, body.data(), static_cast<uint32_t>(body.size()));
    };
    {
        SCOPED_TRACE("tiny posts share records");
        const uint64_t before = link.UpBytes();
        for (uint32_t index = 0; index < kTiny; ++index) {
            ASSERT_EQ(post(index), 0u) << index;
        }
        ASSERT_TRUE(arrived(kTiny));
        // Alone, a frame of 4 bytes is a record of its own: header, body and the record's
        // 22 bytes. Half of that overhead per post means two posts a record on average.
        const uint64_t alone = kHeaderBytes + 4 + 22;
        EXPECT_LT(link.UpBytes() - before, kTiny * (alone - 11)) << "a record per post is " << kTiny * alone;
    }
    {
        SCOPED_TRACE("sizes around a record and a batch");
        for (uint32_t index = kTiny; index < sizes.size(); ++index) {
            ASSERT_EQ(post(index), 0u) << index;
        }
        EXPECT_TRUE(arrived(sizes.size()));
        std::lock_guard<std::mutex> lock(posts->mutex);
        EXPECT_EQ(posts->arrived, sizes.size());
        EXPECT_EQ(posts->damaged, 0u);
        EXPECT_EQ(std::count(posts->seen.begin(), posts->seen.end(), true), static_cast<long>(sizes.size()));
    }
    console.centre->Stop();
    server.centre.centre->Stop();
    posts->Release();
}

// Whatever a peer names itself and however it keeps its link alive, a connection it opened
// that nothing vouches for is closed at the deadline; a stored computer whose first
// check-in pins its key, and a console that logs in, stay past it.
TEST(MsgCenterLimits, EveryConnectionNothingVouchesForIsClosedAtTheDeadline)
{
    constexpr uint32_t kDeadlineMs = 1500;
    Server server([](CenterSettings& s) {
        s.loginMs = kDeadlineMs;
        s.keepAliveMs = 500;
    });
    struct Row {
        const char* what;
        std::u16string name;
        enum { Nothing, CheckIn, LogIn } vouch;
        bool stays;
    };
    const Row rows[] = {
        {"a console that does not log in", u"{manager}IDLE", Row::Nothing, false},
        {"an unpinned id", u"UNPINNED1", Row::Nothing, false},
        {"a server-like name", u"{server}NOBODY", Row::Nothing, false},
        {"a stored computer's first check-in", u"LEGACY1", Row::CheckIn, true},
        {"a console that logs in", u"{manager}REAL", Row::LogIn, true},
    };
    TempFolder keys;
    std::vector<std::unique_ptr<TlsTestClient>> clients;
    for (const Row& row : rows) {
        clients.push_back(std::make_unique<TlsTestClient>(keys.Path()));
        ASSERT_TRUE(Hello(*clients.back(), server.Port(), row.name)) << row.what;
        if (row.vouch == Row::CheckIn) {
            const std::string name(row.name.begin(), row.name.end());
            ASSERT_TRUE(clients.back()->Send(Request(4, 16, name, 1))) << row.what;
            FrameHeader h;
            std::string payload;
            ASSERT_TRUE(ReadAnswer(*clients.back(), h, payload)) << row.what;
            EXPECT_EQ(h.result, 0u) << row.what;
        } else if (row.vouch == Row::LogIn) {
            const std::string name(row.name.begin(), row.name.end());
            ASSERT_EQ(server.centre.centre->SetConsoleLogin(server.ConnectionOf(name), true), 0u) << row.what;
        }
    }
    std::atomic<bool> keeping{true};
    std::thread keepAlive([&] {
        const std::string frame = FrameBytes(FRAME_KEEPALIVE, 0, 0, 0, 0, std::string());
        while (keeping.load()) {
            for (auto& c : clients) {
                c->Send(frame);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (size_t i = 0; i < clients.size(); ++i) {
        if (!rows[i].stays) {
            EXPECT_TRUE(clients[i]->WaitClosedByPeer(10)) << rows[i].what;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeadlineMs));
    keeping = false;
    keepAlive.join();
    for (size_t i = 0; i < clients.size(); ++i) {
        if (rows[i].stays) {
            FrameHeader h;
            std::string payload;
            ASSERT_TRUE(clients[i]->Send(Request(1, 16, "still", 2))) << rows[i].what;
            ASSERT_TRUE(ReadAnswer(*clients[i], h, payload)) << rows[i].what;
            EXPECT_EQ(payload, "still") << rows[i].what;
        }
    }
}

// TLS key updates carry no frame, but each costs the centre a key derivation and an answer:
// a peer not trusted yet may send a few (Connection::kUntrustedKeyUpdates) and is closed at
// the next, as for any flood before it is trusted; a trusted peer is not limited.
TEST(MsgCenterLimits, KeyUpdatesOfAPeerNotTrustedAreBounded)
{
    const uint64_t kAllowed = Connection::kUntrustedKeyUpdates;
    struct Row {
        const char* what;
        std::u16string name;
        bool pinned;
        uint64_t updates;
        bool closed;
    };
    const Row rows[] = {
        {"a stranger within the bound", u"{manager}UPDATES1", false, kAllowed, false},
        {"a stranger past the bound", u"{manager}UPDATES2", false, 200, true},
        {"a pinned computer", u"UPDATES3", true, 200, false},
    };
    Server server;
    TempFolder keys;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TlsTestClient client(keys.Path());
        if (row.pinned) {
            ASSERT_EQ(server.centre.centre->SetPin(row.name.c_str(), client.Fingerprint().c_str()), 0u);
        }
        ASSERT_TRUE(Hello(client, server.Port(), row.name));
        // The first request shows the hello through and, for the pinned peer, its trust.
        FrameHeader h;
        std::string payload;
        ASSERT_TRUE(client.Send(Request(1, 16, "first", 1)));
        ASSERT_TRUE(ReadAnswer(client, h, payload));
        for (uint64_t i = 0; i < row.updates; ++i) {
            if (!client.SendKeyUpdate()) {
                break;  // closed under way
            }
        }
        if (row.closed) {
            EXPECT_TRUE(client.WaitClosedByPeer(10));
            continue;
        }
        ASSERT_TRUE(client.Send(Request(1, 16, "after", 2)));
        ASSERT_TRUE(ReadAnswer(client, h, payload));
        EXPECT_EQ(payload, "after");
    }
}

// One source address may have only so many connections that have not said hello; others
// are closed at once, other sources are not affected, and a freed slot is taken again.
TEST(MsgCenterLimits, ConnectionsBeforeTheHelloAreBoundedPerSource)
{
    // The hello deadline (10 minutes here) frees no slot while the test runs: only a close does.
    Server server([](CenterSettings& s) {
        s.helloPendingPerSource = 4;
        s.helloMs = 600000;
    });
    const char* const kSource = "127.0.4.1";
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(DialPlain(server.Port(), "127.0.0.1", kSource));
        ASSERT_GE(waiting.back(), 0);
    }
    for (int fd : waiting) {
        EXPECT_TRUE(StaysOpen(fd, 300));
    }
    const int extra = DialPlain(server.Port(), "127.0.0.1", kSource);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(ClosedWithin(extra, 5000));
    close(extra);

    TempFolder keys;
    TlsTestClient other(keys.Path());
    EXPECT_TRUE(Hello(other, server.Port(), u"{manager}ELSEWHERE", "127.0.4.2"));

    close(waiting.back());
    waiting.pop_back();
    // Until the centre has seen the close, a new connection from the source is refused at
    // once; the hello that gets through shows the slot was given back.
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            TlsTestClient again(keys.Path());
            return Hello(again, server.Port(), u"{manager}AGAIN", kSource);
        },
        30000, 100));
    for (int fd : waiting) {
        close(fd);
    }
}

// A message to one peer by its name looks at that name's connection only, however many
// other peers are connected: over a thousand connections, each lookup examines one.
TEST(MsgCenterLimits, ALookupByNameExaminesThatNamesConnectionsOnly)
{
    constexpr int kPeers = 1000;
    // The peers stay untrusted and silent: a loaded machine may take longer than the login
    // deadline or three keep-alive periods to connect them all, which would close the first
    // ones before they are looked up.
    Server server([](CenterSettings& s) {
        s.untrustedPerSource = kPeers + 1;
        s.loginMs = 30 * 60 * 1000;
        s.keepAliveMs = 10 * 60 * 1000;
    });
    TempFolder keys;
    TlsTestClient first(keys.Path());
    std::vector<std::unique_ptr<TlsTestClient>> peers;
    const auto nameOf = [](int i) { return "INDEXED" + std::to_string(1000 + i); };
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(first.SameKey());
        const std::string name = nameOf(i);
        ASSERT_TRUE(Hello(*peers.back(), server.Port(), std::u16string(name.begin(), name.end()))) << name;
    }
    MsgCenter& centre = *server.centre.centre;
    const uint64_t before = centre.ConnectionsExaminedByName();
    int lookups = 0;
    for (int i = 0; i < kPeers; i += 10, ++lookups) {
        uint64_t connection = 0;
        ASSERT_EQ(centre.GetPeerConnection(PeerId(nameOf(i)), &connection), 0u) << nameOf(i);
    }
    uint64_t connection = 0;
    EXPECT_NE(centre.GetPeerConnection(PeerId("INDEXEDNOBODY"), &connection), 0u);
    ++lookups;
    const uint64_t examined = centre.ConnectionsExaminedByName() - before;
    EXPECT_LE(examined, static_cast<uint64_t>(lookups)) << lookups << " lookups among " << kPeers << " connections";
}

// The handler threads are bounded and one connection runs a quarter of them at most: a
// peer whose requests all wait does not keep another's request from running, and many
// waiting requests queue instead of making threads. The peers' keys are pinned: a trusted
// peer's work may take every thread (strangers' work runs on a share of them only).
TEST(MsgCenterLimits, HandlerThreadsAreBoundedAndShared)
{
    Server server([](CenterSettings& s) { s.handlerThreads = 4; });
    TempFolder keys;
    TlsTestClient greedy(keys.Path());
    for (const char16_t* name : {u"GREEDY", u"WAITERA", u"WAITERB", u"WAITERC", u"WAITERD", u"WAITERE", u"WAITERF"}) {
        ASSERT_EQ(server.centre.centre->SetPin(name, greedy.Fingerprint().c_str()), 0u);
    }
    ASSERT_TRUE(Hello(greedy, server.Port(), u"GREEDY"));
    std::string requests;
    for (int i = 1; i <= 8; ++i) {
        requests += Request(3, 16, "", static_cast<uint64_t>(i));
    }
    ASSERT_TRUE(greedy.Send(requests));
    ASSERT_TRUE(server.handlers->WaitInside(1, 10000));

    LocalCentre console;
    NETHOSTID peer;
    uint64_t conn = 0;
    ASSERT_EQ(console.centre->Connect(u"127.0.0.1", server.Port(), &peer, &conn), 0u);
    char reply[16];
    uint32_t replyBytes = sizeof reply;
    EXPECT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "served", 6, reply, &replyBytes, 20), 0u);
    EXPECT_EQ(std::string(reply, replyBytes), "served");
    {
        std::lock_guard<std::mutex> lock(server.handlers->mutex);
        EXPECT_EQ(server.handlers->most, 1);
    }

    // Six more peers, three waiting requests each: four run, the rest wait their turn.
    std::vector<std::unique_ptr<TlsTestClient>> peers;
    for (int p = 0; p < 6; ++p) {
        peers.push_back(greedy.SameKey());
        ASSERT_TRUE(Hello(*peers.back(), server.Port(), u"WAITER" + std::u16string(1, static_cast<char16_t>(u'A' + p))));
        ASSERT_TRUE(peers.back()->Send(Request(3, 16, "", 1) + Request(3, 16, "", 2) + Request(3, 16, "", 3)));
    }
    ASSERT_TRUE(server.handlers->WaitInside(4, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> lock(server.handlers->mutex);
        EXPECT_EQ(server.handlers->most, 4);
    }
    server.handlers->Open();
    for (int i = 0; i < 8; ++i) {
        FrameHeader h;
        std::string payload;
        ASSERT_TRUE(ReadAnswer(greedy, h, payload)) << i;
    }
    for (auto& c : peers) {
        for (int i = 0; i < 3; ++i) {
            FrameHeader h;
            std::string payload;
            ASSERT_TRUE(ReadAnswer(*c, h, payload)) << i;
            EXPECT_EQ(payload, "answered");
        }
    }
}

namespace {

// The add, in small: a console's request (module 7 type 9) makes the server open an add's
// connection to the agent and send it the join (module 5 type 7); the agent registers (module
// 5 type 8) on that same connection before it answers. The server's handler waits meanwhile.
class AddingServer : public IFuncLocalImp {
public:
    AddingServer() : IFuncLocalImp(7) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        NETHOSTID peer;
        uint64_t conn = 0;
        RESULT64 r = centre->ConnectForAdd(u"127.0.4.3", agentPort, &peer, &conn);
        if (r != 0) {
            return r;
        }
        char reply[8];
        uint32_t replyBytes = sizeof reply;
        r = centre->SendSyncMsgTo(5, 7, conn, "join", 4, reply, &replyBytes, 20);
        centre->Disconnect(conn);
        return r;
    }
    MsgCenter* centre = nullptr;
    uint16_t agentPort = 0;
};

class Registrations : public IFuncLocalImp {
public:
    Registrations() : IFuncLocalImp(5) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return type == 8 ? (++count, 0) : 0xbad0005;
    }
    std::atomic<int> count{0};
};

class JoiningAgent : public IFuncLocalImp {
public:
    JoiningAgent() : IFuncLocalImp(5) {}
    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t*, uint32_t, char16_t*,
                    uint32_t*) override
    {
        if (type != 7) {
            return 0xbad0005;
        }
        return centre->SendSyncMsgTo(5, 8, connection, "me", 2, nullptr, nullptr, 20);
    }
    MsgCenter* centre = nullptr;
};

}  // namespace

// Every handler thread waits for an agent's registration, which comes on the add's
// connection: that connection's work does not wait for the waiting handlers' threads.
TEST(MsgCenterLimits, WaitingHandlersDoNotHoldTheThreadsTheirAnswerNeeds)
{
    LocalCentre agent(CenterRole::Agent, true, "127.0.4.3");
    ASSERT_EQ(agent.init, 0u);
    auto* joining = new JoiningAgent();
    joining->centre = agent.centre;
    agent.centre->RegisterFuncLocal(joining);

    LocalCentre server(CenterRole::Server, true, "127.0.0.1", std::string(),
                       [](CenterSettings& s) { s.handlerThreads = 4; });
    ASSERT_EQ(server.init, 0u);
    auto* adding = new AddingServer();
    adding->centre = server.centre;
    adding->agentPort = agent.centre->ListeningPort();
    auto* registrations = new Registrations();
    server.centre->RegisterFuncLocal(adding);
    server.centre->RegisterFuncLocal(registrations);

    // As many consoles as the server has handler threads, each adding at the same time.
    constexpr int kConsoles = 4;
    std::vector<std::unique_ptr<LocalCentre>> consoles;
    std::vector<uint64_t> connections;
    for (int i = 0; i < kConsoles; ++i) {
        consoles.push_back(std::make_unique<LocalCentre>());
        NETHOSTID peer;
        uint64_t conn = 0;
        ASSERT_EQ(consoles.back()->centre->Connect(u"127.0.0.1", server.centre->ListeningPort(), &peer, &conn), 0u);
        connections.push_back(conn);
    }
    std::vector<std::thread> adds;
    std::atomic<int> done{0};
    for (int i = 0; i < kConsoles; ++i) {
        adds.emplace_back([&, i] {
            if (consoles[i]->centre->SendSyncMsgTo(7, 9, connections[i], "add", 3, nullptr, nullptr, 60) == 0) {
                ++done;
            }
        });
    }
    for (auto& t : adds) {
        t.join();
    }
    EXPECT_EQ(done.load(), kConsoles);
    EXPECT_EQ(registrations->count.load(), kConsoles);

    consoles.clear();
    server.centre->Stop();
    agent.centre->Stop();
    adding->Release();
    registrations->Release();
    joining->Release();
}

// A peer that sends faster than its messages are handled: the centre reads at most a bound
// of its requests and posts ahead of their handling, then stops reading (the rest waits in
// the network), and reads on once they are handled. A stranger's bound is 16, a trusted
// peer's (here a pinned computer) larger; a read that passes the bound may bring what one
// read takes with it (16 KiB of frames).
TEST(MsgCenterLimits, ReadingStopsWhileTooManyMessagesWaitToBeHandled)
{
    struct Case {
        const char* name;
        bool trusted;
        uint16_t kind;
        uint32_t bound;
    };
    const Case cases[] = {
        {"a stranger's requests", false, FRAME_REQUEST, InboundBacklog::kUntrusted.frames},
        {"a stranger's posts", false, FRAME_POST, InboundBacklog::kUntrusted.frames},
        {"a pinned computer's requests", true, FRAME_REQUEST, InboundBacklog::kTrusted.frames},
        {"a pinned computer's posts", true, FRAME_POST, InboundBacklog::kTrusted.frames},
    };
    // Messages of 40 bytes: 1,000 fit the socket buffers and pass every bound with what one
    // read brings (at most 410); few enough that a stranger's row ends well within its trust
    // deadline (60 s) on a loaded machine, where each pause and resume waits for a core.
    constexpr int kMessages = 1000;
    constexpr uint32_t kPerRead = 16 * 1024 / kHeaderBytes + 1;
    // The strangers' rows send thousands of frames from one address: the rate per address
    // (its own test is AddressRateTest) is lifted so that the read bound is what stops them.
    Server server([](CenterSettings& s) {
        s.addressRatePerSecond = 1000000;
        s.addressBurst = 1000000;
    });
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.handlers->Close();
        const int handledBefore = server.handlers->handled;
        TempFolder keys;
        TlsTestClient client(keys.Path());
        ++row;
        const std::string name = "PIPELINE" + std::to_string(row);
        uint64_t conn = 0;
        if (c.trusted) {
            ASSERT_TRUE(HelloPinned(client, server, name, conn));
        } else {
            ASSERT_TRUE(Hello(client, server.Port(), std::u16string(name.begin(), name.end())));
            conn = server.ConnectionOf(name);
            ASSERT_NE(conn, 0u);
        }

        std::string burst;
        for (int i = 0; i < kMessages; ++i) {
            burst += FrameBytes(c.kind, 0, 7, 3, c.kind == FRAME_REQUEST ? 16 : 0, "", static_cast<uint64_t>(i + 2));
        }
        ASSERT_TRUE(client.Send(burst));
        // Reading stops once the bound waits (the handlers are held at the gate).
        uint32_t frames = 0;
        bool stopped = false;
        const bool known = hvktest::WaitUntil(
            [&] { return !server.centre.centre->ConnectionBacklog(conn, &frames, &stopped) || stopped; }, 120000, 10);
        ASSERT_TRUE(known && server.centre.centre->ConnectionBacklog(conn, &frames, &stopped)) << "the connection went";
        EXPECT_TRUE(stopped) << frames << " read and waiting";
        EXPECT_GE(frames, c.bound);
        EXPECT_LE(frames, c.bound + kPerRead);

        // Handled, they make room: every one of them is read and handled in the end.
        server.handlers->Open();
        EXPECT_TRUE(server.handlers->WaitHandled(handledBefore + kMessages, 60000));
        if (c.kind == FRAME_REQUEST) {
            for (int i = 0; i < kMessages; ++i) {
                FrameHeader h;
                std::string payload;
                ASSERT_TRUE(ReadAnswer(client, h, payload)) << i;
                ASSERT_EQ(payload, "answered");
            }
        }
        ASSERT_TRUE(server.centre.centre->ConnectionBacklog(conn, &frames, &stopped));
        EXPECT_FALSE(stopped);
    }
}

namespace {

// Module 8 of a console: a post (every asksEvery-th one, from the first) asks the server's echo
// (module 7 type 1) something on the same connection and waits for the answer, as a console's
// cache may do on a change notice; the others only count themselves. The first waits until
// the test opens the gate (all notices posted), so that its answer comes behind all of them.
class AskingBack : public IFuncLocalImp {
public:
    AskingBack(MsgCenter* centre, uint64_t connection, int asksEvery)
        : IFuncLocalImp(8), m_centre(centre), m_connection(connection), m_asksEvery(asksEvery)
    {
    }
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        if (m_seen == 0) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
        }
        // After one failure the rest only count themselves, so that a stalled run ends soon.
        if (m_seen++ % m_asksEvery == 0 && !failed.load()) {
            char reply[16];
            uint32_t replyBytes = sizeof reply;
            const auto start = std::chrono::steady_clock::now();
            const RESULT64 r = m_centre->SendSyncMsgTo(7, 1, m_connection, "asked", 5, reply, &replyBytes, 10);
            if (r != 0) {
                failedWith = r;
                failedAfterMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                    .count();
                failed = true;
            }
            ++asked;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++handled;
        cv.notify_all();
        return 0;
    }
    // Until count are handled or a call back failed (all: until count are handled anyway).
    bool WaitHandled(int count, int ms, bool all = false)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return handled >= count || (!all && failed.load()); });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::atomic<bool> failed{false};
    // The first call back that failed: its code, and how long it waited (set before failed).
    RESULT64 failedWith = 0;
    double failedAfterMs = 0;
    std::atomic<int> asked{0};

private:
    MsgCenter* m_centre;
    uint64_t m_connection;
    const int m_asksEvery;
    int m_seen = 0;  // posts run one at a time
    std::mutex mutex;
    std::condition_variable cv;
    int handled = 0;
    bool open = false;
};

}  // namespace

// The server posts far more notices than the console's bound at once, and the console's
// handler of a notice asks the server back on the same connection: the answer comes behind
// the notices not read yet, so the console reads on while it waits for one (the notices past
// its bound held apart), and every call is answered while the notices held apart stay within
// the bound's bytes (InboundBacklog::kTrusted, 64 MiB, each counted with its overhead). Rows:
// each notice asks; a few notices ask, the first behind all of them: more notices than any
// count of frames a bound could hold (70,000: a 50,000 computers' reconnect storm sends a
// console about 100,000), and larger notices up to 85 % of the bound's bytes. Past the bytes
// (115 %) reading stops while the reply is awaited: the call back fails at once with
// KIND_MC_BEHIND_BACKLOG, not at its time-out, the notices are all handled, and a call made
// then is answered. (The notices' bytes stay within the server's send queue bound, which
// would close the connection, whatever the console has read.)
TEST(MsgCenterLimits, AHandlerThatAsksItsPeerBackIsAnsweredBehindAFullBacklog)
{
    struct Row {
        const char* what;
        int notices;
        uint32_t bytes;  // of each notice
        int asksEvery;
        bool answered;  // every call back: else the first fails behind the backlog
    };
    const uint64_t counted = 256 + InboundBacklog::kFrameOverhead;  // a notice of 256 bytes, as the bound counts it
    const int underTheBytes = static_cast<int>(InboundBacklog::kTrusted.bytes * 85 / 100 / counted);
    const int pastTheBytes = static_cast<int>(InboundBacklog::kTrusted.bytes * 115 / 100 / counted);
    const Row rows[] = {
        {"every notice asks back", static_cast<int>(InboundBacklog::kTrusted.frames) * 8, 7, 1, true},
        {"every 10,000th of 70,000 notices asks back", 70000, 7, 10000, true},
        {"notices of 256 bytes, 85 % of the bound's bytes", underTheBytes, 256, 10000, true},
        {"notices of 256 bytes, 115 % of the bound's bytes", pastTheBytes, 256, 10000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Server server;
        LocalCentre console;
        NETHOSTID peer;
        uint64_t conn = 0;
        ASSERT_TRUE(server.ConnectLoggedIn(console, server.Port(), peer, conn));
        auto* asking = new AskingBack(console.centre, conn, row.asksEvery);
        ASSERT_EQ(console.centre->RegisterFuncLocal(asking), 0u);
        NETHOSTID consoleId;
        ASSERT_EQ(console.centre->GetLocalHostId(&consoleId), 0u);

        const std::string notice(row.bytes, 'n');
        const auto start = std::chrono::steady_clock::now();
        {
            // The first notice's handler is held until every notice is posted (released on
            // any way out).
            struct Gate {
                AskingBack* asking;
                ~Gate() { asking->Open(); }
            } gate{asking};
            for (int i = 0; i < row.notices; ++i) {
                ASSERT_EQ(server.centre.centre->PostMsg(8, 1, &consoleId, &consoleId, notice.data(), row.bytes), 0u)
                    << i;
            }
        }
        EXPECT_TRUE(asking->WaitHandled(row.notices, 120000));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (row.answered) {
            EXPECT_FALSE(asking->failed.load()) << "a call back failed behind the unread notices: 0x" << std::hex
                                                << asking->failedWith << std::dec << " after "
                                                << asking->failedAfterMs << " ms";
        } else {
            ASSERT_TRUE(asking->failed.load()) << "the reply was read past the bound's bytes: the row shows nothing";
            EXPECT_TRUE(IsKind(asking->failedWith, KIND_MC_BEHIND_BACKLOG))
                << "the call back failed with 0x" << std::hex << asking->failedWith << std::dec << " after "
                << asking->failedAfterMs << " ms, not as a reply behind the backlog";
            // Once the handlers made room, the notices are all handled and a call is answered.
            EXPECT_TRUE(asking->WaitHandled(row.notices, 120000, true));
            char reply[16];
            uint32_t replyBytes = sizeof reply;
            EXPECT_EQ(console.centre->SendSyncMsgTo(7, 1, conn, "after", 5, reply, &replyBytes, 30), 0u);
        }
        std::printf("%s: %d notices of %u bytes, %d calls back made in %.2f s; the first failed: 0x%llx after "
                    "%.0f ms\n",
                    row.what, row.notices, row.bytes, asking->asked.load(), seconds,
                    static_cast<unsigned long long>(asking->failedWith), asking->failedAfterMs);
        console.centre->UnregisterFuncLocal(asking);
        asking->Release();
    }
}

// A pinned computer pipelines requests whose answers are large (each fills a reply room of
// 1 MiB) and reads none of them: the rooms of the requests handed on and the answers not
// written count against its backlog's bytes, so past them no handler starts and reading stops
// (the connection stays; it is trusted), and the answers waiting stay within the bound; the
// rest go on once the peer reads. (The resident memory is printed, not compared: this
// program's allocator keeps freed blocks for a while; the service's is compared in
// hostserver_unread_answers_e2e_tests.)
TEST(MsgCenterLimits, ATrustedPeerThatReadsNoneOfItsLargeAnswersIsReadNoFurther)
{
    Server server;
    TempFolder keys;
    TlsTestClient client(keys.Path());
    client.SetSocketBuffers(64 * 1024);
    uint64_t conn = 0;
    ASSERT_TRUE(HelloPinned(client, server, "BIGANSWERS", conn));

    // More answers than the trusted send queue's bound holds (which would close the connection),
    // twice as many as the backlog's bytes.
    constexpr uint32_t kRoom = kMiB;
    const int requests = static_cast<int>(Connection::QueueBound(kDefaultMaxPayload) / kRoom) + 16;
    const size_t residentBefore = ResidentBytes();
    std::string burst;
    for (int i = 0; i < requests; ++i) {
        burst += Request(5, kRoom, "", static_cast<uint64_t>(i + 2));
    }
    ASSERT_TRUE(client.Send(burst));
    MsgCenter::BacklogFigures figures;
    const bool stopped = hvktest::WaitUntil(
        [&] {
            return !server.centre.centre->ConnectionBacklog(conn, &figures) ||
                   (figures.readingStopped && figures.frames == 0);
        },
        60000, 10);
    ASSERT_TRUE(server.centre.centre->ConnectionBacklog(conn, &figures)) << "the connection was closed";
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(figures.readingStopped);
    std::printf("%d requests of 1 MiB answers, none read: %d handled, %u answers (%llu bytes) wait, %zu held apart "
                "(%llu bytes); RSS %zu -> %zu MiB\n",
                requests, server.handlers->filled.load(), figures.answers,
                static_cast<unsigned long long>(figures.answerBytes), figures.heldApart,
                static_cast<unsigned long long>(figures.heldApartBytes), residentBefore / kMiB, ResidentBytes() / kMiB);
    EXPECT_LT(figures.answerBytes, InboundBacklog::kTrusted.bytes + 2 * kRoom);
    EXPECT_GT(figures.heldApart, 0u);
    EXPECT_LT(server.handlers->filled.load(), requests);

    // Read, the answers make room: every request is answered in the end.
    FrameHeader h;
    std::string payload;
    for (int i = 0; i < requests; ++i) {
        ASSERT_TRUE(ReadAnswer(client, h, payload)) << i;
        ASSERT_EQ(payload.size(), kRoom) << i;
    }
    EXPECT_EQ(server.handlers->filled.load(), requests);
}

namespace {

// A frame of the kind as a stranger floods it: a second hello, a request and a post of 1 KiB
// to a module nobody registered, a reply of 1 KiB that no call awaits, a keep-alive; a kind
// added later is sent with a bare header.
std::string FloodFrame(uint16_t kind, uint64_t sequence)
{
    const std::string kib(1024, 'f');
    switch (kind) {
    case FRAME_HELLO:
        return HelloBytes(u"{manager}FLOOD");
    case FRAME_REQUEST:
        return FrameBytes(FRAME_REQUEST, 0, 99, 1, 16, kib, sequence);
    case FRAME_REPLY:
        return FrameBytes(FRAME_REPLY, 0, 99, 1, 0, kib, sequence + 1000000000ull);
    case FRAME_POST:
        return FrameBytes(FRAME_POST, 0, 99, 1, 0, kib, 0);
    case FRAME_KEEPALIVE:
        return FrameBytes(FRAME_KEEPALIVE, 0, 0, 0, 0, std::string(), 0);
    default:
        return FrameBytes(kind, 0, 0, 0, 0, std::string(), sequence);
    }
}

}  // namespace

// A stranger that floods frames of any one kind from one address, as fast as it can write:
// every frame counts against its address's rate wherever it is read, whatever its kind (a
// keep-alive, a reply that no call awaits, as well as a request or a post), so the address is
// backed off and the connection closed, and what its address had counted stays within the
// rate over the time it flooded plus the burst. One row per kind of the enumeration.
TEST(MsgCenterLimits, EveryKindOfFrameAStrangerFloodsCountsAgainstItsAddress)
{
    Server server;
    const AddressRateLimits limits;
    constexpr int kBatch = 500;
    constexpr auto kLongest = std::chrono::seconds(5);
    for (uint16_t kind = FRAME_HELLO; kind < FRAME_KIND_END; ++kind) {
        SCOPED_TRACE("frame kind " + std::to_string(kind));
        const std::string source = "127.0.200." + std::to_string(10 + kind);
        TempFolder keys;
        TlsTestClient client(keys.Path());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Hello(client, server.Port(), u"{manager}FLOOD", source.c_str()));
        uint64_t sequence = 1;
        int sent = 0;
        TlsTestClient::SendResult result = TlsTestClient::SendResult::Sent;
        while (result == TlsTestClient::SendResult::Sent && std::chrono::steady_clock::now() - start < kLongest) {
            std::string batch;
            for (int i = 0; i < kBatch; ++i) {
                batch += FloodFrame(kind, sequence++);
            }
            result = client.SendUnlessStalled(batch, 1000);
            sent += result == TlsTestClient::SendResult::Sent ? kBatch : 0;
        }
        EXPECT_TRUE(client.WaitClosedByPeer(10)) << sent << " frames sent and the connection still open";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The frames and the handshake of the connection.
        const uint64_t counted = server.centre.centre->SourceWorkCounted(source);
        const double most = limits.burst + limits.ratePerSecond * seconds + 1;
        std::printf("kind %u: %d frames sent in %.2f s, %llu pieces of work counted from %s (at most %.0f)\n", kind,
                    sent, seconds, static_cast<unsigned long long>(counted), source.c_str(), most);
        EXPECT_LE(static_cast<double>(counted), most);
        client.Close();
    }
}

namespace {

// Whether a connection from source to port is established on this side (/proc/net/tcp).
bool ConnectedFrom(const char* source, unsigned short port)
{
    in_addr a{};
    inet_pton(AF_INET, source, &a);
    char local[16];
    char remote[16];
    std::snprintf(local, sizeof local, "%08X:", static_cast<unsigned>(a.s_addr));
    std::snprintf(remote, sizeof remote, ":%04X", static_cast<unsigned>(port));
    std::ifstream tcp("/proc/net/tcp");
    std::string slot, from, to, state, rest;
    std::getline(tcp, rest);
    while (tcp >> slot >> from >> to >> state && std::getline(tcp, rest)) {
        if (from.rfind(local, 0) == 0 && to.size() > 5 && to.compare(to.size() - 5, 5, remote) == 0 && state == "01") {
            return true;
        }
    }
    return false;
}

}  // namespace

// Strangers of all addresses share their handshakes, taken before a handshake starts: past
// them a connection waits unanswered for its turn, and the waiting ones start in the order they
// came, not in the order of their addresses' text ("127.0.241.10" before "127.0.241.9"). A
// pinned computer's address is known once it proved itself there: from it a connection never
// waits behind the strangers.
TEST(MsgCenterLimits, StrangersShareTheirHandshakesInTheOrderTheyCameAndKnownAddressesNeverWait)
{
    // One handshake a second, two at once.
    Server server([](CenterSettings& s) {
        s.strangerHandshakesPerSecond = 1;
        s.helloMs = 600000;
    });
    TempFolder keys;
    const char* const kKnown = "127.0.241.1";
    {
        TlsTestClient first(keys.Path());
        FrameHeader h;
        std::string payload;
        ASSERT_TRUE(Hello(first, server.Port(), u"KNOWNPC", kKnown));
        ASSERT_TRUE(first.Send(Request(4, 16, "KNOWNPC", 1)) && ReadAnswer(first, h, payload) && h.result == 0)
            << "the computer's key was not pinned";
    }
    // Two strangers that stay untrusted take both handshakes.
    TlsTestClient one(keys.Path());
    TlsTestClient two(keys.Path());
    ASSERT_TRUE(Hello(one, server.Port(), u"{manager}ONE", "127.0.241.2"));
    ASSERT_TRUE(Hello(two, server.Port(), u"{manager}TWO", "127.0.241.3"));

    // Two more, the first from .9, then (once its connection is there) one from .10.
    std::atomic<int> finished{0};
    int ninth = 0;
    int tenth = 0;
    std::thread first([&] {
        TlsTestClient c(keys.Path());
        if (Hello(c, server.Port(), u"{manager}NINTH", "127.0.241.9")) {
            ninth = ++finished;
        }
    });
    const bool ninthConnected = hvktest::WaitUntil([&] { return ConnectedFrom("127.0.241.9", server.Port()); }, 10000, 5);
    std::thread second([&] {
        TlsTestClient c(keys.Path());
        if (Hello(c, server.Port(), u"{manager}TENTH", "127.0.241.10")) {
            tenth = ++finished;
        }
    });
    const bool tenthConnected = hvktest::WaitUntil([&] { return ConnectedFrom("127.0.241.10", server.Port()); }, 10000, 5);
    // Then the pinned computer from its known address: served before the strangers that wait
    // (the second of them waits two seconds at least), not behind them.
    TlsTestClient again(keys.Path());
    FrameHeader h;
    std::string payload;
    EXPECT_TRUE(Hello(again, server.Port(), u"KNOWNPC", kKnown) && again.Send(Request(4, 16, "KNOWNPC", 2)) &&
                ReadAnswer(again, h, payload) && h.result == 0)
        << "the pinned computer from its known address";
    EXPECT_LT(finished.load(), 2) << "the pinned computer waited behind the strangers";
    first.join();
    second.join();
    ASSERT_TRUE(ninthConnected && tenthConnected) << "the waiting strangers' connections were never seen";
    EXPECT_EQ(ninth, 1) << "the stranger that came first did not start first";
    EXPECT_EQ(tenth, 2) << "the stranger that came second did not start second";
}
