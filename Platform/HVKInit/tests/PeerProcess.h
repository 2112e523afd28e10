// A child process driven by lines on its stdin and read by lines from its stdout.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hvkmc_test {

class PeerProcess {
public:
    // program: a file in the program's folder; env: added to (or replacing in) the environment.
    PeerProcess(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Send(const std::string& line);
    // The next line that starts with prefix (earlier lines are kept in Seen()); empty on time-out.
    std::string WaitFor(const std::string& prefix, int timeoutMs = 20000);
    // Every line read so far.
    const std::vector<std::string>& Seen() const { return m_seen; }
    // Reads whatever arrives within ms.
    void Drain(int ms);
    void Kill(int signal);
    // Exit status (waitpid), or -1 on time-out.
    int Wait(int timeoutMs);

private:
    bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_seen;
    size_t m_consumed = 0;
    bool m_exited = false;
    int m_status = 0;
};

// A folder below the system temp folder, removed with its contents at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A port on 127.0.0.1 that was free a moment ago.
unsigned short FreePort(const char* address = "127.0.0.1");

std::string ProgramPath(const std::string& name);

}  // namespace hvkmc_test
