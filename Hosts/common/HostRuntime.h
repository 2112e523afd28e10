// What both host programs do: bring up the message centre, bind the modules of their role
// by name, register each handler, wait for SIGTERM or SIGINT, then take everything down in
// order (network first, then handlers, then modules in reverse, databases last).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IMsgCenter.h"

namespace hvkhost {

// How a module's factory is called and what its result is.
enum class FactoryArg { None, MsgCenter };
enum class ModuleUse {
    Database,        // an IHvkDB, only kept so that the database lives until the end
    Handler,         // an IFuncLocalImp: registered for its module id
    TaskHandler,     // an IHVKTask (whose first base is IFuncLocalImp)
    LogHandler,      // an IHVKLog (on IFuncLocalImp)
};

struct ModuleEntry {
    const char* library;     // system name, "X.dll"
    const char* exportName;  // factory export
    FactoryArg arg;
    ModuleUse use;
    uint32_t moduleId;       // the id the handler is expected to serve (log lines only)
};

struct HostOptions {
    const char* programName;   // for log lines
    const char16_t* configFile;  // handed to IHVKInitImp::Init
    std::vector<ModuleEntry> modules;
};

// Writes one line to stdout (and the system log module when there is one).
void HostLog(const char* programName, const std::string& line);

// Blocks SIGTERM and SIGINT in this and every later thread; call first in main.
void BlockStopSignals();

// Makes the files the program creates private (umask 077) and refuses, with one line on
// standard error, a data folder that may not be used (hvkos::DataFolderProblem). Then reads
// the listen port from [net] portKey of the program's own file (beside it), forces the
// centre's role and makes that port the default unless the environment names another, and
// has the centre hold its listener until RunHost has registered the modules.
// False, after that line or a log line, when the folder is refused or the value is no port.
bool PrepareCentreEnvironment(const char* programName, const char* configFile,
                              const char16_t* portKey, int64_t defaultPort, const char* role);

// Runs the host until a stop signal; returns the exit code.
int RunHost(const HostOptions& options);

}  // namespace hvkhost
