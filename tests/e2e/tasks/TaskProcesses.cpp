#include "TaskProcesses.h"

#include <signal.h>

#include <filesystem>

#include "hvkos/ModuleLoader.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace tasks_e2e {

std::string MakeTempFolder(const char* tag) { return hvktest::MakeTempFolder(std::string("h10-") + tag + "-"); }

void RemoveFolder(const std::string& path)
{
    if (!hvktest::KeepTestFolders()) {
        hvktest::RemoveFolder(path);
    }
}

HostProcess::HostProcess(const std::string& program, const std::string& folder, const std::string& address,
                         const std::map<std::string, std::string>& extra)
    : m_program(program), m_folder(folder), m_address(address), m_extra(extra)
{
}

HostProcess::~HostProcess() { Stop(); }

std::string HostProcess::LogPath() const
{
    return m_folder + "/" + m_program + "-" + std::to_string(m_starts) + ".log";
}

std::string HostProcess::Log() const { return hvktest::ReadTextFile(LogPath()); }

bool HostProcess::Start()
{
    ++m_starts;
    const std::string mc = m_folder + "/mc";
    std::filesystem::create_directories(mc);
    std::filesystem::remove(mc + "/listen-server.txt");
    std::filesystem::remove(mc + "/listen-agent.txt");
    std::map<std::string, std::string> env = {
        {"HVK_COMMON_APPDATA", m_folder},
        {"HVK_MC_DATA_FOLDER", mc},
        {"HVK_MC_LISTEN_ADDRESS", m_address},
        {"HVK_MC_LISTEN_PORT", "0"},
    };
    for (const auto& kv : m_extra) {
        env[kv.first] = kv.second;
    }
    hvktest::ChildOptions options;
    options.outputFile = LogPath();
    options.truncateOutput = true;
    options.inputPipe = false;
    if (!m_process.Start({hvkos::ProgramFolder() + "/" + m_program}, env, options)) {
        return false;
    }
    const std::string portFile = mc + (m_program == "hvk-service" ? "/listen-server.txt" : "/listen-agent.txt");
    m_port = 0;
    const bool up = WaitUntil(
        [&] {
            if (!m_process.Running()) {
                return true;
            }
            if (m_port == 0) {
                m_port = hvktest::ReadListenPort(portFile);
            }
            return m_port != 0 && Log().find("running;") != std::string::npos;
        },
        20000);
    return up && m_process.Pid() > 0 && m_port != 0;
}

void HostProcess::Stop() { m_process.Stop(SIGTERM, 15000); }

}  // namespace tasks_e2e
