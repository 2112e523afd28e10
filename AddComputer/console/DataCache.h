// The console's cache of what the server knows: groups, their members, computers and
// their hardware. It fills itself from the server on first use, follows the server's
// notices as the console's module-5 handler, and is updated by the console's own
// commands once the server accepted them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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

    // What the cache asks the service for a computer's record (type 16), logged.
    RESULT64 QueryHostInfoFromDB(const std::u16string& hostId, _HOST_INFO_DATA* record);

    // What the refresh after the server's notices did since the cache was made: notices
    // that marked a held record stale, requests sent for them, records replaced.
    struct RefreshCounts {
        uint64_t notices = 0;
        uint64_t requests = 0;
        uint64_t refreshed = 0;
    };
    RefreshCounts RefreshCountsNow();

    // What applying the changes noted meanwhile to the answers cost since the cache was made:
    // answers kept with changes to apply, changes those answers met, and the entries the
    // re-apply looked at (each change once, each listed id once, each of a computer's own
    // changes once per list it touches).
    struct ReapplyCounts {
        uint64_t answers = 0;
        uint64_t changes = 0;
        uint64_t looked = 0;
    };
    ReapplyCounts ReapplyCountsNow();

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

    // Every question the cache asks the service is sent without m_lock; the lock is taken
    // only to look at the tables and to swap an answer in (DataCacheFetch.cpp). Askers of the
    // same thing at once share one question: the first sends it, the others wait for its end
    // (without the lock) and read what it left.
    struct Fetch {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        RESULT64 result = 0;
        HostRecordPtr host;  // the answer of a question for one computer
        uint64_t since = 0;  // the local change log's position when it was asked
    };
    using FetchPtr = std::shared_ptr<Fetch>;
    // What the cache's own tables were told while questions were on their way (local
    // updates after the console's commands, the service's notices): an answer asked for
    // before is swapped in with them applied again, so that it does not undo them.
    struct LocalChange {
        enum Kind { HostAdded, HostDeleted, HostNoticed, MemberAdded, MemberRemoved, GroupChanged, MembersDropped };
        Kind kind;
        uint32_t group = 0;
        std::u16string host;
    };
    // A member list as the service sent it: its ids, and the records that came with it (the
    // default group's), made off the lock, table entries and all.
    struct FetchedList {
        std::vector<std::u16string> ids;
        std::map<std::u16string, HostRecordPtr> records;
    };

    // Without m_lock: ask(fetch) once for every caller that wants the same key at once (a
    // null table: for this caller alone). ask sends without the lock and swaps its answer in
    // under it. *shared, when given, is the question's state after its end (its host record).
    template <class Key>
    RESULT64 AskOnce(std::map<Key, FetchPtr>* table, const Key& key, const std::function<RESULT64(Fetch&)>& ask,
                     FetchPtr* shared = nullptr);
    // Under m_lock.
    void NoteChange(LocalChange::Kind kind, uint32_t group, const std::u16string& host);
    // Under m_lock: whether the computer was noticed, or added or deleted, since change number
    // since (m_changedHosts).
    void ChangedSince(const std::u16string& hostId, uint64_t since, bool* noticed, bool* addedOrDeleted) const;
    void ForChangesSince(uint64_t since, const std::function<void(const LocalChange&)>& use) const;
    // The changes of membership since a question was asked, indexed once for its answer
    // (under m_lock, and used under it: positions are into m_changes). By computer: where it
    // was added and deleted; by group: where its members were added or removed, and whether
    // its list was dropped. Notices are not in it (m_changedHosts tells them). An answer of
    // many lists applies to each only what touches it.
    struct ChangeIndex {
        struct Host {
            bool added = false;
            std::vector<size_t> changes;  // HostAdded and HostDeleted, in order
        };
        std::unordered_map<std::u16string, Host> hosts;
        std::vector<const std::u16string*> added;  // computers with a HostAdded, once each
        std::unordered_map<uint32_t, std::vector<size_t>> members;  // MemberAdded/MemberRemoved
        std::unordered_set<uint32_t> dropped;
        bool hostChanges = false;  // any HostAdded or HostDeleted
        bool empty = true;
    };
    ChangeIndex IndexChangesSince(uint64_t since);
    // Under m_lock: keeps a fetched list (and its records) with the changes since it was
    // asked applied; false when the group's list is no longer the group's (a rule now). The
    // record of a computer added or deleted meanwhile is not kept. stale, when given, has an
    // element for each record (in the records' order), set for the records of computers
    // noticed meanwhile: the caller marks them stale once the lock is released. What the
    // tables held before is left in list, to be freed off the lock.
    bool KeepList(uint32_t groupId, FetchedList& list, uint64_t since, const ChangeIndex& changes,
                  std::vector<char>* stale = nullptr);
    // Under m_lock: the list's ids with the changes of the index that touch it applied in
    // their order, each computer by its own changes.
    void ApplyMembership(uint32_t groupId, bool isDefault, std::vector<std::u16string>& ids,
                         const ChangeIndex& changes);
    // Under m_lock: keeps a fetched computer record unless the computer was deleted or added
    // again meanwhile; over a record held meanwhile only when replace. A notice of the
    // computer meanwhile marks it stale, for the refresh to read it again.
    void KeepHost(const std::u16string& hostId, const HostRecordPtr& record, uint64_t since, bool replace);

    // The service's answers, parsed without m_lock (nothing is kept by these).
    RESULT64 ListGroupInNet(std::vector<_Group_Data>& groups);
    // The packed list (NODEMSG_LIST_GROUP_HOSTS_PACKED), or the JSON list from a service
    // that does not serve it.
    RESULT64 ListHostInGroup(uint32_t groupId, FetchedList& list);
    RESULT64 ListHostInGroupPacked(uint32_t groupId, FetchedList& list);
    RESULT64 ListHostInGroupJson(uint32_t groupId, FetchedList& list);
    // Without m_lock: the member lists of every plain group whose list is not held, in as
    // few requests as the service takes (NODEMSG_LIST_GROUPS_HOSTS_PACKED), each kept as
    // the group's own fetch keeps it. A group whose list the service refused in its answer is
    // left to its own fetch. *eachAlone when the service does not serve the form: each group
    // is then asked alone. Otherwise a failure of the question is the result, for every
    // reader of a plain group whose list is not held, until kPlainListsAskAgain has passed:
    // the next reader then asks again (never each group alone).
    RESULT64 ListPlainGroupsAtOnce(bool* eachAlone);
    // One question of that kind, for wanted[from, from + HOSTLISTS_MAX_GROUPS): 0 when the
    // next is to be sent, otherwise the failure (with its line written).
    RESULT64 AskPlainGroups(const std::vector<uint32_t>& wanted, size_t from, uint64_t epoch, uint64_t since);

    // Without m_lock: the group records held (asked once when none is); a group's member
    // list held when the group has one of its own (default and plain groups).
    RESULT64 EnsureGroups();
    RESULT64 EnsureMembers(uint32_t groupId);
    // Under m_lock, asking nothing: the group's member ids (ids points into the table, valid
    // while the lock is held, or to matched for a rule group); kListNotHeld when the group's
    // own list is not held.
    RESULT64 HeldMembers(uint32_t groupId, std::vector<std::u16string>& matched,
                         const std::vector<std::u16string>** ids);
    RESULT64 CountGroupHosts(uint32_t groupId, uint32_t* hostCount, uint32_t* normalCount);
    // Without m_lock: use(ids) under m_lock with the group's member ids, the list asked for
    // first when not held and, withRecords, the members' records not held read first (each
    // as GetHostInfo reads it). A group listed as having no more members is an empty group,
    // not a fault.
    RESULT64 UseGroupMembers(uint32_t groupId, bool withRecords,
                             const std::function<void(const std::vector<std::u16string>&)>& use);
    // Under m_lock: use(record) with the table's own record of each id in order. False when
    // an id has no record held (that id is left out).
    bool ForEachHeldRecord(const std::vector<std::u16string>& ids,
                           const std::function<void(const HostRecordPtr&)>& use);
    // Under m_lock; host is the computer's record, null when it could not be read.
    bool IsHostInGroup(const std::u16string& hostId, const _Group_Data& group, const _HOST_INFO_DATA* host);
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
    // Without m_lock: marks the hosts ids[i] whose stale[i] is set, in one go.
    void MarkStaleHosts(const std::vector<std::u16string>& ids, const std::vector<char>& stale);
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
    // Questions on their way, by what they ask (the group records under key 0, the plain
    // groups' lists at once under key 0); an entry leaves when its question ended, or at a
    // login.
    std::map<std::u16string, FetchPtr> m_hostFetches;
    std::map<uint32_t, FetchPtr> m_memberFetches;
    std::map<uint32_t, FetchPtr> m_groupsFetch;
    std::map<uint32_t, FetchPtr> m_plainListsFetch;
    // The local change log, kept while any question is on its way: m_changes[0] is change
    // number m_changesBase.
    std::vector<LocalChange> m_changes;
    uint64_t m_changesBase = 0;
    // By computer, its last changes in that log (a change's number + 1; 0: none), kept as
    // they come: an answer asks each of its computers once whether it changed meanwhile.
    struct HostChangeMarks {
        uint64_t noticed = 0;
        uint64_t addedOrDeleted = 0;
    };
    std::unordered_map<std::u16string, HostChangeMarks> m_changedHosts;
    uint32_t m_questionsOut = 0;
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
    // The last failed question of several groups' lists (not one the service does not serve)
    // and when it ended: its result answers the readers of plain groups until
    // kPlainListsAskAgain has passed. 0: none. Under m_lock.
    RESULT64 m_plainListsFailure = 0;
    std::chrono::steady_clock::time_point m_plainListsFailedAt;
    ReapplyCounts m_reapplyCounts;  // under m_lock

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
