// TLS over one TCP socket, driven directly by OpenSSL on the non-blocking socket: the
// records go between the socket and OpenSSL's own buffers, which it gives back whenever a
// connection is idle (SSL_MODE_RELEASE_BUFFERS). An idle connection therefore holds no
// buffer of its own here: only the SSL object and the socket.
//
// Not thread safe: every call and every handler runs on the owner's strand (OpenSSL allows
// reads and writes to interleave on one thread, never at the same time on two).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace hvkmc {

class TlsStream {
public:
    using Handler = std::function<void(const boost::system::error_code&)>;

    // The socket's handlers run on executor (the owner's strand).
    TlsStream(const boost::asio::any_io_executor& executor, SSL_CTX* context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    boost::asio::ip::tcp::socket& Socket() { return m_socket; }
    // Null when OpenSSL could not make its object (the handshake then fails).
    SSL* NativeHandle() const { return m_ssl; }

    // The handshake on the connected socket, as the accepting (server) or connecting side.
    void AsyncHandshake(bool server, Handler done);

    // Reads decrypted bytes that are there now, without waiting: their number, or 0 when
    // none are (then AsyncWaitReadable). ec is set when the peer closed or broke the stream.
    size_t ReadSome(uint8_t* buffer, size_t size, boost::system::error_code& ec);
    // Waits until ReadSome may have bytes again (the socket readable, or writable when
    // OpenSSL had to send something first). Only once a read emptied the socket does it
    // wait for the poller (which costs no system call); else the handler runs at once.
    // So a readable socket costs one read, not a peek before it and one after. The poller
    // runs on the thread that reads (the centre's one io thread): bytes that arrive after
    // the emptying read are told to a wait queued before it next looks.
    void AsyncWaitReadable(Handler done);
    // OpenSSL holds bytes read from the socket that ReadSome has not returned yet.
    bool HasPending() const;
    // Everything that arrived has been read: the socket's last read emptied it, and
    // OpenSSL holds nothing more.
    bool Drained() const;

    // What the socket's OpenSSL side reads and writes through.
    struct SocketState {
        int fd = -1;
        bool drained = false;  // the last read found the socket empty
    };

    // Writes all the buffers; they stay valid until done runs. One write at a time.
    void AsyncWrite(std::vector<boost::asio::const_buffer> buffers, Handler done);
    // TLS 1.3 key updates the peer has sent. Each costs a key derivation (and an answer
    // when it asks for one) but carries no frame, so the caller counts them itself.
    uint64_t KeyUpdatesReceived() const { return m_keyUpdates; }

private:
    enum class Want { Nothing, Read, Write, Failed, Closed };
    Want Classify(int ret);
    void StepHandshake();
    void StepWrite();
    void Wait(Want want, Handler then);
    static void OnTlsMessage(int writing, int version, int contentType, const void* data, size_t bytes, SSL* ssl,
                             void* self);

    boost::asio::ip::tcp::socket m_socket;
    SSL* m_ssl = nullptr;
    bool m_server = false;
    bool m_attached = false;  // the socket was given to OpenSSL
    Handler m_handshakeDone;
    Want m_readWants = Want::Read;
    SocketState m_state;

    // The write in progress: its buffers, where it stands, and small frames gathered into
    // one record (so that a batch of small frames does not make a record each).
    std::vector<boost::asio::const_buffer> m_writeBuffers;
    size_t m_writeIndex = 0;
    size_t m_writeOffset = 0;
    const uint8_t* m_chunk = nullptr;
    size_t m_chunkBytes = 0;
    std::string m_gathered;
    Handler m_writeDone;

    uint64_t m_keyUpdates = 0;
};

}  // namespace hvkmc
