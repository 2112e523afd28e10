// The factories of DiskIO.so.
#include <new>

#include "LocalFileOP.h"
#include "RemoteFileOP.h"
#include "RemoteFileServer.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

// The object is converted to IFileOP* before it becomes void*, so a caller must cast the result
// back to that interface.
HVK_EXPORT void* GetLocalFIOImp()
{
    try {
        IFileOP* files = new hvkdiskio::CLocalFileOP();
        return static_cast<void*>(files);
    } catch (...) {
        // Exceptions must not cross the C boundary, so a failed allocation or constructor reaches
        // the caller as null.
        return nullptr;
    }
}

HVK_EXPORT void* GetRemoteFIOImp(IMsgCenterImp* centre)
{
    if (!centre) {
        return nullptr;
    }
    try {
        IFileOP* files = new hvkdiskio::CRemoteFileOP(centre);
        return static_cast<void*>(files);
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetRemoteFIOSvrImp(IMsgCenterImp* centre)
{
    try {
        // Here the interface behind the void* is IFuncLocalImp, not IFileOP.
        IFuncLocalImp* server = new hvkdiskio::CRemoteFileServer(centre);
        return static_cast<void*>(server);
    } catch (...) {
        return nullptr;
    }
}
