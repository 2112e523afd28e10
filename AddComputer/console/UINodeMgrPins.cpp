// The service's key at a console login (trust on first use, one pin per server name and
// port), what the last login met, forgetting a pin, and the export of the pins interface.
#include <algorithm>
#include <cstring>

#include "IMsgCenterTrust.h"
#include "ModuleBinding.h"
#include "ServicePins.h"
#include "UINodeMgr.h"
#include "WriteLog.h"

namespace console {
namespace {

constexpr RESULT64 KEY_E_NO_TRUST = 0x6e00006;
constexpr RESULT64 KEY_E_NO_KEY = 0x6e10016;
constexpr RESULT64 KEY_E_CHANGED = MakeResult(0x6e2, KIND_MC_PEER_KEY_CHANGED);
constexpr RESULT64 PINS_E_ARGUMENT = 0x6e80002;

constexpr uint32_t kFolderBytes = 4096;

// The message centre's trust interface (one reference), null when it has none.
IMsgCenterTrust* BindTrust()
{
    return static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp"));
}

RESULT64 IdentityFolder(IMsgCenterTrust* trust, std::string& folder)
{
    char buffer[kFolderBytes] = {};
    RESULT64 rc = trust->GetIdentityFolder(buffer, sizeof buffer);
    if (rc != 0) {
        WriteLog(u"console: no identity folder, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
        return rc;
    }
    buffer[sizeof buffer - 1] = 0;
    folder = buffer;
    return 0;
}

void CopyFingerprint(char (&field)[kFingerprintChars], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

}  // namespace

RESULT64 CUINodeMgr::CheckServiceKey(const char16_t* server, uint16_t port, uint64_t connection,
                                     ServiceKeyCheck& check)
{
    COvAutoPtr<IMsgCenterTrust> trust(BindTrust());
    if (!trust) {
        // Without the key of the connection the password could go to anyone.
        return HVK_RAISE_CODE(KEY_E_NO_TRUST);
    }
    PEERKEYINFO info{};
    RESULT64 rc = trust->GetConnectionKey(connection, &info);
    info.fingerprint[kFingerprintChars - 1] = 0;
    if (rc == 0 && (info.state == PEERKEY_NONE || !IsFingerprint(info.fingerprint))) {
        rc = HVK_RAISE_CODE(KEY_E_NO_KEY);
    } else if (rc != 0) {
        WriteLog(u"login: the service's key cannot be read, err = 0x%I64x\n",
                 static_cast<unsigned long long>(rc));
    }
    if (rc == 0) {
        rc = IdentityFolder(trust.Get(), check.folder);
    }
    if (rc != 0) {
        return rc;
    }
    check.name = ServicePinName(server);
    check.port = port;
    check.presented = info.fingerprint;
    bool found = false;
    rc = CServicePinFile(check.folder).Find(check.name, port, check.pinned, found);
    if (rc != 0) {
        return rc;
    }
    if (!found) {
        check.pinned.clear();
    }
    check.reached = true;
    if (found && check.pinned != check.presented) {
        // One line says it all; the caller closes the connection before anything is sent.
        WriteLog(u"login refused: the key of service %s port %u changed, pinned %S, presented %S, "
                 u"error = 0x%I64x\n",
                 check.name.c_str(), static_cast<unsigned>(port), check.pinned.c_str(),
                 check.presented.c_str(), static_cast<unsigned long long>(KEY_E_CHANGED));
        return KEY_E_CHANGED;
    }
    return 0;
}

void CUINodeMgr::FinishServiceKey(const ServiceKeyCheck& check, RESULT64 loginResult)
{
    SERVICEKEYINFO last{};
    if (check.reached) {
        CopyFingerprint(last.presented, check.presented);
        CopyFingerprint(last.pinned, check.pinned);
        last.port = check.port;
        if (!check.pinned.empty()) {
            last.outcome = check.pinned == check.presented ? SERVICEKEY_MATCHED : SERVICEKEY_CHANGED;
        } else {
            last.outcome = SERVICEKEY_NOT_PINNED;
            std::string onFile;
            // A pin that cannot be stored leaves the login standing: the console still
            // reached the service it was given; the next login meets no pin again.
            if (loginResult == 0 &&
                CServicePinFile(check.folder).Add(check.name, check.port, check.presented, onFile) == 0) {
                if (onFile == check.presented) {
                    last.outcome = SERVICEKEY_PINNED;
                } else {
                    WriteLog(u"login: service %s port %u was pinned meanwhile with another key, "
                             u"pinned %S, presented %S\n",
                             check.name.c_str(), static_cast<unsigned>(check.port), onFile.c_str(),
                             check.presented.c_str());
                    CopyFingerprint(last.pinned, onFile);
                }
            }
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastKey = last;
}

RESULT64 CUINodeMgr::GetLastLoginKey(SERVICEKEYINFO* info)
{
    try {
        if (info == nullptr) {
            return HVK_RAISE_CODE(PINS_E_ARGUMENT);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        *info = m_lastKey;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::ForgetServicePin(const char16_t* server, uint32_t port, int32_t* removed)
{
    try {
        if (server == nullptr || *server == 0 || port == 0 || port > 0xffff || removed == nullptr) {
            return HVK_RAISE_CODE(PINS_E_ARGUMENT);
        }
        *removed = 0;
        COvAutoPtr<IMsgCenterTrust> trust(BindTrust());
        if (!trust) {
            return HVK_RAISE_CODE(KEY_E_NO_TRUST);
        }
        std::string folder;
        RESULT64 rc = IdentityFolder(trust.Get(), folder);
        if (rc != 0) {
            return rc;
        }
        const std::u16string name = ServicePinName(server);
        bool gone = false;
        rc = CServicePinFile(folder).Remove(name, static_cast<uint16_t>(port), gone);
        if (rc == 0 && gone) {
            *removed = 1;
            WriteLog(u"the pin of service %s port %u was forgotten\n", name.c_str(), port);
        }
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace console

// The process-wide console facade seen through its pins of service keys.
extern "C" __attribute__((visibility("default"))) void* GetServicePinsImp()
{
    console::CUINodeMgr* mgr = console::CUINodeMgr::TakeInstance();
    return mgr != nullptr ? static_cast<IConsoleServicePins*>(mgr) : nullptr;
}
