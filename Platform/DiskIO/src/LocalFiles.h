// The file operations behind both IFileOP objects and the remote service, on the
// process's handle table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ResultCode.h"

namespace hvkdiskio {

// A path as this system spells it: '\' read as '/', UTF-8. False for a null path, an
// empty one or one that holds a zero unit.
bool ToSystemPath(const char16_t* path, size_t units, std::string& out);

// Opens path (links followed) with the Windows access, share and disposition values.
// The handle, or FIO_INVALID_HANDLE with the last system error set.
int64_t OpenPath(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition, uint64_t owner);
// Opens the file components[...] below the folder descriptor dir, one component at a time,
// never through a link.
int64_t OpenBelow(int dir, const std::vector<std::string>& components, uint32_t access, uint32_t share,
                  uint32_t disposition, uint64_t owner);

RESULT64 ReadHandle(int64_t handle, void* buffer, uint32_t size, uint32_t* read);
// With maxEnd, a write that would end past that offset of the file writes nothing and is
// refused (DISKIO_E_FILE_LIMIT, last error EFBIG).
RESULT64 WriteHandle(int64_t handle, const void* buffer, uint32_t size, uint32_t* written,
                     uint64_t maxEnd = UINT64_MAX);
RESULT64 SeekHandle(int64_t handle, int64_t distance, int64_t* position, uint32_t origin);
RESULT64 CloseHandle(int64_t handle);

// FIO_FOLDER_COMMON_APPDATA only.
RESULT64 SpecialFolder(int32_t folder, bool create, std::u16string& out);
RESULT64 MakeFolder(const std::string& path);
// "<product data folder>/Staging/", made when missing.
RESULT64 StagingFolder(std::u16string& out);
// Copies a folder text into a caller's FIO_MAX_PATH buffer.
RESULT64 CopyFolderText(const std::u16string& text, char16_t* buffer);

}  // namespace hvkdiskio
