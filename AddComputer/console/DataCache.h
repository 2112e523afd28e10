// The console's cache of what the server knows: groups, their members, computers and
// their hardware. It fills itself from the server on first use, follows the server's
// notices as the console's module-5 handler, and is updated by the console's own
// commands once the server accepted them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLists.h"
#include "HostRecordList.h"
#include "IMsgCenter.h"
#include "IUINodeMgr.h"
#include "Json.h"
#include "Locks.h"

namespace console {

class CDataCache : public IFuncLocalImp {
public:
    explicit CDataCache(IMsgCenterImp* centre);
    ~CDataCache() override;

    // The server's notices NODEMSG_HOST_CHANGED and NODEMSG_HOST_HD_CHANGED.
    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                    uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes) override;

    // Reads (IUINodeMgr).
    RESULT64 GetHostInfo(const std::u16string& hostId, _HOST_INFO_DATA* record);
    RESULT64 GetHostHardware(const std::u16string& hostId, IHostHD** hardware);
    RESULT64 NextGroupId(uint32_t* handle, uint32_t* groupId);
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record);
    RESULT64 FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle);
    RESULT64 FindNextGroupHost(uint32_t handle, char16_t* hostIdOut);
    // IUINodeMgr::GetGroupHostRecords: the members' records, shared with the table.
    RESULT64 GetGroupHostRecords(uint32_t groupId, std::vector<HostRecordPtr>& records, bool* whole);
    // Drops a handle of the cache's tables; unknown handles are ignored. Always 0.
    RESULT64 FindClose(uint32_t handle);
    RESULT64 GetHostGroups(const std::u16string& hostId, IGroupInfos** groups);
    int32_t IsHostReady(const std::u16string& hostId);

    // Login empties the cache; open iteration handles keep their copies.
    void Clear();
    // Moves with every change of the groups, members or computers held (not the hardware);
    // read without the lock, so that a list's check never waits for a fetch in progress.
    uint64_t Version() const { return m_version.load(); }

    // Local updates after a command the server accepted.
    RESULT64 OnHostAdded(const std::u16string& hostId);
    RESULT64 OnHostDeleted(const std::u16string& hostId);
    RESULT64 OnAccountChanged(const std::u16string& hostId);
    RESULT64 OnGroupCreated(const _Group_Data& record);
    RESULT64 OnGroupModified(const JsonValue& reply);
    RESULT64 OnGroupDeleted(uint32_t groupId);
    RESULT64 OnMemberAdded(uint32_t groupId, const std::u16string& hostId);
    RESULT64 OnMemberRemoved(uint32_t groupId, const std::u16string& hostId);

    // Fetches from the server.
    RESULT64 ListGroupInNet();
    // The packed list (NODEMSG_LIST_GROUP_HOSTS_PACKED), or the JSON list from a service
    // that does not serve it. The default group's host records enter the host table.
    RESULT64 ListHostInGroup(uint32_t groupId, std::vector<std::u16string>& members);
    RESULT64 ListHostInGroupPacked(uint32_t groupId, std::vector<std::u16string>& members);
    RESULT64 ListHostInGroupJson(uint32_t groupId, std::vector<std::u16string>& members);
    // Under m_lock: the member lists of every plain group whose list is not held, in as few
    // requests as the service takes (NODEMSG_LIST_GROUPS_HOSTS_PACKED), kept as each group's
    // own fetch keeps it. A group whose list the service refused is left to its own fetch.
    // False when the service does not serve the form.
    bool ListPlainGroupsAtOnce();
    RESULT64 QueryHostInfoFromDB(const std::u16string& hostId, _HOST_INFO_DATA* record);

    // What the refresh after the server's notices did since the cache was made: notices
    // that marked a held record stale, requests sent for them, records replaced.
    struct RefreshCounts {
        uint64_t notices = 0;
        uint64_t requests = 0;
        uint64_t refreshed = 0;
    };
    RefreshCounts RefreshCountsNow();

    // Reading the server's objects. HostFromJson fills in order and stops at the first
    // missing member (the fields read so far stay filled).
    static bool HostFromJson(const JsonValue& object, _HOST_INFO_DATA* record);
    static RESULT64 GroupFromJson(const JsonValue& object, _Group_Data* record);
    // Whether a rule group (type 4, 8 or 12) takes the computer of that record.
    static bool MatchRuleRecord(const _HOST_INFO_DATA& host, const _Group_Data& group);

