// The configuration of the network and account modules: one ini file per process, so
// that several agents on one machine are distinct computers.
//
// File: the path in the environment variable HVK_NETWIRE_CONFIG, else "netwire.ini" in
// the product data folder. A missing file or key gives the default.
//
//   [Adapter]
//   Name=lo                  interface the agent uses (flag 1); default: the interface that
//                            holds Address, else the first running non-loopback IPv4 one,
//                            else loopback
//   Address=127.0.0.11       IPv4 address reported for that adapter instead of its own
//                            (127.0.0.11-13 are routed on loopback, not assigned to it)
//   Mac=02-00-00-00-00-0B    hardware address reported instead of the adapter's own
//   [Computer]
//   Name=AGENT1              computer name; default the host name up to its first dot
//   Workgroup=OFFICE         workgroup; default "WORKGROUP"
//   OSName=Windows 10 Pro    OS name; default PRETTY_NAME of /etc/os-release
//   [Broadcast]
//   Address=127.255.255.255  where LAN announcements go (a real network sets its own)
//   Port=4699                UDP port of announcements
//   [WorkGroups]
//   List=OFFICE,LAB          workgroups known besides the own one and those of answers
//   [WorkGroupHosts]
//   OFFICE=PC1,PC2           computers of a workgroup
//   [Logon]
//   Backend=pam              "pam" (system accounts) or "file" (the account file)
//   AccountFile=/path/file   account file of the file backend; default "accounts" in the
//                            product data folder (entries made by hvk-account)
//   PamService=hvk-agent     PAM service name (without its own file PAM uses "other")
//   [Share]
//   SmbPort=445              TCP port of SMB servers for share checks
//   [PushInstall]
//   Root=/path/folder        the managed computers the installer reaches: <Root>/<IPv4>/ is
//                            the computer of that address (Platform/PushInstall/src/
//                            InstallTarget.h describes such a folder); none: no computer
//   RunLimitMs=60000         time limit of a program the installer runs there and waits for
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hvknet {

constexpr const char* kDefaultBroadcastAddress = "127.255.255.255";
constexpr uint16_t kDefaultBroadcastPort = 4699;
constexpr uint16_t kDefaultSmbPort = 445;
constexpr uint32_t kDefaultPushRunLimitMs = 60000;
constexpr const char16_t* kDefaultWorkgroup = u"WORKGROUP";

struct NetConfig {
    std::string path;

    std::string adapterName;
    std::string adapterAddress;  // empty, or a valid IPv4 text
    bool hasMac = false;
    std::array<uint8_t, 6> mac{};

    std::u16string computerName;  // empty: take the system's
    std::u16string workgroup;     // never empty
    std::u16string osName;        // empty: take the system's

    std::string broadcastAddress;  // as written; checked where it is used
    uint16_t broadcastPort = kDefaultBroadcastPort;

    std::vector<std::u16string> workgroups;  // from [WorkGroups] List, in file order
    // [WorkGroupHosts]: workgroup (as listed) -> computer names.
    std::map<std::u16string, std::vector<std::u16string>> workgroupHosts;

    std::string logonBackend;  // "pam" or "file" (lower case); anything else is refused
    std::string accountFile;
    std::string pamService;

    uint16_t smbPort = kDefaultSmbPort;

    std::string pushInstallRoot;  // empty: no managed computer can be reached
    uint32_t pushRunLimitMs = kDefaultPushRunLimitMs;

    // Values that were present but malformed, named "[Section] Key", for the log.
    std::vector<std::string> problems;
};

std::string NetConfigPath();
NetConfig LoadNetConfig();
NetConfig LoadNetConfig(const std::string& path);

// "02-00-00-00-00-0B" or "02:00:00:00:00:0b".
bool ParseMacText(const std::string& text, std::array<uint8_t, 6>& mac);
bool IsIPv4Text(const std::string& text);
// Comma-separated list: blanks around items trimmed, empty items dropped.
std::vector<std::u16string> SplitList(const std::u16string& text);
// Letter case folded for ASCII letters only (names of Windows computers and workgroups).
std::u16string FoldCase(const std::u16string& text);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace hvknet

namespace hvknet {

// The computer name: [Computer] Name, else the host name up to its first dot.
std::u16string LocalComputerName(const NetConfig& config);

}  // namespace hvknet
