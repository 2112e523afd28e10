#include "hvktest/ChildLauncher.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// What a child reads until its exec, and where it tells why its program did not start: it
// shares this process's memory until then.
struct ChildStart {
    const LaunchPlan* plan = nullptr;
    pid_t parent = 0;
    int error = 0;
};

// The signal action as the kernel takes it (rt_sigaction).
struct KernelAction {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long long mask;
};

// The child until its exec. It runs in this process's memory (on a stack of its own) while the
// thread that started it waits, so it changes nothing of that memory but its ChildStart and
// makes system calls only: no allocation, no sanitizer bookkeeping, no errno of its own.
__attribute__((no_sanitize("address", "undefined"))) int BecomeChild(void* argument)
{
    ChildStart& start = *static_cast<ChildStart*>(argument);
    const LaunchPlan& plan = *start.plan;
    // This process's handlers would run in its memory: back to the defaults first (all
    // signals are blocked until the mask below).
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) {
            continue;
        }
        KernelAction current{};
        if (syscall(SYS_rt_sigaction, signal, nullptr, &current, sizeof current.mask) == 0 &&
            current.handler != reinterpret_cast<void*>(SIG_IGN) &&
            current.handler != reinterpret_cast<void*>(SIG_DFL)) {
            KernelAction byDefault{};
            byDefault.handler = reinterpret_cast<void*>(SIG_DFL);
            syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, sizeof byDefault.mask);
        }
    }
    const unsigned long long none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    if (plan.ownProcessGroup) {
        syscall(SYS_setpgid, 0, 0);
    }
    // SIGKILL: also a child held stopped (SIGSTOP) ends with the test.
    syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    errno = 0;
    bool ok = syscall(SYS_getppid) == start.parent;  // the test ended before the line above: end too
    if (ok && plan.inputFd >= 0) {
        ok = syscall(SYS_dup2, plan.inputFd, 0) == 0;
    } else if (ok) {
        const long fd = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
        ok = fd >= 0 && (fd == 0 || (syscall(SYS_dup2, fd, 0) == 0 && syscall(SYS_close, fd) == 0));
    }
    if (ok && plan.outputFd >= 0) {
        ok = syscall(SYS_dup2, plan.outputFd, 1) == 1;
    } else if (ok && plan.outputFile != nullptr) {
        const long fd = syscall(SYS_openat, AT_FDCWD, plan.outputFile, plan.outputFlags, 0600);
        ok = fd >= 0 && (fd == 1 || (syscall(SYS_dup2, fd, 1) == 1 && syscall(SYS_close, fd) == 0)) &&
             syscall(SYS_dup2, 1, 2) == 2;
    }
    if (ok && plan.errorFile != nullptr) {
        const long fd = syscall(SYS_openat, AT_FDCWD, plan.errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ok = fd >= 0 && (fd == 2 || (syscall(SYS_dup2, fd, 2) == 2 && syscall(SYS_close, fd) == 0));
    }
    if (ok) {
        syscall(SYS_execve, plan.argv[0], plan.argv, plan.envp);
    }
    start.error = errno != 0 ? errno : ECHILD;
    syscall(SYS_exit, 127);
    return 127;
}

// The child shares this process's memory until its exec, as posix_spawn's does: a fork would
// copy the page tables of the whole (sanitized, often large) test process and leave every
// page of it copy-on-write, so that the test pays a page fault for each page it writes again
// after every child it starts.
pid_t Start(const LaunchPlan& plan, int& error)
{
    constexpr size_t kStackBytes = 64 * 1024;
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    ChildStart start;
    start.plan = &plan;
    start.parent = getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // This thread goes on once the child's exec has succeeded or the child has ended.
    errno = 0;
    const pid_t pid = clone(BecomeChild, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            &start);
    error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    munmap(stack, kStackBytes);
    if (pid < 0) {
        return -1;
    }
    if (start.error != 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = start.error;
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
            return Start(plan, error);
        }
        std::lock_guard<std::mutex> caller(m_callers);
        std::unique_lock<std::mutex> lock(m_lock);
        m_plan = &plan;
        m_done = false;
        const unsigned char byte = kJob;
        if (write(g_wake[1], &byte, 1) != 1) {
            lock.unlock();
            return Start(plan, error);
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
            m_pid = Start(*m_plan, m_error);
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
