// Prints, from one run on loopback:
//   - the synchronous round trip through the message centre (a console centre calling a
//     server centre's handler over TCP),
//   - the round trip of a raw Boost.Asio echo (an asynchronous echo server on its own
//     thread, a client with blocking write and read) with the same payload,
//   - their ratio (the goal is at most 1.5); the two are measured in alternating rounds and
//     their medians compared, so that both see the same load of the computer,
//   - the rate of one-way posts from the console to the server's handler.
// Usage: bench_msgcenter [round trips, default 20000] [posts, default 200000] [payload bytes, default 64]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "MsgCenter.h"

namespace asio = boost::asio;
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

struct EchoSession : std::enable_shared_from_this<EchoSession> {
    explicit EchoSession(tcp::socket s) : socket(std::move(s)) {}
    void Read()
    {
        auto self = shared_from_this();
        socket.async_read_some(asio::buffer(data), [self](boost::system::error_code ec, size_t n) {
            if (!ec) self->Write(n);
        });
    }
    void Write(size_t n)
    {
        auto self = shared_from_this();
        asio::async_write(socket, asio::buffer(data, n), [self](boost::system::error_code ec, size_t) {
            if (!ec) self->Read();
        });
    }
    tcp::socket socket;
    char data[65536];
};

// The raw echo keeps its server and client for the whole run, so that its rounds can
// alternate with the centre's and both see the same load of the computer.
class RawEcho {
public:
    explicit RawEcho(size_t payload)
        : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          m_client(m_clientIo),
          m_out(payload, 'r'),
          m_in(payload)
    {
        m_acceptor.async_accept([](boost::system::error_code ec, tcp::socket s) {
            if (!ec) {
                s.set_option(tcp::no_delay(true));
                std::make_shared<EchoSession>(std::move(s))->Read();
            }
        });
        m_server = std::thread([this] { m_io.run(); });
        m_client.connect(m_acceptor.local_endpoint());
        m_client.set_option(tcp::no_delay(true));
    }
    ~RawEcho()
    {
        boost::system::error_code ec;
        m_client.close(ec);
        m_io.stop();
        m_server.join();
    }
    void RoundTrip()
    {
        asio::write(m_client, asio::buffer(m_out));
        asio::read(m_client, asio::buffer(m_in));
    }

private:
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_server;
    asio::io_context m_clientIo;
    tcp::socket m_client;
    std::vector<char> m_out, m_in;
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
    s.listenAddress = "127.0.0.1";
    s.listenPort = 0;
    s.dataFolder = folder;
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
    const size_t payload = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 64;

    char tmpl[] = "/tmp/hvk-mc-bench-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    auto* server = MakeCentre(hvkmc::CenterRole::Server, true, folder + "/server");
    auto* console = MakeCentre(hvkmc::CenterRole::Console, false, folder + "/console");
    auto* echo = new Echo();
    server->RegisterFuncLocal(echo);
    NETHOSTID peer;
    uint64_t conn = 0;
    if (console->Connect(u"127.0.0.1", server->ListeningPort(), &peer, &conn) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    std::vector<char> out(payload, 'm'), in(payload);
    auto call = [&] {
        uint32_t replyBytes = static_cast<uint32_t>(in.size());
        return console->SendSyncMsgTo(7, 1, conn, out.data(), static_cast<uint32_t>(out.size()), in.data(),
                                      &replyBytes, 30);
    };
    RawEcho raw(payload);
    for (int i = 0; i < 1000; ++i) {  // warm-up
        call();
        raw.RoundTrip();
    }
    // Rounds alternate between the two, and the medians are compared.
    const int kRounds = 7;
    const int perRound = std::max(1, rounds / kRounds);
    std::vector<double> centreRounds, rawRounds;
    bool failed = false;
    for (int r = 0; r < kRounds; ++r) {
        centreRounds.push_back(MicrosPerCall(perRound, [&] { failed |= call() != 0; }));
        rawRounds.push_back(MicrosPerCall(perRound, [&] { raw.RoundTrip(); }));
    }
    if (failed) {
        std::fprintf(stderr, "a call failed\n");
        return 1;
    }
    const double centreUs = Median(centreRounds);
    const double rawUs = Median(rawRounds);

    const uint64_t before = echo->posts.load();
    auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        console->PostMsg(7, 2, nullptr, nullptr, out.data(), static_cast<uint32_t>(out.size()));
    }
    while (echo->posts.load() - before < static_cast<uint64_t>(posts)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double postSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::printf("payload bytes                 %zu\n", payload);
    std::printf("message centre round trip     %.1f us (median of %d rounds of %d calls)\n", centreUs, kRounds,
                perRound);
    std::printf("raw Boost.Asio echo round trip %.1f us (same rounds, alternating)\n", rawUs);
    std::printf("ratio centre / raw            %.2f (goal <= 1.5)\n", centreUs / rawUs);
    std::printf("posts                         %.0f per second (%d posts)\n", posts / postSeconds, posts);

    console->Stop();
    server->Stop();
    console->Release();
    server->Release();
    echo->Release();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
