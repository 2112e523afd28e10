// The agent package: a tar archive (compressed or not) of the agent's files laid out as
// in the program folder, with a VERSION file. A package is unpacked only when every
// member is a regular file or a folder at a relative path without "..": one absolute,
// climbing or link member refuses the whole package before anything is written.
#pragma once

#include <string>

namespace hvkpush {

// True when every member may be unpacked; otherwise why names the first that may not.
bool CheckPackage(const std::string& package, std::string& why);
// Checks the package, then unpacks it below folder (which must exist), replacing files of
// the same names. error: errno of a failed write (0 for a refused or unreadable package).
bool UnpackPackage(const std::string& package, const std::string& folder, std::string& why, int& error);

}  // namespace hvkpush
