// Check-in of managed computers, their state reports, and the consoles' reads of one
// computer, its hardware and the setting of its account.
#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "server/ReportLimits.h"
#include "server/ServerNodeMgr.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {
constexpr RESULT64 CHECK_E_PARSE = 0x4790002;
constexpr RESULT64 CHECK_E_NO_HOSTID = 0x48c0002;
constexpr RESULT64 CHECK_E_NOT_OBJECT = 0x4900002;
constexpr RESULT64 CHECK_E_STORED_MEMBERS = 0x4920054;
constexpr RESULT64 HOSTINFO_E_NO_HOSTID = 0x3af0002;
constexpr RESULT64 HOSTHD_E_NO_HOSTID = 0x4e90002;
constexpr RESULT64 HOSTHD_E_TOO_SMALL = 0x4f10021;
constexpr RESULT64 ACCOUNT_E_NO_HOSTID = 0x5430002;
constexpr RESULT64 ACCOUNT_E_NO_USER = 0x5440002;
constexpr RESULT64 ACCOUNT_E_NO_PASSWORD = 0x5450002;
constexpr RESULT64 ACCOUNT_E_NOT_CONNECTED = 0x54a0080;
constexpr RESULT64 HARDWARE_E_NO_MEMORY = 0x5a50002;
constexpr RESULT64 HARDWARE_E_NO_CPUS = 0x5a60002;
}  // namespace

namespace {

// The hardware a request reports: 0, or the code of what it lacks.
RESULT64 ReportedHardware(const JsonValue& request, std::u16string& memory, const JsonValue*& cpus)
{
    if (!JsonMemberString(request, u"MemorySize", memory))
        return HARDWARE_E_NO_MEMORY;
    cpus = nullptr;
    if (!JsonMemberObject(request, u"CPUs", cpus) || !cpus)
        return HARDWARE_E_NO_CPUS;
    return 0;
}

}  // namespace

RESULT64 CServerNodeMgr::SaveStationHardware(const std::u16string& hostId, const JsonValue& request)
{
    std::u16string memory;
    const JsonValue* cpus = nullptr;
    RESULT64 r = ReportedHardware(request, memory, cpus);
    if (r != 0)
        return HVK_RAISE_CODE(r);
    r = CheckHardwareLimits(hostId, request);
    if (r != 0)
        return r;
    if (!m_db)
        return HVK_RAISE(KIND_NO_INTERFACE);
    return m_db->SaveHardware(hostId, memory, *cpus);
}

