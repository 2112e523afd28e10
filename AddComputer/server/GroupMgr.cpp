/*
 * Keeps the computer groups in memory beside their database table and answers which computers
 * belong to each. A change is checked, written to the database and, once that write succeeds,
 * applied to the cached records, all under m_lock. A listing copies the group's record and the
 * store's write count under that lock, then reads rows without it. Packed lists are kept per group
 * under m_keptLock, stamped with the write count of their question, and a per-group build mutex
 * lets waiting questions share one build. Where both locks are held, m_lock is taken first; keep
 * that order, or two threads can deadlock.
 */
#include "server/GroupMgr.h"

#include "KstString.h"
#include "WinFormat.h"
#include "WriteLog.h"
#include "server/DataBase.h"
#include "server/ServerUtil.h"

using nodesrv::CopyField;
using nodesrv::FieldText;

CGroupMgr::CGroupMgr(std::shared_ptr<CDatabase> db) : m_db(std::move(db))
{
    // A failed load may have filled part of the list, so it is emptied rather than served
    // incomplete.
    if (m_db && m_db->LoadGroups(m_groups) != 0)
        m_groups.clear();
}

// The pointer goes straight into m_groups, so the caller must hold m_lock and drop the pointer
// once a group is added or erased, since either can move the records.
_Group_Data* CGroupMgr::Find(uint32_t groupId)
{
    for (auto& g : m_groups)
        if (g.id == groupId)
            return &g;
    return nullptr;
}

RESULT64 CGroupMgr::CheckGroupRules(const _Group_Data& group)
{
    if (group.type != 2 && group.type != 4 && group.type != 8 && group.type != 12)
        return HVK_RAISE_CODE(GROUP_E_BAD_TYPE);
    // Types 8 and 12 carry this bit, so both need a range, while 2 and 4 skip the check.
    if (group.type & 8) {
        std::u16string start = FieldText(group.StartIP, 18), end = FieldText(group.EndIP, 18);
        // Both texts are validated before they are compared as numbers. A start equal to the end
        // passes and describes a single address.
        if (!nodesrv::IsValidIPv4(start) || !nodesrv::IsValidIPv4(end) ||
            CDatabase::IpTextToNumber(start) > CDatabase::IpTextToNumber(end))
            return HVK_RAISE_CODE(GROUP_E_BAD_RANGE);
    }
    return 0;
}

// Works on a copy, so the caller's record stays untouched unless the insert succeeds.
RESULT64 CGroupMgr::AddGroup(_Group_Data& group)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    RESULT64 r = CheckGroupRules(group);
    if (r != 0)
        return r;
    std::u16string given = FieldText(group.Name, 128);
    std::u16string candidate = given;
    int counter = 0;
    // Each new candidate is compared with the whole cache again, because a suffixed name may be
    // taken too. With "Lab" and "Lab(1)" present, a new "Lab" becomes "Lab(2)".
    while (true) {
        bool taken = false;
        for (const auto& g : m_groups)
            if (FieldText(g.Name, 128) == candidate) {
                taken = true;
                break;
            }
        if (!taken)
            break;
        ++counter;
        std::u16string suffix;
        WinFormat(suffix, u"(%d)", counter);
        // The suffix goes on the given name, not on the last candidate, which would grow into
        // "Lab(1)(2)".
        candidate = given + suffix;
        // A given name of 60 units plus "(1)" makes 63 and is accepted; one of 61 makes 64 and is
        // refused.
        if (candidate.size() > 63)
            return HVK_RAISE_CODE(GROUP_E_NO_UNIQUE_NAME);
    }
    _Group_Data record = group;
    CopyField(record.Name, 128, candidate);
    r = m_db->AddGroup(record);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    // The cache and the caller take the record as the database call left it, including whatever
    // that call filled in.
    m_groups.push_back(record);
    group = record;
    return 0;
}

// Only the fields whose mask bits are set are taken from the caller: 1 name, 2 description, 4
// type, 8 address range, 0x10 OSType. They are merged into a copy, so a refused or failed change
// leaves the cached record as it was.
RESULT64 CGroupMgr::ModifyGroup(_Group_Data& group, uint32_t mask)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    _Group_Data* cached = Find(group.id);
    if (!cached)
        return HVK_RAISE_CODE(GROUP_E_MODIFY_NO_GROUP);
    _Group_Data copy = *cached;
    int kind = 0;
    if (mask & 1)
        std::copy(group.Name, group.Name + 128, copy.Name);
    if (mask & 2)
        std::copy(group.Describe, group.Describe + 512, copy.Describe);
    if (mask & 4) {
        // The default group holds every computer; a new type would take its members away.
        if (cached->type == 1 || cached->id == 0) {
            if (group.type != cached->type)
                return HVK_RAISE_CODE(GROUP_E_MODIFY_DEFAULT_TYPE);
        } else {
            // Tells the database whether the group crosses between stored members and a rule.
            // Going from 4 to 2 gives 1, from 2 to 8 gives 2, and from 4 to 12 stays 0 because
            // both are rules.
            if (group.type <= 2 && cached->type > 2)
                kind = 1;
            else if (group.type > 2 && cached->type <= 2)
                kind = 2;
            copy.type = group.type;
        }
    }
    if (mask & 8) {
        std::copy(group.StartIP, group.StartIP + 18, copy.StartIP);
        std::copy(group.EndIP, group.EndIP + 18, copy.EndIP);
    }
    if (mask & 0x10)
        copy.OSType = group.OSType;
    if (copy.type != 1) {
        RESULT64 r = CheckGroupRules(copy);
        if (r != 0)
            return r;
    }
    // The old record goes along with the new one, so the cache may be overwritten only after this
    // call.
    RESULT64 r = m_db->ModifyGroup(copy, kind, *cached);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    *cached = copy;
    // The caller gets the complete merged record back, including fields its mask did not name.
    group = copy;
    return 0;
}

