// Reads over groups and their members, and rule matching over the cached host records. The
// service is asked without the cache's lock (DataCacheFetch.cpp); the lock is held only to
// read the tables.
#include <algorithm>
#include <cstring>

#include "ConsoleRequest.h"
#include "DataCache.h"
#include "HandleAllocator.h"
#include "WriteLog.h"

namespace console {
namespace {

// A group's own member list that is not held (HeldMembers); the readers ask for it again.
constexpr RESULT64 kListNotHeld = MakeResult(0x1a1, KIND_FAILED);
// How often a reader asks again for a list that a login or a change took away as it came.
constexpr int kListRounds = 3;

bool HasOwnList(uint32_t type) { return (type & (GROUP_TYPE_DEFAULT | GROUP_TYPE_STATIC)) != 0; }

}  // namespace

RESULT64 CDataCache::EnsureGroups()
{
    {
        CAutoLock guard(&m_lock);
        if (!m_groups.empty()) {
            return 0;
        }
    }
    const uint64_t epoch = m_epoch.load();
    return AskOnce<uint32_t>(&m_groupsFetch, 0, [&](Fetch& fetch) {
        std::vector<_Group_Data> groups;
        const RESULT64 rc = ListGroupInNet(groups);
        if (rc != 0) {
            return rc;
        }
        CAutoLock guard(&m_lock);
        if (epoch != m_epoch.load()) {
            return rc;
        }
        // A group the console created, changed or deleted meanwhile stays as the console left it.
        std::set<uint32_t> changed;
        ForChangesSince(fetch.since, [&changed](const LocalChange& change) {
            if (change.kind == LocalChange::GroupChanged) {
                changed.insert(change.group);
            }
        });
        ++m_version;
        for (const _Group_Data& record : groups) {
            if (changed.count(record.id) == 0) {
                m_groups[record.id] = record;
                m_groupIds.insert(record.id);
            }
        }
        return rc;
    });
}

RESULT64 CDataCache::NextGroupId(uint32_t* handle, uint32_t* groupId)
{
    RESULT64 rc = EnsureGroups();
    if (rc != 0) {
        return rc;
    }
    CAutoLock guard(&m_lock);
    if (*handle == 0) {
        uint32_t fresh = AllocateHandle();
        if (fresh == 0) {
            return HVK_RAISE_CODE(0x330004);
        }
        try {
            GroupIteration& it = m_groupIterations[fresh];
            it.ids.assign(m_groupIds.begin(), m_groupIds.end());
        } catch (...) {
            m_groupIterations.erase(fresh);
            FreeHandle(fresh);
            return HVK_RAISE_CODE(0x330004);
        }
        *handle = fresh;
    }
    auto it = m_groupIterations.find(*handle);
    if (it == m_groupIterations.end()) {
        return MakeResult(0x3d, KIND_NO_MORE);
    }
    if (it->second.position >= it->second.ids.size()) {
        return MakeResult(0x43, KIND_NO_MORE);
    }
    *groupId = it->second.ids[it->second.position++];
    return 0;
}

RESULT64 CDataCache::GetGroupInfo(uint32_t groupId, _Group_Data* record)
{
    {
        CAutoLock guard(&m_lock);
        auto it = m_groups.find(groupId);
        if (it == m_groups.end()) {
            return HVK_RAISE_CODE(0x520075);
        }
        *record = it->second;
    }
    return CountGroupHosts(groupId, &record->hostCount, &record->normalCount);
}

RESULT64 CDataCache::CountGroupHosts(uint32_t groupId, uint32_t* hostCount, uint32_t* normalCount)
{
    {
        CAutoLock guard(&m_lock);
        auto kept = m_counts.find(groupId);
        if (kept != m_counts.end() && kept->second.version == m_version.load()) {
            *hostCount = kept->second.hosts;
            *normalCount = kept->second.normal;
            return 0;
        }
    }
    *hostCount = 0;
    *normalCount = 0;
    // Counted in place: a group of thousands of computers is not copied to be counted; a
    // member whose record cannot be read counts, but not as normal. Kept at the version the
    // counting saw (under the lock; reading the members may have moved it before); every
    // change of the tables moves it again.
    return UseGroupMembers(groupId, true, [&](const std::vector<std::u16string>& ids) {
        *hostCount = static_cast<uint32_t>(ids.size());
        *normalCount = 0;
        ForEachHeldRecord(ids, [normalCount](const HostRecordPtr& host) {
            *normalCount += host->netstate == HOST_STATE_NORMAL ? 1 : 0;
        });
        m_counts[groupId] = KeptCounts{m_version.load(), *hostCount, *normalCount};
    });
}

RESULT64 CDataCache::EnsureMembers(uint32_t groupId)
{
    uint32_t type = 0;
    bool alone = false;
    {
        CAutoLock guard(&m_lock);
        auto group = m_groups.find(groupId);
        type = group != m_groups.end() ? group->second.type : 0;
        if (!HasOwnList(type) || m_members.count(groupId) != 0) {
            return 0;  // a rule group's members are matched over the records held
        }
        alone = m_listedAlone.count(groupId) != 0;
    }
    if (type == GROUP_TYPE_STATIC && !alone) {
        // Read with the other plain groups' lists: the pages read every group's record,
        // and with it its members, one after the other. Only a service that does not serve
        // that question is asked for each group's list alone; its failure is this read's.
        bool eachAlone = true;
        const RESULT64 rc = ListPlainGroupsAtOnce(&eachAlone);
        if (!eachAlone) {
            if (rc != 0) {
                return rc;
            }
            CAutoLock guard(&m_lock);
            if (m_members.count(groupId) != 0) {
                return 0;
            }
        }
    }
    const uint64_t epoch = m_epoch.load();
    return AskOnce<uint32_t>(&m_memberFetches, groupId, [&](Fetch& fetch) {
        FetchedList list;
        RESULT64 rc = ListHostInGroup(groupId, list);
        // The service answers a group without members with a no-more code instead of an
        // empty list: that is the group's list too, kept so that the next read asks nothing.
        if (rc != 0 && ResultKind(rc) != KIND_NO_MORE) {
            return rc;
        }
        if (rc != 0) {
            list = FetchedList();
        }
        // The records' ids, for the stale marks set after the lock (the default group's list
        // holds every computer's record).
        std::vector<std::u16string> recordIds;
        recordIds.reserve(list.records.size());
        for (const auto& record : list.records) {
            recordIds.push_back(record.first);
        }
        std::vector<char> stale(recordIds.size(), 0);
        {
            CAutoLock guard(&m_lock);
            if (epoch == m_epoch.load()) {
                KeepList(groupId, list, fetch.since, IndexChangesSince(fetch.since), &stale);
            }
        }
        MarkStaleHosts(recordIds, stale);
        return RESULT64{0};
    });
}

RESULT64 CDataCache::HeldMembers(uint32_t groupId, std::vector<std::u16string>& matched,
                                 const std::vector<std::u16string>** ids)
{
    auto group = m_groups.find(groupId);
    _Group_Data record{};
    if (group != m_groups.end()) {
        record = group->second;
    }
    if (HasOwnList(record.type)) {
        auto held = m_members.find(groupId);
        if (held == m_members.end()) {
            return kListNotHeld;
        }
        *ids = &held->second;
        return 0;
    }
    for (const auto& host : m_hosts) {
        if (MatchRuleRecord(*host.second, record)) {
            matched.push_back(host.first);
        }
    }
    *ids = &matched;
    return 0;
}

RESULT64 CDataCache::UseGroupMembers(uint32_t groupId, bool withRecords,
                                     const std::function<void(const std::vector<std::u16string>&)>& use)
{
    RESULT64 rc = kListNotHeld;
    for (int round = 0; round < kListRounds && rc == kListNotHeld; ++round) {
        rc = EnsureMembers(groupId);
        if (rc != 0) {
            return ResultKind(rc) == KIND_NO_MORE ? 0 : rc;
        }
        std::vector<std::u16string> missing;
        {
            CAutoLock guard(&m_lock);
            std::vector<std::u16string> matched;
            const std::vector<std::u16string>* ids = nullptr;
            rc = HeldMembers(groupId, matched, &ids);
            if (rc != 0) {
                continue;
            }
            if (withRecords) {
                for (const std::u16string& id : *ids) {
                    if (m_hosts.count(id) == 0) {
                        missing.push_back(id);
                    }
                }
            }
            if (missing.empty()) {
                use(*ids);
                return 0;
            }
        }
        // Members not held yet, read one by one without the lock (a failure leaves the
        // member out of what use sees).
        for (const std::u16string& id : missing) {
            _HOST_INFO_DATA host{};
            GetHostInfo(id, &host);
        }
        CAutoLock guard(&m_lock);
        std::vector<std::u16string> matched;
        const std::vector<std::u16string>* ids = nullptr;
        rc = HeldMembers(groupId, matched, &ids);
        if (rc == 0) {
            use(*ids);
            return 0;
        }
    }
    return rc;
}

RESULT64 CDataCache::FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle)
{
    std::vector<std::u16string> hosts;
    RESULT64 rc = UseGroupMembers(groupId, false, [&hosts](const std::vector<std::u16string>& ids) { hosts = ids; });
    if (rc != 0) {
        return rc;
    }
    CAutoLock guard(&m_lock);
    uint32_t fresh = AllocateHandle();
    if (fresh == 0) {
        return HVK_RAISE_CODE(0x7b0004);
    }
    MemberIteration& it = m_memberIterations[fresh];
    it.hosts = std::move(hosts);
    *handle = fresh;
    if (it.hosts.empty()) {
        return MakeResult(0x82, KIND_NO_MORE);
    }
    CopyField(hostIdOut, 40, it.hosts[it.position++]);
    return 0;
}

