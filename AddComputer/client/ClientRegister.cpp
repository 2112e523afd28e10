// What the agent tells its server about this computer: the registration of a join, the
// reconnecting and the periodic check-in, the report of a changed net state, and what
// they gather (local information, processors, address, backup program, account check).
#include <cstdio>
#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "WinFormat.h"
#include "WriteLog.h"
#include "client/ClientNodeMgr.h"
#include "client/ClientReply.h"
#include "OsVersionCode.h"
#include "client/ServerInfo.h"
#include "common/NodeMsg.h"

using namespace nodeclient;

namespace {

// The same cause has a separate code in each method, so a returned code tells which check failed:
// a missing GetLsAuth interface is 0x1e70014 in VerifyLocal and 0x2150014 in GetLocalInfo, with
// the same last four digits.
constexpr RESULT64 VERIFY_E_NO_LSAUTH = 0x1e70014;
constexpr RESULT64 VERIFY_E_NO_USER = 0x2010002;
constexpr RESULT64 QUERY_E_NO_CENTRE = 0x1c80006;
constexpr RESULT64 QUERY_E_NO_PEER = 0x1cf007b;
constexpr RESULT64 QUERY_E_PARSE = 0x1d30002;
constexpr RESULT64 QUERY_E_MEMBERS = 0x1d70002;
constexpr RESULT64 LOCAL_E_NO_LSAUTH = 0x2150014;
constexpr RESULT64 MAC_E_NO_BUFFER = 0x3b20002;
constexpr RESULT64 MAC_E_NO_MANAGER = 0x3b30002;
constexpr RESULT64 MAC_E_NONE = 0x3c30001;
constexpr RESULT64 ADD_E_NO_IP = 0x1770002;
constexpr RESULT64 ADD_E_NO_USER = 0x1780002;
constexpr RESULT64 ADD_E_NO_PASSWORD = 0x1790002;
constexpr RESULT64 ADD_E_LOGON = 0x17f001c;
constexpr RESULT64 ADD_E_NO_NETWIRE = 0x19e0014;
constexpr RESULT64 ADD_E_PARSE = 0x1b60002;
constexpr RESULT64 CHECK_E_NO_CENTRE = 0x4710006;
constexpr RESULT64 CHECK_E_NO_ANSWER = 0x497002d;
constexpr RESULT64 CHECK_E_PARSE = 0x49c0002;
constexpr RESULT64 CHECK_E_NO_NETSTATE = 0x4a00002;
constexpr RESULT64 CHECK_E_NO_USER = 0x4a10002;
constexpr RESULT64 CHECK_E_NO_KEY = 0x4a20002;
// 45 is 0x2d, the low 16 bits of CHECK_E_NO_ANSWER. CheckThread and CheckAuthSimple test for this
// kind to tell a server that did not answer from a check-in that failed otherwise; changing one
// value without the other breaks that test.
constexpr uint32_t KIND_NO_ANSWER = 45;
// These sizes are in bytes while the buffers hold char16_t, so each buffer is allocated with half
// the number: 2048 bytes are 1024 characters.
constexpr uint32_t kRegisterReplyBytes = 2048;
constexpr uint32_t kCheckReplyBytes = 2048;
constexpr uint32_t kPipeReplyBytes = 512;
constexpr uint32_t kPipeTimeoutSeconds = 60;

// The line is a parameter so that the caller's __LINE__ is passed on instead of the line of this
// helper.
RESULT64 Raised(int line, RESULT64 code) { return RaiseFailure(__FILE__, static_cast<uint32_t>(line), code); }

// The arguments pass through varargs unchecked, so a %s needs the c_str() of a wide string and
// never the std::u16string object itself.
std::u16string Format(const char16_t* format, ...)
{
    std::u16string out;
    va_list args;
    va_start(args, format);
    WinFormatV(out, format, args);
    va_end(args);
    return out;
}

std::u16string HostIdText(const NETHOSTID& id) { return FieldText(id.id, 40); }

// Works on a reference to the string inside the document, since wiping a copy would leave the
// secret in place. The member stays, with its length, as NUL characters. A missing or non-string
// member is left alone, so the call is harmless on a document that never got the key.
void WipeJsonString(JsonValue& doc, const char* key)
{
    if (doc.is_object() && doc.contains(key) && doc[key].is_string()) {
        std::string& text = doc[key].get_ref<std::string&>();
        std::fill(text.begin(), text.end(), '\0');
    }
}

}  // namespace

