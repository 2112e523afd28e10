// Whether a process id belongs to a running process, for files named after their writer.
#pragma once

#include <sys/types.h>

namespace hvkos {

// True while a process of that id exists (also one of another user, and a zombie not yet
// reaped); false for ids of no process and for ids below 1.
bool ProcessIsRunning(pid_t pid);

// The decimal process id that is the whole text; 0 when it is none.
pid_t ProcessIdFromText(const char* text);

}  // namespace hvkos
