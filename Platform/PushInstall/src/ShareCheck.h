// Opening a backup destination with an account: a share over SMB (libsmbclient, with
// the given account only: no anonymous or guest fall-back, no Kerberos cache), or a
// local absolute folder by opening it.
#pragma once

#include <cstdint>
#include <string>

#include "ResultCode.h"

namespace hvkauth {

// 0 when it opens. Failure kinds: KIND_BAD_ARGUMENT (not a share or absolute path),
// KIND_SHARE_ACCESS_DENIED, KIND_SHARE_NOT_FOUND, KIND_SHARE_UNREACHABLE, KIND_FAILED.
RESULT64 CheckSharePath(const std::u16string& path, const std::string& account,
                        const std::string& password, uint16_t smbPort);

}  // namespace hvkauth
