// Readers of what tracelog and uxmeter recorded in a test's data folder.
#pragma once

#include <string>
#include <vector>

// The lines of this process's log file, each without the time stamp prefix.
std::vector<std::string> LogLinesOfThisProcess();
// The whole log file of this process, as written.
std::string RawLogOfThisProcess();

bool CopyFile(const std::string& from, const std::string& to);
