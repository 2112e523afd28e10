/*
 * Plays the host manager from maps in memory that a test fills. A call takes the one lock, usually
 * notes itself in a log, and answers from the maps or with a failure set beforehand. Listings work
 * through handles: the first call stores a list and a position under a new handle, further calls
 * move the position, and FindClose drops the entry. One condition variable serves both the gate
 * that holds calls and the test's waits, so a test can stop a worker inside a listing, look at the
 * state and let it go on.
 */
#include "FakeNodeMgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "HostRecordList.h"
#include "TextBuffers.h"

namespace uifakes {

namespace {

// A null text becomes an empty one, so a call with a missing argument can still be recorded.
std::string Utf8(const char16_t* text) { return text ? QString::fromUtf16(text).toStdString() : std::string(); }

// A list of names as the facade hands it out.
class Names : public INames {
public:
    // The texts are converted once and not changed afterwards, so the pointers GetName gives out
    // stay valid as long as this object lives.
    explicit Names(const QStringList& names)
    {
        for (const QString& name : names) {
            m_texts.push_back(name.toStdU16String());
        }
    }
    uint32_t GetCount() override { return static_cast<uint32_t>(m_texts.size()); }
    const char16_t* GetName(uint32_t index) override
    {
        return index < m_texts.size() ? m_texts[index].c_str() : nullptr;
    }

private:
    std::vector<std::u16string> m_texts;
};

class GroupList : public IGroupInfos {
public:
    explicit GroupList(std::vector<_Group_Data> groups) : m_groups(std::move(groups)) {}
    uint32_t GetCount() override { return static_cast<uint32_t>(m_groups.size()); }
    // The pointer for an empty list is null by choice, since data() of an empty vector need not be
    // null.
    const _Group_Data* GetGroups() override { return m_groups.empty() ? nullptr : m_groups.data(); }

private:
    std::vector<_Group_Data> m_groups;
};

class Hardware : public IHostHD {
public:
    Hardware(const QString& memory, const std::vector<std::pair<QString, uint32_t>>& cpus)
        : m_memory(memory.toStdU16String())
    {
        for (const auto& [name, count] : cpus) {
            _CPU_INFO_DATA cpu;
            // Clearing the whole record also zeroes the part of the name field behind the text.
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

_Group_Data Group(uint32_t id, uint32_t type, const QString& name, uint32_t normal, uint32_t hosts)
{
    _Group_Data record;
    std::memset(&record, 0, sizeof record);
    record.id = id;
    record.type = type;
    record.normalCount = normal;
    record.hostCount = hosts;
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
    record.inputport = HOST_DEFAULT_AGENT_PORT;
    record.netstate = netstate;
    record.OSVersion = 7;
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

// ---- the test's side ----

void FakeNodeMgr::With(const std::function<void(FakeNodeMgr&)>& change)
{
    // The change runs with the lock held, and the mutex is not recursive: it must set the fields
    // directly and not call a method that takes the lock. The version goes up even if the change
    // altered nothing.
    std::lock_guard<std::mutex> guard(lock);
    change(*this);
    ++cacheVersion;
}

RESULT64 FakeNodeMgr::GetCacheVersion(uint64_t* version)
{
    std::lock_guard<std::mutex> guard(lock);
    // Without a version of its own the fake answers as the interface's base class does.
    if (!keepsVersion) {
        return IUINodeMgr::GetCacheVersion(version);
    }
    *version = cacheVersion;
    return 0;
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

void FakeNodeMgr::HoldListings()
{
    std::lock_guard<std::mutex> guard(lock);
    m_hold = true;
}

void FakeNodeMgr::ReleaseListings()
{
    std::lock_guard<std::mutex> guard(lock);
    m_hold = false;
    m_changed.notify_all();
}

bool FakeNodeMgr::WaitEntered(int ms)
{
    std::unique_lock<std::mutex> guard(lock);
    // The counter is not reset here, so a listing that entered earlier ends the wait at once. A
    // held AddHost does not, as it counts in addsEntered.
    return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return listingsEntered.load() > 0; });
}

bool FakeNodeMgr::WaitForCall(const std::string& call, int ms)
{
    std::unique_lock<std::mutex> guard(lock);
    // The whole log is searched, so a call made before the wait began also counts. To wait for a
    // fresh one, clear the log first.
    return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
        return std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end();
    });
}

// The caller must hold the lock, which guards the log that WaitForCall searches. The notification
// wakes such waits after each entry.
void FakeNodeMgr::RecordLocked(const std::string& call)
{
    ++work;
    m_calls.push_back(call);
    m_changed.notify_all();
}

int FakeNodeMgr::OpenHandles()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(m_open.size());
}

void FakeNodeMgr::GateLocked(std::unique_lock<std::mutex>& guard, std::atomic<int>& entered)
{
    // The call counts itself before it waits, so WaitEntered can see one that is still held.
    // Waiting gives up the lock, which lets other calls, With and ReleaseListings run meanwhile;
    // the data may therefore differ after the gate, and callers read it only then.
    ++entered;
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return !m_hold; });
}

