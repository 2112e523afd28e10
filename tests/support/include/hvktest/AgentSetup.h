// A managed computer of a loopback scenario: an hvk-agent with its own data folder,
// computer name, workgroup, OS name, address and account file, prepared the way an
// installed agent finds them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace hvktest {

struct AgentSpec {
    std::string folder;        // HVK_COMMON_APPDATA
    std::string address;       // 127.0.0.x
    std::string name;          // computer name (in the names table)
    std::string workgroup;
    std::string osName;
    std::string backupVersion; // "" = no backup program
    std::string account;
    std::string password;
};

// The folder's product data folder ("Orvane/HVK").
std::string ProductFolder(const std::string& commonData);

// Writes the agent's network settings ("netwire.ini", broadcasts to announcePort), its
// backup program identity and its account file (made with binFolder's hvk-account, so the
// password is never written in clear).
bool PrepareAgent(const AgentSpec& spec, uint16_t announcePort, const std::string& binFolder);

// The environment of the agent's process: its folders and address, agentPort to listen
// on, the names table (empty: none) and binFolder's modules; short check-in periods.
std::map<std::string, std::string> AgentEnvironment(const AgentSpec& spec, uint16_t agentPort,
                                                    const std::string& namesFile,
                                                    const std::string& binFolder);

}  // namespace hvktest
