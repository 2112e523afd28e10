// The one table of open files of a process: opaque random handles (non-zero, below 2^63),
// never descriptors, with the share modes of every open file kept per device and inode.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace hvkdiskio {

struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const int fd;
    dev_t device = 0;
    ino_t inode = 0;
    uint32_t access = 0;  // FIO_GENERIC_* bits
    uint32_t share = 0;   // FIO_SHARE_* bits
    uint64_t owner = 0;   // the connection that opened it remotely; 0 for this process
    std::mutex lock;      // one operation at a time (they share the position)
};

class HandleTable {
public:
    static HandleTable& Instance();

    // Takes fd into the table unless an open of the same file conflicts in its share modes
    // (then fd is closed and the last error is FIO_ERROR_SHARING_VIOLATION). With truncate
    // the file is emptied once the share check has passed. The handle, or FIO_INVALID_HANDLE
    // with the last system error set.
    int64_t Add(int fd, uint32_t access, uint32_t share, uint64_t owner, bool truncate);
    // The open file, kept alive while the caller holds it; null for an unknown handle.
    std::shared_ptr<OpenFile> Find(int64_t handle);
    // False for an unknown handle. The descriptor closes once no operation uses it.
    bool Remove(int64_t handle);
    // Closes every handle that owner opened.
    void RemoveOwnedBy(uint64_t owner);
    size_t Count();

private:
    HandleTable() = default;
    int64_t NewHandle();

    std::mutex m_lock;
    std::map<int64_t, std::shared_ptr<OpenFile>> m_files;
};

}  // namespace hvkdiskio
