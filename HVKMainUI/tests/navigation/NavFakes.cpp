/*
 * Answers the navigation's host and task calls from lists in memory that a test fills, so that
 * results, delays and failures can be chosen and calls counted. A LAN listing notes its call,
 * passes a gate where a test can hold it, then opens an enumeration under a new handle and hands
 * out pages until a short one ends it. One mutex guards the call log, the hold flag and the open
 * handles, while the LAN lists are read without it and must be filled before a listing starts. A
 * binding object puts both fakes into the shared object and takes them out again.
 */
#include "NavFakes.h"

#include <chrono>
#include <cstring>

#include "TextBuffers.h"
#include "UIPublic.h"

namespace navtest {

namespace {

// In the LAN listings this arrives together with the last entries, so it marks the end and the
// entries that come with it still count.
constexpr RESULT64 kNoMore = MakeResult(0x7e2, KIND_NO_MORE);
constexpr RESULT64 kListFailed = MakeResult(0x7e3, KIND_FAILED);
constexpr RESULT64 kBadHandle = MakeResult(0x7e4, KIND_BAD_ARGUMENT);

// A list of names as the facade hands it out.
class Names : public INames {
public:
    explicit Names(QStringList names) : m_names(std::move(names))
    {
        // Converted once, up front: GetName hands out pointers into these strings, which stay
        // valid as long as the object because the vector is not touched again.
        for (const QString& name : m_names) {
            m_texts.push_back(name.toStdU16String());
        }
    }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_texts.size()); }
    const char16_t* GetName(uint32_t index) override
    {
        return index < m_texts.size() ? m_texts[index].c_str() : nullptr;
    }

private:
    QStringList m_names;
    std::vector<std::u16string> m_texts;
};

}  // namespace

_Group_Data GroupRecord(uint32_t id, uint32_t type, const QString& name, uint32_t normal, uint32_t hosts)
{
    _Group_Data record;
    // Cleared first, so that fields not set here, such as the description and the address range,
    // read as empty instead of holding stack garbage.
    std::memset(&record, 0, sizeof record);
    record.id = id;
    record.type = type;
    record.normalCount = normal;
    record.hostCount = hosts;
    CopyToField(record.Name, name);
    return record;
}

_Host_Net_Info NetHost(const QString& name, const QString& ip)
{
    _Host_Net_Info host;
    std::memset(&host, 0, sizeof host);
    CopyToField(host.Name, name);
    CopyToField(host.IP, ip);
    host.KVReleaseVersion = 13;
    CopyToField(host.KVVersion, QStringLiteral("13.0"));
    return host;
}

// ---- FakeNodeMgr ----

void FakeNodeMgr::HoldListings()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Stops only listings that have not yet passed the gate, so call it before the listing is
    // started.
    m_hold = true;
}

void FakeNodeMgr::ReleaseListings()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = false;
    m_changed.notify_all();
}

bool FakeNodeMgr::WaitEntered(int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The counter is never reset, so this returns at once after the first listing has entered; to
    // wait for a later one, compare listingsEntered. False means that the time ran out.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return listingsEntered.load() > 0; });
}

void FakeNodeMgr::Gate()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Counted and announced before waiting, so that WaitEntered returns while the listing is held.
    // The wait gives up the mutex, which lets ReleaseListings and other calls in.
    ++listingsEntered;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_hold; });
}

void FakeNodeMgr::Record(const std::string& call)
{
    // Takes the mutex itself. Methods that already hold it append to m_calls directly, since a
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(call);
}

std::vector<std::string> FakeNodeMgr::Calls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

int FakeNodeMgr::OpenHandles()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_open.size());
}

uint32_t FakeNodeMgr::Open(std::vector<_Host_Net_Info> hosts, std::vector<QString> names)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Handles count up from 0x100, clear of the 0 that NextGroupId reads as "not opened yet".
    const uint32_t handle = m_nextHandle++;
    m_open[handle] = Enumeration{std::move(hosts), std::move(names), 0};
    ++handlesMade;
    return handle;
}

