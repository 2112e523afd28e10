/*
 * Simulates many agents by driving one TLS link per computer from a single io thread. Public
 * methods run on the caller's thread and hand work over with OnIo or asio::post, then wait on a
 * condition variable; link state changes on the io thread, so links need no locks of their own. A
 * link connects from its own source address, handshakes, sends a hello and counts as ready once
 * the service's hello comes back. From then on Read feeds bytes to Consume, which rebuilds frames
 * for OnFrame, while Send queues frames that Write puts out one at a time. Links must be added
 * before ConnectAll, and connected before CheckIns can succeed.
 */
#include "LinkPool.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

#include "FrameFormat.h"
#include "Identity.h"
#include "Json.h"
#include "TlsStream.h"

namespace agents_bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using hvkmc::FrameHeader;

namespace {
constexpr size_t kReadBytes = 16 * 1024;
// Sent as replyCapacity in the requests that Call makes.
constexpr uint32_t kReplyRoom = 8192;

int AcceptAnyCertificate(X509_STORE_CTX*, void*) { return 1; }
}  // namespace

struct Link;

// State shared by the links and the public methods. The counters are atomic because callers read
// them from their own threads while the io thread updates them.
struct LinkPool::Impl {
    asio::io_context io{1};
    // Keeps io.run() from returning while no socket or timer operation is outstanding.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;
    SSL_CTX* ctx = nullptr;
    tcp::endpoint service;
    uint32_t keepAliveMs;
    bool everyPeriod;
    std::vector<std::shared_ptr<Link>> links;
    asio::steady_timer ticker{io};
    std::atomic<uint64_t> keepAlivesSent{0};
    std::atomic<uint64_t> keepAlivesReceived{0};
    std::atomic<uint64_t> postsReceived{0};
    std::atomic<int64_t> lastPostNs{0};  // steady clock, since its epoch
    std::atomic<int> connected{0};
    std::atomic<int> everConnectedAndClosed{0};
    // One buffer serves all links: reads happen on the single io thread, and Consume copies what
    // it needs into the link before returning. Nothing may keep a pointer into it.
    std::vector<uint8_t> readBuffer = std::vector<uint8_t>(kReadBytes);

    // Runs f on the io thread and waits for it.
    template <typename F>
    void OnIo(F f)
    {
        // Must not be called from the io thread: it would wait for a handler that cannot start
        // until the wait ends. The references captured below stay valid because this frame does
        // not return before done is set.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        asio::post(io, [&] {
            f();
            std::lock_guard<std::mutex> lock(m);
            done = true;
            // Notified with the lock still held, so the waiter cannot wake, return and destroy cv
            // while this call is using it.
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }
    void Tick();
    // With a period of 30000 ms this gives 30000 when everyPeriod is set and 60000 otherwise.
    std::chrono::milliseconds Quiet() const
    {
        return std::chrono::milliseconds(everyPeriod ? keepAliveMs : 2 * keepAliveMs);
    }
};

// One simulated computer. State goes from Idle to Connecting to Ready, and to Closed through Fail;
// Connect may start again from Closed with a new TlsStream. Handlers hold a shared pointer to the
// link, so it outlives its outstanding operations.
struct Link : std::enable_shared_from_this<Link> {
    enum class State { Idle, Connecting, Ready, Closed };

    LinkPool::Impl& pool;
    LinkSpec spec;
    hvkmc::LocalIdentity identity;
    std::shared_ptr<hvkmc::TlsStream> tls;
    State state = State::Idle;
    std::function<void(bool)> onConnected;
    // Encoded frames waiting to go out. The front one is being written while writing is true and
    // must stay in place until that write completes.
    std::deque<std::string> out;
    bool writing = false;
    Clock::time_point lastWrite;
    uint8_t headerBuf[hvkmc::kHeaderBytes];
    size_t headerPart = 0;
    bool haveHeader = false;
    FrameHeader header;
    std::string payload;
    uint64_t nextSequence = 1;
    // Calls awaiting a reply, keyed by request sequence. An entry leaves through its reply in
    // OnFrame or through Fail, which reports it as failed.
    std::map<uint64_t, std::function<void(bool, const std::string&)>> pending;

