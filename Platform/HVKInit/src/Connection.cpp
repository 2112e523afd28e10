#include "Connection.h"
#include "hvkos/Descriptors.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "RefusalLog.h"
#include "TlsContext.h"
#include "WriteLog.h"
#include "IMsgCenterTrust.h"

namespace hvkmc {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

using Clock = std::chrono::steady_clock;

namespace {
// Bytes taken from TLS at a time, into a buffer of the reading thread.
constexpr size_t kReadChunk = 16 * 1024;
// Reads of one connection in a row before others get their turn.
constexpr int kReadsPerTurn = 8;
// A peer may not pile up more than this many messages before its connect call-backs ran.
constexpr size_t kMaxHeld = 4096;
// A peer that sends nothing (not even its keep-alive) for this many periods is gone.
constexpr int kSilentPeriods = 3;
// Keep-alives come from the side that connected, once it has written nothing for this many
// periods; the accepting side answers each one unless it wrote within half a period. The
// accepting side sends one of its own only when its peer has sent something since it last
// wrote and it has written nothing for as many periods: a peer that keeps writing (posts,
// which get no answer; one large frame on a slow link, its keep-alive waiting behind it)
// sends no keep-alive and would hear nothing. Each side so hears from the other at least
// every two periods, within the silence limit, and an idle link carries one record each way
// per two periods. A peer that sends its keep-alives every period (as earlier versions do,
// from both sides) gets its answers too.
constexpr int kKeepAlivePeriods = 2;

// The memory one queued frame holds: its bytes (and the string's terminator) in a block of
// their own and the list node, each rounded as the allocator does (16-byte steps, 8 bytes
// of its own). A reply without a body is 40 bytes and holds 128.
uint64_t HeldBytes(size_t frameBytes)
{
    const auto block = [](size_t n) { return static_cast<uint64_t>((n + 8 + 15) / 16 * 16); };
    return block(frameBytes + 1) + block(sizeof(std::string) + 2 * sizeof(void*));
}

// A queued frame is an answer to a request.
bool IsAnswer(const std::string& frame)
{
    FrameHeader h;
    return frame.size() >= kHeaderBytes &&
           DecodeHeader(reinterpret_cast<const uint8_t*>(frame.data()), UINT32_MAX, h) == HeaderCheck::Ok &&
           h.kind == FRAME_REPLY;
}

// The read buffer of the calling thread. A read that starts while the thread's buffer is
// in use further up its stack (a strand entered inline) gets one of its own.
class ReadScratch {
public:
    ReadScratch()
    {
        if (t_busy) {
            m_own.reset(new uint8_t[kReadChunk]);
            m_data = m_own.get();
            return;
        }
        t_busy = true;
        m_mine = true;
        if (!t_buffer) {
            t_buffer.reset(new uint8_t[kReadChunk]);
        }
        m_data = t_buffer.get();
    }
    ~ReadScratch()
    {
        if (m_mine) {
            t_busy = false;
        }
    }
    ReadScratch(const ReadScratch&) = delete;
    ReadScratch& operator=(const ReadScratch&) = delete;
    uint8_t* Data() const { return m_data; }

private:
    static thread_local std::unique_ptr<uint8_t[]> t_buffer;
    static thread_local bool t_busy;
    std::unique_ptr<uint8_t[]> m_own;
    uint8_t* m_data = nullptr;
    bool m_mine = false;
};
thread_local std::unique_ptr<uint8_t[]> ReadScratch::t_buffer;
thread_local bool ReadScratch::t_busy = false;
}  // namespace

Connection::Connection(ConnectionOwner& owner, std::shared_ptr<Engine> engine, ElasticPool& serialPool,
                       ElasticPool& requestPool, uint64_t id, bool outgoing, const ConnectionLimits& limits)
    : m_owner(owner),
      m_engine(std::move(engine)),
      m_strand(asio::make_strand(SendingExecutor(m_engine->io.get_executor()))),
      m_tls(m_strand, m_engine->tls->native_handle()),
      m_serial(std::make_shared<SerialQueue>(serialPool)),
      m_requests(std::make_shared<Lane>(requestPool, limits.requestsAtOnce)),
      m_id(id),
      m_outgoing(outgoing),
      m_limits(limits)
{
    if (outgoing) {
        m_flags.store(PEERCONN_OUTGOING);
    }
}

Connection::~Connection()
{
    if (m_engine) {
        m_engine->sweep.Clear(m_deadline);
    }
}

uint64_t Connection::QueueBound(uint32_t maxPayload)
{
    return std::max<uint64_t>(64ull * 1024 * 1024, 4ull * maxPayload);
}

std::u16string Connection::PeerName() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_peerName;
}

std::string Connection::RemoteIp() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_remoteIp;
}

std::string Connection::PeerKey() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_peerKey;
}

