// The network browser: LAN workgroups and computers as the console service sees them
// (paged over a handle) and as this computer sees them (through the network module).
#include <cstring>

#include "ConsoleRequest.h"
#include "HandleAllocator.h"
#include "ModuleBinding.h"
#include "NodeMsg.h"
#include "UINodeMgr.h"
#include "WriteLog.h"

namespace console {
namespace {

// Serves workgroup and computer lists from two sources. For the service's view, a FindFirst call
// fetches the whole JSON reply once, stores it in m_netEnumerations under a new handle and copies
// out the first page. FindNext calls then page through that stored reply without asking the
// service again, with m_lock guarding the map and each entry's position. For the local view, the
// network module is loaded on first use, kept in m_adapterMgr, and fills a CEnumNames list that
// goes to the caller whole, with no handle.
constexpr size_t kNameUnits = 128;

// Compares without regard to case, but folds only A to Z; other letters must match exactly. The
// pointer is read without a null test, so callers must check it first.
bool IsAllComputers(const char16_t* workgroup)
{
    const char16_t* pseudo = NET_ALL_COMPUTERS;
    size_t i = 0;
    for (; workgroup[i] != 0 && pseudo[i] != 0; ++i) {
        char16_t a = workgroup[i];
        char16_t b = pseudo[i];
        if (a >= u'A' && a <= u'Z') {
            a = static_cast<char16_t>(a - u'A' + u'a');
        }
        if (b >= u'A' && b <= u'Z') {
            b = static_cast<char16_t>(b - u'A' + u'a');
        }
        if (a != b) {
            return false;
        }
    }
    // The loop also stops when one string is a prefix of the other, so both must end at the same
    // index: "ab" against "abc" stops at 2 with only one terminator reached, giving false.
    return workgroup[i] == 0 && pseudo[i] == 0;
}

}  // namespace

RESULT64 CUINodeMgr::ListNetGroups(JsonValue& object)
{
    if (m_centre == nullptr) {
        return HVK_RAISE_CODE(0x20a0006);
    }
    static const TwoStepCodes codes = {0x2130002, 0x2160002, 0x2180004, 0x21a0002, 0x2250002};
    RESULT64 rc = FetchList(m_centre, NODEMSG_LIST_NET_GROUPS, nullptr, NODE_TIMEOUT_LIST,
                            "groupLen", NODEMSG_FETCH_NET_GROUPS, false, NODE_TIMEOUT_LIST, codes,
                            object);
    if (rc != 0) {
        return rc;
    }
    // Checking the shape here refuses a malformed reply before a handle is spent on it.
    if (!JsonMemberIsArray(object, u"Groups")) {
        return HVK_RAISE_CODE(0x2280002);
    }
    return 0;
}

// Same two-step fetch as ListNetGroups, but the request carries the workgroup. Nothing is caught
// here; exceptions from the JSON work end in the handler of FindFirstNetHost.
RESULT64 CUINodeMgr::ListNetHosts(const char16_t* workgroup, JsonValue& object)
{
    if (m_centre == nullptr) {
        return HVK_RAISE_CODE(0x2610006);
    }
    static const TwoStepCodes codes = {0x26d0002, 0x2700002, 0x2720004, 0x2740002, 0x27f0002};
    JsonValue request = JsonValue::object();
    request["GroupName"] = JsonFromWide(workgroup);
    RESULT64 rc = FetchList(m_centre, NODEMSG_LIST_NET_HOSTS, &request, NODE_TIMEOUT_LIST,
                            "hostLen", NODEMSG_FETCH_NET_HOSTS, false, NODE_TIMEOUT_LIST, codes,
                            object);
    if (rc != 0) {
        return rc;
    }
    if (!JsonMemberIsArray(object, u"Hosts")) {
        return HVK_RAISE_CODE(0x2820002);
    }
    return 0;
}

// Takes over the reply and writes *handle only on success. Both ways of failing, no free handle or
// an exception while storing, report the caller's noHandle code.
RESULT64 CUINodeMgr::OpenNetEnumeration(JsonValue&& reply, uint32_t* handle, RESULT64 noHandle)
{
    uint32_t fresh = AllocateHandle();
    if (fresh == 0) {
        return HVK_RAISE_CODE(noHandle);
    }
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        NetEnumeration& entry = m_netEnumerations[fresh];
        entry.position = 0;
        entry.reply = std::move(reply);
    } catch (...) {
        // The guard belongs to the try block, so m_lock is already released here. Without this
        // call the handle number would stay allocated with no entry behind it.
        FreeHandle(fresh);
        return HVK_RAISE_CODE(noHandle);
    }
    *handle = fresh;
    return 0;
}