private:
    struct GroupIteration {
        size_t position = 0;
        std::vector<uint32_t> ids;
    };
    struct MemberIteration {
        size_t position = 0;
        std::vector<std::u16string> hosts;
    };

    void FillGroups(const JsonValue& groups, RESULT64& rc);
    RESULT64 CountGroupHosts(uint32_t groupId, uint32_t* hostCount, uint32_t* normalCount);
    // Under m_lock: the group's member ids, fetched once for a default or plain group (ids
    // then points into the cache, valid while the lock is held), matched over the cached
    // records for a rule group (ids points to matched).
    RESULT64 GroupMembers(uint32_t groupId, std::vector<std::u16string>& matched,
                          const std::vector<std::u16string>** ids);
    // Under m_lock: use(record) with the table's own record of each id in order, read first
    // as GetHostInfo reads it (which keeps it) when not held yet. False when a record could
    // not be read (that id is left out).
    bool ForEachMemberRecord(const std::vector<std::u16string>& ids,
                             const std::function<void(const HostRecordPtr&)>& use);
    // use(ids) with the group's member ids under m_lock (GroupMembers); a group listed as having
    // no more members is an empty group, not a fault.
    RESULT64 UseGroupMembers(uint32_t groupId, const std::function<void(const std::vector<std::u16string>&)>& use);
    bool IsHostInGroup(const std::u16string& hostId, const _Group_Data& group);
    bool MatchRule(const std::u16string& hostId, const _Group_Data& group);
    // The host query and the hardware query without their log line (the refresh logs one
    // line a batch instead).
    RESULT64 ReadHostRecord(const std::u16string& hostId, _HOST_INFO_DATA* record);
    RESULT64 FetchHardware(const std::u16string& hostId, HardwareRecord& record, bool logged = true);
    // The packed list's send: its reply room guessed from the group's last list.
    RESULT64 SendPackedList(uint32_t groupId, std::unique_ptr<uint8_t[]>& reply, uint32_t& replyBytes);
    RESULT64 OnHostChanged(const char16_t* body, uint32_t bytes);
    RESULT64 OnHostHDChanged(const char16_t* body, uint32_t bytes);

    // The refresh after the notices (DataCacheRefresh.cpp). A notice only marks the held
    // record stale; one thread gathers the marks that come close together and reads the
    // records in one batch off the lock, which is taken only to swap the fresh ones in.
    // Readers are served the stale record until then.
    using StaleMarks = std::map<std::u16string, uint64_t>;
    void MarkStale(StaleMarks& marks, const std::u16string& hostId);
    void RefreshLoop();
    void RefreshBatch(const StaleMarks& hosts, const StaleMarks& hardware, bool& listed);
    // Fresh records of the hosts asked for: single queries for a few, the default group's
    // list (every computer's record) for many. requests counts what was sent.
    void ReadFreshHosts(const StaleMarks& hosts, std::map<std::u16string, _HOST_INFO_DATA>& fresh,
                        uint32_t& requests, bool& listed);
    void RetireMarks(StaleMarks& pending, const StaleMarks& done);
    void StopRefresh();

    std::map<uint32_t, _Group_Data> m_groups;
    std::set<uint32_t> m_groupIds;
    IMsgCenterImp* m_centre;
    std::map<uint32_t, GroupIteration> m_groupIterations;
    std::map<uint32_t, MemberIteration> m_memberIterations;
    // A changed computer's record is put in a new place, never written over: lists handed
    // out keep reading the one they were given.
    std::map<std::u16string, HostRecordPtr> m_hosts;
    std::map<uint32_t, std::vector<std::u16string>> m_members;
    std::map<std::u16string, HardwareRecord> m_hardware;
    CCriticalSection m_lock;
    // Moved under m_lock by every change of the tables above but m_hardware; each cache
    // starts far from the numbers any earlier one gave.
    std::atomic<uint64_t> m_version;
    // Size of each group's last packed list, the next send's reply room (kept across
    // logins: it is only a first guess).
    std::map<uint32_t, uint32_t> m_packedSizes;
    // Each group's member counts as last counted, with the version they were counted at:
    // the pages ask for a group's record (and so its counts) many times while nothing
    // changes, and counting walks every member's record.
    struct KeptCounts {
        uint64_t version = 0;
        uint32_t hosts = 0;
        uint32_t normal = 0;
    };
    std::map<uint32_t, KeptCounts> m_counts;
    // Set once the service answered that it does not serve the packed list.
    std::atomic<bool> m_packedNotServed{false};
    // Likewise for the lists of several groups in one reply.
    std::atomic<bool> m_groupListsNotServed{false};
    // Plain groups whose list a question of several groups did not bring: each is asked
    // alone from then on (until the next login).
    std::set<uint32_t> m_listedAlone;

    // The stale marks: host id to the number of its last notice. A notice during a fetch
    // gives the host a new number, so the fetch's result does not retire its mark. Guarded
    // by m_staleLock, which is taken after m_lock when both are held, never before.
    std::mutex m_staleLock;
    std::condition_variable m_staleWake;
    StaleMarks m_staleHosts;
    StaleMarks m_staleHardware;
    uint64_t m_lastMark = 0;
    bool m_refreshStop = false;
    RefreshCounts m_refreshCounts;
    std::thread m_refresher;
    // Moved by Clear: a fetch begun before a login does not swap its records in after it.
    std::atomic<uint64_t> m_epoch{0};
};

}  // namespace console
