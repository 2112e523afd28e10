// A scripted FTP server on a loopback address for the FTP login tests: it can refuse the
// first connections, records the commands and serves a name listing in passive or
// active mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace hvktest {

class FtpPeer {
public:
    struct Options {
        std::string user;       // the named account it accepts (any password for "anonymous")
        std::string password;
        int refuseFirst = 0;    // connections answered "421" and closed
    };

    FtpPeer(const std::string& address, uint16_t port, Options options);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    std::vector<std::string> Commands() const;
    int Connections() const { return m_connections; }
    int Listings() const { return m_listings; }
    void Reset(Options options);

private:
    void Serve();
    void Converse(boost::asio::ip::tcp::socket socket);
    void Record(const std::string& line);

    std::string m_address;
    Options m_options;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_listings{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace hvktest
