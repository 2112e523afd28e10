#include "TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace hvkmc {

namespace {

// Replaces the certificate path check as a whole: peers' certificates are self-signed and
// stand only for their key, which the handshake proves the peer holds; building a chain
// for them would be work for nothing.
int AcceptAnyCertificate(X509_STORE_CTX*, void*) { return 1; }

std::string LastSslError()
{
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) {
        return "unknown reason";
    }
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const LocalIdentity& identity, std::string& error)
{
    try {
        auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls);
        SSL_CTX* n = ctx->native_handle();
        // Sessions are never resumed: every connection shows its certificate afresh.
        const bool ok = SSL_CTX_set_min_proto_version(n, TLS1_3_VERSION) == 1 &&
                        SSL_CTX_set_max_proto_version(n, TLS1_3_VERSION) == 1 &&
                        SSL_CTX_set_num_tickets(n, 0) == 1 &&
                        SSL_CTX_use_certificate(n, identity.certificate.get()) == 1 &&
                        SSL_CTX_use_PrivateKey(n, identity.key.get()) == 1 && SSL_CTX_check_private_key(n) == 1;
        if (!ok) {
            error = "TLS cannot use the identity: " + LastSslError();
            return nullptr;
        }
        SSL_CTX_set_options(n, SSL_OP_NO_TICKET);
        SSL_CTX_set_session_cache_mode(n, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_verify(n, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        SSL_CTX_set_cert_verify_callback(n, AcceptAnyCertificate, nullptr);
        return ctx;
    } catch (const std::exception& e) {
        error = std::string("TLS cannot start: ") + e.what();
        return nullptr;
    }
}

std::string PeerFingerprint(SSL* ssl)
{
    return ssl ? CertificateFingerprint(SSL_get0_peer_certificate(ssl)) : std::string();
}

}  // namespace hvkmc
