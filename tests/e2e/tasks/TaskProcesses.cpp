#include "TaskProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "hvkos/ModuleLoader.h"

extern char** environ;

namespace tasks_e2e {

std::string MakeTempFolder(const char* tag)
{
    std::string pattern = std::string("/tmp/h10-") + tag + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        return std::string();
    }
    return pattern;
}

void RemoveFolder(const std::string& path)
{
    std::error_code ec;
    if (!path.empty() && !std::getenv("HVK_KEEP_TEST_FOLDERS")) {
        std::filesystem::remove_all(path, ec);
    }
}

HostProcess::HostProcess(const std::string& program, const std::string& folder, const std::string& address,
                         const std::map<std::string, std::string>& extra)
    : m_program(program), m_folder(folder), m_address(address), m_extra(extra)
{
}

HostProcess::~HostProcess() { Stop(); }

std::string HostProcess::Log() const
{
    std::ifstream in(m_folder + "/" + m_program + "-" + std::to_string(m_starts) + ".log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HostProcess::Start()
{
    ++m_starts;
    const std::string mc = m_folder + "/mc";
    std::filesystem::create_directories(mc);
    std::filesystem::remove(mc + "/listen-server.txt");
    std::filesystem::remove(mc + "/listen-agent.txt");
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    env["HVK_COMMON_APPDATA"] = m_folder;
    env["HVK_MC_DATA_FOLDER"] = mc;
    env["HVK_MC_LISTEN_ADDRESS"] = m_address;
    env["HVK_MC_LISTEN_PORT"] = "0";
    for (const auto& kv : m_extra) {
        env[kv.first] = kv.second;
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
    std::string path = hvkos::ProgramFolder() + "/" + m_program;
    const std::string log = m_folder + "/" + m_program + "-" + std::to_string(m_starts) + ".log";
    m_pid = fork();
    if (m_pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        char* argv[] = {&path[0], nullptr};
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    if (m_pid < 0) {
        return false;
    }
    const std::string portFile = mc + (m_program == "hvk-service" ? "/listen-server.txt" : "/listen-agent.txt");
    m_port = 0;
    const bool up = WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            if (m_port == 0) {
                std::ifstream in(portFile);
                std::string line;
                if (in && std::getline(in, line)) {
                    const size_t colon = line.rfind(':');
                    if (colon != std::string::npos) {
                        m_port = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
                    }
                }
            }
            return m_port != 0 && Log().find("running;") != std::string::npos;
        },
        20000);
    return up && m_pid > 0 && m_port != 0;
}

void HostProcess::Stop()
{
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

}  // namespace tasks_e2e