RESULT64 FakeNodeMgr::FindFirstNetGroup(uint64_t* count, char16_t* names, uint32_t* handle)
{
    Record("FindFirstNetGroup");
    Gate();
    // A failure leaves the handle unwritten and opens nothing, so there is nothing to close.
    if (firstNetGroupResult != 0) {
        *count = 0;
        return firstNetGroupResult;
    }
    // As the facade: the handle is written before the first page, also over an empty list.
    *handle = Open({}, netGroups);
    return FindNextNetGroup(handle, count, names);
}

RESULT64 FakeNodeMgr::FindNextNetGroup(uint32_t* handle, uint64_t* count, char16_t* names)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kBadHandle;
    }
    // On entry count is the room in names, each a slot of 128 units. Clearing the page first keeps
    // every slot terminated, also the unused ones.
    std::memset(names, 0, *count * 128 * sizeof(char16_t));
    uint64_t written = 0;
    while (written < *count && it->second.position < it->second.names.size()) {
        CopyQStringToBuffer(it->second.names[it->second.position++], names + written * 128, 127);
        ++written;
    }
    // With room for 2, three names give 2 and success, then 1 and the end. Exactly two names give
    // 2 and success, then an empty page with the end.
    const bool shortPage = written < *count;
    *count = written;
    return shortPage ? kNoMore : 0;
}

RESULT64 FakeNodeMgr::FindFirstNetHost(const char16_t* workgroup, uint64_t* count, _Host_Net_Info* entries,
                                       uint32_t* handle)
{
    const QString name = QString::fromUtf16(workgroup);
    Record("FindFirstNetHost " + name.toStdString());
    Gate();
    if (failingWorkgroups.count(name)) {
        *count = 0;
        return kListFailed;
    }
    // A workgroup without an entry is an empty list, not a failure, and still gets a handle that
    // has to be closed.
    const auto it = netHosts.find(name);
    *handle = Open(it == netHosts.end() ? std::vector<_Host_Net_Info>() : it->second, {});
    return FindNextNetHost(handle, count, entries);
}

RESULT64 FakeNodeMgr::FindNextNetHost(uint32_t* handle, uint64_t* count, _Host_Net_Info* entries)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kBadHandle;
    }
    uint64_t written = 0;
    while (written < *count && it->second.position < it->second.hosts.size()) {
        entries[written++] = it->second.hosts[it->second.position++];
    }
    const bool shortPage = written < *count;
    *count = written;
    return shortPage ? kNoMore : 0;
}

RESULT64 FakeNodeMgr::FindClose(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Counts each call, also for a handle that is unknown or already closed, so closing twice
    // shows as more closes than handles made.
    ++closes;
    m_open.erase(handle);
    return 0;
}

RESULT64 FakeNodeMgr::GetLocalNetGroups(INames** names)
{
    Record("GetLocalNetGroups");
    Gate();
    QStringList list;
    for (const QString& name : localGroups) {
        list << name;
    }
    *names = new Names(list);
    return 0;
}

RESULT64 FakeNodeMgr::GetLocalNetHosts(const char16_t* workgroup, INames** names, uintptr_t window)
{
    const QString name = QString::fromUtf16(workgroup);
    Record("GetLocalNetHosts " + name.toStdString());
    lastWindow = window;
    Gate();
    const auto it = localHosts.find(name);
    // Unlike FindFirstNetHost, a workgroup without an entry fails here.
    if (it == localHosts.end()) {
        return kListFailed;
    }
    *names = new Names(it->second);
    return 0;
}

RESULT64 FakeNodeMgr::NextGroupId(uint32_t* handle, uint32_t* groupId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A handle of 0 starts a new enumeration and is overwritten with its number. Reaching the end
    // does not close it; FindClose does.
    if (*handle == 0) {
        *handle = m_nextHandle++;
        m_open[*handle] = Enumeration{};
        ++handlesMade;
    }
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kBadHandle;
    }
    auto group = groups.begin();
    // The position is an index into the live map, limited to its size so that removed groups
    // cannot carry the iterator past the end. A group added with a lower id shifts the rest: after
    // 1 of {1, 3}, adding 0 makes the next call give 1 again.
    std::advance(group, std::min(it->second.position, groups.size()));
    if (group == groups.end()) {
        return kNoMore;
    }
    ++it->second.position;
    *groupId = group->first;
    return 0;
}

