// Group and group-member messages of the consoles.
#include <algorithm>
#include <cstring>

#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "server/ServerNodeMgr.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {
// Answers the consoles' messages about groups and their members. Most handlers read a JSON
// request, refuse it with a code for the first field they cannot read, hand the work to m_groupMgr
// and write the outcome into the caller's reply buffer. A failure normally travels inside that
// reply while the handler itself returns 0; the two packed lists also return a code when the
// buffer is too small. Host states pass through ShownNetState on their way out, so the lists show
// the present connections without changing what is stored. Creating, modifying and deleting a
// group each end with a new usage count.
constexpr RESULT64 CREATE_E_NO_NAME = 0x2ca0002;
constexpr RESULT64 CREATE_E_NO_TYPE = 0x2cb0002;
constexpr RESULT64 CREATE_E_NO_DESCRIBE = 0x2cc0002;
constexpr RESULT64 CREATE_E_NO_OSTYPE = 0x2d20002;
constexpr RESULT64 CREATE_E_NO_STARTIP = 0x2d80002;
constexpr RESULT64 CREATE_E_NO_ENDIP = 0x2d90002;
constexpr RESULT64 DELETE_E_NO_GROUPID = 0x2f80002;
constexpr RESULT64 ADDMEMBER_E_NO_HOSTID = 0x30f0002;
constexpr RESULT64 ADDMEMBER_E_NO_GROUPID = 0x3100002;
constexpr RESULT64 REMOVEMEMBER_E_NO_HOSTID = 0x3230002;
constexpr RESULT64 REMOVEMEMBER_E_NO_GROUPID = 0x3240002;
constexpr RESULT64 GROUPHOSTS_E_NO_GROUPID = 0x35d0002;
constexpr RESULT64 GROUPHOSTS_E_NOT_ARRAY = 0x3780002;
constexpr RESULT64 GROUPLISTS_E_NO_GROUPIDS = 0x3790002;
constexpr RESULT64 GROUPLISTS_E_TOO_MANY = 0x37a0002;
// A group named twice: its list would be answered twice, a few bytes of request making
// megabytes of answer.
constexpr RESULT64 GROUPLISTS_E_REPEATED = 0x37b0002;
constexpr RESULT64 MODIFY_E_PARSE = 0x5010002;
constexpr RESULT64 MODIFY_E_NO_ID = 0x5040002;
constexpr RESULT64 MODIFY_E_NO_MASK = 0x5050002;
constexpr RESULT64 MODIFY_E_NO_NAME = 0x5090002;
constexpr RESULT64 MODIFY_E_NO_DESCRIBE = 0x50f0002;
constexpr RESULT64 MODIFY_E_NO_TYPE = 0x5140002;
constexpr RESULT64 MODIFY_E_NO_OSTYPE = 0x5180002;
constexpr RESULT64 MODIFY_E_NO_IPSTART = 0x51d0002;
constexpr RESULT64 MODIFY_E_NO_IPEND = 0x51e0002;

// The address range of a group: startKey, then endKey, each refused with its own code.
RESULT64 ReadIpRange(const JsonValue& request, const char16_t* startKey, const char16_t* endKey, RESULT64 noStart,
                     RESULT64 noEnd, _Group_Data& group)
{
    // StartIP is copied before endKey is looked at, so a failure on the end address leaves the
    // group half filled. Both callers therefore go on to the manager only when this returns 0.
    std::u16string text;
    if (!JsonMemberString(request, startKey, text))
        return HVK_RAISE_CODE(noStart);
    CopyField(group.StartIP, 18, text);
    if (!JsonMemberString(request, endKey, text))
        return HVK_RAISE_CODE(noEnd);
    CopyField(group.EndIP, 18, text);
    return 0;
}

// A member message: "HOSTID" (its first 39 units) and "GroupId", then change; its result is
// the reply.
template <class Change>
void MemberReply(const char16_t* json, uint32_t bytes, RESULT64 noHost, RESULT64 noGroup, char16_t* reply,
                 uint32_t* replyBytes, Change change)
{
    // The result of the parse is not tested here: a request from which no HOSTID can be read ends
    // in noHost, whatever the cause. HOSTID is looked at first, so a request lacking both members
    // also gets noHost.
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string hostId;
    uint32_t groupId = 0;
    RESULT64 r;
    if (!JsonMemberString(request, u"HOSTID", hostId))
        r = HVK_RAISE_CODE(noHost);
    else if (!JsonMemberUInt(request, u"GroupId", groupId))
        r = HVK_RAISE_CODE(noGroup);
    else
        r = change(hostId.substr(0, 39), groupId);
    // The refusals and the manager's own result leave by this one exit, so the console finds the
    // same form of reply in each case.
    WriteErrorReply(r, reply, replyBytes);
}
}  // namespace