void Connection::StartAccepted(const std::string& remoteIp)
{
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_remoteIp = remoteIp;
    }
    auto self = shared_from_this();
    asio::dispatch(m_strand, [self] {
        boost::system::error_code ec;
        self->Socket().set_option(tcp::no_delay(true), ec);
        self->StartWatchdog();
        self->m_tls.AsyncHandshake(true, [self](const boost::system::error_code& e) {
            self->OnHandshake(e, std::u16string());
        });
    });
}

void Connection::StartConnect(const tcp::endpoint& to, const std::string& sourceAddress,
                              const std::u16string& localName)
{
    if (m_closeStarted.load()) {
        return;
    }
    auto self = shared_from_this();
    asio::post(m_strand, [self, to, sourceAddress, localName] {
        if (self->m_closeStarted.load()) {
            return;
        }
        boost::system::error_code ec;
        self->Socket().open(tcp::v4(), ec);
        if (!ec) hvkos::SetCloseOnExec(self->Socket().native_handle());
        if (!ec && !sourceAddress.empty()) {
            auto source = asio::ip::make_address_v4(sourceAddress, ec);
            if (!ec) {
                self->Socket().bind(tcp::endpoint(source, 0), ec);
            }
        }
        if (ec) {
            WriteLog(u"[MsgCenter] cannot prepare the connection %I64u: %S\n",
                     static_cast<unsigned long long>(self->m_id), ec.message().c_str());
            self->DoClose();
            return;
        }
        self->StartWatchdog();
        self->Socket().async_connect(to, asio::bind_executor(self->m_strand, [self, localName](
                                                                                 const boost::system::error_code& e) {
            if (e || self->m_closeStarted.load()) {
                self->DoClose();
                return;
            }
            boost::system::error_code ec2;
            self->Socket().set_option(tcp::no_delay(true), ec2);
            auto remote = self->Socket().remote_endpoint(ec2);
            if (ec2) {
                self->DoClose();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(self->m_infoMutex);
                self->m_remoteIp = remote.address().to_string();
            }
            self->m_tls.AsyncHandshake(false, [self, localName](const boost::system::error_code& e2) {
                self->OnHandshake(e2, localName);
            });
        }));
    });
}

bool Connection::TellPeerEvent(uint64_t kind, uint64_t* count)
{
    *count = 0;
    if (m_peerEventTold.exchange(true)) {
        return false;
    }
    // This process's own connection: its trouble is this side's, told once.
    if (m_outgoing) {
        return true;
    }
    // A trusted peer's lines are counted as a stranger's are (a pinned computer's key or a
    // logged-in console may misbehave as often as it likes too), within a budget of their
    // standing's own, so that neither strangers' lines nor computers' use up a console's.
    *count = RefusalToWrite(RemoteIp(), kind, StandingOf(Flags()));
    return *count != 0;
}

void Connection::OnHandshake(const boost::system::error_code& ec, const std::u16string& helloName)
{
    if (m_closeStarted.load()) {
        return;
    }
    std::string key = ec ? std::string() : PeerFingerprint(m_tls.NativeHandle());
    if (key.empty()) {
        // Outgoing failures are told by the caller of Connect; a peer that reached this
        // side without TLS (or without a certificate) is worth a line of its own.
        if (!m_outgoing) {
            const std::string source = RemoteIp();
            const uint64_t refusals = RefusalToWrite(source, kPeerEventNoHandshake);
            // One line for an address's first refusal and then one per thousand: a stranger
            // must not push older lines out of the rotated log.
            if (refusals != 0) {
                WriteLog(u"[MsgCenter] refused a connection from %S: no TLS handshake (%S; %I64u from there so far)\n",
                         source.c_str(), ec ? ec.message().c_str() : "no certificate",
                         static_cast<unsigned long long>(refusals));
            }
        }
        DoClose();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_peerKey = key;
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_tlsReady = true;
        if (!m_writing && !m_outQueue.empty()) {
            m_writing = true;
            start = true;
        }
    }
    if (start) {
        StartWrite();
    }
    if (m_outgoing) {
        SendHello(helloName);
    }
    // The peer's first frames may have come with the end of its handshake and already lie
    // in OpenSSL's buffer, where no socket wake-up would tell of them.
    OnReadable(boost::system::error_code());
}

void Connection::SendHello(const std::u16string& localName)
{
    const std::string name = EncodeHelloName(localName);
    FrameHeader h;
    h.kind = FRAME_HELLO;
    Send(h, name.data(), static_cast<uint32_t>(name.size()));
}

bool Connection::WaitHello(int timeoutMs, const std::function<bool()>& cancelled)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_helloMutex);
    for (;;) {
        if (m_helloDone) {
            return !m_closed.load();
        }
        if (m_closed.load() || (cancelled && cancelled())) {
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100));
        m_helloCv.wait_for(lock, slice);
    }
}

void Connection::StartWatchdog()
{
    m_started = m_lastArrival = m_lastWrite = m_frameStart = Clock::now();
    ArmWatchdog(m_started + std::chrono::milliseconds(m_limits.helloMs));
}

