#include "MsgCenter.h"
#include "hvkos/Descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "Identity.h"
#include "KstString.h"
#include "ListenQueue.h"
#include "PeerLines.h"
#include "RefusalLog.h"
#include "ReplyContext.h"
#include "ServedConnection.h"
#include "TlsContext.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/HostNames.h"

namespace hvkmc {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Connection ids are unique in the process, also across several centres in one test.
std::atomic<uint64_t> g_nextConnectionId{1};

// One io thread: the socket work is light (handlers run on the pool), and a single thread
// avoids handing each completion over to a second one.
constexpr int kIoThreads = 1;
constexpr int kConnectMs = 15000;
constexpr int kRetryMs = 500;
constexpr int kCloseWaitMs = 5000;
// Connections taken off the listen queue at one go before other io work gets its turn, and the
// wait before the listener is tried again after it failed (out of descriptors).
constexpr int kAcceptBatch = 64;
constexpr int kAcceptRetryMs = 50;
// How often the accept looks whether held connections may start (the rate sweep does too).
constexpr int kHeldLookMs = 20;
// Answers held back by a handler (a throttled login) that one source address may have
// waiting at once; a connection past it is closed (see Connection::SendLater for one
// connection's own bound).
constexpr uint32_t kDelayedRepliesPerSource = 16;
// Threads of this process's own work (its outgoing connections, local calls, background
// connects): what they run is started by this process, not by its peers.
constexpr size_t kOwnThreads = 256;

// Threads of the posts and call-backs of peers' connections.
size_t EventThreads(size_t handlerThreads) { return std::max<size_t>(4, handlerThreads / 4); }
// What a join candidate may send: an agent's join (module 5 type 7).
constexpr uint32_t kJoinModule = 5;
constexpr uint32_t kJoinType = 7;

std::u16string PeerText(const NETHOSTID* peer)
{
    if (!peer) {
        return std::u16string();
    }
    size_t n = 0;
    while (n < 40 && peer->id[n] != 0) {
        ++n;
    }
    return std::u16string(peer->id, n);
}

void FillPeer(NETHOSTID* out, const std::u16string& name)
{
    if (!out) {
        return;
    }
    std::memset(out, 0, sizeof *out);
    size_t n = std::min<size_t>(name.size(), 39);
    std::memcpy(out->id, name.data(), n * sizeof(char16_t));
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) {
            return false;
        }
    }
    return true;
}

// The handler's reply room is not touched before the handler runs (its pages are committed
// only as the handler writes), except for a short sentinel at its start that changes with
// every call: "the handler wrote nothing" (the length as it was and the sentinel intact)
// can so be told from "the handler wrote its whole capacity", even when what it wrote is
// zeros, such as a 4-byte refusal.
constexpr size_t kSentinelBytes = 16;

uint8_t PatternByte(uint64_t seed, size_t i)
{
    uint64_t x = seed + 0x9e3779b97f4a7c15ULL * (i / 8 + 1);
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 29;
    return static_cast<uint8_t>(x >> (8 * (i % 8)));
}

void FillPattern(uint8_t* p, size_t n, uint64_t seed)
{
    for (size_t i = 0; i < n; ++i) {
        p[i] = PatternByte(seed, i);
    }
}

bool StillPattern(const uint8_t* p, size_t n, uint64_t seed)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != PatternByte(seed, i)) {
            return false;
        }
    }
    return true;
}

// Waits on a condition with an optional limit (0 seconds: no limit). A short spin first,
// because most replies on loopback arrive within microseconds and a sleep costs more.
template <class Done>
bool WaitFor(std::mutex& m, std::condition_variable& cv, uint32_t timeoutSeconds, Done done)
{
    auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (std::chrono::steady_clock::now() < spinUntil) {
        if (done()) {
            return true;
        }
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(m);
    if (timeoutSeconds == 0) {
        cv.wait(lock, done);
        return true;
    }
    return cv.wait_for(lock, std::chrono::seconds(timeoutSeconds), done);
}

// Runs the io of a centre until it stops. After work that came close behind the thread's
// last sleep (a busy link: the next frame or reply follows within microseconds, and waking
// a sleeping thread costs more than a loopback round trip, far more on a loaded machine)
// the thread looks for more a little while before it sleeps. After an event that came
// alone, after a long sleep (a keep-alive or a deadline of one of thousands of idle
// connections), it sleeps in the reactor at once: looking after each of those would cost
// the idle process a share of a core.
void RunIo(asio::io_context& io)
{
    constexpr auto kLookMicros = std::chrono::microseconds(50);
    constexpr auto kBusyGap = std::chrono::microseconds(200);
    for (;;) {
        const auto before = std::chrono::steady_clock::now();
        if (io.run_one() == 0) {
            return;
        }
        // Whatever else is ready runs now, without sleeping or spinning.
        while (io.poll() != 0) {
        }
        if (std::chrono::steady_clock::now() - before >= kBusyGap) {
            continue;
        }
        auto until = std::chrono::steady_clock::now() + kLookMicros;
        while (std::chrono::steady_clock::now() < until) {
            if (io.poll() != 0) {
                until = std::chrono::steady_clock::now() + kLookMicros;
            } else {
                std::this_thread::yield();
            }
        }
    }
}

// The address of the peer a handler is run for, asked only when a line is to be written:
// every line any module writes on the thread while the handler runs is about what that peer
// did, and is counted for its address (PeerLines.h), whichever service the handler belongs
// to. A peer that came to this side may send as many requests as it likes; one this side
// dialled (a console's or an agent's server) is vouched for by that choice, as for the
// stranger limits, and its lines are written as they are (empty address). c outlives the
// handler's run.
std::function<std::string()> ServedAddress(const std::shared_ptr<Connection>& c)
{
    if (c->Outgoing()) {
        return [] { return std::string(); };
    }
    const Connection* connection = c.get();
    return [connection] { return connection->RemoteIp(); };
}

}  // namespace

MsgCenter::MsgCenter()
    : m_pool(kOwnThreads),
      m_peerPool(CenterSettings().handlerThreads),
      m_peerEvents(EventThreads(CenterSettings().handlerThreads)),
      m_localQueue(std::make_shared<SerialQueue>(m_pool))
{
}

MsgCenter::~MsgCenter()
{
    Stop();
    m_localQueue->WaitIdle();
    std::map<uint32_t, HandlerEntry> handlers;
    std::vector<CallbackEntry> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handlers.swap(m_handlers);
        callbacks.swap(m_callbacks);
    }
    for (auto& h : handlers) {
        h.second.reg->Withdraw();
    }
    for (auto& c : callbacks) {
        c.reg->Withdraw();
    }
    // The pools' last tasks may still use this object's members.
    m_peerPool.Shutdown();
    m_peerEvents.Shutdown();
    m_pool.Shutdown();
}

bool MsgCenter::Initialised() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised;
}

std::shared_ptr<Connection> MsgCenter::MakeConnection(const std::shared_ptr<Engine>& e, uint64_t id, bool outgoing)
{
    ConnectionLimits limits;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        limits = LimitsLocked();
    }
    auto& owner = static_cast<ConnectionOwner&>(*this);
    if (outgoing) {
        return std::make_shared<Connection>(owner, e, m_pool, m_pool, id, true, limits);
    }
    auto c = std::make_shared<Connection>(owner, e, m_peerEvents, m_peerPool, id, false, limits);
    // Nothing vouches for it yet: its work runs within the strangers' share of the threads.
    c->Requests().SetStranger(true);
    c->Serial().SetStranger(true);
    return c;
}

void MsgCenter::EndThreads()
{
    m_peerPool.EndThreads(std::chrono::milliseconds(kCloseWaitMs));
    m_peerEvents.EndThreads(std::chrono::milliseconds(kCloseWaitMs));
    m_pool.EndThreads(std::chrono::milliseconds(kCloseWaitMs));
}

bool MsgCenter::OnPoolThread() const
{
    return m_pool.OnPoolThread() || m_peerPool.OnPoolThread() || m_peerEvents.OnPoolThread();
}

ConnectionLimits MsgCenter::LimitsLocked() const
{
    ConnectionLimits l;
    l.maxPayload = m_settings.maxPayload ? m_settings.maxPayload : kDefaultMaxPayload;
    l.helloMs = m_settings.helloMs;
    l.frameStallMs = m_settings.frameStallMs;
    l.frameMinBytesPerSecond = m_settings.frameMinBytesPerSecond;
    l.keepAliveMs = m_settings.keepAliveMs;
    l.requestsAtOnce = std::max<size_t>(1, m_settings.handlerThreads / 4);
    return l;
}

