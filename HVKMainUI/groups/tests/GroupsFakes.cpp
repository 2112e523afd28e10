/*
 * Answers the host manager and task interfaces from in-memory records, so that the windows can be
 * tested without either service. A test fills the maps of groups, members, hosts and tasks, the
 * code under test calls the interface, and the calls that matter are logged as text for the test
 * to count. One mutex in each fake guards its records, log and open enumerations, because calls
 * may come from other threads. Enumerations keep a position under a handle until it is closed,
 * which lets tests look for handles left open. BoundFakes puts both fakes into the shared UI
 * object and takes them out again at the end.
 */
#include "GroupsFakes.h"

#include <algorithm>
#include <cstring>

#include "TextBuffers.h"
#include "UIPublic.h"

namespace groupstest {

namespace {

// A null text becomes an empty string, so a call made without a user or password can still be
// logged.
std::string Utf8(const char16_t* text) { return text ? QString::fromUtf16(text).toStdString() : std::string(); }

// Holds its own copy of the records, so the list stays valid after the fake's lock is released and
// its groups change.
class GroupList : public IGroupInfos {
public:
    explicit GroupList(std::vector<_Group_Data> groups) : m_groups(std::move(groups)) {}
    uint32_t GetCount() override { return static_cast<uint32_t>(m_groups.size()); }
    // An empty list is a null pointer together with a count of 0, so readers must go by the count.
    const _Group_Data* GetGroups() override { return m_groups.empty() ? nullptr : m_groups.data(); }

private:
    std::vector<_Group_Data> m_groups;
};

// Owns the memory text and the processor records; the pointers it returns are good only as long as
// the object lives.
class Hardware : public IHostHD {
public:
    Hardware(const QString& memory, const std::vector<std::pair<QString, uint32_t>>& cpus)
        : m_memory(memory.toStdU16String())
    {
        for (const auto& [name, count] : cpus) {
            _CPU_INFO_DATA cpu;
            std::memset(&cpu, 0, sizeof cpu);
            CopyToField(cpu.Name, name);
            cpu.Count = count;
            m_cpus.push_back(cpu);
        }
    }
    const char16_t* GetMemorySize() override { return m_memory.c_str(); }
    uint32_t GetCPUCount() override { return static_cast<uint32_t>(m_cpus.size()); }
    const _CPU_INFO_DATA* GetCPUs() override { return m_cpus.empty() ? nullptr : m_cpus.data(); }

private:
    std::u16string m_memory;
    std::vector<_CPU_INFO_DATA> m_cpus;
};

}  // namespace

_Group_Data Group(uint32_t id, uint32_t type, const QString& name)
{
    _Group_Data record;
    // Zeroed first so that the fields not set here read as 0, among them the counts that
    // GetGroupInfo fills in later.
    std::memset(&record, 0, sizeof record);
    record.id = id;
    record.type = type;
    CopyToField(record.Name, name);
    return record;
}

_HOST_INFO_DATA Host(const QString& id, const QString& name, const QString& ip, uint32_t netstate)
{
    _HOST_INFO_DATA record;
    std::memset(&record, 0, sizeof record);
    CopyToField(record.HOSTID, id);
    CopyToField(record.ComputerName, name);
    CopyToField(record.IP, ip);
    // The same port goes into each record, even for a computer that AddHost was given with a port
    // of its own.
    record.inputport = HOST_DEFAULT_AGENT_PORT;
    record.netstate = netstate;
    record.OSVersion = 7;
    return record;
}

// Fields not set here stay 0. That includes the task type, which GetTaskInfo passes on, so a test
// that needs a type has to set it on the record.
_tagHVK_TASK_STATUS TaskOnPc(const QString& taskId, const QString& hostId, const QString& name, uint32_t status,
                             uint32_t lastResult, uint32_t flags)
{
    _tagHVK_TASK_STATUS record;
    std::memset(&record, 0, sizeof record);
    CopyToField(record.TaskID.id, taskId);
    CopyToField(record.PCID.id, hostId);
    CopyToField(record.szTaskName, name);
    record.u32Status = status;
    record.u32LastResult = lastResult;
    record.u32Flags = flags;
    return record;
}

int CountOf(const std::vector<std::string>& calls, const std::string& call)
{
    // Compares whole entries: "FindFirstGroupHost 3" does not count a call for group 30.
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// ---- FakeNodeMgr ----

void FakeNodeMgr::With(const std::function<void(FakeNodeMgr&)>& change)
{
    // The change runs with the lock held. It may edit the fields directly but must not call
    // methods such as Calls or OpenHandles, which would lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> guard(lock);
    change(*this);
}

std::vector<std::string> FakeNodeMgr::Calls()
{
    std::lock_guard<std::mutex> guard(lock);
    return m_calls;
}

void FakeNodeMgr::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    m_calls.clear();
}

// Counts group enumerations and computer listings together. A listing that failed or reached its
// end still counts until FindClose.
int FakeNodeMgr::OpenHandles()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(m_open.size());
}