uint32_t FakeNodeMgr::OpenLocked(Listing listing)
{
    // Numbers count up from 0x100 and are not given out again after a close, so a closed handle is
    // not found in m_open. They also stay clear of 0, which NextGroupId takes as a request for a
    // new walk.
    const uint32_t handle = m_nextHandle++;
    m_open[handle] = std::move(listing);
    ++handlesMade;
    return handle;
}

RESULT64 FakeNodeMgr::FailureLocked(const QString& key)
{
    const auto it = failures.find(key);
    return it == failures.end() ? 0 : it.value();
}

// ---- the LAN views ----

RESULT64 FakeNodeMgr::FindFirstNetGroup(uint64_t* count, char16_t* names, uint32_t* handle)
{
    {
        // This block ends the lock before FindNextNetGroup takes it again; locking the same mutex
        // twice on one thread would hang.
        std::unique_lock<std::mutex> guard(lock);
        RecordLocked("FindFirstNetGroup");
        GateLocked(guard, listingsEntered);
        // A failure here comes before a handle is opened, so the caller's handle is left unwritten
        // and there is nothing to close.
        if (firstNetGroupResult != 0) {
            *count = 0;
            return firstNetGroupResult;
        }
        // As the facade: the handle is written before the first page, also over an empty list.
        Listing listing;
        listing.names = netGroups;
        *handle = OpenLocked(std::move(listing));
    }
    return FindNextNetGroup(handle, count, names);
}

RESULT64 FakeNodeMgr::FindNextNetGroup(uint32_t* handle, uint64_t* count, char16_t* names)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kFailed;
    }
    Listing& listing = it->second;
    // On entry the count is the number of slots in the caller's buffer, each 128 units wide, so
    // the buffer must hold count * 128 of them.
    std::memset(names, 0, *count * 128 * sizeof(char16_t));
    uint64_t written = 0;
    while (written < *count && listing.position < listing.names.size()) {
        CopyQStringToBuffer(listing.names[listing.position++], names + written * 128, 127);
        ++written;
    }
    // A page that is not full ends the listing, and it may still carry entries. Five groups read
    // by twos come as 2, 2 and then 1 with kNoMore; four come as 2, 2 and then 0 with kNoMore. The
    // count is overwritten, so the caller sets it anew for each page.
    const bool shortPage = written < *count;
    *count = written;
    return shortPage ? kNoMore : 0;
}

