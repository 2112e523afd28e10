#include "AgentSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "AccountFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Loopback.h"

namespace agente2e {

namespace fs = std::filesystem;

std::string BinFolder() { return fs::path(hvkos::ProgramFolder()).parent_path().string(); }

bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& logFile)
{
    hvktest::ChildOptions options;
    options.outputFile = logFile;
    options.inputPipe = false;
    options.ownProcessGroup = true;
    return hvktest::ChildProcess::Start(argv, env, options);
}

std::string ProductFolder(const std::string& commonData) { return commonData + "/Orvane/HVK"; }

bool PrepareAgent(const AgentSpec& spec, uint16_t announcePort)
{
    const std::string product = ProductFolder(spec.folder);
    std::error_code ec;
    fs::create_directories(product, ec);
    fs::permissions(spec.folder, fs::perms::owner_all, ec);
    std::ostringstream net;
    net << "[Adapter]\nName=lo\nAddress=" << spec.address << "\nMac=02-00-00-00-00-"
        << spec.address.substr(spec.address.rfind('.') + 1) << "\n[Computer]\nName=" << spec.name
        << "\nWorkgroup=" << spec.workgroup << "\nOSName=" << spec.osName << "\n[Broadcast]\nAddress=127.255.255.255\nPort="
        << announcePort << "\n[Logon]\nBackend=file\nAccountFile=" << product << "/accounts\n";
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
    std::string error;
    return hvkauth::WriteAccount(product + "/accounts", spec.account, spec.password, error);
}

std::map<std::string, std::string> AgentEnvironment(const AgentSpec& spec, uint16_t agentPort,
                                                    const std::string& namesFile)
{
    return {
        {"HVK_COMMON_APPDATA", spec.folder},
        {"HVK_MC_LISTEN_ADDRESS", spec.address},
        {"HVK_MC_LISTEN_PORT", std::to_string(agentPort)},
        {"HVK_MC_DATA_FOLDER", ""},
        {"HVK_MC_ROLE", ""},
        {"HVK_MC_SOURCE_ADDRESS", ""},
        {"HVK_MODULE_DIR", BinFolder()},
        {"HVK_NETWIRE_CONFIG", ProductFolder(spec.folder) + "/netwire.ini"},
        {"HVK_NAMES_FILE", namesFile},
        {"HVK_AGENT_CHECKIN_MS", "1000"},
        {"HVK_AGENT_BACKUP_TRIES", "12"},
        {"HVK_AGENT_BACKUP_PAUSE_MS", "200"},
    };
}

bool SambaShare::Start(const std::string& folder, uint16_t port, const std::string& password, std::string& why)
{
    if (geteuid() != 0 || access("/usr/sbin/smbd", X_OK) != 0 || access("/usr/bin/smbpasswd", X_OK) != 0) {
        why = "Samba cannot run here (needs root, smbd and smbpasswd)";
        return false;
    }
    const std::string base = folder + "/smb";
    for (const char* sub : {"", "/priv", "/lock", "/state", "/cache", "/pid", "/ncalrpc", "/log", "/share"}) {
        mkdir((base + sub).c_str(), 0700);
    }
    const std::string conf = base + "/smb.conf";
    WriteTextFile(base + "/usermap", "root = hvkshare\n");
    WriteTextFile(conf, "[global]\n  workgroup = HVKE2E\n  server role = standalone server\n  smb ports = " +
                        std::to_string(port) +
                        "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n  private dir = " + base +
                        "/priv\n  lock directory = " + base + "/lock\n  state directory = " + base +
                        "/state\n  cache directory = " + base + "/cache\n  pid directory = " + base +
                        "/pid\n  ncalrpc dir = " + base + "/ncalrpc\n  log file = " + base +
                        "/log/log.%m\n  passdb backend = tdbsam:" + base + "/priv/passdb.tdb\n  username map = " +
                        base + "/usermap\n  disable netbios = yes\n  load printers = no\n  printing = bsd\n"
                        "  printcap name = /dev/null\n  disable spoolss = yes\n  server min protocol = SMB2\n"
                        "[backup]\n  path = " + base + "/share\n  read only = no\n  valid users = root\n");
    if (hvktest::RunProgram({"/usr/bin/smbpasswd", "-c", conf, "-s", "-a", "root"},
                            password + "\n" + password + "\n") != 0) {
        why = "smbpasswd could not add the test account";
        return false;
    }
    if (!m_smbd.Start({"/usr/sbin/smbd", "--foreground", "--no-process-group", "-s", conf}, {}, base + "/smbd.out")) {
        why = "smbd did not start";
        return false;
    }
    if (!WaitUntil([port] { return hvktest::LoopbackListening(port); }, 20000, 100)) {
        why = "smbd did not listen on its port";
        return false;
    }
    return true;
}

}  // namespace agente2e