// ---- what is gathered --------------------------------------------------------------------

RESULT64 CClientNodeMgr::VerifyLocal(const std::u16string& account, const std::u16string& password)
{
    // Opens a logon session, splits the account into user and domain, and lets CheckLogon decide.
    // Once Init has succeeded every path runs down to the single Close, so do not add an early
    // return below it.
    COvAutoPtr<ILsAuthentication> auth(static_cast<ILsAuthentication*>(LoadImp("PushInstall.dll", "GetLsAuth")));
    if (!auth) {
        return HVK_RAISE_CODE(VERIFY_E_NO_LSAUTH);
    }
    int32_t handle = 0;
    RESULT64 result = auth->Init(&handle);
    if (result != 0) {
        return Raised(__LINE__, result);
    }
    // user@domain, domain/user, or a bare user; any other shape has no user.
    std::vector<std::u16string> parts(1);
    // "bob@corp" and "corp/bob" both give two parts; "a@b/c" gives three, which leaves the user
    // empty and ends in VERIFY_E_NO_USER. A backslash is no separator, so such a name stays one
    // part and goes to CheckLogon whole.
    for (char16_t c : account) {
        if (c == u'@' || c == u'/') {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    std::u16string user, domain;
    if (parts.size() == 2) {
        // Two parts mean exactly one separator was seen, so finding an '@' settles the order: user
        // first. Without it the separator was '/', and the domain comes first.
        if (account.find(u'@') != std::u16string::npos) {
            user = parts[0];
            domain = parts[1];
        } else {
            domain = parts[0];
            user = parts[1];
        }
    } else if (parts.size() == 1) {
        user = account;
    }
    if (user.empty()) {
        result = HVK_RAISE_CODE(VERIFY_E_NO_USER);
    } else {
        // An empty domain, from a bare user or from "bob@", is passed as null and not as an empty
        // string.
        result = auth->CheckLogon(domain.empty() ? nullptr : domain.c_str(), user.c_str(), password.c_str(), handle);
    }
    auth->Close(handle, 0);
    return result;
}

// Asks the backup program until one reply is complete, at most backupTries times. The outputs are
// written only on success, so after a failure the caller still holds its own starting values. With
// the default timings the pauses alone add up to 12 x 5 s = 60 s, on top of up to 60 s of waiting
// for each reply.
RESULT64 CClientNodeMgr::QueryZaruvoVersion(int32_t* release, std::u16string& version, std::u16string& hardwareId,
                                            bool cancellable)
{
    RESULT64 result = 0;
    for (int attempt = 0; attempt < m_timings.backupTries; ++attempt) {
        if (m_msgCenter == nullptr) {
            result = HVK_RAISE_CODE(QUERY_E_NO_CENTRE);
        } else {
            NETHOSTID pipe{};
            CopyField(pipe.id, 40, NODE_BACKUP_PIPE_PEER);
            std::vector<char16_t> reply(kPipeReplyBytes / 2, 0);
            // In and out: the capacity goes in and the reply length comes back, so it has to be
            // set again for each attempt.
            uint32_t replyBytes = kPipeReplyBytes;
            result = m_msgCenter->SendSyncMsg(BACKUP_PIPE_MODULE, 21, &pipe, &pipe, nullptr, 0, reply.data(),
                                              &replyBytes, kPipeTimeoutSeconds);
            if (result != 0) {
                result = IsKind(result, KIND_MC_NO_PEER) ? HVK_RAISE_CODE(QUERY_E_NO_PEER) : Raised(__LINE__, result);
            } else {
                JsonValue answer;
                // Parsed into locals first, so a reply that has the release but lacks KVHDID
                // cannot leave the caller with half an answer.
                int32_t value = 0;
                std::u16string text, hd;
                // The returned length is checked against the buffer before parsing, because the
                // parser would otherwise read past the end of the reply.
                if (replyBytes > kPipeReplyBytes || !JsonParseBytes(answer, reply.data(), replyBytes) ||
                    !answer.is_object()) {
                    result = HVK_RAISE_CODE(QUERY_E_PARSE);
                } else if (!JsonMemberInt(answer, u"KVReleaseVersion", value) ||
                           !JsonMemberString(answer, u"KVVersion", text) ||
                           !JsonMemberString(answer, u"KVHDID", hd)) {
                    result = HVK_RAISE_CODE(QUERY_E_MEMBERS);
                } else {
                    if (release != nullptr) {
                        *release = value;
                    }
                    version = text;
                    hardwareId = hd;
                    return 0;
                }
            }
        }
        // A pause after every failed try, the last one included.
        if (cancellable) {
            CCheckPool* pool = nullptr;
            {
                // The lock covers only the reading of the pointer. Waiting with m_lock held would
                // block every other user of the agent's state for the whole pause.
                CAutoLock lock(&m_lock);
                pool = m_checkPool.get();
            }
            // No pool counts as cancelled. Leaving the loop here returns the error of the last
            // try, not a code of its own for the cancellation.
            if (pool == nullptr || pool->WaitCancelled(m_timings.backupPauseMs)) {
                break;
            }
        } else if (WaitStop(m_timings.backupPauseMs)) {
            break;
        }
    }
    return result;
}

// Fills the three outputs in order and stops at the first failure, so on an error the later ones
// may be untouched. Processors are appended to cpus without clearing it; callers pass an empty
// vector.
RESULT64 CClientNodeMgr::GetLocalInfo(LS_LOCAL_INFO* info, LS_OS_INFO* os, std::vector<LS_CPU_INFO>& cpus)
{
    COvAutoPtr<ILsAuthentication> auth(static_cast<ILsAuthentication*>(LoadImp("PushInstall.dll", "GetLsAuth")));
    if (!auth) {
        return HVK_RAISE_CODE(LOCAL_E_NO_LSAUTH);
    }
    int32_t handle = 0;
    RESULT64 result = auth->Init(&handle);
    if (result != 0) {
        return Raised(__LINE__, result);
    }
    result = auth->GetLocalInfo(info);
    if (result == 0) {
        result = auth->GetOSInfo(os);
        if (result == 0) {
            // The terminator is forced into the last element of the fixed array before the log
            // reads the name as a string.
            os->osName[255] = 0;
            WriteLog(u"CClientNodeMgr::GetLocalInfo osName=%s\n", os->osName);
        }
    }
    if (result == 0) {
        const LS_CPU_INFO* list = nullptr;
        uint32_t count = 0;
        result = auth->GetCpuList(&list, &count);
        // The records are copied out by value while the session is open, so the caller's vector
        // does not depend on the list after Close.
        for (uint32_t i = 0; result == 0 && list != nullptr && i < count; ++i) {
            cpus.push_back(list[i]);
        }
    }
    if (result != 0) {
        Raised(__LINE__, result);
    }
    auth->Close(handle, 0);
    return result;
}

// Builds an object that maps each processor text to its count. Two records with the same name at
// 2401 and 2404 MHz both format as "2.40 GHz", share one key and give the value 2.
void CClientNodeMgr::BuildCpuList(const std::vector<LS_CPU_INFO>& cpus, JsonValue& out)
{
    out = JsonValue::object();
    for (const LS_CPU_INFO& cpu : cpus) {
        const std::u16string name = FieldText(cpu.name, sizeof cpu.name / sizeof cpu.name[0]);
        const std::string key = JsonKey(Format(u"%s  %.2f GHz", name.c_str(), cpu.mhz / 1000.0));
        if (out.contains(key) && out[key].is_number_integer()) {
            out[key] = out[key].get<int64_t>() + 1;
        } else {
            out[key] = 1;
        }
    }
}

// Formats the hardware address of the first adapter flagged NET_ADAPTER_FLAG_AGENT; further
// flagged ones are ignored. The caller's buffer must hold 18 characters: six pairs of digits, five
// dashes and the terminator.
RESULT64 CClientNodeMgr::GetMacText(INetAdapterMgr* adapters, char16_t* text)
{
    if (text == nullptr) {
        return HVK_RAISE_CODE(MAC_E_NO_BUFFER);
    }
    if (adapters == nullptr) {
        return HVK_RAISE_CODE(MAC_E_NO_MANAGER);
    }
    uint32_t count = 0;
    INetAdapterList* list = nullptr;
    RESULT64 result = adapters->GetAdapters(&count, &list);
    // Success without a list is a failure too and is turned into KIND_FAILED, so the caller never
    // sees 0 with no address written. A list that came along with an error still has to be
    // released.
    if (result != 0 || list == nullptr) {
        if (list != nullptr) {
            list->Release();
        }
        return Raised(__LINE__, result != 0 ? result : MakeResult(__LINE__, KIND_FAILED));
    }
    // Assumes that no adapter matches; only a match resets it to 0. An empty list and null records
    // therefore both end as MAC_E_NONE.
    result = MAC_E_NONE;
    const NET_ADAPTER_INFO* records = list->GetAdapters();
    const uint32_t n = list->GetCount();
    for (uint32_t i = 0; records != nullptr && i < n; ++i) {
        if (records[i].flag == NET_ADAPTER_FLAG_AGENT) {
            const uint8_t* m = records[i].hardwareAddress;
            CopyField(text, 18, Format(u"%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", m[0], m[1], m[2], m[3], m[4], m[5]));
            result = 0;
            break;
        }
    }
    // The records belong to the list, so it is released only after the address has been formatted.
    list->Release();
    if (result != 0) {
        HVK_RAISE_CODE(result);
    }
    return result;
}

// ---- registration ------------------------------------------------------------------------

RESULT64 CClientNodeMgr::AddSelf(uint64_t connection, const char16_t* ip, const char16_t* user,
                                 const char16_t* password, int32_t* status)
{
    // Gathers the registration document step by step and sends it over the given connection. Each
    // failure breaks out of the do block to the common end, which wipes the password in the
    // document and logs the code, so new steps should use break and not return.
    RESULT64 result = 0;
    if (status != nullptr) {
        *status = 0;
    }
    JsonValue doc = JsonValue::object();
    do {
        if (ip == nullptr) {
            result = HVK_RAISE_CODE(ADD_E_NO_IP);
            break;
        }
        if (user == nullptr) {
            result = HVK_RAISE_CODE(ADD_E_NO_USER);
            break;
        }
        if (password == nullptr) {
            result = HVK_RAISE_CODE(ADD_E_NO_PASSWORD);
            break;
        }
        // The account is proved on this computer before anything is gathered or sent. The detailed
        // logon error is replaced by ADD_E_LOGON.
        if (VerifyLocal(user, password) != 0) {
            result = HVK_RAISE_CODE(ADD_E_LOGON);
            break;
        }
        WriteLog(u"{ADD_COMPUTER}VerifyLocal successed.\n");

        int32_t release = -1;
        std::u16string version, hardwareId;
        // A registration needs the backup program's answer, whereas the check-ins go on without
        // it. This call is not cancellable, so its pauses end early only on the agent's stop
        // signal.
        result = QueryZaruvoVersion(&release, version, hardwareId);
        if (result != 0) {
            break;
        }
        WriteLog(u"{ADD_COMPUTER}VerifyKV successed.KVRelease = %d, KVVersion = %s\n", release, version.c_str());
        doc["KVRV"] = release;
        doc["state"] = status != nullptr ? *status : 0;
        doc["KVVersion"] = JsonFromWide(version);
        doc["KVHDID"] = JsonFromWide(hardwareId);

        LS_LOCAL_INFO info{};
        LS_OS_INFO os{};
        std::vector<LS_CPU_INFO> cpus;
        result = GetLocalInfo(&info, &os, cpus);
        if (result != 0) {
            break;
        }
        WriteLog(u"{ADD_COMPUTER}GetLocalInfo successed.\n");
        // The integer division drops any partial MiB before the conversion: 1610612736 bytes
        // become 1536 MiB and then "1.50G".
        const uint64_t mib = info.memoryBytes / 1024 / 1024;
        doc["MemorySize"] = JsonFromWide(Format(u"%.2fG", static_cast<double>(mib) / 1024.0));
        JsonValue cpuList;
        BuildCpuList(cpus, cpuList);
        doc["CPUs"] = cpuList;

        NETHOSTID self{};
        // This is also the null check for the send further down, which uses m_msgCenter without
        // testing it again.
        result = m_msgCenter != nullptr ? m_msgCenter->GetLocalHostId(&self) : HVK_RAISE(KIND_NO_INTERFACE);
        if (result != 0) {
            break;
        }
        WriteLog(u"{ADD_COMPUTER}GetLocalHostId successed.\n");
        doc["HOSTID"] = JsonFromWide(HostIdText(self));
        doc["OSVersion"] = static_cast<uint32_t>(OSVersionCodeFromName(FieldText(os.osName, 256)));

        COvAutoPtr<INetAdapterMgr> adapters(static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
        if (!adapters) {
            result = HVK_RAISE_CODE(ADD_E_NO_NETWIRE);
            break;
        }
        int32_t out = 0;
        result = adapters->Init(&out);
        if (result != 0) {
            Raised(__LINE__, result);
            break;
        }
        const std::u16string computerName = FieldText(info.computerName, 260);
        doc["IP"] = JsonFromWide(ip);
        doc["ComputerName"] = JsonFromWide(computerName);
        WriteLog(u"{ADD_COMPUTER}Get Client IP and Name successed.Ip = %s, Name = %s.\n", ip, computerName.c_str());
        char16_t mac[18] = {};
        result = GetMacText(adapters.Get(), mac);
        // Undoes the successful Init before the result of GetMacText is looked at, so both
        // outcomes pass through it.
        adapters->UnInit(&out);
        if (result != 0) {
            break;
        }
        doc["mac"] = JsonFromWide(mac);
        WriteLog(u"{ADD_COMPUTER}Get Client mac successed.mac = %s.\n", mac);
        doc["UserName"] = JsonFromWide(user);
        doc["UserKey"] = JsonFromWide(password);

        // From here the password exists in two places, the document and this text. The document's
        // copy is wiped at once, but the text is the message being sent and can be wiped only
        // after the call returns.
        std::u16string text = JsonDump(doc);
        WipeJsonString(doc, "UserKey");
        std::vector<char16_t> reply(kRegisterReplyBytes / 2, 0);
        uint32_t replyBytes = kRegisterReplyBytes;
        result = m_msgCenter->SendSyncMsgTo(NODE_MODULE_ID, NODEMSG_CLIENT_ADD_HOSTS, connection, text.data(),
                                            static_cast<uint32_t>(text.size() * 2), reply.data(), &replyBytes,
                                            NODE_TIMEOUT_REGISTER);
        Wipe(text);
        if (result != 0) {
            Raised(__LINE__, result);
            break;
        }
        WriteLog(u"{ADD_COMPUTER}Send Msg To Server successed.\n");
        JsonValue answer;
        if (replyBytes > kRegisterReplyBytes || !JsonParseBytes(answer, reply.data(), replyBytes)) {
            result = HVK_RAISE_CODE(ADD_E_PARSE);
            break;
        }
        uint64_t code = 0;
        // The server's own refusal arrives inside a delivered reply, and its code becomes the
        // result. A reply with no ErrorCode, or with 0, counts as a successful registration.
        if (JsonMemberUInt64(answer, u"ErrorCode", code) && code != 0) {
            result = code;
        }
    } while (false);
    WipeJsonString(doc, "UserKey");
    if (result != 0) {
        WriteLog(u"{ADD_COMPUTER}AddSelf Failed. ErrorCode = 0x%I64x\n", static_cast<unsigned long long>(result));
    }
    return result;
}

// ---- check-in ----------------------------------------------------------------------------

RESULT64 CClientNodeMgr::CheckAuth(const std::u16string& version, int32_t* release, const std::u16string& hardwareId,
                                   int32_t* netstate, std::u16string& userName, std::u16string& password, bool full)
{
    // Sends this computer's identity and reads back the net state and the account to verify. On
    // success the password is left in the caller's string, and the caller has to wipe it.
    if (m_msgCenter == nullptr) {
        return HVK_RAISE_CODE(CHECK_E_NO_CENTRE);
    }
    NETHOSTID self{};
    RESULT64 result = m_msgCenter->GetLocalHostId(&self);
    if (result != 0) {
        return Raised(__LINE__, result);
    }
    const std::u16string hostId = HostIdText(self);
    WriteLog(u"CClientNodeMgr::CheckAuth, Host ID = %s\n", hostId.c_str());
    JsonValue doc = JsonValue::object();
    doc["hostId"] = JsonFromWide(hostId);
    // An unknown release goes out as all ones.
    doc["KVRv"] = static_cast<uint32_t>(release != nullptr ? *release : -1);
    doc["KVVersion"] = JsonFromWide(version);
    doc["KVHDID"] = JsonFromWide(hardwareId);
    // The full form is used by CheckThread after connecting. If the local information cannot be
    // read, these members are left out and the check-in still goes ahead.
    if (full) {
        LS_LOCAL_INFO info{};
        LS_OS_INFO os{};
        std::vector<LS_CPU_INFO> cpus;
        if (GetLocalInfo(&info, &os, cpus) == 0) {
            doc["ComputerName"] = JsonFromWide(FieldText(info.computerName, 260));
            // Divides as floating point all the way, so unlike in AddSelf a partial MiB is kept
            // until the text is rounded to two decimals.
            const double gib = static_cast<double>(info.memoryBytes) / 1024.0 / 1024.0 / 1024.0;
            doc["MemorySize"] = JsonFromWide(Format(u"%.2fG", gib));
            JsonValue cpuList;
            BuildCpuList(cpus, cpuList);
            doc["CPUs"] = cpuList;
            doc["GetIp"] = true;
        }
    }
    const std::u16string text = JsonDump(doc);
    std::vector<char16_t> reply(kCheckReplyBytes / 2, 0);
    uint32_t replyBytes = kCheckReplyBytes;
    result = m_msgCenter->SendSyncMsg(NODE_MODULE_ID, NODEMSG_CHECK_AUTH, nullptr, nullptr, text.data(),
                                      static_cast<uint32_t>(text.size() * 2), reply.data(), &replyBytes,
                                      NODE_TIMEOUT_DEFAULT);
    // A failed delivery of any kind becomes CHECK_E_NO_ANSWER, which callers take as a reason to
    // try later and not as a lost server. The original code survives only in the log.
    if (ResultKind(result) != 0) {
        WriteLog(u"CheckAuth SendSyncmsg Error, code = 0x%I64x\n", static_cast<unsigned long long>(result));
        result = HVK_RAISE_CODE(CHECK_E_NO_ANSWER);
    }
    JsonValue answer;
    if (result == 0 && (replyBytes > kCheckReplyBytes || !JsonParseBytes(answer, reply.data(), replyBytes))) {
        result = HVK_RAISE_CODE(CHECK_E_PARSE);
    }
    // The raw reply contains the account's password in plain text, so it is cleared once parsed,
    // whether or not the parsing worked.
    std::fill(reply.begin(), reply.end(), u'\0');
    if (result == 0) {
        uint64_t code = 0;
        int32_t state = 0;
        // ErrorCode is tested first, so a refusal is returned as the server's code and not as a
        // missing member. The net state is written last, only when all three members are present;
        // userName may already be filled when the password is missing.
        if (JsonMemberUInt64(answer, u"ErrorCode", code) && code != 0) {
            result = code;
        } else if (!JsonMemberInt(answer, u"netstate", state)) {
            result = HVK_RAISE_CODE(CHECK_E_NO_NETSTATE);
        } else if (!JsonMemberString(answer, u"UserName", userName)) {
            result = HVK_RAISE_CODE(CHECK_E_NO_USER);
        } else if (!JsonMemberString(answer, u"UserKey", password)) {
            result = HVK_RAISE_CODE(CHECK_E_NO_KEY);
        } else if (netstate != nullptr) {
            *netstate = state;
        }
    }
    if (result == 0) {
        std::u16string ip;
        // The address is optional, and the outcome of SendLocalIP does not change the result of
        // the check-in.
        if (JsonMemberString(answer, u"IP", ip)) {
            SendLocalIP(ip.c_str());
        }
    }
    WipeJsonString(answer, "UserKey");
    if (result != 0) {
        WriteLog(u"CheckAuth failed, Host ID = %s\n", hostId.c_str());
    }
    return result;
}

// Tries the account on this computer, puts the outcome into the HOSTSTATE_ACCOUNT_FAILED bit and
// posts the state only if that changed it. Any logon error sets the bit, including one where the
// logon interface could not be loaded; all other bits pass through as the server sent them.
RESULT64 CClientNodeMgr::ReportNetState(int32_t netstate, const std::u16string& userName,
                                        const std::u16string& password, int32_t* newState)
{
    int32_t state = netstate;
    if (VerifyLocal(userName, password) != 0) {
        state |= static_cast<int32_t>(HOSTSTATE_ACCOUNT_FAILED);
    } else {
        state &= ~static_cast<int32_t>(HOSTSTATE_ACCOUNT_FAILED);
    }
    // Handed out before anything can fail below, because both callers ignore the result and store
    // this value as the new status.
    if (newState != nullptr) {
        *newState = state;
    }
    if (m_msgCenter == nullptr) {
        return HVK_RAISE(KIND_NO_INTERFACE);
    }
    NETHOSTID self{};
    RESULT64 result = m_msgCenter->GetLocalHostId(&self);
    if (result != 0) {
        return Raised(__LINE__, result);
    }
    // The server already knows this state. If the bit was set and the logon still fails, for
    // example, the two values are equal and nothing is sent.
    if (state == netstate) {
        return 0;
    }
    JsonValue doc = JsonValue::object();
    doc["hostId"] = JsonFromWide(HostIdText(self));
    doc["netstate"] = state;
    const std::u16string text = JsonDump(doc);
    result = m_msgCenter->PostMsg(NODE_MODULE_ID, NODEMSG_HOST_STATE, nullptr, nullptr, text.data(),
                                  static_cast<uint32_t>(text.size() * 2));
    if (result != 0) {
        Raised(__LINE__, result);
    }
    return result;
}

// One full reconnect: load the binding, check that the server's key can be verified, query the
// backup program, connect, check in, report, and store the status. A failed connection or a
// missing answer leaves m_status as it was, so a later run can simply start over.
void CClientNodeMgr::CheckThread()
{
    ServerBinding binding;
    if (LoadServerInfo(binding) != 0) {
        NotifyServerLost();
        return;
    }
    if (!m_trust.Available() || m_trust.PinDamaged()) {
        // No link to a server whose key cannot be checked; a new join pins one.
        WriteLog(u"no link to the server: its key cannot be checked. {CheckThread}\n");
        NotifyServerLost();
        return;
    }
    int32_t release = -1;
    std::u16string version, hardwareId;
    // The result is ignored on purpose: without the backup program the release stays -1 and the
    // texts stay empty, and the check-in still goes out. The pauses are cancellable, so cancelling
    // the check does not have to wait for all tries.
    QueryZaruvoVersion(&release, version, hardwareId, true);
    uint64_t connection = UINT64_MAX;
    if (ConnectServer(binding.ip, static_cast<uint16_t>(binding.port), &connection) != 0) {
        return;
    }
    int32_t netstate = 0;
    std::u16string userName, password;
    RESULT64 result = CheckAuth(version, &release, hardwareId, &netstate, userName, password, true);
    // Silence says nothing about the binding, so neither the status nor the other modules are
    // touched. This test must stay ahead of the general failure branch, which reports the server
    // as lost.
    if (IsKind(result, KIND_NO_ANSWER)) {
        Wipe(password);
        return;
    }
    // Everything else counts as the loss of the server: an ErrorCode it sent, but also a reply
    // that cannot be parsed or lacks a member.
    if (result != 0) {
        WriteLog(u"Remove Host by self, err = 0x%I64x. {CheckThread}\n", static_cast<unsigned long long>(result));
        NotifyServerLost();
        Wipe(password);
        return;
    }
    int32_t newState = netstate;
    ReportNetState(netstate, userName, password, &newState);
    Wipe(password);
    // Taken only now, because the query, the check-in and the logon above can take minutes and
    // must not hold up other users of the state.
    CAutoLock lock(&m_lock);
    // Read before the status is overwritten. Only the change from -1 to a known state sends the
    // notice; a reconnect of an agent that already has a status stays quiet. NotifyNetStatus runs
    // with m_lock still held.
    const bool wasUnbound = m_status == -1;
    m_status = newState;
    if (wasUnbound) {
        NotifyNetStatus();
    }
}

// The light check-in over an existing connection: it sends no local information and makes no
// connection itself. Its failures are sorted as in CheckThread, but the code is also returned.
RESULT64 CClientNodeMgr::CheckAuthSimple()
{
    {
        // An agent without a status or without a server connection has nothing to check, and that
        // is reported as success. The block ends the lock before the slow calls begin.
        CAutoLock lock(&m_lock);
        if (m_status < 0 || m_serverConnections <= 0) {
            return 0;
        }
    }
    int32_t release = -1;
    std::u16string version, hardwareId;
    // As in CheckThread, a failed query does not stop the check-in. Here the pauses listen to the
    // agent's stop signal and not to the check pool.
    QueryZaruvoVersion(&release, version, hardwareId);
    int32_t netstate = 0;
    std::u16string userName, password;
    RESULT64 result = CheckAuth(version, &release, hardwareId, &netstate, userName, password, false);
    if (IsKind(result, KIND_NO_ANSWER)) {
        Wipe(password);
        return result;
    }
    if (result != 0) {
        WriteLog(u"Remove Host by self, err = 0x%I64x. {CheckAuthSimple}\n", static_cast<unsigned long long>(result));
        NotifyServerLost();
        Wipe(password);
        return result;
    }
    int32_t newState = netstate;
    ReportNetState(netstate, userName, password, &newState);
    Wipe(password);
    CAutoLock lock(&m_lock);
    // No notice is needed, since the test at the top let only an agent with a known status come
    // this far.
    m_status = newState;
    return result;
}
