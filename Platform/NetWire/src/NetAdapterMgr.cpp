/*
 * Answers queries about adapters, workgroups and computers from a configuration held in memory.
 * Init loads it, Refresh replaces it, and the query methods fail until Init has run or after
 * UnInit. Each query copies the configuration through Config and works on that copy; the browse
 * methods then build a name list and pass it to Enumerate, which feeds the caller's sink. m_mutex
 * guards the configuration and the initialised flag, while the atomic m_stopping lets another
 * thread end a running enumeration.
 */
#include "NetAdapterMgr.h"

#include <cstring>
#include <new>

#include "AdapterRecords.h"
#include "KstString.h"
#include "WorkgroupLists.h"
#include "WriteLog.h"
#include "hvkos/HostNames.h"

namespace hvknet {

namespace {

// Size in UTF-16 units, terminator included, that the caller's buffer for ResolveName must have.
constexpr size_t kAddressUnits = 18;

void LogProblems(const NetConfig& config)
{
    for (const std::string& problem : config.problems) {
        const std::u16string key = Utf8ToUtf16(problem);
        WriteLog(u"NetWire: ignored malformed %s in the configuration", key.c_str());
    }
}

}  // namespace

const NET_ADAPTER_INFO* CNetAdapterList::GetAdapters()
{
    // The pointer refers to the list's own storage and is valid only as long as the list object.
    return m_records.empty() ? nullptr : m_records.data();
}

uint32_t CNetAdapterList::GetCount() { return static_cast<uint32_t>(m_records.size()); }

bool CNetAdapterMgr::Config(NetConfig& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) {
        return false;
    }
    // Copying under the lock gives the caller a snapshot that a Refresh on another thread cannot
    // change midway.
    out = m_config;
    return true;
}

RESULT64 CNetAdapterMgr::Init(int32_t* out)
{
    try {
        // The file is read before the lock is taken, so other calls do not wait for it, and an
        // exception here leaves the old configuration in use.
        NetConfig config = LoadNetConfig();
        LogProblems(config);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_config = std::move(config);
        m_initialised = true;
        if (out) {
            *out = 0;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CNetAdapterMgr::UnInit(int32_t* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_config keeps its content, but Config refuses to hand it out until the next Init.
    m_initialised = false;
    if (out) {
        *out = 0;
    }
    return 0;
}

RESULT64 CNetAdapterMgr::Refresh(uint32_t, void*, int32_t* out)
{
    try {
        m_stopping = false;
        NetConfig config = LoadNetConfig();
        LogProblems(config);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Refresh does not stand in for Init: without it the freshly loaded configuration is
        // thrown away.
        if (!m_initialised) {
            return HVK_RAISE(KIND_FAILED);
        }
        m_config = std::move(config);
        if (out) {
            *out = 0;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CNetAdapterMgr::Stop()
{
    // Only sets a flag that Enumerate looks at between items; a sink call already running is not
    // interrupted.
    m_stopping = true;
    return 0;
}

RESULT64 CNetAdapterMgr::Enumerate(const std::vector<std::u16string>& names, INetTableSink* sink,
                                   int32_t* out)
{
    // Clears the request of an earlier Stop, so only a Stop arriving after this point ends the
    // run.
    m_stopping = false;
    int32_t delivered = 0;
    try {
        // A nonzero answer means the sink wants no items; that is a success with a count of 0.
        if (sink->OnStart(names.size(), 0) != 0) {
            if (out) {
                *out = 0;
            }
            return 0;
        }
        for (const std::u16string& name : names) {
            if (m_stopping) {
                // A stopped run returns without writing out, so the caller must look at the result
                // first.
                return HVK_RAISE(KIND_FAILED);
            }
            // Counted before the call, so the item at which the sink ends the run is included:
            // ending at the third of five names gives 3.
            ++delivered;
            if (sink->OnItem(name.c_str()) != 0) {
                break;
            }
        }
    } catch (...) {
        // Catching here reports an exception from the sink as a failure; in the calling method it
        // would be reported as lack of memory.
        return HVK_RAISE(KIND_FAILED);
    }
    if (out) {
        *out = delivered;
    }
    return 0;
}

bool CNetAdapterMgr::LoadBrowseSources(BrowseSources& sources, bool withOwnName)
{
    if (!Config(sources.config)) {
        return false;
    }
    // The name may need a system call, so it is fetched only for lists of computers, not of
    // workgroups.
    if (withOwnName) {
        sources.ownName = LocalComputerName(sources.config);
    }
    sources.seen = SeenComputers();
    return true;
}

RESULT64 CNetAdapterMgr::EnumAllHosts(void*, INetTableSink* sink, int32_t* out)
{
    if (sink == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        BrowseSources sources;
        if (!LoadBrowseSources(sources, true)) {
            return HVK_RAISE(KIND_FAILED);
        }
        return Enumerate(ListAllHosts(sources), sink, out);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CNetAdapterMgr::EnumWorkGroups(INetTableSink* sink, int32_t* out)
{
    if (sink == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        BrowseSources sources;
        if (!LoadBrowseSources(sources, false)) {
            return HVK_RAISE(KIND_FAILED);
        }
        return Enumerate(ListWorkgroups(sources), sink, out);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CNetAdapterMgr::EnumHosts(const char16_t* workgroup, INetTableSink* sink, int32_t* out)
{
    if (sink == nullptr || workgroup == nullptr || *workgroup == 0) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        BrowseSources sources;
        if (!LoadBrowseSources(sources, true)) {
            return HVK_RAISE(KIND_FAILED);
        }
        return Enumerate(ListHosts(sources, workgroup), sink, out);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CNetAdapterMgr::GetAdapters(uint32_t* count, INetAdapterList** list)
{
    if (list == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    *list = nullptr;
    try {
        NetConfig config;
        if (!Config(config)) {
            return HVK_RAISE(KIND_FAILED);
        }
        // The records are built for this call and owned by the new list object, so a later Refresh
        // does not alter them.
        auto* adapters = new CNetAdapterList(BuildAdapterRecords(ReadSystemAdapters(), config));
        if (count) {
            *count = adapters->GetCount();
        }
        *list = adapters;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CNetAdapterMgr::ResolveName(const char16_t* name, char16_t* address)
{
    if (name == nullptr || *name == 0 || address == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    try {
        // From here on a failure leaves the caller with an empty address instead of old content.
        address[0] = 0;
        NetConfig config;
        if (!Config(config)) {
            return HVK_RAISE(KIND_FAILED);
        }
        const std::u16string wide(name);
        std::string ipv4;
        // The own computer is where its configured address says, also when no names
        // table lists it.
        if (!config.adapterAddress.empty() && EqualNoCase(wide, LocalComputerName(config))) {
            ipv4 = config.adapterAddress;
        } else if (!hvkos::ResolveComputerName(Utf16ToUtf8(wide), ipv4)) {
            return HVK_RAISE(KIND_FAILED);
        }
        const std::u16string text = Utf8ToUtf16(ipv4);
        // At most 17 units pass, which leaves room for the terminator; the longest IPv4 text has
        // 15.
        if (text.size() >= kAddressUnits) {
            return HVK_RAISE(KIND_FAILED);
        }
        // The extra unit copies the terminator along with the text.
        std::memcpy(address, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

}  // namespace hvknet
