// How much log a program leaves on disk: a file is rotated past a size, and of the files of
// one program only the newest few stay.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tracelog {

// 10 MiB a file unless HVK_LOG_MAX_BYTES names another size (a positive number of bytes).
constexpr uint64_t kDefaultMaxFileBytes = 10ull * 1024 * 1024;
uint64_t MaxFileBytes();

// Files of one program kept in the log folder, the current ones included.
constexpr size_t kFilesKeptPerProgram = 5;

std::string CurrentLogName(const std::string& program, pid_t pid);
std::string RotatedLogName(const std::string& program, pid_t pid, unsigned number);

// Removes the oldest log files of the program beyond kFilesKeptPerProgram. The current file
// of a process that still runs is never removed (the lines of a run still going on would
// be lost); it counts like the others.
void RemoveOldLogs(const std::string& folder, const std::string& program);

}  // namespace tracelog
