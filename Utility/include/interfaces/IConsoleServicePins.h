// The service keys a console has pinned: trust on first use, one fingerprint per server
// name (as given to IUINodeMgr::Login, in lower case) and port, kept in "ServicePins.json"
// of the console's identity folder (IMsgCenterTrust::GetIdentityFolder).
//
// Module NodeMgr, export "GetServicePinsImp": the process-wide console facade (the object
// that "GetNodeMgrImp" hands out) through this interface, one reference.
//
// IUINodeMgr::Login reads the key of its new connection before it sends anything. A pin
// that differs ends the login with a code of kind KIND_MC_PEER_KEY_CHANGED and nothing is
// sent on that connection; without a pin the login goes on and a successful one pins the
// key.
#pragma once

#include <cstdint>

#include "IMsgCenterTrust.h"
#include "OVObject.h"

enum ServiceKeyOutcome : uint32_t {
    SERVICEKEY_NONE = 0,        // no login of this facade reached the key check
    SERVICEKEY_PINNED = 1,      // no pin before: the login succeeded and pinned the key
    SERVICEKEY_MATCHED = 2,     // the key pinned before
    SERVICEKEY_CHANGED = 3,     // another key than the pinned one: refused, nothing sent
    SERVICEKEY_NOT_PINNED = 4,  // no pin before; the login failed or the pin was not stored
};

struct SERVICEKEYINFO {
    char presented[kFingerprintChars];  // the service's key at that login
    char pinned[kFingerprintChars];     // the pin the login met; empty when there was none
    uint8_t reserved[2];
    uint32_t outcome;  // ServiceKeyOutcome
    uint32_t port;     // the service's port that login connected to
};
static_assert(sizeof(SERVICEKEYINFO) == 140, "SERVICEKEYINFO is 140 bytes");

// What a console trusts in its identity folder. The folder and these files are refused
// (every login fails with SERVICEPINS_E_UNSAFE_FOLDER before it sends anything) when
// another user could have written them: a link, another user's, writable by group or others.
#define HVK_CONSOLE_TRUSTED_FILES {"ServicePins.json", "identity.key", "identity.crt"}
constexpr RESULT64 SERVICEPINS_E_UNSAFE_FOLDER = 0x6e90001;

class IConsoleServicePins : public virtual IOVObject {
public:
    // What the last Login of this facade met at its key check (outcome SERVICEKEY_NONE and
    // empty texts when no login got there).
    virtual RESULT64 GetLastLoginKey(SERVICEKEYINFO* info) = 0;
    // Forgets the pin of a server name (any letter case) and port, so that the next login
    // to it pins the key it meets; *removed is 1 when there was one, else 0.
    virtual RESULT64 ForgetServicePin(const char16_t* server, uint32_t port, int32_t* removed) = 0;
};
