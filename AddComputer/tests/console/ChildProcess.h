// A child program of a loopback test: started with extra environment, driven by lines on
// its standard input, read by lines from its standard output; ended by its own pid.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace consoletest {

class ChildProcess {
public:
    // env: added to the environment (an empty value removes the variable). outputFile:
    // where the child's output goes instead of the pipe (for children nobody reads).
    ChildProcess(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& outputFile = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    void Send(const std::string& line);
    // The next line starting with prefix; empty on time-out or when the child ended.
    std::string WaitFor(const std::string& prefix, int timeoutMs = 30000);
    // Ends the child (a signal, then a wait); true when it exited by itself within the time.
    bool WaitExit(int timeoutMs);
    void Kill(int signal);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    bool m_exited = false;
};

// A fresh folder below the system's temporary folder, removed at destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace consoletest