void Connection::ArmWatchdog(Clock::time_point at)
{
    if (m_closeStarted.load()) {
        return;
    }
    // The base is private: the sweep gets it through an alias of this object's count.
    const std::shared_ptr<DeadlineSweep::Client> client(shared_from_this(), static_cast<DeadlineSweep::Client*>(this));
    m_engine->sweep.Set(m_deadline, client, at);
}

void Connection::OnDeadline()
{
    auto self = shared_from_this();
    asio::dispatch(m_strand, [self] { self->OnWatchdog(); });
}

Clock::time_point Connection::FrameDue() const
{
    const uint64_t rate = std::max<uint32_t>(1, m_limits.frameMinBytesPerSecond);
    const uint64_t bytes = m_haveHeader ? kHeaderBytes + static_cast<uint64_t>(m_header.length) : kHeaderBytes;
    const uint64_t ms = std::max<uint64_t>(m_limits.frameStallMs, bytes * 1000 / rate);
    return m_frameStart + std::chrono::milliseconds(ms);
}

Clock::time_point Connection::KeepAliveDue() const
{
    if (!m_outgoing && m_lastArrival <= m_lastWrite) {
        return Clock::time_point::max();
    }
    return m_lastWrite + kKeepAlivePeriods * std::chrono::milliseconds(m_limits.keepAliveMs);
}

Clock::time_point Connection::NextDeadline() const
{
    const std::chrono::milliseconds period(m_limits.keepAliveMs);
    Clock::time_point next = std::min(m_lastArrival + kSilentPeriods * period, KeepAliveDue());
    if (MidFrame()) {
        next = std::min(next, std::min(m_lastArrival + std::chrono::milliseconds(m_limits.frameStallMs),
                                       FrameDue()));
    }
    if (m_trustDeadline && (Flags() & PEERCONN_TRUSTED) == 0) {
        next = std::min(next, m_trustBy);
    }
    return next;
}

void Connection::OnWatchdog()
{
    if (m_closeStarted.load()) {
        return;
    }
    const auto now = Clock::now();
    if (!m_helloSeen) {
        if (now >= m_started + std::chrono::milliseconds(m_limits.helloMs)) {
            uint64_t count = 0;
            if (!m_outgoing && TellPeerEvent(kPeerEventHelloLate, &count)) {
                WriteLog(u"[MsgCenter] %S did not finish its handshake and hello in time; closed (%I64u from there "
                         u"so far)\n",
                         RemoteIp().c_str(), static_cast<unsigned long long>(count));
            }
            DoClose();
            return;
        }
        ArmWatchdog(m_started + std::chrono::milliseconds(m_limits.helloMs));
        return;
    }
    if (MidFrame() && now >= m_lastArrival + std::chrono::milliseconds(m_limits.frameStallMs)) {
        uint64_t count = 0;
        if (TellPeerEvent(kPeerEventFrameStalled, &count)) {
            WriteLog(u"[MsgCenter] connection %I64u (%s, %S): a frame stopped arriving; closed%S\n",
                     static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                     RefusalCountNote(count).c_str());
        }
        DoClose();
        return;
    }
    if (MidFrame() && now >= FrameDue()) {
        uint64_t count = 0;
        if (TellPeerEvent(kPeerEventFrameStalled, &count)) {
            WriteLog(u"[MsgCenter] connection %I64u (%s, %S): a frame arrives too slowly; closed%S\n",
                     static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                     RefusalCountNote(count).c_str());
        }
        DoClose();
        return;
    }
    if (m_trustDeadline && (Flags() & PEERCONN_TRUSTED) == 0 && now >= m_trustBy) {
        uint64_t count = 0;
        if (TellPeerEvent(kPeerEventNotVouched, &count)) {
            WriteLog(u"[MsgCenter] connection %I64u (%s, %S) was not vouched for in time (no login, no pinned "
                     u"key); closed%S\n",
                     static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                     RefusalCountNote(count).c_str());
        }
        DoClose();
        return;
    }
    const std::chrono::milliseconds period(m_limits.keepAliveMs);
    if (now >= m_lastArrival + kSilentPeriods * period) {
        uint64_t count = 0;
        if (TellPeerEvent(kPeerEventSilent, &count)) {
            WriteLog(u"[MsgCenter] connection %I64u (%s, %S): the peer fell silent; closed%S\n",
                     static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                     RefusalCountNote(count).c_str());
        }
        DoClose();
        return;
    }
    if (now >= KeepAliveDue()) {
        FrameHeader h;
        h.kind = FRAME_KEEPALIVE;
        Send(h, nullptr, 0);
        m_lastWrite = now;
    }
    ArmWatchdog(NextDeadline());
}

void Connection::OnKeepAlive()
{
    const auto now = Clock::now();
    if (m_outgoing || now < m_lastWrite + std::chrono::milliseconds(m_limits.keepAliveMs / 2)) {
        return;
    }
    FrameHeader h;
    h.kind = FRAME_KEEPALIVE;
    Send(h, nullptr, 0);
    m_lastWrite = now;
}