    Link(LinkPool::Impl& p, LinkSpec s) : pool(p), spec(std::move(s)) {}

    // Runs on the io thread. done is called once: with true from OnFrame when the hello answer
    // arrives, or with false from Fail. Early errors call it before Connect returns, so the caller
    // must cope with that.
    void Connect(std::function<void(bool)> done)
    {
        onConnected = std::move(done);
        state = State::Connecting;
        tls = std::make_shared<hvkmc::TlsStream>(pool.io.get_executor(), pool.ctx);
        SSL* ssl = tls->NativeHandle();
        // The certificate and key go on this SSL object, not on the shared context, so that each
        // link presents its own identity.
        if (ssl == nullptr || SSL_use_certificate(ssl, identity.certificate.get()) != 1 ||
            SSL_use_PrivateKey(ssl, identity.key.get()) != 1) {
            Fail();
            return;
        }
        boost::system::error_code ec;
        // Opened by hand because the source address must be bound before connecting. Port 0 lets
        // the system pick a free local port.
        tls->Socket().open(tcp::v4(), ec);
        if (!ec) {
            tls->Socket().bind(tcp::endpoint(asio::ip::make_address_v4(spec.sourceAddress), 0), ec);
        }
        if (ec) {
            Fail();
            return;
        }
        auto self = shared_from_this();
        auto stream = tls;
        tls->Socket().async_connect(pool.service, [self, stream](const boost::system::error_code& e) {
            if (e || stream != self->tls) {
                self->Fail();
                return;
            }
            boost::system::error_code ignored;
            stream->Socket().set_option(tcp::no_delay(true), ignored);
            stream->AsyncHandshake(false, [self, stream](const boost::system::error_code& e2) {
                if (e2) {
                    self->Fail();
                    return;
                }
                const std::string name = hvkmc::EncodeHelloName(self->spec.name);
                FrameHeader h;
                h.kind = hvkmc::FRAME_HELLO;
                // The state is still Connecting here. Write accepts that, as it refuses only
                // Closed, and the link turns Ready when the service answers with its own hello.
                self->Send(h, name);
                self->Read(stream);
            });
        });
    }

    // The single way to Closed, for errors and for deliberate closing alike. Calling it again on a
    // closed link changes no counters and reports nothing twice.
    void Fail()
    {
        if (state == State::Ready) {
            --pool.connected;
            ++pool.everConnectedAndClosed;
        }
        // Noted before the state is overwritten, because onConnected is owed a result only if the
        // connect was still under way.
        const bool wasConnecting = state == State::Connecting;
        state = State::Closed;
        if (tls) {
            boost::system::error_code ignored;
            tls->Socket().close(ignored);
        }
        out.clear();
        writing = false;
        headerPart = 0;
        haveHeader = false;
        // Moved out before the callbacks run, so they never touch a map that is being walked. The
        // state is already Closed, so a Call made from one of them fails at once.
        auto calls = std::move(pending);
        pending.clear();
        for (auto& c : calls) {
            c.second(false, std::string());
        }
        if (wasConnecting && onConnected) {
            auto done = std::move(onConnected);
            onConnected = nullptr;
            done(false);
        }
    }

    // Fills in the length from body, so callers leave it unset. Frames go out in the order of the
    // calls.
    void Send(const FrameHeader& in, const std::string& body)
    {
        FrameHeader h = in;
        h.length = static_cast<uint32_t>(body.size());
        std::string frame(hvkmc::kHeaderBytes, '\0');
        hvkmc::EncodeHeader(h, reinterpret_cast<uint8_t*>(frame.data()));
        frame += body;
        out.push_back(std::move(frame));
        // Taken when the frame is queued, not when it is written. Any frame counts, so ordinary
        // traffic postpones the next keep-alive.
        lastWrite = Clock::now();
        if (!writing) {
            Write();
        }
    }

