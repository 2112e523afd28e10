// The processes of the task scenario: hvk-service and hvk-agent, each in its own folders on
// loopback, started and stopped by the test.
#pragma once

#include <map>
#include <string>

#include "hvktest/ChildProcess.h"
#include "hvktest/Waiting.h"

namespace tasks_e2e {

std::string MakeTempFolder(const char* tag);
void RemoveFolder(const std::string& path);
// The folder of the project's programs and modules (the parent of this test's folder).
std::string BinFolder();

class HostProcess {
public:
    // program: the path of hvk-service or hvk-agent; env: its environment changes (an empty
    // value removes the variable); logFolder: where each run's output goes.
    HostProcess(const std::string& program, const std::map<std::string, std::string>& env,
                const std::string& logFolder);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts and waits until the modules are bound; false when it did not come up.
    bool Start();
    void Stop();
    bool Running() { return m_process.Running(); }
    std::string Log() const;

private:
    std::string m_program, m_logFolder;
    std::map<std::string, std::string> m_env;
    std::string LogPath() const;

    hvktest::ChildProcess m_process;
    int m_starts = 0;
};

// Waits up to ms, polling condition every 50 ms.
using hvktest::WaitUntil;

}  // namespace tasks_e2e
