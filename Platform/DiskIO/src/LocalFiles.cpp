/*
 * Carries out file and folder operations on POSIX calls while keeping Windows access, share and
 * disposition rules. Both ways of opening, by whole path or by components below a folder, end in
 * Register, which admits regular files only and passes them to the handle table. Read, write and
 * seek look the handle up, hold that file's own lock for the system call and report failures as
 * result codes. The folder functions create private folders and return their paths as UTF-16.
 */
#include "LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DiskIOCodes.h"
#include "HandleTable.h"
#include "KstString.h"
#include "PathRules.h"
#include "hvkos/DataFolder.h"
#include "hvkos/SystemError.h"
#include "interfaces/IFileOP.h"

namespace hvkdiskio {

namespace {


// The open flags of the Windows values; false (EINVAL) for values this module does not know.
bool OpenFlags(uint32_t access, uint32_t disposition, int& flags, bool& truncate)
{
    const bool read = (access & FIO_GENERIC_READ) != 0;
    const bool write = (access & FIO_GENERIC_WRITE) != 0;
    // Access must be read, write or both; an extra bit or no bit at all is refused.
    if ((access & ~(FIO_GENERIC_READ | FIO_GENERIC_WRITE)) != 0 || (!read && !write)) {
        return false;
    }
    flags = (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    flags |= O_CLOEXEC;
    truncate = false;
    switch (disposition) {
    case FIO_CREATE_NEW:
        // O_EXCL makes the open fail when the name already exists, so an existing file is never
        // taken over.
        flags |= O_CREAT | O_EXCL;
        break;
    case FIO_CREATE_ALWAYS:
        flags |= O_CREAT;
        truncate = true;
        break;
    case FIO_OPEN_EXISTING:
        break;
    case FIO_OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case FIO_TRUNCATE_EXISTING:
        if (!write) {
            return false;
        }
        truncate = true;
        break;
    default:
        return false;
    }
    // The file is emptied only once the share check has passed (HandleTable::Add).
    if (truncate && !write) {
        // Emptying uses ftruncate, which needs a descriptor open for writing, so create-always
        // with read access alone is refused.
        return false;
    }
    return true;
}

bool IsLink(int dir, const std::string& name)
{
    struct stat st {};
    // Looks at the name itself and not at its target. The callers ask only after a failed open, to
    // choose the error they report.
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Takes a descriptor of a regular file into the table.
int64_t Register(int fd, uint32_t access, uint32_t share, uint64_t owner, bool truncate)
{
    if (fd < 0) {
        return FIO_INVALID_HANDLE;  // errno is the reason
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat fails, st is still zeroed, so the directory test is false and errno is used.
        // For something like a FIFO no call has failed, and the errno cleared by the callers
        // normally leads to EINVAL.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        ::close(fd);
        hvkos::SetLastSystemError(error);
        return FIO_INVALID_HANDLE;
    }
    return HandleTable::Instance().Add(fd, access, share, owner, truncate);
}

}  // namespace

bool ToSystemPath(const char16_t* path, size_t units, std::string& out)
{
    if (!path || units == 0) {
        return false;
    }
    std::u16string text(path, units);
    // The system calls stop at a zero, so a path with one inside would name a different, shorter
    // path.
    if (text.find(u'\0') != std::u16string::npos) {
        return false;
    }
    for (char16_t& c : text) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    out = WideToAnsi(text.data(), text.size());
    return true;
}

int64_t OpenPath(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition, uint64_t owner)
{
    int flags = 0;
    bool truncate = false;
    if (!OpenFlags(access, disposition, flags, truncate)) {
        hvkos::SetLastSystemError(EINVAL);
        return FIO_INVALID_HANDLE;
    }
    errno = 0;
    // Mode 0600 matters only when the open creates the file: its owner alone can then read and
    // write it.
    return Register(::open(path.c_str(), flags, 0600), access, share, owner, truncate);
}

int64_t OpenBelow(int dir, const std::vector<std::string>& components, uint32_t access, uint32_t share,
                  uint32_t disposition, uint64_t owner)
{
    int flags = 0;
    bool truncate = false;
    if (components.empty() || !OpenFlags(access, disposition, flags, truncate)) {
        hvkos::SetLastSystemError(EINVAL);
        return FIO_INVALID_HANDLE;
    }
    // The loop closes current at every step, so it works on a duplicate and the caller's dir stays
    // open.
    int current = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    int error = errno;
    // Walks every component but the last. For Staging, a, b.bin it opens Staging and then a as
    // folders, and leaves b.bin to the open below with the caller's flags. Missing folders are not
    // created.
    for (size_t i = 0; current >= 0 && i + 1 < components.size(); ++i) {
        // O_NOFOLLOW guards only the final name of a path, hence one component per call. This
        // relies on components that hold no '/' and are not "..", as ConfinedComponents produces
        // them.
        const int next = ::openat(current, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Taken before IsLink and close, which can both change errno.
        error = errno;
        if (next < 0 && IsLink(current, components[i])) {
            error = EACCES;  // a link is never followed
        }
        ::close(current);
        current = next;
    }
    // The previous folder was already closed inside the loop, so nothing is left to release here.
    if (current < 0) {
        hvkos::SetLastSystemError(error);
        return FIO_INVALID_HANDLE;
    }
    errno = 0;
    const int fd = ::openat(current, components.back().c_str(), flags | O_NOFOLLOW, 0600);
    error = errno;
    if (fd < 0 && IsLink(current, components.back())) {
        error = EACCES;
    }
    ::close(current);
    if (fd < 0) {
        hvkos::SetLastSystemError(error);
        return FIO_INVALID_HANDLE;
    }
    return Register(fd, access, share, owner, truncate);
}

RESULT64 ReadHandle(int64_t handle, void* buffer, uint32_t size, uint32_t* read)
{
    if (!read || (!buffer && size != 0)) {
        return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
    }
    *read = 0;
    // The shared pointer keeps the descriptor open even if another thread closes the handle during
    // the read.
    auto file = HandleTable::Instance().Find(handle);
    if (!file) {
        hvkos::SetLastSystemError(EBADF);
        return HVK_RAISE_CODE(DISKIO_E_BAD_HANDLE);
    }
    // Locks this file only, so a slow read does not hold up other files or the table.
    std::lock_guard<std::mutex> guard(file->lock);
    ssize_t n;
    do {
        n = ::read(file->fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return HVK_RAISE_CODE(DISKIO_E_READ);
    }
    *read = static_cast<uint32_t>(n);
    // Success may bring fewer bytes than asked for, and zero bytes at the end of the file.
    return 0;
}

RESULT64 WriteHandle(int64_t handle, const void* buffer, uint32_t size, uint32_t* written, uint64_t maxEnd)
{
    if (!written || (!buffer && size != 0)) {
        return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
    }
    *written = 0;
    auto file = HandleTable::Instance().Find(handle);
    if (!file) {
        hvkos::SetLastSystemError(EBADF);
        return HVK_RAISE_CODE(DISKIO_E_BAD_HANDLE);
    }
    std::lock_guard<std::mutex> guard(file->lock);
    // UINT64_MAX means no limit, and the position is then not looked up.
    if (maxEnd != UINT64_MAX) {
        // Checked under the file's lock: no other write moves the position meanwhile.
        const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
        if (position < 0) {
            return HVK_RAISE_CODE(DISKIO_E_WRITE);
        }
        // With position 900 and maxEnd 1000, a write of 100 bytes ends exactly at the limit and
        // passes, while 101 is refused whole. The position is not negative and size has 32 bits,
        // so the sum cannot wrap.
        if (static_cast<uint64_t>(position) + size > maxEnd) {
            hvkos::SetLastSystemError(EFBIG);
            return HVK_RAISE_CODE(DISKIO_E_FILE_LIMIT);
        }
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    // write may take only part of the data. If 6 of 10 bytes go out, the next turn sends the 4
    // from offset 6. A size of 0 skips the loop and succeeds.
    while (done < size) {
        const ssize_t n = ::write(file->fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *written = done;
            return HVK_RAISE_CODE(DISKIO_E_WRITE);
        }
        done += static_cast<uint32_t>(n);
    }
    *written = done;
    return 0;
}

RESULT64 SeekHandle(int64_t handle, int64_t distance, int64_t* position, uint32_t origin)
{
    int whence;
    switch (origin) {
    case FIO_SEEK_BEGIN:
        whence = SEEK_SET;
        break;
    case FIO_SEEK_CURRENT:
        whence = SEEK_CUR;
        break;
    case FIO_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        // The origin is checked before the handle, so a call with both wrong reports the argument.
        hvkos::SetLastSystemError(EINVAL);
        return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
    }
    auto file = HandleTable::Instance().Find(handle);
    if (!file) {
        hvkos::SetLastSystemError(EBADF);
        return HVK_RAISE_CODE(DISKIO_E_BAD_HANDLE);
    }
    std::lock_guard<std::mutex> guard(file->lock);
    const off_t at = ::lseek(file->fd, static_cast<off_t>(distance), whence);
    if (at < 0) {
        return HVK_RAISE_CODE(DISKIO_E_SEEK);
    }
    // A caller that does not need the new position may pass null.
    if (position) {
        *position = static_cast<int64_t>(at);
    }
    return 0;
}

RESULT64 CloseHandle(int64_t handle)
{
    if (!HandleTable::Instance().Remove(handle)) {
        hvkos::SetLastSystemError(EBADF);
        return HVK_RAISE_CODE(DISKIO_E_BAD_HANDLE);
    }
    return 0;
}

RESULT64 SpecialFolder(int32_t folder, bool create, std::u16string& out)
{
    if (folder != FIO_FOLDER_COMMON_APPDATA) {
        return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
    }
    std::string root = hvkos::CommonDataRoot();
    // Drops trailing slashes but keeps a lone one: "/data//" becomes "/data" and "/" stays.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    // Without create the path is returned without checking that the folder exists.
    if (create && !hvkos::CreatePrivateFolder(root)) {
        return HVK_RAISE_CODE(DISKIO_E_CREATE_FOLDER);
    }
    out = AnsiToWide(root.data(), root.size());
    return 0;
}

RESULT64 MakeFolder(const std::string& path)
{
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty() || !hvkos::CreatePrivateFolder(folder)) {
        return HVK_RAISE_CODE(DISKIO_E_CREATE_FOLDER);
    }
    return 0;
}

RESULT64 StagingFolder(std::u16string& out)
{
    const std::string product = hvkos::ProductDataFolder();
    if (product.empty()) {
        return HVK_RAISE_CODE(DISKIO_E_NO_DATA_FOLDER);
    }
    const std::string staging = product + "/" + kStagingFolderName;
    if (!hvkos::CreatePrivateFolder(staging)) {
        return HVK_RAISE_CODE(DISKIO_E_CREATE_FOLDER);
    }
    // The returned text ends in a slash so that a file name can be appended directly.
    const std::string text = staging + "/";
    out = AnsiToWide(text.data(), text.size());
    return 0;
}

RESULT64 CopyFolderText(const std::u16string& text, char16_t* buffer)
{
    if (!buffer) {
        return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
    }
    // A text of exactly FIO_MAX_PATH units is refused too, because the terminating zero needs the
    // last place. The buffer then holds an empty string.
    if (text.size() >= FIO_MAX_PATH) {
        buffer[0] = u'\0';
        return HVK_RAISE_CODE(DISKIO_E_FOLDER_TOO_LONG);
    }
    text.copy(buffer, text.size());
    // u16string::copy writes no terminator, so it is added here.
    buffer[text.size()] = u'\0';
    return 0;
}

}  // namespace hvkdiskio
