#include "PswCodec.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

// The stored form is RC4 by its format: OpenSSL 3 keeps the low-level cipher but marks it
// deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/rc4.h>

#include <climits>
#include <memory>
#include <vector>

#include "Locks.h"

namespace {

struct BioChainFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioChain = std::unique_ptr<BIO, BioChainFree>;

struct DecodeContextFree {
    void operator()(EVP_ENCODE_CTX* ctx) const { EVP_ENCODE_CTX_free(ctx); }
};

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/' || c == '=';
}

// RC4 keeps no state between conversions: the key is set up afresh for each.
void Rc4(const CredentialKey& key, const unsigned char* in, size_t count, unsigned char* out)
{
    RC4_KEY state;
    RC4_set_key(&state, static_cast<int>(kCredentialKeyBytes), key.bytes);
    RC4(&state, count, in, out);
    OPENSSL_cleanse(&state, sizeof state);
}

}  // namespace

bool EncodePsw(const CredentialKey& key, const char* bytes, size_t count, std::string& out)
{
    if (!key.valid || (!bytes && count) || count > INT_MAX)
        return false;
    CAutoEventLock lock;
    std::vector<unsigned char> enciphered(count);
    if (count)
        Rc4(key, reinterpret_cast<const unsigned char*>(bytes), count, enciphered.data());

    BIO* filter = BIO_new(BIO_f_base64());
    BIO* sink = BIO_new(BIO_s_mem());
    if (!filter || !sink) {
        BIO_free(filter);
        BIO_free(sink);
        OPENSSL_cleanse(enciphered.data(), enciphered.size());
        return false;
    }
    BioChain chain(BIO_push(filter, sink));
    bool written = true;
    if (count)
        written = BIO_write(chain.get(), enciphered.data(), static_cast<int>(count)) ==
                  static_cast<int>(count);
    OPENSSL_cleanse(enciphered.data(), enciphered.size());
    if (!written || BIO_flush(chain.get()) != 1)
        return false;
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(sink, &memory);
    if (!memory)
        return false;
    out.assign(memory->data, memory->length);
    return true;
}

bool DecodePsw(const CredentialKey& key, const char* text, size_t count, std::string& out)
{
    if (!key.valid || (!text && count) || count > INT_MAX)
        return false;
    if (count == 0) {
        out.clear();
        return true;
    }
    // Only the Base64 alphabet and line breaks. OpenSSL would skip blanks and stop at a
    // '-'; a stored form never holds either, so such a text is not one.
    for (size_t i = 0; i < count; ++i) {
        const char c = text[i];
        if (!IsBase64Char(c) && c != '\n' && c != '\r')
            return false;
    }

    CAutoEventLock lock;
    // The decoder of the Base64 filter itself: unlike the filter over a memory source, it
    // decodes a last line that lost its line feed (as ini files and JSON strings keep it)
    // instead of returning nothing.
    std::unique_ptr<EVP_ENCODE_CTX, DecodeContextFree> ctx(EVP_ENCODE_CTX_new());
    if (!ctx)
        return false;
    std::vector<unsigned char> decoded(count / 4 * 3 + 3);
    int produced = 0;
    int tail = 0;
    EVP_DecodeInit(ctx.get());
    if (EVP_DecodeUpdate(ctx.get(), decoded.data(), &produced,
                         reinterpret_cast<const unsigned char*>(text), static_cast<int>(count)) < 0 ||
        EVP_DecodeFinal(ctx.get(), decoded.data() + produced, &tail) != 1) {
        OPENSSL_cleanse(decoded.data(), decoded.size());
        return false;
    }
    const size_t length = static_cast<size_t>(produced) + static_cast<size_t>(tail);
    if (length == 0)
        return false;  // a non-empty text without data is not a stored form

    std::string plain(length, '\0');
    Rc4(key, decoded.data(), length, reinterpret_cast<unsigned char*>(&plain[0]));
    OPENSSL_cleanse(decoded.data(), decoded.size());
    out.swap(plain);
    return true;
}

#pragma GCC diagnostic pop
