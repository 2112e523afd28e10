// The "pam" logon backend: authentication and account management of the system's PAM
// stack for one service name. The agent runs as root, so pam_unix can read the shadow file.
#pragma once

#include <string>

#include "ResultCode.h"

namespace hvkauth {

// 0 when the account logs on; KIND_PASSWORD_MISMATCH when PAM refuses it; KIND_FAILED
// when PAM itself fails. Calls are serialised within the process.
RESULT64 CheckPamLogon(const std::string& service, const std::string& user, const std::string& password);

}  // namespace hvkauth