uint32_t MsgCenter::MaxPayload() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.maxPayload ? m_settings.maxPayload : kDefaultMaxPayload;
}

std::u16string MsgCenter::LocalName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localName;
}

uint64_t MsgCenter::ConnectionsExaminedByName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_examinedByName;
}

bool MsgCenter::ConnectionBacklog(uint64_t connection, uint32_t* frames, bool* readingStopped) const
{
    BacklogFigures figures;
    if (!ConnectionBacklog(connection, &figures)) {
        return false;
    }
    *frames = figures.frames;
    *readingStopped = figures.readingStopped;
    return true;
}

bool MsgCenter::ConnectionBacklog(uint64_t connection, BacklogFigures* figures) const
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        if (it == m_connections.end()) {
            return false;
        }
        c = it->second;
    }
    figures->frames = c->Backlog().Frames();
    figures->bytes = c->Backlog().Bytes();
    figures->answers = c->Backlog().AnswersWaiting();
    figures->answerBytes = c->Backlog().AnswerBytes();
    figures->heldApart = c->HeldApart();
    figures->heldApartBytes = c->HeldApartBytes();
    figures->readingStopped = c->ReadingStopped();
    return true;
}

uint16_t MsgCenter::ListeningPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine ? m_engine->listenPort : 0;
}

// ---------------------------------------------------------------- start and stop

RESULT64 MsgCenter::Init(const char16_t* configFile)
{
    try {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_initialised && m_engine) {
                return 0;  // already running: a second Init changes nothing
            }
        }
        std::string path = configFile ? ResolveConfigPath(std::u16string(configFile)) : std::string();
        CenterSettings settings;
        std::string error;
        if (!LoadCenterSettings(path, settings, error)) {
            WriteLog(u"[MsgCenter] configuration %S: %S\n", path.c_str(), error.c_str());
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        return InitLocked(settings);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::InitWithSettings(const CenterSettings& settings)
{
    try {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_initialised && m_engine) {
                return 0;
            }
        }
        return InitLocked(settings);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::InitLocked(const CenterSettings& settingsIn)
{
    CenterSettings settings = settingsIn;
    if (settings.maxPayload == 0) {
        settings.maxPayload = kDefaultMaxPayload;
    }
    std::u16string id = LoadOrCreateHostId(settings.dataFolder);
    if (id.empty()) {
        WriteLog(u"[MsgCenter] cannot keep the host id in %S\n", settings.dataFolder.c_str());
        return HVK_RAISE(KIND_FAILED);
    }
    // The identity is made or checked here, so that a process with an unusable key stops
    // at its start with one line that says why.
    const std::string identityFolder = IdentityFolderFor(settings);
    if (identityFolder.empty()) {
        WriteLog(u"[MsgCenter] cannot start: no folder can keep this process's key\n");
        return MakeResult(__LINE__, KIND_FAILED);
    }
    LocalIdentity identity;
    std::string error;
    std::shared_ptr<asio::ssl::context> tls;
    if (LoadOrCreateIdentity(identityFolder, identity, error)) {
        tls = MakeTlsContext(identity, error);
    }
    identity.key.reset();  // the TLS settings hold their own reference
    if (!tls) {
        WriteLog(u"[MsgCenter] cannot start: %S\n", error.c_str());
        return MakeResult(__LINE__, KIND_FAILED);
    }
    if (settings.role == CenterRole::Server) {
        // A service holds a connection for every peer and console: the soft limit of
        // descriptors goes up to what the system allows this process.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    rlimit files{};
    const rlim_t descriptors = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
    settings.descriptorReserve = std::max(settings.descriptorReserve, settings.fileDescriptorReserve);
    m_peerPool.SetMaxThreads(settings.handlerThreads);
    m_peerEvents.SetMaxThreads(EventThreads(settings.handlerThreads));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings = settings;
        m_localName = PeerNameFor(settings.role, id);
        m_identityFolder = identityFolder;
        m_tls = tls;
        m_admission.Configure(settings.role, m_localName, identity.fingerprint);
        AddressRateLimits rate;
        rate.ratePerSecond = settings.addressRatePerSecond;
        rate.burst = settings.addressBurst;
        m_rate.Configure(rate);
        StrangerHandshakes::Limits strangers;
        strangers.perSecond = settings.strangerHandshakesPerSecond;
        strangers.burst = 2 * settings.strangerHandshakesPerSecond;
        m_strangers.Configure(strangers);
        m_descriptorLimit = descriptors;
        m_initialised = true;
    }
    return StartEngineLocked();
}

RESULT64 MsgCenter::StartEngineLocked()
{
    CenterSettings s;
    std::shared_ptr<asio::ssl::context> tls;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_engine) {
            return 0;
        }
        s = m_settings;
        tls = m_tls;
    }
    auto e = std::make_shared<Engine>(tls);
    if (s.listen) {
        boost::system::error_code ec;
        auto address = asio::ip::make_address_v4(s.listenAddress, ec);
        auto acceptor = std::make_unique<tcp::acceptor>(e->io);
        if (!ec) acceptor->open(tcp::v4(), ec);
        if (!ec) hvkos::SetCloseOnExec(acceptor->native_handle());
        if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor->bind(tcp::endpoint(address, s.listenPort), ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        // Its queue is taken until it is empty (AcceptQueued): never a wait for the next one.
        if (!ec) acceptor->native_non_blocking(true, ec);
        if (ec) {
            WriteLog(u"[MsgCenter] cannot listen on %S:%u: %S\n", s.listenAddress.c_str(),
                     static_cast<unsigned>(s.listenPort), ec.message().c_str());
            return HVK_RAISE(KIND_FAILED);
        }
        e->listenPort = acceptor->local_endpoint(ec).port();
        e->acceptor = std::move(acceptor);
    }
    Engine* raw = e.get();
    for (int i = 0; i < kIoThreads; ++i) {
        e->threads.emplace_back([raw] {
            for (;;) {
                try {
                    RunIo(raw->io);
                    return;
                } catch (...) {
                }
            }
        });
    }
    std::u16string name;
    bool accept = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine = e;
        name = m_localName;
        accept = e->acceptor && !m_holdIncoming;
        e->accepting = accept;
    }
    if (e->acceptor) {
        if (accept) {
            StartAccept(e);
        }
        // Written while held too: the port is bound, and a peer that connects now waits
        // at the listener until the host opens it.
        WriteListenFile(e->listenPort);
    }
    WriteLog(u"[MsgCenter] started as %s (%S), listening on %S:%u\n", name.c_str(), RoleName(s.role),
             s.listen ? s.listenAddress.c_str() : "-", static_cast<unsigned>(e->listenPort));
    return 0;
}

void MsgCenter::WriteListenFile(uint16_t port)
{
    CenterSettings s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        s = m_settings;
    }
    std::string folder = s.dataFolder.empty() ? hvkos::ProductDataFolder() : s.dataFolder;
    if (folder.empty()) {
        return;
    }
    std::string file = folder + "/listen-" + RoleName(s.role) + ".txt";
    std::string tmp = file + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0600);
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        return;
    }
    std::fprintf(f, "%s:%u\n", s.listenAddress.c_str(), static_cast<unsigned>(port));
    std::fclose(f);
    std::rename(tmp.c_str(), file.c_str());
}

std::shared_ptr<Engine> MsgCenter::EnsureEngine(RESULT64& result)
{
    std::lock_guard<std::mutex> life(m_lifeMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) {
            result = HVK_RAISE(KIND_MC_NOT_STARTED);
            return nullptr;
        }
        if (m_engine) {
            result = 0;
            return m_engine;
        }
    }
    result = StartEngineLocked();
    if (result != 0) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine;
}

