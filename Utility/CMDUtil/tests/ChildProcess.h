// A child program of the program's folder, driven by lines on its stdin and read by lines
// from its stdout, with time-outs. Killed at destruction if still running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace cmdtest {

// Owns the child and both pipe ends. Output that was read but not yet returned waits in m_buffer,
// which all reads share.
class ChildProcess {
public:
    // If a pipe can't be made, all members stay at -1 and no child is started.
    ChildProcess(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // A child that kept the write end of its own stdin would never see it end.
            close(in[1]);
            close(out[0]);
            for (const auto& kv : env) {
                setenv(kv.first.c_str(), kv.second.c_str(), 1);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(path.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            // Reached only when execv fails. _exit leaves out the exit handlers and stream buffers
            // copied from the parent.
            _exit(127);
        }
        close(in[0]);
        // While the parent held this write end open, reading would never report that the child has
        // ended.
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ChildProcess()
    {
        // Comes first, so that a child reading to the end of its stdin can finish by itself. It
        // gets 100 waits of 50 ms, about five seconds, before it is killed.
        if (m_in >= 0) close(m_in);
        if (m_pid > 0) {
            for (int i = 0; i < 100; ++i) {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                usleep(50000);
            }
            if (m_pid > 0) {
                kill(m_pid, SIGKILL);
                // Collects the killed child, which would otherwise stay behind as a zombie.
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0) close(m_out);
    }
    // A copy would close the same descriptors and wait for the same child a second time.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Send(const std::string& line)
    {
        std::string text = line + "\n";
        ssize_t ignored = write(m_in, text.data(), text.size());
        (void)ignored;
    }
    // The next line; empty on time-out or end.
    std::string ReadLine(int timeoutMs = 60000)
    {
        // A fixed point in time, so output that arrives in pieces doesn't extend the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // One read can bring several lines, so the buffer is searched before the pipe is asked
            // again.
            size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return std::string();
            pollfd p{m_out, POLLIN, 0};
            // A time-out or an interrupted wait goes back to the top, where the time left decides.
            if (poll(&p, 1, left) <= 0) continue;
            char chunk[4096];
            ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::string();
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Lines up to and including the first that starts with prefix.
    std::vector<std::string> ReadUntil(const std::string& prefix, int timeoutMs = 60000)
    {
        std::vector<std::string> lines;
        for (;;) {
            std::string line = ReadLine(timeoutMs);
            // An empty line from the child stops the loop as well. The time-out applies to each
            // line, not to the whole, and a caller must look at the last line to know whether the
            // prefix came.
            if (line.empty()) return lines;
            lines.push_back(line);
            if (line.compare(0, prefix.size(), prefix) == 0) return lines;
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

}  // namespace cmdtest