RESULT64 CDataCache::GetGroupHostRecords(uint32_t groupId, std::vector<HostRecordPtr>& records, bool* whole)
{
    *whole = true;
    return UseGroupMembers(groupId, true, [&](const std::vector<std::u16string>& ids) {
        records.reserve(records.size() + ids.size());
        *whole = ForEachHeldRecord(ids, [&records](const HostRecordPtr& record) { records.push_back(record); });
    });
}

bool CDataCache::ForEachHeldRecord(const std::vector<std::u16string>& ids,
                                   const std::function<void(const HostRecordPtr&)>& use)
{
    bool whole = true;
    for (const std::u16string& id : ids) {
        auto held = m_hosts.find(id);
        if (held == m_hosts.end()) {
            whole = false;
            continue;
        }
        use(held->second);
    }
    return whole;
}

RESULT64 CDataCache::FindNextGroupHost(uint32_t handle, char16_t* hostIdOut)
{
    if (handle == 0) {
        return HVK_RAISE_CODE(0x1570002);
    }
    CAutoLock guard(&m_lock);
    auto it = m_memberIterations.find(handle);
    if (it == m_memberIterations.end()) {
        return MakeResult(0x15b, KIND_NO_MORE);
    }
    if (it->second.position >= it->second.hosts.size()) {
        return MakeResult(0x161, KIND_NO_MORE);
    }
    CopyField(hostIdOut, 40, it->second.hosts[it->second.position++]);
    return 0;
}

