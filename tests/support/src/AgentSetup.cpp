/*
 * Lays out the data folder of one agent under test and builds the environment that points the
 * agent at it. PrepareAgent writes the two ini files and then runs hvk-account on the account
 * file, stopping at the first failure. AgentEnvironment only builds a map; both take their paths
 * from ProductFolder, so the netwire.ini written by one is the file the other names.
 */
#include "hvktest/AgentSetup.h"

#include <filesystem>
#include <sstream>

#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace hvktest {

namespace fs = std::filesystem;

std::string ProductFolder(const std::string& commonData) { return commonData + "/Orvane/HVK"; }

bool PrepareAgent(const AgentSpec& spec, uint16_t announcePort, const std::string& binFolder)
{
    const std::string product = ProductFolder(spec.folder);
    std::error_code ec;
    if (!MakePrivateFolders(product)) {
        return false;
    }
    fs::permissions(spec.folder, fs::perms::owner_all, ec);
    std::ostringstream net;
    net << "[Adapter]\nName=lo\nAddress=" << spec.address << "\nMac=02-00-00-00-00-"
        << spec.address.substr(spec.address.rfind('.') + 1) << "\n[Computer]\nName=" << spec.name
        << "\nWorkgroup=" << spec.workgroup << "\nOSName=" << spec.osName
        << "\n[Broadcast]\nAddress=127.255.255.255\nPort=" << announcePort
        << "\n[Logon]\nBackend=file\nAccountFile=" << product << "/accounts\n";
    if (!WriteTextFile(product + "/netwire.ini", net.str())) {
        return false;
    }
    std::ostringstream program;
    if (spec.backupVersion.empty()) {
        program << "[Program]\nInstalled=0\n";
    } else {
        program << "[Program]\nInstalled=1\nRelease=7\nVersion=" << spec.backupVersion << "\nHardwareId=HD-"
                << spec.name << "\n";
    }
    if (!WriteTextFile(product + "/backup-program.ini", program.str())) {
        return false;
    }
    // The password goes through standard input, so it does not show in the process list.
    return RunProgram({binFolder + "/hvk-account", product + "/accounts", spec.account}, spec.password + "\n") == 0;
}

std::map<std::string, std::string> AgentEnvironment(const AgentSpec& spec, uint16_t agentPort,
                                                    const std::string& namesFile, const std::string& binFolder)
{
    // Names with an empty value are removed by EnvironmentWith when this map goes to
    // ChildProcess::Start, so such settings from the tester's own environment do not reach the
    // agent.
    return {
        {"HVK_COMMON_APPDATA", spec.folder},
        {"HVK_MC_LISTEN_ADDRESS", spec.address},
        {"HVK_MC_LISTEN_PORT", std::to_string(agentPort)},
        {"HVK_MC_DATA_FOLDER", ""},
        {"HVK_MC_ROLE", ""},
        {"HVK_MC_SOURCE_ADDRESS", ""},
        {"HVK_MODULE_DIR", binFolder},
        {"HVK_NETWIRE_CONFIG", ProductFolder(spec.folder) + "/netwire.ini"},
        {"HVK_NAMES_FILE", namesFile},
        {"HVK_AGENT_CHECKIN_MS", "1000"},
        {"HVK_AGENT_BACKUP_TRIES", "12"},
        {"HVK_AGENT_BACKUP_PAUSE_MS", "200"},
    };
}

}  // namespace hvktest
