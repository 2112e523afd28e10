// A bare TLS client of the message centre for tests that must write frames by hand (bad
// ones, or a hello under any name) over a real connection: blocking OpenSSL on a socket,
// with the key and certificate of a folder of its own (made when missing).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "FrameFormat.h"
#include "Identity.h"

namespace hvkmc_test {

class TlsTestClient {
public:
    explicit TlsTestClient(const std::string& identityFolder);
    // Another client with the key and TLS settings of this one (many clients, one key).
    std::unique_ptr<TlsTestClient> SameKey() const;
    ~TlsTestClient();
    TlsTestClient(const TlsTestClient&) = delete;
    TlsTestClient& operator=(const TlsTestClient&) = delete;

    bool Ready() const { return m_ctx != nullptr; }
    const std::string& Fingerprint() const { return m_identity.fingerprint; }

    // TCP (from sourceAddress when one is given) and the handshake (30 s at most); false when
    // either fails.
    bool Connect(unsigned short port, const char* address = "127.0.0.1", const char* sourceAddress = nullptr);
    // The socket buffers of the next Connect, both ways (0: the system's, which grow to
    // megabytes on loopback): small ones make a peer that reads nothing meet the other side's
    // own bounds at once instead of after what the kernel holds.
    void SetSocketBuffers(int bytes) { m_socketBuffers = bytes; }
    bool Send(const std::string& bytes);
    // Writes bytes without ever blocking longer than stallMs at a time: Sent when all went
    // out, Stalled when the socket stayed unwritable that long (the peer reads nothing; the
    // client is then only good for closing), Failed when the connection ended.
    enum class SendResult { Sent, Stalled, Failed };
    SendResult SendUnlessStalled(const std::string& bytes, int stallMs);
    // Sends a TLS 1.3 key update that asks the peer to update its keys too.
    bool SendKeyUpdate();
    // The next frame, or false when the connection ends or nothing comes within the time.
    bool ReadFrame(hvkmc::FrameHeader& header, std::string& payload, int timeoutSeconds = 10);
    // Reads until the peer closes (true) or the time runs out (false).
    bool WaitClosedByPeer(int timeoutSeconds = 10);
    // Ends the sending side of TCP (the peer reads the end of the stream).
    void ShutdownWrite();
    // Ends both directions of the socket from any thread, so that a Send or read blocked in
    // another thread returns false (the connection is unusable afterwards).
    void Interrupt();
    // Ends the connection with a reset, or with an orderly close.
    void Reset();
    void Close();
    // Why the last Connect or read failed ("connect: ...", "handshake: ...", "read: ...").
    const std::string& Failure() const { return m_failure; }

private:
    TlsTestClient() = default;
    bool ReadExactly(void* out, size_t bytes);
    void SetReceiveTimeout(int seconds);
    void NoteFailure(const char* step, int sslResult);

    hvkmc::LocalIdentity m_identity;
    std::shared_ptr<void> m_ctx;  // the asio TLS context, kept for its SSL_CTX
    SSL_CTX* m_sslCtx = nullptr;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    int m_socketBuffers = 0;
    std::string m_failure;
};

// A plain TCP connection to address:port (from sourceAddress when one is given), without
// TLS; the descriptor, or -1.
int DialPlain(unsigned short port, const char* address = "127.0.0.1", const char* sourceAddress = nullptr);

// One frame as it goes on the wire.
std::string FrameBytes(uint16_t kind, uint16_t flags, uint32_t module, uint32_t type, uint32_t capacity,
                       const std::string& payload, uint64_t sequence = 1);
std::string HelloBytes(const std::u16string& name);

}  // namespace hvkmc_test
