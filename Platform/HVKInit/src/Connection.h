// One TCP connection of the message centre: the socket, the frame reader, the ordered
// writer, the calls waiting for a reply on it and the gate that holds incoming messages
// until the connect call-backs have run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio.hpp>

#include "ElasticPool.h"
#include "FrameFormat.h"
#include "Payload.h"
#include "ResultCode.h"

namespace hvkmc {

struct Engine;
class Connection;

// What a connection reports to its centre. Called on the connection's io strand: never
// blocks, never runs user code.
class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    virtual void OnHelloReceived(const std::shared_ptr<Connection>& c) = 0;
    virtual void OnMessage(const std::shared_ptr<Connection>& c, const FrameHeader& h, Payload payload) = 0;
    virtual void OnClosed(const std::shared_ptr<Connection>& c) = 0;
};

struct PendingCall {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> done{false};
    uint32_t capacity = 0;
    RESULT64 result = 0;
    uint16_t flags = 0;
    bool lost = false;  // failed by the centre (connection closed), not answered
    Payload reply;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ConnectionOwner& owner, std::shared_ptr<Engine> engine, ElasticPool& pool,
               uint64_t id, bool outgoing, uint32_t maxPayload);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    uint64_t Id() const { return m_id; }
    bool Outgoing() const { return m_outgoing; }
    std::u16string PeerName() const;
    std::string RemoteIp() const;
    SerialQueue& Serial() { return *m_serial; }
    boost::asio::ip::tcp::socket& Socket() { return m_socket; }

    // Accepted socket: starts reading and the hello deadline.
    void StartAccepted();
    // Outgoing: connect (from the source address when one is given), send the hello and
    // wait for the answer; WaitHello tells the outcome.
    void StartConnect(const boost::asio::ip::tcp::endpoint& to, const std::string& sourceAddress,
                      const std::u16string& localName);
    // Waits until the hello answer came (true), or the connection closed or the time ran
    // out (false). cancelled is polled.
    bool WaitHello(int timeoutMs, const std::function<bool()>& cancelled);
    void SendHello(const std::u16string& localName);

    // Queues a frame; false when the connection is closed. Never blocks on the network.
    bool Send(const FrameHeader& header, const void* data, uint32_t bytes);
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
    // Fails every waiting call with the code (on close).
    void FailPending(RESULT64 code);

private:
    struct OutFrame {
        uint8_t header[kHeaderBytes];
        std::string payload;
        size_t offset = 0;  // bytes of header + payload already written
    };

    void StartRead();
    void OnRead(const boost::system::error_code& ec, size_t n);
    bool ParseBuffered();
    bool Deliver(const FrameHeader& h, Payload payload);
    void StartWrite();
    void OnWrite(const boost::system::error_code& ec, size_t n);
    void DoClose();
    void ArmHelloDeadline();

    ConnectionOwner& m_owner;
    std::shared_ptr<Engine> m_engine;
    boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_helloTimer;
    std::shared_ptr<SerialQueue> m_serial;
    const uint64_t m_id;
    const bool m_outgoing;
    const uint32_t m_maxPayload;

    mutable std::mutex m_infoMutex;
    std::u16string m_peerName;
    std::string m_remoteIp;

    // reading (strand only)
    std::vector<uint8_t> m_readBuf;
    size_t m_readStart = 0;
    size_t m_readEnd = 0;
    bool m_haveHeader = false;
    FrameHeader m_header;
    Payload m_payload;
    uint32_t m_payloadGot = 0;
    bool m_helloSeen = false;

    // writing
    std::mutex m_writeMutex;
    std::deque<OutFrame> m_outQueue;
    bool m_writing = false;
    uint64_t m_queuedBytes = 0;
    bool m_socketClosed = false;
    int m_fd = -1;

    // hello
    std::mutex m_helloMutex;
    std::condition_variable m_helloCv;
    bool m_helloDone = false;

    // gate
    std::mutex m_gateMutex;
    bool m_gateOpen = false;
    std::vector<std::pair<FrameHeader, Payload>> m_held;

    // pending calls
    std::mutex m_pendingMutex;
    std::map<uint64_t, std::shared_ptr<PendingCall>> m_pending;
    bool m_lost = false;
    RESULT64 m_lostCode = 0;

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_closeStarted{false};
    std::atomic<bool> m_usable{false};
    uint64_t m_usableOrder = 0;
    std::condition_variable m_closedCv;
    std::mutex m_closedMutex;
};

// The io side of a running centre: its threads and the listening socket.
struct Engine {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::vector<std::thread> threads;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    uint16_t listenPort = 0;

    Engine() : io(), work(boost::asio::make_work_guard(io)) {}
};

}  // namespace hvkmc