InboundTicket::InboundTicket(std::weak_ptr<Connection> connection, uint64_t bytes, uint64_t answerRoom)
    : m_connection(std::move(connection)), m_bytes(bytes), m_answerRoom(answerRoom), m_live(true)
{
}

InboundTicket::InboundTicket(InboundTicket&& other) noexcept
    : m_connection(std::move(other.m_connection)),
      m_bytes(other.m_bytes),
      m_answerRoom(other.m_answerRoom),
      m_live(other.m_live)
{
    other.m_live = false;
}

InboundTicket& InboundTicket::operator=(InboundTicket&& other) noexcept
{
    if (this != &other) {
        Release();
        m_connection = std::move(other.m_connection);
        m_bytes = other.m_bytes;
        m_answerRoom = other.m_answerRoom;
        m_live = other.m_live;
        other.m_live = false;
    }
    return *this;
}

InboundTicket::~InboundTicket()
{
    Release();
}

void InboundTicket::Release()
{
    if (!m_live) {
        return;
    }
    m_live = false;
    if (auto c = m_connection.lock()) {
        c->OnHandled(m_bytes, m_answerRoom);
    }
}

void Connection::OnHandled(uint64_t bytes, uint64_t answerRoom)
{
    if (m_backlog.Handled(bytes, answerRoom)) {
        ResumeLater();
    }
}

void Connection::ResumeLater()
{
    auto self = shared_from_this();
    asio::post(m_strand, [self] { self->ResumeReading(); });
}

const InboundBacklog::Bound& Connection::BacklogBound() const
{
    return InboundBacklog::For((Flags() & PEERCONN_TRUSTED) != 0);
}

bool Connection::HandOnOrStop()
{
    for (;;) {
        const InboundBacklog::Bound& bound = BacklogBound();
        while (!m_heldApart.empty() && !m_closeStarted.load() && !m_backlog.Over(bound)) {
            Unhanded next = std::move(m_heldApart.front());
            m_heldApart.pop_front();
            m_heldApartCount.store(m_heldApart.size());
            m_heldApartBytes.fetch_sub(next.payload.bytes + InboundBacklog::kFrameOverhead);
            if (!HandOn(next.header, std::move(next.payload))) {
                DoClose();
                return true;
            }
        }
        if (m_heldApart.empty() || m_closeStarted.load()) {
            m_toldBehindBacklog = false;
            return false;
        }
        // A reply awaited on the connection comes behind what the peer sent before it, and a
        // handler of those may be the one waiting: reading goes on for it while the frames
        // held apart stay within the bound's bytes.
        switch (m_backlog.Decide(bound, m_heldApartBytes.load(), [this] { return m_pendingCount.load() != 0; })) {
        case InboundBacklog::Reading::HandOn:
            continue;
        case InboundBacklog::Reading::ReadOn:
            m_toldBehindBacklog = false;
            return false;
        case InboundBacklog::Reading::Stop:
            return true;
        case InboundBacklog::Reading::StopAwaited:
            // The reply cannot be read before the handlers make room, and the one waiting may
            // be among them: its call fails now rather than at its time-out.
            FailCallsBehindBacklog();
            return true;
        }
    }
}

bool Connection::Send(const FrameHeader& headerIn, const void* data, uint32_t bytes)
{
    FrameHeader h = headerIn;
    h.length = bytes;
    const uint8_t* body = static_cast<const uint8_t*>(data);
    if (bytes != 0 && body == nullptr) {
        return false;
    }
    const size_t total = kHeaderBytes + static_cast<size_t>(bytes);

    std::unique_lock<std::mutex> lock(m_writeMutex);
    if (m_socketClosed) {
        return false;
    }
    // A peer that stops reading must not make this process grow without end: past the
    // bound the connection counts as broken and is closed (its waiting calls fail). A
    // stranger's bound is small: it could otherwise pile up its refusals' answers.
    const bool trusted = (Flags() & PEERCONN_TRUSTED) != 0;
    const uint64_t limit = trusted ? QueueBound(m_limits.maxPayload) : kUntrustedQueueBytes;
    const uint64_t held = HeldBytes(total);
    if (m_queueOverflow || m_queuedBytes + held > limit) {
        // Told once: the answers that follow until the close takes effect are dropped quietly.
        const bool first = !m_queueOverflow;
        m_queueOverflow = true;
        const uint64_t queued = m_queuedBytes;
        lock.unlock();
        uint64_t count = 0;
        if (first && TellPeerEvent(kPeerEventNoReading, &count)) {
            WriteLog(u"[MsgCenter] connection %I64u (%s, %S%S) does not read its messages (%I64u bytes wait); "
                     u"closed%S\n",
                     static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                     trusted ? "" : ", not trusted", static_cast<unsigned long long>(queued),
                     RefusalCountNote(count).c_str());
        }
        if (first) {
            Close();
        }
        return false;
    }
    m_queuedBytes += held;
    if (h.kind == FRAME_REPLY) {
        m_backlog.AnswerQueued(held);
    }
    uint8_t header[kHeaderBytes];
    EncodeHeader(h, header);
    m_outQueue.emplace_back();
    std::string& frame = m_outQueue.back();
    // Appended rather than cleared first and copied over: a page is tens of kilobytes.
    frame.reserve(total);
    frame.append(reinterpret_cast<const char*>(header), kHeaderBytes);
    if (bytes) {
        frame.append(reinterpret_cast<const char*>(body), bytes);
    }
    if (!m_writing && m_tlsReady) {
        m_writing = true;
        lock.unlock();
        auto self = shared_from_this();
        if (h.kind == FRAME_POST) {
            // Nobody waits for a post: the io thread writes it together with the posts
            // queued until it runs, a record and a send for many, where writing each at
            // once would cost a record, a send and a wake-up of the reader per post.
            asio::post(m_strand, [self] { self->StartWrite(); });
            return true;
        }
        // A request or an answer is awaited: its write starts on this thread when the
        // connection's strand is idle (handing it over to the io thread would cost a
        // wake-up), else it waits its turn in the strand. Only the centre's short,
        // non-blocking socket work runs here, never a handler or call-back.
        SendingExecutor::Scope sending(m_engine->io);
        asio::dispatch(m_strand, [self] { self->StartWrite(); });
    }
    return true;
}