RESULT64 MsgCenter::HoldIncoming()
{
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_engine) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        m_holdIncoming = true;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::AcceptIncoming()
{
    try {
        std::shared_ptr<Engine> e;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holdIncoming = false;
            if (!m_engine || !m_engine->acceptor || m_engine->accepting) {
                return 0;
            }
            m_engine->accepting = true;
            e = m_engine;
        }
        // On the io threads, like every other use of the acceptor.
        asio::post(e->io, [this, e] {
            if (e->acceptor->is_open()) {
                StartAccept(e);
            }
        });
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

void MsgCenter::StartAccept(const std::shared_ptr<Engine>& e)
{
    e->acceptor->async_wait(tcp::acceptor::wait_read, [this, e](const boost::system::error_code& ec) {
        if (ec == asio::error::operation_aborted || !e->acceptor->is_open()) {
            return;
        }
        if (ec) {
            AcceptLater(e);
            return;
        }
        AcceptQueued(e);
    });
}

void MsgCenter::AcceptLater(const std::shared_ptr<Engine>& e)
{
    // Keep listening, a little later, without holding the io thread meanwhile.
    auto pause = std::make_shared<asio::steady_timer>(e->io, std::chrono::milliseconds(kAcceptRetryMs));
    pause->async_wait([this, e, pause](const boost::system::error_code& waited) {
        if (!waited && e->acceptor->is_open()) {
            StartAccept(e);
        }
    });
}

void MsgCenter::AcceptQueued(const std::shared_ptr<Engine>& e)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_engine != e) {
            return;  // stopped
        }
    }
    const int listener = e->acceptor->native_handle();
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        int descriptor = -1;
        int error = 0;
        std::string source;
        switch (TakeQueued(listener, descriptor, source, error)) {
        case Taken::Connection:
            Accepted(e, descriptor, source);
            break;
        case Taken::Skipped:
            break;
        case Taken::Empty: {
            // The held ones may have their turn by now (looked at once in a while: a flood wakes
            // the accept for every connection).
            const auto now = std::chrono::steady_clock::now();
            bool held;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                held = !m_held.empty();
            }
            if (held && now - m_heldLooked >= std::chrono::milliseconds(kHeldLookMs)) {
                m_heldLooked = now;
                ReleaseHeld(false);
            }
            StartAccept(e);
            return;
        }
        case Taken::Failed:
            AcceptLater(e);
            return;
        }
    }
    // More may be queued: the rest after the io work that waits meanwhile.
    asio::post(e->io, [this, e] {
        if (e->acceptor->is_open()) {
            AcceptQueued(e);
        }
    });
}

void MsgCenter::Accepted(const std::shared_ptr<Engine>& e, int descriptor, const std::string& source)
{
    // A peer that went already (a connect flood closes at once) costs nothing more.
    if (source.empty() || PeerGone(descriptor)) {
        ResetDescriptor(descriptor);
        return;
    }
    const uint64_t id = g_nextConnectionId.fetch_add(1);
    const Turn turn = TurnOf(id, source);
    if (turn != Turn::Start && !RoomToHold(source)) {
        // Refused before any handshake, and at once: its address's handshakes are spent
        // (counted there as a refusal) or the strangers' are, and every place to wait is taken.
        ResetDescriptor(descriptor);
        return;
    }
    auto c = MakeConnection(e, id, false);
    boost::system::error_code ec;
    c->Socket().assign(tcp::v4(), descriptor, ec);
    if (ec) {
        ResetDescriptor(descriptor);
        return;
    }
    if (turn == Turn::Start) {
        StartIncoming(c, source);
    } else if (!HoldForTurn(c, source, turn)) {
        c->Socket().set_option(tcp::socket::linger(true, 0), ec);
        c->Socket().close(ec);
    }
}

void MsgCenter::StartIncoming(const std::shared_ptr<Connection>& c, const std::string& source)
{
    boost::system::error_code ignored;
    std::shared_ptr<Connection> oldest;
    const bool room = MakeRoom(oldest);
    if (oldest) {
        oldest->Close();
    }
    if (!room || source.empty() || !HoldHelloSlot(c->Id(), source)) {
        c->Socket().close(ignored);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_engine) {
            c->Socket().close(ignored);
            return;  // stopped meanwhile
        }
        m_connections[c->Id()] = c;
        m_untrusted.Place(c->Id(), UntrustedKind::Greeting, source);
    }
    c->StartAccepted(source);
}

bool MsgCenter::IntoReserveLocked(uint64_t connections, uint32_t reserve) const
{
    return m_descriptorLimit != 0 && m_descriptorLimit != RLIM_INFINITY &&
           connections + reserve > static_cast<uint64_t>(m_descriptorLimit);
}

std::shared_ptr<Connection> MsgCenter::TakeOldestLocked(UntrustedKind kind, uint64_t except)
{
    // Ids are handed out as connections come: the first one still open is the oldest.
    for (uint64_t id : m_untrusted.Of(kind)) {
        if (id == except) {
            continue;
        }
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second->Closed()) {
            continue;  // going already
        }
        m_untrusted.Take(id);
        return it->second;
    }
    return nullptr;
}

std::shared_ptr<Connection> MsgCenter::TakeRoomLocked(uint64_t except, bool atFileBound)
{
    // A peer that said another hello and that nothing vouches for goes first: a computer
    // of a reconnect storm must not close the console that the administrator is logging in
    // with. Consoles that have not logged in go only past the consoles' share of the
    // reserve; a connection still in its handshake (it may be a console's) only when the
    // descriptors left are the process's own.
    if (auto c = TakeOldestLocked(UntrustedKind::Other, except)) {
        return c;
    }
    const uint32_t consoleReserve = m_settings.descriptorReserve - m_settings.fileDescriptorReserve;
    if (m_untrusted.Of(UntrustedKind::Console).size() > consoleReserve) {
        if (auto c = TakeOldestLocked(UntrustedKind::Console, except)) {
            return c;
        }
    }
    return atFileBound ? TakeOldestLocked(UntrustedKind::Greeting, except) : nullptr;
}

void MsgCenter::LogEvictionLocked(const Connection& evicted)
{
    if (++m_evictions % 1000 == 1) {
        WriteLog(u"[MsgCenter] %u connections, the descriptor limit less its reserve: the oldest one not "
                 u"trusted (%s, %S) makes room (%I64u so far)\n",
                 static_cast<unsigned>(m_connections.size()), evicted.PeerName().c_str(), evicted.RemoteIp().c_str(),
                 static_cast<unsigned long long>(m_evictions));
    }
}

bool MsgCenter::MakeRoom(std::shared_ptr<Connection>& oldest)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new connection is not listed yet: it is one more.
    const uint64_t held = m_connections.size() + 1;
    if (!IntoReserveLocked(held, m_settings.descriptorReserve)) {
        return true;
    }
    const bool atFileBound = IntoReserveLocked(held, m_settings.fileDescriptorReserve);
    oldest = TakeRoomLocked(0, atFileBound);
    if (oldest) {
        LogEvictionLocked(*oldest);
        return true;
    }
    if (!atFileBound) {
        return true;  // a console may still come; other peers are refused at their hello
    }
    // The rest of the descriptors are the process's own.
    if (++m_reserveRefusals % 1000 == 1) {
        WriteLog(u"[MsgCenter] %u connections, the descriptor limit %I64u less the %u kept for this process's "
                 u"files: a new connection is closed (%I64u so far)\n",
                 static_cast<unsigned>(m_connections.size()), static_cast<unsigned long long>(m_descriptorLimit),
                 m_settings.fileDescriptorReserve, static_cast<unsigned long long>(m_reserveRefusals));
    }
    return false;
}

bool MsgCenter::HoldHelloSlot(uint64_t connection, const std::string& source)
{
    uint32_t bound = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bound = m_settings.helloPendingPerSource;
        uint32_t& pending = m_helloPendingBySource[source];
        if (pending < bound) {
            ++pending;
            m_helloPending[connection] = source;
            return true;
        }
        ++m_helloRefusals;
    }
    // Counted under the address: a flood must not flood the log.
    if (const uint64_t count = RefusalToWrite(source, kPeerEventHelloPending)) {
        WriteLog(u"[MsgCenter] %S already has %u connections that have not said hello; another one closed "
                 u"(%I64u from there so far)\n",
                 source.c_str(), bound, static_cast<unsigned long long>(count));
    }
    return false;
}

void MsgCenter::ReleaseHelloSlot(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_helloPending.find(connection);
    if (it == m_helloPending.end()) {
        return;
    }
    auto count = m_helloPendingBySource.find(it->second);
    if (count != m_helloPendingBySource.end() && --count->second == 0) {
        m_helloPendingBySource.erase(count);
    }
    m_helloPending.erase(it);
}

