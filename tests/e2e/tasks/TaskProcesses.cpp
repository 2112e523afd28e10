/*
 * Runs one host program as a child process and learns from its log text when it is ready. Each
 * start takes a new run number, and the log name built from it ties together the child's output,
 * the readiness poll and Log().
 */
#include "TaskProcesses.h"

#include <signal.h>

#include <filesystem>

#include "hvkos/ModuleLoader.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace tasks_e2e {

std::string MakeTempFolder(const char* tag) { return hvktest::MakeTempFolder(std::string("t2-") + tag + "-"); }

void RemoveFolder(const std::string& path)
{
    if (!hvktest::KeepTestFolders()) {
        hvktest::RemoveFolder(path);
    }
}

std::string BinFolder() { return std::filesystem::path(hvkos::ProgramFolder()).parent_path().string(); }

HostProcess::HostProcess(const std::string& program, const std::map<std::string, std::string>& env,
                         const std::string& logFolder)
    : m_program(program), m_logFolder(logFolder), m_env(env)
{
}

HostProcess::~HostProcess() { Stop(); }

std::string HostProcess::LogPath() const
{
    return m_logFolder + "/" + std::filesystem::path(m_program).filename().string() + "-" +
           std::to_string(m_starts) + ".log";
}

std::string HostProcess::Log() const { return hvktest::ReadTextFile(LogPath()); }

bool HostProcess::Start()
{
    // Counted before LogPath() is used, so the first run of hvk-agent writes and polls
    // hvk-agent-1.log and a restart moves on to hvk-agent-2.log, where an older "running;" cannot
    // match.
    ++m_starts;
    hvktest::ChildOptions options;
    options.outputFile = LogPath();
    options.truncateOutput = true;
    options.inputPipe = false;
    if (!m_process.Start({m_program}, m_env, options)) {
        return false;
    }
    // An early exit also ends the wait, sparing the full 30 seconds, so up alone does not prove
    // success and Running() is asked again below.
    const bool up = WaitUntil(
        [&] { return !m_process.Running() || Log().find("running;") != std::string::npos; }, 30000);
    return up && m_process.Running();
}

void HostProcess::Stop() { m_process.Stop(SIGTERM, 15000); }

}  // namespace tasks_e2e
