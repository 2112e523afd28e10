/*
 * Runs other programs for the tests, feeds their input and reads their output through pipes, and
 * ends them. Start builds the pipes and a LaunchPlan and hands it to Launch; output then collects
 * in m_pending, from which the reading methods take lines or the whole rest. m_pid above 0 means a
 * child not reaped yet: Wait resets it, and Running, Stop and the destructor rely on that.
 * RunProgram joins these steps for a program that runs once to its end.
 */
#include "hvktest/ChildProcess.h"

#include "hvktest/ChildLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace hvktest {

// Copies this process's environment into a map, then applies the changes: an empty value removes
// the name, another one replaces or adds it. With A=1 and B=2 inherited, an empty A and C=3 give
// B=2 and C=3.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes)
{
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const size_t eq = text.find('=');
        if (eq != std::string::npos) {
            merged[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto& item : changes) {
        if (item.second.empty()) {
            merged.erase(item.first);
        } else {
            merged[item.first] = item.second;
        }
    }
    std::vector<std::string> texts;
    for (const auto& item : merged) {
        texts.push_back(item.first + "=" + item.second);
    }
    return texts;
}

// Input is closed first because a child that reads until the end of its input can then end by
// itself within the grace time; Stop is for one still there after it.
ChildProcess::~ChildProcess()
{
    CloseInput();
    if (m_pid > 0 && m_exitGraceMs > 0) {
        Wait(m_exitGraceMs);
    }
    if (m_pid > 0) {
        Stop();
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         bool ownProcessGroup)
{
    ChildOptions options;
    options.ownProcessGroup = ownProcessGroup;
    return Start(argv, env, options);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const ChildOptions& options)
{
    // A child that has ended but was not reaped still has m_pid above 0, so call Wait or Running
    // before starting again.
    if (argv.empty() || m_pid > 0) {
        return false;
    }
    signal(SIGPIPE, SIG_IGN);  // a child that ended must not end the test with it
    // A second start: the pipes of the run before go.
    CloseInput();
    if (m_out >= 0) {
        close(m_out);
        m_out = -1;
    }
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int fd : {input[0], input[1], output[0], output[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    };
    // Close-on-exec keeps these ends out of other children, which would otherwise hold the pipe
    // open and delay its end of file.
    if (options.inputPipe && pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    if (options.outputFile.empty() && pipe2(output, O_CLOEXEC) != 0) {
        closeAll();
        return false;
    }
    // The pointers in envp and argp lead into these strings, so the vectors must stay unchanged
    // until Launch returns; by then the exec has succeeded or failed.
    std::vector<std::string> envTexts = EnvironmentWith(env);
    std::vector<char*> envp;
    for (std::string& text : envTexts) {
        envp.push_back(&text[0]);
    }
    envp.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (std::string& text : args) {
        argp.push_back(&text[0]);
    }
    argp.push_back(nullptr);

    LaunchPlan plan;
    plan.argv = argp.data();
    plan.envp = envp.data();
    plan.inputFd = options.inputPipe ? input[0] : -1;
    plan.outputFd = options.outputFile.empty() ? output[1] : -1;
    if (!options.outputFile.empty()) {
        plan.outputFile = options.outputFile.c_str();
        plan.outputFlags = O_WRONLY | O_CREAT | (options.truncateOutput ? O_TRUNC : O_APPEND);
    }
    plan.errorFile = options.errorFile.empty() ? nullptr : options.errorFile.c_str();
    plan.ownProcessGroup = options.ownProcessGroup;
    if (options.ownProcessGroup) {
        // Workers that outlive the child come to this process, which reaps them (and ends
        // them when the test is stopped, see ChildLauncher.h).
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    const pid_t pid = Launch(plan);
    // The child has its own copies now. With output[1] still open here, reads would never see the
    // end of the output.
    if (input[0] >= 0) {
        close(input[0]);
        input[0] = -1;
    }
    if (output[1] >= 0) {
        close(output[1]);
        output[1] = -1;
    }
    if (pid < 0) {
        closeAll();
        return false;
    }
    m_pid = pid;
    m_started = true;
    m_status = -1;
    m_group = options.ownProcessGroup;
    m_exitGraceMs = options.exitGraceMs;
    m_in = input[1];
    m_out = output[0];
    m_pending.clear();
    return true;
}

// Loops because a pipe may take only part of the text. With SIGPIPE ignored by Start, writing to a
// child that has ended fails with an error, and this returns false.
bool ChildProcess::WriteInput(const std::string& text)
{
    size_t done = 0;
    while (m_in >= 0 && done < text.size()) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return done == text.size();
}

void ChildProcess::CloseInput()
{
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
}

// Looks for a buffered line before it checks the time, so a line already read is returned even
// with timeoutMs 0. When one read brings "ab", a newline and "c", the call returns "ab" and leaves
// "c" in m_pending until its newline comes.
bool ChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || m_out < 0) {
            return false;
        }
        pollfd item{m_out, POLLIN, 0};
        const int ready = poll(&item, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string ChildProcess::NextLine(int timeoutMs)
{
    std::string line;
    return ReadLine(line, timeoutMs) ? line : std::string();
}

// NextLine gives an empty string for a blank line as well as for a timeout or the end of the
// output, so each of these ends the collecting. timeoutMs bounds each line, not the whole call.
std::vector<std::string> ChildProcess::ReadUntil(const std::string& prefix, int timeoutMs)
{
    std::vector<std::string> lines;
    for (;;) {
        std::string line = NextLine(timeoutMs);
        if (line.empty()) {
            return lines;
        }
        lines.push_back(line);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return lines;
        }
    }
}

// Reads until the end of the output or the timeout and empties m_pending, so text left there by
// ReadLine, even a line without its newline, comes first.
std::string ChildProcess::ReadOutput(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_out >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        pollfd item{m_out, POLLIN, 0};
        const int ready = poll(&item, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        m_pending.append(buffer, static_cast<size_t>(n));
    }
    std::string output;
    output.swap(m_pending);
    return output;
}

std::string ChildProcess::WaitForLine(const std::string& prefix, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // With the time used up, 0 still lets lines already in m_pending be looked at; those
        // without the prefix are dropped.
        if (!ReadLine(line, static_cast<int>(left > 0 ? left : 0))) {
            return std::string();
        }
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line;
        }
    }
}

bool ChildProcess::Running()
{
    if (m_pid <= 0) {
        return false;
    }
    return Wait(0) < 0;
}

int ChildProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0) {
        return m_status;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Reset once reaped, because the system may give the number to another process, which
            // Signal or Stop would then hit.
            m_pid = -1;
            // A child ended by a signal reports 128 plus the signal's number, so SIGKILL (9) gives
            // 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::Signal(int signal)
{
    if (m_pid > 0) {
        kill(m_pid, signal);
    }
}

void ChildProcess::Stop(int signal, int graceMs, bool toGroup)
{
    if (m_pid <= 0) {
        return;
    }
    // Kept because Wait sets m_pid to -1, while the group is still needed below.
    const pid_t group = m_pid;
    // By default the child first, so that it can end and reap the workers it forked itself.
    kill(m_group && toGroup ? -group : m_pid, signal);
    if (Wait(graceMs) < 0 && m_pid > 0) {
        kill(m_group ? -group : m_pid, SIGKILL);
        Wait(5000);
    }
    if (m_group) {
        // Workers left in its process group end too, and are reaped here.
        kill(-group, SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Asks for this group alone, so other children keep their status for their own Wait.
            // Orphaned workers can be reaped here because Start made this process a subreaper.
            const pid_t reaped = waitpid(-group, &status, WNOHANG);
            if (reaped < 0) {
                break;  // none left
            }
            if (reaped == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
}

int RunProgram(const std::vector<std::string>& argv, const std::string& input,
               const std::map<std::string, std::string>& env, int timeoutMs)
{
    ChildProcess child;
    if (!child.Start(argv, env)) {
        return -1;
    }
    child.WriteInput(input);
    child.CloseInput();
    std::string ignored;
    // Reading the output away keeps the child from blocking on a full pipe; the loop ends with the
    // output or when no line comes within timeoutMs.
    while (child.ReadLine(ignored, timeoutMs)) {
    }
    const int status = child.Wait(timeoutMs);
    if (status < 0) {
        child.Terminate();
    }
    return status;
}

}  // namespace hvktest
