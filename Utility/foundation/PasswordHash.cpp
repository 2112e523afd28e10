/*
 * Makes and checks password texts of the form scheme:iterations:salt:hash, where the hash is
 * PBKDF2 with HMAC-SHA256 and the last two fields are Base64. MakePasswordHash draws a fresh salt
 * and writes the iteration count into the text. CheckPasswordHash reads both back and derives
 * again with them, so a text made with another count can still match, up to kMaxIterations.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace hvkpass {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// A stored text could name any count; beyond this one derivation would stall its caller.
constexpr unsigned long kMaxIterations = 10000000;

std::string Base64(const unsigned char* data, size_t size)
{
    // Base64 gives 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a terminator: 16
    // bytes need 24 + 1 places. The resize below drops the terminator.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data,
                                        static_cast<int>(size));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// Exactly `size` bytes from Base64 text, or false.
bool FromBase64(const std::string& text, size_t size, std::vector<unsigned char>& out)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((size + 2) / 3)) {
        return false;
    }
    std::vector<unsigned char> buffer(text.size());
    const int decoded = EVP_DecodeBlock(buffer.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) {
        return false;
    }
    size_t length = static_cast<size_t>(decoded);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        // A 16-byte salt is 24 characters ending in "==": 18 decoded bytes less 2 leave 16.
        --length;
    }
    if (length != size) {
        return false;
    }
    buffer.resize(size);
    out.swap(buffer);
    return true;
}

bool Derive(const std::string& password, const unsigned char* salt, size_t saltSize,
            unsigned long iterations, unsigned char* hash)
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(kHashBytes), hash) == 1;
}

// The fields after the scheme: iterations, salt, hash; false when any is not as made here.
bool ParseFields(const std::string& text, unsigned long& iterations, std::vector<unsigned char>& salt,
                 std::vector<unsigned char>& hash)
{
    if (!LooksLikePasswordHash(text)) {
        return false;
    }
    const size_t first = sizeof(kHashScheme);  // just past the ':' after the scheme
    const size_t second = text.find(':', first);
    // A missing second ':' is passed on as npos; searching from npos + 1 would wrap to 0 and start
    // over from the front.
    const size_t third = second == std::string::npos ? second : text.find(':', second + 1);
    if (third == std::string::npos || text.find(':', third + 1) != std::string::npos) {
        return false;
    }
    const std::string count = text.substr(first, second - first);
    // strtoul would also take leading blanks and a sign, so only digits are let through; nine of
    // them fit even a 32-bit unsigned long.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 9) {
        return false;
    }
    errno = 0;
    iterations = std::strtoul(count.c_str(), nullptr, 10);
    return errno == 0 && iterations >= 1 && iterations <= kMaxIterations &&
           FromBase64(text.substr(second + 1, third - second - 1), kSaltBytes, salt) &&
           FromBase64(text.substr(third + 1), kHashBytes, hash);
}

}  // namespace

bool MakePasswordHash(const std::string& password, std::string& text)
{
    unsigned char salt[kSaltBytes];
    unsigned char hash[kHashBytes];
    // On failure text keeps what it held, since it is assigned only after both steps succeed.
    if (RAND_bytes(salt, sizeof salt) != 1 || !Derive(password, salt, sizeof salt, kHashIterations, hash)) {
        return false;
    }
    text = std::string(kHashScheme) + ":" + std::to_string(kHashIterations) + ":" + Base64(salt, sizeof salt) +
           ":" + Base64(hash, sizeof hash);
    OPENSSL_cleanse(hash, sizeof hash);
    return true;
}

bool LooksLikePasswordHash(const std::string& text)
{
    // sizeof counts the terminator, so sizeof - 1 is both the length of the scheme and the index
    // of the ':' that must follow it.
    return text.compare(0, sizeof(kHashScheme) - 1, kHashScheme) == 0 && text.size() >= sizeof(kHashScheme) &&
           text[sizeof(kHashScheme) - 1] == ':';
}

HashCheck CheckPasswordHash(const std::string& text, const std::string& password)
{
    std::vector<unsigned char> salt(kSaltBytes, 0);
    std::vector<unsigned char> expected(kHashBytes, 0);
    unsigned long iterations = kHashIterations;
    const bool wellFormed = ParseFields(text, iterations, salt, expected);
    if (!wellFormed) {
        // ParseFields may have filled some outputs before it failed, such as a good count and salt
        // ahead of a bad hash, so all three go back to fixed values.
        iterations = kHashIterations;
        salt.assign(kSaltBytes, 0);
        expected.assign(kHashBytes, 0);
    }
    unsigned char hash[kHashBytes];
    if (!Derive(password, salt.data(), salt.size(), iterations, hash)) {
        return HashCheck::Failed;
    }
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of the hash agreed.
    const bool equal = CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    // Asked only after the derivation, so a malformed text costs one too; the comparison with the
    // zero hash is ignored here.
    if (!wellFormed) {
        return HashCheck::Malformed;
    }
    return equal ? HashCheck::Match : HashCheck::Mismatch;
}

}  // namespace hvkpass
