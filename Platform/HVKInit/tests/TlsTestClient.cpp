/*
 * Gives tests a TLS client over a raw IPv4 socket, with control over single bytes, waiting times
 * and the way a connection ends, plus helpers that dial without TLS and build frames. The
 * constructor makes the TLS context from an identity folder; if that fails, Connect returns false.
 * Connect opens the socket and then TLS on it, and sending and reading work on that pair until
 * Close. Failures in Connect and in frame reads leave a text in m_failure.
 */
#include "TlsTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>

#include "TlsContext.h"

namespace hvkmc_test {

TlsTestClient::TlsTestClient(const std::string& identityFolder)
{
    // OpenSSL writes with plain write(): a peer that closed first must not end the test.
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!hvkmc::LoadOrCreateIdentity(identityFolder, m_identity, error)) {
        return;
    }
    auto ctx = hvkmc::MakeTlsContext(m_identity, error);
    if (ctx) {
        // A borrowed handle: the context object owns it, so m_ctx must be kept for as long as
        // m_sslCtx is used.
        m_sslCtx = ctx->native_handle();
        m_ctx = ctx;
    }
}

TlsTestClient::~TlsTestClient() { Close(); }

// Makes an unconnected client that shares this one's TLS context, so both present the same key. Of
// the identity itself only the fingerprint is copied.
std::unique_ptr<TlsTestClient> TlsTestClient::SameKey() const
{
    std::unique_ptr<TlsTestClient> other(new TlsTestClient());
    other->m_identity.fingerprint = m_identity.fingerprint;
    other->m_ctx = m_ctx;
    other->m_sslCtx = m_sslCtx;
    return other;
}

bool TlsTestClient::Connect(unsigned short port, const char* address, const char* sourceAddress)
{
    Close();
    if (!m_sslCtx) {
        return false;
    }
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && m_socketBuffers > 0) {
        // Before connect: the receive window is offered from the first segment.
        setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &m_socketBuffers, sizeof m_socketBuffers);
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_socketBuffers, sizeof m_socketBuffers);
    }
    if (m_fd >= 0 && sourceAddress) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, sourceAddress, &from.sin_addr);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            // Noted before Close, which may change errno and, after a failed handshake, frees the
            // TLS object that NoteFailure asks for the cause.
            NoteFailure("bind", 0);
            Close();
            return false;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    // A failed socket() ends here too: the negative descriptor skips the steps above and is
    // reported as a connect failure.
    if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        NoteFailure("connect", 0);
        Close();
        return false;
    }
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // As long as a hello may take: a loaded machine makes handshakes slow.
    SetReceiveTimeout(30);
    m_ssl = SSL_new(m_sslCtx);
    const int handshake = m_ssl && SSL_set_fd(m_ssl, m_fd) == 1 ? SSL_connect(m_ssl) : 0;
    if (handshake != 1) {
        NoteFailure("handshake", handshake);
        Close();
        return false;
    }
    m_failure.clear();
    return true;
}

// True means that TLS and the kernel took the bytes, not that the peer has read them. Empty input
// succeeds without a write.
bool TlsTestClient::Send(const std::string& bytes)
{
    if (!m_ssl) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        int n = SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// stallMs limits each wait for the socket, not the whole send: with 500, a peer that makes room
// every 400 ms does not count as stalled. After Stalled part of the bytes may have gone out, so
// the connection can only be ended, not used for another frame.
TlsTestClient::SendResult TlsTestClient::SendUnlessStalled(const std::string& bytes, int stallMs)
{
    if (!m_ssl) {
        return SendResult::Failed;
    }
    const int flags = fcntl(m_fd, F_GETFL);
    fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    SendResult result = SendResult::Sent;
    size_t done = 0;
    while (done < bytes.size()) {
        // After a wait done is unchanged, so the retry passes the same pointer and length, as
        // OpenSSL demands for an unfinished write.
        const int n = SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
            result = SendResult::Failed;
            break;
        }
        // The same write is tried again once the socket takes bytes.
        pollfd p{m_fd, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        const int ready = poll(&p, 1, stallMs);
        if (ready == 0) {
            result = SendResult::Stalled;
            break;
        }
        if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            result = SendResult::Failed;
            break;
        }
    }
    // A stalled write stays pending inside TLS: the socket stays non-blocking, so that
    // nothing later waits on it.
    if (result != SendResult::Stalled) {
        fcntl(m_fd, F_SETFL, flags);
    }
    return result;
}

// Key updates exist only in TLS 1.3; on an older protocol this returns false.
bool TlsTestClient::SendKeyUpdate()
{
    // The message goes out with the next write, or at once with a handshake step.
    return m_ssl && SSL_key_update(m_ssl, SSL_KEY_UPDATE_REQUESTED) == 1 && SSL_do_handshake(m_ssl) == 1;
}

