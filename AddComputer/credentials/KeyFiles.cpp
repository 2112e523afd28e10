/*
 * Reads and replaces small files private to the effective user, and serialises processes over a
 * folder. The reader and the lock apply one privacy test to the opened descriptor, while the
 * writer sets the mode itself. Neither reading nor writing takes the lock, so a caller that looks
 * for a file and then makes it must hold a FolderLock throughout.
 */
#include "KeyFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

namespace {

bool PrivateToUs(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_uid == ::geteuid();
}

}  // namespace

PrivateFile ReadPrivateFile(const std::string& path, size_t limit, std::string& text)
{
    text.clear();
    // A symbolic link as the last component fails with ELOOP and so counts as Refused, not
    // Missing: only Missing lets the caller make a new key.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? PrivateFile::Missing : PrivateFile::Refused;
    struct stat st {};
    PrivateFile result = PrivateFile::Refused;
    if (::fstat(fd, &st) == 0 && PrivateToUs(st)) {
        // One byte of room beyond limit exposes a longer file: with limit 33, a read of 34 is
        // refused.
        text.assign(limit + 1, '\0');
        const ssize_t got = ::read(fd, &text[0], text.size());
        if (got >= 0 && static_cast<size_t>(got) <= limit) {
            OPENSSL_cleanse(&text[got], text.size() - static_cast<size_t>(got));
            text.resize(static_cast<size_t>(got));
            result = PrivateFile::Read;
        } else {
            OPENSSL_cleanse(&text[0], text.size());
            text.clear();
        }
    }
    ::close(fd);
    return result;
}

bool WritePrivateFile(const std::string& folder, const std::string& path, const std::string& text)
{
    const std::string part = path + ".new";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open does not change a leftover .new file, hence fchmod.
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        // unlink may overwrite errno, which callers log.
        const int error = errno;
        ::unlink(part.c_str());
        errno = error;
        return false;
    }
    // The rename is durable only once the folder's entry is.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) {
        const int error = errno;
        ::close(dir);
        errno = error;
    }
    return ok;
}

FolderLock::FolderLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_failure = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !PrivateToUs(st)) {
        m_failure = "the lock file is not a private file of this user";
        ::close(fd);
        return;
    }
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        m_failure = std::strerror(errno);
        ::close(fd);
        return;
    }
    // Set only once locked, so Held() stays false after each early return.
    m_fd = fd;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}
