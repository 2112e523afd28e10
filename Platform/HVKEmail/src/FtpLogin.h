// IHVKFtp over libcurl's FTP.
#pragma once

#include "CurlSession.h"
#include "interfaces/IHVKEmail.h"

namespace hvkmail {

class CFtpLogin : public IHVKFtp {
public:
    // The implementation ignores reserved and port2; a nonzero anonymous replaces user and
    // password, and a zero passive selects active mode.
    RESULT64 Connect(const char16_t* address, const char16_t* user, const char16_t* password,
                     uint32_t port, uint32_t tries, uint32_t reserved, uint32_t anonymous,
                     uint32_t port2, uint32_t passive) override;
};

}  // namespace hvkmail
