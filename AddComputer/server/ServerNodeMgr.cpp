/*
 * Runs the server's side of computer and group management behind the message centre. Connects and
 * disconnects keep names, counts, login marks and stored replies up to date under m_lock. Requests
 * enter at OnCall, and Handle checks them against a route table before their handler runs. Long
 * lists travel in two steps: StoreListReply keeps the text and tells its length and index, and
 * FetchReply hands it to the same connection. The adapter manager and the process-wide instance
 * have locks of their own.
 */
#include "server/ServerNodeMgr.h"

#include <mutex>

#include "ModuleBinding.h"
#include "WriteLog.h"
#include "common/NodeMsg.h"
#include "RefusalLog.h"
#include "server/ReportLimits.h"
#include "server/RequestLimits.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {

// The process-wide server manager of the "GetServerMgrImp" factory.
std::mutex g_serverLock;
// A plain pointer that holds no reference of its own. GetServerMgrImp sets it, and the manager it
// points to clears it on its way out; read and write it only under g_serverLock.
CServerNodeMgr* g_server = nullptr;

// Lets a shared_ptr own a reference-counted database: the last shared_ptr gives its reference back
// instead of deleting the object.
struct DatabaseReleaser {
    void operator()(CDatabase* db) const
    {
        if (db)
            db->Release();
    }
};

}  // namespace

// Without a database from the caller the manager creates its own. m_groupMgr is built from m_db,
// and members are initialised in the order of their declaration, so m_db has to stay declared
// before it.
CServerNodeMgr::CServerNodeMgr(IMsgCenterImp* msgCenter, std::shared_ptr<CDatabase> db)
    : IFuncLocalImp(NODE_MODULE_ID),
      m_db(db ? std::move(db) : std::shared_ptr<CDatabase>(new CDatabase(), DatabaseReleaser())),
      m_groupMgr(m_db)
{
    if (msgCenter) {
        m_msgCenter = msgCenter;
        m_msgCenter->AddRef();
        if (m_msgCenter->RegisterHostStateCallBack(static_cast<INetHostStateCallBack*>(this)) == 0) {
            m_callbackRegistered = true;
            // The registration holds a reference of its own; the creator keeps the only
            // reference that is counted for it.
            Release();
        }
        BindTrust();
        LoadPins();
    }
    // A failed start is only logged: the manager still serves requests, and the LAN lists still
    // have the network module's browse.
    RESULT64 r = m_boardcast.Start();
    if (r != 0)
        WriteLog(u"LAN announcement not started, err = 0x%I64x\n", static_cast<unsigned long long>(r));
    // The default group holds every computer, and the navigation opens it first: its list
    // is built now, while the computers reconnect, rather than when the first console asks
    // (a tenth of a second at 10,000 computers). A check-in that changes nothing a list
    // shows keeps it.
    try {
        // The thread works on this object's m_groupMgr, so it has to be joined before the members
        // go. OnFinalRelease and the destructor both see to that.
        m_listWarmUp = std::thread([this] { m_groupMgr.KeepPackedList(DEFAULT_GROUP_ID); });
    } catch (...) {
        // No thread: the first question builds it, as it always could.
    }
}

CServerNodeMgr::~CServerNodeMgr()
{
    // Destroying a std::thread that is still joinable ends the process, so a manager that goes
    // without OnFinalRelease joins here. After OnFinalRelease the thread is no longer joinable and
    // this does nothing.
    if (m_listWarmUp.joinable())
        m_listWarmUp.join();
    std::lock_guard<std::mutex> guard(g_serverLock);
    // The pointer is compared first because GetServerMgrImp may have stored a new manager after
    // OnFinalRelease cleared the slot; that one must stay.
    if (g_server == this)
        g_server = nullptr;
}

