// The salted password form shared by the account file of the "file" logon backend and the
// console account:
//   pbkdf2-sha256:<iterations>:<salt>:<hash>
// salt (16 random bytes) and hash (32 bytes) in Base64, the hash being PBKDF2-HMAC-SHA256
// of the UTF-8 password. At most 90 characters with the iterations used here.
#pragma once

#include <string>

namespace hvkpass {

constexpr unsigned kHashIterations = 100000;
constexpr char kHashScheme[] = "pbkdf2-sha256";

enum class HashCheck {
    Match,
    Mismatch,
    Malformed,  // the text is not in this form (never matches)
    Failed,     // the crypto library failed
};

// The form of password with a fresh random salt; false when the crypto library fails.
bool MakePasswordHash(const std::string& password, std::string& text);

// True when text starts like this form (its fields are not checked).
bool LooksLikePasswordHash(const std::string& text);

// Derives from password with the salt and iterations of text and compares in constant
// time. A malformed text costs one derivation of the usual count all the same, so the time
// taken does not tell a bad text from a wrong password.
HashCheck CheckPasswordHash(const std::string& text, const std::string& password);

}  // namespace hvkpass