    // Writes the front frame and calls itself on completion until the queue is empty. Only one
    // write runs at a time, which keeps frames from mixing on the stream.
    void Write()
    {
        if (out.empty() || state == State::Closed) {
            writing = false;
            return;
        }
        writing = true;
        auto self = shared_from_this();
        auto stream = tls;
        // The buffer points into out.front(). Send may append meanwhile, since push_back on a
        // deque leaves references to existing elements valid.
        stream->AsyncWrite({asio::buffer(out.front())}, [self, stream](const boost::system::error_code& e) {
            // A completion from an earlier connection: Connect has since replaced tls, and the
            // queue now belongs to the new stream.
            if (stream != self->tls) {
                return;
            }
            if (e) {
                self->Fail();
                return;
            }
            // Fail may have emptied the queue while this write was under way.
            if (!self->out.empty()) {
                self->out.pop_front();
            }
            self->Write();
        });
    }

    void Read(const std::shared_ptr<hvkmc::TlsStream>& stream)
    {
        // Reads until nothing more is available before waiting on the socket, because OpenSSL may
        // already hold decrypted bytes that would not make the socket readable again.
        for (;;) {
            // Checked on each pass, since a callback run by Consume may have closed the link.
            if (stream != tls || state == State::Closed) {
                return;
            }
            boost::system::error_code ec;
            const size_t n = stream->ReadSome(pool.readBuffer.data(), pool.readBuffer.size(), ec);
            if (ec) {
                Fail();
                return;
            }
            if (n == 0) {
                auto self = shared_from_this();
                stream->AsyncWaitReadable([self, stream](const boost::system::error_code& e) {
                    if (stream != self->tls) {
                        return;
                    }
                    if (e) {
                        self->Fail();
                        return;
                    }
                    self->Read(stream);
                });
                return;
            }
            if (!Consume(pool.readBuffer.data(), n)) {
                Fail();
                return;
            }
        }
    }

    // Takes any split of the byte stream: a piece may end inside a header or a payload, or hold
    // several frames. Progress is kept in headerPart, haveHeader and payload between calls. False
    // means the header was rejected, and Read then closes the link.
    bool Consume(const uint8_t* data, size_t n)
    {
        while (n > 0 || (haveHeader && payload.size() == header.length)) {
            if (!haveHeader) {
                const size_t take = std::min(n, hvkmc::kHeaderBytes - headerPart);
                std::memcpy(headerBuf + headerPart, data, take);
                headerPart += take;
                data += take;
                n -= take;
                if (headerPart < hvkmc::kHeaderBytes) {
                    return true;
                }
                headerPart = 0;
                if (hvkmc::DecodeHeader(headerBuf, hvkmc::kDefaultMaxPayload, header) != hvkmc::HeaderCheck::Ok) {
                    return false;
                }
                haveHeader = true;
                payload.clear();
            }
            // Never takes bytes of the next frame. For a length of 10 arriving as 4 bytes and then
            // 16, it takes 4, then 6, and the other 10 start a new header. A length of 0 takes
            // nothing and completes the frame at once.
            const size_t take = std::min<size_t>(n, header.length - payload.size());
            payload.append(reinterpret_cast<const char*>(data), take);
            data += take;
            n -= take;
            if (payload.size() < header.length) {
                return true;
            }
            haveHeader = false;
            OnFrame();
            // The rest of the data belongs to a closed link and is dropped. True is right here, as
            // Fail has already run.
            if (state == State::Closed) {
                return true;
            }
        }
        return true;
    }

