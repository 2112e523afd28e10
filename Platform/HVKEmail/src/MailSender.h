// IHVKEmailImp over libcurl's SMTP.
#pragma once

#include "CurlSession.h"
#include "interfaces/IHVKEmail.h"

#include <mutex>

namespace hvkmail {

class CMailSender : public IHVKEmailImp {
public:
    RESULT64 Connect(const char16_t* server, uint32_t port, const char16_t* user,
                     const char16_t* password, uint32_t sslFlag, const char16_t* reserved1,
                     const char16_t* reserved2, const char16_t* reserved3,
                     const char16_t* displayName) override;
    RESULT64 SendMail(const char16_t* recipient, const char16_t* subject, const char16_t* body,
                      uint32_t flags) override;

private:
    // The session's server, TLS mode and account, set on a handle.
    void ApplyAccount(CurlSession& session) const;
    // The check of the account (greeting, EHLO, STARTTLS, AUTH) in the given TLS mode.
    CURLcode CheckAccount(CurlSession& session, long useSsl);

    std::mutex m_lock;
    bool m_connected = false;
    std::string m_url;
    // CURLOPT_USE_SSL of the session's connections: CURLUSESSL_ALL (STARTTLS or fail) unless
    // "SSL" is off and the server offered no STARTTLS when the account was checked.
    long m_useSsl = CURLUSESSL_ALL;
    std::string m_user;
    SecretText m_password;
    std::string m_displayName;
};

}  // namespace hvkmail