// Takes the manager apart in order: the warm-up thread ends first, then the global pointer is
// cleared, then the network modules stop. The centre is let go after them, because the call-back
// has to be unregistered while m_msgCenter is still held.
void CServerNodeMgr::OnFinalRelease()
{
    WriteLog(u"Host management server stops.\n");
    if (m_listWarmUp.joinable())
        m_listWarmUp.join();
    {
        std::lock_guard<std::mutex> guard(g_serverLock);
        if (g_server == this)
            g_server = nullptr;
    }
    ReleaseAdapterMgr();
    m_boardcast.Stop();
    if (m_msgCenter) {
        if (m_callbackRegistered) {
            // The centre drops the reference of the registration here; the count it was
            // taken from is already spent, so that release finds no object to delete.
            m_msgCenter->UnregisterHostStateCallBack(static_cast<INetHostStateCallBack*>(this));
            m_callbackRegistered = false;
        }
        m_msgCenter->Release();
        m_msgCenter = nullptr;
    }
    m_trust.Release();
}

// ---- peers -------------------------------------------------------------------------------

void CServerNodeMgr::OnConnect(NETHOSTCONN conn)
{
    try {
        // Nothing is written here: the hello waits for this call-back, and a name proves
        // nothing until its login (see ConsoleLogin for what a console's login counts).
        std::u16string name = FieldText(conn.host.id, 40);
        // Links are counted per name because one computer may hold several at once. With two links
        // the count is 2; when one drops it is 1, and IsHostConnected still says yes.
        CAutoLock lock(&m_lock);
        auto it = m_connectionCounts.find(name);
        if (it == m_connectionCounts.end())
            m_connectionCounts[name] = 1;
        else
            ++it->second;
        m_connectionNames[conn.connection] = name;
    } catch (...) {
    }
}

void CServerNodeMgr::OnDisconnect(NETHOSTCONN conn)
{
    try {
        std::u16string name = FieldText(conn.host.id, 40);
        // Carries the decision out of the locked block, so that the store lookup and the post to
        // the centre run without m_lock held.
        bool notify = false;
        {
            CAutoLock lock(&m_lock);
            // Everything kept under the connection's number goes with it. A login mark left here
            // would give console rights to a later connection that came with the same number.
            m_connectionNames.erase(conn.connection);
            m_loginMarks.erase(conn.connection);
            m_pendingAdds.erase(conn.connection);
            for (auto it = m_replies.begin(); it != m_replies.end();) {
                if (it->second.connection == conn.connection)
                    it = m_replies.erase(it);
                else
                    ++it;
            }
            auto it = m_connectionCounts.find(name);
            if (it != m_connectionCounts.end()) {
                if (it->second > 0)
                    --it->second;
                // Only the last link's end is news. The entry stays in the map with a count of 0,
                // which is why IsHostConnected tests the count and not just whether the name is
                // there.
                if (it->second == 0) {
                    m_onlineMarks[name] = 0;
                    notify = true;
                }
            }
        }
        // Consoles hear only of the computers they manage.
        if (notify && m_pins.IsStoredComputer(name))
            NotifyHostChanged(name, false);
    } catch (...) {
    }
}

// Returns a copy, since the entry may be erased as soon as the lock is free. An unknown connection
// gives an empty name, which callers must not take for a computer.
std::u16string CServerNodeMgr::PeerName(uint64_t connection)
{
    CAutoLock lock(&m_lock);
    auto it = m_connectionNames.find(connection);
    return it == m_connectionNames.end() ? std::u16string() : it->second;
}

