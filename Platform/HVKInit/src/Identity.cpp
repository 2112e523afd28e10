/*
 * Loads this process's Ed25519 key and self-signed certificate from a folder, or makes and stores
 * the pair when there is no key file. LoadOrCreateIdentity opens and locks the lock file, reads
 * the key file and, by the outcome, goes on to LoadIdentity, to CreateIdentity or to an error
 * text. Key text passes through buffers that are wiped after use. Both paths end in
 * CertificateFingerprint, and an identity without a fingerprint counts as failed.
 */
#include "Identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include "hvkos/DataFolder.h"

namespace hvkmc {

namespace {

constexpr const char* kKeyFile = "/identity.key";
constexpr const char* kCertificateFile = "/identity.crt";
// Stays in the folder after use: the lock belongs to the open file, so the file's mere existence
// means nothing.
constexpr const char* kLockFile = "/identity.lock";
// Far larger than any key or certificate written here; a bigger file is not ours.
constexpr off_t kMaxFileBytes = 64 * 1024;

struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// A buffer that is wiped before its memory goes back.
class SecretBuffer {
public:
    ~SecretBuffer() { Wipe(); }
    // clear() alone would leave the bytes in the vector's memory. Only size() bytes are wiped, so
    // whoever shrinks the buffer must first wipe the part that is cut off.
    void Wipe()
    {
        if (!m_bytes.empty()) {
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        }
        m_bytes.clear();
    }
    std::vector<char>& Bytes() { return m_bytes; }

private:
    std::vector<char> m_bytes;
};

enum class ReadOutcome { Ok, Missing, Unreadable, TooLarge, OpenToOthers };

// Reads a small file in one piece (so that no partial copies of a key are left behind).
// checkPrivate: refuse a file that users other than its owner may touch.
ReadOutcome ReadSmallFile(const std::string& path, bool checkPrivate, SecretBuffer& out, int& mode)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    }
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the checks below hold for the very file
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadOutcome::Unreadable;
    }
    // Set before the refusal below, since the caller puts it in its message.
    mode = static_cast<int>(st.st_mode & 07777);
    // 077 covers the group and other bits: 0640 leaves 040 and is refused, 0600 leaves 0 and
    // passes.
    if (checkPrivate && (st.st_mode & 077) != 0) {
        ::close(fd);
        return ReadOutcome::OpenToOthers;
    }
    if (st.st_size > kMaxFileBytes) {
        ::close(fd);
        return ReadOutcome::TooLarge;
    }
    // One byte more than the file's size, so that growth shows: a file of 119 bytes gets a buffer
    // of 120, and filling it means the file grew. Sized once, the vector never moves and leaves no
    // old copy behind.
    out.Bytes().resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, out.Bytes().data() + got, out.Bytes().size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            out.Wipe();
            return ReadOutcome::Unreadable;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
        if (got == out.Bytes().size()) {
            ::close(fd);
            out.Wipe();
            return ReadOutcome::TooLarge;  // it grew while being read
        }
    }
    ::close(fd);
    // The tail is wiped before the resize, because Wipe later reaches only the first got bytes.
    OPENSSL_cleanse(out.Bytes().data() + got, out.Bytes().size() - got);
    out.Bytes().resize(got);
    return ReadOutcome::Ok;
}

