// The cache's tables, the server's host and hardware objects, the notices and the local
// updates after the console's commands. Group reads and rule matching: DataCacheGroups.cpp.
#include "DataCache.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ConsoleRequest.h"
#include "HandleAllocator.h"
#include "HostListPack.h"
#include "NodeMsg.h"
#include "WriteLog.h"

namespace console {
namespace {

// The host query's reply. Larger than a typical host object needs so that a computer with
// long names and account texts still reads whole.
constexpr uint32_t kHostReplyBytes = 4096;

// Largest hardware reply the console accepts when the server asks for more.
constexpr int64_t kMaxHardwareBytes = 16ll * 1024 * 1024;

// The field keeps what it held when the member can't be read, because the copy comes after the
// check. Width counts char16_t elements, not bytes.
bool ReadText(const JsonValue& o, const char16_t* key, char16_t* field, size_t width)
{
    std::u16string text;
    if (!JsonMemberString(o, key, text)) {
        return false;
    }
    CopyField(field, width, text);
    return true;
}

// Deduces the width from the array itself, so a call can't pass a width that disagrees with the
// field. A field reached through a pointer does not match this form and needs the one above.
template <size_t N>
bool ReadText(const JsonValue& o, const char16_t* key, char16_t (&field)[N])
{
    return ReadText(o, key, field, N);
}

// Shared by both notice handlers. A body that does not parse and one without HostId fail alike:
// missingCode is raised here, so the handlers return their result without raising it a second
// time. The string counts only when ok is true.
std::u16string HostIdOf(const char16_t* body, uint32_t bytes, RESULT64 missingCode, bool& ok)
{
    JsonValue notice;
    std::u16string hostId;
    ok = JsonParseBytes(notice, body, bytes) && JsonMemberString(notice, u"HostId", hostId);
    if (!ok) {
        HVK_RAISE_CODE(missingCode);
    }
    return hostId;
}

// A cache's first version: 2^40 numbers beyond the previous cache's first.
uint64_t FirstVersion()
{
    // One counter for all caches of the process. The first cache starts at 1 << 40
    // (1099511627776), the second at 2 << 40, so a version remembered from an earlier cache would
    // match only after that cache had counted 2^40 changes. The counter is atomic since caches may
    // be made on different threads.
    static std::atomic<uint64_t> caches{0};
    return (++caches) << 40;
}

}  // namespace

// The reference taken here is held until the destructor. A null centre is accepted: the cache then
// exists, but each of its questions ends with an error code instead of a send.
CDataCache::CDataCache(IMsgCenterImp* centre)
    : IFuncLocalImp(NODE_MODULE_ID), m_centre(centre), m_version(FirstVersion())
{
    if (m_centre != nullptr) {
        m_centre->AddRef();
    }
}

CDataCache::~CDataCache()
{
    // First of all, because the refresh thread works on the tables and asks through the centre,
    // and both go away below.
    StopRefresh();
    // The map keys are the handles themselves. Iterations that callers left open still own theirs,
    // so these are given back to the allocator here.
    for (auto& entry : m_groupIterations) {
        FreeHandle(entry.first);
    }
    for (auto& entry : m_memberIterations) {
        FreeHandle(entry.first);
    }
    if (m_centre != nullptr) {
        m_centre->Release();
    }
}

RESULT64 CDataCache::OnCall(uint64_t, uint32_t module, uint32_t type, const char16_t* json,
                            uint32_t jsonBytes, char16_t*, uint32_t*)
{
    // Parsing and the containers can throw, and the caller is the message centre: an exception is
    // turned into KIND_FAILED rather than let through to its thread.
    try {
        if (module != NODE_MODULE_ID) {
            return HVK_RAISE_CODE(0xc0002);
        }
        // The handler's own result is not passed on: a body without a host id is raised where it
        // is read, and the centre still gets 0. Only a missing body or a foreign module is
        // answered with an error here.
        if (type == NODEMSG_HOST_CHANGED) {
            if (json == nullptr) {
                return HVK_RAISE_CODE(0x100002);
            }
            OnHostChanged(json, jsonBytes);
            return 0;
        }
        if (type == NODEMSG_HOST_HD_CHANGED) {
            if (json == nullptr) {
                return HVK_RAISE_CODE(0x140002);
            }
            OnHostHDChanged(json, jsonBytes);
            return 0;
        }
        // Other notice types of this module are accepted and ignored.
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

bool CDataCache::HostFromJson(const JsonValue& o, _HOST_INFO_DATA* r)
{
    // Cleared first, so that after a failure part way the members not reached read as zero or
    // empty text. GetHostInfo hands such a partly filled record to its caller.
    std::memset(r, 0, sizeof(*r));
    if (!ReadText(o, u"HOSTID", r->HOSTID)) {
        HVK_RAISE_CODE(0x23c0002);
        return false;
    }
    if (!JsonMemberUInt(o, u"OSVersion", r->OSVersion)) {
        HVK_RAISE_CODE(0x23f0002);
        return false;
    }
    if (!ReadText(o, u"IP", r->IP)) {
        HVK_RAISE_CODE(0x2410002);
        return false;
    }
    // The port's low 16 bits, as the packed list's reader takes them: a stored port of an
    // older service may be wider.
    uint32_t stored = 0;
    if (!JsonMemberUInt(o, u"inputport", stored)) {
        HVK_RAISE_CODE(0x2430002);
        return false;
    }
    // For example, a stored 73616 (65536 + 8080) gives port 8080. A stored 0 or 65536 gives 0,
    // which stands for no port, and the default agent port is used instead.
    const uint16_t port = static_cast<uint16_t>(stored);
    r->inputport = port != 0 ? port : HOST_DEFAULT_AGENT_PORT;
    if (!ReadText(o, u"ComputerName", r->ComputerName)) {
        HVK_RAISE_CODE(0x2460002);
        return false;
    }
    if (!JsonMemberUInt(o, u"netstate", r->netstate)) {
        HVK_RAISE_CODE(0x2490002);
        return false;
    }
    if (!JsonMemberUInt(o, u"UserType", r->UserType)) {
        HVK_RAISE_CODE(0x24a0002);
        return false;
    }
    if (!ReadText(o, u"UserName", r->UserName)) {
        HVK_RAISE_CODE(0x24c0002);
        return false;
    }
    if (!ReadText(o, u"UserKey", r->UserKey)) {
        HVK_RAISE_CODE(0x24f0002);
        return false;
    }
    if (!ReadText(o, u"NetMac", r->NetMac)) {
        HVK_RAISE_CODE(0x2540002);
        return false;
    }
    if (!JsonMemberUInt(o, u"KVReleaseVersion", r->KVReleaseVersion)) {
        HVK_RAISE_CODE(0x2570002);
        return false;
    }
    if (!ReadText(o, u"KVVersion", r->KVVersion)) {
        HVK_RAISE_CODE(0x25c0002);
        return false;
    }
    return true;
}

// Fills the record without clearing it. ListGroupInNet and OnGroupModified pass zeroed records, so
// the rule fields of a group without a rule stay zero. On failure the record may be partly filled
// and must not be kept.
RESULT64 CDataCache::GroupFromJson(const JsonValue& o, _Group_Data* r)
{
    std::u16string name;
    std::u16string describe;
    uint64_t createTime = 0;
    if (!JsonMemberUInt(o, u"id", r->id) || !JsonMemberString(o, u"name", name) ||
        !JsonMemberString(o, u"Describe", describe) || !JsonMemberUInt(o, u"type", r->type) ||
        !JsonMemberUInt64(o, u"CreateTime", createTime)) {
        return HVK_RAISE_CODE(0x43f0002);
    }
    r->CreateTime = createTime;
    // The widths are written out here, so they have to be kept in step with the arrays of
    // _Group_Data if those change.
    CopyField(r->Name, 128, name);
    CopyField(r->Describe, 512, describe);
    // The rule kinds are bits and are tested one by one: a group with both must bring OSType as
    // well as StartIP and EndIP, while a group with neither is complete without them.
    if ((r->type & GROUP_TYPE_RULE_OS) != 0 && !JsonMemberUInt(o, u"OSType", r->OSType)) {
        return HVK_RAISE_CODE(0x4490002);
    }
    if ((r->type & GROUP_TYPE_RULE_IP) != 0 &&
        (!ReadText(o, u"StartIP", r->StartIP) || !ReadText(o, u"EndIP", r->EndIP))) {
        return HVK_RAISE_CODE(0x4540002);
    }
    return 0;
}

RESULT64 CDataCache::QueryHostInfoFromDB(const std::u16string& hostId, _HOST_INFO_DATA* record)
{
    WriteLog(u"QueryHostInfoFromDB from server, HOSTID = %s, pid = %d\n", hostId.c_str(),
             static_cast<int>(getpid()));
    return ReadHostRecord(hostId, record);
}

// Sends one host query and fills the record from the reply, keeping nothing in the tables. It
// takes no lock and must be called without m_lock, since the send waits for the server.
RESULT64 CDataCache::ReadHostRecord(const std::u16string& hostId, _HOST_INFO_DATA* record)
{
    if (m_centre == nullptr) {
        return HVK_RAISE_CODE(0x41d0006);
    }
    JsonValue request = JsonValue::object();
    request["HostId"] = JsonFromWide(hostId);
    std::vector<uint8_t> reply;
    uint32_t replyBytes = 0;
    RESULT64 rc = SendRequest(m_centre, NODEMSG_QUERY_HOST_INFO, &request, kHostReplyBytes,
                              NODE_TIMEOUT_DEFAULT, reply, replyBytes);
    if (rc != 0) {
        return rc;
    }
    JsonValue object;
    if (!ParseReply(reply, replyBytes, object)) {
        return HVK_RAISE_CODE(0x42a0002);
    }
    // A refusal arrives as a well-formed reply with an error code in place of the host's members,
    // so it is looked for before they are read. Otherwise it would be reported as a missing
    // HOSTID.
    rc = ReplyErrorCode(object);
    if (rc != 0) {
        WriteLog(u"host query refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
        return rc;
    }
    // HostFromJson has already raised a code naming the missing member; this one only tells the
    // caller that the record is incomplete.
    if (!HostFromJson(object, record)) {
        return HVK_RAISE_CODE(1);
    }
    return 0;
}

// Serves the held record, even one marked stale, and asks the server otherwise. The caller gets a
// copy, so it can use the record after the lock is released.
RESULT64 CDataCache::GetHostInfo(const std::u16string& hostId, _HOST_INFO_DATA* record)
{
    {
        CAutoLock guard(&m_lock);
        auto it = m_hosts.find(hostId);
        if (it != m_hosts.end()) {
            *record = *it->second;
            return 0;
        }
    }
    // Not held: asked once for every reader of it at the moment, without the lock.
    const uint64_t epoch = m_epoch.load();
    FetchPtr asked;
    // The lambda runs for the first asker only; those who join the question wait and take the
    // record from asked. On failure they get the result code, but not the partly filled record.
    const RESULT64 rc = AskOnce<std::u16string>(&m_hostFetches, hostId, [&](Fetch& fetch) {
        auto fresh = std::make_shared<_HOST_INFO_DATA>();
        RESULT64 read = QueryHostInfoFromDB(hostId, fresh.get());
        if (read != 0) {
            *record = *fresh;  // what the filling left, for this caller
            return read;
        }
        fetch.host = fresh;
        CAutoLock guard(&m_lock);
        // Compared under m_lock, where Clear moves the epoch, so a login can't slip in between the
        // check and the keeping. An answer from before a login still goes to its askers but does
        // not enter the new login's table.
        if (epoch == m_epoch.load()) {
            KeepHost(hostId, fetch.host, fetch.since, false);
        }
        return read;
    }, &asked);
    // Serves the asker and those who waited alike, from the fetch and not from the table, which
    // may have dropped or refused the record by now.
    if (rc == 0 && asked->host) {
        *record = *asked->host;
    }
    return rc;
}

// Asks in up to two sends. The first offers a small room; if the server answers that it is too
// small and names the length in NewLen, the same request is sent again with that much room. The
// record is filled only from the reply that carries the hardware.
RESULT64 CDataCache::FetchHardware(const std::u16string& hostId, HardwareRecord& record, bool logged)
{
    if (logged) {
        WriteLog(u"QueryHostHD from server, HOSTID = %s, pid = %d\n", hostId.c_str(),
                 static_cast<int>(getpid()));
    }
    if (m_centre == nullptr) {
        return HVK_RAISE_CODE(0x1d30006);
    }
    JsonValue request = JsonValue::object();
    request["HostId"] = JsonFromWide(hostId);
    std::vector<uint8_t> reply;
    uint32_t replyBytes = 0;
    RESULT64 rc = SendRequest(m_centre, NODEMSG_QUERY_HOST_HD, &request, kSmallReplyBytes,
                              NODE_TIMEOUT_DEFAULT, reply, replyBytes);
    if (rc != 0) {
        return rc;
    }
    JsonValue hardware;
    if (!ParseReply(reply, replyBytes, hardware)) {
        return HVK_RAISE_CODE(0x1e10002);
    }
    bool present = false;
    rc = ReplyErrorCode(hardware, &present);
    // An error code of 0 and no error code at all both read as 0, so presence is checked apart.
    // The first reply must carry the member even on success.
    if (!present) {
        return HVK_RAISE_CODE(0x1e40002);
    }
    if (ResultKind(rc) == KIND_BUFFER_TOO_SMALL) {
        int64_t newLen = 0;
        if (!JsonMemberInt64(hardware, u"NewLen", newLen)) {
            return HVK_RAISE_CODE(0x1ef0002);
        }
        // Bounds the allocation the server can ask for to 16777216 bytes, and with it makes the
        // narrowing to uint32_t below exact.
        if (newLen <= 0 || newLen > kMaxHardwareBytes) {
            return HVK_RAISE_CODE(0x1f30004);
        }
        rc = SendRequest(m_centre, NODEMSG_QUERY_HOST_HD, &request, static_cast<uint32_t>(newLen),
                         NODE_TIMEOUT_DEFAULT, reply, replyBytes);
        if (rc != 0) {
            return rc;
        }
        // Emptied so that nothing of the first reply, NewLen or its error code, can be taken for
        // part of the second.
        hardware = JsonValue();
        ParseReply(reply, replyBytes, hardware);  // a text that does not parse fails below
        rc = ReplyErrorCode(hardware);
        if (rc != 0) {
            WriteLog(u"hardware query refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            return rc;
        }
    } else if (ResultKind(rc) != 0) {
        WriteLog(u"hardware query refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
        return rc;
    }
    if (!JsonMemberString(hardware, u"MemorySize", record.memorySize)) {
        return HVK_RAISE_CODE(0x1fb0002);
    }
    const JsonValue* cpus = nullptr;
    if (!JsonMemberArray(hardware, u"CPUs", cpus)) {
        return HVK_RAISE_CODE(0x1fc0002);
    }
    record.cpus.clear();
    for (const JsonValue& element : *cpus) {
        _CPU_INFO_DATA cpu{};
        // An entry without a name or count is left out and the rest are kept, so the list may be
        // shorter than the server's, or empty, without the call failing.
        if (!ReadText(element, u"Name", cpu.Name) || !JsonMemberUInt(element, u"Count", cpu.Count)) {
            continue;
        }
        record.cpus.push_back(cpu);
    }
    return 0;
}

// Makes sure the hardware is held, then builds the caller's object from the table. Callers asking
// for the same computer at once are not joined as in GetHostInfo: each sends its own query, and
// the answer stored last stays. *out is set only on success.
RESULT64 CDataCache::GetHostHardware(const std::u16string& hostId, IHostHD** out)
{
    bool cached = false;
    {
        CAutoLock guard(&m_lock);
        cached = m_hardware.count(hostId) != 0;
    }
    if (!cached) {
        // The lock is not held while the server answers: hardware replies can be large
        // and the notice handler asks for them on the centre's threads.
        HardwareRecord record;
        RESULT64 rc = FetchHardware(hostId, record);
        if (rc != 0) {
            return rc;
        }
        // This guard ends with the block, so the lock is free for a moment before it is taken
        // again below.
        CAutoLock guard(&m_lock);
        m_hardware[hostId] = std::move(record);
    }
    CAutoLock guard(&m_lock);
    auto it = m_hardware.find(hostId);
    // Looked up again because Clear or OnHostAdded can drop the entry between the two holds of the
    // lock. The caller gets an error then and can simply ask again.
    if (it == m_hardware.end()) {
        return HVK_RAISE_CODE(0x2110004);  // dropped by a notice meanwhile
    }
    CHostHD* hd = new (std::nothrow) CHostHD(it->second);
    if (hd == nullptr) {
        return HVK_RAISE_CODE(0x2110004);
    }
    *out = hd;
    return 0;
}

// Sends nothing itself, since it runs on the centre's thread: it notes the change for answers on
// their way and marks a held record for the refresh.
RESULT64 CDataCache::OnHostChanged(const char16_t* body, uint32_t bytes)
{
    bool ok = false;
    std::u16string hostId = HostIdOf(body, bytes, 0x3180002, ok);
    if (!ok) {
        return MakeResult(0x318, KIND_BAD_ARGUMENT);
    }
    CAutoLock guard(&m_lock);
    // A record on its way from the service when the notice came is read again once it is in.
    NoteChange(LocalChange::HostNoticed, 0, hostId);
    if (m_hosts.count(hostId) == 0) {
        return 0;  // read when first asked for
    }
    // Read again in the next batch; the held record is served until then.
    MarkStale(m_staleHosts, hostId);
    return 0;
}

// Nothing is noted in the change log, unlike for host records: hardware answers are stored
// directly by GetHostHardware and are not merged with changes on arrival.
RESULT64 CDataCache::OnHostHDChanged(const char16_t* body, uint32_t bytes)
{
    bool ok = false;
    std::u16string hostId = HostIdOf(body, bytes, 0x2230002, ok);
    if (!ok) {
        return MakeResult(0x223, KIND_BAD_ARGUMENT);
    }
    CAutoLock guard(&m_lock);
    if (m_hardware.count(hostId) == 0) {
        return 0;  // read when first asked for
    }
    MarkStale(m_staleHardware, hostId);
    return 0;
}

// Everything up to the epoch changes under one hold of m_lock, so a reader sees either the old
// login's tables or empty ones, not a mix.
void CDataCache::Clear()
{
    CAutoLock guard(&m_lock);
    m_groups.clear();
    m_groupIds.clear();
    m_hosts.clear();
    m_members.clear();
    m_hardware.clear();
    m_counts.clear();
    // The next login may reach another service.
    m_packedNotServed = false;
    m_groupListsNotServed = false;
    m_listedAlone.clear();
    m_plainListsFailure = 0;
    // Questions on their way were asked for the last login: their answers are not kept, and
    // the next reader asks anew.
    m_hostFetches.clear();
    m_memberFetches.clear();
    m_groupsFetch.clear();
    m_plainListsFetch.clear();
    // The version makes lists built from the old tables notice the change; the epoch keeps late
    // answers of the old login out of the new tables.
    ++m_version;
    ++m_epoch;
    // Taken second, as the order of the two locks demands; the other way round could deadlock with
    // a notice being marked.
    std::lock_guard<std::mutex> stale(m_staleLock);
    m_staleHosts.clear();
    m_staleHardware.clear();
}

RESULT64 CDataCache::OnHostAdded(const std::u16string& hostId)
{
    CAutoLock guard(&m_lock);
    // Noted whether or not a list is held: a list asked for before the command may still be on its
    // way without this computer, and the note lets it be put in on arrival.
    NoteChange(LocalChange::HostAdded, 0, hostId);
    ++m_version;
    for (auto& group : m_groups) {
        // A new computer joins just the default group's list here. A list not held is left so, and
        // will name the computer when it is read.
        if (group.second.type != GROUP_TYPE_DEFAULT) {
            continue;
        }
        auto members = m_members.find(group.first);
        if (members == m_members.end()) {
            continue;
        }
        auto& list = members->second;
        if (std::find(list.begin(), list.end(), hostId) == list.end()) {
            list.push_back(hostId);
        } else {
            // Added again: read both afresh on next use.
            m_hosts.erase(hostId);
            m_hardware.erase(hostId);
        }
    }
    return 0;
}

RESULT64 CDataCache::OnHostDeleted(const std::u16string& hostId)
{
    CAutoLock guard(&m_lock);
    NoteChange(LocalChange::HostDeleted, 0, hostId);
    ++m_version;
    m_hosts.erase(hostId);
    for (auto& members : m_members) {
        auto& list = members.second;
        // Takes out every occurrence, and does nothing in a list that does not name the computer.
        list.erase(std::remove(list.begin(), list.end(), hostId), list.end());
    }
    return 0;
}

// Reads the record again at once instead of marking it stale, so that the caller sees the new
// account on return. If the read fails, the held record stays and the result is still 0, because
// the command itself was accepted.
RESULT64 CDataCache::OnAccountChanged(const std::u16string& hostId)
{
    if (hostId.empty()) {
        HVK_RAISE_CODE(0x32a0002);
        return 0;
    }
    {
        CAutoLock guard(&m_lock);
        if (m_hosts.count(hostId) == 0) {
            return 0;
        }
    }
    // Read again without the lock; a question of its own, asked after the change.
    const uint64_t epoch = m_epoch.load();
    // No table is given, so this does not join a question already on its way, which may have been
    // asked before the change and carry the old account.
    AskOnce<std::u16string>(nullptr, hostId, [&](Fetch& fetch) {
        auto fresh = std::make_shared<_HOST_INFO_DATA>();
        const RESULT64 read = QueryHostInfoFromDB(hostId, fresh.get());
        if (read == 0) {
            CAutoLock guard(&m_lock);
            // Checked again because the computer may have been deleted or the cache emptied during
            // the read; a record must not come back through this path. The last argument lets the
            // fresh record replace the held one.
            if (epoch == m_epoch.load() && m_hosts.count(hostId) != 0) {
                KeepHost(hostId, fresh, fetch.since, true);
            }
        }
        return read;
    });
    return 0;
}

RESULT64 CDataCache::OnGroupCreated(const _Group_Data& record)
{
    CAutoLock guard(&m_lock);
    NoteChange(LocalChange::GroupChanged, record.id, std::u16string());
    ++m_version;
    // An id known to either table is left as it is, so a record already fetched from the server is
    // not overwritten by the console's own copy.
    if (m_groupIds.count(record.id) == 0 && m_groups.count(record.id) == 0) {
        m_groupIds.insert(record.id);
        m_groups[record.id] = record;
    }
    return 0;
}

RESULT64 CDataCache::OnGroupModified(const JsonValue& reply)
{
    _Group_Data record{};
    // The command has succeeded by now, so a reply that can't be read is no failure of it: the
    // held group just stays as it was.
    if (GroupFromJson(reply, &record) != 0) {
        return 0;
    }
    CAutoLock guard(&m_lock);
    NoteChange(LocalChange::GroupChanged, record.id, std::u16string());
    ++m_version;
    auto it = m_groups.find(record.id);
    // The held type is the old one and the record's the new one, so this has to come before the
    // record is stored. It holds when a group with a fixed list turns into a rule group. The note
    // of the drop also keeps a list still on its way from being stored again.
    if (m_groupIds.count(record.id) != 0 && it != m_groups.end() &&
        (it->second.type & GROUP_TYPE_STATIC) != 0 &&
        (record.type & (GROUP_TYPE_RULE_OS | GROUP_TYPE_RULE_IP)) != 0) {
        m_members.erase(record.id);  // its members follow the rule from now on
        NoteChange(LocalChange::MembersDropped, record.id, std::u16string());
    }
    m_groups[record.id] = record;
    return 0;
}

RESULT64 CDataCache::OnGroupDeleted(uint32_t groupId)
{
    CAutoLock guard(&m_lock);
    NoteChange(LocalChange::GroupChanged, groupId, std::u16string());
    ++m_version;
    m_groupIds.erase(groupId);
    m_groups.erase(groupId);
    return 0;
}

RESULT64 CDataCache::OnMemberAdded(uint32_t groupId, const std::u16string& hostId)
{
    CAutoLock guard(&m_lock);
    NoteChange(LocalChange::MemberAdded, groupId, hostId);
    ++m_version;
    auto it = m_members.find(groupId);
    // A list not held is not started here: one made of this single computer would pass for the
    // group's whole list and hide the other members.
    if (it != m_members.end() &&
        std::find(it->second.begin(), it->second.end(), hostId) == it->second.end()) {
        it->second.push_back(hostId);
    }
    return 0;
}

// A list that is not held, or does not name the computer, is no error. The change is noted and the
// version moves in either case.
RESULT64 CDataCache::OnMemberRemoved(uint32_t groupId, const std::u16string& hostId)
{
    CAutoLock guard(&m_lock);
    NoteChange(LocalChange::MemberRemoved, groupId, hostId);
    ++m_version;
    auto it = m_members.find(groupId);
    if (it != m_members.end()) {
        auto pos = std::find(it->second.begin(), it->second.end(), hostId);
        if (pos != it->second.end()) {
            it->second.erase(pos);
        }
    }
    return 0;
}

// Adds to groups without emptying it and touches none of the tables, so it can run without m_lock;
// the caller stores the result.
RESULT64 CDataCache::ListGroupInNet(std::vector<_Group_Data>& groups)
{
    WriteLog(u"ListGroupInNet from server, pid = %d\n", static_cast<int>(getpid()));
    if (m_centre == nullptr) {
        return HVK_RAISE_CODE(0x4650027);
    }
    static const TwoStepCodes codes = {0x46e0002, 0x4710002, 0x4730004, 0x4750002, 0x4800002};
    JsonValue list;
    RESULT64 rc = FetchList(m_centre, NODEMSG_LIST_GROUPS, nullptr, NODE_TIMEOUT_LIST, "groupLen",
                            NODEMSG_FETCH_GROUPS, false, NODE_TIMEOUT_DEFAULT, codes, list);
    if (rc != 0) {
        return rc;
    }
    // Checked before the member is used, so that a reply without Groups and one where it is not an
    // array are told apart by their codes.
    if (!list.is_object() || list.find("Groups") == list.end()) {
        return HVK_RAISE_CODE(0x4820002);
    }
    const JsonValue& elements = list["Groups"];
    if (!elements.is_array()) {
        return HVK_RAISE_CODE(0x4940002);
    }
    for (const JsonValue& element : elements) {
        _Group_Data record{};
        // One unreadable group is left out with its code raised, and the others are still listed.
        if (GroupFromJson(element, &record) == 0) {
            groups.push_back(record);
        }
    }
    return 0;
}

RESULT64 CDataCache::ListHostInGroup(uint32_t groupId, FetchedList& list)
{
    WriteLog(u"ListHostInGroup from server, group id = %d, pid = %d\n", static_cast<int>(groupId),
             static_cast<int>(getpid()));
    if (m_centre == nullptr) {
        return HVK_RAISE_CODE(0x1070006);
    }
    if (!m_packedNotServed.load()) {
        RESULT64 rc = ListHostInGroupPacked(groupId, list);
        // Just these two answers mean that the service does not know the type. Other failures go
        // to the caller, so a timeout, for example, does not switch the cache to the JSON list for
        // the whole login.
        if (rc != NODE_E_TYPE_NOT_SERVED && ResultKind(rc) != KIND_MC_NO_HANDLER) {
            return rc;
        }
        // An older service: its JSON list from now on, until the next login.
        WriteLog(u"packed member lists not served, the JSON list is used\n");
        m_packedNotServed = true;
    }
    return ListHostInGroupJson(groupId, list);
}

RESULT64 CDataCache::SendPackedList(uint32_t groupId, std::unique_ptr<uint8_t[]>& reply, uint32_t& replyBytes)
{
    JsonValue request = JsonValue::object();
    request["GroupId"] = groupId;
    // Used as it is for a group not listed before. With a last list of 800000 bytes the guess is
    // 800000 + 100000 + 4096 = 904096, raised to kFirstListRoom or cut to kMaxListBytes where it
    // falls outside them.
    uint32_t guess = kFirstListRoom;
    {
        CAutoLock guard(&m_lock);
        auto last = m_packedSizes.find(groupId);
        if (last != m_packedSizes.end()) {
            // Room for a list grown a little since, so that it comes in one send.
            guess = static_cast<uint32_t>(std::min<int64_t>(
                kMaxListBytes, std::max<int64_t>(kFirstListRoom, last->second + last->second / 8 + 4096)));
        }
    }
    return SendForBytes(m_centre, NODEMSG_LIST_GROUP_HOSTS_PACKED, request, guess, NODE_TIMEOUT_DEFAULT,
                        reply, replyBytes);
}

RESULT64 CDataCache::ListHostInGroupPacked(uint32_t groupId, FetchedList& list)
{
    std::unique_ptr<uint8_t[]> reply;
    uint32_t replyBytes = 0;
    RESULT64 rc = SendPackedList(groupId, reply, replyBytes);
    if (rc != 0) {
        return rc;
    }
    // Checked whole first, then read straight into records of their own, without the lock.
    RESULT64 code = 0;
    uint32_t shape = 0;
    // The callback stores each id and returns the place for its record, or null when there is none
    // to fill. shape is captured by reference, since the reader sets it from the reply after this
    // call has begun.
    rc = ReadPackedHostList(reply.get(), replyBytes, code, shape, [&list, &shape](const std::u16string& id) {
        list.ids.push_back(id);
        // Plain groups list bare ids: their records are read when first asked for.
        if (shape != HOSTLIST_SHAPE_HOSTS) {
            return static_cast<_HOST_INFO_DATA*>(nullptr);
        }
        // The slot shares ownership with fresh, so the returned pointer stays valid for the reader
        // after the callback has ended.
        HostRecordPtr& slot = list.records[id];
        auto fresh = std::make_shared<_HOST_INFO_DATA>();
        slot = fresh;
        return fresh.get();
    });
    if (rc == HOSTLIST_E_MAGIC) {
        // The server's gate refuses in JSON ({"ErrorCode"}) whatever the type.
        JsonValue refusal;
        // A reply that is neither a packed list nor a JSON refusal counts as 0 here and is
        // reported as the wrong magic.
        RESULT64 refused = JsonParseBytes(refusal, reply.get(), replyBytes) ? ReplyErrorCode(refusal) : 0;
        return refused != 0 ? refused : HVK_RAISE_CODE(HOSTLIST_E_MAGIC);
    }
    if (rc != 0) {
        WriteLog(u"packed member list refused, group id = %u, err = 0x%I64x\n", groupId,
                 static_cast<unsigned long long>(rc));
        return HVK_RAISE_CODE(rc);
    }
    // The server's own answer inside a well-formed packed reply. KIND_NO_MORE is returned without
    // a log line, because it is how a group without members is answered.
    if (code != 0) {
        if (ResultKind(code) != KIND_NO_MORE) {
            WriteLog(u"list request refused, type = %u, err = 0x%I64x\n",
                     static_cast<uint32_t>(NODEMSG_LIST_GROUP_HOSTS_PACKED),
                     static_cast<unsigned long long>(code));
        }
        return code;
    }
    // Reached only after a full list, so that the size of a refusal does not become the next
    // guess.
    CAutoLock guard(&m_lock);
    m_packedSizes[groupId] = replyBytes;
    return 0;
}

RESULT64 CDataCache::ListHostInGroupJson(uint32_t groupId, FetchedList& list)
{
    static const TwoStepCodes codes = {0x1160002, 0x1190002, 0x11b0004, 0x11d0002, 0x1280002};
    JsonValue request = JsonValue::object();
    request["GroupId"] = groupId;
    JsonValue document;
    RESULT64 rc = FetchList(m_centre, NODEMSG_LIST_GROUP_HOSTS, &request, NODE_TIMEOUT_DEFAULT,
                            "hostLen", NODEMSG_FETCH_GROUP_HOSTS, true, NODE_TIMEOUT_DEFAULT,
                            codes, document);
    if (rc != 0) {
        return rc;
    }
    const JsonValue* hosts = nullptr;
    if (!JsonMemberArray(document, u"Hosts", hosts)) {
        return HVK_RAISE_CODE(0x12a0002);
    }
    for (const JsonValue& element : *hosts) {
        std::u16string hostId;
        // Without an id the element can't be listed or looked up later, so it is skipped.
        if (!JsonMemberString(element, u"HOSTID", hostId)) {
            continue;
        }
        list.ids.push_back(hostId);
        // Plain groups list bare ids: their records are read when first asked for.
        auto record = std::make_shared<_HOST_INFO_DATA>();
        // An element with a single member is a bare id, and trying to read it as a host would
        // raise a code for each one. A fuller element that lacks some member keeps its id in the
        // list; just its record is left to be read later.
        if (element.size() > 1 && HostFromJson(element, record.get())) {
            list.records[hostId] = std::move(record);
        }
    }
    return 0;
}

}  // namespace console
