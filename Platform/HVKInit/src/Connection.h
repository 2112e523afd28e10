// One connection of the message centre: TLS over TCP, the frame reader, the ordered
// writer, the calls waiting for a reply on it, the gate that holds incoming messages
// until the connect call-backs have run, what the centre decided about its peer, and the
// watchdog of its deadlines (handshake and hello, a frame that stops arriving, keep-alive
// and a silent peer).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <chrono>

#include <boost/asio.hpp>
#include <boost/asio/ssl/context.hpp>

#include "DeadlineSweep.h"
#include "ElasticPool.h"
#include "FrameFormat.h"
#include "InboundBacklog.h"
#include "Payload.h"
#include "ResultCode.h"
#include "SendingExecutor.h"
#include "TlsStream.h"

namespace hvkmc {

struct Engine;
class Connection;

// One request or post read from a connection, until its handler is through: destroying it
// (once the handler ran, or unrun when the connection went away) counts it as handled in the
// connection's backlog (see InboundBacklog), with the reply room its answer may fill.
class InboundTicket {
public:
    InboundTicket() = default;
    InboundTicket(std::weak_ptr<Connection> connection, uint64_t bytes, uint64_t answerRoom);
    InboundTicket(InboundTicket&& other) noexcept;
    InboundTicket& operator=(InboundTicket&& other) noexcept;
    InboundTicket(const InboundTicket&) = delete;
    InboundTicket& operator=(const InboundTicket&) = delete;
    ~InboundTicket();

private:
    void Release();

    std::weak_ptr<Connection> m_connection;
    uint64_t m_bytes = 0;
    uint64_t m_answerRoom = 0;
    bool m_live = false;
};

// What a connection reports to its centre. Called on the connection's io strand: never
// blocks, never runs user code.
class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    // False refuses the peer: the connection is closed without an answer.
    virtual bool OnHelloReceived(const std::shared_ptr<Connection>& c) = 0;
    // A frame (of any kind after the hello) read from a connection that nothing vouches for
    // (not PEERCONN_TRUSTED, not outgoing), before it is handled: false when it must not be
    // handled (its address passed its rate; the connection is closing).
    virtual bool OnUntrustedFrame(const std::shared_ptr<Connection>& c, const FrameHeader& h) = 0;
    // A request or post; the ticket goes with it until its handler is through.
    virtual void OnMessage(const std::shared_ptr<Connection>& c, const FrameHeader& h, Payload payload,
                           InboundTicket ticket) = 0;
    virtual void OnClosed(const std::shared_ptr<Connection>& c) = 0;
};

// The time limits and sizes of one connection (see CenterSettings for their meaning).
struct ConnectionLimits {
    uint32_t maxPayload = kDefaultMaxPayload;
    uint32_t helloMs = 10000;
    uint32_t frameStallMs = 30000;
    uint32_t frameMinBytesPerSecond = 1093;
    uint32_t keepAliveMs = 20000;
    size_t requestsAtOnce = 16;  // handlers of one connection running at the same time
};

struct PendingCall {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> done{false};
    uint32_t capacity = 0;
    RESULT64 result = 0;
    uint16_t flags = 0;
    uint32_t needed = 0;  // with kReplyFlagNeededLength: the length the reply needs
    bool lost = false;  // failed by the centre (connection closed, reply behind the backlog), not answered
    Payload reply;
};

class Connection : public std::enable_shared_from_this<Connection>, private DeadlineSweep::Client {
public:
    // serialPool runs this connection's posts and call-backs, requestPool its requests.
    Connection(ConnectionOwner& owner, std::shared_ptr<Engine> engine, ElasticPool& serialPool,
               ElasticPool& requestPool, uint64_t id, bool outgoing, const ConnectionLimits& limits);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    uint64_t Id() const { return m_id; }
    bool Outgoing() const { return m_outgoing; }
    std::u16string PeerName() const;
    std::string RemoteIp() const;
    // The fingerprint of the peer's certificate, once the handshake is through.
    std::string PeerKey() const;
    // Posts and call-backs, one at a time in order.
    SerialQueue& Serial() { return *m_serial; }
    // Requests, a few at a time.
    Lane& Requests() { return *m_requests; }
    boost::asio::ip::tcp::socket& Socket() { return m_tls.Socket(); }