// The bits of type decide which further fields are required, and the first one that fails stops
// the rest, because each later step tests r. The group is stored only when everything it calls for
// was read.
RESULT64 CServerNodeMgr::CreateGroup(uint64_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                                     uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    // Zeroed, so the fields that this type does not call for reach the manager as 0 or empty text
    // rather than as stack contents.
    _Group_Data group{};
    std::u16string text;
    uint32_t value = 0;
    RESULT64 r = 0;
    if (!JsonMemberString(request, u"name", text)) {
        r = HVK_RAISE_CODE(CREATE_E_NO_NAME);
    } else {
        CopyField(group.Name, 128, text);
        if (!JsonMemberUInt(request, u"type", value)) {
            r = HVK_RAISE_CODE(CREATE_E_NO_TYPE);
        } else {
            group.type = value;
            if (!JsonMemberString(request, u"Describe", text))
                r = HVK_RAISE_CODE(CREATE_E_NO_DESCRIBE);
            else
                CopyField(group.Describe, 512, text);
        }
    }
    // Bit 4 of type requires OSType and bit 8 requires both addresses. A type of 12 (8 + 4) needs
    // all three, while a type of 1 needs none of them and goes straight to AddGroup.
    if (r == 0 && (group.type & 4)) {
        if (!JsonMemberUInt(request, u"OSType", value))
            r = HVK_RAISE_CODE(CREATE_E_NO_OSTYPE);
        else
            group.OSType = value;
    }
    if (r == 0 && (group.type & 8)) {
        r = ReadIpRange(request, u"StartIP", u"EndIP", CREATE_E_NO_STARTIP, CREATE_E_NO_ENDIP, group);
    }
    if (r == 0)
        r = m_groupMgr.AddGroup(group);
    // Runs after a refusal as well; the count does not depend on r.
    CountGroupUsage();
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = r;
    // id and CreateTime are set nowhere above, so their values come from the AddGroup call. After
    // a failure the same four members are still present, with 0, 0 and an empty name, and only
    // ErrorCode tells the two cases apart.
    doc["GroupId"] = r == 0 ? group.id : 0u;
    doc["CreateTime"] = r == 0 ? group.CreateTime : 0ull;
    doc["Name"] = JsonFromWide(r == 0 ? FieldText(group.Name, 128) : std::u16string());
    WriteReply(doc, reply, replyBytes);
    return 0;
}

RESULT64 CServerNodeMgr::AddGroupMember(uint64_t, const char16_t* json, uint32_t bytes,
                                        char16_t* reply, uint32_t* replyBytes)
{
    // The lambda is called before MemberReply returns, so capturing this raises no question of
    // lifetime. It runs only when both members were read, and hostId is by then cut to 39 units.
    MemberReply(json, bytes, ADDMEMBER_E_NO_HOSTID, ADDMEMBER_E_NO_GROUPID, reply, replyBytes,
                [this](const std::u16string& hostId, uint32_t groupId) {
                    return m_groupMgr.AddMember(hostId, groupId);
                });
    return 0;
}

RESULT64 CServerNodeMgr::RemoveGroupMember(uint64_t, const char16_t* json, uint32_t bytes,
                                           char16_t* reply, uint32_t* replyBytes)
{
    // The same path as adding a member, with its own pair of codes, so a logged refusal tells
    // which of the two messages lacked the field.
    MemberReply(json, bytes, REMOVEMEMBER_E_NO_HOSTID, REMOVEMEMBER_E_NO_GROUPID, reply, replyBytes,
                [this](const std::u16string& hostId, uint32_t groupId) {
                    return m_groupMgr.RemoveMember(hostId, groupId);
                });
    return 0;
}

RESULT64 CServerNodeMgr::ListGroups(uint64_t connection, const char16_t*, uint32_t, char16_t* reply,
                                    uint32_t* replyBytes)
{
    JsonValue array;
    // The request text is not looked at, as this list takes no parameters. A failure is raised for
    // the log and r then goes on to ListReply unchanged, so the console still gets an answer.
    RESULT64 r = m_groupMgr.GetGroupsJson(array);
    if (r != 0)
        RaiseFailure(__FILE__, __LINE__, r);
    return ListReply(connection, r, array, "Groups", "groupLen", reply, replyBytes);
}

