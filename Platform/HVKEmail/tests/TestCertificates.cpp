/*
 * Builds a small certificate chain with OpenSSL: a self-signed authority and a server certificate
 * signed by it, each with its own P-256 key. MakeTestPki runs the steps in order, with helpers
 * that fill in a certificate, add extensions and write PEM files. Check turns a failed step into
 * an exception that names it.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace hvktest {
namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

// The context gives OpenSSL both certificates, from which the key identifier extensions are
// computed. X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The caller owns the result and still has to set the issuer, add extensions and sign.
X509* NewCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    X509* cert = X509_new();
    Check(cert != nullptr, "new");
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Validity starts an hour in the past, so a slightly slow clock still accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

// Writes the certificate if there is one, otherwise the key, unencrypted because no cipher is
// passed.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr, "open");
    const bool ok = cert ? PEM_write_X509(file, cert) == 1
                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr,
                                                nullptr) == 1;
    // Closed before the check, so a failed write does not leave the file open.
    std::fclose(file);
    Check(ok, "write");
}

}  // namespace

TestPki MakeTestPki(const std::string& folder, const std::string& name,
                    const std::string& address) {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    Check(caKey && serverKey, "keys");

    X509* ca = NewCertificate(caKey, (name + " test authority").c_str(), 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the server's authority key identifier is made, which copies this
    // value.
    AddExtension(ca, ca, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the extensions. X509_sign returns the
    // signature's length, or 0 on failure.
    Check(X509_sign(ca, caKey, EVP_sha256()) > 0, "sign authority");

    X509* server = NewCertificate(serverKey, address.c_str(), 2);
    // The issuer must equal the authority's subject for a verifier to link the two.
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    AddExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server, ca, NID_key_usage, "critical,digitalSignature");
    AddExtension(server, ca, NID_ext_key_usage, "serverAuth");
    AddExtension(server, ca, NID_authority_key_identifier, "keyid:always");
    // Clients that connect by IP address match this entry, so address must be a literal IP;
    // otherwise the extension cannot be built and Check throws.
    AddExtension(server, ca, NID_subject_alt_name, ("IP:" + address).c_str());
    Check(X509_sign(server, caKey, EVP_sha256()) > 0, "sign server");

    TestPki pki{folder + "/" + name + "-ca.pem", folder + "/" + name + "-cert.pem",
                folder + "/" + name + "-key.pem"};
    WritePem(pki.caFile, ca, nullptr);
    WritePem(pki.certFile, server, nullptr);
    WritePem(pki.keyFile, nullptr, serverKey);
    X509_free(ca);
    X509_free(server);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(serverKey);
    return pki;
}

}  // namespace hvktest
