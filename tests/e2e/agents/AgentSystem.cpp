#include "AgentSystem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "AccountFile.h"
#include "hvkos/ModuleLoader.h"

extern char** environ;

namespace agente2e {

namespace fs = std::filesystem;

TempRoot::TempRoot()
{
    char pattern[] = "/tmp/h9-agents-e2e-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
        m_path = pattern;
    }
}

TempRoot::~TempRoot()
{
    std::error_code ec;
    if (!m_path.empty()) {
        fs::remove_all(m_path, ec);
    }
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string BinFolder() { return fs::path(hvkos::ProgramFolder()).parent_path().string(); }

bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
                    const std::string& logFile)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& kv : extra) {
        if (kv.second.empty()) {
            env.erase(kv.first);
        } else {
            env[kv.first] = kv.second;
        }
    }
    std::vector<std::string> strings;
    for (const auto& kv : env) {
        strings.push_back(kv.first + "=" + kv.second);
    }
    std::vector<char*> envp;
    for (auto& s : strings) {
        envp.push_back(&s[0]);
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) {
        argp.push_back(&a[0]);
    }
    argp.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        setpgid(0, 0);
        const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    return m_pid > 0;
}

bool Process::Running()
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void Process::Stop(int signal)
{
    if (m_pid <= 0) {
        return;
    }
    // The whole group: an agent's backup program child goes with it.
    kill(-m_pid, signal);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool WaitUntil(const std::function<bool()>& predicate, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return predicate();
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
    if (!WriteFile(product + "/netwire.ini", net.str())) {
        return false;
    }
    std::ostringstream program;
    if (spec.backupVersion.empty()) {
        program << "[Program]\nInstalled=0\n";
    } else {
        program << "[Program]\nInstalled=1\nRelease=7\nVersion=" << spec.backupVersion << "\nHardwareId=HD-"
                << spec.name << "\n";
    }
    if (!WriteFile(product + "/backup-program.ini", program.str())) {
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
        {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"},
    };
}

namespace {

bool Listening(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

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
    WriteFile(base + "/usermap", "root = hvkshare\n");
    WriteFile(conf, "[global]\n  workgroup = HVKE2E\n  server role = standalone server\n  smb ports = " +
                        std::to_string(port) +
                        "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n  private dir = " + base +
                        "/priv\n  lock directory = " + base + "/lock\n  state directory = " + base +
                        "/state\n  cache directory = " + base + "/cache\n  pid directory = " + base +
                        "/pid\n  ncalrpc dir = " + base + "/ncalrpc\n  log file = " + base +
                        "/log/log.%m\n  passdb backend = tdbsam:" + base + "/priv/passdb.tdb\n  username map = " +
                        base + "/usermap\n  disable netbios = yes\n  load printers = no\n  printing = bsd\n"
                        "  printcap name = /dev/null\n  disable spoolss = yes\n  server min protocol = SMB2\n"
                        "[backup]\n  path = " + base + "/share\n  read only = no\n  valid users = root\n");
    {
        const std::string input = base + "/passwords";
        WriteFile(input, password + "\n" + password + "\n");
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(input.c_str(), O_RDONLY);
            dup2(in, 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/bin/smbpasswd", "smbpasswd", "-c", conf.c_str(), "-s", "-a", "root", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        unlink(input.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            why = "smbpasswd could not add the test account";
            return false;
        }
    }
    if (!m_smbd.Start({"/usr/sbin/smbd", "--foreground", "--no-process-group", "-s", conf}, {}, base + "/smbd.out")) {
        why = "smbd did not start";
        return false;
    }
    if (!WaitUntil([port] { return Listening(port); }, 20000)) {
        why = "smbd did not listen on its port";
        return false;
    }
    return true;
}

}  // namespace agente2e
