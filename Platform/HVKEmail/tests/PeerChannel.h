// One accepted connection of a scripted test peer: lines in and out, in the clear or
// over TLS (from the start or after an upgrade).
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <memory>
#include <string>

namespace hvktest {

class PeerChannel {
public:
    explicit PeerChannel(boost::asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}

    // Runs the server side of a TLS handshake on the connection; false when it fails.
    bool StartTls(boost::asio::ssl::context& context) {
        m_tls = std::make_unique<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>>(
            m_socket, context);
        boost::system::error_code error;
        m_tls->handshake(boost::asio::ssl::stream_base::server, error);
        return !error;
    }
    bool Secure() const { return m_tls != nullptr; }

    // A line without its CR LF; false at the end of the connection.
    bool ReadLine(std::string* line) {
        boost::system::error_code error;
        auto& buffer = m_tls ? m_tlsBuffer : m_plainBuffer;
        const size_t n = m_tls ? boost::asio::read_until(*m_tls, buffer, "\r\n", error)
                               : boost::asio::read_until(m_socket, buffer, "\r\n", error);
        if (error && n == 0) {
            return false;
        }
        std::string text(boost::asio::buffers_begin(buffer.data()),
                         boost::asio::buffers_begin(buffer.data()) + n);
        buffer.consume(n);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        *line = text;
        return true;
    }

    void Write(const std::string& text) {
        boost::system::error_code error;
        if (m_tls) {
            boost::asio::write(*m_tls, boost::asio::buffer(text), error);
        } else {
            boost::asio::write(m_socket, boost::asio::buffer(text), error);
        }
    }

    void Close() {
        boost::system::error_code error;
        if (m_tls) {
            m_tls->shutdown(error);
        }
        m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
        m_socket.close(error);
    }

    boost::asio::ip::tcp::socket& Socket() { return m_socket; }

private:
    boost::asio::ip::tcp::socket m_socket;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> m_tls;
    boost::asio::streambuf m_plainBuffer;
    boost::asio::streambuf m_tlsBuffer;
};

}  // namespace hvktest
