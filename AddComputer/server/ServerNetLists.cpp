// The LAN lists of the consoles' network browser: workgroups and the computers of one
// workgroup, from the network module's browse merged with the announcement answers.
#include <map>
#include <set>

#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "server/NetTableSinks.h"
#include "server/ServerNodeMgr.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {
constexpr RESULT64 NETHOSTS_E_NO_GROUPNAME = 0x1090002;
constexpr RESULT64 NETGROUPS_E_RETRY = 0x436008a;

// Drops a sink's reference when the scope ends, so the early error returns of the list builders
// need no release of their own. What the sink gathered must be copied out before the holder goes.
template <class Sink>
struct SinkHolder {
    Sink* sink;
    explicit SinkHolder(Sink* s) : sink(s) {}
    ~SinkHolder()
    {
        if (sink)
            sink->Release();
    }
};
}  // namespace

// Fills the array with the computers of one workgroup, one row per key, in the key order of the
// map. When the browse fails, the array is left as it came and the announcement answers are not
// asked for.
RESULT64 CServerNodeMgr::GetNetHosts(const std::u16string& workgroup, JsonValue& array)
{
    COvAutoPtr<INetAdapterMgr> adapterMgr;
    RESULT64 r = InitAdapterMgr(adapterMgr);
    if (r != 0)
        return r;
    SinkHolder<CNetHostInGroupSink> holder(new CNetHostInGroupSink(adapterMgr.Get(), workgroup));
    int32_t out = 0;
    r = adapterMgr->EnumHosts(workgroup.c_str(), holder.sink, &out);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    std::map<std::u16string, JsonValue> merged = holder.sink->Hosts();
    std::map<std::u16string, JsonValue> answered;
    m_boardcast.GetGroupHosts(workgroup, answered);
    for (auto& entry : answered) {
        // Anyone may answer in a managed computer's name: of an answer in the name of a
        // computer with a pinned key only the name and the workgroup are taken; its address
        // and versions are the ones that computer gave over its own link.
        CDatabase::PinnedComputer pinned;
        if (m_db && m_db->PinnedComputerOf(entry.first, pinned)) {
            // The row is built afresh, so whatever else the answer carried is dropped. When the
            // store knows no version, both version fields stay out of the row.
            JsonValue shown = JsonValue::object();
            shown["Name"] = entry.second["Name"];
            shown["GroupName"] = entry.second["GroupName"];
            shown["IP"] = JsonFromWide(pinned.ip);
            if (!pinned.version.empty()) {
                shown["KVVersion"] = JsonFromWide(pinned.version);
                shown["KVReleaseVersion"] = pinned.release;
            }
            entry.second = std::move(shown);
        }
        // An answer replaces the whole row of the browse, not single fields. With A and B from the
        // browse and B and C answered, the list is A, the answered B, and C.
        merged[entry.first] = entry.second;
    }
    array = JsonValue::array();
    for (auto& entry : merged)
        array.push_back(entry.second);
    return 0;
}

RESULT64 CServerNodeMgr::ListNetHosts(uint64_t connection, const char16_t* json, uint32_t bytes,
                                      char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    std::u16string workgroup;
    RESULT64 r;
    JsonValue array;
    if (!JsonMemberString(request, u"GroupName", workgroup))
        r = HVK_RAISE_CODE(NETHOSTS_E_NO_GROUPNAME);
    else
        r = GetNetHosts(workgroup, array);
    // Success and failure both go through here: a failure is written as an error reply, a list is
    // stored and only its length and index are told.
    return ListReply(connection, r, array, "Hosts", "hostLen", reply, replyBytes);
}

RESULT64 CServerNodeMgr::GetNetGroupName(JsonValue& array)
{
    COvAutoPtr<INetAdapterMgr> adapterMgr;
    RESULT64 r = InitAdapterMgr(adapterMgr);
    if (r != 0)
        return r;
    SinkHolder<CWorkGroupSink> holder(new CWorkGroupSink());
    int32_t out = 0;
    r = adapterMgr->EnumWorkGroups(holder.sink, &out);
    // Only a code with a nonzero ResultKind leads to the second try, which follows a stop and a
    // refresh of the adapter manager. There is one such try; when it fails too, the caller gets
    // NETGROUPS_E_RETRY.
    if (ResultKind(r) != 0) {
        WriteLog(u"GetNetGroupName failed, err = 0x%I64x\n", static_cast<unsigned long long>(r));
        r = adapterMgr->Stop();
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        r = adapterMgr->Refresh(0, nullptr, &out);
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        r = adapterMgr->EnumWorkGroups(holder.sink, &out);
        if (ResultKind(r) != 0)
            return HVK_RAISE_CODE(NETGROUPS_E_RETRY);
    }
    // The set joins both sources and drops repeats by exact spelling: names that differ only in
    // case stay two entries.
    std::set<std::u16string> names = holder.sink->Names();
    std::set<std::u16string> answered;
    m_boardcast.GetGroupNames(answered);
    names.insert(answered.begin(), answered.end());
    array = JsonValue::array();
    for (const auto& name : names)
        array.push_back(JsonFromWide(name));
    return 0;
}

RESULT64 CServerNodeMgr::ListNetGroups(uint64_t connection, const char16_t*, uint32_t, char16_t* reply,
                                       uint32_t* replyBytes)
{
    JsonValue array;
    RESULT64 r = GetNetGroupName(array);
    return ListReply(connection, r, array, "Groups", "groupLen", reply, replyBytes);
}
