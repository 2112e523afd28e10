// Reads over groups and their members, and rule matching over the cached host records.
#include <algorithm>
#include <cstring>

#include "ConsoleRequest.h"
#include "DataCache.h"
#include "HandleAllocator.h"
#include "WriteLog.h"

namespace console {

RESULT64 CDataCache::NextGroupId(uint32_t* handle, uint32_t* groupId)
{
    CAutoLock guard(&m_lock);
    if (m_groups.empty()) {
        RESULT64 rc = ListGroupInNet();
        if (rc != 0) {
            return rc;
        }
    }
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
    CAutoLock guard(&m_lock);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end()) {
        return HVK_RAISE_CODE(0x520075);
    }
    *record = it->second;
    return CountGroupHosts(groupId, &record->hostCount, &record->normalCount);
}

RESULT64 CDataCache::CountGroupHosts(uint32_t groupId, uint32_t* hostCount, uint32_t* normalCount)
{
    CAutoLock guard(&m_lock);
    auto kept = m_counts.find(groupId);
    if (kept != m_counts.end() && kept->second.version == m_version.load()) {
        *hostCount = kept->second.hosts;
        *normalCount = kept->second.normal;
        return 0;
    }
    *hostCount = 0;
    *normalCount = 0;
    // Counted in place: a group of thousands of computers is not copied to be counted; a
    // member whose record cannot be read counts, but not as normal.
    const RESULT64 rc = UseGroupMembers(groupId, [&](const std::vector<std::u16string>& ids) {
        *hostCount = static_cast<uint32_t>(ids.size());
        ForEachMemberRecord(ids, [normalCount](const HostRecordPtr& host) {
            *normalCount += host->netstate == HOST_STATE_NORMAL ? 1 : 0;
        });
    });
    // Kept at the version the counting left (reading the members may have moved it); every
    // change of the tables moves it again.
    if (rc == 0) {
        m_counts[groupId] = KeptCounts{m_version.load(), *hostCount, *normalCount};
    }
    return rc;
}

RESULT64 CDataCache::UseGroupMembers(uint32_t groupId,
                                     const std::function<void(const std::vector<std::u16string>&)>& use)
{
    CAutoLock guard(&m_lock);
    std::vector<std::u16string> matched;
    const std::vector<std::u16string>* ids = nullptr;
    RESULT64 rc = GroupMembers(groupId, matched, &ids);
    if (rc != 0) {
        return ResultKind(rc) == KIND_NO_MORE ? 0 : rc;
    }
    use(*ids);
    return 0;
}

RESULT64 CDataCache::GroupMembers(uint32_t groupId, std::vector<std::u16string>& matched,
                                  const std::vector<std::u16string>** ids)
{
    CAutoLock guard(&m_lock);
    auto group = m_groups.find(groupId);
    _Group_Data record{};
    if (group != m_groups.end()) {
        record = group->second;
    }
    auto cached = m_members.find(groupId);
    if (record.type <= GROUP_TYPE_STATIC && cached != m_members.end()) {
        *ids = &cached->second;
    } else if (record.type == GROUP_TYPE_STATIC && ListPlainGroupsAtOnce() &&
               (cached = m_members.find(groupId)) != m_members.end()) {
        // Read with the other plain groups' lists: the pages read every group's record,
        // and with it its members, one after the other.
        *ids = &cached->second;
    } else if ((record.type & (GROUP_TYPE_DEFAULT | GROUP_TYPE_STATIC)) != 0) {
        std::vector<std::u16string> fetched;
        RESULT64 rc = ListHostInGroup(groupId, fetched);
        // The service answers a group without members with a no-more code instead of an
        // empty list: that is the group's list too, kept so that the next read asks nothing.
        if (rc != 0 && ResultKind(rc) != KIND_NO_MORE) {
            return rc;
        }
        if (rc != 0) {
            fetched.clear();
        }
        std::vector<std::u16string>& kept = m_members[groupId];
        kept = std::move(fetched);
        ++m_version;
        *ids = &kept;
    } else {
        for (const auto& host : m_hosts) {
            if (MatchRuleRecord(*host.second, record)) {
                matched.push_back(host.first);
            }
        }
        *ids = &matched;
    }
    return 0;
}

RESULT64 CDataCache::FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle)
{
    CAutoLock guard(&m_lock);
    std::vector<std::u16string> matched;
    const std::vector<std::u16string>* ids = nullptr;
    RESULT64 rc = GroupMembers(groupId, matched, &ids);
    if (rc != 0) {
        return rc;
    }
    uint32_t fresh = AllocateHandle();
    if (fresh == 0) {
        return HVK_RAISE_CODE(0x7b0004);
    }
    MemberIteration& it = m_memberIterations[fresh];
    it.hosts = ids == &matched ? std::move(matched) : *ids;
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
    return UseGroupMembers(groupId, [&](const std::vector<std::u16string>& ids) {
        records.reserve(records.size() + ids.size());
        *whole = ForEachMemberRecord(ids, [&records](const HostRecordPtr& record) { records.push_back(record); });
    });
}

bool CDataCache::ForEachMemberRecord(const std::vector<std::u16string>& ids,
                                     const std::function<void(const HostRecordPtr&)>& use)
{
    CAutoLock guard(&m_lock);
    bool whole = true;
    for (const std::u16string& id : ids) {
        auto cached = m_hosts.find(id);
        if (cached == m_hosts.end()) {
            _HOST_INFO_DATA host{};
            if (GetHostInfo(id, &host) == 0) {
                cached = m_hosts.find(id);
            }
        }
        if (cached == m_hosts.end()) {
            whole = false;
            continue;
        }
        use(cached->second);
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
    CAutoLock guard(&m_lock);
    CGroupInfos* list = new (std::nothrow) CGroupInfos();
    if (list == nullptr) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
    std::vector<uint32_t> ids;
    for (const auto& group : m_groups) {
        ids.push_back(group.first);
    }
    for (uint32_t id : ids) {
        _Group_Data record{};
        if (GetGroupInfo(id, &record) == 0 && IsHostInGroup(hostId, record)) {
            list->Append(record);
        }
    }
    *groups = list;
    return 0;
}

bool CDataCache::IsHostInGroup(const std::u16string& hostId, const _Group_Data& group)
{
    if (group.type == GROUP_TYPE_DEFAULT) {
        return true;
    }
    if (group.type == GROUP_TYPE_STATIC) {
        auto it = m_members.find(group.id);
        return it != m_members.end() &&
               std::find(it->second.begin(), it->second.end(), hostId) != it->second.end();
    }
    return MatchRule(hostId, group);
}

bool CDataCache::MatchRule(const std::u16string& hostId, const _Group_Data& group)
{
    _HOST_INFO_DATA host{};
    if (GetHostInfo(hostId, &host) != 0) {
        return false;
    }
    return MatchRuleRecord(host, group);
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