    // PEERCONN_* of the trust interface.
    uint32_t Flags() const { return m_flags.load(); }
    void AddFlags(uint32_t flags) { m_flags.fetch_or(flags); }
    void RemoveFlags(uint32_t flags) { m_flags.fetch_and(~flags); }
    // Whether to write the line that tells what this connection's peer did (it is closed for
    // it), and the count that ends it: at most one such line per connection; a stranger's
    // counted under its address and kind (RefusalToWrite) and written only as that allows
    // (*count is then its count so far), a trusted or outgoing peer's always (*count 0).
    bool TellPeerEvent(uint64_t kind, uint64_t* count);
    // Its hello passed the centre's rules.
    bool Admitted() const { return m_admitted.load(); }
    void SetAdmitted() { m_admitted.store(true); }
    // Why the centre refused the peer (a failure kind; 0 when it did not).
    uint32_t RefusedKind() const { return m_refusedKind.load(); }
    void SetRefusedKind(uint32_t kind) { m_refusedKind.store(kind); }

    // Accepted socket: the handshake, then reading; the hello deadline covers both.
    // remoteIp: the peer's address as the acceptor found it.
    void StartAccepted(const std::string& remoteIp);
    // Outgoing: connect (from the source address when one is given), the handshake, send
    // the hello and wait for the answer; WaitHello tells the outcome.
    void StartConnect(const boost::asio::ip::tcp::endpoint& to, const std::string& sourceAddress,
                      const std::u16string& localName);
    // Waits until the hello answer came (true), or the connection closed or the time ran
    // out (false). cancelled is polled.
    bool WaitHello(int timeoutMs, const std::function<bool()>& cancelled);
    void SendHello(const std::u16string& localName);

    // Queues a frame; false when the connection is closed. Never blocks on the network.
    bool Send(const FrameHeader& header, const void* data, uint32_t bytes);
    // Queues the frame once the time has passed (a timer of the connection; nothing waits).
    // At most kMaxDelayedReplies wait at once; one more closes the connection. done runs
    // once the frame is queued or dropped.
    void SendLater(const FrameHeader& header, std::shared_ptr<Payload> payload, uint32_t bytes,
                   uint32_t milliseconds, std::function<void()> done);
    static constexpr size_t kMaxDelayedReplies = 4;
    // What a connection may hold queued for sending, in bytes of memory (each frame's block
    // and list node as allocated, not only its bytes): past it the peer counts as one that
    // does not read, and the connection is closed. Until it is trusted a peer's replies are
    // at most 64 KiB each, so a few of them fill this bound; a trusted one may have several
    // of its largest frames waiting.
    static constexpr uint64_t kUntrustedQueueBytes = 256 * 1024;
    static uint64_t QueueBound(uint32_t maxPayload);
    // TLS key updates a peer may send before it is trusted; one more closes the connection.
    // Each costs a key derivation and, when it asks, an answer, and no frame rule sees them;
    // a real peer sends none in its first minute.
    static constexpr uint64_t kUntrustedKeyUpdates = 16;
    // Closes the connection unless it is trusted (PEERCONN_TRUSTED) within the time; once
    // it is (DropTrustDeadline), losing the trust later closes nothing.
    void RequireTrustWithin(uint32_t milliseconds);
    void DropTrustDeadline() { m_trustDeadline.store(false); }
    // Asynchronous close (any thread); the owner's OnClosed follows once.
    void Close();
    bool Closed() const { return m_closed.load() || m_closeStarted.load(); }
    bool WaitClosed(int timeoutMs);

    // Usable for sending once both hellos are through.
    bool Usable() const { return m_usable.load(); }
    void SetUsable() { m_usable.store(true); }
    uint64_t UsableOrder() const { return m_usableOrder; }
    void SetUsableOrder(uint64_t order) { m_usableOrder = order; }
    // Connect call-backs announced (so the disconnect call-backs are due).
    std::atomic<bool> announced{false};
    // Fully set up: both sides announced it and, for a server link, it is the default peer.
    std::atomic<bool> established{false};

