// The module's one export. Every bind of HVKInit.so in a process gets the same centre:
// the module is loaded once per process, so this static is process-wide. The centre keeps
// one reference of its own and is never deleted, so a caller that releases its last
// reference does not take the centre (and its registrations) away from the others.
#include <mutex>

#include "MsgCenter.h"

namespace {
std::mutex g_mutex;
hvkmc::MsgCenter* g_centre = nullptr;
}  // namespace

namespace {
hvkmc::MsgCenter* Centre()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_centre) {
        g_centre = new hvkmc::MsgCenter();
    }
    g_centre->AddRef();
    return g_centre;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetImp()
{
    try {
        return static_cast<void*>(static_cast<IHVKInitImp*>(Centre()));
    } catch (...) {
        return nullptr;
    }
}

// The same centre, seen from its trust side.
extern "C" __attribute__((visibility("default"))) void* GetTrustImp()
{
    try {
        return static_cast<void*>(static_cast<IMsgCenterTrust*>(Centre()));
    } catch (...) {
        return nullptr;
    }
}

// The same centre, as a host program opens it to peers once its modules are registered.
extern "C" __attribute__((visibility("default"))) void* GetStartupImp()
{
    try {
        return static_cast<void*>(static_cast<IMsgCenterStartup*>(Centre()));
    } catch (...) {
        return nullptr;
    }
}
