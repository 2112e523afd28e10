/*
 * Tells whether a share path opens with an account, using the SMB port from the configuration.
 * Init loads the port and has to succeed before CheckShare, which fails otherwise; Close switches
 * the checks off again. CheckShare holds m_mutex only while it copies the port, so the check
 * itself runs unlocked.
 */
#include "RsAuthentication.h"

#include <openssl/crypto.h>

#include "KstString.h"
#include "NetConfig.h"
#include "ShareCheck.h"

namespace hvkauth {

RESULT64 CRsAuthentication::Init(int32_t* handle)
{
    try {
        // Loaded before the lock, so a load that throws leaves the earlier port and state in
        // place.
        const hvknet::NetConfig config = hvknet::LoadNetConfig();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_smbPort = config.smbPort;
        m_initialised = true;
        if (handle) {
            *handle = 1;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRsAuthentication::Close(int32_t* handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initialised = false;
    if (handle) {
        *handle = 0;
    }
    return 0;
}

RESULT64 CRsAuthentication::CheckShare(const char16_t* path, const char16_t* user, const char16_t* password)
{
    if (path == nullptr || *path == 0 || user == nullptr || password == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        uint16_t port = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_initialised) {
                return HVK_RAISE(KIND_FAILED);
            }
            port = m_smbPort;
        }
        std::string secret = Utf16ToUtf8(std::u16string(password));
        const RESULT64 result = CheckSharePath(path, Utf16ToUtf8(std::u16string(user)), secret, port);
        // A plain memset could be optimised away here, as secret is not read again.
        OPENSSL_cleanse(&secret[0], secret.size());
        return result;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace hvkauth
