// The mail and FTP module "HVKEmail.dll" that the backup options window tests its
// settings with: "GetImp" -> IHVKEmailImp*, "GetFtpImp" -> IHVKFtp* (a new object each,
// one reference for the caller).
//
// Texts are terminated UTF-16. A text that would reach a command or header line and holds
// a CR, LF or other control character is refused with KIND_BAD_ARGUMENT before anything
// is sent. Certificates are verified against the system's authorities (in a build with
// tests, HVK_EMAIL_CA_FILE may name the authorities' file instead).
#pragma once

#include <cstdint>

#include "OVObject.h"

// The kinds of a failed check, so the window can say what to fix: KIND_PASSWORD_MISMATCH
// (the account was refused), KIND_MC_NO_PEER (no connection: a wrong address, or nothing
// listens), KIND_MC_TIMEOUT (the server stopped answering), KIND_SECURE_CHANNEL (no trusted
// secure connection), KIND_FAILED for anything else.
constexpr uint32_t KIND_SECURE_CHANNEL = 0x1f;

class IHVKEmailImp : public virtual IOVObject {
public:
    // Checks that the server takes a connection and, when user is not empty, the account.
    // Port 465 speaks TLS from the start; on any other port sslFlag 1 requires STARTTLS
    // (a server that does not offer it fails), and with sslFlag 0 STARTTLS is required
    // whenever the server offers it (one that offers it and then refuses it fails with
    // KIND_SECURE_CHANNEL; the account goes in clear only to a server that offers no
    // STARTTLS, and SendMail keeps what Connect found). The three reserved texts are empty. A new
    // Connect replaces the earlier one; kind 0 when the check passed.
    virtual RESULT64 Connect(const char16_t* server, uint32_t port, const char16_t* user,
                             const char16_t* password, uint32_t sslFlag,
                             const char16_t* reserved1, const char16_t* reserved2,
                             const char16_t* reserved3, const char16_t* displayName) = 0;
    // Sends one UTF-8 message to the one recipient with the settings of the last Connect
    // (the display name in From, the subject encoded as RFC 2047 asks); kind 0 when the
    // server accepted the message.
    virtual RESULT64 SendMail(const char16_t* recipient, const char16_t* subject,
                              const char16_t* body, uint32_t flags) = 0;
};

class IHVKFtp : public virtual IOVObject {
public:
    // Logs in to the FTP server (anonymously as "anonymous" when anonymous is 1) and lists
    // its first folder over a data connection in passive (passive 1) or active mode.
    // tries: how many retries (0 to 10) after a failed first attempt, a pause of a second
    // before each; each step has a time-out.
    // reserved is 0; port2 repeats port. Kind 0 when logged in.
    virtual RESULT64 Connect(const char16_t* address, const char16_t* user,
                             const char16_t* password, uint32_t port, uint32_t tries,
                             uint32_t reserved, uint32_t anonymous, uint32_t port2,
                             uint32_t passive) = 0;
};

using GetEmailImpProc = void* (*)();
