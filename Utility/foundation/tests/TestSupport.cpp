#include "TestSupport.h"

#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hvkos/DataFolder.h"

CTempDataRoot::CTempDataRoot()
{
    const char* previous = std::getenv("HVK_COMMON_APPDATA");
    if (previous != nullptr) {
        m_hadPrevious = true;
        m_previous = previous;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hvk-foundation-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
    setenv("HVK_COMMON_APPDATA", m_path.c_str(), 1);
}

CTempDataRoot::~CTempDataRoot()
{
    if (m_hadPrevious) {
        setenv("HVK_COMMON_APPDATA", m_previous.c_str(), 1);
    } else {
        unsetenv("HVK_COMMON_APPDATA");
    }
    if (!m_path.empty()) {
        RemoveTree(m_path);
    }
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
}  // namespace

void RemoveTree(const std::string& path)
{
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string RawLogOfThisProcess()
{
    char exe[PATH_MAX];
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