void Connection::SendLater(const FrameHeader& header, std::shared_ptr<Payload> payload, uint32_t bytes,
                           uint32_t milliseconds, std::function<void()> done)
{
    auto self = shared_from_this();
    asio::post(m_strand, [self, header, payload, bytes, milliseconds, done] {
        if (self->m_closeStarted.load()) {
            done();
            return;
        }
        if (self->m_replyTimers.size() >= kMaxDelayedReplies) {
            // Its pipelined requests come here again until the close takes effect: one line
            // per connection at most, counted under the address with its other connections'.
            uint64_t count = 0;
            if (self->TellPeerEvent(kPeerEventDelayedAnswers, &count)) {
                WriteLog(u"[MsgCenter] connection %I64u (%s, %S) already waits for %u delayed answers; closed%S\n",
                         static_cast<unsigned long long>(self->m_id), self->PeerName().c_str(),
                         self->RemoteIp().c_str(), static_cast<unsigned>(kMaxDelayedReplies),
                         RefusalCountNote(count).c_str());
            }
            done();
            self->DoClose();
            return;
        }
        auto timer = std::make_shared<asio::steady_timer>(self->m_strand);
        self->m_replyTimers.insert(timer);
        timer->expires_after(std::chrono::milliseconds(milliseconds));
        timer->async_wait(asio::bind_executor(
            self->m_strand, [self, timer, header, payload, bytes, done](const boost::system::error_code& ec) {
                self->m_replyTimers.erase(timer);
                if (!ec) {
                    self->Send(header, payload->Data(), bytes);
                }
                done();
            }));
    });
}

void Connection::RequireTrustWithin(uint32_t milliseconds)
{
    auto self = shared_from_this();
    asio::post(m_strand, [self, milliseconds] {
        if (self->m_closeStarted.load()) {
            return;
        }
        self->m_trustBy = Clock::now() + std::chrono::milliseconds(milliseconds);
        self->m_trustDeadline = true;
        if (self->m_engine->sweep.Filed(self->m_deadline) > self->m_trustBy) {
            self->ArmWatchdog(self->m_trustBy);
        }
    });
}

void Connection::StartWrite()
{
    // Frames queued meanwhile go out together: small ones share TLS records of full size.
    // A batch ends after a few records' worth of bytes, so that one write does not keep
    // the strand long.
    constexpr size_t kBatchFrames = 1024;
    constexpr size_t kBatchBytes = 64 * 1024;
    std::vector<asio::const_buffer> buffers;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_socketClosed || m_outQueue.empty()) {
            m_writing = false;
            return;
        }
        m_lastWrite = Clock::now();
        size_t bytes = 0;
        for (auto frame = m_outQueue.begin();
             frame != m_outQueue.end() && buffers.size() < kBatchFrames && bytes < kBatchBytes; ++frame) {
            buffers.emplace_back(frame->data(), frame->size());
            bytes += frame->size();
        }
        m_inFlight = buffers.size();
    }
    auto self = shared_from_this();
    m_tls.AsyncWrite(std::move(buffers), [self](const boost::system::error_code& ec) { self->OnWrite(ec); });
}

void Connection::OnWrite(const boost::system::error_code& ec)
{
    if (ec) {
        {
            std::lock_guard<std::mutex> lock(m_writeMutex);
            m_writing = false;
        }
        DoClose();
        return;
    }
    uint32_t answers = 0;
    uint64_t answerBytes = 0;
    bool idle;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        for (; m_inFlight > 0 && !m_outQueue.empty(); --m_inFlight) {
            const uint64_t n = HeldBytes(m_outQueue.front().size());
            m_queuedBytes = m_queuedBytes > n ? m_queuedBytes - n : 0;
            if (IsAnswer(m_outQueue.front())) {
                ++answers;
                answerBytes += n;
            }
            m_outQueue.pop_front();
        }
        m_inFlight = 0;
        idle = m_outQueue.empty();
        if (idle) {
            m_writing = false;
        }
    }
    if (m_backlog.AnswersWritten(answers, answerBytes)) {
        ResumeLater();
    }
    if (!idle) {
        StartWrite();
    }
}

