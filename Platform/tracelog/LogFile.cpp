#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "hvkos/DataFolder.h"

namespace {

std::string ProgramName()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "process";
    }
    buffer[n] = '\0';
    const char* slash = std::strrchr(buffer, '/');
    return slash ? slash + 1 : buffer;
}

std::string TimeStamp()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] ",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ts.tv_nsec / 1000000,
                  static_cast<long>(syscall(SYS_gettid)));
    return text;
}

}  // namespace

std::string CLogFile::CurrentPath()
{
    const std::string folder = hvkos::LogFolder();
    if (folder.empty()) {
        return std::string();
    }
    return folder + "/" + ProgramName() + "." + std::to_string(getpid()) + ".log";
}

bool CLogFile::EnsureOpen()
{
    // The data folder can change (tests point it elsewhere) and the file can be removed:
    // follow both, so no line goes to a file nobody can read.
    const char* root = std::getenv("HVK_COMMON_APPDATA");
    const std::string rootNow = root ? root : "";
    // A forked child is another process and gets a file of its own.
    if (m_fd >= 0 && rootNow == m_root && getpid() == m_pid) {
        struct stat st {};
        if (fstat(m_fd, &st) == 0 && st.st_nlink > 0) {
            return true;
        }
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_root = rootNow;
    m_pid = getpid();
    // The log and product folders are made when missing, but a data root that is gone
    // (a removed temporary folder) is not brought back just to hold a log.
    struct stat rootStat {};
    if (stat(hvkos::CommonDataRoot().c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
        return false;
    }
    const std::string path = CurrentPath();
    if (path.empty()) {
        return false;
    }
    m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return m_fd >= 0;
}

void CLogFile::AppendLines(const std::string& utf8Text)
{
    if (utf8Text.empty()) {
        return;
    }
    const std::string stamp = TimeStamp();
    std::string block;
    block.reserve(utf8Text.size() + stamp.size() * 2);
    size_t pos = 0;
    while (pos < utf8Text.size()) {
        size_t nl = utf8Text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = utf8Text.size();
        }
        size_t end = nl;
        if (end > pos && utf8Text[end - 1] == '\r') {
            --end;
        }
        block += stamp;
        block.append(utf8Text, pos, end - pos);
        block += '\n';
        pos = nl + 1;
    }

    const int savedErrno = errno;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (EnsureOpen()) {
        // One write per call with O_APPEND: lines of other processes never interleave
        // inside it, and the lock keeps this process's calls whole.
        size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = write(m_fd, block.data() + done, block.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    errno = savedErrno;
}
