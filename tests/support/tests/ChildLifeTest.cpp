// A test program that is stopped leaves no process behind: neither the children it started
// (also from a thread that ended long before) nor what they left in a session of their own.
// The probe (child_life_probe) stands for an end-to-end program with its service running;
// it is stopped as ctest, Ctrl-C or a CI time-out stop one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hvktest/ChildLauncher.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TextFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bound of the wait for the processes' end; the wait ends on the end itself.
constexpr int kGoneMs = 1000;

int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Running, and not a zombie.
bool Alive(pid_t pid)
{
    const std::string stat = hvktest::ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits until every process of fds has ended (each pidfd turns readable), within ms.
bool AllEnd(std::vector<int> fds, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!fds.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        std::vector<pollfd> items;
        for (const int fd : fds) {
            items.push_back({fd, POLLIN, 0});
        }
        if (poll(items.data(), items.size(), static_cast<int>(left)) < 0 && errno != EINTR) {
            return false;
        }
        fds.clear();
        for (const pollfd& item : items) {
            if ((item.revents & POLLIN) == 0) {
                fds.push_back(item.fd);
            }
        }
    }
    return true;
}

struct StopCase {
    const char* name;
    int signal;
    bool toGroup;     // to its process group (Ctrl-C, a stopped ctest), or to it alone
    bool leftEnds;    // what its worker left in a session of its own ends too
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ChildLife : public ::testing::TestWithParam<StopCase> {};

TEST_P(ChildLife, AStoppedTestLeavesNoProcessBehind)
{
    const StopCase& c = GetParam();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string probePath(self);
    probePath = probePath.substr(0, probePath.rfind('/')) + "/child_life_probe";

    hvktest::ChildProcess probe;
    hvktest::ChildOptions options;
    options.inputPipe = false;
    ASSERT_TRUE(probe.Start({probePath}, {}, options)) << probePath;
    const std::string line = probe.WaitForLine("pids ", 60000);
    ASSERT_FALSE(line.empty()) << "the probe did not start its processes";
    std::istringstream fields(line.substr(5));
    pid_t child = -1, worker = -1, left = -1;
    fields >> child >> worker >> left;
    ASSERT_GT(left, 0) << line;
    // The child started from a thread that ended outlived that thread.
    EXPECT_TRUE(Alive(child)) << "the child ended with the thread that started it";
    const int childFd = PidFd(child), workerFd = PidFd(worker), leftFd = PidFd(left);
    ASSERT_GE(childFd, 0);
    ASSERT_GE(workerFd, 0);
    ASSERT_GE(leftFd, 0);

    const Clock::time_point start = Clock::now();
    kill(c.toGroup ? -probe.Pid() : probe.Pid(), c.signal);
    EXPECT_EQ(probe.Wait(60000), 128 + c.signal);
    std::vector<int> ending{childFd, workerFd};
    if (c.leftEnds) {
        ending.push_back(leftFd);
    }
    EXPECT_TRUE(AllEnd(ending, kGoneMs)) << "still running " << kGoneMs << " ms after the signal: "
                                          << (Alive(child) ? "its child " : "") << (Alive(worker) ? "its worker " : "")
                                          << (c.leftEnds && Alive(left) ? "what the worker left" : "");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("%s: its processes ended %lld ms after the signal\n", c.name, static_cast<long long>(ms));
    // What SIGKILL leaves (no handler can run) is ended here.
    for (const pid_t pid : {child, worker, left}) {
        if (Alive(pid)) {
            kill(pid, SIGKILL);
        }
    }
    for (const int fd : {childFd, workerFd, leftFd}) {
        close(fd);
    }
}

// SIGKILL runs no handler: the children end by their parent-death signal, but what a child
// left in a session of its own cannot be reached.
const StopCase kCases[] = {
    {"SigTermToItsProcessGroup", SIGTERM, true, true},
    {"SigIntToItsProcessGroup", SIGINT, true, true},
    {"SigTermToItAlone", SIGTERM, false, true},
    {"SigHupToItAlone", SIGHUP, false, true},
    {"SigKillToItAlone", SIGKILL, false, false},
};

INSTANTIATE_TEST_SUITE_P(Stops, ChildLife, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// This process's page faults so far (all its threads).
long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Starting a child costs the test nothing of its own memory: a sanitized test process is
// large, and a start that left its pages copy-on-write (a fork) made it take a page fault for
// each page it wrote afterwards, after every child it started.
TEST(ChildStart, LeavesTheTestsMemoryAsItWas)
{
    constexpr size_t kPages = 16384;  // 64 MiB of 4 KiB pages, written before and after each start
    constexpr int kStarts = 3;
    const size_t bytes = kPages * 4096;
    void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    madvise(area, bytes, MADV_NOHUGEPAGE);  // one fault per page, as the heap's small pages
    char* pages = static_cast<char*>(area);
    std::memset(pages, 1, bytes);

    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    char* envp[] = {nullptr};
    hvktest::LaunchPlan plan;
    plan.argv = argv;
    plan.envp = envp;
    const long before = PageFaults();
    for (int i = 0; i < kStarts; ++i) {
        const pid_t pid = hvktest::Launch(plan);
        ASSERT_GT(pid, 0) << std::strerror(errno);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::memset(pages, 2 + i, bytes);
    }
    const long faults = PageFaults() - before;
    munmap(area, bytes);
    // Copy-on-write would cost kStarts * kPages; the starts themselves take a few dozen.
    EXPECT_LT(faults, static_cast<long>(kPages) / 4)
        << faults << " page faults for " << kStarts << " starts and " << kStarts << " writes of " << kPages << " pages";
}

// A program that cannot be started is told as the start's failure, with its reason.
TEST(ChildStart, AProgramThatCannotStartIsAFailureWithItsReason)
{
    struct Case {
        const char* program;
        int error;
    } cases[] = {{"/nonexistent/program", ENOENT}, {"/", EACCES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        char* argv[] = {const_cast<char*>(c.program), nullptr};
        char* envp[] = {nullptr};
        hvktest::LaunchPlan plan;
        plan.argv = argv;
        plan.envp = envp;
        errno = 0;
        EXPECT_EQ(hvktest::Launch(plan), -1);
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
}

}  // namespace
