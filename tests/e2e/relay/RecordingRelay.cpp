/*
 * Each accepted socket becomes a pair with a second socket to the target, and two read-then-write
 * loops, one per direction, run over it. The sockets are driven by asio handlers on one thread,
 * while the caller's thread starts and stops the relay and reads the results. Both sides share a
 * state object: its mutex guards the recorded bytes and the connection count, and the handlers
 * hold references that keep it alive. Stop leaves that state in place, so the results can still be
 * read until the next Start replaces it.
 */
#include "RecordingRelay.h"

#include <array>
#include <boost/asio.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace relaye2e {

namespace asio = boost::asio;
using asio::ip::tcp;

class RelayPair;

struct RelayState {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    tcp::endpoint target;
    asio::ip::address source;
    std::thread thread;
    mutable std::mutex mutex;
    std::string recorded;
    int connections = 0;
    // Touched by the relay's thread only.
    std::vector<std::weak_ptr<RelayPair>> pairs;

    // Chunks of both directions and of every connection go into one string, in the order they were
    // read.
    void Record(const char* data, size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.append(data, bytes);
    }
};

// One accepted connection and its outgoing twin; lives while either copy still runs.
class RelayPair : public std::enable_shared_from_this<RelayPair> {
public:
    RelayPair(std::shared_ptr<RelayState> state, tcp::socket client)
        : m_state(std::move(state)), m_client(std::move(client)), m_server(m_state->io)
    {
    }

    void Start()
    {
        boost::system::error_code ec;
        m_server.open(tcp::v4(), ec);
        if (!ec) {
            // Binding before the connect fixes the address the target sees; port 0 lets the system
            // pick a free port. The socket is opened for IPv4, so source and target must be IPv4
            // too.
            m_server.bind(tcp::endpoint(m_state->source, 0), ec);
        }
        if (ec) {
            Close();
            return;
        }
        auto self = shared_from_this();
        m_server.async_connect(m_state->target, [self](const boost::system::error_code& error) {
            if (error) {
                self->Close();
                return;
            }
            self->Copy(self->m_client, self->m_server, self->m_up);
            self->Copy(self->m_server, self->m_client, self->m_down);
        });
    }

    // Either side's end ends both: the relay adds no half-open states of its own.
    void Close()
    {
        // Errors are ignored because Close can run several times for one pair: closing ends the
        // pending operations with an error, and their handlers call it again.
        boost::system::error_code ignored;
        m_client.shutdown(tcp::socket::shutdown_both, ignored);
        m_client.close(ignored);
        m_server.shutdown(tcp::socket::shutdown_both, ignored);
        m_server.close(ignored);
    }

private:
    using Buffer = std::array<char, 16384>;

    // One step of a direction's loop: read what is there, record it, write it, then start over. A
    // direction has one operation pending at a time, so its buffer is not refilled before the
    // write has ended. 40000 bytes take at least three rounds, as a read returns 16384 at most.
    void Copy(tcp::socket& from, tcp::socket& to, Buffer& buffer)
    {
        auto self = shared_from_this();
        from.async_read_some(asio::buffer(buffer), [self, &from, &to, &buffer](const boost::system::error_code& error,
                                                                               size_t bytes) {
            if (error) {
                self->Close();
                return;
            }
            // Recorded before the write, so whatever the receiver has got is already in the
            // record.
            self->m_state->Record(buffer.data(), bytes);
            asio::async_write(to, asio::buffer(buffer.data(), bytes),
                              [self, &from, &to, &buffer](const boost::system::error_code& written, size_t) {
                                  if (written) {
                                      self->Close();
                                      return;
                                  }
                                  self->Copy(from, to, buffer);
                              });
        });
    }

    std::shared_ptr<RelayState> m_state;
    tcp::socket m_client;
    tcp::socket m_server;
    Buffer m_up{}, m_down{};
};

namespace {

void Accept(const std::shared_ptr<RelayState>& state)
{
    state->acceptor.async_accept([state](const boost::system::error_code& error, tcp::socket client) {
        if (error) {
            return;  // closed by Stop
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            ++state->connections;
        }
        auto pair = std::make_shared<RelayPair>(state, std::move(client));
        // A weak reference: the pair's own pending handlers keep it alive, and it goes when the
        // last of them ends.
        state->pairs.push_back(pair);
        pair->Start();
        // Each accept takes one connection, so the next one has to be asked for here.
        Accept(state);
    });
}

}  // namespace

RecordingRelay::RecordingRelay() = default;

RecordingRelay::~RecordingRelay() { Stop(); }

bool RecordingRelay::Start(const std::string& listenAddress, uint16_t listenPort, const std::string& targetAddress,
                           uint16_t targetPort, const std::string& sourceAddress, std::string& why)
{
    // Ends an earlier run first; the new state then starts with an empty record and a count of
    // zero.
    Stop();
    m_state = std::make_shared<RelayState>();
    boost::system::error_code ec;
    const auto listenAt = asio::ip::make_address(listenAddress, ec);
    const auto target = asio::ip::make_address(targetAddress, ec);
    m_state->source = asio::ip::make_address(sourceAddress, ec);
    if (ec) {
        why = "bad address";
        return false;
    }
    m_state->target = tcp::endpoint(target, targetPort);
    const tcp::endpoint endpoint(listenAt, listenPort);
    m_state->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        m_state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        m_state->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        m_state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        why = "cannot listen on " + listenAddress + ":" + std::to_string(listenPort) + ": " + ec.message();
        m_state.reset();
        return false;
    }
    // The accept must be pending before the thread starts, since run() returns at once when it has
    // no work.
    Accept(m_state);
    auto state = m_state;
    m_state->thread = std::thread([state] { state->io.run(); });
    return true;
}

void RecordingRelay::Stop()
{
    // Nothing runs before a successful Start or after an earlier Stop, so a repeated call, such as
    // the destructor's, does nothing.
    if (!m_state || !m_state->thread.joinable()) {
        return;
    }
    // Closing everything on the relay's own thread lets the pending operations end, and
    // the loop with them (their handlers hold the state: none may be left behind).
    auto state = m_state;
    asio::post(state->io, [state] {
        boost::system::error_code ignored;
        state->acceptor.close(ignored);
        for (auto& weak : state->pairs) {
            if (auto pair = weak.lock()) {
                pair->Close();
            }
        }
    });
    if (state->thread.joinable()) {
        state->thread.join();
    }
}

std::string RecordingRelay::Recorded() const
{
    if (!m_state) {
        return std::string();
    }
    // The lock lets the caller copy the bytes while the relay is still appending.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->recorded;
}

int RecordingRelay::Connections() const
{
    if (!m_state) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->connections;
}

}  // namespace relaye2e
