/*
 * Serves canned answers from one background thread, which accepts a connection, reads the request
 * head, looks up the path, replies and closes. The constructor is already listening before it
 * starts the thread, so a client may connect as soon as it returns. Set and Requests share the two
 * tables with that thread under m_lock.
 */
#include "TestHttpServer.h"

#include <sstream>

namespace hvktest {

using boost::asio::ip::tcp;

TestHttpServer::TestHttpServer(const std::string& address, uint16_t port)
    : m_base("http://" + address + ":" + std::to_string(port)),
      m_acceptor(m_io) {
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address), port);
    m_acceptor.open(endpoint.protocol());
    // Lets a new server take the port while closed connections of an earlier one still linger.
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
    m_thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer() {
    // The flag must be set before the connection below; otherwise the thread would wake, see no
    // stop and block in accept again, and join would never return.
    m_stop = true;
    boost::system::error_code ignored;
    // Wake the blocking accept with a connection of our own.
    tcp::socket poke(m_io);
    poke.connect(m_acceptor.local_endpoint(), ignored);
    m_thread.join();
}

void TestHttpServer::Set(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers[path] = std::move(answer);
}

std::string TestHttpServer::Url(const std::string& path) const { return m_base + path; }

int TestHttpServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_requests.find(path);
    return it == m_requests.end() ? 0 : it->second;
}

void TestHttpServer::Serve() {
    while (!m_stop) {
        tcp::socket socket(m_io);
        boost::system::error_code error;
        m_acceptor.accept(socket, error);
        if (error || m_stop) {
            continue;
        }
        Answer1(socket);
    }
}

void TestHttpServer::Answer1(tcp::socket& socket) {
    boost::asio::streambuf request;
    boost::system::error_code error;
    // A connection that closes before the blank line gets no reply and is not counted.
    boost::asio::read_until(socket, request, "\r\n\r\n", error);
    if (error) {
        return;
    }
    std::istream head(&request);
    std::string method;
    std::string path;
    head >> method >> path;
    Answer answer{404, "not here"};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted before the lookup, so requests for unknown paths, answered with 404, show up in
        // Requests too.
        ++m_requests[path];
        auto it = m_answers.find(path);
        if (it != m_answers.end()) {
            // Copied, so the lock is not held while the reply is sent.
            answer = it->second;
        }
    }
    std::ostringstream reply;
    reply << "HTTP/1.1 " << answer.status << " X\r\nContent-Length: " << answer.body.size()
          << "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"
          << answer.body;
    boost::asio::write(socket, boost::asio::buffer(reply.str()), error);
    socket.shutdown(tcp::socket::shutdown_both, error);
}

}  // namespace hvktest
