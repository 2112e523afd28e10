// Reading a number out of a system's database the way an outside observer does: the file
// opened read-only, so a test never changes what it checks.
#pragma once

#include <string>

namespace hvktest {

// The first column of the statement's first row, or -1 when the file or the statement cannot
// be read.
long long DatabaseCount(const std::string& database, const std::string& sql);

}  // namespace hvktest