    void OnFrame()
    {
        switch (header.kind) {
        case hvkmc::FRAME_HELLO:
            // A further hello on a ready link is ignored, so connected is not counted twice.
            if (state == State::Connecting) {
                state = State::Ready;
                ++pool.connected;
                if (onConnected) {
                    auto done = std::move(onConnected);
                    onConnected = nullptr;
                    done(true);
                }
            }
            break;
        case hvkmc::FRAME_KEEPALIVE:
            ++pool.keepAlivesReceived;
            break;
        case hvkmc::FRAME_POST:
            // Stored before the counter goes up, so a caller who sees the new count also gets a
            // time at least as late as that post.
            pool.lastPostNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                                  .count();
            ++pool.postsReceived;
            break;
        case hvkmc::FRAME_REPLY: {
            auto it = pending.find(header.sequence);
            if (it != pending.end()) {
                // Taken out of the map before it is called, so the callback may start another
                // Call. A reply with an unknown or already answered sequence is ignored.
                auto done = std::move(it->second);
                pending.erase(it);
                done(true, payload);
            }
            break;
        }
        case hvkmc::FRAME_REQUEST: {
            FrameHeader h;
            h.kind = hvkmc::FRAME_REPLY;
            h.flags = hvkmc::kReplyFlagNoReply;
            // The request's sequence, module and type are echoed so that the service can match
            // this empty answer to it.
            h.sequence = header.sequence;
            h.module = header.module;
            h.type = header.type;
            Send(h, std::string());
            break;
        }
        default:
            break;
        }
    }