// Fills array with the group's hosts and then rewrites their states in place. ListGroupHosts
// passes a fresh value, so the changes stay in this one reply.
RESULT64 CServerNodeMgr::GetGroupHosts(uint32_t groupId, JsonValue& array)
{
    RESULT64 r = m_groupMgr.GetGroupHosts(groupId, array);
    if (r != 0)
        return r;
    // A JsonValue that was never filled is null, not an array. It is refused here instead of being
    // taken for an empty group, whereas a real empty array passes through the loop and succeeds.
    if (!array.is_array())
        return HVK_RAISE_CODE(GROUPHOSTS_E_NOT_ARRAY);
    for (auto& item : array) {
        std::u16string id;
        uint32_t state = 0;
        // An item lacking either member stays in the list as it is; only its state goes
        // uncorrected.
        if (JsonMemberString(item, u"HOSTID", id) && JsonMemberUInt(item, u"netstate", state))
            item["netstate"] = ShownNetState(id, state);
    }
    return 0;
}

// Only a stored 0 can be replaced. With 0 and no connection the result is HOSTSTATE_OFFLINE; with
// a stored 5 it is 5, and the connection is not even asked about.
uint32_t CServerNodeMgr::ShownNetState(const std::u16string& hostId, uint32_t stored)
{
    // A ready computer without a connection is shown offline; the stored state stays.
    return stored == 0 && !IsHostConnected(hostId) ? static_cast<uint32_t>(HOSTSTATE_OFFLINE) : stored;
}

// Reports only whether GroupId could be read and leaves the choice of code to the caller. A parse
// failure is not told apart from a missing member.
bool CServerNodeMgr::RequestGroupId(const char16_t* json, uint32_t bytes, uint32_t& groupId)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    return JsonMemberUInt(request, u"GroupId", groupId);
}

RESULT64 CServerNodeMgr::ListGroupHosts(uint64_t connection, const char16_t* json, uint32_t bytes,
                                        char16_t* reply, uint32_t* replyBytes)
{
    uint32_t groupId = 0;
    RESULT64 r;
    JsonValue array;
    if (!RequestGroupId(json, bytes, groupId))
        r = HVK_RAISE_CODE(GROUPHOSTS_E_NO_GROUPID);
    else
        r = GetGroupHosts(groupId, array);
    return ListReply(connection, r, array, "Hosts", "hostLen", reply, replyBytes);
}

// Gives the hosts of one group in binary form. A refusal is itself a packed list with a code and
// no hosts, sent with a return value of 0; only a buffer too small makes the handler return
// something else.
RESULT64 CServerNodeMgr::ListGroupHostsPacked(uint64_t, const char16_t* json, uint32_t bytes,
                                              char16_t* reply, uint32_t* replyBytes)
{
    uint32_t groupId = 0;
    std::shared_ptr<const CPackedGroupList> list;
    RESULT64 r;
    if (!RequestGroupId(json, bytes, groupId))
        r = HVK_RAISE_CODE(GROUPHOSTS_E_NO_GROUPID);
    else
        r = m_groupMgr.PackedGroupHosts(groupId, list);
    // Begun only when there is no list to send. It must stay in scope until the copy at the end,
    // because refused is a reference to what Finish gives.
    CHostListPacker refusal;
    if (r != 0 || !list)
        refusal.Begin(r != 0 ? r : HVK_RAISE(KIND_FAILED), HOSTLIST_SHAPE_IDS, 0);
    const std::string& refused = refusal.Finish();
    // In bytes, like *replyBytes. The test here is the same as the one before the copy, so the
    // size checked belongs to the bytes written.
    const size_t size = list && r == 0 ? list->Size() : refused.size();
    // The whole list or nothing: a buffer too small gets the size to ask again with.
    if (size > *replyBytes) {
        *replyBytes = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
        return MakeResult(0x3fc, KIND_BUFFER_TOO_SMALL);
    }
    if (list && r == 0)
        list->CopyTo(reply, [this](const std::u16string& id, uint32_t state) { return ShownNetState(id, state); });
    else
        std::memcpy(reply, refused.data(), refused.size());
    *replyBytes = static_cast<uint32_t>(size);
    return 0;
}

