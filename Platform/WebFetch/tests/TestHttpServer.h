// A small HTTP/1.1 server for tests: answers GET requests from a table of paths, one
// connection at a time, on a loopback address of the test's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio.hpp>

namespace hvktest {

class TestHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    TestHttpServer(const std::string& address, uint16_t port);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void Set(const std::string& path, Answer answer);
    // "http://<address>:<port><path>"
    std::string Url(const std::string& path) const;
    int Requests(const std::string& path) const;

private:
    void Serve();
    void Answer1(boost::asio::ip::tcp::socket& socket);

    std::string m_base;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    mutable std::mutex m_lock;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_requests;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace hvktest
