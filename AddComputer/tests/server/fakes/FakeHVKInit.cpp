/*
 * Keeps two pointers set by a test and serves them to whoever loads the module. The slots hold no
 * reference of their own, so the test must keep its objects alive until it has installed others or
 * null.
 */
#include <atomic>

#include "FakeCentreModule.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"

namespace {

std::atomic<IMsgCenterTrust*> g_trust{nullptr};
std::atomic<INetBuilder*> g_builder{nullptr};

class CFakeInit : public IHVKInitImp {
public:
    RESULT64 Init(const char16_t*) override { return 0; }
    INetBuilder* GetNetBuilder() override
    {
        INetBuilder* builder = g_builder.load();
        // Checked again although GetImp did so, because the builder may have been replaced since
        // this object was handed out.
        if (builder)
            builder->AddRef();
        return builder;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void FakeInstallCentre(IMsgCenterTrust* trust,
                                                                         INetBuilder* builder)
{
    g_trust.store(trust);
    g_builder.store(builder);
}

extern "C" __attribute__((visibility("default"))) void* GetImp()
{
    if (!g_builder.load())
        return nullptr;
    return static_cast<IHVKInitImp*>(new CFakeInit());
}

extern "C" __attribute__((visibility("default"))) void* GetTrustImp()
{
    IMsgCenterTrust* trust = g_trust.load();
    if (!trust)
        return nullptr;
    trust->AddRef();
    return trust;
}
