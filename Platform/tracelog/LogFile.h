// One append-only log file per process in the log folder below the data folder.
#pragma once

#include <mutex>
#include <string>

class CLogFile {
public:
    // Appends the text as time-stamped lines (a text without a final line feed gets one).
    void AppendLines(const std::string& utf8Text);

    // "<program>.<pid>.log" in the log folder, as resolved now.
    static std::string CurrentPath();

private:
    bool EnsureOpen();

    std::mutex m_mutex;
    std::string m_root;  // the data root the open file belongs to
    int m_fd = -1;
    int m_pid = 0;
};
