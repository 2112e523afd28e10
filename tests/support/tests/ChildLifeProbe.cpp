// A test program for child_life_tests, in its own process group as ctest's programs run:
//   child_life_probe          starts a child from a thread that ends at once, and a worker in
//                             a process group of its own that leaves a process in a session
//                             of its own (as a service starting an installed agent does);
//                             prints "pids <child> <worker> <left>" and waits to be ended.
//   child_life_probe worker   that worker: prints the pid of what it left and waits.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "hvktest/ChildProcess.h"

extern char** environ;

namespace {

const char* kSleep[] = {"/bin/sleep", "600", nullptr};

int Worker()
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t left = -1;
    const int error =
        posix_spawn(&left, kSleep[0], nullptr, &attributes, const_cast<char* const*>(kSleep), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return 2;
    }
    std::printf("%d\n", static_cast<int>(left));
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "worker") == 0) {
        return Worker();
    }
    setpgid(0, 0);
    hvktest::ChildProcess child;
    std::thread([&child] { child.Start({kSleep[0], kSleep[1]}, {}, false); }).join();
    hvktest::ChildProcess worker;
    hvktest::ChildOptions options;
    options.ownProcessGroup = true;
    options.inputPipe = false;
    if (!child.Started() || !worker.Start({argv[0], "worker"}, {}, options)) {
        return 2;
    }
    const std::string left = worker.NextLine(60000);
    if (left.empty()) {
        return 2;
    }
    std::printf("pids %d %d %s\n", static_cast<int>(child.Pid()), static_cast<int>(worker.Pid()), left.c_str());
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