RESULT64 FakeNodeMgr::FindFirstNetHost(const char16_t* workgroup, uint64_t* count, _Host_Net_Info* entries,
                                       uint32_t* handle)
{
    const QString name = QString::fromUtf16(workgroup);
    {
        std::unique_lock<std::mutex> guard(lock);
        RecordLocked("FindFirstNetHost " + name.toStdString());
        GateLocked(guard, listingsEntered);
        if (failingWorkgroups.count(name)) {
            *count = 0;
            return kFailed;
        }
        Listing listing;
        const auto it = netHosts.find(name);
        // An unknown workgroup is an empty listing with an open handle, not a failure;
        // GetLocalNetHosts, in contrast, fails for one.
        if (it != netHosts.end()) {
            listing.hosts = it->second;
        }
        *handle = OpenLocked(std::move(listing));
    }
    return FindNextNetHost(handle, count, entries);
}

RESULT64 FakeNodeMgr::FindNextNetHost(uint32_t* handle, uint64_t* count, _Host_Net_Info* entries)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kFailed;
    }
    Listing& listing = it->second;
    uint64_t written = 0;
    while (written < *count && static_cast<size_t>(listing.position) < listing.hosts.size()) {
        entries[written++] = listing.hosts[listing.position++];
    }
    const bool shortPage = written < *count;
    *count = written;
    return shortPage ? kNoMore : 0;
}

RESULT64 FakeNodeMgr::GetLocalNetGroups(INames** names)
{
    std::unique_lock<std::mutex> guard(lock);
    RecordLocked("GetLocalNetGroups");
    GateLocked(guard, listingsEntered);
    *names = new Names(localGroups);
    return 0;
}

RESULT64 FakeNodeMgr::GetLocalNetHosts(const char16_t* workgroup, INames** names, uintptr_t window)
{
    const QString name = QString::fromUtf16(workgroup);
    std::unique_lock<std::mutex> guard(lock);
    RecordLocked("GetLocalNetHosts " + name.toStdString());
    // Stored before the gate, so a test can read the window while the call is held.
    lastWindow = window;
    GateLocked(guard, listingsEntered);
    const auto it = localHosts.find(name);
    if (it == localHosts.end()) {
        return kFailed;
    }
    *names = new Names(it->second);
    return 0;
}

// ---- computers ----

RESULT64 FakeNodeMgr::AddHost(const char16_t* target, const char16_t* user, const char16_t* password,
                              char16_t* hostIdOut)
{
    std::unique_lock<std::mutex> guard(lock);
    // Unlike the listings, this call is recorded after the gate. While it is held, addsEntered
    // shows it but the log does not yet.
    GateLocked(guard, addsEntered);
    RecordLocked("AddHost " + Utf8(target) + " " + Utf8(user) + " " + Utf8(password));
    const QString text = QString::fromUtf16(target);
    // A failure set for this target wins over the default result. Either one returns before a
    // computer is made.
    RESULT64 result = FailureLocked(text);
    if (result == 0) {
        result = addResultDefault;
    }
    if (result != 0) {
        return result;
    }
    const QString id = QStringLiteral("H%1").arg(nextHostNumber++);
    const int colon = text.lastIndexOf(u':');
    const QString name = colon < 0 ? text : text.left(colon);
    hosts.insert(id, Host(id, name.toUpper(), QStringLiteral("127.0.17.%1").arg(nextHostNumber % 250)));
    members[0] << id;
    // The 40 units are cleared first, so nothing of an earlier, longer id remains behind the new
    // one.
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
    // The id is taken out of every group too, so that no member list names a computer without a
    // record.
    for (auto& [group, list] : members) {
        list.removeAll(id);
    }
    return 0;
}

RESULT64 FakeNodeMgr::GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record)
{
    std::lock_guard<std::mutex> guard(lock);
    // Counted as work but not recorded, so these reads do not show up in Calls.
    ++work;
    const QString id = QString::fromUtf16(hostId);
    if (!hosts.contains(id) || unreadableHosts.contains(id)) {
        return kFailed;
    }
    *record = hosts[id];
    return 0;
}

