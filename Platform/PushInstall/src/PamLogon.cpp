/*
 * Checks one account against the system's PAM stack in a single sequence of start, authentication,
 * account check and end. CheckPamLogon lends the user name and password to Conversation through a
 * Credentials struct of pointers, and PAM calls Conversation back from inside its own calls to
 * fetch them. The last PAM status is then sorted into success, a refusal of the account or a
 * failure of PAM itself. One mutex for the process is held from pam_start to the return.
 */
#include "PamLogon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "KstString.h"
#include "WriteLog.h"

namespace hvkauth {

namespace {

struct Credentials {
    const std::string* user;
    const std::string* password;
};

// The copy comes from malloc because PAM releases each reply with free(). Null when memory is out.
char* CopyForPam(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// Answers PAM's prompts: the password where echo is off, the user name where it is on;
// messages are only acknowledged.
int Conversation(int count, const pam_message** messages, pam_response** responses, void* data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || responses == nullptr) {
        return PAM_CONV_ERR;
    }
    const auto* credentials = static_cast<const Credentials*>(data);
    // calloc leaves each resp null and each resp_retcode zero, so an entry for a mere message is
    // already a complete reply.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
            replies[i].resp = CopyForPam(style == PAM_PROMPT_ECHO_OFF ? *credentials->password
                                                                      : *credentials->user);
            if (replies[i].resp == nullptr) {
                // After an error PAM gets no array, so what was allocated so far is released here;
                // entries of mere messages have a null resp and are skipped.
                for (int j = 0; j < i; ++j) {
                    if (replies[j].resp != nullptr) {
                        std::memset(replies[j].resp, 0, std::strlen(replies[j].resp));
                        std::free(replies[j].resp);
                    }
                }
                std::free(replies);
                return PAM_BUF_ERR;
            }
        } else if (style != PAM_ERROR_MSG && style != PAM_TEXT_INFO) {
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp != nullptr) {
                    std::memset(replies[j].resp, 0, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
            }
            std::free(replies);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

std::mutex& PamMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

RESULT64 CheckPamLogon(const std::string& service, const std::string& user, const std::string& password)
{
    Credentials credentials{&user, &password};
    const pam_conv conversation{&Conversation, &credentials};
    std::lock_guard<std::mutex> lock(PamMutex());
    pam_handle_t* handle = nullptr;
    int status = pam_start(service.c_str(), user.c_str(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
        WriteLog(u"PushInstall: pam_start failed, status %d", status);
        return HVK_RAISE(KIND_FAILED);
    }
    status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS) {
        // Asked only once the password was accepted. It can still refuse, for example with
        // PAM_ACCT_EXPIRED, and its status replaces the first one.
        status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
    pam_end(handle, status);
    switch (status) {
    case PAM_SUCCESS:
        return 0;
    // These statuses speak about the account, so the caller sees a refused logon; another one,
    // such as PAM_AUTHINFO_UNAVAIL, falls to the default and counts as a failure of PAM.
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_ACCT_EXPIRED:
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_PERM_DENIED:
    case PAM_CRED_INSUFFICIENT:
        {
            const std::u16string name = Utf8ToUtf16(user);
            WriteLog(u"PushInstall: PAM refused the logon of %s, status %d", name.c_str(), status);
        }
        return HVK_RAISE(KIND_PASSWORD_MISMATCH);
    default:
        WriteLog(u"PushInstall: PAM failed, status %d", status);
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace hvkauth
