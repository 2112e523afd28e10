/*
 * Reads the current process's log back and copies files for tests. The log path joins the log
 * folder, the executable's base name and the process id; the line reader splits that raw text and
 * drops each prefix.
 */
#include "TestSupport.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hvkos/DataFolder.h"

std::string RawLogOfThisProcess()
{
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte stays free for the zero set at index n.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        return std::string();
    }
    exe[n] = '\0';
    const char* name = std::strrchr(exe, '/');
    const std::string path = hvkos::LogFolder() + "/" + (name ? name + 1 : exe) + "." +
                             std::to_string(getpid()) + ".log";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> LogLinesOfThisProcess()
{
    // "YYYY-MM-DD HH:MM:SS.mmm [tid] text"
    std::vector<std::string> lines;
    std::istringstream in(RawLogOfThisProcess());
    std::string line;
    while (std::getline(in, line)) {
        // Only the first "] " ends the prefix; a line without one is kept whole.
        const size_t close = line.find("] ");
        lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return lines;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) {
        return false;
    }
    out << in.rdbuf();
    return static_cast<bool>(out);
}