    // Incoming requests and posts wait behind the gate until it opens.
    void OpenGate();

    std::shared_ptr<PendingCall> AddPending(uint64_t sequence, uint32_t capacity);
    void RemovePending(uint64_t sequence);
    // Fails every waiting call with the code (on close); later calls fail at once with it.
    void FailPending(RESULT64 code);

    // Requests and posts read and not yet handled, and answers not yet written.
    const InboundBacklog& Backlog() const { return m_backlog; }
    // Requests and posts read past the backlog's bound and not handed on yet: their number
    // and bytes (each with InboundBacklog::kFrameOverhead).
    size_t HeldApart() const { return m_heldApartCount.load(); }
    uint64_t HeldApartBytes() const { return m_heldApartBytes.load(); }
    // Reading waits for the backlog.
    bool ReadingStopped() const { return m_readingStopped.load(); }

private:
    friend class InboundTicket;
    void StartRead();
    // A read set off (a wait for bytes, the next turn of reads) is due: reads unless reading
    // stopped for the backlog meanwhile (its resume reads then).
    void ReadWhenDue(const boost::system::error_code& ec);
    void OnReadable(const boost::system::error_code& ec);
    // Reads on after reading stopped for the backlog (strand only).
    void ResumeReading();
    // Has the strand resume reading (when the backlog says it must).
    void ResumeLater();
    // A request or post read from this connection is handled (any thread).
    void OnHandled(uint64_t bytes, uint64_t answerRoom);
    // The bound of the connection's backlog as it is trusted now.
    const InboundBacklog::Bound& BacklogBound() const;
    // Hands the frames held apart on while the backlog is under its bound, and asks for a
    // wake-up when some stay: true when reading must stop meanwhile (strand only).
    bool HandOnOrStop();
    // A request or post read: handed on to the owner (or held at the gate); false when the
    // gate holds too many (strand only).
    bool HandOn(const FrameHeader& h, Payload payload);
    // Reading stopped with a reply awaited behind the frames held apart: fails the calls that
    // wait now (strand only); the line that tells it is written once per such stop.
    void FailCallsBehindBacklog();
    // Takes bytes that arrived; false when they are no valid frame.
    bool Consume(const uint8_t* data, size_t n);
    bool Deliver(const FrameHeader& h, Payload payload);
    void OnHandshake(const boost::system::error_code& ec, const std::u16string& helloName);
    void StartWrite();
    void OnWrite(const boost::system::error_code& ec);
    void DoClose();
    // The watchdog (strand only): the connection's nearest deadline, filed with the
    // centre's sweep, which calls OnDeadline when it has come.
    void StartWatchdog();
    void ArmWatchdog(std::chrono::steady_clock::time_point at);
    void OnWatchdog();
    void OnDeadline() override;
    std::chrono::steady_clock::time_point NextDeadline() const;
    // When the frame being read must be complete: at the minimum average rate from its
    // first byte (its length known once its header is in), never sooner than the stall limit.
    std::chrono::steady_clock::time_point FrameDue() const;
    // Part of a frame has arrived and the rest has not.
    bool MidFrame() const { return m_haveHeader || m_headerPart > 0; }
    // A keep-alive arrived: the accepting side answers it unless it wrote lately.
    void OnKeepAlive();
    // When this side sends a keep-alive of its own (the epoch's end when it has no reason).
    std::chrono::steady_clock::time_point KeepAliveDue() const;

    ConnectionOwner& m_owner;
    std::shared_ptr<Engine> m_engine;
    boost::asio::strand<SendingExecutor> m_strand;
    TlsStream m_tls;
    DeadlineSweep::Slot m_deadline;
    std::set<std::shared_ptr<boost::asio::steady_timer>> m_replyTimers;  // strand only
    std::shared_ptr<SerialQueue> m_serial;
    std::shared_ptr<Lane> m_requests;
    const uint64_t m_id;
    const bool m_outgoing;
    const ConnectionLimits m_limits;

    // watchdog (strand only)
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastArrival;
    std::chrono::steady_clock::time_point m_lastWrite;
    std::chrono::steady_clock::time_point m_frameStart;  // first byte of the frame arriving
    std::chrono::steady_clock::time_point m_trustBy;     // when set: trusted by then or closed
    std::atomic<bool> m_trustDeadline{false};

