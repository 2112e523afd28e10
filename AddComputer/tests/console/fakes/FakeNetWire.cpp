// Stand-in of the network module: "GetNetAdapterMgr" hands out the adapter manager a test
// installed.
#include <atomic>

#include "FakeModules.h"
#include "INetWire.h"

namespace {
std::atomic<INetAdapterMgr*> g_mgr{nullptr};
}

extern "C" __attribute__((visibility("default"))) void FakeInstall(void* object)
{
    g_mgr.store(static_cast<INetAdapterMgr*>(object));
}

extern "C" __attribute__((visibility("default"))) void* GetNetAdapterMgr()
{
    INetAdapterMgr* mgr = g_mgr.load();
    if (mgr != nullptr) {
        mgr->AddRef();
    }
    return mgr;
}
