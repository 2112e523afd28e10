// Samba serving one share ("backup") on a loopback address (one an interface holds, as
// 127.0.0.1: Samba binds to no other) and a port of the test's own, for the service's share
// check; account "hvkshare" with the password given.
#pragma once

#include <cstdint>
#include <string>

#include "hvktest/ChildProcess.h"

namespace hvktest {

class SambaShare {
public:
    SambaShare() = default;
    // Ends smbd with the workers it started.
    ~SambaShare();
    SambaShare(const SambaShare&) = delete;
    SambaShare& operator=(const SambaShare&) = delete;

    // Keeps its settings, account and share below folder. False with a reason when Samba
    // cannot run here (it needs root, smbd and smbpasswd) or did not come up.
    bool Start(const std::string& folder, const std::string& address, uint16_t port, const std::string& password,
               std::string& why);

private:
    ChildProcess m_smbd;
};

}  // namespace hvktest
