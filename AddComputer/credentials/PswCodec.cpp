#include "PswCodec.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

// The classic stored form is RC4 by its format: OpenSSL 3 keeps the low-level cipher but
// marks it deprecated.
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

// Replaces out's text with text, wiping what out held before (a former password).
void Replace(std::string& out, std::string& text)
{
    out.swap(text);
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
}

}  // namespace

bool ToBase64Lines(const unsigned char* bytes, size_t count, std::string& out)
{
    if ((!bytes && count) || count > INT_MAX)
        return false;
    CAutoEventLock lock;
    BIO* filter = BIO_new(BIO_f_base64());
    BIO* sink = BIO_new(BIO_s_mem());
    if (!filter || !sink) {
        BIO_free(filter);
        BIO_free(sink);
        return false;
    }
    BioChain chain(BIO_push(filter, sink));
    if (count && BIO_write(chain.get(), bytes, static_cast<int>(count)) != static_cast<int>(count))
        return false;
    if (BIO_flush(chain.get()) != 1)
        return false;
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(sink, &memory);
    if (!memory)
        return false;
    std::string text(memory->data, memory->length);
    Replace(out, text);
    return true;
}

bool FromBase64Lines(const char* text, size_t count, std::string& out)
{
    if ((!text && count) || count > INT_MAX)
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
    std::string decoded(count / 4 * 3 + 3, '\0');
    auto* data = reinterpret_cast<unsigned char*>(&decoded[0]);
    int produced = 0;
    int tail = 0;
    EVP_DecodeInit(ctx.get());
    const bool ok = EVP_DecodeUpdate(ctx.get(), data, &produced, reinterpret_cast<const unsigned char*>(text),
                                     static_cast<int>(count)) >= 0 &&
                    EVP_DecodeFinal(ctx.get(), data + produced, &tail) == 1;
    const size_t length = ok ? static_cast<size_t>(produced) + static_cast<size_t>(tail) : 0;
    if (length == 0) {  // an error, or a non-empty text without data: not a stored form
        OPENSSL_cleanse(data, decoded.size());
        return false;
    }
    OPENSSL_cleanse(data + length, decoded.size() - length);
    decoded.resize(length);
    Replace(out, decoded);
    return true;
}

// RC4 keeps no state between conversions: the key is set up afresh for each.
bool Rc4InPlace(const CredentialKey& key, std::string& bytes)
{
    if (!key.valid)
        return false;
    if (bytes.empty())
        return true;
    CAutoEventLock lock;
    RC4_KEY state;
    RC4_set_key(&state, static_cast<int>(kCredentialKeyBytes), key.bytes);
    auto* data = reinterpret_cast<unsigned char*>(&bytes[0]);
    RC4(&state, bytes.size(), data, data);
    OPENSSL_cleanse(&state, sizeof state);
    return true;
}

bool EncodePsw(const CredentialKey& key, const char* bytes, size_t count, std::string& out)
{
    if (!key.valid || (!bytes && count) || count > INT_MAX)
        return false;
    std::string enciphered(bytes ? bytes : "", count);
    const bool ok = Rc4InPlace(key, enciphered) &&
                    ToBase64Lines(reinterpret_cast<const unsigned char*>(enciphered.data()), count, out);
    if (!enciphered.empty())
        OPENSSL_cleanse(&enciphered[0], enciphered.size());
    return ok;
}

bool DecodePsw(const CredentialKey& key, const char* text, size_t count, std::string& out)
{
    if (!key.valid)
        return false;
    std::string plain;
    if (!FromBase64Lines(text, count, plain) || !Rc4InPlace(key, plain))
        return false;
    Replace(out, plain);
    return true;
}

#pragma GCC diagnostic pop