// Answers several groups in one reply. A fault in the request as a whole refuses everything, while
// a failure of one group fills only that group's part. The work goes in stages: check the ids,
// collect the parts, add up the size, test the buffer, and only then write.
RESULT64 CServerNodeMgr::ListGroupsHostsPacked(uint64_t, const char16_t* json, uint32_t bytes,
                                               char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    // Points into request, so request must outlive the loop over the ids.
    const JsonValue* ids = nullptr;
    RESULT64 r = 0;
    if (!JsonMemberArray(request, u"GroupIds", ids))
        r = HVK_RAISE_CODE(GROUPLISTS_E_NO_GROUPIDS);
    else if (ids->size() > HOSTLISTS_MAX_GROUPS)
        r = HVK_RAISE_CODE(GROUPLISTS_E_TOO_MANY);
    // Each group's list as type 32 gives it, or that group's own refusal.
    struct Part {
        uint32_t id = 0;
        // The shared ownership keeps the list alive from the adding up of the sizes to the copy.
        // Either list or refused is filled, and a null list means that refused counts.
        std::shared_ptr<const CPackedGroupList> list;
        std::string refused;
        size_t Size() const { return list ? list->Size() : refused.size(); }
    };
    // The ids, each a group id and each once, before any list is looked at.
    std::vector<uint32_t> asked;
    // Testing r first matters: after a failed JsonMemberArray, ids may still be null and must not
    // be followed. It also ends the loop at the first bad element.
    for (size_t i = 0; r == 0 && i < ids->size(); ++i) {
        const JsonValue& element = (*ids)[i];
        // Negative numbers, fractions and strings fail the first test. The range is compared in 64
        // bits before narrowing, since 4294967296 cut to 32 bits would become group 0.
        if (!element.is_number_unsigned() || element.get<uint64_t>() > UINT32_MAX)
            r = HVK_RAISE_CODE(GROUPLISTS_E_NO_GROUPIDS);
        else
            asked.push_back(element.get<uint32_t>());
    }
    if (r == 0) {
        // Sorting puts equal ids side by side: 7, 3, 7 becomes 3, 7, 7 and is refused. It is done
        // on a copy, because the parts of the reply follow the order of asked.
        std::vector<uint32_t> sorted(asked);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            r = HVK_RAISE_CODE(GROUPLISTS_E_REPEATED);
    }
    std::vector<Part> parts;
    for (size_t i = 0; r == 0 && i < asked.size(); ++i) {
        Part part;
        part.id = asked[i];
        // Kept apart from r, so one group that cannot be listed does not stop the loop or spoil
        // the answers of the others.
        RESULT64 own = m_groupMgr.PackedGroupHosts(part.id, part.list);
        if (own != 0 || !part.list) {
            // Size and the copy below both choose by this pointer, so it must be null for the
            // refusal to be used.
            part.list.reset();
            CHostListPacker refusal;
            refusal.Begin(own != 0 ? own : HVK_RAISE(KIND_FAILED), HOSTLIST_SHAPE_IDS, 0);
            part.refused = refusal.Finish();
        }
        parts.push_back(std::move(part));
    }
    std::string refused;
    // With no ids this header, carrying a count of 0, is the whole reply. Two lists of 100 and 40
    // bytes need the header, two part headers and 140 bytes.
    size_t size = HOSTLISTS_HEADER_BYTES;
    if (r != 0) {
        CHostListPacker refusal;
        refusal.Begin(r, HOSTLIST_SHAPE_IDS, 0);
        refused = refusal.Finish();
        size = refused.size();
    } else {
        for (const Part& part : parts)
            size += HOSTLISTS_PART_HEADER_BYTES + part.Size();
    }
    // The whole reply or nothing, as type 32.
    if (size > *replyBytes || size > UINT32_MAX) {
        *replyBytes = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
        return MakeResult(0x3fd, KIND_BUFFER_TOO_SMALL);
    }
    // Counted in bytes from here on; adding to a char16_t pointer would move two bytes for each
    // one meant.
    auto* at = reinterpret_cast<uint8_t*>(reply);
    if (r != 0) {
        // A refusal of the whole request stands alone, without the magic and the count that open a
        // normal reply.
        std::memcpy(at, refused.data(), refused.size());
    } else {
        PutPackedU32(at, HOSTLISTS_MAGIC);
        PutPackedU32(at + 4, static_cast<uint32_t>(parts.size()));
        at += HOSTLISTS_HEADER_BYTES;
        for (const Part& part : parts) {
            // Each part carries its id and its length in bytes, so a reader can step over a part
            // without decoding it.
            PutPackedU32(at, part.id);
            PutPackedU32(at + 4, static_cast<uint32_t>(part.Size()));
            at += HOSTLISTS_PART_HEADER_BYTES;
            if (part.list)
                part.list->CopyTo(at, [this](const std::u16string& id, uint32_t state) { return ShownNetState(id, state); });
            else
                std::memcpy(at, part.refused.data(), part.refused.size());
            // Moves on by the same Size() that went into the total, so the last part ends exactly
            // at size.
            at += part.Size();
        }
    }
    *replyBytes = static_cast<uint32_t>(size);
    return 0;
}

