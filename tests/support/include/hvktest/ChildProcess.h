// A child program of a test, started without a shell: its input on a pipe or /dev/null,
// its output on a pipe (read by lines) or in a log file; ended by its own pid.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace hvktest {

struct ChildOptions {
    // Empty: standard output on a pipe read with ReadLine, standard error inherited.
    // Otherwise both go to this file, appended to unless truncateOutput.
    std::string outputFile;
    bool truncateOutput = false;
    // Not empty: standard error alone goes to this file (made anew) instead.
    std::string errorFile;
    // False: standard input from /dev/null instead of a pipe.
    bool inputPipe = true;
    // Its own process group: Stop can end the workers it leaves behind.
    bool ownProcessGroup = false;
    // For children that end by themselves once their input closes: on destruction the
    // input closes and the child gets this long before Stop.
    int exitGraceMs = 0;
};

// The environment of a child: this process's with changes added or replaced; an empty
// value removes the variable. Entries are "NAME=value".
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

class ChildProcess {
public:
    ChildProcess() = default;
    // Ends the child (Stop, after its grace time) when it still runs.
    virtual ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. env: see EnvironmentWith.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const ChildOptions& options);
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               bool ownProcessGroup = false);

    bool Started() const { return m_started; }
    pid_t Pid() const { return m_pid; }

    bool WriteInput(const std::string& text);
    // text and a line break.
    bool SendLine(const std::string& text) { return WriteInput(text + "\n"); }
    void CloseInput();
    // One line of output without its line break; false on end of output or time-out.
    bool ReadLine(std::string& line, int timeoutMs);
    // The next line of output; empty on time-out or when the output ended.
    std::string NextLine(int timeoutMs = 60000);
    // The lines of output up to and including the first that starts with prefix (fewer
    // on time-out or when the output ended).
    std::vector<std::string> ReadUntil(const std::string& prefix, int timeoutMs = 60000);
    // All output until it ends (or timeoutMs pass), with what ReadLine left unread.
    std::string ReadOutput(int timeoutMs);
    // The next line of output starting with prefix (lines before it are passed over);
    // empty on time-out or when the output ended.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 30000);

    // True while it runs (reaps it when it ended).
    bool Running();
    // Waits for the exit; the exit status (128 + signal when a signal ended it), or -1
    // when it did not end in time.
    int Wait(int timeoutMs);
    // Sends a signal to the child alone; nothing once it ended.
    void Signal(int signal);
    // Sends signal (to its whole group when toGroup and it has one of its own), waits up to
    // graceMs, then SIGKILL; workers left in its own group end too and are reaped.
    void Stop(int signal = SIGTERM, int graceMs = 5000, bool toGroup = false);
    void Terminate() { Stop(); }

private:
    pid_t m_pid = -1;
    bool m_started = false;
    bool m_group = false;
    int m_exitGraceMs = 0;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    int m_status = -1;
};

// Runs a program to its end with the given input; the exit status (-1 on failure).
int RunProgram(const std::vector<std::string>& argv, const std::string& input,
               const std::map<std::string, std::string>& env = {}, int timeoutMs = 30000);

}  // namespace hvktest