// Writes the bytes to a new file (0600) beside path; RenameInto puts it in place.
bool WritePrivateFile(const std::string& path, const char* data, size_t bytes)
{
    // O_TRUNC reuses a file left by an interrupted run; O_NOFOLLOW makes the open fail when the
    // last part of the path is a symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    // The mode given to open counts only for a file it creates, so a leftover file gets its mode
    // here, before any byte is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < bytes) {
        ssize_t n = ::write(fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The content is flushed before the caller renames the file into place, so a crash does not
    // leave the final name on unwritten data.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

// The PEM text of a BIO, written to a file and wiped in the BIO's memory afterwards.
bool WriteBio(BIO* bio, const std::string& path)
{
    char* data = nullptr;
    // This yields a pointer into the BIO's own memory, not a copy, which is why the cleanse below
    // wipes the BIO itself.
    long n = BIO_get_mem_data(bio, &data);
    bool ok = n > 0 && data != nullptr && WritePrivateFile(path, data, static_cast<size_t>(n));
    if (n > 0 && data != nullptr) {
        OPENSSL_cleanse(data, static_cast<size_t>(n));
    }
    return ok;
}

// Self-signed: the issuer is the subject's own name and the signing key is the one certified.
// X509_sign gets no digest because Ed25519 does its own hashing. The first step that fails ends
// the chain, and null is returned.
std::unique_ptr<X509, X509Free> MakeCertificate(EVP_PKEY* key)
{
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    uint64_t serial = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
        return nullptr;
    }
    serial &= 0x7fffffffffffffffULL;  // positive, as a serial must be
    // Points into the certificate, so the entry added below changes the subject directly.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const unsigned char cn[] = "HVK message centre";
    // No expiry: the certificate only carries the key; the fingerprint is what peers trust.
    bool ok = X509_set_version(cert.get(), 2) == 1 &&
              ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial | 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) != nullptr &&
              ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "99991231235959Z") == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1 &&
              X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key) == 1 &&
              X509_sign(cert.get(), key, nullptr) > 0;
    return ok ? std::move(cert) : nullptr;
}

// Makes a pair and stores it; out is filled only once both files are in place.
bool CreateIdentity(const std::string& folder, LocalIdentity& out, std::string& error)
{
    std::unique_ptr<EVP_PKEY, PKeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        error = "no new key could be made";
        return false;
    }
    auto cert = MakeCertificate(key.get());
    if (!cert) {
        error = "no certificate could be made for the new key";
        return false;
    }
    BioPtr keyPem(BIO_new(BIO_s_mem()));
    BioPtr certPem(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is plain PEM and the file's mode is what
    // keeps it private.
    if (!keyPem || !certPem ||
        PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certPem.get(), cert.get()) != 1) {
        error = "the new key could not be encoded";
        return false;
    }
    const std::string keyPath = folder + kKeyFile;
    const std::string certPath = folder + kCertificateFile;
    // The certificate goes in place first: a key on disk always has its certificate.
    const bool written = WriteBio(keyPem.get(), keyPath + ".new") && WriteBio(certPem.get(), certPath + ".new");
    // A stop between the two renames leaves a certificate without a key; the next start then finds
    // the key missing and replaces both.
    if (!written || std::rename((certPath + ".new").c_str(), certPath.c_str()) != 0 ||
        std::rename((keyPath + ".new").c_str(), keyPath.c_str()) != 0) {
        ::unlink((keyPath + ".new").c_str());
        ::unlink((certPath + ".new").c_str());
        error = "the new key cannot be written to " + folder + " (" + std::strerror(errno) + ")";
        return false;
    }
    out.fingerprint = CertificateFingerprint(cert.get());
    out.key = std::move(key);
    out.certificate = std::move(cert);
    return !out.fingerprint.empty();
}