void Connection::Close()
{
    if (m_closeStarted.load()) {
        return;
    }
    auto self = shared_from_this();
    asio::post(m_strand, [self] { self->DoClose(); });
}

bool Connection::WaitClosed(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_closedMutex);
    return m_closedCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed.load(); });
}

void Connection::DoClose()
{
    if (m_closeStarted.exchange(true)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_socketClosed = true;
        boost::system::error_code ec;
        Socket().shutdown(tcp::socket::shutdown_both, ec);
        Socket().close(ec);
        // A batch being written stays until its write ends (its buffers point into it).
        m_outQueue.erase(std::next(m_outQueue.begin(), static_cast<std::ptrdiff_t>(std::min(m_inFlight, m_outQueue.size()))),
                         m_outQueue.end());
        m_queuedBytes = 0;
    }
    m_engine->sweep.Clear(m_deadline);
    m_heldApart.clear();
    m_heldApartCount.store(0);
    m_heldApartBytes.store(0);
    for (auto& timer : m_replyTimers) {
        timer->cancel();
    }
    // The owner has queued the disconnect call-backs before anyone sees the connection as
    // closed, so that a waiter (Stop) can then wait for them.
    auto self = shared_from_this();
    m_owner.OnClosed(self);
    {
        std::lock_guard<std::mutex> lock(m_closedMutex);
        m_closed.store(true);
    }
    m_closedCv.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_helloMutex);
    }
    m_helloCv.notify_all();
}

void Connection::StartRead()
{
    if (m_closeStarted.load()) {
        return;
    }
    auto self = shared_from_this();
    // Nothing is held while the peer is quiet: bytes are read once they are there.
    m_readPending = true;
    m_tls.AsyncWaitReadable([self](const boost::system::error_code& ec) { self->ReadWhenDue(ec); });
}

void Connection::ReadWhenDue(const boost::system::error_code& ec)
{
    m_readPending = false;
    // Reading stopped for the backlog since this read was set off: its resume reads on.
    if (!ec && m_readingStopped.load()) {
        return;
    }
    OnReadable(ec);
}

void Connection::OnReadable(const boost::system::error_code& ec)
{
    if (ec) {
        DoClose();
        return;
    }
    ReadScratch scratch;
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        if (m_closeStarted.load()) {
            return;
        }
        boost::system::error_code readError;
        const size_t n = m_tls.ReadSome(scratch.Data(), kReadChunk, readError);
        if (readError) {
            DoClose();
            return;
        }
        if (m_tls.KeyUpdatesReceived() > kUntrustedKeyUpdates && (Flags() & PEERCONN_TRUSTED) == 0) {
            uint64_t count = 0;
            if (TellPeerEvent(kPeerEventKeyUpdates, &count)) {
                WriteLog(u"[MsgCenter] connection %I64u (%s, %S) sent more than %I64u TLS key updates before it is "
                         u"trusted; closed%S\n",
                         static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                         static_cast<unsigned long long>(kUntrustedKeyUpdates), RefusalCountNote(count).c_str());
            }
            DoClose();
            return;
        }
        if (n == 0) {
            StartRead();
            return;
        }
        const auto now = Clock::now();
        if (!MidFrame()) {
            m_frameStart = now;
        }
        m_lastArrival = now;
        if (!Consume(scratch.Data(), n)) {
            uint64_t count = 0;
            if (TellPeerEvent(kPeerEventMalformedFrame, &count)) {
                WriteLog(u"[MsgCenter] connection %I64u (%s, %S) sent a malformed frame; closed%S\n",
                         static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                         RefusalCountNote(count).c_str());
            }
            DoClose();
            return;
        }
        // The first bytes since this side last wrote make its own keep-alive due.
        if (m_helloSeen && m_engine->sweep.Filed(m_deadline) > KeepAliveDue()) {
            ArmWatchdog(KeepAliveDue());
        }
        // A frame that begins now must not wait for a later deadline than its own.
        if (m_helloSeen && MidFrame()) {
            const auto due = std::min(m_lastArrival + std::chrono::milliseconds(m_limits.frameStallMs), FrameDue());
            if (m_engine->sweep.Filed(m_deadline) > due) {
                ArmWatchdog(due);
            }
        }
        // Too much of what it sent waits to be handled (or its answers to be written):
        // the rest waits in the network until enough of it is.
        if (HandOnOrStop()) {
            m_readingStopped.store(true);
            return;
        }
        // All that arrived is read: the next bytes wake the poller.
        if (m_tls.Drained()) {
            StartRead();
            return;
        }
    }
    // More may be there: read on after the other work of the strand.
    auto self = shared_from_this();
    m_readPending = true;
    asio::post(m_strand, [self] { self->ReadWhenDue(boost::system::error_code()); });
}