    // Runs on the io thread. done gets true with the reply payload, or false with an empty string;
    // on a link that is not Ready that happens before Call returns.
    void Call(uint32_t type, const std::u16string& text, std::function<void(bool, const std::string&)> done)
    {
        if (state != State::Ready) {
            done(false, std::string());
            return;
        }
        FrameHeader h;
        h.kind = hvkmc::FRAME_REQUEST;
        h.sequence = nextSequence++;
        h.module = 5;
        h.type = type;
        h.replyCapacity = kReplyRoom;
        // Registered before sending, so that a reply or a Fail finds it.
        pending[h.sequence] = std::move(done);
        // The UTF-16 units go out as raw bytes in host order, two per unit: 5 units make a 10-byte
        // payload.
        Send(h, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    }
};

// Sends a keep-alive on ready links that have been quiet long enough, then rearms the timer. The
// interval is a quarter of the period plus 1 ms, capped at 100 ms: a period of 200 gives 51, a
// period of 1000 gives 100.
void LinkPool::Impl::Tick()
{
    const auto now = Clock::now();
    const auto quiet = Quiet();
    for (auto& link : links) {
        if (link->state == Link::State::Ready && now - link->lastWrite >= quiet) {
            FrameHeader h;
            h.kind = hvkmc::FRAME_KEEPALIVE;
            link->Send(h, std::string());
            ++keepAlivesSent;
        }
    }
    // Fine enough that spread keep-alives stay spread (a coarse tick sends them in bursts).
    ticker.expires_after(std::chrono::milliseconds(std::min<uint32_t>(100, keepAliveMs / 4 + 1)));
    ticker.async_wait([this](const boost::system::error_code& e) {
        if (!e) {
            Tick();
        }
    });
}

LinkPool::LinkPool(std::string serviceAddress, uint16_t servicePort, uint32_t keepAliveMs, bool everyPeriod)
    : m(new Impl)
{
    m->service = tcp::endpoint(asio::ip::make_address_v4(serviceAddress), servicePort);
    m->keepAliveMs = keepAliveMs;
    m->everyPeriod = everyPeriod;
    m->ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(m->ctx, TLS1_3_VERSION);
    SSL_CTX_set_verify(m->ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(m->ctx, AcceptAnyCertificate, nullptr);
    SSL_CTX_set_session_cache_mode(m->ctx, SSL_SESS_CACHE_OFF);
    // The thread must be running before the OnIo below, which would otherwise wait forever. That
    // first Tick starts the timer chain.
    m->thread = std::thread([this] { m->io.run(); });
    m->OnIo([this] { m->Tick(); });
}

LinkPool::~LinkPool()
{
    // Links are closed on the io thread, where their handlers run. Only after the join can no
    // handler run any more, which is why the links and the context are released last.
    m->OnIo([this] {
        m->ticker.cancel();
        for (auto& link : m->links) {
            link->Fail();
        }
    });
    m->work.reset();
    m->io.stop();
    m->thread.join();
    m->links.clear();
    SSL_CTX_free(m->ctx);
}

// All or nothing: links are collected in made and join the pool only when every identity has
// loaded. They stay Idle until ConnectAll.
bool LinkPool::Add(const std::vector<LinkSpec>& specs, std::string& error)
{
    std::vector<std::shared_ptr<Link>> made;
    for (const auto& spec : specs) {
        auto link = std::make_shared<Link>(*m, spec);
        if (!hvkmc::LoadOrCreateIdentity(spec.identityFolder, link->identity, error)) {
            return false;
        }
        made.push_back(std::move(link));
    }
    // Inserted on the io thread because Tick walks the same vector there.
    m->OnIo([&] { m->links.insert(m->links.end(), made.begin(), made.end()); });
    return true;
}

int LinkPool::ConnectAll(int window, int timeoutSeconds)
{
    std::mutex lock;
    std::condition_variable cv;
    int finished = 0, failed = 0, total = 0;
    auto next = std::make_shared<size_t>(0);
    auto inFlight = std::make_shared<int>(0);
    std::vector<std::shared_ptr<Link>> todo;
    m->OnIo([&] {
        for (auto& link : m->links) {
            if (link->state != Link::State::Ready) {
                todo.push_back(link);
            }
        }
    });
    total = static_cast<int>(todo.size());
    std::function<void()> launch;
    // Runs on the io thread and tops up to window connects in flight. Each finished connect posts
    // it again, so a free place is refilled.
    launch = [&] {
        while (*inFlight < window && *next < todo.size()) {
            auto link = todo[(*next)++];
            ++*inFlight;
            link->Connect([&](bool ok) {
                --*inFlight;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ++finished;
                    failed += ok ? 0 : 1;
                }
                cv.notify_all();
                // Posted rather than called, because this callback can run inside Connect, within
                // launch's own loop; a row of immediate failures would otherwise nest ever deeper.
                asio::post(m->io, [&] { launch(); });
            });
        }
    };
    asio::post(m->io, [&] { launch(); });
    std::unique_lock<std::mutex> guard(lock);
    const bool all = cv.wait_for(guard, std::chrono::seconds(timeoutSeconds), [&] { return finished == total; });
    // On timeout, unfinished links count as failed: with 10 links, 7 finished and 2 of those
    // failed, the result is 2 + 3 = 5.
    const int result = all ? failed : failed + (total - finished);
    guard.unlock();
    if (!all) {
        // Stop launching and close what still connects, before the locals go.
        m->OnIo([&] {
            *next = todo.size();
            for (auto& link : todo) {
                if (link->state == Link::State::Connecting) {
                    // Cleared first so that Fail does not report into a call that is already
                    // giving up.
                    link->onConnected = nullptr;
                    link->Fail();
                }
            }
        });
    }
    // Call-backs still posted refer to the locals: let them run first.
    m->OnIo([] {});
    // A second pass is needed: the last callback can wake the waiter before it posts launch, which
    // then lands behind the first empty task but ahead of this one.
    m->OnIo([] {});
    return result;
}

CheckInResult LinkPool::CheckIns(int rounds, int atOnce, int timeoutSeconds)
{
    CheckInResult result;
    std::mutex lock;
    std::condition_variable cv;
    const size_t n = m->links.size();
    // Check-ins are numbered through all rounds: with 3 links and 2 rounds, number 4 is link 1 in
    // the second round. With no links the total is 0 and the wait ends at once.
    const size_t total = n * static_cast<size_t>(rounds);
    size_t next = 0, finished = 0;
    bool stop = false;
    std::function<void()> launch;
    launch = [&] {
        // next - finished is the number in flight: with atOnce at 4, 6 started and 3 finished, one
        // more may start.
        while (!stop && next < total && next - finished < static_cast<size_t>(atOnce)) {
            const size_t i = next++;
            auto link = m->links[i % n];
            JsonValue request = JsonValue::object();
            request["hostId"] = JsonFromWide(link->spec.name);
            request["KVRv"] = 1;
            request["KVVersion"] = "13.0";
            request["KVHDID"] = "HD-" + std::to_string(link->spec.index);
            if (i < n) {
                // The first check-in after a connect is an agent's full one: its name, its
                // hardware (which the service replaces on every such check-in) and a request
                // for its address, the name and hardware as registered.
                request["ComputerName"] = "SIM" + std::to_string(link->spec.index);
                request["MemorySize"] = "8.00G";
                request["CPUs"] = JsonValue::object({{"Bench CPU  3.00 GHz", 4}});
                request["GetIp"] = true;
            }
            const auto start = Clock::now();
            link->Call(18, JsonDump(request), [&, i, start](bool ok, const std::string& reply) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                uint64_t code = ok ? 0 : 1;
                JsonValue answer;
                // Delivery is not enough: a reply that does not parse, or that carries a nonzero
                // ErrorCode, counts as a failure too.
                if (ok && (!JsonParseBytes(answer, reply.data(), reply.size()) ||
                           (JsonMemberUInt64(answer, u"ErrorCode", code), code != 0))) {
                    ok = false;
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ++finished;
                    (i < n ? result.firstMs : result.laterMs).push_back(ms);
                    result.failed += ok ? 0 : 1;
                }
                cv.notify_all();
                asio::post(m->io, [&] { launch(); });
            });
        }
    };
    asio::post(m->io, [&] { launch(); });
    std::unique_lock<std::mutex> guard(lock);
    if (!cv.wait_for(guard, std::chrono::seconds(timeoutSeconds), [&] { return finished == next && next == total; })) {
        result.failed += static_cast<int>(total - finished);
    }
    guard.unlock();
    m->OnIo([&] {
        // Set on the io thread, so launches posted by the callbacks below start nothing new.
        stop = true;
        // Calls still waiting would report into the locals: fail them now by closing.
        if (finished != next) {
            for (auto& link : m->links) {
                if (!link->pending.empty()) {
                    link->Fail();
                }
            }
        }
    });
    // Lets launches posted up to now run while the locals they refer to still exist.
    m->OnIo([] {});
    return result;
}