void FakeNodeMgr::HoldListings()
{
    std::lock_guard<std::mutex> guard(lock);
    m_hold = true;
}

void FakeNodeMgr::ReleaseListings()
{
    std::lock_guard<std::mutex> guard(lock);
    m_hold = false;
    // Wakes all waiting listings, since several threads may be held at once; each checks the flag
    // again under the lock.
    m_changed.notify_all();
}

// The caller must already hold the lock. The key is a host id, or for AddHost the target text
// exactly as it was passed; 0 means that no failure was set.
RESULT64 FakeNodeMgr::FailureLocked(const QString& key)
{
    const auto it = failures.find(key);
    return it == failures.end() ? 0 : it.value();
}

RESULT64 FakeNodeMgr::AddHost(const char16_t* target, const char16_t* user, const char16_t* password,
                              char16_t* hostIdOut)
{
    std::lock_guard<std::mutex> guard(lock);
    // Logged before the outcome is decided, so refused calls are in the log too.
    RecordLocked("AddHost " + Utf8(target) + " " + Utf8(user) + " " + Utf8(password));
    const QString text = QString::fromUtf16(target);
    RESULT64 result = FailureLocked(text);
    if (result == 0) {
        // A failure set for this one target goes before the default result, and either of them,
        // when not 0, stops the call before anything is stored.
        result = addResultDefault;
    }
    if (result != 0) {
        return result;
    }
    // The number is raised here and read again for the address below: starting at 5, the id is H5
    // and the address ends in 6. The remainder by 250 keeps that last part within 0 to 249.
    const QString id = QStringLiteral("H%1").arg(nextHostNumber++);
    const int colon = text.lastIndexOf(u':');
    // Cuts off a typed port: "LAB-PC07:4698" gives the name "LAB-PC07". Without a colon the whole
    // text is the name.
    const QString name = colon < 0 ? text : text.left(colon);
    hosts.insert(id, Host(id, name.toUpper(), QStringLiteral("127.0.17.%1").arg(nextHostNumber % 250)));
    // Group 0 takes in each new computer.
    members[0] << id;
    // The caller's buffer must hold 40 characters. All are cleared and at most 39 copied, so the
    // id always ends with a zero.
    std::fill(hostIdOut, hostIdOut + 40, u'\0');
    CopyQStringToBuffer(id, hostIdOut, 39);
    return 0;
}

RESULT64 FakeNodeMgr::DeleteHost(NETHOSTID hostId)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = FieldText(hostId.id);
    RecordLocked("DeleteHost " + id.toStdString());
    if (const RESULT64 result = FailureLocked(id)) {
        return result;
    }
    hosts.remove(id);
    // The id has to leave the groups as well, or listings would go on returning a computer whose
    // GetHostInfo fails.
    for (auto& [group, list] : members) {
        list.removeAll(id);
    }
    return 0;
}

RESULT64 FakeNodeMgr::AddGroupMember(const char16_t* hostId, uint32_t* groupId)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    RecordLocked("AddGroupMember " + id.toStdString() + " " + std::to_string(*groupId));
    if (const RESULT64 result = FailureLocked(id)) {
        return result;
    }
    // Adding a member twice keeps one entry and still succeeds. The index operator creates the
    // member list when the group has none yet.
    if (!members[*groupId].contains(id)) {
        members[*groupId] << id;
    }
    return 0;
}

RESULT64 FakeNodeMgr::RemoveGroupMember(const char16_t* hostId, uint32_t* groupId)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    RecordLocked("RemoveGroupMember " + id.toStdString() + " " + std::to_string(*groupId));
    if (const RESULT64 result = FailureLocked(id)) {
        return result;
    }
    // Removing a computer that is not in the group changes nothing and succeeds.
    members[*groupId].removeAll(id);
    return 0;
}

