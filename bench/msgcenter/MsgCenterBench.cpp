// Prints, from one run on loopback:
//   - for payloads of 64 bytes and 4 KiB, the synchronous round trip through the message
//     centre (a console centre calling a server centre's handler over TLS) and the round
//     trip of a raw Boost.Asio TLS echo with the same TLS settings (an asynchronous echo
//     server on its own thread, a client with blocking write and read), and their ratio
//     (the goal is at most 1.5 for 64 bytes, at most 1.2 for 4 KiB); the two are measured in
//     alternating rounds and their medians compared, so that both see the same load of the
//     computer;
//   - the cost of a handshake: a console's Connect to the server (TCP, TLS with both
//     certificates, both hellos, the connect call-backs), beside a raw TLS connect and
//     handshake; each connect is timed alone and its connection closed untimed right
//     after it (a console that has not logged in is a stranger to the server, and a
//     server keeps only so many strangers' connections from one address);
//   - the rate of one-way posts from the console to the server's handler. Posts never
//     block: past its queue limit a connection is closed and what was queued is lost, so
//     the run stops waiting once no post has arrived for a while and says how many were
//     dropped. Printed beside the rate measured before the TLS adapter (390 thousand a
//     second for 64 bytes, a median of ten runs).
// Usage: bench_msgcenter [round trips per size, default 20000] [posts, default 200000]
//                        [post payload bytes, default 64]
// Addresses: the server centre listens on 127.0.165.2, the raw echo on 127.0.165.3, the
// console connects from 127.0.165.4 (ports of the system's choosing).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "Identity.h"
#include "MsgCenter.h"
#include "TlsContext.h"

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

class Echo : public IFuncLocalImp {
public:
    Echo() : IFuncLocalImp(7) {}
    RESULT64 OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t* reply,
                    uint32_t* replyBytes) override
    {
        if (type == 2) {
            posts.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        uint32_t n = std::min(bytes, *replyBytes);
        std::memcpy(reply, json, n);
        *replyBytes = n;
        return 0;
    }
    std::atomic<uint64_t> posts{0};
};

std::shared_ptr<ssl::context> TlsSettings(const std::string& folder)
{
    hvkmc::LocalIdentity identity;
    std::string error;
    std::shared_ptr<ssl::context> ctx;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, made);
    if (hvkmc::LoadOrCreateIdentity(folder, identity, error)) {
        ctx = hvkmc::MakeTlsContext(identity, error);
    }
    if (!ctx) {
        std::fprintf(stderr, "no TLS settings: %s\n", error.c_str());
        std::exit(1);
    }
    return ctx;
}

using TlsStream = ssl::stream<tcp::socket>;

struct EchoSession : std::enable_shared_from_this<EchoSession> {
    EchoSession(tcp::socket s, ssl::context& ctx) : stream(std::move(s), ctx) {}
    void Start()
    {
        auto self = shared_from_this();
        stream.async_handshake(ssl::stream_base::server, [self](boost::system::error_code ec) {
            if (!ec) self->Read();
        });
    }
    void Read()
    {
        auto self = shared_from_this();
        stream.async_read_some(asio::buffer(data), [self](boost::system::error_code ec, size_t n) {
            if (!ec) self->Write(n);
        });
    }
    void Write(size_t n)
    {
        auto self = shared_from_this();
        asio::async_write(stream, asio::buffer(data, n), [self](boost::system::error_code ec, size_t) {
            if (!ec) self->Read();
        });
    }
    TlsStream stream;
    char data[65536];
};

// The raw TLS echo: a server that answers every connection, and clients that connect to it.
// It lives for the whole run, so that its rounds can alternate with the centre's.
class RawTlsEcho {
public:
    RawTlsEcho(std::shared_ptr<ssl::context> serverTls, std::shared_ptr<ssl::context> clientTls)
        : m_serverTls(std::move(serverTls)),
          m_clientTls(std::move(clientTls)),
          m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.165.3"), 0))
    {
        Accept();
        m_server = std::thread([this] { m_io.run(); });
    }
    ~RawTlsEcho()
    {
        m_io.stop();
        m_server.join();
    }
    // TCP and the TLS handshake; the stream is ready for round trips.
    std::unique_ptr<TlsStream> Connect()
    {
        auto s = std::make_unique<TlsStream>(m_clientIo, *m_clientTls);
        s->next_layer().connect(m_acceptor.local_endpoint());
        s->next_layer().set_option(tcp::no_delay(true));
        s->handshake(ssl::stream_base::client);
        return s;
    }

private:
    void Accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code ec, tcp::socket s) {
            if (!ec) {
                s.set_option(tcp::no_delay(true));
                std::make_shared<EchoSession>(std::move(s), *m_serverTls)->Start();
            }
            Accept();
        });
    }

    std::shared_ptr<ssl::context> m_serverTls, m_clientTls;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_server;
    asio::io_context m_clientIo;
};

