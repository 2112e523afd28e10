// Small files the tests write for the programs under test and read back from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hvktest {

// Writes text as the whole file, making the missing folders above it first (0700); a new
// file is 0600.
bool WriteTextFile(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
// The folder of the running test binary (build/bin), where helpers and modules lie.
std::string BinFolder();
// The port of a message centre's listen file ("address:port" on its first line); 0 while
// the file is missing or holds no port yet.
uint16_t ReadListenPort(const std::string& path);
// The lines holding needle in every file below folder (at any depth) whose name ends with
// nameEnd (logs: ".log", or one process's ".<pid>.log").
size_t CountLinesWith(const std::string& folder, const std::string& nameEnd, const std::string& needle);

}  // namespace hvktest
