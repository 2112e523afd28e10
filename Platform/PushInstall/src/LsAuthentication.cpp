/*
 * Checks logons and describes this computer for callers of ILsAuthentication. Init loads the
 * configuration, and CheckLogon, GetLocalInfo and GetOSInfo each work on a copy of it obtained
 * through Config, so they fail before Init and after Close; GetCpuList needs no Init. The mutex
 * guards the configuration, its flag and the processor list. Apart from Close, the interface
 * methods turn exceptions into result codes.
 */
#include "LsAuthentication.h"

#include "AccountFile.h"
#include "KstString.h"
#include "LocalSystem.h"
#include "PamLogon.h"
#include "SecretText.h"
#include "WriteLog.h"

namespace hvkauth {

namespace {

// Init hands out this one value each time, and Close and CheckLogon ignore the handle they
// receive, so it does not identify a session.
constexpr int32_t kHandle = 1;

}  // namespace

// Copies under the lock so that callers can do slow work, such as a PAM logon, without holding it,
// and a concurrent Init or Close cannot change their settings midway.
bool CLsAuthentication::Config(hvknet::NetConfig& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) {
        return false;
    }
    out = m_config;
    return true;
}

RESULT64 CLsAuthentication::Init(int32_t* handle)
{
    try {
        // Loaded before the lock is taken: reading the file blocks nobody, and an exception leaves
        // the earlier configuration in use.
        hvknet::NetConfig config = hvknet::LoadNetConfig();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_config = std::move(config);
        m_initialised = true;
        if (handle) {
            *handle = kHandle;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CLsAuthentication::Close(int32_t, int32_t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_cpus is left alone, so a list handed out by GetCpuList stays valid after Close.
    m_initialised = false;
    return 0;
}

RESULT64 CLsAuthentication::CheckLogon(const char16_t* domain, const char16_t* user,
                                       const char16_t* password, int32_t)
{
    if (user == nullptr || *user == 0 || password == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        hvknet::NetConfig config;
        if (!Config(config)) {
            return HVK_RAISE(KIND_FAILED);
        }
        const std::u16string userText(user);
        const std::string userName = Utf16ToUtf8(userText);
        // A null password is a bad argument, an empty one a mismatch. This stands before the
        // choice of backend, so neither backend is asked about an empty password.
        if (*password == 0) {
            WriteLog(u"PushInstall: an empty password is refused for %s", userText.c_str());
            return HVK_RAISE(KIND_PASSWORD_MISMATCH);
        }
        // This computer's own name, its workgroup and "." all mean a local account.
        std::u16string domainText = domain ? std::u16string(domain) : std::u16string();
        const bool local = domainText.empty() || domainText == u"." ||
                           hvknet::EqualNoCase(domainText, hvknet::LocalComputerName(config)) ||
                           hvknet::EqualNoCase(domainText, config.workgroup);
        const SecretText secret(password);
        if (config.logonBackend == "file") {
            if (!local) {
                WriteLog(u"PushInstall: the account file holds no account of domain %s",
                         domainText.c_str());
                return HVK_RAISE(KIND_PASSWORD_MISMATCH);
            }
            return CheckFileAccount(config.accountFile, userName, secret.Get());
        }
        // The domain reaches PAM only as part of the user name: user anna of domain LAB is checked
        // as "anna@LAB", a local anna as "anna".
        if (config.logonBackend == "pam") {
            // A directory-joined system (sssd, winbind) knows domain users as user@domain.
            const std::string pamUser = local ? userName : userName + "@" + Utf16ToUtf8(domainText);
            return CheckPamLogon(config.pamService, pamUser, secret.Get());
        }
        // A wrong setting is reported as a failure and not as a mismatch, so it is not mistaken
        // for a wrong password.
        const std::u16string backend = Utf8ToUtf16(config.logonBackend);
        WriteLog(u"PushInstall: unknown logon backend %s in the configuration", backend.c_str());
        return HVK_RAISE(KIND_FAILED);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CLsAuthentication::GetCpuList(const LS_CPU_INFO** cpus, uint32_t* count)
{
    if (cpus == nullptr || count == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        std::vector<LS_CPU_INFO> records = ReadCpuRecords();
        std::lock_guard<std::mutex> lock(m_mutex);
        // The caller receives a pointer into this vector, not a copy. It holds until the next
        // GetCpuList on this object, from whichever thread, or until the object is destroyed.
        m_cpus = std::move(records);
        *cpus = m_cpus.empty() ? nullptr : m_cpus.data();
        *count = static_cast<uint32_t>(m_cpus.size());
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CLsAuthentication::GetLocalInfo(LS_LOCAL_INFO* info)
{
    if (info == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        hvknet::NetConfig config;
        if (!Config(config)) {
            return HVK_RAISE(KIND_FAILED);
        }
        FillLocalInfo(config, *info);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CLsAuthentication::GetOSInfo(LS_OS_INFO* info)
{
    if (info == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        hvknet::NetConfig config;
        if (!Config(config)) {
            return HVK_RAISE(KIND_FAILED);
        }
        FillOsInfo(config, *info);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

}  // namespace hvkauth