template <class F>
double MicrosPerCall(int calls, F f)
{
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        f();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

hvkmc::MsgCenter* MakeCentre(hvkmc::CenterRole role, bool listen, const std::string& folder)
{
    auto* c = new hvkmc::MsgCenter();
    hvkmc::CenterSettings s;
    s.role = role;
    s.listen = listen;
    s.listenAddress = "127.0.165.2";
    s.sourceAddress = "127.0.165.4";
    s.listenPort = 0;
    s.dataFolder = folder;
    // The console never logs in, so the server counts its frames against its address's rate
    // and its connections against the strangers' handshakes: lifted, as this measures the
    // centre's own costs.
    s.addressRatePerSecond = 1000000;
    s.addressBurst = 1000000;
    s.strangerHandshakesPerSecond = 1000000;
    if (c->InitWithSettings(s) != 0) {
        std::fprintf(stderr, "centre did not start\n");
        std::exit(1);
    }
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int posts = argc > 2 ? std::atoi(argv[2]) : 200000;
    const size_t postBytes = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 64;

    char tmpl[] = "/tmp/hvk-mc-bench-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    auto* server = MakeCentre(hvkmc::CenterRole::Server, true, folder + "/server");
    auto* console = MakeCentre(hvkmc::CenterRole::Console, false, folder + "/console");
    auto* echo = new Echo();
    server->RegisterFuncLocal(echo);
    NETHOSTID peer;
    uint64_t conn = 0;
    if (console->Connect(u"127.0.165.2", server->ListeningPort(), &peer, &conn) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    RawTlsEcho raw(TlsSettings(folder + "/raw-server"), TlsSettings(folder + "/raw-client"));
    auto rawClient = raw.Connect();

    bool failed = false;
    struct Size {
        size_t payload;
        double goal;  // the most the centre's round trip may cost, in raw TLS echoes
    };
    for (const Size size : {Size{64, 1.5}, Size{4096, 1.2}}) {
        const size_t payload = size.payload;
        std::vector<char> out(payload, 'm'), in(payload);
        auto call = [&] {
            uint32_t replyBytes = static_cast<uint32_t>(in.size());
            failed |= console->SendSyncMsgTo(7, 1, conn, out.data(), static_cast<uint32_t>(out.size()), in.data(),
                                             &replyBytes, 30) != 0;
        };
        auto rawTrip = [&] {
            asio::write(*rawClient, asio::buffer(out));
            asio::read(*rawClient, asio::buffer(in));
        };
        for (int i = 0; i < 1000; ++i) {  // warm-up
            call();
            rawTrip();
        }
        // Rounds alternate between the two, and the medians are compared.
        const int kRounds = 7;
        const int perRound = std::max(1, rounds / kRounds);
        std::vector<double> centreRounds, rawRounds;
        for (int r = 0; r < kRounds; ++r) {
            centreRounds.push_back(MicrosPerCall(perRound, call));
            rawRounds.push_back(MicrosPerCall(perRound, rawTrip));
        }
        if (failed) {
            std::fprintf(stderr, "a call failed\n");
            return 1;
        }
        const double centreUs = Median(centreRounds);
        const double rawUs = Median(rawRounds);
        const double ratio = centreUs / rawUs;
        std::printf("payload %5zu bytes: centre %.1f us, raw TLS echo %.1f us, ratio %.2f (goal <= %.1f: %s; median "
                    "of %d alternating rounds of %d)\n",
                    payload, centreUs, rawUs, ratio, size.goal, ratio <= size.goal ? "met" : "MISSED", kRounds,
                    perRound);
    }

    // Posts: as fast as the console can queue them; the run waits for them to arrive until
    // none has for two seconds.
    std::vector<char> postBody(postBytes, 'p');
    const uint64_t before = echo->posts.load();
    int refused = 0;
    auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        if (console->PostMsg(7, 2, nullptr, nullptr, postBody.data(), static_cast<uint32_t>(postBody.size())) != 0) {
            ++refused;
        }
    }
    uint64_t arrived = 0;
    auto lastArrival = Clock::now();
    auto end = lastArrival;
    for (;;) {
        const uint64_t now = echo->posts.load() - before;
        if (now != arrived) {
            arrived = now;
            end = lastArrival = Clock::now();
        }
        if (arrived >= static_cast<uint64_t>(posts) || Clock::now() - lastArrival > std::chrono::seconds(2)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double postSeconds = std::chrono::duration<double>(end - start).count();
    // The rate before the TLS adapter, with 64-byte posts (a median of ten runs).
    constexpr double kEarlierPostsPerSecond = 390000;
    const double postRate = static_cast<double>(arrived) / postSeconds;
    std::printf("posts of %zu bytes: %.0f per second (%llu of %d arrived)", postBytes, postRate,
                static_cast<unsigned long long>(arrived), posts);
    if (postBytes == 64) {
        std::printf("; earlier %.0f per second, now %.2f of it", kEarlierPostsPerSecond,
                    postRate / kEarlierPostsPerSecond);
    }
    std::printf("\n");
    if (arrived < static_cast<uint64_t>(posts)) {
        std::printf("posts dropped: %llu (%d refused by PostMsg; the rest queued on a connection that its queue "
                    "limit closed)\n",
                    static_cast<unsigned long long>(posts - arrived), refused);
    }

    // Handshakes: new connections one after the other (each Connect makes its connection
    // the console's default one; the posts above went over the first).
    const int kHandshakes = 200;
    double centreHandshakeTotalUs = 0;
    for (int i = 0; i < kHandshakes && !failed; ++i) {
        uint64_t c = 0;
        NETHOSTID p;
        centreHandshakeTotalUs += MicrosPerCall(1, [&] {
            failed |= console->Connect(u"127.0.165.2", server->ListeningPort(), &p, &c) != 0;
        });
        console->Disconnect(c);
    }
    const double centreHandshakeUs = centreHandshakeTotalUs / kHandshakes;
    const double rawHandshakeUs = MicrosPerCall(kHandshakes, [&] { raw.Connect(); });
    if (failed) {
        std::fprintf(stderr, "a connect failed\n");
        return 1;
    }
    std::printf("handshake: centre Connect %.0f us (TCP, TLS 1.3 with both certificates, both hellos), raw TLS "
                "connect %.0f us\n",
                centreHandshakeUs, rawHandshakeUs);

    console->Stop();
    server->Stop();
    console->Release();
    server->Release();
    echo->Release();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
