/*
 * Answers the console's calls about folders and disks of this computer with JSON replies. OnCall
 * admits a call only after checking its module and type, its connection and the computer it names,
 * in that order, and then passes it to Serve. Folder calls go through m_listings, whose handles
 * carry the position from one page to the next; disk calls read a shared snapshot that stays the
 * same until a refresh. Replies go into the caller's buffer, and a page that does not fit is not
 * counted as delivered.
 */
#include "RemoteDiskLister.h"

#include <cstdlib>
#include <cstring>

#include "../RemoteDiskCodes.h"
#include "../RemoteDiskProtocol.h"
#include "DiskRecords.h"
#include "KstString.h"
#include "LocalNames.h"
#include "PeerNames.h"
#include "MountTable.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace remotedisk {

namespace {

constexpr size_t kIpUnits = 18;

std::u16string Text(const NETHOSTID& id)
{
    size_t n = 0;
    // The id may fill its array without a closing zero, so the array's size bounds the search as
    // well.
    while (n < sizeof(id.id) / sizeof(id.id[0]) && id.id[n] != 0) {
        ++n;
    }
    return std::u16string(id.id, n);
}

// The address this computer joined its server from: [Server] ip of "ServerInfo.ini".
std::u16string ServerAddress()
{
    const std::string folder = hvkos::ProductDataFolder();
    // An empty address means that the server is not known; FromOwnServer then refuses the call.
    if (folder.empty()) {
        return std::u16string();
    }
    return hvkos::IniReadString(folder + "/ServerInfo.ini", u"Server", u"ip", std::u16string());
}

JsonValue EntryRecord(const FindEntry& e)
{
    JsonValue r = JsonValue::object();
    r["FileAttributes"] = e.attributes;
    r["LastWriteTime"] = e.writeTime;
    // The size travels as two 32-bit halves: 5368709120 bytes (5 GiB) become high 1 and low
    // 1073741824.
    r["FileSizeLow"] = static_cast<uint32_t>(e.size & 0xffffffffu);
    r["FileSizeHigh"] = static_cast<uint32_t>(e.size >> 32);
    r["IsFullPath"] = true;
    std::u16string name;
    LocalNameToWide(e.name, name);  // the listing left out the names it cannot carry
    r["FileName"] = JsonFromWide(name);
    return r;
}

// "FindNum": at least 1 (absent: the default), at most kMaxFindNum.
bool PageSize(const JsonValue& request, uint32_t& count)
{
    int64_t asked = CRemoteDiskLister::kDefaultFindNum;
    if (request.contains("FindNum") && !JsonMemberInt64(request, u"FindNum", asked)) {
        return false;
    }
    if (asked < 1) {
        return false;
    }
    // The limit is applied to the 64-bit value before narrowing, so a huge number is cut down to
    // the maximum instead of wrapping to a small one.
    count = static_cast<uint32_t>(asked > CRemoteDiskLister::kMaxFindNum ? CRemoteDiskLister::kMaxFindNum : asked);
    return true;
}

bool Handle(const JsonValue& request, uint32_t& handle)
{
    int64_t value = 0;
    // Open gives out no handle 0. The upper bound comes before the cast, since 4294967297 would
    // otherwise turn into handle 1.
    if (!JsonMemberInt64(request, u"Handle", value) || value <= 0 || value > UINT32_MAX) {
        return false;
    }
    handle = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

ListerSettings ListerSettings::FromEnvironment()
{
    ListerSettings s;
    if (const char* root = std::getenv("HVK_REMOTEDISK_ROOT")) {
        s.root = root;
        // SystemPaths appends paths that begin with a slash, so "/" must become empty and
        // "/fixture/" must become "/fixture".
        while (!s.root.empty() && s.root.back() == '/') {
            s.root.pop_back();
        }
    }
    if (const char* idle = std::getenv("HVK_REMOTEDISK_IDLE_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(idle, &end, 10);
        // The whole text must be a positive number; "500ms" or "0" leaves the default idle time in
        // place.
        if (end != idle && *end == 0 && ms > 0) {
            s.idle = std::chrono::milliseconds(ms);
        }
    }
    return s;
}

CRemoteDiskLister::CRemoteDiskLister(IMsgCenterImp* centre, const ListerSettings& settings)
    : IFuncLocalImp(REMOTEDISK_MODULE), m_centre(centre), m_paths{settings.root}, m_listings(settings.idle)
{
    // The centre is used by calls until the destructor, so a reference is held for that long;
    // centre must not be null.
    m_centre->AddRef();
}

CRemoteDiskLister::~CRemoteDiskLister() { m_centre->Release(); }

// All conditions must hold: the default peer has a server's name, the centre accepts the
// connection as that peer's, and the connection's address is the one this computer joined by. A
// query that fails counts as a refusal.
bool CRemoteDiskLister::FromOwnServer(uint64_t connection)
{
    NETHOSTID server{};
    if (m_centre->GetDefaultPeer(&server) != 0 || !IsServerPeerName(Text(server)) ||
        m_centre->CheckConnection(connection, &server) != 0) {
        return false;
    }
    char16_t address[kIpUnits] = {};
    if (m_centre->QueryIPByConn(connection, address) != 0) {
        return false;
    }
    const std::u16string expected = ServerAddress();
    // Without the test for empty, an unknown server address would equal an address that the query
    // left blank.
    return !expected.empty() && expected == address;
}

bool CRemoteDiskLister::ForThisComputer(const JsonValue& request)
{
    std::u16string host;
    NETHOSTID local{};
    return JsonMemberString(request, u"HostId", host) && !host.empty() && m_centre->GetLocalHostId(&local) == 0 &&
           host == Text(local);
}

RESULT64 CRemoteDiskLister::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                                   uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        // Anyone may call: these refusals' lines are counted per source address.
        if (module != REMOTEDISK_MODULE || !IsOperation(type)) {
            return WriteErrorReply(RaiseRefusal(__FILE__, ResultPlace(E_WRONG_MESSAGE), E_WRONG_MESSAGE,
                                                ConnectionSource(m_centre, connection)),
                                   reply, replyBytes);
        }
        // Comes before parsing, so the JSON of a caller that is not the server is not even read.
        if (!FromOwnServer(connection)) {
            return WriteErrorReply(RaiseRefusal(__FILE__, ResultPlace(LISTER_E_NOT_SERVER), LISTER_E_NOT_SERVER,
                                                ConnectionSource(m_centre, connection)),
                                   reply, replyBytes);
        }
        JsonValue request;
        if (!JsonParseBytes(request, json, jsonBytes) || !request.is_object()) {
            return WriteErrorReply(HVK_RAISE_CODE(E_BAD_REQUEST), reply, replyBytes);
        }
        if (!ForThisComputer(request)) {
            return WriteErrorReply(HVK_RAISE_CODE(LISTER_E_OTHER_HOST), reply, replyBytes);
        }
        return Serve(type, request, reply, replyBytes);
    } catch (...) {
        // Exceptions from parsing, scanning or building a reply end here as an error reply and do
        // not reach the caller.
        return WriteErrorReply(HVK_RAISE(KIND_FAILED), reply, replyBytes);
    }
}

RESULT64 CRemoteDiskLister::Serve(uint32_t type, const JsonValue& request, char16_t* reply, uint32_t* replyBytes)
{
    switch (type) {
    case REMOTEDISK_FIND_FIRST:
        return FindFirst(request, reply, replyBytes);
    case REMOTEDISK_FIND_NEXT:
        return FindNext(request, reply, replyBytes);
    case REMOTEDISK_FIND_CLOSE:
        return FindClose(request, reply, replyBytes);
    // The remaining types are the disk calls. DiskCall treats a type it does not test for as a
    // request for partitions, so a new operation needs a branch of its own.
    default:
        return DiskCall(type, request, reply, replyBytes);
    }
}

// Adds one page of the listing to doc, which already holds what the caller wants beside it. The
// lambda runs inside Read, under the listing's lock, so it must not read the same handle again. It
// returns true only when the reply was written, and only then does Read drop the entries.
RESULT64 CRemoteDiskLister::SendPage(uint32_t handle, uint32_t count, JsonValue doc, char16_t* reply,
                                     uint32_t* replyBytes)
{
    RESULT64 written = 0;
    const uint32_t capacity = replyBytes ? *replyBytes : 0;
    const RESULT64 r = m_listings.Read(handle, count, [&](const FindPage& page) {
        JsonValue entries = JsonValue::array();
        for (const FindEntry& e : page.entries) {
            entries.push_back(EntryRecord(e));
        }
        // The end code comes with the last entries, not on an empty page after them: five files
        // read three at a time give three with code 0, then two with the end code. An empty folder
        // gives it at once, with no entries.
        doc["ErrorCode"] = page.end ? REMOTEDISK_END_OF_LISTING : 0;
        doc["FindNum"] = page.entries.size();
        doc["KV_FIND_DATA"] = std::move(entries);
        if (replyBytes) {
            *replyBytes = capacity;
        }
        written = WriteReply(doc, reply, replyBytes);
        return written == 0;
    });
    // If Read itself fails, the lambda has not run and nothing has been written; otherwise the
    // result of writing counts.
    return r != 0 ? r : written;
}

RESULT64 CRemoteDiskLister::FindFirst(const JsonValue& request, char16_t* reply, uint32_t* replyBytes)
{
    std::u16string path, filter = u"*.*";
    uint32_t count = 0;
    // Only the two filters that match everything are accepted; another one is refused, since names
    // are not filtered here.
    if (!JsonMemberString(request, u"Path", path) ||
        (request.contains("Filter") && !JsonMemberString(request, u"Filter", filter)) ||
        (filter != u"*.*" && filter != u"*") || !PageSize(request, count)) {
        return WriteErrorReply(HVK_RAISE_CODE(LISTER_E_BAD_ARGUMENT), reply, replyBytes);
    }
    // The mount table is read anew for each listing, so its letters can be newer than those in the
    // disk snapshot.
    const MountTable mounts = MountTable::Read(m_paths.MountInfo());
    std::string folder;
    if (!mounts.ToLocal(path, folder)) {
        WriteLog(u"[RemoteDisk] FindFirst refused: path \"%s\"\n", path.c_str());
        return WriteErrorReply(HVK_RAISE_CODE(LISTER_E_BAD_PATH), reply, replyBytes);
    }
    uint32_t handle = 0;
    RESULT64 r = m_listings.Open(folder, handle);
    if (r != 0) {
        return WriteErrorReply(r, reply, replyBytes);
    }
    JsonValue doc = JsonValue::object();
    doc["Handle"] = handle;
    // The path is sent back in normal form, by the closest mount: with D on "/data", a request for
    // "c:/data/" is answered with "D:\".
    doc["Path"] = JsonFromWide(mounts.ToWindows(folder));
    r = SendPage(handle, count, std::move(doc), reply, replyBytes);
    // The reply with the handle did not go out, so nobody could continue or close this listing.
    if (r != 0) {
        // The console asks again with a larger room: that is a listing of its own.
        m_listings.Close(handle);
    }
    return r;
}

RESULT64 CRemoteDiskLister::FindNext(const JsonValue& request, char16_t* reply, uint32_t* replyBytes)
{
    uint32_t handle = 0, count = 0;
    if (!Handle(request, handle)) {
        return WriteErrorReply(HVK_RAISE_CODE(LISTER_E_NO_HANDLE), reply, replyBytes);
    }
    if (!PageSize(request, count)) {
        return WriteErrorReply(HVK_RAISE_CODE(LISTER_E_BAD_ARGUMENT), reply, replyBytes);
    }
    const RESULT64 r = SendPage(handle, count, JsonValue::object(), reply, replyBytes);
    // A buffer that is too small is reported as it is, without an error reply; the entries are
    // still waiting, so the same call with more room gets the same page. Other failures are
    // written as a reply.
    return IsKind(r, KIND_BUFFER_TOO_SMALL) ? r : (r != 0 ? WriteErrorReply(r, reply, replyBytes) : 0);
}

RESULT64 CRemoteDiskLister::FindClose(const JsonValue& request, char16_t* reply, uint32_t* replyBytes)
{
    uint32_t handle = 0;
    const RESULT64 r = Handle(request, handle) ? m_listings.Close(handle) : HVK_RAISE_CODE(LISTER_E_NO_HANDLE);
    // Success takes this way too, with r being 0.
    return WriteErrorReply(r, reply, replyBytes);
}

std::shared_ptr<const CRemoteDiskLister::DiskSnapshot> CRemoteDiskLister::Disks(bool refresh)
{
    // The lock is held during the scan, so callers that come meanwhile wait for its result instead
    // of scanning as well. The new snapshot is complete before it replaces the old one, which
    // lives on for calls still holding it.
    std::lock_guard<std::mutex> guard(m_disksLock);
    if (refresh || !m_disks) {
        auto fresh = std::make_shared<DiskSnapshot>();
        fresh->disks = ScanDisks(m_paths);
        fresh->mounts = MountTable::Read(m_paths.MountInfo());
        m_disks = std::move(fresh);
    }
    return m_disks;
}

RESULT64 CRemoteDiskLister::DiskCall(uint32_t type, const JsonValue& request, char16_t* reply, uint32_t* replyBytes)
{
    // Holding the pointer for the whole call keeps disks, partitions and mounts consistent even if
    // another call refreshes meanwhile.
    const std::shared_ptr<const DiskSnapshot> snapshot = Disks(type == REMOTEDISK_REFRESH_DISKS);
    const std::vector<DiskInfo>& disks = snapshot->disks;
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = 0;
    if (type == REMOTEDISK_REFRESH_DISKS) {
        return WriteReply(doc, reply, replyBytes);
    }
    if (type == REMOTEDISK_GET_DISK_COUNT) {
        doc["DisksNum"] = disks.size();
        return WriteReply(doc, reply, replyBytes);
    }
    if (type == REMOTEDISK_GET_DISKS) {
        // Starts at the full number; the request can lower it but not raise it, because the loop
        // stops at the end of the list too.
        uint32_t wanted = static_cast<uint32_t>(disks.size());
        JsonMemberUInt(request, u"DiskCount", wanted);
        JsonValue list = JsonValue::array();
        for (uint32_t i = 0; i < disks.size() && i < wanted; ++i) {
            // The place i in the list is the number that later calls send as "DiskIndex". A
            // refresh may shift it when disks come or go.
            list.push_back(DiskRecord(disks[i], i));
        }
        doc["KV_DISKINFO"] = std::move(list);
        return WriteReply(doc, reply, replyBytes);
    }
    uint32_t diskNo = 0;
    // With three disks, 0 to 2 are valid; with none, each index is refused.
    if (!JsonMemberUInt(request, u"DiskIndex", diskNo) || diskNo >= disks.size()) {
        return WriteErrorReply(HVK_RAISE_CODE(LISTER_E_NO_DISK), reply, replyBytes);
    }
    const DiskInfo& disk = disks[diskNo];
    if (type == REMOTEDISK_GET_PARTITION_COUNT) {
        doc["PartitionNum"] = disk.partitions.size();
        return WriteReply(doc, reply, replyBytes);
    }
    uint32_t wanted = static_cast<uint32_t>(disk.partitions.size());
    JsonMemberUInt(request, u"PartitionNum", wanted);
    JsonValue list = JsonValue::array();
    for (uint32_t i = 0; i < disk.partitions.size() && i < wanted; ++i) {
        // The mounts come from the same snapshot as the disk, so device numbers and letters were
        // read together.
        list.push_back(PartitionRecord(disk, disk.partitions[i], snapshot->mounts));
    }
    doc["KV_PARTITIONINFO"] = std::move(list);
    return WriteReply(doc, reply, replyBytes);
}

}  // namespace remotedisk