RESULT64 CServerNodeMgr::CheckAuth(uint64_t connection, const char16_t* json, uint32_t bytes,
                                   char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    JsonValue doc = JsonValue::object();
    RESULT64 r = 0;
    std::u16string hostId, version, hardwareId;
    int32_t release = -1;
    bool getIp = false;
    JsonValue stored;
    // Until its key is checked the sender may be anyone: its refusals are counted per address.
    if (!MayReportAsComputer(connection)) {
        // Who sent it is known before anything of it is parsed.
        r = RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);
    } else if (!ReadRequest(json, bytes, request)) {
        r = RaiseRefusalOf(connection, __FILE__, ResultPlace(CHECK_E_PARSE), CHECK_E_PARSE);
    } else {
        JsonMemberString(request, u"hostId", hostId);
        if (!JsonMemberInt(request, u"KVRv", release))
            release = -1;
        JsonMemberString(request, u"KVVersion", version);
        JsonMemberBool(request, u"GetIp", getIp);
        JsonMemberString(request, u"KVHDID", hardwareId);
        // Kept as the registration keeps them, so that the host object still fits the
        // consoles' records.
        version = CutToField(version, kVersionField);
        hardwareId = CutToField(hardwareId, kHardwareIdField);
        if (hostId.empty()) {
            r = RaiseRefusalOf(connection, __FILE__, ResultPlace(CHECK_E_NO_HOSTID), CHECK_E_NO_HOSTID);
        } else if (!IsConnectionOf(connection, hostId)) {
            // A computer checks in only for itself.
            r = RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);
        } else if ((r = CheckHardwareLimits(hostId, request)) != 0) {
            // Refused before anything is stored or the database is waited for.
        } else if (!m_db) {
            r = HVK_RAISE(KIND_NO_INTERFACE);
        } else {
            r = m_db->GetHostInfo(hostId.c_str(), stored, HostAccount::Full);
            // The key is checked (and a computer stored before keys pinned) even when the
            // account cannot be read: pinning needs no account. Such an account is answered
            // with its code and no account at all; its cause is logged where it is found.
            const bool unreadable = CDatabase::IsUnreadableAccount(r);
            if (r != 0 && !unreadable)
                WriteLog(u"Query host failed, Host ID = %s\n", hostId.c_str());
            if (r == 0 || unreadable) {
                const RESULT64 key = CheckAgentKey(connection, hostId);
                if (key != 0)
                    r = key;
            }
        }
    }
    int64_t storedRelease = 0;
    int32_t storedState = 0;
    std::u16string storedVersion, storedHardwareId, storedName;
    if (r == 0) {
        if (!stored.is_object())
            r = HVK_RAISE_CODE(CHECK_E_NOT_OBJECT);
        else if (!JsonMemberInt64(stored, u"KVReleaseVersion", storedRelease) ||
                 !JsonMemberString(stored, u"KVVersion", storedVersion) ||
                 !JsonMemberString(stored, u"KVHDID", storedHardwareId) ||
                 !JsonMemberInt(stored, u"netstate", storedState) ||
                 !JsonMemberString(stored, u"ComputerName", storedName))
            r = HVK_RAISE_CODE(CHECK_E_STORED_MEMBERS);
    }
    if (r != 0) {
        doc["ErrorCode"] = r;
        WriteReply(doc, reply, replyBytes);
        return 0;
    }

    bool changed = false;
    uint32_t state;
    if (release == -1 || hardwareId.empty() || version.empty())
        state = HOSTSTATE_NO_BACKUP;
    else
        state = VersionMajor(version) == BACKUP_PROGRAM_MAJOR ? HOSTSTATE_READY : HOSTSTATE_NO_BACKUP;
    // The account-failed mark is the computer's own report; a check-in keeps it.
    state |= static_cast<uint32_t>(storedState) & HOSTSTATE_ACCOUNT_FAILED;

    bool versionsChanged = false;
    if (release != -1 && static_cast<uint32_t>(release) != static_cast<uint32_t>(storedRelease))
        versionsChanged = true;
    else if (!version.empty() && version != storedVersion)
        versionsChanged = true;
    else if (!hardwareId.empty() && hardwareId != storedHardwareId)
        versionsChanged = true;
    // The check-in's writes go as one grouped write, committed with those of the check-ins
    // arriving beside it: a burst of writing check-ins does not wait for a commit each.
    HostChanges changes;
    if (versionsChanged) {
        changes.versions = true;
        changes.version = version.empty() ? storedVersion : version;
        changes.release = release != -1 ? static_cast<uint32_t>(release) : static_cast<uint32_t>(storedRelease);
        changes.hardwareId = hardwareId.empty() ? storedHardwareId : hardwareId;
        changed = true;
    }
    if (state != static_cast<uint32_t>(storedState)) {
        changes.state = true;
        changes.netState = state;
    }
    doc["netstate"] = state;
    // The sender is the computer itself (checked above): it gets its own account back.
    std::u16string userName, userKey;
    JsonMemberString(stored, u"UserName", userName);
    JsonMemberString(stored, u"UserKey", userKey);
    doc["UserName"] = JsonFromWide(userName);
    doc["UserKey"] = JsonFromWide(userKey);
    std::fill(userKey.begin(), userKey.end(), u'\0');

    std::u16string name;
    if (JsonMemberString(request, u"ComputerName", name) &&
        (name = CutToField(name, kComputerNameField)) != storedName) {
        changes.name = true;
        changes.computerName = name;
        changed = true;
    }

    char16_t address[18] = {};
    bool addressChanged = false;
    std::u16string storedIp;
    if (m_msgCenter && ResultKind(m_msgCenter->QueryIPByConn(connection, address)) == 0) {
        address[17] = 0;
        if (JsonMemberString(stored, u"IP", storedIp) && storedIp != address) {
            changes.ip = true;
            changes.address = address;
            changed = true;
            addressChanged = true;
        }
    } else {
        address[0] = 0;
    }
    // Answered only once the changes are committed; the consoles are told after that too.
    // A full check-in's hardware (its limits were checked above) waits for the same commit.
    std::u16string memory;
    const JsonValue* cpus = nullptr;
    const bool hardware = ReportedHardware(request, memory, cpus) == 0;
    RESULT64 hardwareResult = 0;
    const RESULT64 saved = hardware ? m_db->SaveCheckIn(hostId, changes, memory, *cpus, hardwareResult)
                                    : m_db->SaveHostChanges(hostId, changes);
    if (ResultKind(saved) == 0 && changes.state)
        changed = true;
    if (getIp || addressChanged)
        doc["IP"] = JsonFromWide(address);

    if (hardware && ResultKind(hardwareResult) == 0)
        NotifyHostChanged(hostId, true);

    {
        CAutoLock lock(&m_lock);
        auto it = m_onlineMarks.find(hostId);
        if (it == m_onlineMarks.end() || it->second == 0) {
            m_onlineMarks[hostId] = 1;
            changed = true;
        }
    }
    if (changed)
        NotifyHostChanged(hostId, false);
    doc["ErrorCode"] = 0;
    WriteReply(doc, reply, replyBytes);
    // The reply held the account in clear; do not leave it in freed memory.
    doc["UserKey"] = "";
    return 0;
}

