// The managed computers the installer reaches. Linux has no administrative shares, so a
// computer is a folder: <root>/<IPv4>/, the root being [PushInstall] Root of the process's
// netwire.ini. A host name or an IPv4 text names a computer: the name is resolved through
// the names table (hvkos/HostNames.h) and only its address, written as an address, becomes
// a folder name, so no name leads out of the root.
//
// A computer's folder:
//   target.ini     what the computer is:
//     [Computer]     Name, Workgroup, OSName (the keys of netwire.ini, NetConfig.h)
//     [Broadcast]    Address, Port: where its agent answers the LAN announcement
//     [Target]       OSLanguage=1033        the OS language id it reports
//                    BackupVersion=13.0     its backup program (none: not installed)
//                    ReachPort=445          a TCP port that must answer for the computer to
//                                           count as reachable (none: the folder is enough)
//                    AgentPort=4698         the port its installed agent listens on
//     [Faults]       what Linux cannot produce here (every key optional):
//                    ConnectError=1326      Connect fails with this last error
//                    CopyError=112          every copy to it fails with this last error
//                    InstallExit=5          the installer exits with this status, installing
//                                           nothing
//                    NoResult=1             a started installer's end is never reported
//   accounts       its account file (hvk-account), the accounts Connect accepts
//   share/         the shared folder that copies go to (made by CreateShareDir)
//   installed.ini  [Installed] Version, Folder: the agent installed there (none: nothing)
//   disk/          its disks: "D:\x\Kivo Zaruvo" is disk/D/x/Kivo Zaruvo
//   data/          the data root (HVK_COMMON_APPDATA) of its programs
//   hvk.pid        the process id of its running agent
//   agent.log, programs.log   the output of its agent and of the programs run there
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NetConfig.h"

namespace hvkpush {

// The variable that tells a program run on a computer which folder that computer is.
constexpr const char* kTargetVariable = "HVK_PUSH_TARGET";

struct TargetFaults {
    uint32_t connectError = 0;   // 0: none
    uint32_t copyError = 0;      // 0: none
    bool installExitSet = false;
    int32_t installExit = 0;
    bool noResult = false;
};

struct InstallTarget {
    std::string address;  // the IPv4 text that names the folder
    std::string folder;   // without a trailing '/'
    hvknet::NetConfig net;  // [Computer] and [Broadcast] of target.ini
    uint32_t osLanguage = 0;
    std::string backupVersion;
    uint16_t reachPort = 0;  // 0: none
    uint16_t agentPort = 0;  // 0: the agent's default
    TargetFaults faults;

    std::string SettingsFile() const { return folder + "/target.ini"; }
    std::string AccountFile() const { return folder + "/accounts"; }
    std::string ShareFolder() const { return folder + "/share"; }
    std::string InstalledFile() const { return folder + "/installed.ini"; }
    std::string DiskFolder() const { return folder + "/disk"; }
    std::string DataRoot() const { return folder + "/data"; }
    std::string PidFile() const { return folder + "/hvk.pid"; }
    std::string AgentLog() const { return folder + "/agent.log"; }
    std::string ProgramsLog() const { return folder + "/programs.log"; }
};

// The computer a name stands for under root. False, with a reason for the log, when the
// root is not set, the name is no host name or IPv4 text, it does not resolve, or no
// folder of that address exists.
bool FindTarget(const std::string& root, const std::string& name, InstallTarget& out, std::string& why);
// The computer whose folder this is (a program run there finds it in kTargetVariable).
bool LoadTarget(const std::string& folder, InstallTarget& out, std::string& why);

// The environment of a program run on the computer: a fixed PATH, HOME and the data root
// at its folder, kTargetVariable, and of this process's environment only the names table
// and the sanitizer settings. "NAME=value" entries.
std::vector<std::string> TargetEnvironment(const InstallTarget& target);

// "1326", "0x80070005": a whole decimal or hexadecimal number within 32 bits.
bool ParseNumber(const std::string& text, uint32_t& value);

}  // namespace hvkpush
