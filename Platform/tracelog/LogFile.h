// One append-only log file per process in the log folder below the data folder,
// "<program>.<pid>.log". Past a size (LogRetention.h) the file is renamed
// "<program>.<pid>.<n>.log" and a new one begun; only the newest few files of a program
// stay in the folder.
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
    // Opens (or re-opens) the file that the next incomingBytes go to.
    bool EnsureOpen(size_t incomingBytes);
    bool OpenCurrent();
    // The open file becomes the next rotated one; false when it could not be renamed.
    bool RotateOpenFile();

    std::mutex m_mutex;
    std::string m_root;     // the data root the open file belongs to
    std::string m_path;     // the open file
    int m_fd = -1;
    int m_pid = 0;
    unsigned m_rotations = 0;
};
