// The TLS settings every connection of a centre shares: TLS 1.3 only, this process's
// certificate on both sides, and a peer certificate required from both sides. Any
// certificate is accepted by the handshake itself (peers' certificates are self-signed);
// who a peer is, is decided afterwards from its fingerprint.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "Identity.h"

namespace hvkmc {

// Null with the reason when OpenSSL refuses the identity.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const LocalIdentity& identity, std::string& error);

// The fingerprint of the certificate the peer presented on a finished handshake; empty
// when there is none.
std::string PeerFingerprint(SSL* ssl);

}  // namespace hvkmc
