// This process's identity on the wire: a private key and a self-signed certificate kept
// in a folder, made on first use. The SHA-256 of the certificate (DER) is the identity.
//
// Files: "identity.key" (PKCS#8 PEM, Ed25519) and "identity.crt" (PEM), both 0600. A
// missing key is made (with a new certificate); a key that cannot be read, is damaged or
// is open to other users, and a certificate that is missing, damaged or not of that key,
// stop the start with one log line: an identity is never replaced behind the
// administrator's back, because peers have pinned it.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "CenterSettings.h"

namespace hvkmc {

struct PKeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};

struct LocalIdentity {
    std::string folder;
    std::string fingerprint;  // 64 lower-case hexadecimal digits
    std::unique_ptr<EVP_PKEY, PKeyFree> key;
    std::unique_ptr<X509, X509Free> certificate;
};

// The folder that keeps the identity: IdentityFolder when set, else the data folder; a
// console without a data folder of its own uses one of its user's
// ($XDG_CONFIG_HOME/Orvane/HVK, else $HOME/.config/Orvane/HVK), since the product data
// folder is not writable by a user. Created 0700. Empty when none can be had.
std::string IdentityFolderFor(const CenterSettings& settings);

// Loads the identity of the folder, making it when the key is missing. False with the
// reason (one line, no key material in it).
bool LoadOrCreateIdentity(const std::string& folder, LocalIdentity& out, std::string& error);

// SHA-256 of the certificate's DER form, 64 lower-case hexadecimal digits; empty on failure.
std::string CertificateFingerprint(X509* certificate);

// True for 64 hexadecimal digits (any case); out gets them in lower case.
bool NormaliseFingerprint(const std::string& text, std::string& out);

}  // namespace hvkmc
