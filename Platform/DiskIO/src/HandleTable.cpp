/*
 * Keeps the open files of the process under random handles and enforces Windows share modes among
 * them. An open passes through Add, which checks it against the files already held, empties the
 * file if asked and stores it. Operations then borrow the entry through Find, and Remove or
 * RemoveOwnedBy drops it. The table lock guards only the map; entries are shared pointers, so a
 * descriptor closes when its last user lets go.
 */
#include "HandleTable.h"

#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hvkos/SystemError.h"
#include "interfaces/IFileOP.h"

namespace hvkdiskio {

namespace {

// Windows' rule: each open must share what the other holds, both ways.
bool Conflicts(const OpenFile& held, uint32_t access, uint32_t share)
{
    const bool wantsRead = (access & FIO_GENERIC_READ) != 0;
    const bool wantsWrite = (access & FIO_GENERIC_WRITE) != 0;
    const bool holdsRead = (held.access & FIO_GENERIC_READ) != 0;
    const bool holdsWrite = (held.access & FIO_GENERIC_WRITE) != 0;
    // The first two tests ask whether the holder allows the new open, the last two whether the new
    // open allows the holder. A reader that shares only reading therefore blocks a later writer,
    // even one that shares everything.
    if (wantsRead && (held.share & FIO_SHARE_READ) == 0) return true;
    if (wantsWrite && (held.share & FIO_SHARE_WRITE) == 0) return true;
    if (holdsRead && (share & FIO_SHARE_READ) == 0) return true;
    if (holdsWrite && (share & FIO_SHARE_WRITE) == 0) return true;
    return false;
}

}  // namespace

OpenFile::~OpenFile()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

HandleTable& HandleTable::Instance()
{
    static HandleTable* table = new HandleTable();  // lives as long as the process
    return *table;
}

int64_t HandleTable::NewHandle()
{
    for (;;) {
        uint64_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
            return FIO_INVALID_HANDLE;
        }
        // Clearing the top bit keeps the handle non-negative as an int64_t. The caller must hold
        // m_lock, since the next line looks in m_files.
        const int64_t handle = static_cast<int64_t>(value & 0x7fffffffffffffffULL);
        if (handle != 0 && m_files.count(handle) == 0) {
            return handle;
        }
    }
}

int64_t HandleTable::Add(int fd, uint32_t access, uint32_t share, uint64_t owner, bool truncate)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        hvkos::SetLastSystemError(error);
        return FIO_INVALID_HANDLE;
    }
    std::shared_ptr<OpenFile> file;
    try {
        file = std::make_shared<OpenFile>(fd);
    } catch (...) {
        ::close(fd);
        hvkos::SetLastSystemError(ENOMEM);
        return FIO_INVALID_HANDLE;
    }
    file->device = st.st_dev;
    file->inode = st.st_ino;
    file->access = access;
    file->share = share;
    file->owner = owner;

    // Held from the share check to the insertion, so two conflicting opens at the same moment
    // cannot both pass.
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& item : m_files) {
        const OpenFile& held = *item.second;
        // Device and inode identify the file, so two different paths or hard links to it still
        // conflict.
        if (held.device == file->device && held.inode == file->inode && Conflicts(held, access, share)) {
            file.reset();  // closes fd
            hvkos::SetLastSystemError(FIO_ERROR_SHARING_VIOLATION);
            return FIO_INVALID_HANDLE;
        }
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        file.reset();
        hvkos::SetLastSystemError(error);
        return FIO_INVALID_HANDLE;
    }
    const int64_t handle = NewHandle();
    if (handle == FIO_INVALID_HANDLE) {
        file.reset();
        hvkos::SetLastSystemError(EIO);
        return FIO_INVALID_HANDLE;
    }
    try {
        m_files.emplace(handle, std::move(file));
    } catch (...) {
        hvkos::SetLastSystemError(ENOMEM);
        return FIO_INVALID_HANDLE;
    }
    return handle;
}

std::shared_ptr<OpenFile> HandleTable::Find(int64_t handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(handle);
    return it == m_files.end() ? nullptr : it->second;
}

bool HandleTable::Remove(int64_t handle)
{
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_files.find(handle);
        if (it == m_files.end()) {
            return false;
        }
        // Moved out of the map so that a final close happens after m_lock is released.
        file = std::move(it->second);
        m_files.erase(it);
    }
    return true;  // file (and its descriptor) goes here or with the last operation using it
}

void HandleTable::RemoveOwnedBy(uint64_t owner)
{
    // Declared before the guard and so destroyed after it: the descriptors close with the table
    // unlocked.
    std::vector<std::shared_ptr<OpenFile>> closing;
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->second->owner == owner) {
            closing.push_back(std::move(it->second));
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
}

size_t HandleTable::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_files.size();
}

}  // namespace hvkdiskio
