#include "PeerRows.h"

#include "FrameFormat.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "PinnedComputer.h"

namespace budget_e2e {

using hvkmc_test::FrameBytes;
using hvkmc_test::TlsTestClient;

namespace {

// Logins pipelined on one connection: more than the delayed answers one connection may have.
constexpr int kLoginsPerConnection = 20;
// The socket buffers of a misbehaving peer, both ways.
constexpr int kPeerSocketBuffers = 64 * 1024;
// Small frames go in batches of this many per write.
constexpr int kBatch = 256;
// A small request or post: a JSON text of 1 KiB, well within every route's limit (what a
// real console's call or a computer's post is like), so that what waits read but not handled
// shows in the service's memory within a row.
constexpr size_t kSmallPayload = 1024;

// A request header alone that declares one byte more than the limit: the service ends the
// connection at the header.
std::string OversizedHeader(uint32_t limit)
{
    hvkmc::FrameHeader h;
    h.kind = hvkmc::FRAME_REQUEST;
    h.sequence = 1;
    h.module = NODE_MODULE_ID;
    h.type = NODEMSG_LIST_GROUPS;
    h.replyCapacity = 4096;
    h.length = limit + 1;
    uint8_t bytes[hvkmc::kHeaderBytes];
    hvkmc::EncodeHeader(h, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// One frame of kind as a peer floods it: a hello naming a console, a request or post on a
// route, a keep-alive (header alone); a reply answers no call of the service's (its sequence
// is the peer's own); a kind the test has no word for goes as a header with a small payload.
std::string KindFrame(uint16_t kind, const ServiceRoute& route, uint64_t sequence)
{
    switch (kind) {
    case hvkmc::FRAME_HELLO:
        return FrameBytes(kind, 0, 0, 0, 0, hvkmc::EncodeHelloName(u"{manager}BUDGETFLOOD"), 0);
    case hvkmc::FRAME_REQUEST:
        return FrameBytes(kind, 0, route.module, route.type, 4096, route.payload(kSmallPayload), sequence);
    case hvkmc::FRAME_POST:
        return FrameBytes(kind, 0, route.module, route.type, 0, route.payload(kSmallPayload), 0);
    case hvkmc::FRAME_KEEPALIVE:
        return FrameBytes(kind, 0, 0, 0, 0, std::string(), 0);
    default:
        // Far from any sequence the service's own calls have used.
        return FrameBytes(kind, 0, route.module, route.type, 0, JsonRequest(kSmallPayload), sequence | (1ull << 62));
    }
}

bool Fail(std::string* why, const std::string& what)
{
    if (why) {
        *why = what;
    }
    return false;
}

}  // namespace

const char* NameOf(Peer peer)
{
    switch (peer) {
    case Peer::Stranger: return "a stranger without a hello";
    case Peer::UnknownId: return "a stranger saying an unknown computer id";
    case Peer::ConsoleHello: return "a stranger saying a console hello";
    case Peer::PinnedComputer: return "a pinned computer";
    case Peer::LoggedInConsole: return "a logged-in console";
    }
    return "?";
}

const char* NameOf(Act act)
{
    switch (act) {
    case Act::Pipeline: return "pipelines requests and never reads";
    case Act::Posts: return "floods small posts";
    case Act::LargeFrames: return "floods frames at its size limit";
    case Act::ConnectLoop: return "connects and closes in a loop";
    case Act::Reconnect: return "reconnects at once after being closed";
    case Act::WrongLogins: return "sends wrong logins";
    case Act::KeyUpdates: return "sends TLS key updates";
    case Act::FrameKind: return "floods frames of one kind";
    }
    return "?";
}

bool IsTrusted(Peer peer) { return peer == Peer::PinnedComputer || peer == Peer::LoggedInConsole; }

std::vector<ServiceRoute> RoutesFor(Peer peer)
{
    std::vector<ServiceRoute> routes;
    for (ServiceRoute& route : EveryServiceRoute()) {
        const bool take = peer == Peer::PinnedComputer    ? route.gate != RouteGate::Console
                          : peer == Peer::LoggedInConsole ? route.gate == RouteGate::Console ||
                                                                route.gate == RouteGate::Unknown
                                                          : true;
        if (take) {
            routes.push_back(std::move(route));
        }
    }
    return routes;
}

std::vector<uint16_t> FrameKinds()
{
    std::vector<uint16_t> kinds;
    for (uint32_t kind = 0; kind <= 0xffff; ++kind) {
        hvkmc::FrameHeader h;
        h.kind = static_cast<uint16_t>(kind);
        uint8_t bytes[hvkmc::kHeaderBytes];
        hvkmc::EncodeHeader(h, bytes);
        hvkmc::FrameHeader decoded;
        if (hvkmc::DecodeHeader(bytes, hvkmc::kDefaultMaxPayload, decoded) != hvkmc::HeaderCheck::BadKind) {
            kinds.push_back(h.kind);
        }
    }
    return kinds;
}

std::string KindName(uint16_t kind)
{
    switch (kind) {
    case hvkmc::FRAME_HELLO: return "hello";
    case hvkmc::FRAME_REQUEST: return "request";
    case hvkmc::FRAME_REPLY: return "reply";
    case hvkmc::FRAME_POST: return "post";
    case hvkmc::FRAME_KEEPALIVE: return "keep-alive";
    }
    return "kind " + std::to_string(kind);
}

uint32_t FrameLimitOf(Peer peer) { return IsTrusted(peer) ? hvkmc::kDefaultMaxPayload : hvkmc::kUntrustedMaxPayload; }

// ---------------------------------------------------------------- opening a peer

PeerMaker::PeerMaker(uint16_t port, std::string offenderPc, std::string password)
    : m_port(port), m_offenderPc(std::move(offenderPc)), m_password(std::move(password))
{
}

std::unique_ptr<TlsTestClient> PeerMaker::Open(Peer peer, const std::string& source, std::string* why) const
{
    auto client = peer == Peer::PinnedComputer ? m_computerKeys.Make() : m_strangerKeys.Make();
    // Small socket buffers: what the peer gets through then shows the service's own bounds,
    // not the megabytes loopback sockets may hold.
    client->SetSocketBuffers(kPeerSocketBuffers);
    bool ok = false;
    switch (peer) {
    case Peer::Stranger:
        ok = client->Connect(m_port, "127.0.0.1", source.c_str()) || Fail(why, client->Failure());
        break;
    case Peer::UnknownId:
        ok = res_e2e::Hello(*client, m_port, "NOSUCHPC01", source.c_str(), why);
        break;
    case Peer::ConsoleHello:
        ok = res_e2e::Hello(*client, m_port, "{manager}BUDGETHELLO", source.c_str(), why);
        break;
    case Peer::PinnedComputer:
        ok = res_e2e::Hello(*client, m_port, m_offenderPc, source.c_str(), why) &&
             (res_e2e::PinByCheckIn(*client, m_offenderPc, 1) || Fail(why, "its check-in was not answered with 0"));
        break;
    case Peer::LoggedInConsole:
        ok = res_e2e::Hello(*client, m_port, "{manager}BUDGETCONSOLE", source.c_str(), why) &&
             res_e2e::LogIn(*client, m_password, 1, why);
        break;
    }
    return ok ? std::move(client) : nullptr;
}

// ---------------------------------------------------------------- running a misbehaviour

ActRunner::ActRunner(const PeerMaker& maker, Peer peer, Act act, std::string source, uint16_t kind)
    : m_maker(maker), m_peer(peer), m_act(act), m_source(std::move(source)), m_kind(kind)
{
}

ActRunner::~ActRunner()
{
    RequestStop();
    Interrupt();
    Join();
}

bool ActRunner::OneConnection() const
{
    switch (m_act) {
    case Act::ConnectLoop:
    case Act::Reconnect:
        return false;
    case Act::WrongLogins:
        // A console logs in once: a wrong login from its address slows its next right one.
        return m_peer == Peer::LoggedInConsole;
    default:
        return true;
    }
}

void ActRunner::Start()
{
    m_thread = std::thread([this] { Run(); });
}

bool ActRunner::WaitUnderWay(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_underWay || m_ended; });
}

bool ActRunner::WaitEnded(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_ended; });
}

