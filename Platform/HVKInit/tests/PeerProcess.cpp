/*
 * Runs a program as a child process with pipes on its input and output, so that a test can send it
 * lines and wait for lines that start with a given prefix. ReadLine is the one place that takes
 * bytes from the child; it records each complete line in m_seen, and WaitFor walks that record
 * through m_consumed before it reads more. Wait collects the exit status once and keeps it, which
 * Kill and the destructor rely on. A self-deleting temporary folder and a search for a free port
 * complete the helpers.
 */
#include "PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "hvkos/ModuleLoader.h"
#include "hvktest/ChildLauncher.h"

extern char** environ;

namespace hvkmc_test {

std::string ProgramPath(const std::string& name) { return hvkos::ProgramFolder() + "/" + name; }

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the new program. A child holding the write
    // end of its own input would never see end of file there.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        return;
    }
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Split at the first '=' only, so "A=b=c" gives the name A and the value "b=c".
        size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    // Applied after the inherited variables, so an entry here replaces one of the same name.
    for (auto& kv : env) {
        all[kv.first] = kv.second;
    }
    std::vector<std::string> envText;
    for (auto& kv : all) {
        envText.push_back(kv.first + "=" + kv.second);
    }
    const std::string path = ProgramPath(program);
    std::vector<std::string> argText;
    argText.push_back(path);
    argText.insert(argText.end(), args.begin(), args.end());

    std::vector<char*> argv, envp;
    // These pointers point into argText and envText, so neither may change or go away before
    // Launch returns.
    for (auto& a : argText) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Started where the test's other children are: it ends with the test, however that ends.
    hvktest::LaunchPlan plan;
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.inputFd = toChild[0];
    plan.outputFd = fromChild[1];
    const pid_t pid = hvktest::Launch(plan);
    // The parent must drop its copy of the child's ends: while it held fromChild[1], read on m_out
    // could never report end of file.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    m_pid = pid;
}

PeerProcess::~PeerProcess()
{
    // Closing the input first gives the child an end of file and a chance to finish by itself;
    // SIGKILL follows only after five seconds.
    if (m_in >= 0) {
        close(m_in);
    }
    if (m_pid > 0 && !m_exited) {
        if (Wait(5000) == -1) {
            Kill(SIGKILL);
            Wait(5000);
        }
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

void PeerProcess::Send(const std::string& line)
{
    std::string text = line + "\n";
    size_t at = 0;
    while (at < text.size()) {
        // write may take only part of the text, so the loop goes on from where it stopped.
        ssize_t n = write(m_in, text.data() + at, text.size() - at);
        if (n <= 0) {
            return;
        }
        at += static_cast<size_t>(n);
    }
}

bool PeerProcess::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            m_seen.push_back(line);
            return true;
        }
        if (m_out < 0) {
            return false;
        }
        // Past the deadline what is already in the pipe is still read (a program that has
        // ended wrote all it will), without waiting for more.
        auto now = std::chrono::steady_clock::now();
        const bool late = now >= deadline;
        pollfd p{m_out, POLLIN, 0};
        int ms = late ? 0 : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        // A remainder under a millisecond is cut to 0, which would make poll return at once and
        // the loop spin; it is raised to 1.
        int rc = poll(&p, 1, late ? 0 : (ms > 0 ? ms : 1));
        if (rc <= 0) {
            if (late) {
                return false;
            }
            continue;
        }
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof buf);
        // At end of output, text without a final newline stays in m_buffer and is not returned as
        // a line.
        if (n <= 0) {
            return false;
        }
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

std::string PeerProcess::WaitFor(const std::string& prefix, int timeoutMs)
{
    // Lines already read but not yet consumed come first.
    while (m_consumed < m_seen.size()) {
        const std::string& l = m_seen[m_consumed++];
        if (l.compare(0, prefix.size(), prefix) == 0) {
            return l;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (ReadLine(line, deadline)) {
        // ReadLine has just added this line to m_seen, so it is marked consumed whether it matches
        // or not.
        m_consumed = m_seen.size();
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line;
        }
    }
    return std::string();
}

void PeerProcess::Drain(int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    // The lines read here stay unconsumed in m_seen, so a later WaitFor still finds them.
    while (ReadLine(line, deadline)) {
    }
}

void PeerProcess::Kill(int signal)
{
    if (m_pid > 0 && !m_exited) {
        kill(m_pid, signal);
    }
}

int PeerProcess::Wait(int timeoutMs)
{
    if (m_exited) {
        return m_status;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exited = true;
            // This is the raw wait status, not the exit code: on Linux, exit code 3 arrives as
            // 768, and WEXITSTATUS gives 3 back.
            m_status = status;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TempFolder::TempFolder()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "hvk-mc-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) {
        m_path = buf.data();
    }
}

TempFolder::~TempFolder()
{
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

// Binds to port 0 so that the system picks an unused port, then reads the choice back. Returns 0
// if the bind fails.
unsigned short FreePort(const char* address)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = 0;
    unsigned short port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace hvkmc_test