// Parses the key already read by the caller, then reads its certificate and checks that they
// match. keyText is empty afterwards, whatever the result. A failure may leave a key in out, which
// the caller clears.
bool LoadIdentity(const std::string& folder, SecretBuffer& keyText, LocalIdentity& out, std::string& error)
{
    const std::string keyPath = folder + kKeyFile;
    const std::string certPath = folder + kCertificateFile;
    {
        // The BIO reads straight from keyText's memory, so this scope ends it before the wipe. The
        // size fits an int because ReadSmallFile stops at 64 KiB.
        BioPtr bio(BIO_new_mem_buf(keyText.Bytes().data(), static_cast<int>(keyText.Bytes().size())));
        if (bio) {
            out.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        }
    }
    keyText.Wipe();
    if (!out.key) {
        error = "the key " + keyPath + " is damaged";
        return false;
    }
    SecretBuffer certText;
    int mode = 0;
    // The certificate holds no secret, so its mode is not checked.
    switch (ReadSmallFile(certPath, false, certText, mode)) {
    case ReadOutcome::Ok:
        break;
    case ReadOutcome::Missing:
        error = "the certificate " + certPath + " of the key is missing";
        return false;
    default:
        error = "the certificate " + certPath + " cannot be read";
        return false;
    }
    BioPtr bio(BIO_new_mem_buf(certText.Bytes().data(), static_cast<int>(certText.Bytes().size())));
    if (bio) {
        out.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    if (!out.certificate) {
        error = "the certificate " + certPath + " is damaged";
        return false;
    }
    // Catches two files that are each sound but come from different identities.
    if (X509_check_private_key(out.certificate.get(), out.key.get()) != 1) {
        error = "the certificate " + certPath + " is not that of the key " + keyPath;
        return false;
    }
    out.fingerprint = CertificateFingerprint(out.certificate.get());
    return !out.fingerprint.empty();
}

}  // namespace

std::string IdentityFolderFor(const CenterSettings& settings)
{
    std::string folder = settings.identityFolder;
    if (folder.empty()) {
        folder = settings.dataFolder;
    }
    if (folder.empty()) {
        folder = settings.role == CenterRole::Console ? hvkos::UserConfigFolder() : hvkos::ProductDataFolder();
    }
    // An empty result makes the centre's start fail, so no key is ever put in a folder that could
    // not be prepared.
    if (folder.empty() || !hvkos::CreatePrivateFolder(folder)) {
        return std::string();
    }
    return folder;
}

bool LoadOrCreateIdentity(const std::string& folder, LocalIdentity& out, std::string& error)
{
    out = LocalIdentity();
    out.folder = folder;
    // Programs that share the folder (the agent and its local helpers) start together and
    // must end up with one key.
    int lock = ::open((folder + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        error = "the folder " + folder + " cannot be used (" + std::strerror(errno) + ")";
        return false;
    }
    ::flock(lock, LOCK_EX);
    // The key is looked for only after the lock call. Of two programs starting together, the first
    // finds no key and makes one; the second waits, then finds that key and loads it.
    SecretBuffer keyText;
    int mode = 0;
    bool ok = false;
    const std::string keyPath = folder + kKeyFile;
    switch (ReadSmallFile(keyPath, true, keyText, mode)) {
    case ReadOutcome::Ok:
        ok = LoadIdentity(folder, keyText, out, error);
        break;
    case ReadOutcome::Missing:
        ok = CreateIdentity(folder, out, error);
        break;
    case ReadOutcome::OpenToOthers: {
        // The mode was masked to 07777, so it prints as four octal digits, such as 0644, and fits
        // with its terminator.
        char text[8];
        std::snprintf(text, sizeof text, "%04o", mode);
        error = "the key " + keyPath + " is open to other users (mode " + text + "; it must be 0600)";
        break;
    }
    case ReadOutcome::TooLarge:
        error = "the key " + keyPath + " is damaged";
        break;
    default:
        error = "the key " + keyPath + " cannot be read";
        break;
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    // LoadIdentity may have set the key before it failed on the certificate; after a failure only
    // the folder stays set.
    if (!ok) {
        out.key.reset();
        out.certificate.reset();
        out.fingerprint.clear();
    }
    return ok;
}

std::string CertificateFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &n) != 1 || n != 32) {
        return std::string();
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: the byte 0xa7 gives 'a', then '7', so 32 bytes make 64 digits.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

// out is written only on success, so a refused text leaves the caller's value as it was.
bool NormaliseFingerprint(const std::string& text, std::string& out)
{
    if (text.size() != 64) {
        return false;
    }
    std::string lower;
    lower.reserve(64);
    for (char c : text) {
        // 'C' becomes 'c' by plain arithmetic, with no locale involved. Separators are not
        // skipped: a colon fails the test below.
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
        lower.push_back(c);
    }
    out = lower;
    return true;
}

}  // namespace hvkmc
