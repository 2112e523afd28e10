// INetAdapterMgr over the system's adapters, the configuration and the computers heard
// answering the LAN announcement.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "INetWire.h"
#include "NetConfig.h"

namespace hvknet {

struct BrowseSources;

class CNetAdapterList : public INetAdapterList {
public:
    explicit CNetAdapterList(std::vector<NET_ADAPTER_INFO> records) : m_records(std::move(records)) {}
    const NET_ADAPTER_INFO* GetAdapters() override;
    uint32_t GetCount() override;

private:
    std::vector<NET_ADAPTER_INFO> m_records;
};

class CNetAdapterMgr : public INetAdapterMgr {
public:
    RESULT64 Init(int32_t* out) override;
    RESULT64 UnInit(int32_t* out) override;
    RESULT64 EnumAllHosts(void* window, INetTableSink* sink, int32_t* out) override;
    RESULT64 Refresh(uint32_t flags, void* reserved, int32_t* out) override;
    RESULT64 EnumWorkGroups(INetTableSink* sink, int32_t* out) override;
    RESULT64 EnumHosts(const char16_t* workgroup, INetTableSink* sink, int32_t* out) override;
    RESULT64 Stop() override;
    RESULT64 GetAdapters(uint32_t* count, INetAdapterList** list) override;
    RESULT64 ResolveName(const char16_t* name, char16_t* address) override;

private:
    bool Config(NetConfig& out);
    // What a browse lists from: the configuration, the own name where the list may hold it,
    // and the computers that answered. False when the manager is not initialised.
    bool LoadBrowseSources(BrowseSources& sources, bool withOwnName);
    RESULT64 Enumerate(const std::vector<std::u16string>& names, INetTableSink* sink, int32_t* out);

    std::mutex m_mutex;
    bool m_initialised = false;
    NetConfig m_config;
    std::atomic<bool> m_stopping{false};
};

}  // namespace hvknet