RESULT64 CGroupMgr::DeleteGroup(uint32_t groupId)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    _Group_Data* cached = Find(groupId);
    // An unknown group counts as already deleted, so repeating a delete succeeds.
    if (!cached)
        return 0;
    if (cached->type == 1 || cached->id == 0)
        return HVK_RAISE_CODE(GROUP_E_DELETE_DEFAULT);
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    RESULT64 r = m_db->DeleteGroup(groupId);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        if (it->id == groupId) {
            // Erasing invalidates the iterator and the cached pointer, so the loop must end here.
            m_groups.erase(it);
            break;
        }
    std::lock_guard<std::mutex> kept(m_keptLock);
    m_kept.erase(groupId);
    return 0;
}

// Only a group of type exactly 2 takes members by hand; the other types derive theirs. Memberships
// live in the database alone, so no cached record changes.
RESULT64 CGroupMgr::AddMember(const std::u16string& hostId, uint32_t groupId)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    _Group_Data* cached = Find(groupId);
    if (!cached || cached->type != 2)
        return HVK_RAISE_CODE(GROUP_E_ADDMEMBER_NOT_STATIC);
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    RESULT64 r = m_db->AddGroupMember(hostId, groupId);
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CGroupMgr::RemoveMember(const std::u16string& hostId, uint32_t groupId)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    _Group_Data* cached = Find(groupId);
    if (!cached || cached->type != 2)
        return HVK_RAISE_CODE(GROUP_E_REMOVEMEMBER_NOT_STATIC);
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    RESULT64 r = m_db->RemoveGroupMember(hostId, groupId);
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CGroupMgr::GetGroupsJson(JsonValue& array)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    array = JsonValue::array();
    for (const auto& g : m_groups) {
        JsonValue item = JsonValue::object();
        item["id"] = g.id;
        item["name"] = JsonFromWide(FieldText(g.Name, 128));
        item["Describe"] = JsonFromWide(FieldText(g.Describe, 512));
        item["type"] = g.type;
        if (g.type & 4)
            item["OSType"] = g.OSType;
        // A group of type 12 passes this test and the one above, so its item carries both OSType
        // and the range.
        if (g.type & 8) {
            item["StartIP"] = JsonFromWide(FieldText(g.StartIP, 18));
            item["EndIP"] = JsonFromWide(FieldText(g.EndIP, 18));
        }
        item["CreateTime"] = g.CreateTime;
        array.push_back(std::move(item));
    }
    return 0;
}

// Fails without touching the outputs when the group is unknown or there is no database, so callers
// may use m_db after a success.
RESULT64 CGroupMgr::Snapshot(uint32_t groupId, _Group_Data& group, uint64_t& writes)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    _Group_Data* cached = Find(groupId);
    if (!cached)
        return HVK_RAISE_CODE(GROUP_E_HOSTS_NO_GROUP);
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    group = *cached;
    // Every change of a group writes the store under this lock: the count read here belongs
    // to this record.
    writes = m_db->WriteCount();
    return 0;
}

