// The console account's password as "HVK.DB" keeps it (UIUser.password), beside the
// account's name (UIUser.user):
//   - current form: the salted form of PasswordHash.h; the user name given at a login is
//     compared with the account's name;
//   - older form: 32 lowercase hexadecimal digits, MD5 over the UTF-8 bytes of the name,
//     HVKDB_LOGIN_SALT and the password. A database of an earlier version still logs in
//     with it; the caller then stores the current form in its place.
// Either check takes the same time whether the name, the salt or the hash differs.
#pragma once

#include <cstddef>
#include <string>

namespace hvkpass {

// The longest password a console login takes, in UTF-16 units (as the console's password
// window counts): a longer one is refused when it is to be stored, first or new, since no
// login could ever carry it.
constexpr size_t kConsolePasswordMaxUnits = 127;

enum class ConsoleCheck {
    Match,
    MatchOlderForm,  // right, but stored in the older form
    Mismatch,        // wrong name or password, or a stored text of neither form
    Failed,          // the crypto library failed
};

// The current form of password; false when the crypto library fails.
bool MakeConsolePassword(const std::u16string& password, std::u16string& stored);

// Checks user and password against the stored text of the account accountName.
ConsoleCheck CheckConsolePassword(const std::string& stored, const std::u16string& accountName,
                                  const std::u16string& user, const std::u16string& password);

}  // namespace hvkpass
