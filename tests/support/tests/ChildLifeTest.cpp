// A test program that is stopped leaves no process behind: neither the children it started
// (also from a thread that ended long before) nor what they left in a session of their own.
// The probe (child_life_probe) stands for an end-to-end program with its service running;
// it is stopped as ctest, Ctrl-C or a CI time-out stop one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