RESULT64 MsgCenter::Stop()
{
    try {
        std::shared_ptr<Engine> e;
        std::vector<std::shared_ptr<Connection>> conns;
        std::vector<std::shared_ptr<RetryOp>> retries;
        std::shared_ptr<asio::steady_timer> rateTimer;
        {
            std::lock_guard<std::mutex> life(m_lifeMutex);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_defaultConnection = 0;
            e = std::move(m_engine);
            m_engine.reset();
            for (auto& c : m_connections) {
                conns.push_back(c.second);
            }
            m_connections.clear();
            m_index.Clear();
            m_untrusted.Clear();
            rateTimer = std::move(m_rateTimer);
            m_loggedInConsoles.clear();
            for (auto& r : m_retries) {
                retries.push_back(r.second);
            }
            m_retries.clear();
        }
        for (auto& r : retries) {
            r->Cancel();
        }
        if (!e) {
            EndThreads();
            return 0;
        }
        asio::post(e->io, [e, rateTimer] {
            if (e->acceptor) {
                boost::system::error_code ec;
                e->acceptor->close(ec);
            }
            if (rateTimer) {
                rateTimer->cancel();
            }
        });
        ReleaseHeld(true);
        for (auto& c : conns) {
            c->Close();
        }
        for (auto& c : conns) {
            c->WaitClosed(kCloseWaitMs);
        }
        // The disconnect call-backs have run when Stop returns (except one that is
        // itself calling Stop).
        for (auto& c : conns) {
            c->Serial().WaitIdle();
        }
        {
            std::unique_lock<std::mutex> lock(m_retryMutex);
            if (!OnPoolThread()) {
                m_retryCv.wait_for(lock, std::chrono::milliseconds(kConnectMs + 1000),
                                   [this] { return m_retryRunning == 0; });
            }
        }
        // Its wait would keep the io thread running.
        e->sweep.Stop();
        e->work.reset();
        for (auto& t : e->threads) {
            if (t.joinable()) {
                t.join();
            }
        }
        // Anything that was queued as the threads ended runs now (it only finds closed
        // connections), so that no queued work keeps a connection and its engine alive.
        e->io.restart();
        e->io.poll();
        // The pool's threads end too: the centre outlives the program's main, and a thread
        // still parked at exit is one the exit-time leak check trips over. A handler still
        // running past the limit ends its thread when it returns; new work starts new ones.
        EndThreads();
        WriteLog(u"[MsgCenter] stopped\n");
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// ---------------------------------------------------------------- connections

bool MsgCenter::OnHelloReceived(const std::shared_ptr<Connection>& c)
{
    ReleaseHelloSlot(c->Id());
    const std::u16string name = c->PeerName();
    HelloFacts hello;
    hello.name = name;
    hello.key = c->PeerKey();
    hello.outgoing = c->Outgoing();
    hello.add = (c->Flags() & PEERCONN_ADD) != 0;
    Verdict verdict;
    uint64_t untrustedRefusals = 0;
    uint64_t reserveRefusals = 0;
    bool backedOff = false;
    std::shared_ptr<Connection> reserveEvicted;
    std::vector<std::shared_ptr<Connection>> replaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<NameHolder> holders;
        if (!hello.add && m_admission.OnePerName(name)) {
            for (const auto& other : ListedLocked(m_index.NamedFolded(FoldName(name)))) {
                if (other != c && NamedPeer(*other) && !other->Closed()) {
                    holders.push_back(NameHolder{other->Id(), other->PeerKey()});
                }
            }
        }
        verdict = m_admission.Decide(hello, holders);
        if (verdict.admit) {
            if (verdict.candidate) {
                c->AddFlags(PEERCONN_CANDIDATE);
            }
            c->SetAdmitted();
            UpdateTrusted(*c);
            if (RefuseBackedOffHelloLocked(*c)) {
                // Nothing vouches for it, and its address is backed off: no line (the
                // back-off's own line tells of them), closed at once.
                verdict = Verdict();
                verdict.refusedKind = KIND_MC_NO_PEER;
                backedOff = true;
            } else if (!c->Outgoing() && (c->Flags() & PEERCONN_TRUSTED) == 0 &&
                UntrustedFromLocked(c->RemoteIp(), c->Id()) >= m_settings.untrustedPerSource) {
                verdict = Verdict();
                verdict.refusedKind = KIND_MC_NO_PEER;
                untrustedRefusals = ++m_untrustedRefusals;
            }
        }
        if (verdict.admit && !c->Outgoing() && !IsManagerName(name) && verdict.replaces.empty() &&
            IntoReserveLocked(m_connections.size(), m_settings.descriptorReserve)) {
            // The last descriptors are kept for consoles and this process's files: a peer
            // that is not a console comes in only in place of one not trusted.
            reserveEvicted = TakeRoomLocked(
                c->Id(), IntoReserveLocked(m_connections.size(), m_settings.fileDescriptorReserve));
            if (reserveEvicted) {
                LogEvictionLocked(*reserveEvicted);
            } else {
                verdict = Verdict();
                verdict.refusedKind = KIND_MC_NO_PEER;
                reserveRefusals = ++m_reserveRefusals;
            }
        }
        if (verdict.admit) {
            auto listed = m_connections.find(c->Id());
            if (listed != m_connections.end() && listed->second == c) {
                m_index.Add(c->Id(), name, c->RemoteIp());
            }
            for (uint64_t id : verdict.replaces) {
                auto it = m_connections.find(id);
                if (it != m_connections.end()) {
                    replaced.push_back(it->second);
                }
            }
        } else {
            c->SetRefusedKind(verdict.refusedKind);
        }
    }
    if (backedOff) {
        return false;
    }
    if (untrustedRefusals != 0) {
        // Counted under the address: a flood must not flood the log.
        if (const uint64_t count = RefusalToWrite(c->RemoteIp(), kPeerEventUntrustedPerSource)) {
            WriteLog(u"[MsgCenter] %S already holds %u connections that are not trusted; %s refused (%I64u from "
                     u"there so far)\n",
                     c->RemoteIp().c_str(), m_settings.untrustedPerSource, name.c_str(),
                     static_cast<unsigned long long>(count));
        }
        return false;
    }
    if (reserveRefusals != 0) {
        if (const uint64_t count = RefusalToWrite(c->RemoteIp(), kPeerEventReserveFull)) {
            WriteLog(u"[MsgCenter] the descriptor limit less its reserve is reached; %s from %S refused (%I64u from "
                     u"there so far, %I64u from all)\n",
                     name.c_str(), c->RemoteIp().c_str(), static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(reserveRefusals));
        }
        return false;
    }
    if (reserveEvicted) {
        reserveEvicted->Close();
    }
    if (!verdict.admit) {
        // An outgoing connection's refusal is told by the caller of Connect.
        uint64_t count = 0;
        if (!c->Outgoing() && c->TellPeerEvent(kPeerEventRefusedHello, &count)) {
            WriteLog(u"[MsgCenter] refused %s from %S (key %S): %S%S\n", name.c_str(), c->RemoteIp().c_str(),
                     hello.key.c_str(), verdict.reason.c_str(),
                     RefusalCountNote(count).c_str());
        }
        return false;
    }
    for (auto& old : replaced) {
        // A stranger may connect under one name again and again: its lines are counted
        // under its address; a trusted peer's reconnection is always told.
        const bool trusted = (c->Flags() & PEERCONN_TRUSTED) != 0;
        const uint64_t count = trusted ? 0 : RefusalToWrite(c->RemoteIp(), kPeerEventReplaced);
        if (trusted || count != 0) {
            WriteLog(u"[MsgCenter] %s connected again; its older connection %I64u is closed%S\n", name.c_str(),
                     static_cast<unsigned long long>(old->Id()),
                     count == 0 ? "" : (" (" + std::to_string(count) + " from " + c->RemoteIp() + " so far)").c_str());
        }
        old->Close();
    }
    if (!c->Outgoing() && (c->Flags() & PEERCONN_TRUSTED) == 0) {
        // Something must vouch for the peer within a time: a console's login, a pin of its
        // key (a stored computer's first check-in, which it sends at once, or a join).
        c->RequireTrustWithin(LoginMs());
    }
    if (c->Outgoing()) {
        // The connecting thread makes it usable itself once the hello answer is in (see
        // ConnectOnce): done here, it would race with a Connect that has already returned.
        return true;
    }
    std::u16string localName = LocalName();
    c->Serial().Push([this, c, localName] {
        if (c->Closed()) {
            return;
        }
        // The connector learns of the connection only after this side has announced it,
        // so that both sides' call-backs have run when its Connect returns. A join
        // candidate is announced only once its join has vouched for it.
        if ((c->Flags() & PEERCONN_CANDIDATE) == 0) {
            FireState(c, true);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            c->SetUsableOrder(++m_usableCounter);
        }
        c->SetUsable();
        c->SendHello(localName);
        c->OpenGate();
        c->established.store(true);
    });
    return true;
}

bool MsgCenter::OnUntrustedFrame(const std::shared_ptr<Connection>& c, const FrameHeader&)
{
    return CountStrangerWork(c, true);
}

void MsgCenter::OnMessage(const std::shared_ptr<Connection>& c, const FrameHeader& h, Payload payload,
                          InboundTicket ticket)
{
    if ((c->Flags() & PEERCONN_CANDIDATE) != 0 && !(h.module == kJoinModule && h.type == kJoinType)) {
        // A join candidate reaches nothing but the join; its caller learns so at once.
        if (h.kind == FRAME_REQUEST) {
            FrameHeader rh;
            rh.kind = FRAME_REPLY;
            rh.flags = kReplyFlagNoReply;
            rh.sequence = h.sequence;
            rh.module = h.module;
            rh.type = h.type;
            rh.result = MakeResult(__LINE__, KIND_MC_NO_HANDLER);
            c->Send(rh, nullptr, 0);
        }
        return;
    }
    // The message counts in its connection's backlog until its task is through (or dropped
    // with its lane): the ticket goes with the task.
    struct Inbound {
        Payload payload;
        InboundTicket ticket;
    };
    auto in = std::make_shared<Inbound>(Inbound{std::move(payload), std::move(ticket)});
    if (h.kind == FRAME_REQUEST) {
        c->Requests().Push([this, c, h, in] { HandleRequest(c, h, in->payload); });
    } else {
        // Posts of one connection are handled one at a time, in the order they were sent.
        c->Serial().Push([this, c, h, in] {
            PeerLinesScope peerLines(ServedAddress(c), [p = c.get()] { return p->Flags(); });
            uint32_t none = 0;
            Dispatch(c->Id(), h.module, h.type, in->payload, nullptr, &none);
        });
    }
}

void MsgCenter::OnClosed(const std::shared_ptr<Connection>& c)
{
    ReleaseHelloSlot(c->Id());
    // A connection that ends without anything having vouched for it counts its handshake.
    CountStrangerWork(c, false);
    m_strangers.Closed(c->Id(), c->RemoteIp(), (c->Flags() & PEERCONN_TRUSTED) != 0,
                       StrangerHandshakes::Clock::now());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(c->Id());
        if (it != m_connections.end() && it->second == c) {
            m_connections.erase(it);
            m_index.Remove(c->Id());
            m_untrusted.Closed(c->Id());
            m_loggedInConsoles.erase(c->Id());
        }
        if (m_defaultConnection == c->Id()) {
            m_defaultConnection = 0;
        }
    }
    c->FailPending(MakeResult(__LINE__, KIND_MC_CONNECTION_LOST));
    c->Serial().Push([this, c] {
        if (c->announced.load()) {
            FireState(c, false);
        }
    });
}