int LinkPool::Connected() const { return m->connected.load(); }

// Polls the count of ready links every 50 ms. It also returns true when none was ever connected,
// and it does not look at links still connecting.
bool LinkPool::WaitAllClosed(int timeoutSeconds)
{
    const auto until = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (Clock::now() < until) {
        if (m->connected.load() == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::chrono::milliseconds LinkPool::KeepAliveQuiet() const { return m->Quiet(); }

void LinkPool::SpreadKeepAlives()
{
    m->OnIo([this] {
        const auto now = Clock::now();
        const auto quiet = std::chrono::duration_cast<Clock::duration>(m->Quiet());
        const size_t n = m->links.size();
        for (size_t i = 0; i < n; ++i) {
            // With a quiet time of 60 s and 4 links, the last writes move to 0, 15, 30 and 45 s
            // ago, so keep-alives fall due in 60, 45, 30 and 15 s. The minimum below keeps an
            // older write time, so no link is put off. With no links the loop never divides.
            const auto spread = now - quiet * static_cast<int64_t>(i) / static_cast<int64_t>(n);
            m->links[i]->lastWrite = std::min(m->links[i]->lastWrite, spread);
        }
    });
}

uint64_t LinkPool::KeepAlivesSent() const { return m->keepAlivesSent.load(); }
uint64_t LinkPool::KeepAlivesReceived() const { return m->keepAlivesReceived.load(); }

uint64_t LinkPool::PostsReceived() const { return m->postsReceived.load(); }

// Before the first post this is the clock's epoch, so check PostsReceived first.
std::chrono::steady_clock::time_point LinkPool::LastPostAt() const
{
    return Clock::time_point(std::chrono::nanoseconds(m->lastPostNs.load()));
}

}  // namespace agents_bench
