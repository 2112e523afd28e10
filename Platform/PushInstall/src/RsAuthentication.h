// IRsAuthentication: whether a backup destination opens with an account.
#pragma once

#include <mutex>

#include "IPushInstall.h"

namespace hvkauth {

class CRsAuthentication : public IRsAuthentication {
public:
    RESULT64 Init(int32_t* handle) override;
    RESULT64 Close(int32_t* handle) override;
    RESULT64 CheckShare(const char16_t* path, const char16_t* user, const char16_t* password) override;

private:
    std::mutex m_mutex;
    bool m_initialised = false;
    uint16_t m_smbPort = 0;
};

}  // namespace hvkauth
