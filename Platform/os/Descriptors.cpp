/*
 * Keeps descriptors from being inherited by started programs, either by marking a single one
 * close-on-exec or by closing everything above standard error, in a spawned child or in the
 * calling process.
 */
#include "hvkos/Descriptors.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace hvkos {

bool SetCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) {
        return false;
    }
    return (flags & FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

int CloseNonStandardOnSpawn(posix_spawn_file_actions_t& actions)
{
    return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

void CloseNonStandardDescriptors()
{
    // close_range is one system call; older kernels without it get the loop.
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, UINT_MAX, 0) == 0) {
        return;
    }
    // sysconf gives -1 when there is no fixed limit; the loop then stops at 65536.
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (long fd = STDERR_FILENO + 1; fd < (last > 0 ? last : 65536); ++fd) {
        ::close(static_cast<int>(fd));
    }
}

}  // namespace hvkos
