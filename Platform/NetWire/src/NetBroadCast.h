// INetBroadCast over UDP (Boost.Asio). The announcing side (role 0) sends to the
// configured broadcast address and port from a socket of its own, bound to its address
// and a free port, and takes the answers on that socket, so that an agent listening on
// the announcement port never receives them. The answering side (role 1) listens on the
// wildcard address and the announcement port with address reuse (a socket bound to one
// loopback address never receives a datagram to 127.255.255.255, and several agents on
// one machine share the port) and answers by unicast from a socket bound to its own
// address, so the announcer sees each agent's address as the source.
// Every socket operation runs on the object's one receiving thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "INetWire.h"

namespace hvknet {

// The sender id handed to the sink: the IPv4 address (host order) and port.
uint64_t MakeSenderId(const boost::asio::ip::udp::endpoint& endpoint);
boost::asio::ip::udp::endpoint SenderEndpoint(uint64_t senderId);

// Largest UDP payload over IPv4.
constexpr uint32_t kMaxDatagramBytes = 65507;
// Senders remembered for Answer; older ones are forgotten first.
constexpr size_t kMaxKnownSenders = 1024;

class CNetBroadCast : public INetBroadCast {
public:
    CNetBroadCast() = default;
    ~CNetBroadCast() override;

    RESULT64 Start(INetBroadCastSink* sink, const NET_ADAPTER_INFO* adapters, uint32_t adapterCount,
                   uint32_t role) override;
    RESULT64 Stop() override;
    RESULT64 Send(const char16_t* text, uint32_t bytes) override;
    RESULT64 Answer(uint64_t senderId, const char16_t* text, uint32_t bytes) override;

private:
    RESULT64 SendTo(const boost::asio::ip::udp::endpoint& target, const char16_t* text, uint32_t bytes);
    void ArmReceive();
    void OnReceived(const boost::system::error_code& error, size_t bytes);
    void RememberSender(uint64_t id);
    bool IsKnownSender(uint64_t id);
    void Shutdown();

    std::mutex m_stateMutex;  // Start, Stop and calls from other threads
    std::unique_ptr<boost::asio::io_context> m_io;
    std::unique_ptr<boost::asio::ip::udp::socket> m_own;     // sends, answers; role 0 receives
    std::unique_ptr<boost::asio::ip::udp::socket> m_listen;  // role 1 only
    boost::asio::ip::udp::endpoint m_broadcast;
    boost::asio::ip::udp::endpoint m_from;
    std::vector<char16_t> m_buffer;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    INetBroadCastSink* m_sink = nullptr;
    uint32_t m_role = 0;

    std::mutex m_knownMutex;
    std::deque<uint64_t> m_knownOrder;
    std::set<uint64_t> m_known;
};

}  // namespace hvknet