RESULT64 FakeNodeMgr::GetGroupHostRecords(uint32_t groupId, IHostRecords** records, int32_t* whole)
{
    std::lock_guard<std::mutex> guard(lock);
    // The refusal comes before the recording and before the outputs are written, so Calls shows no
    // trace of it.
    if (!servesRecords) {
        return NODE_E_RECORDS_NOT_SERVED;
    }
    RecordLocked("GetGroupHostRecords " + std::to_string(groupId));
    *records = nullptr;
    *whole = 1;
    // The entry is used up here, so the next call for this group can succeed. Its number plays no
    // part: the call fails at once, without a partial list.
    const auto failing = failingListings.find(groupId);
    if (failing != failingListings.end()) {
        failingListings.erase(failing);
        *whole = 0;
        return kFailed;
    }
    std::vector<HostRecordPtr> held;
    work += members[groupId].size();
    for (const QString& id : members[groupId]) {
        // A member that cannot be read clears the whole flag but does not fail the call. Of three
        // members with one unreadable, two records are handed out with whole 0 and result 0, and
        // the work grows by 4: the call and three members.
        if (!hosts.contains(id) || unreadableHosts.contains(id)) {
            *whole = 0;
            continue;
        }
        // Each record is a copy, so later changes to hosts do not reach a list already handed out.
        held.push_back(std::make_shared<const _HOST_INFO_DATA>(hosts[id]));
    }
    *records = new CHostRecordList(std::move(held));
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
    // The account is kept in the recorded call alone; the computer's record does not change.
    return FailureLocked(id);
}

RESULT64 FakeNodeMgr::ChangePassword(const char16_t* oldPassword, const char16_t* newPassword)
{
    std::lock_guard<std::mutex> guard(lock);
    RecordLocked("ChangePassword " + Utf8(oldPassword) + " " + Utf8(newPassword));
    return changePasswordResult;
}

RESULT64 FakeNodeMgr::GetHostGroups(const char16_t* hostId, IGroupInfos** list)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = QString::fromUtf16(hostId);
    RecordLocked("GetHostGroups " + id.toStdString());
    std::vector<_Group_Data> found;
    // The work covers each group's full member list, whether the computer is in it or not: groups
    // of 3 and 2 members add 5 to the 1 for the call. Ids of groups without a record are passed
    // over.
    for (const auto& [groupId, ids] : members) {
        work += ids.size();
        if (ids.contains(id) && groups.count(groupId)) {
            found.push_back(groups[groupId]);
        }
    }
    *list = new GroupList(found);
    return 0;
}

// ---- groups ----

RESULT64 FakeNodeMgr::NextGroupId(uint32_t* handle, uint32_t* groupId)
{
    std::lock_guard<std::mutex> guard(lock);
    ++work;
    // A handle of 0 starts a walk. Its listing stays empty, since just the position is used and
    // the groups are read from the map at each call.
    if (*handle == 0) {
        *handle = OpenLocked(Listing{});
    }
    auto it = m_open.find(*handle);
    if (it == m_open.end()) {
        return kFailed;
    }
    auto group = groups.begin();
    // The position is an index in ascending id order. Groups 1, 4 and 9 come at positions 0, 1 and
    // 2; position 3 is the end. The minimum keeps advance from stepping past the end.
    std::advance(group, std::min(static_cast<size_t>(it->second.position), groups.size()));
    if (group == groups.end()) {
        // The handle stays open at the end of the walk until the caller closes it.
        return kNoMore;
    }
    ++it->second.position;
    *groupId = group->first;
    return 0;
}

