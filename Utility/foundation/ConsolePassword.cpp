/*
 * Makes and checks stored console passwords in two forms. A stored text of 32 lowercase hex digits
 * is compared with a digest recomputed from name, salt and password; any other text goes to
 * CheckPasswordHash, with the name compared apart. New passwords only get the form
 * MakePasswordHash gives, and MatchOlderForm tells the caller which form matched.
 */
#include "ConsolePassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "KstString.h"
#include "Locks.h"
#include "PasswordHash.h"
#include "interfaces/IHvkDB.h"

namespace hvkpass {

namespace {

constexpr size_t kOlderFormChars = 32;

bool IsOlderForm(const std::string& stored)
{
    // Uppercase hex or any other length sends the text to the newer check.
    return stored.size() == kOlderFormChars && stored.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Lowercase hex MD5 of name, salt, password; empty when the digest fails.
std::string OlderFormOf(const std::u16string& user, const std::u16string& password)
{
    std::string input = Utf16ToUtf8(user) + HVKDB_LOGIN_SALT + Utf16ToUtf8(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = false;
    {
        CAutoEventLock cryptoLock;
        ok = EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr) == 1;
    }
    OPENSSL_cleanse(&input[0], input.size());
    // An MD5 digest has 16 bytes, and 16 * 2 = 32 passes; the empty result lets
    // CheckConsolePassword tell a failed digest from a mismatch.
    if (!ok || length * 2 != kOlderFormChars) {
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0x3a gives "3a".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

// Equal names in constant time: their digests are compared, never the texts themselves.
bool SameName(const std::u16string& a, const std::u16string& b, bool& failed)
{
    const std::string first = Utf16ToUtf8(a);
    const std::string second = Utf16ToUtf8(b);
    unsigned char digestA[EVP_MAX_MD_SIZE];
    unsigned char digestB[EVP_MAX_MD_SIZE];
    unsigned int lengthA = 0;
    unsigned int lengthB = 0;
    // failed keeps a digest error apart from a differing name, since both return false.
    failed = EVP_Digest(first.data(), first.size(), digestA, &lengthA, EVP_sha256(), nullptr) != 1 ||
             EVP_Digest(second.data(), second.size(), digestB, &lengthB, EVP_sha256(), nullptr) != 1 ||
             lengthA != lengthB;
    return !failed && CRYPTO_memcmp(digestA, digestB, lengthA) == 0;
}

}  // namespace

bool MakeConsolePassword(const std::u16string& password, std::u16string& stored)
{
    std::string clear = Utf16ToUtf8(password);
    std::string text;
    const bool ok = MakePasswordHash(clear, text);
    OPENSSL_cleanse(&clear[0], clear.size());
    if (ok) {
        // Assigned only on success, so a failure leaves the caller's text as it was.
        stored = Utf8ToUtf16(text);
    }
    return ok;
}

ConsoleCheck CheckConsolePassword(const std::string& stored, const std::u16string& accountName,
                                  const std::u16string& user, const std::u16string& password)
{
    if (IsOlderForm(stored)) {
        // The name is part of the digest, so a wrong name fails like a wrong password.
        const std::string computed = OlderFormOf(user, password);
        // Also guards the compare below, which reads 32 bytes from each side.
        if (computed.size() != kOlderFormChars) {
            return ConsoleCheck::Failed;
        }
        return CRYPTO_memcmp(computed.data(), stored.data(), kOlderFormChars) == 0 ? ConsoleCheck::MatchOlderForm
                                                                                 : ConsoleCheck::Mismatch;
    }
    bool nameFailed = false;
    const bool sameName = SameName(user, accountName, nameFailed);
    std::string clear = Utf16ToUtf8(password);
    // Derived whatever the name, so that a wrong name costs as much as a wrong password.
    const HashCheck check = CheckPasswordHash(stored, clear);
    OPENSSL_cleanse(&clear[0], clear.size());
    // Failures are tested first, so an error is never reported as Mismatch.
    if (nameFailed || check == HashCheck::Failed) {
        return ConsoleCheck::Failed;
    }
    // & rather than && avoids a branch on which of the two was wrong.
    return ((check == HashCheck::Match) & sameName) ? ConsoleCheck::Match : ConsoleCheck::Mismatch;
}

}  // namespace hvkpass