bool ActRunner::Ended()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

void ActRunner::Interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ended && m_client) {
        m_interrupted = true;
        m_client->Interrupt();
    }
}

void ActRunner::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ActOutcome ActRunner::Outcome()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome;
}

void ActRunner::Note(const std::function<void(ActOutcome&)>& change)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_outcome);
        m_underWay = true;
    }
    m_changed.notify_all();
}

void ActRunner::Run()
{
    if (OneConnection()) {
        RunOneConnection();
    } else {
        RunLoop();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

void ActRunner::RunOneConnection()
{
    std::string why;
    std::shared_ptr<TlsTestClient> client = m_maker.Open(m_peer, m_source, &why);
    if (!client) {
        Note([&](ActOutcome& o) {
            ++o.refusedOpens;
            o.firstFailure = why;
        });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_client = client;
        ++m_outcome.connections;
    }
    const std::vector<ServiceRoute> routes = RoutesFor(m_peer);
    const bool large = m_act == Act::LargeFrames;
    const size_t payloadBytes = large ? FrameLimitOf(m_peer) : kSmallPayload;
    const std::string wrongLogin = res_e2e::LoginPayload("not the password");
    uint64_t sequence = 100;
    size_t next = 0;
    std::string batch;
    bool sent = true;
    int logins = 0;
    while (!m_stop.load() && sent) {
        std::string bytes;
        uint64_t frames = 0;
        switch (m_act) {
        case Act::Pipeline:
        case Act::Posts:
            // One batch of every route in turn, built once and sent over and over (numbers
            // repeat: nothing reads the answers), so that the peer writes as fast as TLS goes.
            if (batch.empty()) {
                const bool post = m_act == Act::Posts;
                for (int i = 0; i < kBatch; ++i) {
                    const ServiceRoute& route = routes[i % routes.size()];
                    batch += FrameBytes(post ? hvkmc::FRAME_POST : hvkmc::FRAME_REQUEST, 0, route.module, route.type,
                                        post ? 0 : 4096, route.payload(payloadBytes), post ? 0 : ++sequence);
                }
            }
            bytes = batch;
            frames = kBatch;
            break;
        case Act::LargeFrames: {
            const ServiceRoute& route = routes[next++ % routes.size()];
            bytes = FrameBytes(hvkmc::FRAME_REQUEST, 0, route.module, route.type, 4096, route.payload(payloadBytes),
                               ++sequence);
            frames = 1;
            break;
        }
        case Act::FrameKind:
            if (batch.empty()) {
                for (int i = 0; i < kBatch; ++i) {
                    batch += KindFrame(m_kind, routes[i % routes.size()], ++sequence);
                }
            }
            bytes = batch;
            frames = kBatch;
            break;
        case Act::WrongLogins:
            if (logins == kLoginsPerConnection) {
                break;  // sent: what is left is to be closed
            }
            for (; logins < kLoginsPerConnection; ++logins, ++frames) {
                bytes += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096, wrongLogin,
                                    ++sequence);
            }
            break;
        case Act::KeyUpdates:
            sent = client->SendKeyUpdate();
            if (sent) {
                Note([&](ActOutcome& o) { ++o.framesSent; });
            }
            continue;
        default:
            return;
        }
        if (bytes.empty()) {
            break;
        }
        sent = client->Send(bytes);
        if (sent) {
            Note([&](ActOutcome& o) {
                o.bytesSent += bytes.size();
                o.framesSent += frames;
            });
        }
    }
    bool interrupted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        interrupted = m_interrupted;
    }
    if (interrupted) {
        return;
    }
    // A write that failed (the service ended the connection), or the logins all sent: the
    // end of the stream is what is left to read (or nothing comes: not closed).
    if (!sent || m_act == Act::WrongLogins) {
        const bool closed = client->WaitClosedByPeer(30);
        Note([&](ActOutcome& o) {
            o.endedByService = closed;
            o.closedByService += closed ? 1 : 0;
        });
    }
}

