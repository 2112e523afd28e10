// The account file of the "file" logon backend: one account a line,
//   user:pbkdf2-sha256:iterations:salt:hash
// the user name, then the salted password form of PasswordHash.h. The file is written
// 0600 and replaced atomically.
#pragma once

#include <string>

#include "ResultCode.h"

namespace hvkauth {

// False when the user name is empty or holds ':', a line break or a NUL.
bool IsValidAccountName(const std::string& user);
// One line (without line break) for the account; false on a bad name or a crypto failure.
bool MakeAccountEntry(const std::string& user, const std::string& password, std::string& line);
// Adds the account or replaces the line of the same user. error: a readable reason.
bool WriteAccount(const std::string& path, const std::string& user, const std::string& password,
                  std::string& error);
// 0 when the file holds the user with that password; KIND_PASSWORD_MISMATCH when the user
// is unknown or the password differs; KIND_FAILED when the file cannot be read.
RESULT64 CheckFileAccount(const std::string& path, const std::string& user,
                          const std::string& password);

}  // namespace hvkauth