RESULT64 CServerNodeMgr::OnHostState(uint64_t connection, const char16_t* json, uint32_t bytes,
                                     char16_t*, uint32_t*)
{
    if (!MayReportAsComputer(connection)) {
        RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);
        return 0;
    }
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string hostId;
    if (!JsonMemberString(request, u"hostId", hostId) || hostId.empty())
        return 0;
    if (!IsConnectionOf(connection, hostId)) {
        // Only a computer's own reports change its record.
        RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_WRONG_SENDER);
        return 0;
    }
    if (!m_db)
        return 0;
    bool any = false;
    uint32_t state = 0;
    std::u16string text;
    if (JsonMemberUInt(request, u"netstate", state)) {
        // Of its state a computer reports only whether its account still logs on; the
        // other bits are the server's own.
        JsonValue stored;
        uint32_t storedState = 0;
        if ((state & ~kKnownStateBits) != 0) {
            RaiseFailure(__FILE__, __LINE__, STATE_E_UNKNOWN_BITS);
        } else if (m_db->GetHostInfo(hostId.c_str(), stored) == 0 &&
                   JsonMemberUInt(stored, u"netstate", storedState)) {
            m_db->SetNetState(hostId, (storedState & ~static_cast<uint32_t>(HOSTSTATE_ACCOUNT_FAILED)) |
                                          (state & HOSTSTATE_ACCOUNT_FAILED));
            any = true;
        }
    }
    if (JsonMemberString(request, u"ComputerName", text)) {
        m_db->SetComputerName(hostId, CutToField(text, kComputerNameField));
        any = true;
    }
    if (request.contains("IP")) {
        // The address is the one the computer connects from, never the one it names.
        char16_t address[18] = {};
        if (m_msgCenter && ResultKind(m_msgCenter->QueryIPByConn(connection, address)) == 0) {
            address[17] = 0;
            m_db->SetHostIP(hostId, address);
            any = true;
        }
    }
    if (any)
        NotifyHostChanged(hostId, false);
    return 0;
}

