// Stand-in of the initialisation module: its IHVKInitImp hands out the network builder
// that a test installed, and "GetTrustImp" the trust interface a test installed.
#include <atomic>

#include "FakeModules.h"
#include "IMsgCenter.h"
#include "IMsgCenterTrust.h"

namespace {

std::atomic<INetBuilder*> g_builder{nullptr};
std::atomic<IMsgCenterTrust*> g_trust{nullptr};

class CFakeInit : public IHVKInitImp {
public:
    RESULT64 Init(const char16_t*) override { return 0; }
    INetBuilder* GetNetBuilder() override
    {
        INetBuilder* builder = g_builder.load();
        if (builder != nullptr) {
            builder->AddRef();
        }
        return builder;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void FakeInstall(void* object)
{
    g_builder.store(static_cast<INetBuilder*>(object));
}

extern "C" __attribute__((visibility("default"))) void* GetImp()
{
    if (g_builder.load() == nullptr) {
        return nullptr;  // as a missing module
    }
    return static_cast<IHVKInitImp*>(new CFakeInit());
}

extern "C" __attribute__((visibility("default"))) void FakeInstallTrust(void* object)
{
    g_trust.store(static_cast<IMsgCenterTrust*>(object));
}

extern "C" __attribute__((visibility("default"))) void* GetTrustImp()
{
    IMsgCenterTrust* trust = g_trust.load();
    if (trust != nullptr) {
        trust->AddRef();
    }
    return trust;  // null: a centre without keys
}
