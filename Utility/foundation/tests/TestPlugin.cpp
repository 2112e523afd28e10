// A small plug-in for the binding tests. The same source is built twice under two names:
// each copy must keep its own singleton although both link the foundation.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "Locks.h"
#include "ModuleBinding.h"
#include "TestPluginApi.h"
#include "WriteLog.h"

namespace {

class CTestPlugin : public ITestPlugin {
public:
    explicit CTestPlugin(const char* kind) : m_kind(kind) {}

    const char* Kind() override { return m_kind; }
    const void* SingletonSlot() override;
    bool CreateProcessLock() override
    {
        m_creator = std::make_unique<CEventLock>(false);
        return m_creator->IsValid();
    }
    void DropProcessLock() override { m_creator.reset(); }
    bool CanOpenProcessLock() override
    {
        CEventLock lock(true);
        return lock.IsValid();
    }
    void GuardedSection(std::atomic<int>* inside, std::atomic<int>* maxInside, int holdMs) override
    {
        CAutoEventLock guard;
        const int now = inside->fetch_add(1) + 1;
        int seen = maxInside->load();
        while (now > seen && !maxInside->compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        inside->fetch_sub(1);
    }
    void Log(const char16_t* text) override { WriteLog(u"%s", text); }
    int32_t CountUsage(uint32_t counterId, int32_t amount) override
    {
        return UsageIncrement(counterId, amount);
    }

private:
    const char* m_kind;
    std::unique_ptr<CEventLock> m_creator;
};

}  // namespace

// External linkage on purpose: were the modules' symbols shared, both copies would
// resolve this one name to the same object.
ITestPlugin* g_testPluginSingleton = nullptr;
std::mutex g_testPluginMutex;

const void* CTestPlugin::SingletonSlot() { return &g_testPluginSingleton; }

extern "C" __attribute__((visibility("default"))) void* GetImp()
{
    std::lock_guard<std::mutex> lock(g_testPluginMutex);
    if (g_testPluginSingleton != nullptr) {
        g_testPluginSingleton->AddRef();
        return g_testPluginSingleton;
    }
    g_testPluginSingleton = new CTestPlugin("singleton");
    g_testPluginSingleton->AddRef();  // the module keeps one reference for its life
    return g_testPluginSingleton;
}

extern "C" __attribute__((visibility("default"))) void* GetOtherImp()
{
    return static_cast<ITestPlugin*>(new CTestPlugin("other"));
}
