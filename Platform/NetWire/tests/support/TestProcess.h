// Test helpers of the network and account modules: private temporary folders, small
// files, and child processes with their standard input and output on pipes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace hvktest {

// A fresh folder below /tmp, removed with its content when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// The folder of the running test binary (build/bin), where helpers and modules lie.
std::string BinFolder();

// A child process started without a shell. The environment is the parent's with the
// given entries added or replaced.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               bool ownProcessGroup = false);
    bool WriteInput(const std::string& text);
    void CloseInput();
    // One line of output without its line break; false on end of output or time-out.
    bool ReadLine(std::string& line, int timeoutMs);
    // Waits for the exit; the exit status, or -1 when it did not end in time.
    int Wait(int timeoutMs);
    // SIGTERM to the child (or its process group), then SIGKILL when it does not end.
    void Terminate();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_group = false;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    int m_status = -1;
};

// Runs a program to its end with the given input; the exit status (-1 on failure).
int RunProgram(const std::vector<std::string>& argv, const std::string& input,
               const std::map<std::string, std::string>& env = {}, int timeoutMs = 30000);

}  // namespace hvktest
