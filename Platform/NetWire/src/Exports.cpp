// The factories of NetWire.so.
#include "NetAdapterMgr.h"
#include "NetBroadCast.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

HVK_EXPORT void* GetNetAdapterMgr()
{
    try {
        INetAdapterMgr* mgr = new hvknet::CNetAdapterMgr();
        // The void pointer holds the interface pointer, so the caller must cast it back to
        // INetAdapterMgr.
        return static_cast<void*>(mgr);
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetBroadCastImp()
{
    try {
        INetBroadCast* broadcast = new hvknet::CNetBroadCast();
        return static_cast<void*>(broadcast);
    } catch (...) {
        // Exceptions must not cross the C boundary; failure shows as null.
        return nullptr;
    }
}
