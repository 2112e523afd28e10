// The lists the console facade hands out: a computer's hardware (IHostHD), group records
// (IGroupInfos) and names (INames, also the sink of the network module's enumerations).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "INetWire.h"
#include "IUINodeMgr.h"

namespace console {

// A computer's hardware as the cache keeps it.
struct HardwareRecord {
    std::u16string memorySize;
    std::vector<_CPU_INFO_DATA> cpus;
};

class CHostHD : public IHostHD {
public:
    explicit CHostHD(const HardwareRecord& record);
    const char16_t* GetMemorySize() override;
    uint32_t GetCPUCount() override;
    const _CPU_INFO_DATA* GetCPUs() override;

private:
    std::u16string m_memorySize;
    std::vector<_CPU_INFO_DATA> m_cpus;
};

class CGroupInfos : public IGroupInfos {
public:
    CGroupInfos();
    uint32_t GetCount() override;
    const _Group_Data* GetGroups() override;
    // False (and the list unchanged) when memory runs out.
    bool Append(const _Group_Data& record);

private:
    std::vector<_Group_Data> m_groups;
};

class CEnumNames : public INames, public INetTableSink {
public:
    uint32_t GetCount() override;
    const char16_t* GetName(uint32_t index) override;
    RESULT64 OnStart(uint64_t value1, uint64_t value2) override;
    // Keeps the first of equal names (exact comparison), in arrival order.
    RESULT64 OnItem(const char16_t* name) override;

private:
    std::vector<std::u16string> m_names;
    std::set<std::u16string> m_seen;
};

}  // namespace console