// Tells whether a connection belongs to the named computer. A recorded name decides by exact
// comparison; without one the centre is asked, and a confirmed link is recorded for later calls.
bool CServerNodeMgr::IsConnectionOf(uint64_t connection, const std::u16string& hostId)
{
    if (hostId.empty())
        return false;
    {
        CAutoLock lock(&m_lock);
        auto it = m_connectionNames.find(connection);
        if (it != m_connectionNames.end())
            return it->second == hostId;
        if (m_pendingAdds.count(connection))
            return false;  // an add's connection serves the add only
    }
    // The centre listens before the service binds this manager, so an agent that comes back
    // at once after a restart may hold a link this manager never heard of.
    if (!m_msgCenter)
        return false;
    NETHOSTID peer{};
    CopyField(peer.id, 40, hostId);
    if (m_msgCenter->CheckConnection(connection, &peer) != 0)
        return false;
    // The centre's word on the name is not enough where it tells keys: a connection made for an
    // add, or one whose key cannot be read, is turned down.
    if (m_trust) {
        PEERKEYINFO info{};
        if (m_trust->GetConnectionKey(connection, &info) != 0 || (info.flags & PEERCONN_ADD) != 0)
            return false;
    }
    CAutoLock lock(&m_lock);
    // The lock was free while the centre was asked, so OnConnect may have recorded the link by
    // now. Without this second look the link would be counted twice.
    auto it = m_connectionNames.find(connection);
    if (it != m_connectionNames.end())
        return it->second == hostId;  // announced meanwhile
    // Recorded the way OnConnect does it, so the computer counts as connected and OnDisconnect
    // finds an entry to count down.
    ++m_connectionCounts[hostId];
    m_connectionNames[connection] = hostId;
    return true;
}

bool CServerNodeMgr::IsHostConnected(const std::u16string& hostId)
{
    CAutoLock lock(&m_lock);
    auto it = m_connectionCounts.find(hostId);
    return it != m_connectionCounts.end() && it->second > 0;
}

bool CServerNodeMgr::HasConsoleLogin(uint64_t connection)
{
    CAutoLock lock(&m_lock);
    return m_loginMarks.count(connection) != 0;
}

// Posts the change with no peer named. The length is in bytes without the terminator, two for each
// UTF-16 unit: a text of 14 units is sent as 28.
void CServerNodeMgr::NotifyHostChanged(const std::u16string& hostId, bool hardware)
{
    if (!m_msgCenter)
        return;
    JsonValue doc = JsonValue::object();
    doc["HostId"] = JsonFromWide(hostId);
    std::u16string text = JsonDump(doc);
    m_msgCenter->PostMsg(NODE_MODULE_ID, hardware ? NODEMSG_HOST_HD_CHANGED : NODEMSG_HOST_CHANGED,
                         nullptr, nullptr, text.c_str(), static_cast<uint32_t>(text.size() * 2));
}

// ---- dispatcher --------------------------------------------------------------------------

