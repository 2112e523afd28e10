/*
 * Turns clear bytes into enciphered forms that name their key, and back. Seal lays out header,
 * nonce, body and tag in one string and enciphers into it; Open walks the same layout and turns
 * away a wrong start or another key's id before deciphering. Both get their key through
 * SealingKey, which copies what PrepareSealing left in the CredentialKey or derives it again.
 * PrepareSealing is optional, but it writes into the key, so it must be done before other threads
 * use that key. The OpenSSL work runs inside the named-event lock.
 */
#include "SealedForm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

#include "Locks.h"

namespace {

constexpr unsigned char kSealedMagic[kSealedMagicBytes] = {29, 82, 156, 173, 231, 118};  // "HVKcred2"
// AES-256 takes a key of 32 bytes; the assertion in SealingKey ties the prepared copy to the same
// size.
constexpr size_t kSealingKeyBytes = 32;

struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// HKDF-SHA256 of the key under a label: each use of the key gets a key of its own.
bool Derive(const CredentialKey& key, const char* label, unsigned char* out, size_t bytes)
{
    if (!key.valid)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    // OpenSSL writes the produced length back here; comparing it with bytes refuses a short
    // result.
    size_t length = bytes;
    // The chain ends at the first step that does not return 1. No salt is set, so one key and one
    // label give the same bytes in every run, which forms stored earlier depend on.
    return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), key.bytes, static_cast<int>(kCredentialKeyBytes)) == 1 &&
           EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(label),
                                       static_cast<int>(std::strlen(label))) == 1 &&
           EVP_PKEY_derive(ctx.get(), out, &length) == 1 && length == bytes;
}

// The sealing key of a key, wiped when it goes: the prepared one, or derived here.
struct SealingKey {
    unsigned char bytes[kSealingKeyBytes] = {};
    bool valid = false;
    explicit SealingKey(const CredentialKey& key)
    {
        static_assert(sizeof key.sealing == kSealingKeyBytes, "the prepared sealing key");
        if (key.sealingReady) {
            std::memcpy(bytes, key.sealing, sizeof bytes);
            valid = true;
        } else {
            // The label must equal the one in PrepareSealing, or forms sealed with a prepared key
            // would not open with an unprepared one.
            valid = Derive(key, "stored credential form 2", bytes, sizeof bytes);
        }
    }
    ~SealingKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
    SealingKey(const SealingKey&) = delete;
    SealingKey& operator=(const SealingKey&) = delete;
};

// AES-256-GCM, fetched from the provider once rather than at every conversion.
const EVP_CIPHER* Aes256Gcm()
{
    // The language runs this initialisation once even when threads race to it. If the fetch fails,
    // the built-in cipher serves instead.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher ? cipher : EVP_aes_256_gcm();
}

// A thread's decryption context with its sealing key already set: a list opens two forms
// per computer, and setting the key (its AES schedule) anew for each was half of an opening.
// Kept for the thread's life with the key it was set for; both are wiped when it ends.
class OpeningContext {
public:
    ~OpeningContext()
    {
        EVP_CIPHER_CTX_free(m_ctx);
        OPENSSL_cleanse(m_key, sizeof m_key);
    }
    // The context, set for this sealing key and this nonce; null when OpenSSL fails.
    EVP_CIPHER_CTX* For(const unsigned char* key, const unsigned char* nonce)
    {
        if (!m_ctx && !(m_ctx = EVP_CIPHER_CTX_new()))
            return nullptr;
        if (!m_keyed || CRYPTO_memcmp(m_key, key, sizeof m_key) != 0) {
            // Lowered before the key is set, so that a failed attempt is not taken for a usable
            // context by the next call.
            m_keyed = false;
            if (EVP_DecryptInit_ex(m_ctx, Aes256Gcm(), nullptr, key, nullptr) != 1)
                return nullptr;
            std::memcpy(m_key, key, sizeof m_key);
            m_keyed = true;
        }
        // Passing a nonce alone starts a new message and keeps the key already set. A failure
        // makes the next call set the key anew.
        if (EVP_DecryptInit_ex(m_ctx, nullptr, nullptr, nullptr, nonce) != 1) {
            m_keyed = false;
            return nullptr;
        }
        return m_ctx;
    }

private:
    // Owned here: callers of For borrow the pointer and must not free it.
    EVP_CIPHER_CTX* m_ctx = nullptr;
    unsigned char m_key[kSealingKeyBytes] = {};
    bool m_keyed = false;
};

// The label differs from the sealing key's, so the id stored in the open is not a piece of that
// key. 0 means the derivation failed.
SealedKeyId DeriveKeyId(const CredentialKey& key)
{
    unsigned char id[kSealedKeyIdBytes] = {};
    if (!Derive(key, "stored credential key id", id, sizeof id))
        return 0;
    SealedKeyId value = 0;
    // Highest byte first: 12 34 56 78 becomes 0x12345678.
    for (unsigned char b : id)
        value = (value << 8) | b;
    return value;
}

void PutKeyId(SealedKeyId id, unsigned char* out)
{
    // The reverse of SealedFormKeyId: for i = 0 the shift is 24, so 0x12345678 starts with byte
    // 0x12.
    for (size_t i = 0; i < kSealedKeyIdBytes; ++i)
        out[i] = static_cast<unsigned char>(id >> (8 * (kSealedKeyIdBytes - 1 - i)));
}

}  // namespace