RESULT64 FakeNodeMgr::NextGroupId(uint32_t* handle, uint32_t* groupId)
{
    std::lock_guard<std::mutex> guard(lock);
    // A handle of 0 starts a new enumeration; the new handle is written back and the caller passes
    // it in again for the next group.
    if (*handle == 0) {
        *handle = m_nextHandle++;
        m_open[*handle] = Listing{};
        ++handlesMade;
    }
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kFailed;
    }
    auto group = groups.begin();
    // Steps from the start to the stored position, limited to the number of groups so that the
    // iterator can't pass the end. With 4 groups the fifth call has position 4, reaches the end
    // and reports "no more"; groups deleted in between are covered as well.
    std::advance(group, std::min(static_cast<size_t>(it->second.position), groups.size()));
    if (group == groups.end()) {
        return kNoMore;
    }
    ++it->second.position;
    *groupId = group->first;
    return 0;
}

RESULT64 FakeNodeMgr::GetGroupInfo(uint32_t groupId, _Group_Data* record)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto it = groups.find(groupId);
    if (it == groups.end()) {
        return kFailed;
    }
    *record = it->second;
    // Both counts are worked out from the members at each call, replacing whatever the stored
    // record holds. A member without a host record adds to hostCount but not to normalCount.
    record->hostCount = static_cast<uint32_t>(members[groupId].size());
    record->normalCount = 0;
    for (const QString& id : members[groupId]) {
        if (hosts.contains(id) && hosts[id].netstate == 0) {
            ++record->normalCount;
        }
    }
    return 0;
}

RESULT64 FakeNodeMgr::DeleteGroup(uint32_t groupId)
{
    std::lock_guard<std::mutex> guard(lock);
    RecordLocked("DeleteGroup " + std::to_string(groupId));
    // Only the group and its member list go; the computers keep their records and other groups. An
    // unknown id succeeds too.
    groups.erase(groupId);
    members.erase(groupId);
    return 0;
}

RESULT64 FakeNodeMgr::GetHostGroups(const char16_t* hostId, IGroupInfos** list)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    RecordLocked("GetHostGroups " + id.toStdString());
    std::vector<_Group_Data> found;
    for (const auto& [groupId, ids] : members) {
        // Needs both the membership and a group record, so member lists without a group are passed
        // over. The records are handed out as stored, without the counts that GetGroupInfo works
        // out.
        if (ids.contains(id) && groups.count(groupId)) {
            found.push_back(groups[groupId]);
        }
    }
    *list = new GroupList(found);
    return 0;
}

RESULT64 FakeNodeMgr::FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle)
{
    // A unique_lock, because the wait below has to release the mutex and the last step must unlock
    // it early.
    std::unique_lock<std::mutex> guard(lock);
    RecordLocked("FindFirstGroupHost " + std::to_string(groupId));
    // Raised before the wait, so it already includes a listing that is being held.
    ++listingsEntered;
    m_changed.wait(guard, [this] { return !m_hold; });
    Listing listing;
    // A copy taken after the hold ends: changes made while the listing was held are seen, later
    // ones are not.
    listing.ids = members[groupId];
    const auto failing = failingListings.find(groupId);
    if (failing != failingListings.end()) {
        listing.failAt = failing->second;
        // The failure is used up by this listing, so the next listing of the group works again.
        failingListings.erase(failing);
    }
    *handle = m_nextHandle++;
    ++handlesMade;
    // As the facade: an empty group's handle is closed before it is handed out.
    if (listing.ids.isEmpty() && listing.failAt < 0) {
        return kNoMore;
    }
    m_open[*handle] = listing;
    // FindNextGroupHost locks the same mutex, so keeping it here would block this thread for good.
    guard.unlock();
    return FindNextGroupHost(*handle, hostIdOut);
}

RESULT64 FakeNodeMgr::FindNextGroupHost(uint32_t handle, char16_t* hostIdOut)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(handle);
    if (it == m_open.end()) {
        return kFailed;
    }
    Listing& listing = it->second;
    // Tested before the end of the list, so a failure can also be placed after the last computer.
    // The position does not move, so further calls on this handle fail as well; the handle stays
    // open until it is closed.
    if (listing.position == listing.failAt) {
        return kFailed;
    }
    if (listing.position >= listing.ids.size()) {
        return kNoMore;
    }
    std::fill(hostIdOut, hostIdOut + 40, u'\0');
    CopyQStringToBuffer(listing.ids[listing.position++], hostIdOut, 39);
    return 0;
}

RESULT64 FakeNodeMgr::GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    // An id in unreadableHosts fails here even though listings still return it.
    if (!hosts.contains(id) || unreadableHosts.contains(id)) {
        return kFailed;
    }
    *record = hosts[id];
    return 0;
}

