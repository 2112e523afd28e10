// A scripted SMTP server on a loopback address for the mail tests: it records every
// command line and every message it accepts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

namespace hvktest {

class SmtpPeer {
public:
    struct Options {
        bool implicitTls = false;    // TLS from the first byte (port 465 style)
        bool offerStartTls = false;  // "250-STARTTLS" in the EHLO answer
        bool refuseStartTls = false; // ... and STARTTLS answered with 454
        std::string certFile;        // server certificate and key for TLS
        std::string keyFile;
        std::string user;            // the account AUTH accepts; empty: no AUTH offered
        std::string password;
        std::set<std::string> refusedRecipients;
    };

    SmtpPeer(const std::string& address, uint16_t port, Options options);
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    std::vector<std::string> Commands() const;
    std::vector<std::string> Messages() const;
    int Connections() const { return m_connections; }
    void Clear();

private:
    void Serve();
    void Converse(boost::asio::ip::tcp::socket socket);
    void Record(const std::string& line);

    Options m_options;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ssl::context m_tls{boost::asio::ssl::context::tls_server};
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_messages;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace hvktest