RESULT64 CServerNodeMgr::QueryHostInfo(uint64_t, const char16_t* json, uint32_t bytes,
                                       char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string hostId;
    JsonValue doc = JsonValue::object();
    RESULT64 r;
    if (!JsonMemberString(request, u"HostId", hostId))
        r = HVK_RAISE_CODE(HOSTINFO_E_NO_HOSTID);
    else if (!m_db)
        r = HVK_RAISE(KIND_NO_INTERFACE);
    else
        r = m_db->GetHostInfo(hostId.c_str(), doc, HostAccount::Shown);
    if (r == 0) {
        std::u16string id;
        uint32_t state = 0;
        // Offline replaces the other states, but not the mark of an account that cannot be read.
        if (JsonMemberString(doc, u"HOSTID", id) && JsonMemberUInt(doc, u"netstate", state) &&
            state != HOSTSTATE_OFFLINE && !IsHostConnected(id))
            doc["netstate"] = HOSTSTATE_OFFLINE |
                              ((state & HOSTSTATE_ACCOUNT_UNREADABLE)
                                   ? (HOSTSTATE_ACCOUNT_FAILED | HOSTSTATE_ACCOUNT_UNREADABLE)
                                   : 0u);
    }
    if (!doc.is_object())
        doc = JsonValue::object();
    doc["ErrorCode"] = r;
    WriteReply(doc, reply, replyBytes);
    return r;
}

RESULT64 CServerNodeMgr::QueryHostHD(uint64_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                                     uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string hostId;
    JsonValue doc = JsonValue::object();
    RESULT64 r;
    if (!JsonMemberString(request, u"HostId", hostId))
        r = HVK_RAISE_CODE(HOSTHD_E_NO_HOSTID);
    else if (!m_db)
        r = HVK_RAISE(KIND_NO_INTERFACE);
    else
        r = m_db->LoadHardware(hostId, doc);
    doc["ErrorCode"] = r;
    std::u16string text = JsonDump(doc);
    uint64_t length = static_cast<uint64_t>(text.size()) * 2;
    if (replyBytes && *replyBytes < length) {
        JsonValue small = JsonValue::object();
        small["ErrorCode"] = HOSTHD_E_TOO_SMALL;
        small["NewLen"] = length;
        WriteReply(small, reply, replyBytes);
        return 0;
    }
    WriteReplyText(text, reply, replyBytes);
    return 0;
}

RESULT64 CServerNodeMgr::SetHostAccount(uint64_t, const char16_t* json, uint32_t bytes,
                                        char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string hostId, user, password;
    RESULT64 r = 0;
    if (!JsonMemberString(request, u"HostId", hostId))
        r = HVK_RAISE_CODE(ACCOUNT_E_NO_HOSTID);
    else if (!JsonMemberString(request, u"UserName", user))
        r = HVK_RAISE_CODE(ACCOUNT_E_NO_USER);
    else if (!JsonMemberString(request, u"Password", password))
        r = HVK_RAISE_CODE(ACCOUNT_E_NO_PASSWORD);
    else if (!IsHostConnected(hostId))
        r = HVK_RAISE_CODE(ACCOUNT_E_NOT_CONNECTED);
    else if (!m_msgCenter || !m_db)
        r = HVK_RAISE(KIND_NO_INTERFACE);
    if (r == 0) {
        NETHOSTID peer{};
        CopyField(peer.id, 40, hostId);
        uint32_t got = replyBytes ? *replyBytes : 0;
        r = m_msgCenter->SendSyncMsg(NODE_MODULE_ID, NODEMSG_VERIFY_ACCOUNT, &peer, &peer, json, bytes,
                                     reply, &got, NODE_TIMEOUT_DEFAULT);
        if (r != 0) {
            RaiseFailure(__FILE__, __LINE__, r);
        } else {
            if (replyBytes && got > *replyBytes)
                got = *replyBytes;
            JsonValue answer;
            JsonParseBytes(answer, reply, got);
            uint64_t code = 0;
            if (JsonMemberUInt64(answer, u"ErrorCode", code) && code != 0)
                r = code;
            else
                r = m_db->SetHostAccount(hostId, user, password);
            if (r == 0 && replyBytes)
                *replyBytes = got;
        }
    }
    std::fill(password.begin(), password.end(), u'\0');
    if (r != 0)
        WriteErrorReply(r, reply, replyBytes);
    return 0;
}
