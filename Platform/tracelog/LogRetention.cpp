/*
 * Builds and parses log file names and prunes a folder by them. RemoveOldLogs lists the folder,
 * lets ParseName turn matching names into entries, adds the modification time to each, sorts them
 * with Newer and unlinks what falls beyond the limit. ParseName has to accept what CurrentLogName
 * and RotatedLogName build, so a change of the name format touches all three. Nothing is cached
 * between calls: the environment and the folder are read anew.
 */
#include "LogRetention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hvkos/ProcessAlive.h"

namespace tracelog {

namespace {

const char kSuffix[] = ".log";

struct LogFileEntry {
    std::string name;
    pid_t pid = 0;
    bool current = false;
    unsigned number = 0;  // rotated files: 1, 2, ... in the order they were rotated
    struct timespec modified {};
};

// "<pid>.log" or "<pid>.<n>.log" after "<program>."; false for any other name.
bool ParseName(const std::string& name, const std::string& program, LogFileEntry& entry)
{
    const std::string prefix = program + ".";
    const size_t suffix = sizeof kSuffix - 1;
    // The length test comes first, so the subtraction for the middle cannot wrap and one dot
    // cannot serve both prefix and suffix: "prog.log" has 8 characters, not more than 5 + 4, and
    // is refused.
    if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
        return false;
    }
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
    const size_t dot = middle.find('.');
    entry.name = name;
    // Without a second dot, substr(0, npos) takes the whole middle as the process id.
    entry.pid = hvkos::ProcessIdFromText(middle.substr(0, dot).c_str());
    if (entry.pid == 0) {
        return false;
    }
    if (dot == std::string::npos) {
        entry.current = true;
        return true;
    }
    const pid_t number = hvkos::ProcessIdFromText(middle.substr(dot + 1).c_str());
    entry.number = static_cast<unsigned>(number);
    return number > 0;
}

// Newest first: by the time of the last line, then (files of one process written within
// one clock tick) by the order of rotation, the current file last.
bool Newer(const LogFileEntry& a, const LogFileEntry& b)
{
    if (a.modified.tv_sec != b.modified.tv_sec) {
        return a.modified.tv_sec > b.modified.tv_sec;
    }
    if (a.modified.tv_nsec != b.modified.tv_nsec) {
        return a.modified.tv_nsec > b.modified.tv_nsec;
    }
    const unsigned na = a.current ? UINT_MAX : a.number;
    const unsigned nb = b.current ? UINT_MAX : b.number;
    if (na != nb) {
        return na > nb;
    }
    return a.name > b.name;
}

}  // namespace

uint64_t MaxFileBytes()
{
    const char* text = std::getenv("HVK_LOG_MAX_BYTES");
    if (text == nullptr || *text == '\0') {
        return kDefaultMaxFileBytes;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps, so "-5" would become a huge limit; a stop before
    // the end of the text rejects "12k".
    return (*end != '\0' || value == 0 || text[0] == '-') ? kDefaultMaxFileBytes : value;
}

std::string CurrentLogName(const std::string& program, pid_t pid)
{
    return program + "." + std::to_string(pid) + kSuffix;
}

std::string RotatedLogName(const std::string& program, pid_t pid, unsigned number)
{
    return program + "." + std::to_string(pid) + "." + std::to_string(number) + kSuffix;
}

void RemoveOldLogs(const std::string& folder, const std::string& program)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<LogFileEntry> files;
    while (const dirent* item = readdir(dir)) {
        LogFileEntry entry;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link or folder with a log's name is
        // neither counted nor removed.
        if (ParseName(item->d_name, program, entry) &&
            fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            entry.modified = st.st_mtim;
            files.push_back(entry);
        }
    }
    std::sort(files.begin(), files.end(), Newer);
    // With 7 entries, indexes 5 and 6 are candidates. A running process's current file is passed
    // over without removing a newer one instead, so more than the limit can remain.
    for (size_t i = kFilesKeptPerProgram; i < files.size(); ++i) {
        if (!(files[i].current && hvkos::ProcessIsRunning(files[i].pid))) {
            unlinkat(dirfd(dir), files[i].name.c_str(), 0);
        }
    }
    closedir(dir);
}

}  // namespace tracelog
