// The processes of the task scenario: hvk-service and hvk-agent, each in its own folders on
// loopback, started and stopped by the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "hvktest/ChildProcess.h"
#include "hvktest/Waiting.h"

namespace tasks_e2e {

std::string MakeTempFolder(const char* tag);
void RemoveFolder(const std::string& path);

class HostProcess {
public:
    // program: "hvk-service" or "hvk-agent"; folder: its data root (HVK_COMMON_APPDATA);
    // address: where its centre listens; extra: more environment (an empty value removes it).
    HostProcess(const std::string& program, const std::string& folder, const std::string& address,
                const std::map<std::string, std::string>& extra = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts and waits until the modules are bound; false when it did not come up.
    bool Start();
    void Stop();
    uint16_t Port() const { return m_port; }
    std::string Log() const;

private:
    std::string m_program, m_folder, m_address;
    std::map<std::string, std::string> m_extra;
    std::string LogPath() const;

    hvktest::ChildProcess m_process;
    uint16_t m_port = 0;
    int m_starts = 0;
};

// Waits up to ms, polling condition every 50 ms.
using hvktest::WaitUntil;

}  // namespace tasks_e2e
