// The console service's part of the remote disk module (module 103 in hvk-service): a
// logged-in console's request goes unchanged to the agent of the computer its "HostId"
// names, and the agent's reply comes back as it is.
#pragma once

#include <cstdint>
#include <functional>

#include "OVObject.h"
#include "interfaces/IMsgCenter.h"

namespace remotedisk {

class CRemoteDiskRelay : public IFuncLocalImp {
public:
    // True when the connection holds a console's login mark.
    using LoginCheck = std::function<bool(uint64_t connection)>;

    // centre: a reference is added (not null).
    CRemoteDiskRelay(IMsgCenterImp* centre, LoginCheck loggedIn);
    ~CRemoteDiskRelay() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

private:
    RESULT64 Forward(uint32_t type, const char16_t* json, uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes);

    IMsgCenterImp* m_centre;
    LoginCheck m_loggedIn;
};

// The service's login gate: "CheckConsoleLogin" of NodeMgr, asked at each call.
bool ConsoleLoggedIn(uint64_t connection);

}  // namespace remotedisk
