// Descriptors that a started program must not inherit: every socket and file of these
// programs is close-on-exec, and every place that starts a program closes what it does not
// hand over, so that an agent started by the installer never holds the service's port.
#pragma once

#include <spawn.h>

namespace hvkos {

// Marks an existing descriptor close-on-exec (for a socket that a library opened without it;
// the moment before the mark is covered by the closing at every program start).
// False with errno when the descriptor is not open.
bool SetCloseOnExec(int fd);

// Adds to a spawn's file actions the closing of every descriptor above standard error, after
// the actions already added (which may dup into 0 to 2). Returns the spawn error code.
int CloseNonStandardOnSpawn(posix_spawn_file_actions_t& actions);

// In a child between fork and exec: closes every descriptor above standard error.
// Async-signal-safe.
void CloseNonStandardDescriptors();

}  // namespace hvkos