RESULT64 CDataCache::FindClose(uint32_t handle)
{
    CAutoLock guard(&m_lock);
    if (m_memberIterations.erase(handle) != 0 || m_groupIterations.erase(handle) != 0) {
        FreeHandle(handle);
    }
    return 0;
}

RESULT64 CDataCache::GetHostGroups(const std::u16string& hostId, IGroupInfos** groups)
{
    if (groups == nullptr) {
        return HVK_RAISE_CODE(0x38e0002);
    }
    CGroupInfos* list = new (std::nothrow) CGroupInfos();
    if (list == nullptr) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
    std::vector<uint32_t> ids;
    {
        CAutoLock guard(&m_lock);
        for (const auto& group : m_groups) {
            ids.push_back(group.first);
        }
    }
    // The computer's record, read once (without the lock) when a rule group needs it.
    _HOST_INFO_DATA host{};
    int hostRead = -1;
    for (uint32_t id : ids) {
        _Group_Data record{};
        if (GetGroupInfo(id, &record) != 0) {
            continue;
        }
        if (!HasOwnList(record.type) && hostRead < 0) {
            hostRead = GetHostInfo(hostId, &host) == 0 ? 1 : 0;
        }
        CAutoLock guard(&m_lock);
        if (IsHostInGroup(hostId, record, hostRead == 1 ? &host : nullptr)) {
            list->Append(record);
        }
    }
    *groups = list;
    return 0;
}

bool CDataCache::IsHostInGroup(const std::u16string& hostId, const _Group_Data& group, const _HOST_INFO_DATA* host)
{
    if (group.type == GROUP_TYPE_DEFAULT) {
        return true;
    }
    if (group.type == GROUP_TYPE_STATIC) {
        auto it = m_members.find(group.id);
        return it != m_members.end() &&
               std::find(it->second.begin(), it->second.end(), hostId) != it->second.end();
    }
    return host != nullptr && MatchRuleRecord(*host, group);
}

bool CDataCache::MatchRuleRecord(const _HOST_INFO_DATA& host, const _Group_Data& group)
{
    if ((group.type & GROUP_TYPE_RULE_IP) != 0) {
        uint32_t start = Ipv4Number(FieldText(group.StartIP, 18));
        uint32_t end = Ipv4Number(FieldText(group.EndIP, 18));
        uint32_t ip = Ipv4Number(FieldText(host.IP, 18));
        if (ip < start || ip > end) {
            return false;
        }
        if ((group.type & GROUP_TYPE_RULE_OS) == 0) {
            return true;
        }
    }
    return (group.type & GROUP_TYPE_RULE_OS) != 0 && host.OSVersion == group.OSType;
}

int32_t CDataCache::IsHostReady(const std::u16string& hostId)
{
    _HOST_INFO_DATA host{};
    if (GetHostInfo(hostId, &host) != 0) {
        return 0;
    }
    return (host.netstate & (HOST_STATE_LOGON_FAILED | HOST_STATE_NO_PROGRAM)) == 0 ? 1 : 0;
}

}  // namespace console
