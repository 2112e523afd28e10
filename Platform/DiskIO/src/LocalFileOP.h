// IFileOP on this computer ("GetLocalFIOImp").
#pragma once

#include "interfaces/IFileOP.h"

namespace hvkdiskio {

// Hands each call to the functions of LocalFiles and adds no state of its own. Open files live in
// the process-wide handle table, so a handle works through any such object and outlives the one
// that opened it until it is closed.
class CLocalFileOP : public IFileOP {
public:
    int64_t Open(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition) override;
    RESULT64 Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read) override;
    RESULT64 Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written) override;
    RESULT64 Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin) override;
    RESULT64 Close(int64_t handle) override;
    RESULT64 GetSpecialFolder(char16_t* buffer, int32_t folder, bool create) override;
    RESULT64 CreateFolder(const char16_t* path) override;
    RESULT64 GetStagingFolder(char16_t* buffer) override;
};

}  // namespace hvkdiskio
