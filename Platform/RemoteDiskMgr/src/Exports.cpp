// The module's three roles, one factory each; every call makes a new object.
//   "GetRemoteDiskUIImp"     (centre) -> IUIRemoteDiskMgr   the console
//   "GetRemoteDiskRelayImp"  (centre) -> IFuncLocalImp      module 103 in hvk-service
//   "GetRemoteDiskListerImp" (centre) -> IFuncLocalImp      module 103 in hvk-agent
#include "RemoteDiskRelay.h"
#include "RemoteDiskUI.h"
#include "lister/RemoteDiskLister.h"

using namespace remotedisk;

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

HVK_EXPORT void* GetRemoteDiskUIImp(void* centre)
{
    try {
        IUIRemoteDiskMgr* mgr = new CRemoteDiskUI(static_cast<IMsgCenterImp*>(centre));
        return mgr;
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetRemoteDiskRelayImp(void* centre)
{
    try {
        if (centre == nullptr) {
            return nullptr;
        }
        IFuncLocalImp* relay = new CRemoteDiskRelay(static_cast<IMsgCenterImp*>(centre), ConsoleLoggedIn);
        return relay;
    } catch (...) {
        return nullptr;
    }
}

HVK_EXPORT void* GetRemoteDiskListerImp(void* centre)
{
    try {
        if (centre == nullptr) {
            return nullptr;
        }
        IFuncLocalImp* lister =
            new CRemoteDiskLister(static_cast<IMsgCenterImp*>(centre), ListerSettings::FromEnvironment());
        return lister;
    } catch (...) {
        return nullptr;
    }
}