// On entry *count is the room in names, counted in slots of kNameUnits characters; on return it is
// the number filled. The lock is held for the whole copy, so two calls on one handle cannot hand
// out the same element twice.
RESULT64 CUINodeMgr::CopyNetGroups(uint32_t handle, uint64_t* count, char16_t* names)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_netEnumerations.find(handle);
    if (it == m_netEnumerations.end()) {
        return HVK_RAISE_CODE(0x2380002);
    }
    const JsonValue* groups = nullptr;
    // Group and host handles share one map and the entry does not record its kind; only this
    // lookup by member name tells them apart.
    if (!JsonMemberArray(it->second.reply, u"Groups", groups)) {
        return HVK_RAISE_CODE(0x23e0002);
    }
    uint64_t asked = *count;
    std::memset(names, 0, asked * kNameUnits * sizeof(char16_t));
    uint64_t written = 0;
    // A reference, so advancing it moves the stored entry and the next call resumes there.
    uint64_t& position = it->second.position;
    // Elements that are not strings advance position but use no slot. With room for 2 and the
    // array "A", 5, "B", "C", the first call fills A and B and leaves position at 3; the next
    // fills only C.
    while (position < groups->size() && written < asked) {
        const JsonValue& element = (*groups)[position];
        if (element.is_string()) {
            CopyField(names + written * kNameUnits, kNameUnits, JsonToWide(element));
            ++written;
        }
        ++position;
    }
    *count = written;
    // A full page returns 0 even when it took the last element, so the end may only show on a
    // further call, with a count of 0. A short page reports KIND_NO_MORE together with its valid
    // entries.
    return written < asked ? MakeResult(0x253, KIND_NO_MORE) : 0;
}

RESULT64 CUINodeMgr::CopyNetHosts(uint32_t handle, uint64_t* count, _Host_Net_Info* entries)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_netEnumerations.find(handle);
    if (it == m_netEnumerations.end()) {
        return HVK_RAISE_CODE(0x2920002);
    }
    const JsonValue* hosts = nullptr;
    if (!JsonMemberArray(it->second.reply, u"Hosts", hosts)) {
        return HVK_RAISE_CODE(0x2980002);
    }
    uint64_t asked = *count;
    std::memset(static_cast<void*>(entries), 0, asked * sizeof(_Host_Net_Info));
    uint64_t written = 0;
    uint64_t& position = it->second.position;
    while (position < hosts->size() && written < asked) {
        const JsonValue& element = (*hosts)[position];
        std::u16string ip;
        std::u16string name;
        // An element needs both IP and Name to be handed out; otherwise it is passed over and its
        // slot goes to the next one.
        if (JsonMemberString(element, u"IP", ip) && JsonMemberString(element, u"Name", name)) {
            _Host_Net_Info& entry = entries[written];
            CopyField(entry.IP, 18, ip);
            CopyField(entry.Name, kNameUnits, name);
            JsonMemberUInt(element, u"KVReleaseVersion", entry.KVReleaseVersion);
            std::u16string version;
            // The version is optional: when it is absent the field keeps the zeros from the memset
            // above.
            if (JsonMemberString(element, u"KVVersion", version)) {
                CopyField(entry.KVVersion, 18, version);
            }
            ++written;
        }
        ++position;
    }
    *count = written;
    return written < asked ? MakeResult(0x2b5, KIND_NO_MORE) : 0;
}

