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

#include "LogRetention.h"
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
    return folder + "/" + tracelog::CurrentLogName(ProgramName(), getpid());
}

bool CLogFile::EnsureOpen(size_t incomingBytes)
{
    // The data folder can change (tests point it elsewhere) and the file can be removed:
    // follow both, so no line goes to a file nobody can read.
    const char* root = std::getenv("HVK_COMMON_APPDATA");
    const std::string rootNow = root ? root : "";
    // A forked child is another process and gets a file of its own.
    if (m_fd >= 0 && rootNow == m_root && getpid() == m_pid) {
        struct stat st {};
        if (fstat(m_fd, &st) == 0 && st.st_nlink > 0) {
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            // A text larger than a whole file still goes into one file, a fresh one.
            if (size == 0 || size + incomingBytes <= tracelog::MaxFileBytes() || !RotateOpenFile()) {
                return true;
            }
        }
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (m_root != rootNow || m_pid != getpid()) {
        m_rotations = 0;
    }
    m_root = rootNow;
    m_pid = getpid();
    return OpenCurrent();
}

bool CLogFile::OpenCurrent()
{
    // The log and product folders are made when missing, but a data root that is gone
    // (a removed temporary folder) is not brought back just to hold a log.
    struct stat rootStat {};
    if (stat(hvkos::CommonDataRoot().c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
        return false;
    }
    const std::string folder = hvkos::LogFolder();
    if (folder.empty()) {
        return false;
    }
    const std::string program = ProgramName();
    m_path = folder + "/" + tracelog::CurrentLogName(program, m_pid);
    m_fd = open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        return false;
    }
    tracelog::RemoveOldLogs(folder, program);
    return true;
}

bool CLogFile::RotateOpenFile()
{
    const size_t slash = m_path.rfind('/');
    const std::string rotated = m_path.substr(0, slash + 1) +
                                tracelog::RotatedLogName(ProgramName(), m_pid, m_rotations + 1);
    // Should the rename fail, the lines go on into the file they went to.
    if (rename(m_path.c_str(), rotated.c_str()) != 0) {
        return false;
    }
    ++m_rotations;
    close(m_fd);
    m_fd = -1;
    return true;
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
    if (EnsureOpen(block.size())) {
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
