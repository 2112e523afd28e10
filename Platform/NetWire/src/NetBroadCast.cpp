/*
 * Exchanges UDP datagrams between an announcing and an answering side, with one receive
 * outstanding at a time on a thread of its own. Start builds the sockets, arms the first receive
 * and starts the thread; OnReceived then remembers the sender, hands the datagram to the sink and
 * arms the next receive. Sends from other threads are posted to that thread and waited for, while
 * sends from inside the sink run directly. m_stateMutex covers starting, stopping and the posted
 * sends; the known senders have a mutex of their own, because the receiving thread fills them
 * while Answer may read them elsewhere.
 */
#include "NetBroadCast.h"
#include "hvkos/Descriptors.h"

#include <cstring>
#include <future>

#include <boost/asio/post.hpp>

#include "KstString.h"
#include "NetConfig.h"
#include "SeenComputers.h"
#include "WriteLog.h"

namespace hvknet {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// The datagram as the sink sees it, valid during the call only.
class CReceivedData final : public INetBroadCastData {
public:
    CReceivedData(const char16_t* data, uint32_t bytes) : m_data(data), m_bytes(bytes) {}
    const char16_t* GetData() override { return m_data; }
    // Counts bytes, not char16_t units: the text "AB" gives 4.
    uint32_t GetLength() override { return m_bytes; }

private:
    const char16_t* m_data;
    uint32_t m_bytes;
};

// The own address: the first record with flag 1 among the given ones, else the first.
asio::ip::address_v4 OwnAddress(const NET_ADAPTER_INFO* adapters, uint32_t count)
{
    if (adapters == nullptr || count == 0) {
        return asio::ip::address_v4::any();
    }
    const NET_ADAPTER_INFO* chosen = &adapters[0];
    for (uint32_t i = 0; i < count; ++i) {
        if (adapters[i].flag == NET_ADAPTER_FLAG_AGENT) {
            chosen = &adapters[i];
            break;
        }
    }
    // One byte longer than the record's field and zero-filled, so the text ends even when the
    // address fills the whole field.
    char text[sizeof chosen->address + 1] = {};
    std::memcpy(text, chosen->address, sizeof chosen->address);
    boost::system::error_code error;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(text, error);
    return error ? asio::ip::address_v4::any() : address;
}

std::u16string AddressText(const udp::endpoint& endpoint)
{
    return Utf8ToUtf16(endpoint.address().to_string());
}

}  // namespace

uint64_t MakeSenderId(const udp::endpoint& endpoint)
{
    return (static_cast<uint64_t>(endpoint.address().to_v4().to_uint()) << 16) | endpoint.port();
}

udp::endpoint SenderEndpoint(uint64_t senderId)
{
    return udp::endpoint(asio::ip::address_v4(static_cast<uint32_t>(senderId >> 16)),
                         static_cast<uint16_t>(senderId & 0xffff));
}

CNetBroadCast::~CNetBroadCast()
{
    try {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        Shutdown();
    } catch (...) {
    }
}