RESULT64 FakeNodeMgr::GetHostHardware(const char16_t* hostId, IHostHD** result)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    if (!hardware.contains(id)) {
        return kFailed;
    }
    *result = new Hardware(hardware[id].first, hardware[id].second);
    return 0;
}

RESULT64 FakeNodeMgr::SetHostAccount(const char16_t* hostId, const char16_t* user, const char16_t* password)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    RecordLocked("SetHostAccount " + id.toStdString() + " " + Utf8(user) + " " + Utf8(password));
    // The account is only logged, not stored; the answer is 0 unless a failure was set for this
    // computer.
    return FailureLocked(id);
}

RESULT64 FakeNodeMgr::FindClose(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(lock);
    // Serves group enumerations and computer listings alike. Closing a handle twice reports a
    // failure.
    return m_open.erase(handle) != 0 ? 0 : kFailed;
}

// ---- FakeTask ----

std::vector<std::string> FakeTask::Calls()
{
    std::lock_guard<std::mutex> guard(lock);
    return m_calls;
}

void FakeTask::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    m_calls.clear();
}

RESULT64 FakeTask::GetFirstTasks(_tagHVK_TASK_BASE*, uint32_t* count, uint64_t* handle)
{
    *count = 0;
    *handle = 0;
    // The general task list is always empty: no records, no handle, and the end is reported at the
    // first call.
    return MakeResult(0x7f9, KIND_NO_MORE);
}

RESULT64 FakeTask::GetNextTasks(uint64_t, _tagHVK_TASK_BASE*, uint32_t* count)
{
    *count = 0;
    return MakeResult(0x7f9, KIND_NO_MORE);
}

RESULT64 FakeTask::GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = FieldText(taskID.id);
    for (const auto& list : tasksOnPc) {
        for (const _tagHVK_TASK_STATUS& task : list) {
            if (FieldText(task.TaskID.id) == id) {
                // Uses the first record with this task id on any computer and fills only id, name
                // and type; the rest reads as 0.
                std::memset(pTaskInfo, 0, sizeof *pTaskInfo);
                CopyToField(pTaskInfo->TaskID, id);
                std::memcpy(pTaskInfo->szTaskName, task.szTaskName, sizeof task.szTaskName);
                pTaskInfo->u32Type = task.u32Type;
                return 0;
            }
        }
    }
    return MakeResult(0x7fa, KIND_TASK_NOT_FOUND);
}

RESULT64 FakeTask::GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = FieldText(taskID.id);
    m_calls.push_back("GetTaskDetail " + id.toStdString());
    if (!details.contains(id)) {
        return MakeResult(0x7fb, KIND_TASK_NOT_FOUND);
    }
    const QString& text = details[id];
    // Size in bytes, with two for each character and the closing zero: a text of 10 characters
    // needs 22.
    const uint32_t needed = static_cast<uint32_t>((text.size() + 1) * 2);
    // Supports asking twice: a null or short buffer gets the needed size back in bytes, and the
    // second call with that size gets the text.
    if (!pTask || *bytes < needed) {
        *bytes = needed;
        return MakeResult(0x7fc, KIND_BUFFER_TOO_SMALL);
    }
    std::memcpy(pTask, text.utf16(), needed);
    *bytes = needed;
    // Notes the address and size of the buffer that was filled, so a test can look at what the
    // caller does with it afterwards.
    detailBuffers.emplace_back(pTask, needed);
    return 0;
}

RESULT64 FakeTask::EnableTask(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count, bool enable)
{
    std::lock_guard<std::mutex> guard(lock);
    RESULT64 result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QString pc = FieldText(pcs[i].id);
        m_calls.push_back(std::string(enable ? "EnableTask " : "DisableTask ") + FieldText(taskID.id).toStdString() +
                          " " + pc.toStdString());
        if (failures.contains(pc)) {
            // A computer that fails is skipped while the others are still switched. The last
            // failure becomes the result, and a later success does not clear it.
            result = failures[pc];
            continue;
        }
        for (_tagHVK_TASK_STATUS& task : tasksOnPc[pc]) {
            if (FieldText(task.TaskID.id) == FieldText(taskID.id)) {
                // Changes the disabled bit alone and leaves the task's other flags as they were.
                task.u32Flags = enable ? (task.u32Flags & ~TASKFLAG_DISABLED) : (task.u32Flags | TASKFLAG_DISABLED);
            }
        }
    }
    return result;
}

