/*
 * Starts a program with its standard input and output on pipes, exchanges text lines with it and
 * makes sure it is reaped, and also keeps a temporary folder for the length of a scope. The
 * constructor leaves the parent one end of each pipe and the pid; sending writes to the first,
 * while waiting for a line fills a buffer from the second that lasts between calls. Once a wait
 * has reaped the child, a flag stops later signals and waits.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace consoletest {

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& outputFile)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these ends out of other programs started later; a stray copy of the
    // write end would keep this child from seeing end of input.
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        // Only the first '=' splits, so "A=b=c" gives the name A and the value "b=c".
        size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& kv : env) {
        if (kv.second.empty()) {
            all.erase(kv.first);
        } else {
            all[kv.first] = kv.second;
        }
    }
    std::vector<std::string> envText;
    for (const auto& kv : all) {
        envText.push_back(kv.first + "=" + kv.second);
    }
    std::vector<std::string> argText{path};
    argText.insert(argText.end(), args.begin(), args.end());
    // Built before fork, since the child of a threaded process may not safely allocate; the
    // pointers borrow from argText and envText, which must not change from here on.
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 stay open across execve, while the original pipe ends close
        // there.
        dup2(toChild[0], 0);
        int out = fromChild[1];
        if (!outputFile.empty()) {
            out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (out < 0) {
                _exit(126);
            }
            dup2(out, 2);
        }
        dup2(out, 1);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(toChild[0]);
    // While the parent held this write end, reading would never report that the child had ended.
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    m_pid = pid;
}

ChildProcess::~ChildProcess()
{
    // End of input comes first, so a child that reads to the end can leave by itself before any
    // signal.
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
    if (m_pid > 0 && !m_exited && !WaitExit(10000)) {
        Kill(SIGTERM);
        if (!WaitExit(5000)) {
            Kill(SIGKILL);
            WaitExit(5000);
        }
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

void ChildProcess::Send(const std::string& line)
{
    if (m_in < 0) {
        return;
    }
    std::string text = line + "\n";
    ssize_t ignored = write(m_in, text.data(), text.size());
    (void)ignored;
}

// Lines before the match are dropped for good, so waits must follow the order in which the child
// prints.
std::string ChildProcess::WaitFor(const std::string& prefix, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl;
        while ((nl = m_buffer.find('\n')) != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            if (line.compare(0, prefix.size(), prefix) == 0) {
                return line;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0) {
            return std::string();
        }
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = read(m_out, chunk, sizeof(chunk));
        if (n <= 0) {
            return std::string();
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

bool ChildProcess::WaitExit(int timeoutMs)
{
    if (m_pid <= 0 || m_exited) {
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checks at least once, even with a time-out of 0.
    do {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void ChildProcess::Kill(int signal)
{
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, signal);
    }
}

TempFolder::TempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp fills in the X's in place; on failure the path stays empty and nothing is removed
    // later.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

TempFolder::~TempFolder()
{
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

}  // namespace consoletest
