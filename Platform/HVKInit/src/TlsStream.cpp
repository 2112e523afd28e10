#include "TlsStream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace hvkmc {

namespace asio = boost::asio;

namespace {
// Frames smaller than this are gathered with their neighbours into one record.
constexpr size_t kRecordBytes = 16 * 1024;

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a connection the
// peer has reset and ends a process that does not ignore it; this one sends with
// MSG_NOSIGNAL. Its data is the stream's socket state: the descriptor, which the socket
// owns, and whether the last read emptied the socket.
TlsStream::SocketState& StateOf(BIO* b) { return *static_cast<TlsStream::SocketState*>(BIO_get_data(b)); }
int SocketOf(BIO* b) { return StateOf(b).fd; }

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

int SocketWrite(BIO* b, const char* data, size_t bytes, size_t* written)
{
    BIO_clear_retry_flags(b);
    const ssize_t n = ::send(SocketOf(b), data, bytes, MSG_NOSIGNAL);
    if (n >= 0) {
        *written = static_cast<size_t>(n);
        return 1;
    }
    if (WouldBlock(errno)) {
        BIO_set_retry_write(b);
    }
    return 0;
}

int SocketRead(BIO* b, char* data, size_t bytes, size_t* read)
{
    BIO_clear_retry_flags(b);
    const ssize_t n = ::recv(SocketOf(b), data, bytes, 0);
    if (n > 0) {
        // Fewer bytes than asked for: the socket had no more, and any that come later wake
        // its poller again.
        StateOf(b).drained = static_cast<size_t>(n) < bytes;
        *read = static_cast<size_t>(n);
        return 1;
    }
    if (n < 0 && WouldBlock(errno)) {
        StateOf(b).drained = errno != EINTR;
        BIO_set_retry_read(b);
    }
    return 0;  // the end of the stream, or an error
}

long SocketCtrl(BIO*, int cmd, long, void*)
{
    return cmd == BIO_CTRL_FLUSH || cmd == BIO_CTRL_DUP ? 1 : 0;
}

int SocketCreate(BIO* b)
{
    BIO_set_init(b, 1);
    return 1;
}

BIO_METHOD* SocketMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "message centre socket");
        if (m != nullptr) {
            BIO_meth_set_write_ex(m, SocketWrite);
            BIO_meth_set_read_ex(m, SocketRead);
            BIO_meth_set_ctrl(m, SocketCtrl);
            BIO_meth_set_create(m, SocketCreate);
        }
        return m;
    }();
    return method;
}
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
        // A read that met a record without data (a key update, a session ticket) returns
        // once the bytes already read are used up, instead of reading the socket on: a peer
        // that sends such records as fast as they are handled cannot keep a read going.
        SSL_clear_mode(m_ssl, SSL_MODE_AUTO_RETRY);
        SSL_set_msg_callback(m_ssl, &TlsStream::OnTlsMessage);
        SSL_set_msg_callback_arg(m_ssl, this);
    }
}

void TlsStream::OnTlsMessage(int writing, int, int contentType, const void* data, size_t bytes, SSL*, void* self)
{
    // Called for every record and handshake message, inside the read or write that meets it.
    if (writing == 0 && contentType == SSL3_RT_HANDSHAKE && bytes > 0 &&
        static_cast<const uint8_t*>(data)[0] == SSL3_MT_KEY_UPDATE) {
        ++static_cast<TlsStream*>(self)->m_keyUpdates;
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
    if (!ec) {
        BIO* bio = m_ssl && SocketMethod() ? BIO_new(SocketMethod()) : nullptr;
        if (bio == nullptr) {
            ERR_clear_error();
            ec = asio::error::no_memory;
        } else {
            m_state.fd = m_socket.native_handle();
            BIO_set_data(bio, &m_state);
            SSL_set_bio(m_ssl, bio, bio);
        }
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
    m_readWants = Want::Read;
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
    if (m_readWants == Want::Write) {
        Wait(Want::Write, std::move(done));
        return;
    }
    // Bytes may still be there: no wake-up would tell of them, so the handler reads at once.
    if (!Drained()) {
        asio::post(m_socket.get_executor(), [done] { done(boost::system::error_code()); });
        return;
    }
    // The poller wakes for bytes that arrive after the read that emptied the socket (the
    // peer's close and errors included), which the handler then reads.
    m_socket.async_wait(asio::ip::tcp::socket::wait_read, [this, done](const boost::system::error_code& ec) {
        m_state.drained = false;
        done(ec);
    });
}

bool TlsStream::HasPending() const
{
    return m_ssl != nullptr && (SSL_pending(m_ssl) > 0 || SSL_has_pending(m_ssl) == 1);
}

bool TlsStream::Drained() const
{
    return m_state.drained && !HasPending();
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
                // Copied only to share a record with what follows: a large buffer or the
                // last one goes as it is.
                if (m_gathered.empty() && (left >= kRecordBytes || m_writeIndex + 1 == m_writeBuffers.size())) {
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
                    std::vector<asio::const_buffer>().swap(m_writeBuffers);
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