RESULT64 CNetBroadCast::Start(INetBroadCastSink* sink, const NET_ADAPTER_INFO* adapters,
                              uint32_t adapterCount, uint32_t role)
{
    if (sink == nullptr || (role != NET_BROADCAST_ROLE_SERVER && role != NET_BROADCAST_ROLE_COMPUTER)) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // m_io is the mark of a started object, so a second Start without a Stop between is
        // refused.
        if (m_io) {
            return HVK_RAISE(KIND_FAILED);
        }
        const NetConfig config = LoadNetConfig();
        boost::system::error_code error;
        const asio::ip::address_v4 broadcast = asio::ip::make_address_v4(config.broadcastAddress, error);
        if (error) {
            const std::u16string text = Utf8ToUtf16(config.broadcastAddress);
            WriteLog(u"NetWire: the broadcast address %s is not an IPv4 address", text.c_str());
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        auto io = std::make_unique<asio::io_context>(1);
        auto own = std::make_unique<udp::socket>(*io);
        std::unique_ptr<udp::socket> listen;
        const udp::endpoint ownEndpoint(OwnAddress(adapters, adapterCount), 0);
        own->open(udp::v4(), error);
        if (!error) {
            hvkos::SetCloseOnExec(own->native_handle());
            // Without this option the system refuses to send to a broadcast address.
            own->set_option(asio::socket_base::broadcast(true), error);
        }
        if (!error) {
            own->bind(ownEndpoint, error);
        }
        // Each step above runs only while error is clear, so this one test covers them all and
        // reports the first failure.
        if (error) {
            const std::u16string text = AddressText(ownEndpoint);
            WriteLog(u"NetWire: cannot bind the sending socket to %s, error %d", text.c_str(),
                     error.value());
            return HVK_RAISE(KIND_FAILED);
        }
        if (role == NET_BROADCAST_ROLE_COMPUTER) {
            listen = std::make_unique<udp::socket>(*io);
            listen->open(udp::v4(), error);
            if (!error) {
                hvkos::SetCloseOnExec(listen->native_handle());
                // Address reuse has to be set before bind; it has no effect on a bind already
                // done.
                listen->set_option(asio::socket_base::reuse_address(true), error);
            }
            if (!error) {
                listen->set_option(asio::socket_base::broadcast(true), error);
            }
            if (!error) {
                listen->bind(udp::endpoint(asio::ip::address_v4::any(), config.broadcastPort), error);
            }
            if (error) {
                WriteLog(u"NetWire: cannot listen on UDP port %d, error %d",
                         static_cast<int>(config.broadcastPort), error.value());
                return HVK_RAISE(KIND_FAILED);
            }
        }
        // Up to here the sockets were locals, so an early return leaves the object unstarted and
        // Start may be called again.
        m_io = std::move(io);
        m_own = std::move(own);
        m_listen = std::move(listen);
        m_broadcast = udp::endpoint(broadcast, config.broadcastPort);
        m_role = role;
        // Rounds up to whole units: 65507 / 2 + 1 = 32754 units, or 65508 bytes, enough for the
        // largest datagram.
        m_buffer.assign(kMaxDatagramBytes / 2 + 1, 0);
        sink->AddRef();
        m_sink = sink;
        // Armed before the thread runs, since run() returns at once when the context has no work.
        ArmReceive();
        m_thread = std::thread([this] {
            // Stored before run(), so a sink that calls Send, Answer or Stop is already recognised
            // by its thread.
            m_threadId = std::this_thread::get_id();
            m_io->run();
        });
        return 0;
    } catch (...) {
        m_listen.reset();
        m_own.reset();
        m_io.reset();
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

// The caller holds m_stateMutex. The join lets a sink call in progress finish before the sockets
// go away, and a repeated call finds m_io empty and does nothing.
void CNetBroadCast::Shutdown()
{
    if (!m_io) {
        return;
    }
    m_io->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The default id equals no running thread's id, so later callers take the locking path.
    m_threadId = std::thread::id();
    boost::system::error_code ignored;
    if (m_listen) {
        m_listen->close(ignored);
    }
    m_own->close(ignored);
    // The sockets go before the io_context, because their destructors still use it.
    m_listen.reset();
    m_own.reset();
    m_io.reset();
    m_sink = nullptr;
}

RESULT64 CNetBroadCast::Stop()
{
    // Tested before locking: another thread may hold m_stateMutex while it waits for this one, and
    // both would then wait forever.
    if (std::this_thread::get_id() == m_threadId) {
        // From inside the sink the receiving thread cannot wait for itself.
        return HVK_RAISE(KIND_FAILED);
    }
    try {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        Shutdown();
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The buffer and m_from must outlive this call, as they are filled when the receive completes;
// hence they are members. With a single receive outstanding they need no lock.
void CNetBroadCast::ArmReceive()
{
    udp::socket& socket = m_listen ? *m_listen : *m_own;
    socket.async_receive_from(asio::buffer(m_buffer.data(), kMaxDatagramBytes), m_from,
                              [this](const boost::system::error_code& error, size_t bytes) {
                                  OnReceived(error, bytes);
                              });
}

void CNetBroadCast::OnReceived(const boost::system::error_code& error, size_t bytes)
{
    // The socket is closed or the receive cancelled. Returning without arming again ends the chain
    // of receives.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
        return;
    }
    try {
        if (error) {
            const std::u16string text = AddressText(m_from);
            m_sink->OnBroadCastError(MakeResult(__LINE__, KIND_FAILED), text.c_str(),
                                     static_cast<uint64_t>(error.value()), 0);
        } else if (m_from.address().is_v4()) {
            const uint64_t id = MakeSenderId(m_from);
            const std::u16string address = AddressText(m_from);
            // Remembered before the sink is called, so that the sink can use Answer with this id
            // at once.
            RememberSender(id);
            if (m_role == NET_BROADCAST_ROLE_SERVER) {
                SeenComputer computer;
                if (ParseAnswerNames(m_buffer.data(), bytes, computer.name, computer.workgroup)) {
                    // The address is taken from the packet's source, not from the text of the
                    // answer.
                    computer.address = m_from.address().to_string();
                    RecordSeenComputer(computer);
                }
            }
            CReceivedData data(m_buffer.data(), static_cast<uint32_t>(bytes));
            m_sink->OnBroadCast(id, address.c_str(), &data);
        }
    } catch (...) {
        // A sink that throws loses its datagram, never the receiver.
    }
    // Armed only after the sink has returned, so the next datagram cannot overwrite the buffer
    // while it is read. A slow sink holds up those that follow.
    ArmReceive();
}

// The set serves the lookup and the deque keeps the order of first hearing, so both must change
// together. A repeated id keeps its place. With 1024 ids stored, a new one makes 1025 and the
// oldest is dropped; Answer refuses that sender until it is heard again.
void CNetBroadCast::RememberSender(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_knownMutex);
    if (m_known.insert(id).second) {
        m_knownOrder.push_back(id);
        if (m_knownOrder.size() > kMaxKnownSenders) {
            m_known.erase(m_knownOrder.front());
            m_knownOrder.pop_front();
        }
    }
}

bool CNetBroadCast::IsKnownSender(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_knownMutex);
    return m_known.count(id) != 0;
}

RESULT64 CNetBroadCast::SendTo(const udp::endpoint& target, const char16_t* text, uint32_t bytes)
{
    auto send = [&]() -> RESULT64 {
        boost::system::error_code error;
        m_own->send_to(asio::buffer(text, bytes), target, 0, error);
        if (error) {
            const std::u16string address = AddressText(target);
            WriteLog(u"NetWire: sending to %s failed, error %d", address.c_str(), error.value());
            return HVK_RAISE(KIND_FAILED);
        }
        return 0;
    };
    // Posting from this thread and waiting would never end, as the task could run only here. The
    // lock is left out because a thread waiting for this one may hold it.
    if (std::this_thread::get_id() == m_threadId) {
        return send();  // from inside the sink: already on the receiving thread
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_io) {
        return HVK_RAISE(KIND_FAILED);
    }
    std::packaged_task<RESULT64()> task(send);
    std::future<RESULT64> done = task.get_future();
    // The handler refers to objects on this stack, which get() keeps alive until the task has run.
    // The lock held meanwhile keeps Shutdown from stopping the context first. An exception in the
    // task comes out of get().
    asio::post(*m_io, [&task] { task(); });
    return done.get();
}

RESULT64 CNetBroadCast::Send(const char16_t* text, uint32_t bytes)
{
    if (text == nullptr || bytes == 0 || bytes > kMaxDatagramBytes) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        return SendTo(m_broadcast, text, bytes);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Accepts only ids still among the remembered senders, so a reply goes to an endpoint that has
// sent something here.
RESULT64 CNetBroadCast::Answer(uint64_t senderId, const char16_t* text, uint32_t bytes)
{
    if (text == nullptr || bytes == 0 || bytes > kMaxDatagramBytes) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    if (!IsKnownSender(senderId)) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        return SendTo(SenderEndpoint(senderId), text, bytes);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace hvknet
