// The settings program "PLXCSetting.exe" that the service copies to a managed computer and
// runs there (its folder in HVK_PUSH_TARGET, InstallTarget.h):
//
//   PLXCSetting.exe 4 -s ADDRESSES             prints the OS name and, on the next line,
//                                              the OS language id
//   PLXCSetting.exe 2 -s ADDRESSES             prints the installed version (an empty line
//                                              when nothing is installed)
//   PLXCSetting.exe 3 -s ADDRESSES -c PACKAGE -l COMPUTER [-e N] [-t FOLDER]
//                                              installs the agent package, starts the agent
//                                              and prints the installed version
//
// ADDRESSES are the service's IPv4 addresses joined with '|'; COMPUTER is the name the
// service knows the computer by (a host name or IPv4 text); -e 0 leaves the usage
// programme; FOLDER is the Windows install folder ("D:\x\Kivo Zaruvo" is disk/D/x/Kivo
// Zaruvo of the computer; default "C:\Program Files\Kivo Zaruvo").
//
// Installing unpacks the package into that folder, prepares the agent as an installed
// one finds itself (its netwire.ini with the computer's name, address and OS, its backup
// program's identity, the computer's account file, and [PLXCSetting] "Path" = this program
// in its "ServerInfo.ini", so that the agent deletes this copy), starts it on the
// computer's own address (the port of [Target] AgentPort) and writes its process id to
// hvk.pid. The agent learns its service when the service adds it. An agent that an earlier
// installation started from the computer's disk is stopped first.
#pragma once

#include <string>
#include <vector>

#include "InstallTarget.h"

namespace hvkpush {

// Exit statuses of the program (0: done).
constexpr int kExitBadCommand = 1;        // unknown job, option or value; no computer folder
constexpr int kExitAccessDenied = 5;      // the install folder may not be written
constexpr int kExitBadPackage = 10;       // the package cannot be read or is refused
constexpr int kExitUnpackFailed = 11;     // writing the unpacked files failed
constexpr int kExitIncompletePackage = 12;  // the package holds no agent or no VERSION
constexpr int kExitAgentNotStarted = 13;  // the agent could not be prepared or started

constexpr const char* kDefaultInstallFolder = "C:\\Program Files\\Kivo Zaruvo";
constexpr const char* kAgentProgram = "hvk-agent";
constexpr const char* kVersionFile = "VERSION";

// The folder of the computer that a Windows install folder stands for; false for a folder
// with a "." or ".." component, a ':' past the drive, or no component.
bool MapInstallFolder(const InstallTarget& target, const std::string& windowsFolder, std::string& out);
// True when text is one or more IPv4 texts joined with '|'.
bool IsAddressList(const std::string& text);

// The whole program: argv as main gets it; what it prints goes to standard output.
int RunSettingsTool(const std::vector<std::string>& argv);

}  // namespace hvkpush
