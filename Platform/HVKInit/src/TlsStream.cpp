#include "TlsStream.h"

#include <algorithm>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace hvkmc {

namespace asio = boost::asio;

namespace {
// Frames smaller than this are gathered with their neighbours into one record.
constexpr size_t kRecordBytes = 16 * 1024;
}  // namespace

TlsStream::TlsStream(const asio::any_io_executor& executor, SSL_CTX* context)
    : m_socket(executor),
      m_ssl(SSL_new(context))
{
    if (m_ssl) {
        // OpenSSL frees its record buffers whenever they are empty; writes may resume from a
        // moved buffer and end after part of it (the rest follows when the socket drains).
        SSL_set_mode(m_ssl, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // One read takes what the socket holds, not a record header and then its body.
        SSL_set_read_ahead(m_ssl, 1);
    }
}

TlsStream::~TlsStream()
{
    if (m_ssl) {
        SSL_free(m_ssl);
    }
}

TlsStream::Want TlsStream::Classify(int ret)
{
    const int err = SSL_get_error(m_ssl, ret);
    switch (err) {
    case SSL_ERROR_WANT_READ:
        return Want::Read;
    case SSL_ERROR_WANT_WRITE:
        return Want::Write;
    case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        return Want::Closed;
    default:
        ERR_clear_error();
        return Want::Failed;
    }
}

void TlsStream::Wait(Want want, Handler then)
{
    m_socket.async_wait(want == Want::Write ? asio::ip::tcp::socket::wait_write : asio::ip::tcp::socket::wait_read,
                        std::move(then));
}

void TlsStream::AsyncHandshake(bool server, Handler done)
{
    m_server = server;
    m_handshakeDone = std::move(done);
    boost::system::error_code ec;
    m_socket.non_blocking(true, ec);
    if (!ec && (!m_ssl || SSL_set_fd(m_ssl, m_socket.native_handle()) != 1)) {
        ERR_clear_error();
        ec = asio::error::no_memory;
    }
    if (ec) {
        Handler h = std::move(m_handshakeDone);
        asio::post(m_socket.get_executor(), [h, ec] { h(ec); });
        return;
    }
    m_attached = true;
    if (server) {
        SSL_set_accept_state(m_ssl);
    } else {
        SSL_set_connect_state(m_ssl);
    }
    StepHandshake();
}

void TlsStream::StepHandshake()
{
    ERR_clear_error();
    const int ret = SSL_do_handshake(m_ssl);
    Want want = ret == 1 ? Want::Nothing : Classify(ret);
    if (want == Want::Read || want == Want::Write) {
        Wait(want, [this](const boost::system::error_code& ec) {
            if (ec) {
                Handler h = std::move(m_handshakeDone);
                h(ec);
                return;
            }
            StepHandshake();
        });
        return;
    }
    Handler h = std::move(m_handshakeDone);
    h(want == Want::Nothing ? boost::system::error_code() : boost::system::error_code(asio::error::connection_aborted));
}

size_t TlsStream::ReadSome(uint8_t* buffer, size_t size, boost::system::error_code& ec)
{
    ec.clear();
    if (!m_attached) {
        ec = asio::error::not_connected;
        return 0;
    }
    ERR_clear_error();
    size_t n = 0;
    const int ret = SSL_read_ex(m_ssl, buffer, size, &n);
    if (ret == 1) {
        return n;
    }
    m_readWants = Classify(ret);
    if (m_readWants == Want::Closed) {
        ec = asio::error::eof;
    } else if (m_readWants == Want::Failed) {
        ec = asio::error::connection_reset;
    }
    return 0;
}

void TlsStream::AsyncWaitReadable(Handler done)
{
    Wait(m_readWants, std::move(done));
}

void TlsStream::AsyncWrite(std::vector<asio::const_buffer> buffers, Handler done)
{
    m_writeBuffers = std::move(buffers);
    m_writeIndex = 0;
    m_writeOffset = 0;
    m_chunk = nullptr;
    m_chunkBytes = 0;
    m_writeDone = std::move(done);
    StepWrite();
}

void TlsStream::StepWrite()
{
    for (;;) {
        if (m_chunkBytes == 0) {
            // The next piece: a large buffer as it is, or small ones gathered up to a record.
            m_gathered.clear();
            while (m_writeIndex < m_writeBuffers.size()) {
                const auto& b = m_writeBuffers[m_writeIndex];
                const uint8_t* at = static_cast<const uint8_t*>(b.data()) + m_writeOffset;
                const size_t left = b.size() - m_writeOffset;
                if (left == 0) {
                    ++m_writeIndex;
                    m_writeOffset = 0;
                    continue;
                }
                if (m_gathered.empty() && left >= kRecordBytes) {
                    m_chunk = at;
                    m_chunkBytes = left;
                    m_writeOffset += left;
                    break;
                }
                const size_t take = std::min(left, kRecordBytes - m_gathered.size());
                m_gathered.append(reinterpret_cast<const char*>(at), take);
                m_writeOffset += take;
                if (m_gathered.size() >= kRecordBytes) {
                    break;
                }
            }
            if (m_chunkBytes == 0) {
                if (m_gathered.empty()) {
                    // All written: nothing of this write is kept.
                    std::string().swap(m_gathered);
                    m_writeBuffers.clear();
                    Handler h = std::move(m_writeDone);
                    h(boost::system::error_code());
                    return;
                }
                m_chunk = reinterpret_cast<const uint8_t*>(m_gathered.data());
                m_chunkBytes = m_gathered.size();
            }
        }
        ERR_clear_error();
        size_t n = 0;
        const int ret = SSL_write_ex(m_ssl, m_chunk, m_chunkBytes, &n);
        if (ret == 1) {
            m_chunk += n;
            m_chunkBytes -= n;
            continue;
        }
        const Want want = Classify(ret);
        if (want == Want::Read || want == Want::Write) {
            Wait(want, [this](const boost::system::error_code& ec) {
                if (ec) {
                    Handler h = std::move(m_writeDone);
                    h(ec);
                    return;
                }
                StepWrite();
            });
            return;
        }
        Handler h = std::move(m_writeDone);
        h(want == Want::Closed ? boost::system::error_code(asio::error::eof)
                               : boost::system::error_code(asio::error::connection_reset));
        return;
    }
}

}  // namespace hvkmc
