// IFileOP on the console service's files ("GetRemoteFIOImp" with the message centre):
// each call is one or more requests of module FIO_MODULE to the centre's default peer.
#pragma once

#include <string>

#include "interfaces/IFileOP.h"
#include "interfaces/IMsgCenter.h"

namespace hvkdiskio {

// Time-out of each request, in seconds.
constexpr uint32_t kRemoteFileTimeoutSeconds = 60;

class CRemoteFileOP : public IFileOP {
public:
    explicit CRemoteFileOP(IMsgCenterImp* centre);  // adds a reference
    ~CRemoteFileOP() override;

    int64_t Open(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition) override;
    RESULT64 Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read) override;
    RESULT64 Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written) override;
    RESULT64 Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin) override;
    RESULT64 Close(int64_t handle) override;
    RESULT64 GetSpecialFolder(char16_t* buffer, int32_t folder, bool create) override;
    RESULT64 CreateFolder(const char16_t* path) override;
    RESULT64 GetStagingFolder(char16_t* buffer) override;

private:
    // One request; reply holds the bytes after the last error, which is set on this thread.
    RESULT64 Call(uint32_t type, const std::string& request, uint32_t replyRoom, std::string& reply);
    RESULT64 Folder(uint32_t type, const std::string& request, char16_t* buffer);

    IMsgCenterImp* m_centre;
};

}  // namespace hvkdiskio