RESULT64 FakeNodeMgr::GetGroupInfo(uint32_t groupId, _Group_Data* record)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("GetGroupInfo " + std::to_string(groupId));
    const auto it = groups.find(groupId);
    // An unreadable group is still listed by NextGroupId and fails only when its record is asked
    // for.
    if (it == groups.end() || unreadableGroups.count(groupId)) {
        return kListFailed;
    }
    *record = it->second;
    return 0;
}

RESULT64 FakeNodeMgr::CreateGroup(_Group_Data* group)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("CreateGroup");
    // Kept before the result is decided, so refused attempts are in the list too, with the id the
    // caller passed in.
    created.push_back(*group);
    if (createResult != 0) {
        return createResult;
    }
    group->id = nextGroupId++;
    groups[group->id] = *group;
    return 0;
}

RESULT64 FakeNodeMgr::ModifyGroup(const _Group_Data* group, uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back("ModifyGroup " + std::to_string(group->id) + " " + std::to_string(mask));
    modified.emplace_back(*group, mask);
    // As the facade: a mask of 0 is answered without a request.
    if (mask == 0) {
        return 0;
    }
    if (modifyResult != 0) {
        return modifyResult;
    }
    // Replaces the whole record whatever bits the mask has.
    groups[group->id] = *group;
    return 0;
}

// ---- FakeTask ----

_tagHVK_TASK_BASE FakeTask::Task(const QString& id, const QString& name)
{
    _tagHVK_TASK_BASE task;
    std::memset(&task, 0, sizeof task);
    CopyToField(task.TaskID, id);
    CopyToField(task.szTaskName, name);
    return task;
}

void FakeTask::SetTasks(const std::vector<std::pair<QString, QString>>& idsAndNames)
{
    std::lock_guard<std::mutex> lock(m_lock);
    tasks.clear();
    for (const auto& [id, name] : idsAndNames) {
        tasks.push_back(Task(id, name));
    }
}

RESULT64 FakeTask::GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* count, uint64_t* handle)
{
    {
        // The inner block lets go of the mutex before GetNextTasks locks it again; holding it
        // across that call would deadlock.
        std::lock_guard<std::mutex> lock(m_lock);
        *handle = ++m_nextHandle;
        m_positions[*handle] = 0;
    }
    return GetNextTasks(*handle, pTasks, count);
}

RESULT64 FakeTask::GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* pTasks, uint32_t* count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t& position = m_positions[handle];
    // One task per call, however much room there is. Here the end comes with a count of 0, so
    // three tasks take three calls and a fourth that reports it.
    if (position >= tasks.size() || *count == 0) {
        *count = 0;
        return kNoMore;
    }
    pTasks[0] = tasks[position++];
    *count = 1;
    return 0;
}

RESULT64 FakeTask::GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const _tagHVK_TASK_BASE& task : tasks) {
        if (FieldText(task.TaskID) == FieldText(taskID.id)) {
            *pTaskInfo = task;
            return 0;
        }
    }
    return kListFailed;
}

// ---- BoundFakes ----

BoundFakes::BoundFakes(bool withNodeMgr, bool withTask)
    : nodeMgr(*new FakeNodeMgr()), task(*new FakeTask()), shared(CUIPublic::GetInstance()), m_nodeMgr(&nodeMgr),
      m_task(&task)
{
    shared->InitOsNames();
    // A fake left out is only not bound. It still exists, so the nodeMgr and task references can
    // be used either way.
    shared->BindForTests(withNodeMgr ? m_nodeMgr : nullptr, withTask ? m_task : nullptr);
}

BoundFakes::~BoundFakes()
{
    // Unbound before the releases, so that the shared object does not keep pointers to fakes that
    // may be gone.
    shared->BindForTests(nullptr, nullptr);
    shared->Release();
    m_nodeMgr->Release();
    m_task->Release();
}

}  // namespace navtest
