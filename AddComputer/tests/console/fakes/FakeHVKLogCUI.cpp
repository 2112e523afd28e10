// Stand-in of the log proxy: "GetImp"(centre) hands out the IHVKLog a test installed.
#include <atomic>

#include "FakeModules.h"
#include "IHVKLog.h"

namespace {
std::atomic<IHVKLog*> g_log{nullptr};
}

extern "C" __attribute__((visibility("default"))) void FakeInstall(void* object)
{
    g_log.store(static_cast<IHVKLog*>(object));
}

extern "C" __attribute__((visibility("default"))) void* GetImp(void* centre)
{
    IHVKLog* log = g_log.load();
    if (log == nullptr || centre == nullptr) {
        return nullptr;
    }
    log->AddRef();
    return log;
}