// Expects a record from the cache and a database already checked by the caller. Bit 1 selects host
// records, bit 2 the stored member ids, and the remaining types 4, 8 and 12 are evaluated as
// rules.
RESULT64 CGroupMgr::ReadGroupHosts(const _Group_Data& group, JsonValue& array)
{
    RESULT64 r;
    if (group.type & 1)
        r = m_db->ListGroupHosts(group.id, array);
    else if (group.type & 2)
        r = m_db->ListGroupMemberIds(group.id, array);
    else
        r = m_db->ListRuleHosts(group, array);
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CGroupMgr::GetGroupHosts(uint32_t groupId, JsonValue& array)
{
    _Group_Data group{};
    uint64_t writes = 0;
    RESULT64 r = Snapshot(groupId, group, writes);
    return r ? r : ReadGroupHosts(group, array);
}

RESULT64 CGroupMgr::BuildPackedList(const _Group_Data& group, std::shared_ptr<const CPackedGroupList>& list)
{
    CHostListPacker packer;
    RESULT64 r;
    // The null callback means no translation of net states: the list carries them as stored.
    if (group.type & 1)
        r = m_db->PackGroupHosts(group.id, nullptr, packer);
    else if (group.type & 2)
        r = m_db->PackGroupMemberIds(group.id, packer);
    else
        r = m_db->PackRuleHosts(group, packer);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    auto made = std::make_shared<CPackedGroupList>();
    if (!made->Take(packer.Finish()))
        return HVK_RAISE(KIND_FAILED);
    // The caller's pointer is set only once the packed data has been accepted, so a failure leaves
    // it unchanged.
    list = std::move(made);
    return 0;
}

// A list kept at count 7 serves a question that read 5 or 7, but not one that read 8.
bool CGroupMgr::TakeKept(uint32_t groupId, uint64_t writes, std::shared_ptr<const CPackedGroupList>& list)
{
    std::lock_guard<std::mutex> guard(m_keptLock);
    auto it = m_kept.find(groupId);
    // A list built at a later count than the asker's holds every write the asker could know of.
    if (it == m_kept.end() || !it->second.built || it->second.writes < writes)
        return false;
    list = it->second.list;
    return true;
}

void CGroupMgr::SetListStepWatcher(ListStepWatcher watcher)
{
    auto set = watcher ? std::make_shared<const ListStepWatcher>(std::move(watcher)) : nullptr;
    std::lock_guard<std::mutex> guard(m_keptLock);
    m_watcher = std::move(set);
}

// The watcher is copied under the lock and called outside it, so one that blocks does not stall
// other questions, and one replaced meanwhile stays alive until its call returns.
void CGroupMgr::Watch(uint32_t groupId, ListStep step, uint64_t writes)
{
    std::shared_ptr<const ListStepWatcher> watcher;
    {
        std::lock_guard<std::mutex> guard(m_keptLock);
        watcher = m_watcher;
    }
    if (watcher)
        (*watcher)(groupId, step, writes);
}

// Looks for a kept list twice, before and after waiting for the build mutex. If A and B both ask
// at count 5, A builds and B takes A's list; C, asking at 6, finds that list too old and builds
// its own.
RESULT64 CGroupMgr::PackedGroupHosts(uint32_t groupId, std::shared_ptr<const CPackedGroupList>& list)
{
    list.reset();
    _Group_Data group{};
    uint64_t writes = 0;
    RESULT64 r = Snapshot(groupId, group, writes);
    if (r != 0)
        return r;
    Watch(groupId, ListStep::Snapshot, writes);
    if (TakeKept(groupId, writes, list))
        return 0;
    std::shared_ptr<std::mutex> building;
    {
        std::lock_guard<std::mutex> guard(m_keptLock);
        KeptList& kept = m_kept[groupId];
        if (!kept.building)
            kept.building = std::make_shared<std::mutex>();
        // The shared pointer keeps the mutex alive for its holders even if DeleteGroup erases the
        // map entry meanwhile.
        building = kept.building;
    }
    // One question of a group builds; the others wait here and take what it built when it
    // was built at their count or later.
    Watch(groupId, ListStep::Waiting, writes);
    std::lock_guard<std::mutex> one(*building);
    if (TakeKept(groupId, writes, list))
        return 0;
    // The count was read before these rows, so a write that ends during the build can only make
    // the list newer than its stamp, never older.
    r = BuildPackedList(group, list);
    Watch(groupId, ListStep::Built, writes);
    {
        std::lock_guard<std::mutex> guard(m_keptLock);
        // Looked up afresh, since m_keptLock was released during the build and the entry may have
        // been erased.
        KeptList& kept = m_kept[groupId];
        // A list built at an older count than the kept one is not kept, nor is a failed
        // build (a store held by another writer): the next question tries again.
        if (r == 0 && (!kept.built || kept.writes <= writes)) {
            kept.built = true;
            kept.writes = writes;
            kept.list = list;
        }
    }
    return r;
}

void CGroupMgr::KeepPackedList(uint32_t groupId)
{
    {
        // A store without that group (or none at all) has nothing to build: no failure to log.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_db || !Find(groupId))
            return;
    }
    std::shared_ptr<const CPackedGroupList> list;
    // The result is dropped on purpose: after a failure nothing is kept, and the next question
    // builds the list itself.
    PackedGroupHosts(groupId, list);
}

// The default group counts in all but in neither other figure: types 1, 2, 2 and 12 give 4, 2 and
// 1.
uint32_t CGroupMgr::CountGroups(uint32_t& all, uint32_t& plain, uint32_t& rule)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    all = static_cast<uint32_t>(m_groups.size());
    plain = 0;
    rule = 0;
    for (const auto& g : m_groups) {
        if (g.type & 2)
            ++plain;
        else if (g.type & 12)
            ++rule;
    }
    return all;
}

// Copies the records under the lock and reads each group's rows outside it. The default group is
// left out, a group whose listing fails is passed over, and the answer is 0 when nothing was
// counted.
uint32_t CGroupMgr::GetLargestGroupSize()
{
    std::vector<_Group_Data> groups;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_db)
            return 0;
        groups = m_groups;
    }
    uint32_t largest = 0;
    for (const auto& g : groups) {
        if (g.type == 1)
            continue;
        JsonValue array;
        if (ReadGroupHosts(g, array) == 0 && array.is_array() && array.size() > largest)
            largest = static_cast<uint32_t>(array.size());
    }
    return largest;
}
