// The commands that change computers and groups on the console service, the cache
// updates that follow an accepted command, and their operation-log records.
#include <arpa/inet.h>

#include <cstring>

#include "ConsoleRequest.h"
#include "NodeMsg.h"
#include "UINodeMgr.h"
#include "WriteLog.h"

namespace console {
namespace {

// Turns each change of a computer, group or account into a JSON request and sends it through
// SendCommand. The reply is judged in steps: was it delivered, can it be read, what error code
// does it carry. Only after acceptance is the cache told, so the console does not show a change
// the server refused. The commands on computers and groups also build an operation-log record,
// begun by StartRecord and completed by RecordOpLog, for failures as well as successes. Names for
// that record are read from the cache before a deletion or change reaches it.
constexpr uint32_t kGroupReplyBytes = 1024;
// ModifyGroup passes this reply on to the cache as it came.
constexpr uint32_t kModifyReplyBytes = 2048;
// The target of AddHost without its port fits this buffer with its terminator.
constexpr size_t kTargetUnits = 100;

// Called before the request goes out, so the time between this start and the end time set by
// RecordOpLog includes the wait for the server.
JsonValue StartRecord()
{
    JsonValue record = JsonValue::object();
    record["starttime"] = FileTimeNowMs();
    return record;
}

// For fixed-width record fields: width limits how much of the field is taken.
JsonValue Wide(const char16_t* field, size_t width) { return JsonFromWide(FieldText(field, width)); }

}  // namespace

RESULT64 CheckIPRange(std::u16string_view start, std::u16string_view end)
{
    if (Ipv4Number(start) > Ipv4Number(end)) {
        return HVK_RAISE_CODE(0x3fb0077);
    }
    return 0;
}

// Completes the caller's record in place and must be the last step, since it sets the end time and
// the final result. The result member says just success or failure; error keeps the full code.
void CUINodeMgr::RecordOpLog(JsonValue& record, uint32_t operate, RESULT64 result)
{
    record["operate"] = operate;
    record["operator"] = 0;
    record["result"] = ResultKind(result) != 0 ? LOG_RESULT_FAILED : LOG_RESULT_SUCCESS;
    record["endtime"] = FileTimeNowMs();
    record["error"] = result;
    // Without a log, as before Init, the record is dropped and the command's own result stands.
    if (!m_log) {
        return;
    }
    std::u16string text = JsonDump(record);
    // The length is in bytes and includes the terminator: 100 units of text give 202.
    m_log->RecordLog(text.c_str(), static_cast<uint32_t>(text.size() * 2 + 2));
}

// The return value speaks only of the delivery. A result of 0 can still come with an unreadable
// reply (parsed is false) or with a refusal inside it, so callers have to look at the reply
// through ReplyErrorCode.
RESULT64 CUINodeMgr::SendCommand(uint32_t type, const JsonValue& request, uint32_t replyBytes,
                                 uint32_t timeout, JsonValue& reply, bool& parsed)
{
    // Set first, so that it is also false when the send fails.
    parsed = false;
    std::vector<uint8_t> buffer;
    uint32_t got = 0;
    RESULT64 rc = SendRequest(m_centre, type, &request, replyBytes, timeout, buffer, got);
    if (rc != 0) {
        return rc;
    }
    parsed = ParseReply(buffer, got, reply);
    if (!parsed) {
        // Replaces whatever a failed parse may have left, so a caller that does not test parsed
        // finds an empty value and not half a reply.
        reply = JsonValue();
    }
    return 0;
}

RESULT64 CUINodeMgr::AddHost(const char16_t* target, const char16_t* user,
                             const char16_t* password, char16_t* hostIdOut)
{
    try {
        JsonValue record = StartRecord();
        _HOST_INFO_DATA host{};
        // Copied before the null check because the log record at the end needs the text on failure
        // too; a null target becomes an empty string.
        std::u16string targetText = target != nullptr ? std::u16string(target) : std::u16string();
        RESULT64 rc = 0;
        uint32_t port = 0;
        // The first problem found decides the code. There is no early return: the later steps are
        // skipped and the failed attempt is still logged.
        if (m_centre == nullptr) {
            rc = HVK_RAISE_CODE(0x19d0006);
        } else if (target == nullptr) {
            rc = HVK_RAISE_CODE(0x19e0002);
        } else if (user == nullptr) {
            rc = HVK_RAISE_CODE(0x19f0002);
        } else if (password == nullptr) {
            rc = HVK_RAISE_CODE(0x1a00002);
        }
        if (rc == 0) {
            // Splits at the last colon. "pc1:8080" gives target "pc1" and port 8080, "pc1:80x"
            // gives port 80 because reading stops at the first other character, and "pc1:" gives
            // port 0. Without a colon the text stays whole and the port is 0.
            size_t colon = targetText.rfind(u':');
            if (colon != std::u16string::npos) {
                for (size_t i = colon + 1; i < targetText.size(); ++i) {
                    char16_t c = targetText[i];
                    if (c < u'0' || c > u'9') {
                        break;
                    }
                    // Computed in 64 bits so that the overflow can be seen, then held at the
                    // largest 32-bit value: "pc1:99999999999" gives 4294967295, and further digits
                    // leave it there.
                    uint64_t next = uint64_t(port) * 10 + (c - u'0');
                    port = next > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(next);
                }
                targetText.resize(colon);
                if (targetText.size() >= kTargetUnits) {
                    rc = HVK_RAISE(KIND_BAD_ARGUMENT);  // longer than any computer name
                }
            }
        }
        if (rc == 0) {
            // Just the target and port are logged; the account and its password go into the
            // request and not into the log line or the operation record.
            WriteLog(u"add computer %s:%u\n", targetText.c_str(), port);
            JsonValue request = JsonValue::object();
            request["ip"] = JsonFromWide(targetText);
            request["user"] = JsonFromWide(user);
            request["password"] = JsonFromWide(password);
            request["port"] = port;
            JsonValue reply;
            bool parsed = false;
            rc = SendCommand(NODEMSG_UI_ADD_HOSTS, request, kSmallReplyBytes,
                             NODE_TIMEOUT_ADD_HOSTS, reply, parsed);
            std::u16string id;
            // Each branch starts from rc == 0, so the first failure is kept. The assignment inside
            // the condition stores the server's own code, which is then returned to the caller.
            if (rc == 0 && !parsed) {
                rc = HVK_RAISE_CODE(0x1c00002);
            } else if (rc == 0 && (rc = ReplyErrorCode(reply)) != 0) {
                WriteLog(u"add computer refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            } else if (rc == 0 && !JsonMemberString(reply, u"id", id)) {
                rc = HVK_RAISE_CODE(0x1c40002);
            }
            if (rc == 0) {
                if (hostIdOut != nullptr) {
                    // The output is optional, but a buffer that is given must hold 40 units.
                    CopyField(hostIdOut, 40, id);
                }
                if (m_cache != nullptr) {
                    // The cache has to learn of the new computer before it is asked about it. The
                    // answer supplies the name and address for the log record.
                    m_cache->OnHostAdded(id);
                    if (m_cache->GetHostInfo(id, &host) != 0) {
                        // A failed lookup may have filled part of the structure; zeroing it gives
                        // empty texts in the record.
                        std::memset(&host, 0, sizeof(host));
                    }
                }
            }
        }
        if (rc == 0) {
            record["mgr_computer_name"] = Wide(host.ComputerName, 127);
            record["mgr_computer_ip"] = Wide(host.IP, 18);
        } else if (IsIPString(targetText)) {
            record["mgr_computer_name"] = "";
            record["mgr_computer_ip"] = JsonFromWide(targetText);
        } else {
            record["mgr_computer_name"] = JsonFromWide(targetText);
            record["mgr_computer_ip"] = "";
        }
        RecordOpLog(record, LOG_OP_ADD_COMPUTER, rc);
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::DeleteHost(NETHOSTID hostId)
{
    try {
        JsonValue record = StartRecord();
        std::u16string id = FieldText(hostId.id, 40);
        _HOST_INFO_DATA host{};
        // Read before the request, because OnHostDeleted below tells the cache to drop the
        // computer whose name and address the record needs.
        if (m_cache == nullptr || m_cache->GetHostInfo(id, &host) != 0) {
            std::memset(&host, 0, sizeof(host));
        }
        record["mgr_computer_name"] = Wide(host.ComputerName, 127);
        record["mgr_computer_ip"] = Wide(host.IP, 18);
        RESULT64 rc = 0;
        if (m_centre == nullptr) {
            rc = HVK_RAISE(KIND_NO_INTERFACE);
        } else {
            JsonValue request = JsonValue::object();
            request["HostId"] = JsonFromWide(id);
            JsonValue reply;
            bool parsed = false;
            rc = SendCommand(NODEMSG_DELETE_HOST, request, kSmallReplyBytes, NODE_TIMEOUT_DEFAULT,
                             reply, parsed);
            bool present = false;
            // Stricter than the other commands: a reply that parses but has no error code counts
            // as a failure (0x1fb0001). If the code is there and is 5, say, rc becomes 5 and the
            // last branch logs the refusal. A failed send leaves present false and adds no line
            // here.
            if (rc == 0 && !parsed) {
                rc = HVK_RAISE_CODE(0x1fa0002);
            } else if (rc == 0 && ((rc = ReplyErrorCode(reply, &present)), !present)) {
                rc = HVK_RAISE_CODE(0x1fb0001);
            } else if (rc != 0 && present) {
                WriteLog(u"delete computer refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            }
            if (rc == 0 && m_cache != nullptr) {
                m_cache->OnHostDeleted(id);
            }
        }
        RecordOpLog(record, LOG_OP_DELETE_COMPUTER, rc);
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::CreateGroup(_Group_Data* group)
{
    try {
        // Returns before the record is started, so a call without a group leaves nothing in the
        // operation log.
        if (group == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        JsonValue record = StartRecord();
        RESULT64 rc = 0;
        // Here the cache is required, while the other commands work without it: the accepted group
        // is handed to it below without a further test.
        if (m_centre == nullptr) {
            rc = HVK_RAISE_CODE(0x2c40006);
        } else if (m_cache == nullptr) {
            rc = HVK_RAISE_CODE(0x2c50006);
        }
        // Filled in even when rc is already set, because the record's name and type are wanted for
        // a failed attempt as well.
        JsonValue request = JsonValue::object();
        request["name"] = Wide(group->Name, 128);
        request["type"] = group->type;
        request["Describe"] = Wide(group->Describe, 512);
        record["group_name"] = Wide(group->Name, 128);
        record["group_type"] = group->type;
        // The type is a set of bits, so a group can have an address rule and a system rule
        // together. Fields of a rule that is not set are not sent.
        if (rc == 0 && (group->type & GROUP_TYPE_RULE_IP) != 0) {
            // A reversed range is refused here, before anything is sent, and stays out of the
            // record.
            rc = CheckIPRange(FieldText(group->StartIP, 18), FieldText(group->EndIP, 18));
            if (rc == 0) {
                request["StartIP"] = Wide(group->StartIP, 18);
                request["EndIP"] = Wide(group->EndIP, 18);
                record["group_ip_start"] = Wide(group->StartIP, 18);
                record["group_ip_end"] = Wide(group->EndIP, 18);
            }
        }
        if (rc == 0 && (group->type & GROUP_TYPE_RULE_OS) != 0) {
            request["OSType"] = group->OSType;
            record["group_os_type"] = group->OSType;
        }
        if (rc == 0) {
            JsonValue reply;
            bool parsed = false;
            rc = SendCommand(NODEMSG_CREATE_GROUP, request, kGroupReplyBytes, NODE_TIMEOUT_DEFAULT,
                             reply, parsed);
            uint32_t id = 0;
            uint64_t createTime = 0;
            std::u16string name;
            // An unreadable reply needs no test of its own: SendCommand leaves it empty, so it has
            // no GroupId and cannot pass as a success.
            if (rc == 0 && (rc = ReplyErrorCode(reply)) != 0) {
                WriteLog(u"create group refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            } else if (rc == 0 && !JsonMemberUInt(reply, u"GroupId", id)) {
                rc = HVK_RAISE_CODE(0x2e70002);
            } else if (rc == 0 && !JsonMemberUInt64(reply, u"CreateTime", createTime)) {
                rc = HVK_RAISE_CODE(0x2e90002);
            } else if (rc == 0 && !JsonMemberString(reply, u"Name", name)) {
                rc = HVK_RAISE_CODE(0x2ec0002);
            }
            if (rc == 0) {
                // The server may have changed the name to keep names unique.
                group->id = id;
                group->CreateTime = createTime;
                CopyField(group->Name, 128, name);
                // The cache gets a copy with both counts at zero, whatever the caller's structure
                // holds in them, and the caller's own counts stay untouched.
                _Group_Data cached = *group;
                cached.hostCount = 0;
                cached.normalCount = 0;
                m_cache->OnGroupCreated(cached);
                // Replaces the requested name set above, so the log shows the name the group
                // really got.
                record["group_name"] = JsonFromWide(name);
            }
        }
        RecordOpLog(record, LOG_OP_ADD_GROUP, rc);
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The shared body of adding and removing a member; add picks the message, the cache update, the
// log operation and the error code for a missing centre. The group id comes by pointer but is only
// read. Exceptions are left to the two callers.
RESULT64 CUINodeMgr::ChangeMember(const char16_t* hostId, uint32_t* groupId, bool add)
{
    if (hostId == nullptr || groupId == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    JsonValue record = StartRecord();
    std::u16string id = FieldText(hostId, 40);
    _HOST_INFO_DATA host{};
    _Group_Data group{};
    // These lookups serve just the log record. If the cache is missing or does not know the
    // computer or group, the texts are empty and the command is sent all the same.
    if (m_cache == nullptr || m_cache->GetHostInfo(id, &host) != 0) {
        std::memset(&host, 0, sizeof(host));
    }
    if (m_cache == nullptr || m_cache->GetGroupInfo(*groupId, &group) != 0) {
        std::memset(&group, 0, sizeof(group));
    }
    record["group_name"] = Wide(group.Name, 128);
    record["computer_name_in_group"] = Wide(host.ComputerName, 127);
    record["computer_ip_in_group"] = Wide(host.IP, 18);
    RESULT64 rc = 0;
    if (m_centre == nullptr) {
        rc = HVK_RAISE_CODE(add ? 0x3090006 : 0x32c0006);
    } else {
        JsonValue request = JsonValue::object();
        // The member is spelled HOSTID here but HostId in DeleteHost and SetHostAccount. JSON
        // names are case-sensitive, so the spellings must not be unified on this side alone.
        request["HOSTID"] = JsonFromWide(id);
        request["GroupId"] = *groupId;
        JsonValue reply;
        bool parsed = false;
        rc = SendCommand(add ? NODEMSG_ADD_GROUP_MEMBER : NODEMSG_REMOVE_GROUP_MEMBER, request,
                         kSmallReplyBytes, NODE_TIMEOUT_DEFAULT, reply, parsed);
        if (rc == 0 && (rc = ReplyErrorCode(reply)) != 0) {
            WriteLog(u"group member change refused, err = 0x%I64x\n",
                     static_cast<unsigned long long>(rc));
        }
        // The cache update mirrors the command on the same group and computer, so the membership
        // shown follows the accepted change.
        if (rc == 0 && m_cache != nullptr) {
            if (add) {
                m_cache->OnMemberAdded(*groupId, id);
            } else {
                m_cache->OnMemberRemoved(*groupId, id);
            }
        }
    }
    RecordOpLog(record, add ? LOG_OP_ADD_COMPUTER_TO_GROUP : LOG_OP_DELETE_COMPUTER_FROM_GROUP, rc);
    return rc;
}

RESULT64 CUINodeMgr::AddGroupMember(const char16_t* hostId, uint32_t* groupId)
{
    try {
        // ChangeMember has no handler of its own; the one here keeps exceptions from crossing the
        // interface.
        return ChangeMember(hostId, groupId, true);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::RemoveGroupMember(const char16_t* hostId, uint32_t* groupId)
{
    try {
        return ChangeMember(hostId, groupId, false);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::ModifyGroup(const _Group_Data* group, uint32_t mask)
{
    try {
        if (group == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        JsonValue record = StartRecord();
        _Group_Data old{};
        // The old values have to be read now: once the change is accepted the cache is updated,
        // and the record needs old and new side by side.
        if (m_cache == nullptr || m_cache->GetGroupInfo(group->id, &old) != 0) {
            std::memset(&old, 0, sizeof(old));
        }
        record["group_modify_type"] = mask;
        // An empty mask asks for no change, so the call succeeds without a request and without a
        // log record.
        if (mask == 0) {
            return 0;
        }
        RESULT64 rc = 0;
        JsonValue request = JsonValue::object();
        request["ID"] = group->id;
        request["mask"] = mask;
        // Each bit of the mask adds its field to the request and, for most of them, an old and new
        // pair to the record. A field the caller filled but did not select is not sent.
        if ((mask & GROUP_MODIFY_NAME) != 0) {
            request["name"] = Wide(group->Name, 128);
            record["group_modify_old_name"] = Wide(old.Name, 128);
            record["group_modify_new_name"] = Wide(group->Name, 128);
        }
        if ((mask & GROUP_MODIFY_TYPE) != 0) {
            request["type"] = group->type;
            record["group_modify_old_type"] = old.type;
            record["group_modify_new_type"] = group->type;
        }
        // The description is sent but not copied into the record, where only the mask shows that
        // it was changed.
        if ((mask & GROUP_MODIFY_DESCRIBE) != 0) {
            request["describe"] = Wide(group->Describe, 512);
        }
        if ((mask & GROUP_MODIFY_IP_RANGE) != 0) {
            // A reversed range ends the command before it is sent; the system type below is
            // skipped too, and the failure is still logged.
            rc = CheckIPRange(FieldText(group->StartIP, 18), FieldText(group->EndIP, 18));
            if (rc == 0) {
                // Several names differ from those of CreateGroup: IpStart and IpEnd for StartIP
                // and EndIP, describe for Describe, osType for OSType. They belong to this message
                // and cannot be swapped.
                request["IpStart"] = Wide(group->StartIP, 18);
                request["IpEnd"] = Wide(group->EndIP, 18);
                record["group_modify_old_ip_start"] = Wide(old.StartIP, 18);
                record["group_modify_old_ip_end"] = Wide(old.EndIP, 18);
                record["group_modify_new_ip_start"] = Wide(group->StartIP, 18);
                record["group_modify_new_ip_end"] = Wide(group->EndIP, 18);
            }
        }
        if (rc == 0 && (mask & GROUP_MODIFY_OS_TYPE) != 0) {
            request["osType"] = group->OSType;
            record["group_modify_old_os_type"] = old.OSType;
            record["group_modify_new_os_type"] = group->OSType;
        }
        // Tested this late so that a failure without a centre is logged with the old and new
        // values collected above.
        if (rc == 0 && m_centre == nullptr) {
            rc = HVK_RAISE(KIND_NO_INTERFACE);
        }
        if (rc == 0) {
            JsonValue reply;
            bool parsed = false;
            rc = SendCommand(NODEMSG_MODIFY_GROUP, request, kModifyReplyBytes, NODE_TIMEOUT_DEFAULT,
                             reply, parsed);
            if (rc == 0 && !parsed) {
                rc = HVK_RAISE_CODE(0x39a0002);
            } else if (rc == 0 && (rc = ReplyErrorCode(reply)) != 0) {
                WriteLog(u"modify group refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            }
            if (rc == 0 && m_cache != nullptr) {
                // The cache takes the server's reply and not the caller's structure, so it is
                // updated from what the server answered.
                m_cache->OnGroupModified(reply);
            }
        }
        RecordOpLog(record, LOG_OP_MODIFY_GROUP, rc);
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::DeleteGroup(uint32_t groupId)
{
    try {
        JsonValue record = StartRecord();
        _Group_Data old{};
        // The name must be fetched before OnGroupDeleted; afterwards the record would have no
        // source for it. A group the cache does not know is logged with an empty name.
        if (m_cache == nullptr || m_cache->GetGroupInfo(groupId, &old) != 0) {
            std::memset(&old, 0, sizeof(old));
        }
        record["group_name"] = Wide(old.Name, 128);
        RESULT64 rc = 0;
        if (m_centre == nullptr) {
            rc = HVK_RAISE(KIND_NO_INTERFACE);
        } else {
            JsonValue request = JsonValue::object();
            request["GroupId"] = groupId;
            JsonValue reply;
            bool parsed = false;
            rc = SendCommand(NODEMSG_DELETE_GROUP, request, kSmallReplyBytes, NODE_TIMEOUT_DEFAULT,
                             reply, parsed);
            // Unlike DeleteHost, this does not ask whether the reply carries an error code; the
            // value from ReplyErrorCode alone decides.
            if (rc == 0 && !parsed) {
                rc = HVK_RAISE_CODE(0x3ba0002);
            } else if (rc == 0 && (rc = ReplyErrorCode(reply)) != 0) {
                WriteLog(u"delete group refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            }
            if (rc == 0 && m_cache != nullptr) {
                m_cache->OnGroupDeleted(groupId);
            }
        }
        RecordOpLog(record, LOG_OP_DELETE_GROUP, rc);
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Stops at the first failure and writes no operation record, unlike the commands on groups and
// members. A refusal is logged without the account's name or password.
RESULT64 CUINodeMgr::SetHostAccount(const char16_t* hostId, const char16_t* user,
                                    const char16_t* password)
{
    try {
        if (hostId == nullptr || user == nullptr || password == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (m_centre == nullptr) {
            return HVK_RAISE(KIND_NO_INTERFACE);
        }
        std::u16string id = FieldText(hostId, 40);
        JsonValue request = JsonValue::object();
        request["HostId"] = JsonFromWide(id);
        request["UserName"] = JsonFromWide(user);
        request["Password"] = JsonFromWide(password);
        JsonValue reply;
        bool parsed = false;
        RESULT64 rc = SendCommand(NODEMSG_SET_HOST_ACCOUNT, request, kSmallReplyBytes,
                                  NODE_TIMEOUT_DEFAULT, reply, parsed);
        if (rc != 0) {
            return rc;
        }
        if (!parsed) {
            return HVK_RAISE_CODE(0x4520002);
        }
        rc = ReplyErrorCode(reply);
        if (rc != 0) {
            WriteLog(u"set computer account refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            return rc;
        }
        if (m_cache != nullptr) {
            // The cache is told only which computer changed; the new user name and password are
            // not passed to it.
            m_cache->OnAccountChanged(id);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Changes the password on the server and nothing on this side: neither the cache nor the stored
// login state is touched, and no operation record is written. The two null checks have codes of
// their own, so the caller can tell which password was missing.
RESULT64 CUINodeMgr::ChangePassword(const char16_t* oldPassword, const char16_t* newPassword)
{
    try {
        if (oldPassword == nullptr) {
            return HVK_RAISE_CODE(0x1740002);
        }
        if (newPassword == nullptr) {
            return HVK_RAISE_CODE(0x1750002);
        }
        if (m_centre == nullptr) {
            return HVK_RAISE_CODE(0x1760006);
        }
        JsonValue request = JsonValue::object();
        request["OldPassword"] = JsonFromWide(oldPassword);
        request["NewPassword"] = JsonFromWide(newPassword);
        JsonValue reply;
        bool parsed = false;
        RESULT64 rc = SendCommand(NODEMSG_CHANGE_PASSWORD, request, kSmallReplyBytes,
                                  NODE_TIMEOUT_DEFAULT, reply, parsed);
        if (rc != 0) {
            return rc;
        }
        if (!parsed) {
            return HVK_RAISE_CODE(0x1850002);
        }
        // The server's verdict is the result of the call: 0 when the change was accepted,
        // otherwise its own code, logged and returned.
        rc = ReplyErrorCode(reply);
        if (rc != 0) {
            WriteLog(u"change password refused, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
        }
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace console
