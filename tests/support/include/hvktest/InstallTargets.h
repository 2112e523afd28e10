// Computers of the installer's stand-in for the remote-installation scenarios: a computer is
// a folder <root>/<address>/ (the service's [PushInstall] Root) holding what it is
// (target.ini) and its account file; see Platform/PushInstall/src/InstallTarget.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hvktest {

struct InstallTargetSpec {
    std::string address;   // 127.x.y.z of the test's own block
    std::string name;      // computer name
    std::string account;
    std::string password;  // written only through hvk-account
    uint16_t agentPort = 0;     // where the installed agent listens (the service's client port)
    uint16_t announcePort = 0;  // where it answers the LAN announcement
    std::string backupVersion = "13.0";  // its backup program; empty: none
};

// Writes the computer's folder below root with binFolder's hvk-account. False on failure.
bool PrepareInstallTarget(const std::string& root, const InstallTargetSpec& spec, const std::string& binFolder);
// Ends the agent an installation started in a computer's folder (its hvk.pid), when it still
// runs from that folder's disk; waits up to 15 s.
void StopInstalledAgent(const std::string& targetFolder);

// Stops, when it goes, the agents that installations started on the computers of these
// addresses below root.
class InstalledAgentsStopper {
public:
    InstalledAgentsStopper(std::string root, std::vector<std::string> addresses)
        : m_root(std::move(root)), m_addresses(std::move(addresses))
    {
    }
    ~InstalledAgentsStopper();
    InstalledAgentsStopper(const InstalledAgentsStopper&) = delete;
    InstalledAgentsStopper& operator=(const InstalledAgentsStopper&) = delete;

private:
    std::string m_root;
    std::vector<std::string> m_addresses;
};

}  // namespace hvktest