// Changes only the fields that mask selects. A mask of 0x11 requires name and osType, and the
// fields not selected stay zero in group; the mask goes along to the manager so that it can tell
// the two apart.
RESULT64 CServerNodeMgr::ModifyGroup(uint64_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                                     uint32_t* replyBytes)
{
    JsonValue request;
    _Group_Data group{};
    RESULT64 r = 0;
    uint32_t id = 0, mask = 0, value = 0;
    std::u16string text;
    if (!ReadRequest(json, bytes, request))
        r = HVK_RAISE_CODE(MODIFY_E_PARSE);
    else if (!JsonMemberUInt(request, u"ID", id))
        r = HVK_RAISE_CODE(MODIFY_E_NO_ID);
    else if (!JsonMemberUInt(request, u"mask", mask))
        r = HVK_RAISE_CODE(MODIFY_E_NO_MASK);
    // Set outside the checks, so that a refusal for a later field still names the group in its
    // reply.
    group.id = id;
    if (r == 0 && (mask & 1)) {
        if (!JsonMemberString(request, u"name", text))
            r = HVK_RAISE_CODE(MODIFY_E_NO_NAME);
        else
            CopyField(group.Name, 128, text);
    }
    if (r == 0 && (mask & 2)) {
        if (!JsonMemberString(request, u"describe", text))
            r = HVK_RAISE_CODE(MODIFY_E_NO_DESCRIBE);
        else
            CopyField(group.Describe, 512, text);
    }
    if (r == 0 && (mask & 4)) {
        if (!JsonMemberUInt(request, u"type", value))
            r = HVK_RAISE_CODE(MODIFY_E_NO_TYPE);
        else
            group.type = value;
    }
    // The bits of mask are not those of type: here 0x10 selects osType and 4 selects type itself,
    // while in type the 4 stands for a group with an OSType. Only the address range uses 8 in
    // both.
    if (r == 0 && (mask & 0x10)) {
        if (!JsonMemberUInt(request, u"osType", value))
            r = HVK_RAISE_CODE(MODIFY_E_NO_OSTYPE);
        else
            group.OSType = value;
    }
    if (r == 0 && (mask & 8)) {
        r = ReadIpRange(request, u"IpStart", u"IpEnd", MODIFY_E_NO_IPSTART, MODIFY_E_NO_IPEND, group);
    }
    if (r == 0)
        r = m_groupMgr.ModifyGroup(group, mask);
    // Built from group as it stands after the call, also on failure. After a refusal it shows the
    // fields read up to that point, so ErrorCode has to be looked at first.
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = r;
    doc["id"] = group.id;
    doc["name"] = JsonFromWide(FieldText(group.Name, 128));
    doc["Describe"] = JsonFromWide(FieldText(group.Describe, 512));
    doc["type"] = group.type;
    doc["CreateTime"] = group.CreateTime;
    // Decided by the group's type and not by mask, so the form of the reply follows the kind of
    // group rather than what was changed.
    if (group.type & 8) {
        doc["StartIP"] = JsonFromWide(FieldText(group.StartIP, 18));
        doc["EndIP"] = JsonFromWide(FieldText(group.EndIP, 18));
    }
    if (group.type & 4)
        doc["OSType"] = group.OSType;
    WriteReply(doc, reply, replyBytes);
    CountGroupUsage();
    return 0;
}

RESULT64 CServerNodeMgr::DeleteGroup(uint64_t, const char16_t* json, uint32_t bytes, char16_t* reply,
                                     uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    uint32_t groupId = 0;
    RESULT64 r;
    if (!JsonMemberUInt(request, u"GroupId", groupId))
        r = HVK_RAISE_CODE(DELETE_E_NO_GROUPID);
    else
        r = m_groupMgr.DeleteGroup(groupId);
    // Also runs when nothing was deleted, as in the other handlers that change groups.
    CountGroupUsage();
    WriteErrorReply(r, reply, replyBytes);
    return 0;
}
