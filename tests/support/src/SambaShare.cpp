/*
 * Runs a private smbd for tests, with its configuration, state and share under one folder. Start
 * writes the configuration, adds the account with smbpasswd, launches smbd and returns once its
 * port takes connections; each step relies on the one before, and a failure returns false with the
 * reason in why. The child is held in m_smbd, and the destructor stops it.
 */
#include "hvktest/SambaShare.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace hvktest {

namespace {

bool Listening(const std::string& address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // inet_pton returns 1 only for a dotted IPv4 address; for anything else connect is skipped and
    // the port counts as not listening.
    const bool ok = inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1 &&
                    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

}  // namespace

SambaShare::~SambaShare() { m_smbd.Stop(SIGTERM, 10000, true); }

bool SambaShare::Start(const std::string& folder, const std::string& address, uint16_t port,
                       const std::string& password, std::string& why)
{
    if (geteuid() != 0 || access("/usr/sbin/smbd", X_OK) != 0 || access("/usr/bin/smbpasswd", X_OK) != 0) {
        why = "Samba cannot run here (needs root, smbd and smbpasswd)";
        return false;
    }
    const std::string base = folder + "/smb";
    if (!MakePrivateFolders(base)) {
        why = "no folder " + base;
        return false;
    }
    for (const char* sub : {"/priv", "/lock", "/state", "/cache", "/pid", "/ncalrpc", "/log", "/share"}) {
        mkdir((base + sub).c_str(), 0700);
    }
    const std::string conf = base + "/smb.conf";
    // Clients log in as hvkshare and smbd maps that name to root, which is the account added below
    // and the one the share's valid users line admits.
    WriteTextFile(base + "/usermap", "root = hvkshare\n");
    WriteTextFile(conf, "[global]\n  workgroup = HVKE2E\n  server role = standalone server\n  smb ports = " +
                        std::to_string(port) + "\n  interfaces = " + address +
                        "\n  bind interfaces only = yes\n  private dir = " + base +
                        "/priv\n  lock directory = " + base + "/lock\n  state directory = " + base +
                        "/state\n  cache directory = " + base + "/cache\n  pid directory = " + base +
                        "/pid\n  ncalrpc dir = " + base + "/ncalrpc\n  log file = " + base +
                        "/log/log.%m\n  passdb backend = tdbsam:" + base + "/priv/passdb.tdb\n  username map = " +
                        base + "/usermap\n  disable netbios = yes\n  load printers = no\n  printing = bsd\n"
                        "  printcap name = /dev/null\n  disable spoolss = yes\n  server min protocol = SMB2\n"
                        "[backup]\n  path = " + base + "/share\n  read only = no\n  valid users = root\n");
    // With -s smbpasswd reads the new password and its repetition from standard input, hence the
    // two lines. smb.conf has to be written first, since its passdb backend names the database to
    // fill.
    if (RunProgram({"/usr/bin/smbpasswd", "-c", conf, "-s", "-a", "root"}, password + "\n" + password + "\n") != 0) {
        why = "smbpasswd could not add the test account";
        return false;
    }
    ChildOptions options;
    options.outputFile = base + "/smbd.out";
    options.inputPipe = false;
    options.ownProcessGroup = true;
    // --foreground keeps smbd from detaching, so the process m_smbd holds stays the server itself;
    // --no-process-group leaves the grouping to options.ownProcessGroup.
    if (!m_smbd.Start({"/usr/sbin/smbd", "--foreground", "--no-process-group", "-s", conf}, {}, options)) {
        why = "smbd did not start";
        return false;
    }
    if (!WaitUntil([&] { return Listening(address, port); }, 20000, 100)) {
        why = "smbd did not listen on its port: " + ReadTextFile(base + "/smbd.out");
        return false;
    }
    return true;
}

}  // namespace hvktest