RESULT64 FakeNodeMgr::GetGroupInfo(uint32_t groupId, _Group_Data* record)
{
    std::lock_guard<std::mutex> guard(lock);
    RecordLocked("GetGroupInfo " + std::to_string(groupId));
    const auto it = groups.find(groupId);
    if (it == groups.end() || unreadableGroups.count(groupId)) {
        return kFailed;
    }
    *record = it->second;
    const auto listed = members.find(groupId);
    if (listed != members.end()) {
        // The counts are set in the caller's copy, not in the stored record. Three members with
        // netstate 0, 0 and 1 give a host count of 3 and a normal count of 2; a member without a
        // computer record counts in the first alone.
        record->hostCount = static_cast<uint32_t>(listed->second.size());
        record->normalCount = 0;
        for (const QString& id : listed->second) {
            if (hosts.contains(id) && hosts[id].netstate == 0) {
                ++record->normalCount;
            }
        }
    }
    return 0;
}

RESULT64 FakeNodeMgr::CreateGroup(_Group_Data* group)
{
    std::lock_guard<std::mutex> guard(lock);
    RecordLocked("CreateGroup");
    // Copied before the id is assigned and before a set failure returns, so created holds the
    // request as the caller sent it, failed ones included.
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
    std::lock_guard<std::mutex> guard(lock);
    RecordLocked("ModifyGroup " + std::to_string(group->id) + " " + std::to_string(mask));
    // Noted before the checks below, so requests with mask 0 and failing ones are listed as well.
    modified.emplace_back(*group, mask);
    // As the facade: a mask of 0 is answered without a request.
    if (mask == 0) {
        return 0;
    }
    if (modifyResult != 0) {
        return modifyResult;
    }
    // The whole record is stored whatever the mask says; a test checks the mask through modified.
    groups[group->id] = *group;
    return 0;
}

RESULT64 FakeNodeMgr::DeleteGroup(uint32_t groupId)
{
    std::lock_guard<std::mutex> guard(lock);
    RecordLocked("DeleteGroup " + std::to_string(groupId));
    groups.erase(groupId);
    // The membership goes with the group, while the computers themselves stay in hosts.
    members.erase(groupId);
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
    // Adding a member twice succeeds and lists it once.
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
    // Removing an id that is not a member is no error.
    members[*groupId].removeAll(id);
    return 0;
}

RESULT64 FakeNodeMgr::FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle)
{
    std::unique_lock<std::mutex> guard(lock);
    RecordLocked("FindFirstGroupHost " + std::to_string(groupId));
    GateLocked(guard, listingsEntered);
    Listing listing;
    // Read after the gate, so members changed while the listing was held are the ones listed.
    listing.names = members[groupId];
    const auto failing = failingListings.find(groupId);
    if (failing != failingListings.end()) {
        // The failure moves from the group to this one listing, so a repeated listing of the group
        // runs through.
        listing.failAt = failing->second;
        failingListings.erase(failing);
    }
    // As the facade: an empty group's handle is closed before it is handed out.
    if (listing.names.isEmpty() && listing.failAt < 0) {
        *handle = m_nextHandle++;
        // The number is used up and counted but not put into m_open, so OpenHandles leaves it out.
        // Closing it returns kFailed, yet closes still counts it.
        ++handlesMade;
        return kNoMore;
    }
    *handle = OpenLocked(std::move(listing));
    // FindNextGroupHost takes the lock itself, so it must be free by then.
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
    // Tested before the end of the list, so a limit equal to the list's length fails instead of
    // giving kNoMore. With 2 the caller gets two ids and then kFailed, again on each repeat,
    // because the position stays. The default of -1 matches no position.
    if (listing.position == listing.failAt) {
        return kFailed;
    }
    if (listing.position >= listing.names.size()) {
        return kNoMore;
    }
    ++work;
    std::fill(hostIdOut, hostIdOut + 40, u'\0');
    CopyQStringToBuffer(listing.names[listing.position++], hostIdOut, 39);
    return 0;
}

RESULT64 FakeNodeMgr::FindClose(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(lock);
    // Counted before the lookup, so closing an unknown handle raises the count too.
    ++closes;
    return m_open.erase(handle) != 0 ? 0 : kFailed;
}

}  // namespace uifakes
