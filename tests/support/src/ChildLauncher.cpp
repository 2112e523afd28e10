#include "hvktest/ChildLauncher.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hvktest/TextFiles.h"

namespace hvktest {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// On the wake pipe: kJob for a start, otherwise the number of the signal that came.
constexpr unsigned char kJob = 0;
// The bound of the clean-up: a child stuck in the kernel must not keep the test alive.
constexpr auto kEndBound = std::chrono::seconds(5);

int g_wake[2] = {-1, -1};

void OnEndingSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_wake[1], &byte, 1);
    errno = saved;
}

// In the forked child: only calls that are safe between fork and exec.
[[noreturn]] void BecomeChild(const LaunchPlan& plan, pid_t parent, int report)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.ownProcessGroup) {
        setpgid(0, 0);
    }
    // SIGKILL: also a child held stopped (SIGSTOP) ends with the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    bool ok = getppid() == parent;  // the test ended before the line above: end too
    if (ok && plan.inputFd >= 0) {
        ok = dup2(plan.inputFd, 0) == 0;
    } else if (ok) {
        const int fd = open("/dev/null", O_RDONLY);
        ok = fd >= 0 && (fd == 0 || (dup2(fd, 0) == 0 && close(fd) == 0));
    }
    if (ok && plan.outputFd >= 0) {
        ok = dup2(plan.outputFd, 1) == 1;
    } else if (ok && plan.outputFile != nullptr) {
        const int fd = open(plan.outputFile, plan.outputFlags, 0600);
        ok = fd >= 0 && (fd == 1 || (dup2(fd, 1) == 1 && close(fd) == 0)) && dup2(1, 2) == 2;
    }
    if (ok && plan.errorFile != nullptr) {
        const int fd = open(plan.errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ok = fd >= 0 && (fd == 2 || (dup2(fd, 2) == 2 && close(fd) == 0));
    }
    if (ok) {
        execve(plan.argv[0], plan.argv, plan.envp);
    }
    const int error = errno != 0 ? errno : ECHILD;
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

pid_t Fork(const LaunchPlan& plan, int& error)
{
    // The child says on this pipe why its program did not start; an exec closes it unwritten.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        BecomeChild(plan, parent, report[1]);
    }
    error = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -1;
    }
    int childError = 0;
    ssize_t n = 0;
    do {
        n = read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = childError;
        return -1;
    }
    return pid;
}

// This process's children, the adopted ones among them (each thread lists its own).
std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return children;
    }
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::istringstream pids(ReadTextFile(std::string("/proc/self/task/") + entry->d_name + "/children"));
        pid_t pid = 0;
        while (pids >> pid) {
            children.push_back(pid);
        }
    }
    closedir(tasks);
    return children;
}

// Every child of this process and its process group, until none is left (the workers of an
// ended child come here while it was a subreaper), then the signal's own end.
[[noreturn]] void EndWithTheTest(int signal)
{
    const auto deadline = std::chrono::steady_clock::now() + kEndBound;
    for (;;) {
        for (const pid_t child : Children()) {
            if (getpgid(child) == child) {
                kill(-child, SIGKILL);
            }
            kill(child, SIGKILL);
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if ((reaped < 0 && errno == ECHILD) || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

class Launcher {
public:
    // Never destroyed: its thread runs until the process ends.
    static Launcher& Get()
    {
        static Launcher* launcher = new Launcher();
        return *launcher;
    }

    pid_t Run(const LaunchPlan& plan, int& error)
    {
        if (!m_running) {
            return Fork(plan, error);
        }
        std::lock_guard<std::mutex> caller(m_callers);
        std::unique_lock<std::mutex> lock(m_lock);
        m_plan = &plan;
        m_done = false;
        const unsigned char byte = kJob;
        if (write(g_wake[1], &byte, 1) != 1) {
            lock.unlock();
            return Fork(plan, error);
        }
        m_changed.wait(lock, [this] { return m_done; });
        error = m_error;
        return m_pid;
    }

private:
    Launcher()
    {
        if (pipe2(g_wake, O_CLOEXEC) != 0) {
            return;
        }
        std::thread([this] { Loop(); }).detach();
        m_running = true;
        for (const int signal : kEndingSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO) != 0) {
                continue;  // ignored, or the test's own handler
            }
            struct sigaction action {};
            action.sa_handler = OnEndingSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(signal, &action, nullptr);
        }
    }

    void Loop()
    {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t n = read(g_wake[0], &byte, 1);
            if (n != 1) {
                continue;  // EINTR
            }
            if (byte != kJob) {
                EndWithTheTest(byte);
            }
            std::lock_guard<std::mutex> lock(m_lock);
            m_pid = Fork(*m_plan, m_error);
            m_done = true;
            m_changed.notify_all();
        }
    }

    bool m_running = false;
    std::mutex m_callers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    const LaunchPlan* m_plan = nullptr;
    bool m_done = false;
    pid_t m_pid = -1;
    int m_error = 0;
};

}  // namespace

pid_t Launch(const LaunchPlan& plan)
{
    int error = 0;
    const pid_t pid = Launcher::Get().Run(plan, error);
    if (pid < 0) {
        errno = error;
    }
    return pid;
}

}  // namespace hvktest