void TlsTestClient::NoteFailure(const char* step, int sslResult)
{
    // Saved first, since the string work and OpenSSL calls below may change errno. For the same
    // reason callers come here straight after the failing step.
    const int systemError = errno;
    m_failure = step;
    if (m_ssl && sslResult <= 0) {
        const int kind = SSL_get_error(m_ssl, sslResult);
        if (kind == SSL_ERROR_ZERO_RETURN || (kind == SSL_ERROR_SYSCALL && systemError == 0)) {
            m_failure += ": closed by the peer";
            return;
        }
        if (kind != SSL_ERROR_SYSCALL) {
            m_failure += ": TLS error " + std::to_string(kind);
            return;
        }
    }
    m_failure += systemError == EAGAIN || systemError == EWOULDBLOCK ? std::string(": timed out")
                                                                     : ": " + std::string(std::strerror(systemError));
}

// The limit holds for each socket read, not for a whole frame, and 0 seconds means no limit.
void TlsTestClient::SetReceiveTimeout(int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Loops because one SSL_read returns at most one TLS record. The caller must have checked m_ssl;
// on failure out may be partly filled.
bool TlsTestClient::ReadExactly(void* out, size_t bytes)
{
    size_t done = 0;
    while (done < bytes) {
        int n = SSL_read(m_ssl, static_cast<char*>(out) + done, static_cast<int>(bytes - done));
        if (n <= 0) {
            NoteFailure("read", n);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the fixed-size header first, then as many payload bytes as it announces. After false the
// stream may stand in the middle of a frame, so further frames cannot be read reliably.
bool TlsTestClient::ReadFrame(hvkmc::FrameHeader& header, std::string& payload, int timeoutSeconds)
{
    if (!m_ssl) {
        return false;
    }
    SetReceiveTimeout(timeoutSeconds);
    uint8_t raw[hvkmc::kHeaderBytes];
    if (!ReadExactly(raw, sizeof raw) ||
        hvkmc::DecodeHeader(raw, 0x7fffffff, header) != hvkmc::HeaderCheck::Ok) {
        return false;
    }
    payload.assign(header.length, '\0');
    return header.length == 0 || ReadExactly(&payload[0], header.length);
}

bool TlsTestClient::WaitClosedByPeer(int timeoutSeconds)
{
    if (!m_ssl) {
        return true;
    }
    // The time is the whole wait: a peer that keeps sending (keep-alives) does not extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char sink[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - std::chrono::steady_clock::now());
        // Must not go on with 0, which SetReceiveTimeout would turn into an endless wait.
        if (left.count() <= 0) {
            return false;
        }
        SetReceiveTimeout(static_cast<int>(left.count()));
        int n = SSL_read(m_ssl, sink, sizeof sink);
        if (n > 0) {
            continue;
        }
        const int e = SSL_get_error(m_ssl, n);
        if (e == SSL_ERROR_ZERO_RETURN) {
            return true;
        }
        // A plain end of the stream or a reset counts as closed; a time-out does not.
        return !(errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void TlsTestClient::ShutdownWrite()
{
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_WR);
    }
}

// Wakes a read or write blocked in another thread. The descriptor and TLS object stay in place, so
// that thread does not lose them in use; Close must still follow.
void TlsTestClient::Interrupt()
{
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_RDWR);
    }
}

// Lingering for zero seconds makes close() drop unsent data and send a TCP reset instead of a
// normal end.
void TlsTestClient::Reset()
{
    if (m_fd >= 0) {
        linger l{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    Close();
}

// SSL_free sends no closing alert and leaves a descriptor given by SSL_set_fd open, hence the
// separate close. The cleared members make repeated calls harmless.
void TlsTestClient::Close()
{
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

// Connects by TCP without any TLS. The caller owns the returned descriptor and must close it; -1
// means failure.
int DialPlain(unsigned short port, const char* address, const char* sourceAddress)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (sourceAddress) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, sourceAddress, &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Only the length is worked out here, from the payload; the other fields go in as given, without a
// check.
std::string FrameBytes(uint16_t kind, uint16_t flags, uint32_t module, uint32_t type, uint32_t capacity,
                       const std::string& payload, uint64_t sequence)
{
    hvkmc::FrameHeader h;
    h.kind = kind;
    h.flags = flags;
    h.sequence = sequence;
    h.module = module;
    h.type = type;
    h.replyCapacity = capacity;
    h.length = static_cast<uint32_t>(payload.size());
    uint8_t raw[hvkmc::kHeaderBytes];
    hvkmc::EncodeHeader(h, raw);
    return std::string(reinterpret_cast<char*>(raw), hvkmc::kHeaderBytes) + payload;
}

std::string HelloBytes(const std::u16string& name)
{
    return FrameBytes(hvkmc::FRAME_HELLO, 0, 0, 0, 0, hvkmc::EncodeHelloName(name), 0);
}

}  // namespace hvkmc_test
