/*
 * Turns a scenario's program into a child process that leads its own group, has no input pipe and
 * writes to the given log, and finds the folder of built programs.
 */
#include "AgentSystem.h"

#include <filesystem>

#include "hvkos/ModuleLoader.h"

namespace agente2e {

namespace fs = std::filesystem;

std::string BinFolder() { return fs::path(hvkos::ProgramFolder()).parent_path().string(); }

bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& logFile)
{
    hvktest::ChildOptions options;
    options.outputFile = logFile;
    options.inputPipe = false;
    options.ownProcessGroup = true;
    return hvktest::ChildProcess::Start(argv, env, options);
}

}  // namespace agente2e
