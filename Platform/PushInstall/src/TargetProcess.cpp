#include "TargetProcess.h"

#include "hvkos/Descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace hvkpush {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBusyRetries = 3;
constexpr auto kBusyPause = std::chrono::milliseconds(1);

bool Spawn(const ProgramRun& run, pid_t& pid, int& readEnd, int& error)
{
    if (run.argv.empty() || run.argv[0].empty()) {
        error = EINVAL;
        return false;
    }
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    std::vector<std::string> args(run.argv);
    std::vector<char*> argp;
    for (std::string& text : args) {
        argp.push_back(&text[0]);
    }
    argp.push_back(nullptr);
    std::vector<std::string> envs(run.env);
    std::vector<char*> envp;
    for (std::string& text : envs) {
        envp.push_back(&text[0]);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    if (run.errorLog.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, run.errorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    }
    // The program gets its three standard descriptors and nothing else of this process: an
    // agent it leaves running must not hold the service's listening socket or connections.
    hvkos::CloseNonStandardOnSpawn(actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A program copied a moment ago is closed for writing in this process, but a child that
    // another thread started while the copy was open holds it too until that child's exec
    // closes it (it is close-on-exec): a few waits of a millisecond cover that moment, and
    // only that one (a program that kept the copy open while it runs is not waited for).
    for (int attempt = 0;; ++attempt) {
        error = posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
        if (error != ETXTBSY || attempt >= kBusyRetries) {
            break;
        }
        std::this_thread::sleep_for(kBusyPause);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        return false;
    }
    readEnd = pipeEnds[0];
    return true;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Reads the output until it ends and reaps the program; past the deadline the program's
// session is killed.
RunOutcome Collect(pid_t pid, int readEnd, uint32_t limitMs)
{
    RunOutcome outcome;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    };
    bool open = true;
    while (open && left() > 0) {
        pollfd item{readEnd, POLLIN, 0};
        const int ready = poll(&item, 1, static_cast<int>(std::min<long long>(left(), 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            open = false;
            break;
        }
        const size_t room = kMaxProgramOutput - std::min(kMaxProgramOutput, outcome.output.size());
        outcome.output.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    close(readEnd);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            outcome.status = ExitStatus(status);
            return outcome;
        }
        if (done < 0 && errno != EINTR) {
            return outcome;
        }
        if (left() <= 0) {
            outcome.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            if (waitpid(pid, &status, 0) == pid) {
                outcome.status = ExitStatus(status);
            }
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool RunAndWait(const ProgramRun& run, RunOutcome& outcome, int& error)
{
    pid_t pid = -1;
    int readEnd = -1;
    if (!Spawn(run, pid, readEnd, error)) {
        return false;
    }
    outcome = Collect(pid, readEnd, run.limitMs);
    return true;
}

bool RunDetached(const ProgramRun& run, std::function<void(const RunOutcome&)> done, int& error)
{
    pid_t pid = -1;
    int readEnd = -1;
    if (!Spawn(run, pid, readEnd, error)) {
        return false;
    }
    const uint32_t limitMs = run.limitMs;
    try {
        std::thread([pid, readEnd, limitMs, done = std::move(done)] {
            const RunOutcome outcome = Collect(pid, readEnd, limitMs);
            try {
                done(outcome);
            } catch (...) {
            }
        }).detach();
    } catch (...) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(readEnd);
        error = EAGAIN;
        return false;
    }
    return true;
}

}  // namespace hvkpush