void MsgCenter::FireState(const std::shared_ptr<Connection>& c, bool connected)
{
    if (connected) {
        c->announced.store(true);
    }
    NETHOSTCONN hc;
    std::memset(&hc, 0, sizeof hc);
    FillPeer(&hc.host, c->PeerName());
    hc.connection = c->Id();
    std::vector<CallbackEntry> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callbacks = m_callbacks;
    }
    ScopedServedConnection served(this, c, !connected);
    for (auto& entry : callbacks) {
        RegistrationCall call(*entry.reg);
        if (!call.Entered()) {
            continue;
        }
        try {
            if (connected) {
                entry.callBack->OnConnect(hc);
            } else {
                entry.callBack->OnDisconnect(hc);
            }
        } catch (...) {
            WriteLog(u"[MsgCenter] a connection call-back failed\n");
        }
    }
}

RESULT64 MsgCenter::ConnectOnce(const std::shared_ptr<Engine>& e, const std::string& ip, uint16_t port, uint64_t id,
                                const std::function<bool()>& cancelled, uint32_t flags)
{
    std::string source;
    std::u16string name;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        source = m_settings.sourceAddress;
        name = m_localName;
    }
    boost::system::error_code ec;
    auto address = asio::ip::make_address_v4(ip, ec);
    if (ec) {
        return HVK_RAISE(KIND_MC_NO_PEER);
    }
    auto c = MakeConnection(e, id, true);
    c->AddFlags(flags);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_engine != e) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        m_connections[id] = c;
    }
    c->StartConnect(tcp::endpoint(address, port), source, name);
    if (!c->WaitHello(kConnectMs, cancelled)) {
        c->Close();
        c->WaitClosed(kCloseWaitMs);
        // Logged by the caller. A peer whose key is not the pinned one is told apart.
        return MakeResult(__LINE__, c->RefusedKind() == KIND_MC_PEER_KEY_CHANGED ? KIND_MC_PEER_KEY_CHANGED
                                                                                 : KIND_MC_NO_PEER);
    }
    // Usable before the connect call-backs run (they may send on it) and before Connect
    // returns, whichever thread read the hello answer and however late it gets the CPU.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c->SetUsableOrder(++m_usableCounter);
        c->SetUsable();
    }
    if ((flags & PEERCONN_ADD) == 0) {
        AnnounceAndWait(c);
    }
    c->OpenGate();
    if (c->Closed()) {
        return HVK_RAISE(KIND_MC_CONNECTION_LOST);
    }
    return 0;
}

void MsgCenter::AnnounceAndWait(const std::shared_ptr<Connection>& c)
{
    if (c->Serial().InsideTask()) {
        FireState(c, true);  // called from a message of that connection: already in order
        return;
    }
    auto announced = std::make_shared<std::promise<void>>();
    auto done = announced->get_future();
    c->Serial().Push([this, c, announced] {
        FireState(c, true);
        announced->set_value();
    });
    done.wait();
}

RESULT64 MsgCenter::Connect(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection)
{
    return ConnectWith(address, port, peer, connection, 0);
}