const CServerNodeMgr::RouteEntry* CServerNodeMgr::RouteTable(size_t& count)
{
    using S = CServerNodeMgr;
    // A row gives the handler, the code for a missing argument, whether text and a reply buffer
    // are needed, the gate and, where it differs from the default, the text limit. A code of 0
    // turns the missing-argument check off. Handle enforces only Gate::Console, so a handler
    // behind another gate has to judge its sender itself. The fetch rows share FetchReply because
    // a stored reply is found by index, whatever list it holds.
    static const RouteEntry table[] = {
        {NODEMSG_LIST_NET_HOSTS, {&S::ListNetHosts, 0x1d002d, true, true, Gate::Console}},
        {NODEMSG_FETCH_NET_HOSTS, {&S::FetchReply, 0x31002d, true, true, Gate::Console}},
        {NODEMSG_LIST_NET_GROUPS, {&S::ListNetGroups, 0x25002d, false, true, Gate::Console}},
        {NODEMSG_FETCH_NET_GROUPS, {&S::FetchReply, 0x31002d, true, true, Gate::Console}},
        {NODEMSG_UI_ADD_HOSTS, {&S::UIAddHosts, 0, false, false, Gate::Console, kMaxAccountRequestBytes}},
        {NODEMSG_CLIENT_ADD_HOSTS, {&S::ClientAddHosts, 0, false, false, Gate::Agent, kMaxRegistrationBytes}},
        {NODEMSG_CREATE_GROUP, {&S::CreateGroup, 0x40002d, true, true, Gate::Console, kMaxGroupRequestBytes}},
        {NODEMSG_ADD_GROUP_MEMBER, {&S::AddGroupMember, 0x48002d, true, true, Gate::Console}},
        {NODEMSG_REMOVE_GROUP_MEMBER, {&S::RemoveGroupMember, 0x50002d, true, true, Gate::Console}},
        {NODEMSG_LIST_GROUPS, {&S::ListGroups, 0x58002d, false, true, Gate::Console}},
        {NODEMSG_FETCH_GROUPS, {&S::FetchReply, 0x31002d, true, true, Gate::Console}},
        {NODEMSG_LIST_GROUP_HOSTS, {&S::ListGroupHosts, 0x60002d, true, true, Gate::Console}},
        {NODEMSG_FETCH_GROUP_HOSTS, {&S::FetchReply, 0x31002d, true, true, Gate::Console}},
        {NODEMSG_LIST_GROUP_HOSTS_PACKED, {&S::ListGroupHostsPacked, 0x3fa002d, true, true, Gate::Console}},
        {NODEMSG_LIST_GROUPS_HOSTS_PACKED,
         {&S::ListGroupsHostsPacked, 0x3fb002d, true, true, Gate::Console, kMaxGroupRequestBytes}},
        {NODEMSG_QUERY_HOST_INFO, {&S::QueryHostInfo, 0x68002d, true, true, Gate::Console}},
        {NODEMSG_MODIFY_GROUP, {&S::ModifyGroup, 0x9c002d, true, true, Gate::Console, kMaxGroupRequestBytes}},
        {NODEMSG_CHECK_AUTH, {&S::CheckAuth, 0x8c002d, true, true, Gate::Agent, kMaxCheckInBytes}},
        {NODEMSG_CONSOLE_LOGIN, {&S::ConsoleLogin, 0x70002d, true, true, Gate::Open}},
        {NODEMSG_CHANGE_PASSWORD, {&S::ChangePassword, 0x7b002d, true, true, Gate::Console, kMaxAccountRequestBytes}},
        {NODEMSG_DELETE_HOST, {&S::DeleteHost, 0x83002d, true, true, Gate::Console}},
        {NODEMSG_CONSOLE_LOGOUT, {&S::ConsoleLogout, 0, false, false, Gate::Open}},
        {NODEMSG_HOST_STATE, {&S::OnHostState, 0x94002d, true, false, Gate::Agent, kMaxStatePostBytes}},
        {NODEMSG_DELETE_GROUP, {&S::DeleteGroup, 0xa4002d, true, true, Gate::Console}},
        {NODEMSG_QUERY_HOST_HD, {&S::QueryHostHD, 0xb4002d, true, true, Gate::Console}},
        {NODEMSG_SET_HOST_ACCOUNT, {&S::SetHostAccount, 0xac002d, true, true, Gate::Console, kMaxAccountRequestBytes}},
    };
    count = sizeof table / sizeof table[0];
    return table;
}

// The first row with the type wins, so a second row for the same type would not be reached. The
// result points into the static table and stays valid.
const CServerNodeMgr::Route* CServerNodeMgr::FindRoute(uint32_t type)
{
    size_t count = 0;
    const RouteEntry* table = RouteTable(count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].type == type)
            return &table[i].route;
    return nullptr;
}

std::vector<CServerNodeMgr::RouteFacts> CServerNodeMgr::Routes()
{
    size_t count = 0;
    const RouteEntry* table = RouteTable(count);
    std::vector<RouteFacts> routes;
    for (size_t i = 0; i < count; ++i)
        routes.push_back({table[i].type, table[i].route.gate, table[i].route.maxTextBytes});
    return routes;
}

