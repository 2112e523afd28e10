// A private data folder per test (HVK_COMMON_APPDATA) and readers of what tracelog and
// uxmeter recorded there.
#pragma once

#include <string>
#include <vector>

class CTempDataRoot {
public:
    CTempDataRoot();
    ~CTempDataRoot();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Removes a folder tree (test clean-up only).
void RemoveTree(const std::string& path);

// The lines of this process's log file, each without the time stamp prefix.
std::vector<std::string> LogLinesOfThisProcess();
// The whole log file of this process, as written.
std::string RawLogOfThisProcess();

bool CopyFile(const std::string& from, const std::string& to);
