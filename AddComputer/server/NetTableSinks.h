// Sinks that collect what the network module's browse enumerates: the computers of one
// workgroup (resolved to addresses) and the workgroups.
#pragma once

#include <map>
#include <set>
#include <string>

#include "Json.h"
#include "interfaces/INetWire.h"

class CNetHostInGroupSink : public INetTableSink {
public:
    // Adds a reference to the adapter manager for the sink's life.
    CNetHostInGroupSink(INetAdapterMgr* adapterMgr, const std::u16string& workgroup);
    ~CNetHostInGroupSink() override;

    RESULT64 OnStart(uint64_t, uint64_t) override { return 0; }
    RESULT64 OnItem(const char16_t* name) override;

    const std::map<std::u16string, JsonValue>& Hosts() const { return m_hosts; }

private:
    INetAdapterMgr* m_adapterMgr;
    std::u16string m_workgroup;
    std::map<std::u16string, JsonValue> m_hosts;
};

class CWorkGroupSink : public INetTableSink {
public:
    RESULT64 OnStart(uint64_t, uint64_t) override { return 0; }
    RESULT64 OnItem(const char16_t* name) override;

    const std::set<std::u16string>& Names() const { return m_names; }

private:
    std::set<std::u16string> m_names;
};
