// Splits a path of a managed (Windows) computer as the C run-time library's path splitter
// does: the drive is the first two units when the second is ':'; the folder runs to the
// last '\' or '/', inclusive; the extension runs from the last '.' after that folder to
// the end; the name is what lies between.
#pragma once

#include <string>

struct WinPathParts {
    std::u16string drive;      // "C:" or empty
    std::u16string folder;     // "\Temp\" or empty
    std::u16string name;       // "report" or empty
    std::u16string extension;  // ".doc" or empty
};

WinPathParts SplitWinPath(const std::u16string& path);
