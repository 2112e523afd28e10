// A running hvk-service of the resource table, in folders of its own on loopback, and what
// /proc tells of it: resident memory, its peak, threads and open descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"

namespace res_e2e {

struct ProcessFigures {
    size_t residentBytes = 0;  // VmRSS
    size_t peakBytes = 0;      // VmHWM
    int threads = 0;           // Threads
    size_t descriptors = 0;    // entries of /proc/<pid>/fd
    double cpuSeconds = 0;     // user and system time of /proc/<pid>/stat
};

// False when the process is gone.
bool ReadFigures(pid_t pid, ProcessFigures& out);

// Lines of the log files (rotated ones included) of the service whose data folder is folder,
// and of them those that hold text when it is not empty.
size_t LogFileLines(const std::string& folder, const std::string& text = std::string());
// The same lines themselves.
std::vector<std::string> LogFileTextLines(const std::string& folder, const std::string& text = std::string());

class ServiceProcess {
public:
    // announcePort: the UDP port of its LAN announcement; env: more environment (the
    // centre's limits of the case).
    // launcher: words put before the program (a shell that sets its limits first).
    ServiceProcess(uint16_t announcePort, const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& launcher = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool Started() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_process.Pid(); }
    bool Running() { return m_process.Running(); }
    const std::string& Folder() const { return m_folder; }
    ProcessFigures Figures() const;
    // The lines of its log that hold text, and how many there are.
    std::vector<std::string> LinesWith(const std::string& text) const;
    size_t LogLinesWith(const std::string& text) const { return LinesWith(text).size(); }

private:
    std::string m_folder;
    hvktest::ChildProcess m_process;
    uint16_t m_port = 0;
};

}  // namespace res_e2e