void PrepareSealing(CredentialKey& key)
{
    if (!key.valid)
        return;
    CAutoEventLock lock;
    // KeyIdOf and SealingKey rely on this flag for the prepared fields, so it stays down while
    // they are written.
    key.sealingReady = false;
    key.id = DeriveKeyId(key);
    key.sealingReady = Derive(key, "stored credential form 2", key.sealing, sizeof key.sealing);
}

SealedKeyId KeyIdOf(const CredentialKey& key)
{
    if (key.sealingReady)
        return key.id;
    CAutoEventLock lock;
    return DeriveKeyId(key);
}

bool IsSealed(const std::string& bytes)
{
    // The size test keeps the fixed offsets inside the bytes: 6 + 4 + 12 + 16 = 38, which is also
    // the size of a sealed empty text.
    return bytes.size() >= kSealedOverhead && std::memcmp(bytes.data(), kSealedMagic, kSealedMagicBytes) == 0;
}

SealedKeyId SealedFormKeyId(const std::string& bytes)
{
    SealedKeyId value = 0;
    for (size_t i = 0; i < kSealedKeyIdBytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[kSealedMagicBytes + i]);
    return value;
}

bool Seal(const CredentialKey& key, const char* text, size_t count, std::string& out)
{
    // A null text is accepted only with a count of 0. The upper bound keeps the lengths within the
    // int that OpenSSL takes.
    if (!key.valid || (!text && count) || count > INT_MAX - kSealedOverhead)
        return false;
    // Asked before the lock below, because KeyIdOf takes the lock itself when it has to derive.
    const SealedKeyId id = KeyIdOf(key);
    CAutoEventLock lock;
    SealingKey sealing(key);
    if (!sealing.valid)
        return false;
    std::string sealed(kSealedOverhead + count, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(&sealed[0]);
    std::memcpy(bytes, kSealedMagic, kSealedMagicBytes);
    PutKeyId(id, bytes + kSealedMagicBytes);
    // For a text of 5 bytes the nonce starts at 10, the body at 22 and the tag at 27, 43 bytes in
    // all.
    unsigned char* nonce = bytes + kSealedMagicBytes + kSealedKeyIdBytes;
    unsigned char* body = nonce + kSealedNonceBytes;
    unsigned char* tag = body + count;
    // GCM breaks down when a nonce repeats under one key, so without random bytes no form is made.
    if (RAND_bytes(nonce, static_cast<int>(kSealedNonceBytes)) != 1)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    int produced = 0;
    int final = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), Aes256Gcm(), nullptr, sealing.bytes, nonce) == 1 &&
        // The magic and the key id are bound to the form: neither can be changed unnoticed.
        EVP_EncryptUpdate(ctx.get(), nullptr, &produced, bytes,
                          static_cast<int>(kSealedMagicBytes + kSealedKeyIdBytes)) == 1 &&
        (count == 0 || EVP_EncryptUpdate(ctx.get(), body, &produced,
                                         reinterpret_cast<const unsigned char*>(text),
                                         static_cast<int>(count)) == 1) &&
        EVP_EncryptFinal_ex(ctx.get(), body + count, &final) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSealedTagBytes), tag) == 1;
    if (!ok)
        return false;
    // out changes only on success; after the swap its former content is what gets wiped.
    out.swap(sealed);
    OPENSSL_cleanse(&sealed[0], sealed.size());
    return true;
}

OpenResult Open(const CredentialKey& key, const std::string& sealed, std::string& out)
{
    out.clear();
    if (!IsSealed(sealed) || sealed.size() - kSealedOverhead > INT_MAX)
        return OpenResult::Damaged;
    // Compared before deciphering, since a failed tag alone could not tell another key from
    // damage.
    if (SealedFormKeyId(sealed) != KeyIdOf(key))
        return OpenResult::OtherKey;
    CAutoEventLock lock;
    SealingKey sealing(key);
    if (!sealing.valid)
        return OpenResult::Damaged;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = bytes + kSealedMagicBytes + kSealedKeyIdBytes;
    const unsigned char* body = nonce + kSealedNonceBytes;
    const size_t count = sealed.size() - kSealedOverhead;
    unsigned char tag[kSealedTagBytes];
    // Copied because the OpenSSL call takes a writable pointer and the form is const.
    std::memcpy(tag, body + count, kSealedTagBytes);
    std::string text(count, '\0');
    thread_local OpeningContext opening;
    EVP_CIPHER_CTX* ctx = opening.For(sealing.bytes, nonce);
    int produced = 0;
    int final = 0;
    // The update writes text before the tag is checked, and the final step gives the verdict;
    // until then the text stays local, and a failure wipes it.
    const bool ok =
        ctx &&
        EVP_DecryptUpdate(ctx, nullptr, &produced, bytes, static_cast<int>(kSealedMagicBytes + kSealedKeyIdBytes)) ==
            1 &&
        (count == 0 || EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(&text[0]), &produced, body,
                                         static_cast<int>(count)) == 1) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealedTagBytes), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&text[0]) + count, &final) == 1;
    if (!ok) {
        if (!text.empty())
            OPENSSL_cleanse(&text[0], text.size());
        return OpenResult::Damaged;
    }
    out.swap(text);
    return OpenResult::Opened;
}
