// Programs run on a managed computer: an argument vector started without a shell, in a
// session of its own (so that a program past its time limit is ended with everything it
// started in that session), its input empty, its output read, its errors in a log file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hvkpush {

// Output past this many bytes is read and dropped.
constexpr size_t kMaxProgramOutput = 64 * 1024;

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // "NAME=value"
    std::string errorLog;           // standard error is appended here; empty: dropped
    uint32_t limitMs = 60000;
};

struct RunOutcome {
    bool timedOut = false;
    int status = -1;     // exit status; 128 + signal when a signal ended it
    std::string output;  // standard output
};

// Starts the program and waits for its end or its limit. False when it could not be
// started (error: errno).
bool RunAndWait(const ProgramRun& run, RunOutcome& outcome, int& error);
// Starts the program and returns; done is called once, on a thread of its own, when it
// ended or its limit passed. False when it could not be started (done is never called).
bool RunDetached(const ProgramRun& run, std::function<void(const RunOutcome&)> done, int& error);

}  // namespace hvkpush