void Connection::ResumeReading()
{
    // Each resume follows one wake-up (the backlog hands out one per wake-up asked for): the
    // frames held apart go on, and reading, when it stopped, unless it must stop again (the
    // trust or the awaited replies changed the bound).
    if (m_closeStarted.load()) {
        return;
    }
    if (HandOnOrStop()) {
        m_readingStopped.store(true);
        return;
    }
    m_readingStopped.store(false);
    // A read set off before reading stopped (a wait for bytes, the next turn) reads on when it
    // comes; only without one does the resume read, so that one read goes on at a time.
    if (!m_readPending) {
        OnReadable(boost::system::error_code());
    }
}

bool Connection::Consume(const uint8_t* data, size_t n)
{
    for (;;) {
        if (m_closeStarted.load()) {
            return true;
        }
        if (!m_haveHeader) {
            const uint8_t* header = data;
            if (m_headerPart == 0 && n >= kHeaderBytes) {
                data += kHeaderBytes;
                n -= kHeaderBytes;
            } else {
                const size_t take = std::min(n, kHeaderBytes - m_headerPart);
                if (take) {
                    std::memcpy(m_headerBuf + m_headerPart, data, take);
                }
                m_headerPart += take;
                data += take;
                n -= take;
                if (m_headerPart < kHeaderBytes) {
                    return true;
                }
                header = m_headerBuf;
                m_headerPart = 0;
            }
            if (DecodeHeader(header, m_limits.maxPayload, m_header) != HeaderCheck::Ok) {
                return false;
            }
            // Before the hello only a hello is accepted.
            if (!m_helloSeen && m_header.kind != FRAME_HELLO) {
                return false;
            }
            // Until the peer is trusted its frames are small and so is the room it may ask
            // for its replies.
            if ((Flags() & PEERCONN_TRUSTED) == 0) {
                if (m_header.length > kUntrustedMaxPayload) {
                    uint64_t count = 0;
                    if (TellPeerEvent(kPeerEventFrameTooLarge, &count)) {
                        WriteLog(u"[MsgCenter] connection %I64u (%s, %S) sent %u bytes in one frame before it is "
                                 u"trusted; closed%S\n",
                                 static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
                                 m_header.length, RefusalCountNote(count).c_str());
                    }
                    return false;
                }
                if (m_header.kind == FRAME_REQUEST) {
                    m_header.replyCapacity = std::min(m_header.replyCapacity, kUntrustedMaxPayload);
                }
            }
            m_haveHeader = true;
            if (!m_payload.Begin(m_header.length)) {
                return false;
            }
        }
        const size_t need = m_header.length - m_payload.bytes;
        const size_t take = n < need ? n : need;
        if (take) {
            if (!m_payload.Append(data, take)) {
                return false;
            }
            data += take;
            n -= take;
        }
        if (m_payload.bytes < m_header.length) {
            return true;
        }
        m_haveHeader = false;
        // What follows is the next frame, begun as these bytes arrived.
        m_frameStart = m_lastArrival;
        if (!Deliver(m_header, std::move(m_payload))) {
            return false;
        }
    }
}

bool Connection::Deliver(const FrameHeader& h, Payload payload)
{
    if (!m_helloSeen) {
        std::u16string name;
        if (h.kind != FRAME_HELLO || !DecodeHelloName(payload.Data(), payload.bytes, name)) {
            return false;
        }
        m_helloSeen = true;
        m_lastWrite = m_lastArrival;
        ArmWatchdog(NextDeadline());
        {
            std::lock_guard<std::mutex> lock(m_infoMutex);
            m_peerName = name;
        }
        if (!m_owner.OnHelloReceived(shared_from_this())) {
            DoClose();
            return true;
        }
        if (m_outgoing) {
            {
                std::lock_guard<std::mutex> lock(m_helloMutex);
                m_helloDone = true;
            }
            m_helloCv.notify_all();
        }
        return true;
    }
    // Every frame of a peer nothing vouches for counts, whatever its kind (a keep-alive or a
    // reply no call awaits costs this side as much as a refused request): here, where each
    // frame is read, before anything is done with it.
    if (!m_outgoing && (Flags() & PEERCONN_TRUSTED) == 0 && !m_owner.OnUntrustedFrame(shared_from_this(), h)) {
        return true;  // not handled: the connection is closing
    }
    switch (h.kind) {
    case FRAME_KEEPALIVE:
        OnKeepAlive();
        return true;
    case FRAME_REPLY: {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            auto it = m_pending.find(h.sequence);
            if (it == m_pending.end()) {
                return true;  // the caller gave up waiting
            }
            if (payload.bytes > it->second->capacity) {
                return false;  // a peer that writes past the caller's buffer is broken
            }
            call = it->second;
            m_pending.erase(it);
            m_pendingCount.store(m_pending.size());
        }
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->result = h.result;
            call->flags = h.flags;
            call->needed = (h.flags & kReplyFlagNeededLength) != 0 ? h.replyCapacity : 0;
            call->reply = std::move(payload);
            call->done.store(true);
        }
        call->cv.notify_all();
        return true;
    }
    case FRAME_REQUEST:
    case FRAME_POST:
        // Past the backlog's bound (or behind frames held so) no handler starts for it: it
        // waits apart, in order, until the backlog is under the bound again.
        if (!m_heldApart.empty() || m_backlog.Over(BacklogBound())) {
            m_heldApartBytes.fetch_add(payload.bytes + InboundBacklog::kFrameOverhead);
            m_heldApart.push_back(Unhanded{h, std::move(payload)});
            m_heldApartCount.store(m_heldApart.size());
            return true;
        }
        return HandOn(h, std::move(payload));
    default:
        return false;
    }
}

