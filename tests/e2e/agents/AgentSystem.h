// The pieces of the loopback system that the agent scenarios start: a console service and
// managed computers (hvk-agent), each a real process with its own data folder, computer
// name, workgroup, OS name and account file, plus a Samba share for the share check.
#pragma once

#include <signal.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hvktest/AgentSetup.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/SambaShare.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace agente2e {

using hvktest::ReadTextFile;
using hvktest::WaitUntil;
using hvktest::WriteTextFile;

// The folder of the project's programs and modules (the parent of this test's folder).
std::string BinFolder();

// A program of the scenario in a process group of its own (an agent's backup program
// child goes with it), its output appended to a log file, its input empty.
class Process : public hvktest::ChildProcess {
public:
    ~Process() override { Stop(); }
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logFile);
    // The signal to the whole group, SIGKILL when it has not ended within 10 s.
    void Stop(int signal = SIGTERM) { hvktest::ChildProcess::Stop(signal, 10000, true); }
};

// The managed computers: the test-support preparation of an agent.
using hvktest::AgentEnvironment;
using hvktest::AgentSpec;
using hvktest::PrepareAgent;
using hvktest::ProductFolder;

// Samba serving the share of the share check.
using hvktest::SambaShare;

}  // namespace agente2e
