// A network module whose adapters the deployment tests choose: DEPLOY_TEST_ADAPTERS holds
// "flag,count,address" entries separated by ';' (address may be empty). Everything else
// of the interface answers a failure.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interfaces/INetWire.h"

// Turns the text of an environment variable into adapter records for the code under test.
// GetNetAdapterMgr hands out a manager; its GetAdapters has Configured parse the text and moves
// the records into a new CAdapterList. Nothing is cached, so a changed variable shows in the next
// list.
#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr RESULT64 kNotHere = 0x10001;

class CAdapterList : public INetAdapterList {
public:
    explicit CAdapterList(std::vector<NET_ADAPTER_INFO> adapters) : m_adapters(std::move(adapters)) {}
    // Points into m_adapters, so it holds only as long as this list object; with no adapters rely
    // on GetCount, since the pointer may then be null.
    const NET_ADAPTER_INFO* GetAdapters() override { return m_adapters.data(); }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_adapters.size()); }

private:
    std::vector<NET_ADAPTER_INFO> m_adapters;
};

std::vector<NET_ADAPTER_INFO> Configured()
{
    std::vector<NET_ADAPTER_INFO> out;
    const char* text = std::getenv("DEPLOY_TEST_ADAPTERS");
    std::string all = text ? text : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string entry = all.substr(start, end - start);
        // For the last entry end is all.size(), so start passes the end and the loop stops.
        start = end + 1;
        const size_t a = entry.find(',');
        const size_t b = a == std::string::npos ? a : entry.find(',', a + 1);
        // An entry with fewer than two commas is dropped and uses up no index: "1,1,a;bad;0,0,"
        // gives two adapters, with indexes 1 and 2.
        if (b == std::string::npos) continue;
        NET_ADAPTER_INFO info;
        std::memset(&info, 0, sizeof info);
        info.index = static_cast<uint32_t>(out.size() + 1);
        info.flag = static_cast<uint32_t>(std::strtoul(entry.substr(0, a).c_str(), nullptr, 10));
        info.addressCount = static_cast<uint32_t>(std::strtoul(entry.substr(a + 1, b - a - 1).c_str(), nullptr, 10));
        const std::string address = entry.substr(b + 1);
        // Copies at most size - 1 characters; the memset above supplies the terminating zero when
        // the address is cut.
        std::strncpy(info.address, address.c_str(), sizeof(info.address) - 1);
        out.push_back(info);
    }
    return out;
}

class CAdapterMgr : public INetAdapterMgr {
public:
    RESULT64 Init(int32_t* out) override
    {
        if (out) *out = 0;
        return 0;
    }
    RESULT64 UnInit(int32_t*) override { return 0; }
    RESULT64 EnumAllHosts(void*, INetTableSink*, int32_t*) override { return kNotHere; }
    RESULT64 Refresh(uint32_t, void*, int32_t*) override { return kNotHere; }
    RESULT64 EnumWorkGroups(INetTableSink*, int32_t*) override { return kNotHere; }
    RESULT64 EnumHosts(const char16_t*, INetTableSink*, int32_t*) override { return kNotHere; }
    RESULT64 Stop() override { return 0; }
    RESULT64 GetAdapters(uint32_t* count, INetAdapterList** list) override
    {
        auto* adapters = new CAdapterList(Configured());
        *count = adapters->GetCount();
        *list = adapters;
        return 0;
    }
    RESULT64 ResolveName(const char16_t*, char16_t*) override { return kNotHere; }
};

}  // namespace

HVK_EXPORT void* GetNetAdapterMgr()
{
    try {
        // Converted to the interface before it becomes void*, so that a caller casting back to
        // INetAdapterMgr* gets the right address.
        INetAdapterMgr* mgr = new CAdapterMgr();
        return static_cast<void*>(mgr);
    } catch (...) {
        return nullptr;
    }
}
