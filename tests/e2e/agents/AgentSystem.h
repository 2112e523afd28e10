// The pieces of the loopback system that the agent scenarios start: a console service and
// managed computers (hvk-agent), each a real process with its own data folder, computer
// name, workgroup, OS name and account file, plus a Samba share for the share check.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace agente2e {

// A fresh folder below /tmp, removed with its content when the object goes.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

bool WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
// The folder of the project's programs and modules (the parent of this test's folder).
std::string BinFolder();

// A process whose output goes to a log file; SIGTERM then SIGKILL when it goes.
class Process {
public:
    Process() = default;
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logFile);
    bool Running();
    void Stop(int signal = 15);
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Polls until the predicate holds or ms pass.
bool WaitUntil(const std::function<bool()>& predicate, int ms);

// A managed computer of the scenario.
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

// Writes the agent's network settings, account file and backup program identity.
bool PrepareAgent(const AgentSpec& spec, uint16_t announcePort);
std::map<std::string, std::string> AgentEnvironment(const AgentSpec& spec, uint16_t agentPort,
                                                    const std::string& namesFile);

// Samba serving one share on 127.0.0.1:port, account "hvkshare" (password given).
class SambaShare {
public:
    // False with a reason when Samba cannot run here.
    bool Start(const std::string& folder, uint16_t port, const std::string& password, std::string& why);

private:
    Process m_smbd;
};

}  // namespace agente2e