RESULT64 MsgCenter::ConnectWith(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection,
                                uint32_t flags)
{
    try {
        if (!address || !*address || port == 0) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        const std::string name = Utf16ToUtf8(std::u16string(address));
        std::string ip;
        if (!hvkos::ResolveComputerName(name, ip)) {
            WriteLog(u"[MsgCenter] cannot resolve %S\n", name.c_str());
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        RESULT64 r = 0;
        auto e = EnsureEngine(r);
        if (!e) {
            return r;
        }
        const uint64_t id = g_nextConnectionId.fetch_add(1);
        r = ConnectOnce(e, ip, port, id, nullptr, flags);
        if (r != 0) {
            if (IsKind(r, KIND_MC_PEER_KEY_CHANGED)) {
                WriteLog(u"[MsgCenter] %S:%u shows another key than the one pinned for it; refused\n", ip.c_str(),
                         static_cast<unsigned>(port));
            } else {
                WriteLog(u"[MsgCenter] cannot connect to %S:%u\n", ip.c_str(), static_cast<unsigned>(port));
            }
            return HVK_RAISE_CODE(r);
        }
        std::u16string peerName;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_settings.role == CenterRole::Console && (flags & PEERCONN_ADD) == 0) {
                m_defaultConnection = id;
            }
            auto it = m_connections.find(id);
            if (it != m_connections.end()) {
                peerName = it->second->PeerName();
                it->second->established.store(true);
            }
        }
        FillPeer(peer, peerName);
        if (connection) {
            *connection = id;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::ConnectToServer(const char16_t* address, uint16_t port, NETHOSTID* peer, uint64_t* connection)
{
    try {
        if (!address || !*address || port == 0) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (!Initialised()) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        const uint64_t id = g_nextConnectionId.fetch_add(1);
        auto op = std::make_shared<RetryOp>();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_retries[id] = op;
        }
        {
            std::lock_guard<std::mutex> lock(m_retryMutex);
            ++m_retryRunning;
        }
        std::string name = Utf16ToUtf8(std::u16string(address));
        m_pool.Submit([this, name, port, id, op] { RetryLoop(name, port, id, op); });
        FillPeer(peer, std::u16string());
        if (connection) {
            *connection = id;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

void MsgCenter::RetryLoop(std::string address, uint16_t port, uint64_t id, std::shared_ptr<RetryOp> op)
{
    bool loggedFailure = false;
    bool loggedRefusal = false;
    while (!op->Cancelled()) {
        std::string ip;
        if (hvkos::ResolveComputerName(address, ip)) {
            RESULT64 r = 0;
            auto e = EnsureEngine(r);
            if (e && !op->Cancelled()) {
                r = ConnectOnce(e, ip, port, id, [op] { return op->Cancelled(); });
                if (r == 0) {
                    bool keep;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        keep = !op->Cancelled();
                        m_retries.erase(id);
                        if (keep && m_settings.role != CenterRole::Server) {
                            m_defaultConnection = id;
                        }
                        auto it = m_connections.find(id);
                        if (keep && it != m_connections.end()) {
                            it->second->established.store(true);
                        }
                    }
                    if (!keep) {
                        if (auto c = FindById(id)) {
                            c->Close();
                        }
                    }
                    break;
                }
                if (IsKind(r, KIND_MC_PEER_KEY_CHANGED) && !loggedRefusal) {
                    WriteLog(u"[MsgCenter] %S:%u shows another key than the one pinned for it; refused, trying again "
                             u"in the background\n",
                             address.c_str(), static_cast<unsigned>(port));
                    loggedRefusal = loggedFailure = true;
                }
            }
        }
        if (!loggedFailure) {
            WriteLog(u"[MsgCenter] %S:%u not reachable yet; trying again in the background\n", address.c_str(),
                     static_cast<unsigned>(port));
            loggedFailure = true;
        }
        std::unique_lock<std::mutex> lock(op->mutex);
        op->cv.wait_for(lock, std::chrono::milliseconds(kRetryMs), [&] { return op->cancelled; });
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_retries.find(id);
        if (it != m_retries.end() && it->second == op) {
            m_retries.erase(it);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        --m_retryRunning;
    }
    m_retryCv.notify_all();
}

RESULT64 MsgCenter::Disconnect(uint64_t connection)
{
    try {
        std::shared_ptr<RetryOp> op;
        std::shared_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto r = m_retries.find(connection);
            if (r != m_retries.end()) {
                op = r->second;
                m_retries.erase(r);
            }
            auto it = m_connections.find(connection);
            if (it != m_connections.end()) {
                c = it->second;
            }
        }
        if (op) {
            op->Cancel();
        }
        if (c) {
            c->Close();
            c->WaitClosed(kCloseWaitMs);
        }
        if (!op && !c) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

std::shared_ptr<Connection> MsgCenter::FindById(uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(id);
    if (it == m_connections.end() || !it->second->Usable() || it->second->Closed()) {
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<Connection> MsgCenter::FindByName(const std::u16string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<Connection> best;
    for (const auto& c : ListedLocked(m_index.Named(name))) {
        ++m_examinedByName;
        if (!c->Usable() || c->Closed() || !NamedPeer(*c)) {
            continue;
        }
        if (!best || c->UsableOrder() > best->UsableOrder()) {
            best = c;
        }
    }
    return best;
}

std::shared_ptr<Connection> MsgCenter::DefaultLocked() const
{
    if (m_settings.role == CenterRole::Server || m_defaultConnection == 0) {
        return nullptr;
    }
    auto it = m_connections.find(m_defaultConnection);
    if (it == m_connections.end() || !it->second->Usable() || it->second->Closed() || !NamedPeer(*it->second)) {
        return nullptr;
    }
    return it->second;
}

uint32_t MsgCenter::UntrustedFromLocked(const std::string& source, uint64_t except) const
{
    const uint32_t n = m_untrusted.AdmittedFrom(source);
    return n - (n != 0 && m_untrusted.AdmittedFromSource(except, source) ? 1 : 0);
}

std::vector<std::shared_ptr<Connection>> MsgCenter::ListedLocked(const std::vector<uint64_t>& ids) const
{
    std::vector<std::shared_ptr<Connection>> out;
    out.reserve(ids.size());
    for (uint64_t id : ids) {
        auto it = m_connections.find(id);
        if (it != m_connections.end()) {
            out.push_back(it->second);
        }
    }
    return out;
}

std::vector<std::shared_ptr<Connection>> MsgCenter::CoveredByPinLocked(const std::u16string& pinName) const
{
    // The one server pin covers every server name; any other pin only the names that fold to it.
    if (pinName == FoldName(MC_SERVER_PIN_NAME)) {
        std::vector<std::shared_ptr<Connection>> all;
        all.reserve(m_connections.size());
        for (const auto& item : m_connections) {
            all.push_back(item.second);
        }
        return all;
    }
    return ListedLocked(m_index.NamedFolded(pinName));
}

uint32_t MsgCenter::LoginMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.loginMs;
}

bool MsgCenter::NamedPeer(const Connection& c)
{
    return c.Admitted() && (c.Flags() & (PEERCONN_ADD | PEERCONN_CANDIDATE)) == 0;
}

void MsgCenter::UpdateTrusted(Connection& c)
{
    const uint32_t flags = c.Flags();
    const std::string key = c.PeerKey();
    // A name alone proves nothing: a peer is trusted once something vouches for its key.
    const bool vouched = c.Outgoing() || (flags & PEERCONN_ADD) != 0 || key == m_admission.LocalKey() ||
                         (IsManagerName(c.PeerName()) ? (flags & PEERCONN_LOGGED_IN) != 0
                                                      : m_admission.StateOf(c.PeerName(), key) == PEERKEY_PINNED);
    const bool trusted = c.Admitted() && !key.empty() && (flags & PEERCONN_CANDIDATE) == 0 && vouched;
    if (trusted) {
        c.AddFlags(PEERCONN_TRUSTED);
        c.DropTrustDeadline();
        // Its address is one trusted peers come from; a handshake it took is given back.
        m_strangers.Trusted(c.Id(), c.RemoteIp(), StrangerHandshakes::Clock::now());
    } else {
        c.RemoveFlags(PEERCONN_TRUSTED);
    }
    if (!c.Outgoing()) {
        c.Requests().SetStranger(!trusted);
        c.Serial().SetStranger(!trusted);
    }
    FileUntrustedLocked(c);
}

void MsgCenter::FileUntrustedLocked(const Connection& c)
{
    auto listed = m_connections.find(c.Id());
    if (c.Outgoing() || listed == m_connections.end() || listed->second.get() != &c ||
        (c.Flags() & PEERCONN_TRUSTED) != 0) {
        m_untrusted.Forget(c.Id());
        return;
    }
    const UntrustedKind kind = !c.Admitted()                 ? UntrustedKind::Greeting
                               : IsManagerName(c.PeerName()) ? UntrustedKind::Console
                                                             : UntrustedKind::Other;
    m_untrusted.Place(c.Id(), kind, c.RemoteIp());
}

void MsgCenter::UpdateTrustedOfPinLocked(const std::u16string& pinName)
{
    for (const auto& c : CoveredByPinLocked(pinName)) {
        if (c->Admitted() && !c->Closed() && m_admission.PinNameFor(c->PeerName()) == pinName) {
            UpdateTrusted(*c);
        }
    }
}

// ---------------------------------------------------------------- handlers

RESULT64 MsgCenter::RegisterFuncLocal(IFuncLocalImp* handler)
{
    try {
        if (!handler) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        const uint32_t module = handler->GetModuleId();
        handler->AddRef();
        HandlerEntry entry;
        entry.handler = handler;
        entry.reg = std::make_shared<Registration>(static_cast<IOVObject*>(handler));
        HandlerEntry old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto& slot = m_handlers[module];
            old = slot;
            slot = entry;
        }
        if (old.reg) {
            old.reg->Withdraw();
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::UnregisterFuncLocal(IFuncLocalImp* handler)
{
    try {
        if (!handler) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        HandlerEntry old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_handlers.find(handler->GetModuleId());
            if (it == m_handlers.end() || it->second.handler != handler) {
                return HVK_RAISE(KIND_MC_NO_HANDLER);
            }
            old = it->second;
            m_handlers.erase(it);
        }
        old.reg->Withdraw();
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::RegisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    try {
        if (!callBack) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_callbacks) {
            if (entry.callBack == callBack) {
                return 0;  // registered once, with one reference
            }
        }
        callBack->AddRef();
        CallbackEntry entry;
        entry.callBack = callBack;
        entry.reg = std::make_shared<Registration>(static_cast<IOVObject*>(callBack));
        m_callbacks.push_back(entry);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::UnregisterHostStateCallBack(INetHostStateCallBack* callBack)
{
    try {
        if (!callBack) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CallbackEntry old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                                   [&](const CallbackEntry& e) { return e.callBack == callBack; });
            if (it == m_callbacks.end()) {
                return HVK_RAISE(KIND_BAD_ARGUMENT);
            }
            old = *it;
            m_callbacks.erase(it);
        }
        old.reg->Withdraw();
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::Dispatch(uint64_t connection, uint32_t module, uint32_t type, const Payload& in,
                             char16_t* reply, uint32_t* replyBytes)
{
    HandlerEntry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handlers.find(module);
        if (it != m_handlers.end()) {
            entry = it->second;
        }
    }
    if (!entry.reg) {
        // Any peer may name any module: the line is counted per source address.
        const std::string source = ConnectionSource(this, connection);
        if (const uint64_t refusals = RefusalToWrite(source, KIND_MC_NO_HANDLER)) {
            WriteLog(u"[MsgCenter] no handler for module %u (type %u) from %S (%I64u from there so far)\n", module,
                     type, source.c_str(), static_cast<unsigned long long>(refusals));
        }
        return MakeResult(__LINE__, KIND_MC_NO_HANDLER);
    }
    RegistrationCall call(*entry.reg);
    if (!call.Entered()) {
        return MakeResult(__LINE__, KIND_MC_NO_HANDLER);
    }
    try {
        return entry.handler->OnCall(connection, module, type, in.Text(), in.bytes, reply, replyBytes);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::RunHandler(uint64_t connection, uint32_t module, uint32_t type, const Payload& in,
                               bool hasBuffer, uint32_t capacity, Payload& out, uint32_t& n, bool& noReply,
                               uint32_t& delayMs, uint32_t& needed)
{
    needed = 0;
    static std::atomic<uint64_t> calls{0};
    const uint64_t seed = calls.fetch_add(1, std::memory_order_relaxed) * 0x2545f4914f6cdd1dULL + 1;
    const size_t sentinel = std::min<size_t>(hasBuffer ? capacity : 0, kSentinelBytes);
    if (!out.ReserveUntouched(hasBuffer ? capacity : 0)) {
        n = 0;
        noReply = true;
        delayMs = 0;
        return HVK_RAISE(KIND_FAILED);  // no memory for the reply room
    }
    FillPattern(out.Data(), sentinel, seed);
    uint32_t replyBytes = hasBuffer ? capacity : 0;
    RESULT64 r;
    {
        ScopedReplyContext context(this);
        r = Dispatch(connection, module, type, in, hasBuffer ? out.Room() : nullptr, &replyBytes);
        delayMs = context.DelayMs();
    }
    n = std::min(replyBytes, hasBuffer ? capacity : 0u);
    // A reply that did not fit: the caller learns the length it needs (and gets no bytes),
    // so that it can send again with a buffer that large.
    if (hasBuffer && IsKind(r, KIND_BUFFER_TOO_SMALL) && replyBytes > capacity) {
        needed = replyBytes;
        n = 0;
        noReply = false;
        return r;
    }
    // A handler that writes no reply leaves the length and the buffer as they were; its
    // caller then keeps its own buffer and length as they were.
    noReply = !hasBuffer || (replyBytes == capacity && StillPattern(out.Data(), sentinel, seed));
    if (noReply) {
        n = 0;
    }
    return r;
}

void MsgCenter::HandleRequest(const std::shared_ptr<Connection>& c, const FrameHeader& h, const Payload& in)
{
    const bool hasBuffer = (h.flags & kRequestFlagNoReplyBuffer) == 0;
    Payload out;
    uint32_t n = 0;
    bool noReply = true;
    uint32_t delayMs = 0;
    uint32_t needed = 0;
    RESULT64 r;
    {
        ScopedServedConnection served(this, c, false);
        PeerLinesScope peerLines(ServedAddress(c), [p = c.get()] { return p->Flags(); });
        r = RunHandler(c->Id(), h.module, h.type, in, hasBuffer, h.replyCapacity, out, n, noReply, delayMs, needed);
    }
    FrameHeader rh;
    rh.kind = FRAME_REPLY;
    rh.flags = needed != 0 ? kReplyFlagNeededLength : (noReply ? kReplyFlagNoReply : 0);
    rh.replyCapacity = needed;
    rh.sequence = h.sequence;
    rh.module = h.module;
    rh.type = h.type;
    rh.result = r;
    if (delayMs != 0) {
        // A delayed reply is held until its time: only a few per connection and per source
        // address, and only its own bytes, not the room it was written in.
        const std::string source = c->RemoteIp();
        bool full;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            uint32_t& held = m_delayedBySource[source];
            full = held >= kDelayedRepliesPerSource;
            held += full ? 0 : 1;
        }
        if (full) {
            // One line per connection at most, counted under the address with the other
            // connections' (a connection's pipelined logins come here after its close too).
            uint64_t count = 0;
            if (c->TellPeerEvent(kPeerEventDelayedAnswers, &count)) {
                WriteLog(u"[MsgCenter] connection %I64u (%s, %S): its address already waits for %u delayed answers; "
                         u"closed%S\n",
                         static_cast<unsigned long long>(c->Id()), c->PeerName().c_str(), source.c_str(),
                         kDelayedRepliesPerSource,
                         RefusalCountNote(count).c_str());
            }
            c->Close();
            return;
        }
        auto kept = std::make_shared<Payload>();
        if (n != 0 && !kept->Assign(out.Data(), n)) {
            n = 0;
        }
        out = Payload();
        c->SendLater(rh, kept, n, delayMs, [this, source] {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_delayedBySource.find(source);
            if (it != m_delayedBySource.end() && --it->second == 0) {
                m_delayedBySource.erase(it);
            }
        });
    } else {
        c->Send(rh, out.Data(), n);
    }
}

// ---------------------------------------------------------------- sending

RESULT64 MsgCenter::CallOn(const std::shared_ptr<Connection>& c, uint32_t module, uint32_t type, const void* data,
                           uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds)
{
    const uint32_t maxPayload = MaxPayload();
    if (bytes > maxPayload) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    uint32_t capacity = reply ? *replyBytes : 0;
    if (capacity > maxPayload) {
        capacity = maxPayload;
    }
    const uint64_t seq = ++m_sequence;
    auto call = c->AddPending(seq, capacity);
    if (!call) {
        return HVK_RAISE(KIND_MC_CONNECTION_LOST);
    }
    FrameHeader h;
    h.kind = FRAME_REQUEST;
    h.flags = reply ? 0 : kRequestFlagNoReplyBuffer;
    h.sequence = seq;
    h.module = module;
    h.type = type;
    h.replyCapacity = capacity;
    if (!c->Send(h, data, bytes)) {
        c->RemovePending(seq);
        return HVK_RAISE(KIND_MC_CONNECTION_LOST);
    }
    if (!WaitFor(call->mutex, call->cv, timeoutSeconds, [&] { return call->done.load(); })) {
        c->RemovePending(seq);
        if (!call->done.load()) {
            return HVK_RAISE(KIND_MC_TIMEOUT);
        }
    }
    std::lock_guard<std::mutex> lock(call->mutex);
    if (call->lost) {
        return HVK_RAISE_CODE(call->result);
    }
    if (reply && (call->flags & kReplyFlagNeededLength) != 0) {
        *replyBytes = call->needed;
    } else if (reply && (call->flags & kReplyFlagNoReply) == 0) {
        if (call->reply.bytes) {
            std::memcpy(reply, call->reply.Data(), call->reply.bytes);
        }
        *replyBytes = call->reply.bytes;
    }
    return call->result;
}

RESULT64 MsgCenter::CallLocal(uint32_t module, uint32_t type, const void* data, uint32_t bytes, void* reply,
                              uint32_t* replyBytes, uint32_t timeoutSeconds)
{
    struct LocalCall {
        std::mutex mutex;
        std::condition_variable cv;
        std::atomic<bool> done{false};
        RESULT64 result = 0;
        Payload out;
        uint32_t n = 0;
        bool noReply = true;
        uint32_t needed = 0;
        std::chrono::steady_clock::time_point readyAt;
    };
    const uint32_t maxPayload = MaxPayload();
    if (bytes > maxPayload) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    uint32_t capacity = reply ? *replyBytes : 0;
    if (capacity > maxPayload) {
        capacity = maxPayload;
    }
    auto in = std::make_shared<Payload>();
    if (!in->Assign(data, bytes)) {
        return HVK_RAISE(KIND_FAILED);
    }
    auto call = std::make_shared<LocalCall>();
    const bool hasBuffer = reply != nullptr;
    const auto started = std::chrono::steady_clock::now();
    m_pool.Submit([this, call, in, module, type, hasBuffer, capacity] {
        Payload out;
        uint32_t n = 0;
        bool noReply = true;
        uint32_t delayMs = 0;
        uint32_t needed = 0;
        RESULT64 r = RunHandler(0, module, type, *in, hasBuffer, capacity, out, n, noReply, delayMs, needed);
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            call->result = r;
            call->out = std::move(out);
            call->n = n;
            call->noReply = noReply;
            call->needed = needed;
            call->done.store(true);
        }
        call->cv.notify_all();
    });
    if (!WaitFor(call->mutex, call->cv, timeoutSeconds, [&] { return call->done.load(); })) {
        return HVK_RAISE(KIND_MC_TIMEOUT);
    }
    std::lock_guard<std::mutex> lock(call->mutex);
    // A delayed reply of a local handler: the caller's own thread waits it out.
    if (call->readyAt > std::chrono::steady_clock::now()) {
        const auto limit = started + std::chrono::seconds(timeoutSeconds);
        if (timeoutSeconds != 0 && call->readyAt > limit) {
            std::this_thread::sleep_until(limit);
            return HVK_RAISE(KIND_MC_TIMEOUT);
        }
        std::this_thread::sleep_until(call->readyAt);
    }
    if (reply && call->needed != 0) {
        *replyBytes = call->needed;
    } else if (reply && !call->noReply) {
        if (call->n) {
            std::memcpy(reply, call->out.Data(), call->n);
        }
        *replyBytes = call->n;
    }
    return call->result;
}

RESULT64 MsgCenter::SendSyncMsgTo(uint32_t module, uint32_t type, uint64_t connection, const void* data,
                                  uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t timeoutSeconds)
{
    try {
        if ((bytes && !data) || (reply && !replyBytes)) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (!Initialised()) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        auto c = FindById(connection);
        if (!c) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        return CallOn(c, module, type, data, bytes, reply, replyBytes, timeoutSeconds);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                                const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                                uint32_t timeoutSeconds)
{
    try {
        if ((bytes && !data) || (reply && !replyBytes)) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (!Initialised()) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        const std::u16string target = PeerText(peer1 ? peer1 : peer2);
        std::shared_ptr<Connection> c;
        if (target.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            c = DefaultLocked();
        } else if (target == LocalName()) {
            return CallLocal(module, type, data, bytes, reply, replyBytes, timeoutSeconds);
        } else {
            c = FindByName(target);
        }
        if (!c) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        return CallOn(c, module, type, data, bytes, reply, replyBytes, timeoutSeconds);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                            const void* data, uint32_t bytes)
{
    try {
        if (bytes && !data) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (!Initialised()) {
            return HVK_RAISE(KIND_MC_NOT_STARTED);
        }
        if (bytes > MaxPayload()) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        FrameHeader h;
        h.kind = FRAME_POST;
        h.module = module;
        h.type = type;
        const std::u16string target = PeerText(peer1 ? peer1 : peer2);
        if (target.empty()) {
            std::vector<std::shared_ptr<Connection>> targets;
            bool server;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                server = m_settings.role == CenterRole::Server;
                if (server) {
                    // Every console once: its most recent connection.
                    std::map<std::u16string, std::shared_ptr<Connection>> latest;
                    for (const uint64_t id : m_loggedInConsoles) {
                        auto found = m_connections.find(id);
                        if (found == m_connections.end()) {
                            continue;
                        }
                        const auto& c = found->second;
                        if (!c->Usable() || c->Closed()) {
                            continue;
                        }
                        // Consoles that have logged in, and no one else: the posts name
                        // computers and peers.
                        std::u16string name = c->PeerName();
                        const uint32_t flags = c->Flags();
                        if (!NamedPeer(*c) || (flags & PEERCONN_LOGGED_IN) == 0 ||
                            (flags & PEERCONN_TRUSTED) == 0 || !StartsWithNoCase(name, u"{manager}")) {
                            continue;
                        }
                        auto& slot = latest[name];
                        if (!slot || c->UsableOrder() > slot->UsableOrder()) {
                            slot = c;
                        }
                    }
                    for (auto& l : latest) {
                        targets.push_back(l.second);
                    }
                } else if (auto c = DefaultLocked()) {
                    if ((c->Flags() & PEERCONN_TRUSTED) != 0) {
                        targets.push_back(c);
                    }
                }
            }
            if (targets.empty() && !server) {
                return HVK_RAISE(KIND_MC_NO_PEER);
            }
            for (auto& c : targets) {
                c->Send(h, data, bytes);
            }
            return 0;
        }
        if (target == LocalName()) {
            auto p = std::make_shared<Payload>();
            if (!p->Assign(data, bytes)) {
                return HVK_RAISE(KIND_FAILED);
            }
            m_localQueue->Push([this, p, module, type] {
                uint32_t none = 0;
                Dispatch(0, module, type, *p, nullptr, &none);
            });
            return 0;
        }
        auto c = FindByName(target);
        if (!c || !c->Send(h, data, bytes)) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// ---------------------------------------------------------------- queries

INetBuilder* MsgCenter::GetNetBuilder()
{
    AddRef();
    return static_cast<INetBuilder*>(this);
}

IMsgCenterImp* MsgCenter::GetMsgCenter()
{
    AddRef();
    return static_cast<IMsgCenterImp*>(this);
}

RESULT64 MsgCenter::GetDefaultConnection(uint64_t* connection)
{
    try {
        if (!connection) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        auto c = DefaultLocked();
        if (!c) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        *connection = c->Id();
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::GetDefaultPeer(NETHOSTID* peer)
{
    try {
        if (!peer) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        auto c = DefaultLocked();
        if (!c) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        FillPeer(peer, c->PeerName());
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::GetLocalHostId(NETHOSTID* id)
{
    try {
        if (!id) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        std::u16string name;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_initialised) {
                return HVK_RAISE(KIND_MC_NOT_STARTED);
            }
            name = m_localName;
        }
        FillPeer(id, name);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::CheckConnection(uint64_t connection, const NETHOSTID* peer)
{
    try {
        if (!Initialised()) {
            return MakeResult(__LINE__, KIND_MC_NOT_STARTED);
        }
        auto c = FindById(connection);
        // Polled in a loop while a background connection is made: no log line here.
        if (!c || !c->established.load()) {
            return MakeResult(__LINE__, KIND_MC_NO_PEER);
        }
        const std::u16string expected = PeerText(peer);
        if (!expected.empty() && expected != c->PeerName()) {
            return MakeResult(__LINE__, KIND_MC_NO_PEER);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::GetPeerConnection(NETHOSTID peer, uint64_t* connection)
{
    try {
        if (!connection) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        auto c = FindByName(PeerText(&peer));
        if (!c) {
            return HVK_RAISE(KIND_MC_NO_PEER);
        }
        *connection = c->Id();
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 MsgCenter::QueryIPByConn(uint64_t connection, char16_t* ip)
{
    try {
        if (!ip) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        auto c = FindById(connection);
        if (!c) {
            c = ScopedServedConnection::Find(this, connection);
        }
        // A connection that has gone is asked about by the handlers of its last requests,
        // which may be a stranger's flood: no log line for it.
        if (!c) {
            return MakeResult(__LINE__, KIND_MC_NO_PEER);
        }
        std::u16string text = Utf8ToUtf16(c->RemoteIp());
        if (text.size() > 17) {
            return HVK_RAISE(KIND_FAILED);
        }
        std::memcpy(ip, text.data(), text.size() * sizeof(char16_t));
        ip[text.size()] = 0;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace hvkmc