RESULT64 CUINodeMgr::FindFirstNetGroup(uint64_t* count, char16_t* names, uint32_t* handle)
{
    try {
        if (count == nullptr || handle == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        // Asking for nothing succeeds without opening an enumeration, and *handle is left
        // unwritten, so a result of 0 alone does not prove there is a handle to use.
        if (*count == 0) {
            return 0;
        }
        if (names == nullptr) {
            return HVK_RAISE_CODE(0x3b0002);
        }
        JsonValue object;
        RESULT64 rc = ListNetGroups(object);
        if (rc != 0) {
            return rc;
        }
        rc = OpenNetEnumeration(std::move(object), handle, 0x410004);
        if (rc != 0) {
            return rc;
        }
        // The handle is already stored in *handle at this point, so it stays open even if this
        // copy reports the end or an error.
        return CopyNetGroups(*handle, count, names);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::FindNextNetGroup(uint32_t* handle, uint64_t* count, char16_t* names)
{
    try {
        // Zero is never a live handle, since OpenNetEnumeration treats 0 from AllocateHandle as
        // failure.
        if (handle == nullptr || *handle == 0) {
            return HVK_RAISE_CODE(0x510002);
        }
        if (count == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (*count == 0) {
            return 0;
        }
        if (names == nullptr) {
            return HVK_RAISE_CODE(0x530002);
        }
        return CopyNetGroups(*handle, count, names);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::FindFirstNetHost(const char16_t* workgroup, uint64_t* count,
                                      _Host_Net_Info* entries, uint32_t* handle)
{
    try {
        if (count == nullptr || handle == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (*count == 0) {
            return 0;
        }
        if (entries == nullptr) {
            return HVK_RAISE_CODE(0x600002);
        }
        // Must come before IsAllComputers, which reads the string at once.
        if (workgroup == nullptr) {
            return HVK_RAISE_CODE(0x610002);
        }
        JsonValue object = JsonValue::object();
        if (!IsAllComputers(workgroup)) {
            RESULT64 rc = ListNetHosts(workgroup, object);
            if (rc != 0) {
                return rc;
            }
        }
        // The whole LAN is listed from this computer's own view: the server is not asked,
        // and the handle over the empty reply ends at once (it is still to be closed).
        RESULT64 rc = OpenNetEnumeration(std::move(object), handle, 0x6f0004);
        if (rc != 0) {
            return rc;
        }
        return CopyNetHosts(*handle, count, entries);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::FindNextNetHost(uint32_t* handle, uint64_t* count, _Host_Net_Info* entries)
{
    try {
        if (handle == nullptr || *handle == 0) {
            return HVK_RAISE_CODE(0x7f0002);
        }
        if (count == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        if (*count == 0) {
            return 0;
        }
        if (entries == nullptr) {
            return HVK_RAISE_CODE(0x810002);
        }
        return CopyNetHosts(*handle, count, entries);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Does nothing once the manager is held, so Refresh runs only when it is first opened, not before
// each listing. The lock spans loading and Init, which keeps two first callers from each setting
// up a manager.
RESULT64 CUINodeMgr::OpenAdapterMgr()
{
    std::lock_guard<std::mutex> guard(m_adapterLock);
    if (m_adapterMgr != nullptr) {
        return 0;
    }
    INetAdapterMgr* mgr = static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr"));
    if (mgr == nullptr) {
        return HVK_RAISE_CODE(0x4120014);
    }
    int32_t out = 0;
    RESULT64 rc = mgr->Init(&out);
    if (rc == 0) {
        rc = mgr->Refresh(0, nullptr, &out);
    }
    if (rc != 0) {
        WriteLog(u"network adapter manager not ready, err = 0x%I64x\n",
                 static_cast<unsigned long long>(rc));
        // m_adapterMgr is still null here, so a failed start leaves no half-ready manager behind
        // and the next call tries again from the load.
        mgr->Release();
        return rc;
    }
    m_adapterMgr = mgr;
    return 0;
}

void CUINodeMgr::CloseAdapterMgr()
{
    std::lock_guard<std::mutex> guard(m_adapterLock);
    if (m_adapterMgr == nullptr) {
        return;
    }
    int32_t out = 0;
    // Tear-down runs in this order, Stop, UnInit, then Release, because the pointer may not be
    // used after its reference is given up. Clearing it lets a later OpenAdapterMgr start afresh.
    m_adapterMgr->Stop();
    m_adapterMgr->UnInit(&out);
    m_adapterMgr->Release();
    m_adapterMgr = nullptr;
}

RESULT64 CUINodeMgr::GetLocalNetGroups(INames** names)
{
    try {
        if (names == nullptr) {
            return HVK_RAISE_CODE(0xc70002);
        }
        RESULT64 rc = OpenAdapterMgr();
        if (rc != 0) {
            return rc;
        }
        CEnumNames* list = new (std::nothrow) CEnumNames();
        if (list == nullptr) {
            return HVK_RAISE_CODE(0xca0004);
        }
        int32_t out = 0;
        // Any nonzero result drops the list here, unlike GetLocalNetHosts, which looks only at the
        // kind. On success the list is not released, so that falls to the caller.
        rc = m_adapterMgr->EnumWorkGroups(list, &out);
        if (rc != 0) {
            WriteLog(u"local workgroups failed, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            static_cast<INames*>(list)->Release();
            return rc;
        }
        *names = list;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetLocalNetHosts(const char16_t* workgroup, INames** names, uintptr_t window)
{
    try {
        if (names == nullptr || workgroup == nullptr) {
            return HVK_RAISE_CODE(0xd70002);
        }
        RESULT64 rc = OpenAdapterMgr();
        if (rc != 0) {
            return rc;
        }
        CEnumNames* list = new (std::nothrow) CEnumNames();
        if (list == nullptr) {
            return HVK_RAISE_CODE(0xda0004);
        }
        int32_t out = 0;
        if (!IsAllComputers(workgroup)) {
            rc = m_adapterMgr->EnumHosts(workgroup, list, &out);
            if (rc != 0) {
                WriteLog(u"local computers failed, err = 0x%I64x\n", static_cast<unsigned long long>(rc));
            }
        } else {
            // The window is used only for the whole-LAN listing; for a named workgroup it is
            // ignored.
            rc = m_adapterMgr->EnumAllHosts(reinterpret_cast<void*>(window), list, &out);
        }
        // Only a nonzero kind counts as failure. A nonzero result of kind 0 still hands over the
        // list and is returned as it is, so callers should judge by the kind and not compare with
        // 0.
        if (ResultKind(rc) != 0) {
            static_cast<INames*>(list)->Release();
            return rc;
        }
        *names = list;
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

}  // namespace console