    mutable std::mutex m_infoMutex;
    std::u16string m_peerName;
    std::string m_remoteIp;
    std::string m_peerKey;
    std::atomic<uint32_t> m_flags{0};
    std::atomic<bool> m_admitted{false};
    std::atomic<uint32_t> m_refusedKind{0};

    // reading (strand only): bytes are read into a buffer of the reading thread and go
    // straight into the payload; only a header split across reads waits here.
    uint8_t m_headerBuf[kHeaderBytes];
    size_t m_headerPart = 0;
    bool m_haveHeader = false;
    FrameHeader m_header;
    Payload m_payload;
    bool m_helloSeen = false;
    // Requests and posts read and not yet handled, answers not yet written, and the wake-up
    // asked for when they are over the bound.
    InboundBacklog m_backlog;
    // Requests and posts read while the backlog is over its bound, in order, not handed on
    // until it is under it again (strand only; the counts are read by any thread). A list
    // holds nothing while empty, as it is on nearly every connection (a deque keeps a block
    // of its own and its map: 0.6 KB per connection).
    struct Unhanded {
        FrameHeader header;
        Payload payload;
    };
    std::list<Unhanded> m_heldApart;
    std::atomic<size_t> m_heldApartCount{0};
    std::atomic<uint64_t> m_heldApartBytes{0};
    // Reading stopped until the backlog's wake-up (strand only writes it).
    std::atomic<bool> m_readingStopped{false};
    // A read is under way: a wait for bytes armed, or the next turn of reads posted (strand
    // only). A resume then leaves the reading to it rather than starting a second.
    bool m_readPending = false;
    // The calls waiting behind the frames held apart were failed, and told, since reading
    // last went on (strand only).
    bool m_toldBehindBacklog = false;

    // writing: frames (header and payload in one piece) wait in order; the strand writes
    // a batch of them at a time once the handshake is through.
    std::mutex m_writeMutex;
    std::list<std::string> m_outQueue;  // holds nothing while empty, unlike a deque
    size_t m_inFlight = 0;  // frames at the front of the queue being written
    bool m_writing = false;
    bool m_tlsReady = false;
    uint64_t m_queuedBytes = 0;  // memory the queue holds (see kUntrustedQueueBytes)
    bool m_queueOverflow = false;  // the bound was passed: told once, closing
    bool m_socketClosed = false;

    // hello
    std::mutex m_helloMutex;
    std::condition_variable m_helloCv;
    bool m_helloDone = false;

    // gate
    std::mutex m_gateMutex;
    bool m_gateOpen = false;
    struct Held {
        FrameHeader header;
        Payload payload;
        InboundTicket ticket;
    };
    std::vector<Held> m_held;

    // pending calls
    std::mutex m_pendingMutex;
    std::map<uint64_t, std::shared_ptr<PendingCall>> m_pending;
    std::atomic<size_t> m_pendingCount{0};  // m_pending's size, read without the lock
    bool m_lost = false;
    RESULT64 m_lostCode = 0;

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_closeStarted{false};
    std::atomic<bool> m_peerEventTold{false};  // TellPeerEvent: its one line is spent
    std::atomic<bool> m_usable{false};
    uint64_t m_usableOrder = 0;
    std::condition_variable m_closedCv;
    std::mutex m_closedMutex;
};

// The io side of a running centre: its threads, the listening socket and the TLS settings
// of its connections.
struct Engine {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::vector<std::thread> threads;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    uint16_t listenPort = 0;
    // The acceptor takes connections (guarded by the centre's mutex): not while a host
    // holds it until its modules are registered.
    bool accepting = false;
    std::shared_ptr<boost::asio::ssl::context> tls;
    // The deadlines of all its connections.
    DeadlineSweep sweep;

    // One thread runs the io context.
    explicit Engine(std::shared_ptr<boost::asio::ssl::context> context)
        : io(1),
          work(boost::asio::make_work_guard(io)),
          tls(std::move(context)),
          sweep(io)
    {
    }
};

}  // namespace hvkmc
