/*
 * Tells whether a process id is in use and parses such an id from text.
 */
#include "hvkos/ProcessAlive.h"

#include <signal.h>

#include <cerrno>

namespace hvkos {

bool ProcessIsRunning(pid_t pid)
{
    // To kill, zero and negative ids mean process groups.
    if (pid < 1) {
        return false;
    }
    // Signal 0 only checks; EPERM still means the process exists.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

pid_t ProcessIdFromText(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    long long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 0x7fffffff / 10) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value > 0x7fffffff ? 0 : static_cast<pid_t>(value);
}

}  // namespace hvkos
