/*
 * Reads, writes and searches the small text files tests exchange with the programs they run.
 * Writing creates missing parent folders through MakePrivateFolders, while the readers report
 * trouble only through an empty or zero result.
 */
#include "hvktest/TextFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hvktest/TempFolder.h"

namespace hvktest {

bool WriteTextFile(const std::string& path, const std::string& text)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakePrivateFolders(path.substr(0, slash))) {
        return false;
    }
    // Like the programs' own files: a new file is 0600, an existing one keeps its mode.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    // write may take only part of the text or be interrupted by a signal, so the loop goes on from
    // done until all of it is written or a real error ends it.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == text.size();
}

// A file that cannot be opened gives an empty string, just as an empty file does, so pollers can
// call this before the file exists.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string BinFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

uint16_t ReadListenPort(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return 0;
    }
    // The last colon counts, as an IPv6 address has colons of its own: "[::1]:8445" gives 8445.
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos) {
        return 0;
    }
    return static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

size_t CountLinesWith(const std::string& folder, const std::string& nameEnd, const std::string& needle)
{
    size_t n = 0;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives 0; an error on the way ends the walk with
    // the count so far.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The size test comes first, or the start position for compare would wrap below zero on a
        // name shorter than nameEnd.
        if (!it->is_regular_file() || name.size() < nameEnd.size() ||
            name.compare(name.size() - nameEnd.size(), nameEnd.size(), nameEnd) != 0) {
            continue;
        }
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);) {
            if (line.find(needle) != std::string::npos) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace hvktest
