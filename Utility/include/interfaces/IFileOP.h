// The file module DiskIO: files of this computer (export "GetLocalFIOImp", no argument)
// and files of the console service reached through the message centre (export
// "GetRemoteFIOImp", argument: the IMsgCenterImp). Each export returns a new IFileOP with
// one reference owned by the caller, or null. The console service serves the remote one
// with the handler of export "GetRemoteFIOSvrImp" (argument: the IMsgCenterImp), module
// FIO_MODULE.
//
// Paths are UTF-16; a backslash reads as "/". Handles are opaque non-zero numbers below
// 2^63, random, kept in one table per process (never a descriptor); FIO_INVALID_HANDLE
// is none. The values of access, share mode and disposition are the Windows ones that the
// callers pass.
//
// Share modes hold within the handle table (files keyed by device and inode): an open that
// needs an access which another open of the same file does not share, or that does not
// share an access another open holds, is refused with last error FIO_ERROR_SHARING_VIOLATION.
//
// Last error: after a failed Open the thread's last system error (hvkos::LastSystemError)
// holds the reason: FIO_ERROR_SHARING_VIOLATION for a share refusal, else the system's error
// number (ENOENT, EACCES, ...). The remote object sets it on the caller's thread.
//
// Remote service: only consoles that hold the login mark are served; Read, Write, Seek and
// Close act only on handles of the table; Open reaches only files below the product data
// folder, never through a link or "..", never the service's own files (databases, ini,
// key and account files, the Logs and usage folders); the handles a console opened are
// closed when its connection closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OVObject.h"

constexpr uint32_t FIO_MODULE = 104;

constexpr int64_t FIO_INVALID_HANDLE = -1;

constexpr uint32_t FIO_GENERIC_READ = 0x80000000u;
constexpr uint32_t FIO_GENERIC_WRITE = 0x40000000u;

constexpr uint32_t FIO_SHARE_READ = 0x1;
constexpr uint32_t FIO_SHARE_WRITE = 0x2;
constexpr uint32_t FIO_SHARE_DELETE = 0x4;

constexpr uint32_t FIO_CREATE_NEW = 1;
constexpr uint32_t FIO_CREATE_ALWAYS = 2;
constexpr uint32_t FIO_OPEN_EXISTING = 3;
constexpr uint32_t FIO_OPEN_ALWAYS = 4;
constexpr uint32_t FIO_TRUNCATE_EXISTING = 5;

constexpr uint32_t FIO_SEEK_BEGIN = 0;
constexpr uint32_t FIO_SEEK_CURRENT = 1;
constexpr uint32_t FIO_SEEK_END = 2;

// The common application-data folder ($HVK_COMMON_APPDATA, default /var/lib).
constexpr int32_t FIO_FOLDER_COMMON_APPDATA = 35;

// Folder buffers hold this many units with the terminator.
constexpr uint32_t FIO_MAX_PATH = 260;

constexpr int32_t FIO_ERROR_SHARING_VIOLATION = 32;

// What consoles may put into the service's data folder through the remote service: no write
// makes a file longer than FIO_REMOTE_FILE_MAX_BYTES (the largest package an upload brings;
// last error EFBIG), and nothing new is made below the staging folder while
// FIO_STAGING_MAX_ENTRIES files and folders lie there (last error EDQUOT). So the staging
// folder holds at most FIO_STAGING_MAX_ENTRIES x FIO_REMOTE_FILE_MAX_BYTES (4 GiB).
constexpr uint64_t FIO_REMOTE_FILE_MAX_BYTES = 256ull * 1024 * 1024;
constexpr size_t FIO_STAGING_MAX_ENTRIES = 16;

class IFileOP : public virtual IOVObject {
public:
    // A handle, or FIO_INVALID_HANDLE (the last error tells why).
    virtual int64_t Open(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition) = 0;
    // *read: the bytes read, 0 at the end of the file.
    virtual RESULT64 Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read) = 0;
    // *written: the bytes written.
    virtual RESULT64 Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written) = 0;
    // origin: FIO_SEEK_*; *position (may be null): the new position from the start.
    virtual RESULT64 Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin) = 0;
    virtual RESULT64 Close(int64_t handle) = 0;
    // folder: FIO_FOLDER_COMMON_APPDATA; buffer: FIO_MAX_PATH units. create: make it when missing.
    virtual RESULT64 GetSpecialFolder(char16_t* buffer, int32_t folder, bool create) = 0;
    // Makes the folder and the missing ones above it; an existing folder is success.
    virtual RESULT64 CreateFolder(const char16_t* path) = 0;
    // The folder uploads are written to first, ending in a separator; buffer: FIO_MAX_PATH units.
    virtual RESULT64 GetStagingFolder(char16_t* buffer) = 0;
};