bool Connection::HandOn(const FrameHeader& h, Payload payload)
{
    // A request's answer may fill the reply room its caller gave: counted from now until the
    // answer is queued (then the answer counts until it is written).
    const uint64_t room =
        h.kind == FRAME_REQUEST && (h.flags & kRequestFlagNoReplyBuffer) == 0 ? h.replyCapacity : 0;
    m_backlog.Read(payload.bytes, room);
    InboundTicket ticket(weak_from_this(), payload.bytes, room);
    std::unique_lock<std::mutex> lock(m_gateMutex);
    if (!m_gateOpen) {
        if (m_held.size() >= kMaxHeld) {
            return false;
        }
        m_held.push_back(Held{h, std::move(payload), std::move(ticket)});
        return true;
    }
    lock.unlock();
    m_owner.OnMessage(shared_from_this(), h, std::move(payload), std::move(ticket));
    return true;
}

void Connection::OpenGate()
{
    // Held messages go out under the gate lock, so that a message that arrives meanwhile
    // cannot overtake them.
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_gateOpen = true;
    auto self = shared_from_this();
    for (auto& item : m_held) {
        m_owner.OnMessage(self, item.header, std::move(item.payload), std::move(item.ticket));
    }
    // The gate opens once: its block goes with the messages it held.
    std::vector<Held>().swap(m_held);
}

std::shared_ptr<PendingCall> Connection::AddPending(uint64_t sequence, uint32_t capacity)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (m_lost) {
        return nullptr;
    }
    auto call = std::make_shared<PendingCall>();
    call->capacity = capacity;
    m_pending[sequence] = call;
    m_pendingCount.store(m_pending.size());
    // Its reply comes behind what the peer sent before it: reading must not stay stopped
    // (while a reply is awaited it goes on, the requests and posts past the bound held apart).
    if (m_backlog.Wake()) {
        ResumeLater();
    }
    return call;
}

void Connection::RemovePending(uint64_t sequence)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.erase(sequence);
    m_pendingCount.store(m_pending.size());
}

namespace {

// Ends each call with code, as if the connection were lost under it: no reply will come.
void EndCalls(std::map<uint64_t, std::shared_ptr<PendingCall>>& calls, RESULT64 code)
{
    for (auto& item : calls) {
        {
            std::lock_guard<std::mutex> lock(item.second->mutex);
            item.second->result = code;
            item.second->flags = kReplyFlagNoReply;
            item.second->lost = true;
            item.second->done.store(true);
        }
        item.second->cv.notify_all();
    }
}

}  // namespace

void Connection::FailPending(RESULT64 code)
{
    std::map<uint64_t, std::shared_ptr<PendingCall>> calls;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_lost = true;
        m_lostCode = code;
        calls.swap(m_pending);
        m_pendingCount.store(0);
    }
    EndCalls(calls, code);
}

void Connection::FailCallsBehindBacklog()
{
    std::map<uint64_t, std::shared_ptr<PendingCall>> calls;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        calls.swap(m_pending);
        m_pendingCount.store(0);
    }
    if (calls.empty()) {
        return;
    }
    const RESULT64 code = MakeResult(__LINE__, KIND_MC_BEHIND_BACKLOG);
    EndCalls(calls, code);
    if (m_toldBehindBacklog) {
        return;
    }
    // Once per stop: the calls made until reading goes on again fail without a line of their own.
    m_toldBehindBacklog = true;
    const InboundBacklog::Bound& bound = BacklogBound();
    WriteLog(u"[MsgCenter] connection %I64u (%s, %S): the replies awaited lie behind %I64u bytes of requests and "
             u"posts held apart (%I64u of them) beside %u being handled, the bound of both: %I64u bytes; "
             u"reading waits for the handlers, and %I64u waiting call(s) failed (0x%I64x)\n",
             static_cast<unsigned long long>(m_id), PeerName().c_str(), RemoteIp().c_str(),
             static_cast<unsigned long long>(m_heldApartBytes.load()),
             static_cast<unsigned long long>(m_heldApartCount.load()), static_cast<unsigned>(m_backlog.Frames()),
             static_cast<unsigned long long>(bound.bytes), static_cast<unsigned long long>(calls.size()),
             static_cast<unsigned long long>(code));
}

}  // namespace hvkmc