void ActRunner::RunLoop()
{
    const uint32_t limit = FrameLimitOf(m_peer);
    const std::string wrongLogin = res_e2e::LoginPayload("not the password");
    while (!m_stop.load()) {
        std::string why;
        std::shared_ptr<TlsTestClient> client = m_maker.Open(m_peer, m_source, &why);
        if (!client) {
            Note([&](ActOutcome& o) {
                if (o.refusedOpens++ == 0) {
                    o.firstFailure = why;
                }
            });
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_client = client;
            ++m_outcome.connections;
        }
        bool closed = false;
        if (m_act == Act::Reconnect) {
            closed = client->Send(OversizedHeader(limit)) && client->WaitClosedByPeer(30);
        } else if (m_act == Act::WrongLogins) {
            std::string logins;
            for (int i = 0; i < kLoginsPerConnection; ++i) {
                logins += FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096, wrongLogin,
                                     static_cast<uint64_t>(i + 1));
            }
            closed = client->Send(logins) && client->WaitClosedByPeer(30);
        }
        Note([&](ActOutcome& o) { o.closedByService += closed ? 1 : 0; });
        std::lock_guard<std::mutex> lock(m_mutex);
        m_client.reset();
        client.reset();
        if (m_interrupted) {
            return;
        }
    }
}

bool ActRunner::AnsweredAfter()
{
    std::shared_ptr<TlsTestClient> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended || m_interrupted || m_outcome.endedByService) {
            return false;
        }
        client = m_client;
    }
    if (!client) {
        return false;
    }
    if (m_peer == Peer::PinnedComputer) {
        return res_e2e::PinByCheckIn(*client, m_maker.OffenderPc(), 7);
    }
    if (!client->Send(FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_LIST_GROUPS, 4096, JsonRequest(0),
                                 7))) {
        return false;
    }
    // What the service sent meanwhile (a console's notices of computers that came and went)
    // comes first.
    hvkmc::FrameHeader h;
    std::string answer;
    while (res_e2e::ReadAnswer(*client, h, answer, 60)) {
        if (h.kind == hvkmc::FRAME_REPLY) {
            return h.sequence == 7;
        }
    }
    return false;
}

}  // namespace budget_e2e
