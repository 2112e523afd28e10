// The console service's manager of computer groups: the cached group list, the naming
// and kind rules, and which computers belong to a group. Every change runs under the
// manager's own lock, so consoles that change groups at the same time see one order of
// changes and the cache always matches the table. A listing holds the lock only to copy
// the group's record: its rows are read outside it, so a long listing never holds up
// another console's group operations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "HostListPack.h"
#include "Json.h"
#include "OVObject.h"
#include "interfaces/IUINodeMgr.h"
#include "server/PackedGroupList.h"

class CDatabase;

constexpr RESULT64 GROUP_E_NO_UNIQUE_NAME = 0x38006A;
constexpr RESULT64 GROUP_E_MODIFY_NO_GROUP = 0x500076;
constexpr RESULT64 GROUP_E_DELETE_DEFAULT = 0x840078;
constexpr RESULT64 GROUP_E_ADDMEMBER_NOT_STATIC = 0xB70012;
constexpr RESULT64 GROUP_E_REMOVEMEMBER_NOT_STATIC = 0xA10012;
constexpr RESULT64 GROUP_E_HOSTS_NO_GROUP = 0xED0026;
// The default group keeps its type.
constexpr RESULT64 GROUP_E_MODIFY_DEFAULT_TYPE = 0x570078;
// A type other than 2, 4, 8 or 12, or a rule without a valid range.
constexpr RESULT64 GROUP_E_BAD_TYPE = 0x590002;
constexpr RESULT64 GROUP_E_BAD_RANGE = 0x5a0002;

class CGroupMgr : public virtual IOVObject {
public:
    explicit CGroupMgr(std::shared_ptr<CDatabase> db);

    RESULT64 AddGroup(_Group_Data& group);
    RESULT64 ModifyGroup(_Group_Data& group, uint32_t mask);
    RESULT64 DeleteGroup(uint32_t groupId);
    RESULT64 AddMember(const std::u16string& hostId, uint32_t groupId);
    RESULT64 RemoveMember(const std::u16string& hostId, uint32_t groupId);
    RESULT64 GetGroupsJson(JsonValue& array);
    RESULT64 GetGroupHosts(uint32_t groupId, JsonValue& array);
    // The same members in the packed form (HostListPack.h), with the same result codes, net
    // states as stored. The last list built of each group is kept with the store's write
    // count it was built at and handed out again while that count stays; otherwise one
    // question builds it anew while the others of that group wait for it and take it. A
    // build that failed is not kept: the next question builds again.
    RESULT64 PackedGroupHosts(uint32_t groupId, std::shared_ptr<const CPackedGroupList>& list);
    // Builds and keeps the group's packed list as a question would, so that the first
    // console after a start finds it kept; a question that comes meanwhile waits for it.
    void KeepPackedList(uint32_t groupId);
    // The steps of a packed-list question that decide whether it takes a kept list, waits for
    // another question's build or builds itself. Snapshot: the group's record and the write
    // count are read, no kept list looked at yet. Waiting: no kept list built at that count
    // or later; the question is about to wait for the group's build lock. Built: the question
    // holds that lock and has built its list (or failed to), not kept yet.
    enum class ListStep { Snapshot, Waiting, Built };
    using ListStepWatcher = std::function<void(uint32_t groupId, ListStep step, uint64_t writes)>;
    // A watcher called on the asking thread at each step with the question's write count; it
    // may block to hold the question there (at Built it holds the group's build lock, and no
    // other lock). The service sets none: it lets a caller order concurrent questions.
    // An empty watcher removes it.
    void SetListStepWatcher(ListStepWatcher watcher);
    uint32_t CountGroups(uint32_t& all, uint32_t& plain, uint32_t& rule);
    uint32_t GetLargestGroupSize();

    // The type and range rules of a group that a console creates or changes into: the
    // type is 2, 4, 8 or 12; a range rule has two valid addresses, start not above end.
    static RESULT64 CheckGroupRules(const _Group_Data& group);

private:
    // A kept packed list: the write count it was built at, and the list.
    struct KeptList {
        bool built = false;
        uint64_t writes = 0;
        std::shared_ptr<const CPackedGroupList> list;
        std::shared_ptr<std::mutex> building;  // held by the one question that builds it
    };

    _Group_Data* Find(uint32_t groupId);
    // The group's record and the store's write count, read together under the lock.
    RESULT64 Snapshot(uint32_t groupId, _Group_Data& group, uint64_t& writes);
    // The rows of the group (outside the lock).
    RESULT64 ReadGroupHosts(const _Group_Data& group, JsonValue& array);
    RESULT64 BuildPackedList(const _Group_Data& group, std::shared_ptr<const CPackedGroupList>& list);
    // The kept list when it was built at writes or later; false otherwise.
    bool TakeKept(uint32_t groupId, uint64_t writes, std::shared_ptr<const CPackedGroupList>& list);
    void Watch(uint32_t groupId, ListStep step, uint64_t writes);

    std::shared_ptr<CDatabase> m_db;
    std::vector<_Group_Data> m_groups;
    std::recursive_mutex m_lock;
    std::mutex m_keptLock;  // the kept lists alone; never held while rows are read
    std::map<uint32_t, KeptList> m_kept;
    std::shared_ptr<const ListStepWatcher> m_watcher;  // under m_keptLock
};
