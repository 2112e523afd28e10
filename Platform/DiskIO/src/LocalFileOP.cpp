/*
 * Turns the IFileOP calls into the file functions of LocalFiles for callers in this process. Paths
 * are converted to the system's spelling first, and folder results are built as strings and copied
 * into the caller's buffer last. Methods that allocate strings here catch every exception and
 * report it as out of memory, while the handle methods pass straight through.
 */
#include "LocalFileOP.h"

#include <cerrno>
#include <string>

#include "DiskIOCodes.h"
#include "KstString.h"
#include "LocalFiles.h"
#include "hvkos/SystemError.h"

namespace hvkdiskio {

int64_t CLocalFileOP::Open(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition)
{
    try {
        std::string systemPath;
        // A null path is given length 0, so WideLength never sees it and ToSystemPath refuses it.
        if (!ToSystemPath(path, path ? WideLength(path) : 0, systemPath)) {
            hvkos::SetLastSystemError(EINVAL);
            return FIO_INVALID_HANDLE;
        }
        // Owner 0 marks the handle as this process's own, so RemoveOwnedBy for a nonzero owner
        // leaves it open.
        return OpenPath(systemPath, access, shareMode, disposition, 0);
    } catch (...) {
        hvkos::SetLastSystemError(ENOMEM);
        return FIO_INVALID_HANDLE;
    }
}

RESULT64 CLocalFileOP::Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read)
{
    return ReadHandle(handle, buffer, size, read);
}

RESULT64 CLocalFileOP::Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written)
{
    return WriteHandle(handle, buffer, size, written);
}

RESULT64 CLocalFileOP::Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin)
{
    return SeekHandle(handle, distance, position, origin);
}

RESULT64 CLocalFileOP::Close(int64_t handle)
{
    return CloseHandle(handle);
}

RESULT64 CLocalFileOP::GetSpecialFolder(char16_t* buffer, int32_t folder, bool create)
{
    try {
        std::u16string text;
        RESULT64 r = SpecialFolder(folder, create, text);
        // When SpecialFolder fails, the caller's buffer is left untouched.
        return r != 0 ? r : CopyFolderText(text, buffer);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CLocalFileOP::CreateFolder(const char16_t* path)
{
    try {
        std::string systemPath;
        if (!ToSystemPath(path, path ? WideLength(path) : 0, systemPath)) {
            return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
        }
        return MakeFolder(systemPath);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CLocalFileOP::GetStagingFolder(char16_t* buffer)
{
    try {
        std::u16string text;
        RESULT64 r = StagingFolder(text);
        return r != 0 ? r : CopyFolderText(text, buffer);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

}  // namespace hvkdiskio
