/*
 * Gathers browsed names, the computers with their resolved address. Both item handlers swallow
 * exceptions and return 0, so a name that is empty, does not resolve or cannot be stored is just
 * left out.
 */
#include "server/NetTableSinks.h"

CNetHostInGroupSink::CNetHostInGroupSink(INetAdapterMgr* adapterMgr, const std::u16string& workgroup)
    : m_adapterMgr(adapterMgr), m_workgroup(workgroup)
{
    if (m_adapterMgr)
        m_adapterMgr->AddRef();
}

CNetHostInGroupSink::~CNetHostInGroupSink()
{
    if (m_adapterMgr)
        m_adapterMgr->Release();
}

RESULT64 CNetHostInGroupSink::OnItem(const char16_t* name)
{
    try {
        if (!name || !*name || !m_adapterMgr)
            return 0;
        char16_t address[18] = {};
        if (m_adapterMgr->ResolveName(name, address) != 0)
            return 0;
        // Ends the text within the buffer whatever ResolveName wrote.
        address[17] = 0;
        JsonValue entry = JsonValue::object();
        entry["IP"] = JsonFromWide(address);
        entry["Name"] = JsonFromWide(name);
        entry["GroupName"] = JsonFromWide(m_workgroup);
        // Keyed by name: a repeated name keeps its latest entry.
        m_hosts[name] = std::move(entry);
    } catch (...) {
    }
    return 0;
}

RESULT64 CWorkGroupSink::OnItem(const char16_t* name)
{
    try {
        if (name && *name)
            m_names.insert(name);
    } catch (...) {
    }
    return 0;
}
