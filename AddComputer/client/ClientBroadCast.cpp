// Answering the server's LAN announcement: each new "pid" of a sender is answered once
// with this computer's name, workgroup, address and backup program version.
#include "KstString.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "client/ClientNodeMgr.h"
#include "client/ClientReply.h"

using namespace nodeclient;

namespace {
constexpr RESULT64 BC_E_NO_NETWIRE = 0x3350006;
constexpr RESULT64 BC_E_NO_BROADCAST = 0x3410006;
constexpr RESULT64 REPLY_E_PARSE = 0x2ea0002;
constexpr RESULT64 REPLY_E_NO_PID = 0x2f00002;
constexpr RESULT64 REPLY_E_NO_LSAUTH = 0x3020014;
constexpr RESULT64 REPLY_E_NO_NETWIRE = 0x30d0014;

RESULT64 Raised(int line, RESULT64 code) { return RaiseFailure(__FILE__, static_cast<uint32_t>(line), code); }
}  // namespace

// Hands this object to the broadcast object as its sink, together with the adapter list, which is
// released once Start has returned. A computer without adapters counts as success: m_broadcast
// then stays empty.
RESULT64 CClientNodeMgr::RegisterBroadCast()
{
    COvAutoPtr<INetAdapterMgr> adapters(static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
    if (!adapters) {
        return HVK_RAISE_CODE(BC_E_NO_NETWIRE);
    }
    int32_t out = 0;
    RESULT64 result = adapters->Init(&out);
    if (result != 0) {
        return Raised(__LINE__, result);
    }
    uint32_t count = 0;
    INetAdapterList* list = nullptr;
    result = adapters->GetAdapters(&count, &list);
    if (result != 0 || list == nullptr) {
        adapters->UnInit(&out);
        return Raised(__LINE__, result != 0 ? result : MakeResult(__LINE__, KIND_FAILED));
    }
    if (list->GetCount() == 0 || list->GetAdapters() == nullptr) {
        list->Release();
        adapters->UnInit(&out);
        return 0;
    }
    INetBroadCast* broadcast = static_cast<INetBroadCast*>(LoadImp("NetWire.dll", "GetBroadCastImp"));
    if (broadcast == nullptr) {
        result = HVK_RAISE_CODE(BC_E_NO_BROADCAST);
    } else {
        {
            // Stored before Start, so that an announcement delivered while Start is still running
            // already finds m_broadcast in ReplyBroadCast.
            CAutoLock lock(&m_lock);
            m_broadcast.Attach(broadcast);
        }
        result = broadcast->Start(static_cast<INetBroadCastSink*>(this), list->GetAdapters(), 1,
                                  NET_BROADCAST_ROLE_COMPUTER);
        if (result != 0) {
            Raised(__LINE__, result);
        } else {
            // Start keeps a reference to the sink for good; the agent owns the broadcast
            // object, so that reference must not keep the agent alive.
            Release();
        }
    }
    list->Release();
    adapters->UnInit(&out);
    return result;
}

void CClientNodeMgr::UnregisterBroadCast()
{
    INetBroadCast* broadcast = nullptr;
    {
        CAutoLock lock(&m_lock);
        broadcast = m_broadcast.Get();
    }
    // Stop runs without m_lock: ReplyBroadCast needs that lock, so a Stop that waits for a running
    // callback would otherwise block. The member is cleared only after Stop has returned.
    if (broadcast != nullptr) {
        broadcast->Stop();
    }
    CAutoLock lock(&m_lock);
    m_broadcast.Release();
}

// Keeps exceptions from reaching the network layer and reports 0 whatever the outcome. The result
// of ReplyBroadCast is dropped here because the failures were already raised where they occurred.
RESULT64 CClientNodeMgr::OnBroadCast(uint64_t senderId, const char16_t* senderAddress, INetBroadCastData* data)
{
    try {
        ReplyBroadCast(senderId, senderAddress, data);
    } catch (...) {
        HVK_RAISE(KIND_FAILED);
    }
    return 0;
}

RESULT64 CClientNodeMgr::OnBroadCastError(RESULT64 code, const char16_t*, uint64_t, uint64_t)
{
    WriteLog(u"LAN announcement receiving failed, err = 0x%I64x\n", static_cast<unsigned long long>(code));
    return 0;
}

// Works in stages: read the pid, drop a repeat, collect the local names, resolve the address from
// the computer name, add the version and send the JSON text. The first stage that fails ends the
// answer, so no partial one is sent.
RESULT64 CClientNodeMgr::ReplyBroadCast(uint64_t senderId, const char16_t* senderAddress, INetBroadCastData* data)
{
    JsonValue announcement;
    if (data == nullptr || !JsonParseBytes(announcement, data->GetData(), data->GetLength()) ||
        !announcement.is_object()) {
        return HVK_RAISE_CODE(REPLY_E_PARSE);
    }
    uint64_t pid = 0;
    if (!JsonMemberUInt64(announcement, u"pid", pid)) {
        return HVK_RAISE_CODE(REPLY_E_NO_PID);
    }
    const std::u16string sender = senderAddress != nullptr ? std::u16string(senderAddress) : std::u16string();
    {
        CAutoLock lock(&m_lock);
        auto it = m_announcements.find(sender);
        // Only a pid that fits in 32 bits can count as a repeat. With 7 stored, a pid of 7 is
        // dropped, but 0x100000007 is answered: its low half is 7 too, yet its high half is 1.
        if (it != m_announcements.end() && (pid >> 32) == 0 && it->second == static_cast<uint32_t>(pid)) {
            return 0;  // answered before
        }
        // Stored before the answer is tried: a failed answer is not tried again.
        m_announcements[sender] = static_cast<uint32_t>(pid);
    }

    std::u16string name, workgroup;
    {
        COvAutoPtr<ILsAuthentication> auth(static_cast<ILsAuthentication*>(LoadImp("PushInstall.dll", "GetLsAuth")));
        if (!auth) {
            return HVK_RAISE_CODE(REPLY_E_NO_LSAUTH);
        }
        int32_t handle = 0;
        RESULT64 r = auth->Init(&handle);
        if (r != 0) {
            return Raised(__LINE__, r);
        }
        LS_LOCAL_INFO info{};
        r = auth->GetLocalInfo(&info);
        // Closed before the result is looked at, so that the handle is given back on the failing
        // path as well.
        auth->Close(handle, 0);
        if (r != 0) {
            return Raised(__LINE__, r);
        }
        name = FieldText(info.computerName, 260);
        workgroup = FieldText(info.workgroup, 260);
    }
    char16_t address[18] = {};
    {
        COvAutoPtr<INetAdapterMgr> adapters(static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
        if (!adapters) {
            return HVK_RAISE_CODE(REPLY_E_NO_NETWIRE);
        }
        int32_t out = 0;
        RESULT64 r = adapters->Init(&out);
        if (r == 0) {
            r = adapters->ResolveName(name.c_str(), address);
        }
        adapters->UnInit(&out);
        if (r != 0) {
            return Raised(__LINE__, r);
        }
        // Index 17 is the last of the 18 units, so the text ends inside the buffer even if all of
        // it was filled.
        address[17] = 0;
    }
    int32_t release = 0;
    std::u16string version, hardwareId;
    RESULT64 r = QueryZaruvoVersion(&release, version, hardwareId);
    if (r != 0) {
        return r;
    }
    JsonValue answer = JsonValue::object();
    answer["Name"] = JsonFromWide(name);
    answer["GroupName"] = JsonFromWide(workgroup);
    answer["IP"] = JsonFromWide(address);
    answer["KVReleaseVersion"] = release;
    answer["KVVersion"] = JsonFromWide(version);
    const std::u16string text = JsonDump(answer);
    INetBroadCast* broadcast = nullptr;
    {
        CAutoLock lock(&m_lock);
        broadcast = m_broadcast.Get();
        if (broadcast != nullptr) {
            // The extra reference keeps the object alive through Answer, which runs without the
            // lock, even if UnregisterBroadCast clears m_broadcast meanwhile.
            broadcast->AddRef();
        }
    }
    if (broadcast == nullptr) {
        return HVK_RAISE(KIND_NO_INTERFACE);
    }
    // The length is in bytes without a terminator: 50 UTF-16 units are sent as 100 bytes.
    r = broadcast->Answer(senderId, text.data(), static_cast<uint32_t>(text.size() * 2));
    broadcast->Release();
    if (r != 0) {
        return Raised(__LINE__, r);
    }
    return 0;
}