RESULT64 FakeTask::Deploy(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    std::string call = "Deploy " + FieldText(taskID.id).toStdString();
    for (uint32_t i = 0; i < count; ++i) {
        // One entry for the whole call, such as "Deploy T1 H1,H2", unlike UnDeploy, which logs
        // each computer separately.
        call += (i == 0 ? " " : ",") + FieldText(pcs[i].id).toStdString();
    }
    m_calls.push_back(call);
    return 0;
}

RESULT64 FakeTask::UnDeploy(const NETHOSTID* taskID, const NETHOSTID* pcs, uint32_t count, bool removeImages)
{
    std::lock_guard<std::mutex> guard(lock);
    RESULT64 result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QString pc = FieldText(pcs[i].id);
        // A null task id is logged as "*", giving for example "UnDeploy * H1 keep".
        m_calls.push_back("UnDeploy " + (taskID ? FieldText(taskID->id).toStdString() : std::string("*")) + " " +
                          pc.toStdString() + (removeImages ? " images" : " keep"));
        result = failures.contains(pc) ? failures[pc] : 0;
    }
    return result;
}

RESULT64 FakeTask::GetFisrtTasksOnPC(const _tagTaskStausFilter* filter, _tagHVK_TASK_STATUS* tasks, uint32_t* count,
                                     uint64_t* handle)
{
    {
        // The inner block ends the lock before GetNextTasksOnPC takes it again for the first page.
        std::lock_guard<std::mutex> guard(lock);
        // A null filter or an empty field does not restrict the search, so an empty computer id
        // collects the tasks of all computers.
        const QString pc = filter ? FieldText(filter->PCID.id) : QString();
        const QString task = filter ? FieldText(filter->TaskID.id) : QString();
        m_calls.push_back("GetFisrtTasksOnPC " + pc.toStdString());
        std::vector<_tagHVK_TASK_STATUS> found;
        for (auto it = tasksOnPc.begin(); it != tasksOnPc.end(); ++it) {
            if (!pc.isEmpty() && it.key() != pc) {
                continue;
            }
            for (const _tagHVK_TASK_STATUS& record : it.value()) {
                if (task.isEmpty() || FieldText(record.TaskID.id) == task) {
                    found.push_back(record);
                }
            }
        }
        *handle = ++m_nextHandle;
        // The matches are kept as copies, so the pages stay consistent even if a task is switched
        // while they are being read.
        m_open[*handle] = {found, 0};
    }
    return GetNextTasksOnPC(*handle, tasks, count);
}

RESULT64 FakeTask::GetNextTasksOnPC(uint64_t handle, _tagHVK_TASK_STATUS* tasks, uint32_t* count)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(handle);
    if (it == m_open.end()) {
        *count = 0;
        return MakeResult(0x7fd, KIND_FAILED);
    }
    uint32_t written = 0;
    auto& [list, position] = it->second;
    // The count is the room in the caller's array on entry and the number written on return.
    while (written < *count && position < list.size()) {
        tasks[written++] = list[position++];
    }
    // Worked out before the count is overwritten. A page that is not full marks the end: 5 records
    // read 2 at a time give 2, 2, then 1 with "no more", while 4 records need a third, empty page.
    const bool shortPage = written < *count;
    *count = written;
    return shortPage ? MakeResult(0x7fe, KIND_NO_MORE) : 0;
}

RESULT64 FakeTask::EndGetTasksOnPC(uint64_t handle)
{
    std::lock_guard<std::mutex> guard(lock);
    // Unlike FindClose, this also succeeds for a handle that is unknown or already closed.
    m_open.erase(handle);
    return 0;
}

// ---- BoundFakes ----

BoundFakes::BoundFakes(bool withNodeMgr, bool withTask)
    : nodeMgr(*new FakeNodeMgr()), task(*new FakeTask()), shared(CUIPublic::GetInstance()), m_nodeMgr(&nodeMgr),
      m_task(&task)
{
    shared->InitOsNames();
    // An interface that was switched off is bound as null, but its fake still exists, so a test
    // can use the member either way.
    shared->BindForTests(withNodeMgr ? m_nodeMgr : nullptr, withTask ? m_task : nullptr);
}

BoundFakes::~BoundFakes()
{
    // Unbinds first, so that the shared object no longer points at the fakes when they are
    // released. The object from GetInstance and both fakes are given back through Release, not
    // delete.
    shared->BindForTests(nullptr, nullptr);
    shared->Release();
    m_nodeMgr->Release();
    m_task->Release();
}

}  // namespace groupstest
