/*
 * Sets up folders that stand for computers an agent can be installed on, and stops agents left
 * running from them. PrepareInstallTarget writes a target's description and account under
 * root/address. InstalledAgentsStopper relies on the same layout: when it goes out of scope, it
 * hands each address's folder to StopInstalledAgent.
 */
#include "hvktest/InstallTargets.h"

#include <signal.h>

#include <filesystem>

#include "hvkos/ProcessAlive.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace hvktest {

bool PrepareInstallTarget(const std::string& root, const InstallTargetSpec& spec, const std::string& binFolder)
{
    const std::string folder = root + "/" + spec.address;
    std::string target = "[Computer]\nName=" + spec.name + "\nWorkgroup=OFFICE\nOSName=Windows 10 Pro\n" +
                         "[Broadcast]\nAddress=127.255.255.255\nPort=" + std::to_string(spec.announcePort) + "\n" +
                         "[Target]\nOSLanguage=1033\nAgentPort=" + std::to_string(spec.agentPort) + "\n";
    if (!spec.backupVersion.empty()) {
        target += "BackupVersion=" + spec.backupVersion + "\n";
    }
    // Stops at the first step that fails; the folder comes first because the description and the
    // account are both put inside it.
    return MakePrivateFolders(folder) && WriteTextFile(folder + "/target.ini", target) &&
           RunProgram({binFolder + "/hvk-account", folder + "/accounts", spec.account}, spec.password + "\n") == 0;
}

void StopInstalledAgent(const std::string& targetFolder)
{
    const std::string text = ReadTextFile(targetFolder + "/hvk.pid");
    const pid_t pid = hvkos::ProcessIdFromText(text.substr(0, text.find('\n')).c_str());
    std::error_code ec;
    const std::string program =
        pid > 0 ? std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() : "";
    // A process id can be reused after the file was written, so the signal goes only to a program
    // whose executable lies under this target's disk folder. A process that is gone sets ec, and
    // an id of 0 or less leaves program empty, so neither is signalled.
    if (!ec && program.rfind(targetFolder + "/disk/", 0) == 0) {
        kill(pid, SIGTERM);
        WaitUntil([&] { return !hvkos::ProcessIsRunning(pid); }, 15000);
    }
}

InstalledAgentsStopper::~InstalledAgentsStopper()
{
    for (const std::string& address : m_addresses) {
        StopInstalledAgent(m_root + "/" + address);
    }
}

}  // namespace hvktest
