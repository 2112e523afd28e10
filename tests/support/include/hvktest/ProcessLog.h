// The log lines this test process has written (tracelog's "<program>.<pid>.log" in the log
// folder of the data root), for tests that look for the line a refusal writes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hvkos/DataFolder.h"

namespace hvktest {

inline std::string ProcessLog()
{
    const std::string suffix = "." + std::to_string(getpid()) + ".log";
    std::string text;
    std::error_code ec;
    const std::string folder = hvkos::LogFolder();
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::ifstream in(it->path());
            std::ostringstream all;
            all << in.rdbuf();
            text += all.str();
        }
    }
    return text;
}

// How often text occurs in the log after the first `from` bytes.
inline size_t CountInLog(const std::string& text, size_t from = 0)
{
    const std::string log = ProcessLog();
    size_t n = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + text.size())) {
        ++n;
    }
    return n;
}

}  // namespace hvktest
