#include "AgentSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