// Keeps exceptions from crossing into the centre, which called through an interface that reports
// by result code.
RESULT64 CServerNodeMgr::OnCall(uint64_t connection, uint32_t module, uint32_t type,
                                const char16_t* json, uint32_t jsonBytes, char16_t* reply,
                                uint32_t* replyBytes)
{
    try {
        return Handle(connection, module, type, json, jsonBytes, reply, replyBytes);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Checks a request in a fixed order: module, route, login, size, missing arguments. A console
// request without login is thus told NODE_E_NOT_LOGGED_IN even when its text is missing or too
// large.
RESULT64 CServerNodeMgr::Handle(uint64_t connection, uint32_t module, uint32_t type,
                                const char16_t* json, uint32_t jsonBytes, char16_t* reply,
                                uint32_t* replyBytes)
{
    // Every refusal here may be a stranger's, as many as it can send: counted per address.
    if (module != NODE_MODULE_ID)
        return RaiseRefusalOf(connection, __FILE__, ResultPlace(SRV_E_WRONG_MODULE), SRV_E_WRONG_MODULE);
    const Route* route = FindRoute(type);
    if (!route)
        return RaiseRefusalOf(connection, __FILE__, ResultPlace(SRV_E_NO_HANDLER), SRV_E_NO_HANDLER);
    // Two bytes are one UTF-16 unit, so a shorter text counts as none and the handler gets a null
    // pointer and length 0.
    bool hasText = json && jsonBytes >= 2;
    bool hasBuffer = reply && replyBytes && *replyBytes > 0;
    // A buffer that is only half given, or has no room, is treated as absent. After this, testing
    // reply alone tells whether an answer can be written.
    if (!hasBuffer) {
        reply = nullptr;
        replyBytes = nullptr;
    }
    RESULT64 refused = 0;
    if (route->gate == Gate::Console && !HasConsoleLogin(connection))
        refused = RaiseRefusalOf(connection, __FILE__, __LINE__, NODE_E_NOT_LOGGED_IN);
    else if (hasText && jsonBytes > route->maxTextBytes)
        // Refused before anything of it is parsed: parsing is what a large text costs.
        refused = RaiseRefusalOf(connection, __FILE__, __LINE__, REPORT_E_TOO_LARGE);
    else if (route->missingCode && ((route->needText && !hasText) || (route->needBuffer && !hasBuffer)))
        return RaiseRefusalOf(connection, __FILE__, ResultPlace(route->missingCode), route->missingCode);
    // A refusal for login or size travels in the reply as an ErrorCode, and the call itself
    // returns 0. A missing argument has already returned its code as the call's result.
    if (refused != 0) {
        if (!reply)
            return refused;  // no buffer to carry the refusal
        WriteErrorReply(refused, reply, replyBytes);
        return 0;
    }
    return (this->*(route->handler))(connection, hasText ? json : nullptr, hasText ? jsonBytes : 0,
                                     reply, replyBytes);
}

// ---- two-step transfer -------------------------------------------------------------------

RESULT64 CServerNodeMgr::ListReply(uint64_t connection, RESULT64 r, JsonValue& array, const char* listKey,
                                   const char* lengthKey, char16_t* reply, uint32_t* replyBytes)
{
    // The error is delivered in the reply, so the call itself counts as answered and returns 0.
    if (r != 0) {
        WriteErrorReply(r, reply, replyBytes);
        return 0;
    }
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = 0;
    // The array is moved from, so the caller must not use its content afterwards.
    doc[listKey] = std::move(array);
    return StoreListReply(connection, doc, lengthKey, reply, replyBytes);
}

RESULT64 CServerNodeMgr::StoreListReply(uint64_t connection, const JsonValue& doc,
                                        const char* lengthKey, char16_t* reply, uint32_t* replyBytes)
{
    std::u16string text = JsonDump(doc);
    // The length is in bytes, so a text of 5000 UTF-16 units is told as 10000. It has to be taken
    // here because the text is moved into the store below.
    uint64_t length = static_cast<uint64_t>(text.size()) * 2;
    uint32_t index;
    {
        CAutoLock lock(&m_lock);
        auto now = std::chrono::steady_clock::now();
        size_t ofConnection = 0;
        auto oldestOfConnection = m_replies.end();
        // One walk does two jobs: it drops outdated replies of all connections and counts the live
        // ones of this connection. The first live one is taken as the oldest, which relies on
        // m_replies being walked in rising index order.
        for (auto it = m_replies.begin(); it != m_replies.end();) {
            if (now - it->second.created > SRV_STORED_REPLY_AGE) {
                it = m_replies.erase(it);
                continue;
            }
            if (it->second.connection == connection) {
                if (ofConnection++ == 0)
                    oldestOfConnection = it;
            }
            ++it;
        }
        // Room is made before the new reply goes in, so a connection at its limit loses its oldest
        // one and stays at the limit. An index told earlier may therefore no longer be found.
        if (ofConnection >= SRV_STORED_REPLIES_PER_CONNECTION && oldestOfConnection != m_replies.end())
            m_replies.erase(oldestOfConnection);
        index = ++m_replyCounter;
        m_replies[index] = StoredReply{std::move(text), connection, now};
    }
    JsonValue first = JsonValue::object();
    first["ErrorCode"] = 0;
    first[lengthKey] = length;
    first["MsgIndex"] = index;
    WriteReply(first, reply, replyBytes);
    return 0;
}

// Second step of a list transfer. The text is copied and the entry stays, so the same index can be
// fetched again until it is outdated or pushed out.
RESULT64 CServerNodeMgr::FetchReply(uint64_t connection, const char16_t* json, uint32_t bytes,
                                    char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    ReadRequest(json, bytes, request);
    // A request without a readable MsgIndex keeps -1, which the range test below turns into a
    // reply that is not found.
    int64_t index = -1;
    JsonMemberInt64(request, u"MsgIndex", index);
    std::u16string text;
    bool found = false;
    {
        CAutoLock lock(&m_lock);
        // The range is tested before the cast, which would otherwise cut the number: 4294967297
        // would become 1 and name another reply.
        if (index >= 0 && index <= UINT32_MAX) {
            auto it = m_replies.find(static_cast<uint32_t>(index));
            // A reply serves only the connection that asked for it; another one gets the same
            // answer as for an unknown index. The age is tested again because outdated entries are
            // removed only when a new list is stored.
            if (it != m_replies.end() && it->second.connection == connection &&
                std::chrono::steady_clock::now() - it->second.created <= SRV_STORED_REPLY_AGE) {
                text = it->second.text;
                found = true;
            }
        }
    }
    if (!found) {
        RaiseFailure(__FILE__, __LINE__, SRV_E_NO_STORED_REPLY);
        WriteErrorReply(SRV_E_NO_STORED_REPLY, reply, replyBytes);
        return 0;
    }
    WriteReplyText(text, reply, replyBytes);
    return 0;
}

// ---- settings and bound modules ----------------------------------------------------------

RESULT64 CServerNodeMgr::InitAdapterMgr(COvAutoPtr<INetAdapterMgr>& out)
{
    // Held through loading and initialising, so that callers arriving together share one adapter
    // manager instead of each starting their own.
    std::lock_guard<std::mutex> guard(m_adapterLock);
    if (!m_adapterMgr) {
        COvAutoPtr<INetAdapterMgr> mgr(
            static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
        if (!mgr)
            return HVK_RAISE_CODE(SRV_E_NO_ADAPTER_MGR);
        int32_t value = 0;
        RESULT64 r = mgr->Init(&value);
        if (r == 0)
            r = mgr->Refresh(0, nullptr, &value);
        if (r != 0)
            return RaiseFailure(__FILE__, __LINE__, r);
        // Stored only after Init and Refresh have both succeeded. After a failure the member stays
        // empty and the next call tries from the start.
        m_adapterMgr.Attach(mgr.Detach());
    }
    // Attach takes over a reference without adding one, so the caller's is counted first. Without
    // this the caller's holder would release the reference that belongs to m_adapterMgr.
    m_adapterMgr->AddRef();
    out.Attach(m_adapterMgr.Get());
    return 0;
}

void CServerNodeMgr::ReleaseAdapterMgr()
{
    std::lock_guard<std::mutex> guard(m_adapterLock);
    if (m_adapterMgr) {
        int32_t value = 0;
        // Stopped and uninitialised before the reference is dropped, the reverse of the start in
        // InitAdapterMgr.
        m_adapterMgr->Stop();
        m_adapterMgr->UnInit(&value);
        m_adapterMgr.Release();
    }
}

// The configured port, which need not be the one in use: ReadAdvertisedPort lets the environment
// variable go first and falls back to this.
uint32_t CServerNodeMgr::ReadServerPort()
{
    return static_cast<uint32_t>(ReadServerConfigInt(u"PORT", NODE_DEFAULT_SERVER_PORT));
}

uint32_t CServerNodeMgr::ReadClientPort()
{
    return static_cast<uint32_t>(ReadServerConfigInt(u"ClientPort", NODE_DEFAULT_CLIENT_PORT));
}

RESULT64 CServerNodeMgr::SetInputPort(uint32_t port, const std::u16string& hostId)
{
    if (hostId.empty())
        return HVK_RAISE_CODE(SRV_E_SETPORT_NULL);
    CAutoLock lock(&m_lock);
    // A later port for the same computer replaces the earlier one. The value is stored as given,
    // without a range check.
    m_inputPorts[hostId] = port;
    return 0;
}

// An empty id and an id without a stored port fail with different codes; in both cases the
// caller's port variable is left untouched.
RESULT64 CServerNodeMgr::GetInputPort(const std::u16string& hostId, uint32_t& port)
{
    if (hostId.empty())
        return HVK_RAISE_CODE(SRV_E_GETPORT_NULL);
    CAutoLock lock(&m_lock);
    auto it = m_inputPorts.find(hostId);
    if (it == m_inputPorts.end())
        return HVK_RAISE_CODE(SRV_E_GETPORT_NONE);
    port = it->second;
    return 0;
}

void CServerNodeMgr::CountGroupUsage()
{
    uint32_t all = 0, plain = 0, rule = 0;
    m_groupMgr.CountGroups(all, plain, rule);
    SetUsageValue(8199, all);
    SetUsageValue(8202, plain);
    SetUsageValue(8203, rule);
}

// ---- exports -----------------------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) void* GetServerMgrImp(IMsgCenterImp* msgCenter)
{
    try {
        // Held while the constructor runs, so two first callers cannot create two managers. The
        // constructor must not take this lock itself, since std::mutex is not recursive.
        std::lock_guard<std::mutex> guard(g_serverLock);
        if (g_server) {
            // Each successful call hands out one reference that the caller has to release: an
            // added one here, the one from creation below. For an existing manager the centre
            // passed in is ignored.
            g_server->AddRef();
        } else {
            g_server = new CServerNodeMgr(msgCenter);
        }
        // The void pointer holds the address of the IFuncLocalImp base, so the caller must cast it
        // back to exactly that type.
        return static_cast<void*>(static_cast<IFuncLocalImp*>(g_server));
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) RESULT64 CheckConsoleLogin(uint64_t connection)
{
    try {
        // Held until the answer is there: the destructor takes the same lock, so the manager's
        // members outlive the question. HasConsoleLogin takes m_lock inside it, so code holding
        // m_lock must not wait for this lock.
        std::lock_guard<std::mutex> guard(g_serverLock);
        if (!g_server)
            return HVK_RAISE(KIND_NO_INTERFACE);
        if (!g_server->HasConsoleLogin(connection))
            return NODE_E_NOT_LOGGED_IN;
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}
