// Where a test's children are started, and what ends them with the test.
//
// Every child is started by one thread that lives as long as the test program: a child's
// parent-death signal follows the thread that started it, not the process, so a child started
// from a short-lived thread would otherwise be killed with that thread. Each child asks for
// SIGKILL when that thread (and so the test) ends, whatever ended it.
//
// A test ended by SIGTERM, SIGINT or SIGHUP (ctest stopped, Ctrl-C, a CI time-out) first ends
// every process it started and every process it adopted (the workers its children left, see
// PR_SET_CHILD_SUBREAPER in ChildProcess), each with its process group when it leads one, and
// then ends by that signal as it would have. A signal the test ignores or handles itself is
// left alone.
#pragma once

#include <sys/types.h>

namespace hvktest {

struct LaunchPlan {
    char* const* argv = nullptr;  // argv[0] is the program's path; null-terminated
    char* const* envp = nullptr;  // null-terminated
    int inputFd = -1;             // becomes standard input; -1: /dev/null
    int outputFd = -1;            // becomes standard output; -1: outputFile
    const char* outputFile = nullptr;  // opened with outputFlags as standard output and error
    int outputFlags = 0;
    const char* errorFile = nullptr;  // when set: made anew as standard error
    bool ownProcessGroup = false;
};

// The child's pid once its program runs, or -1 with errno set (the program could not be
// started).
pid_t Launch(const LaunchPlan& plan);

}  // namespace hvktest
