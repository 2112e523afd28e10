// The facade object: its export, Init and UnInit, login and logout, the server's name and
// address, and the reads that the cache answers.
#include "UINodeMgr.h"

#include <chrono>
#include <thread>
#include <new>

#include "ConsoleRequest.h"
#include "HandleAllocator.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "NodeMsg.h"
#include "WriteLog.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace console {
namespace {

// Runs the console's session with its server. Init binds the message centre, the cache and the
// log, and must succeed before Login, which sends its request through that centre. Login opens a
// connection, checks the service's key, sends the credentials and then stores the server's name,
// address and connection; Logout and the disconnect call-back clear them. Those fields and the
// table of network enumerations are shared under m_lock. The read methods check their arguments
// and pass the call to the cache, which exists between Init and UnInit.
constexpr const char* kInitModule = "HVKInit.dll";
// Sent with every console login; the server does not read it.
constexpr uint64_t kLoginMarker = 0x48564b43304e534full;
// Passed to SendRequestOn as the reply size. Login takes just the error code and the server's name
// from that reply.
constexpr uint32_t kLoginReplyBytes = 256;
// Upper limit of the polling in WaitUsable, so Login can block its caller this long on top of the
// connect and the request itself.
constexpr int kUsableWaitSeconds = 10;

// Binds the initialisation module and takes its network builder (one reference each).
RESULT64 BindBuilder(RESULT64 noModule, RESULT64 noBuilder, COvAutoPtr<INetBuilder>& builder)
{
    // The caller passes both error codes so that a failure tells which call met it: Init gives
    // 0x1b0004 and 0x1e0004, ConnectServer 0x3cf0004 and 0x3d20004. The module pointer is local to
    // this call, while the builder goes out through the caller's pointer.
    COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp(kInitModule, "GetImp")));
    if (!init) {
        return HVK_RAISE_CODE(noModule);
    }
    builder.Attach(init->GetNetBuilder());
    if (!builder) {
        return HVK_RAISE_CODE(noBuilder);
    }
    return 0;
}

}  // namespace

// Set by TakeInstance and put back to null by the destructor. The disconnect call-back reaches the
// facade through it.
CUINodeMgr* CUINodeMgr::s_instance = nullptr;
// Made together with the facade but registered with the centre only by a successful Login;
// m_callBackRegistered tells whether it is registered now.
CNetCallBack* CUINodeMgr::s_callBack = nullptr;

void CNetCallBack::OnConnect(NETHOSTCONN) {}

void CNetCallBack::OnDisconnect(NETHOSTCONN conn)
{
    // An exception stops here, so none travels back into the code that delivers the notice. The
    // connection number goes along so that the facade can ignore a connection it no longer uses.
    try {
        // On a console the only peer is the server.
        if (CUINodeMgr::s_instance != nullptr) {
            CUINodeMgr::s_instance->OnServerDisconnected(conn.connection);
        }
    } catch (...) {
    }
}

CUINodeMgr::CUINodeMgr() = default;

// The call-back is unregistered first, while m_centre is still held, because UnInit releases the
// centre. With s_callBack null and the flag false by then, ReleaseTaken does not unregister it a
// second time.
CUINodeMgr::~CUINodeMgr()
{
    try {
        if (m_centre != nullptr && s_callBack != nullptr && m_callBackRegistered) {
            m_centre->UnregisterHostStateCallBack(s_callBack);
            m_callBackRegistered = false;
        }
        if (s_callBack != nullptr) {
            s_callBack->Release();
        }
        s_callBack = nullptr;
        UnInit();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The handles come from the handle allocator, not from the map, so each must be given
            // back there; clearing the map alone would leave them taken.
            for (auto& entry : m_netEnumerations) {
                FreeHandle(entry.first);
            }
            m_netEnumerations.clear();
        }
    } catch (...) {
    }
    // Stands outside the try block so that the pointer is reset even when a step above throws. The
    // next TakeInstance then makes a new facade.
    s_instance = nullptr;
}

// Undoes Init step by step. Each step looks at its own pointer or flag and resets it, so the
// method can follow an Init that stopped halfway and can run twice in a row. It leaves
// m_initialised to its callers.
void CUINodeMgr::ReleaseTaken()
{
    if (m_cache != nullptr) {
        if (m_cacheRegistered) {
            // A released cache must never receive a notice.
            COvAutoPtr<INetBuilder> builder;
            if (BindBuilder(MakeResult(__LINE__, KIND_NO_INTERFACE),
                            MakeResult(__LINE__, KIND_NO_INTERFACE), builder) == 0) {
                RESULT64 rc = builder->UnregisterFuncLocal(m_cache);
                if (rc != 0) {
                    WriteLog(u"unregister console cache failed, err = 0x%I64x\n",
                             static_cast<unsigned long long>(rc));
                }
            }
            m_cacheRegistered = false;
        }
        // Setting the pointer to null matters as much as the release: the read methods test it and
        // answer KIND_NO_INTERFACE from then on.
        m_cache->Release();
        m_cache = nullptr;
    }
    m_log.Release();
    if (m_centre != nullptr) {
        if (m_callBackRegistered && s_callBack != nullptr) {
            m_centre->UnregisterHostStateCallBack(s_callBack);
        }
        m_callBackRegistered = false;
        // Gives back the reference that Init took with AddRef.
        m_centre->Release();
        m_centre = nullptr;
    }
}

RESULT64 CUINodeMgr::Init(IMsgCenterImp* centre)
{
    try {
        // While initialised, a further call returns 0 without looking at centre, even a null one.
        // The flag is set as the last step of Init, so a failed attempt leaves it 0 and the next
        // call starts afresh.
        if (m_initialised.load() != 0) {
            return 0;
        }
        if (centre == nullptr) {
            return HVK_RAISE_CODE(0x140002);
        }
        // Whatever an earlier failed Init left is let go before starting again.
        ReleaseTaken();
        m_centre = centre;
        // The facade keeps the centre beyond this call, so it holds a reference of its own until
        // ReleaseTaken.
        m_centre->AddRef();
        m_cache = new (std::nothrow) CDataCache(centre);
        if (m_cache == nullptr) {
            ReleaseTaken();
            return HVK_RAISE_CODE(0x180004);
        }
        COvAutoPtr<INetBuilder> builder;
        RESULT64 rc = BindBuilder(0x1b0004, 0x1e0004, builder);
        if (rc != 0) {
            ReleaseTaken();
            return rc;
        }
        rc = builder->RegisterFuncLocal(m_cache);
        if (rc != 0) {
            WriteLog(u"register console cache failed, err = 0x%I64x\n",
                     static_cast<unsigned long long>(rc));
            ReleaseTaken();
            return rc;
        }
        // Set only after the registration has succeeded. On the earlier failure paths ReleaseTaken
        // therefore does not try to unregister a cache that was not registered.
        m_cacheRegistered = true;
        // The log is required here: without it Init fails and the cache registered just above is
        // unregistered and released again.
        m_log.Attach(static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, centre, "GetImp")));
        if (!m_log) {
            ReleaseTaken();
            return HVK_RAISE_CODE(0x230004);
        }
        m_initialised.exchange(1);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::UnInit()
{
    try {
        ReleaseTaken();
        m_initialised.exchange(0);
        CloseAdapterMgr();
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

uint16_t CUINodeMgr::ReadServerPort()
{
    std::string path = hvkos::ProgramFolder() + "/MgrConfig.ini";
    int64_t port = hvkos::IniReadInt(path, u"net", u"serverPort", NODE_DEFAULT_SERVER_PORT);
    // The check comes before the narrowing to 16 bits. A value of 70000 would otherwise turn into
    // port 4464 (70000 - 65536); as it is, 0, negative values and anything above 65535 give the
    // default port and a line in the log.
    if (port <= 0 || port > 0xffff) {
        WriteLog(u"MgrConfig.ini serverPort %I64d is not a port, using %u\n",
                 static_cast<long long>(port), NODE_DEFAULT_SERVER_PORT);
        return static_cast<uint16_t>(NODE_DEFAULT_SERVER_PORT);
    }
    return static_cast<uint16_t>(port);
}

RESULT64 CUINodeMgr::ConnectServer(const char16_t* server, uint16_t port, NETHOSTID* peer,
                                   uint64_t* connection)
{
    COvAutoPtr<INetBuilder> builder;
    RESULT64 rc = BindBuilder(0x3cf0004, 0x3d20004, builder);
    if (rc != 0) {
        return rc;
    }
    // The builder fills peer and connection. A failure is logged here and handed on; Login decides
    // what to undo.
    rc = builder->Connect(server, port, peer, connection);
    if (rc != 0) {
        WriteLog(u"connect to server %s:%u failed, err = 0x%I64x\n", server,
                 static_cast<unsigned>(port), static_cast<unsigned long long>(rc));
    }
    return rc;
}

void CUINodeMgr::DisconnectServer(uint64_t connection, RESULT64* rc)
{
    COvAutoPtr<INetBuilder> builder;
    *rc = BindBuilder(0x3e20004, 0x3e50004, builder);
    // The outcome travels through rc. Without a builder nothing is disconnected and rc holds the
    // bind error. Logout returns this value to its caller, while Login drops it in favour of the
    // login's own error.
    if (*rc != 0) {
        return;
    }
    *rc = builder->Disconnect(connection);
    if (*rc != 0) {
        WriteLog(u"disconnect from server failed, err = 0x%I64x\n",
                 static_cast<unsigned long long>(*rc));
    }
}

void CUINodeMgr::WaitUsable(uint64_t connection)
{
    // The centre can hand out a new connection a moment before it carries messages; the
    // login request waits for it (a connection that never gets there fails the send).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kUsableWaitSeconds);
    // CheckConnection gives 0 once the connection is usable. The test runs before the first sleep,
    // so a connection that is ready at once costs no delay; otherwise it is repeated about every
    // 10 ms. The steady clock keeps the limit right when the system time is changed. The caller
    // must have made sure that m_centre is not null.
    while (m_centre->CheckConnection(connection, nullptr) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The port argument is ignored; the port comes from MgrConfig.ini. After the argument checks,
// result is carried from step to step and each step runs only while it is 0, so failures meet in
// one place that closes the connection.
RESULT64 CUINodeMgr::Login(const char16_t* server, uint32_t, const char16_t* user,
                           const char16_t* password)
{
    try {
        if (server == nullptr) {
            return HVK_RAISE_CODE(0xf30002);
        }
        if (user == nullptr) {
            return HVK_RAISE_CODE(0xf40002);
        }
        if (password == nullptr) {
            return HVK_RAISE_CODE(0xf50002);
        }
        // Emptied before connecting, so computers and groups of an earlier server are not shown
        // under the new one. This also holds when the login then fails.
        if (m_cache != nullptr) {
            m_cache->Clear();
        }
        uint16_t port = ReadServerPort();
        NETHOSTID peer{};
        uint64_t connection = 0;
        RESULT64 result = ConnectServer(server, port, &peer, &connection);
        std::u16string serverName;
        bool hasName = false;
        // Connecting goes through the builder and does not need the centre, so its absence is
        // tested here, before the steps that do. The connection just opened is closed by the
        // failure path below.
        if (result == 0 && m_centre == nullptr) {
            result = HVK_RAISE_CODE(0x1040006);
        }
        if (result == 0) {
            WaitUsable(connection);
        }
        ServiceKeyCheck keyCheck;
        if (result == 0) {
            // Must come before the request, which carries the password: a key that differs from
            // its pin fails here and the password is not sent.
            result = CheckServiceKey(server, port, connection, keyCheck);
        }
        if (result == 0) {
            NETHOSTID local{};
            result = m_centre->GetLocalHostId(&local);
            if (result != 0) {
                WriteLog(u"login: no local host id, err = 0x%I64x\n",
                         static_cast<unsigned long long>(result));
            } else {
                JsonValue request = JsonValue::object();
                // The user name is sent in lower case, so "Admin" and "admin" log in as the same
                // user. The password goes out as it was typed.
                request["user"] = JsonFromWide(LowerCase(user));
                request["password"] = JsonFromWide(password);
                request["ppp"] = kLoginMarker;
                request["consoleId"] = JsonFromWide(FieldText(local.id, 40));
                std::vector<uint8_t> reply;
                uint32_t replyBytes = 0;
                // The connection is named explicitly, so the credentials travel over the one whose
                // key was just checked.
                result = SendRequestOn(m_centre, connection, NODEMSG_CONSOLE_LOGIN, &request,
                                       kLoginReplyBytes, NODE_TIMEOUT_LIST, reply, replyBytes);
                JsonValue answer;
                // Three things must hold for success: the request was answered, the reply can be
                // parsed, and the error code in it is 0.
                if (result == 0 && !ParseReply(reply, replyBytes, answer)) {
                    result = HVK_RAISE_CODE(0x1170002);
                }
                if (result == 0) {
                    result = ReplyErrorCode(answer);
                    if (result != 0) {
                        WriteLog(u"login refused, err = 0x%I64x\n",
                                 static_cast<unsigned long long>(result));
                    }
                    // The name is optional. Without it the login still succeeds and m_serverName
                    // is not written.
                    hasName = JsonMemberString(answer, u"ServerName", serverName);
                }
            }
        }
        // Runs before the failure return because it needs both outcomes: a new key is pinned only
        // after a successful login, but GetLastLoginKey also reports on a refused one.
        FinishServiceKey(keyCheck, result);
        if (result != 0) {
            // A refused login leaves no connection open and the console disconnected.
            if (connection != 0) {
                RESULT64 closed = 0;
                DisconnectServer(connection, &closed);
            }
            m_connected.store(0);
            return result;
        }
        std::u16string address;
        char16_t ip[64] = {};
        if (m_centre->QueryIPByConn(connection, ip) == 0) {
            address = FieldText(ip, 18);
        } else if (IsIPString(server)) {
            address = FieldText(server, 17);
        }
        {
            // Address and connection number change under one lock, so GetServerIP and
            // OnServerDisconnected do not meet the address of one login with the connection of
            // another.
            std::lock_guard<std::mutex> guard(m_lock);
            if (hasName) {
                m_serverName = serverName;
            }
            m_serverIP = address;
            m_serverConnection = connection;
        }
        m_connected.store(1);
        NETHOSTID local{};
        if (m_centre->GetLocalHostId(&local) == 0) {
            // Tells the other modules of this computer that the console has a server.
            m_centre->PostMsg(LOCAL_NOTICE_MODULE, NODE_NOTICE_NET_READY, &local, &local, nullptr, 0);
        }
        // A failed registration does not fail the login. The flag then stays false and the next
        // login tries again.
        if (s_callBack != nullptr && !m_callBackRegistered) {
            // A login over a login keeps its one registration.
            m_callBackRegistered = m_centre->RegisterHostStateCallBack(s_callBack) == 0;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::Logout()
{
    try {
        RESULT64 result = 0;
        if (m_centre == nullptr) {
            result = HVK_RAISE(KIND_NO_INTERFACE);
        } else {
            NETHOSTID peer{};
            uint64_t connection = 0;
            // The connection to close is looked up through the centre's default peer, not taken
            // from m_serverConnection.
            result = m_centre->GetDefaultPeer(&peer);
            if (result != 0) {
                WriteLog(u"logout: no server peer, err = 0x%I64x\n",
                         static_cast<unsigned long long>(result));
            } else if ((result = m_centre->GetPeerConnection(peer, &connection)) != 0) {
                WriteLog(u"logout: no server connection, err = 0x%I64x\n",
                         static_cast<unsigned long long>(result));
            } else {
                DisconnectServer(connection, &result);
            }
            if (result == 0) {
                // The connection is closed by now, so this post is expected to fail; the
                // server learns of the logout from the disconnect.
                RESULT64 posted = m_centre->PostMsg(NODE_MODULE_ID, NODEMSG_CONSOLE_LOGOUT, nullptr,
                                                    nullptr, nullptr, 0);
                if (posted != 0) {
                    WriteLog(u"logout notice not sent, err = 0x%I64x\n",
                             static_cast<unsigned long long>(posted));
                }
            }
            // The registration ends with the session, whether or not the disconnect succeeded; the
            // next successful Login registers again.
            if (s_callBack != nullptr && m_callBackRegistered) {
                m_centre->UnregisterHostStateCallBack(s_callBack);
                m_callBackRegistered = false;
            }
        }
        {
            // Reached with any result, even without a centre: a logout that reports an error still
            // leaves the console marked as disconnected.
            std::lock_guard<std::mutex> guard(m_lock);
            m_serverIP.clear();
            m_serverName.clear();
            m_serverConnection = 0;
        }
        m_connected.store(0);
        return result;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

void CUINodeMgr::OnServerDisconnected(uint64_t connection)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A notice is ignored only when both numbers are known and differ. With a current login on
    // connection 7, a late close of 5 changes nothing; a notice for 7, or one with number 0,
    // clears the state.
    if (connection != 0 && m_serverConnection != 0 && connection != m_serverConnection) {
        return;
    }
    m_connected.store(0);
    m_serverIP.clear();
    m_serverName.clear();
    m_serverConnection = 0;
}

int32_t CUINodeMgr::IsConnected() { return m_connected.load() != 0 ? 1 : 0; }

RESULT64 CUINodeMgr::GetServerIP(char16_t* buffer, uint32_t size)
{
    try {
        if (buffer == nullptr) {
            return HVK_RAISE_CODE(0x1550002);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (size < 18 || size <= m_serverIP.size()) {
            return HVK_RAISE_CODE(0x1560021);
        }
        CopyField(buffer, size, m_serverIP);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetServerName(char16_t* buffer, uint32_t size)
{
    try {
        if (buffer == nullptr) {
            return HVK_RAISE_CODE(0x1620002);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // Unlike GetServerIP there is no fixed minimum, just room for the name and its terminator:
        // a name of 5 units needs a size of 6.
        if (size <= m_serverName.size()) {
            return HVK_RAISE_CODE(0x1630021);
        }
        CopyField(buffer, size, m_serverName);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::FindClose(uint32_t handle)
{
    try {
        if (handle == 0) {
            return HVK_RAISE_CODE(0x8d0002);
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // A handle may belong to a network enumeration held here or to a search in the cache.
            // A nonzero result of erase means it was held here; otherwise the cache gets it, and
            // the call returns 0 whether or not the cache knows it.
            if (m_netEnumerations.erase(handle) != 0) {
                FreeHandle(handle);
                return 0;
            }
        }
        if (m_cache != nullptr) {
            m_cache->FindClose(handle);
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// ---- Reads answered by the cache. ----------------------------------------------------

#define CONSOLE_NEED_CACHE()                          \
    if (m_cache == nullptr) {                         \
        return HVK_RAISE(KIND_NO_INTERFACE);          \
    }

RESULT64 CUINodeMgr::NextGroupId(uint32_t* handle, uint32_t* groupId)
{
    try {
        // Arguments are checked before the cache, here and in the reads below, so a null pointer
        // gives KIND_BAD_ARGUMENT even before Init.
        if (handle == nullptr || groupId == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->NextGroupId(handle, groupId);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetGroupInfo(uint32_t groupId, _Group_Data* record)
{
    try {
        if (record == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->GetGroupInfo(groupId, record);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetHostGroups(const char16_t* hostId, IGroupInfos** groups)
{
    try {
        if (hostId == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->GetHostGroups(FieldText(hostId, 40), groups);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::FindFirstGroupHost(uint32_t groupId, char16_t* hostIdOut, uint32_t* handle)
{
    try {
        if (hostIdOut == nullptr || handle == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->FindFirstGroupHost(groupId, hostIdOut, handle);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::FindNextGroupHost(uint32_t handle, char16_t* hostIdOut)
{
    try {
        if (hostIdOut == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->FindNextGroupHost(handle, hostIdOut);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetCacheVersion(uint64_t* version)
{
    if (version == nullptr) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    CONSOLE_NEED_CACHE();
    *version = m_cache->Version();
    return 0;
}

RESULT64 CUINodeMgr::GetGroupHostRecords(uint32_t groupId, IHostRecords** records, int32_t* whole)
{
    try {
        if (records == nullptr || whole == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        *records = nullptr;
        CONSOLE_NEED_CACHE();
        // The caller's pointer is already null at this point, so a failed read or an exception
        // while making the list leaves no stale pointer behind. The whole flag is written even
        // when the read fails. On success the records move into the list object handed to the
        // caller.
        std::vector<HostRecordPtr> held;
        bool all = true;
        const RESULT64 rc = m_cache->GetGroupHostRecords(groupId, held, &all);
        *whole = all ? 1 : 0;
        if (rc == 0) {
            *records = new CHostRecordList(std::move(held));
        }
        return rc;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetHostInfo(const char16_t* hostId, _HOST_INFO_DATA* record)
{
    try {
        if (hostId == nullptr || record == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->GetHostInfo(FieldText(hostId, 40), record);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CUINodeMgr::GetHostHardware(const char16_t* hostId, IHostHD** hardware)
{
    try {
        if (hostId == nullptr || hardware == nullptr) {
            return HVK_RAISE(KIND_BAD_ARGUMENT);
        }
        CONSOLE_NEED_CACHE();
        return m_cache->GetHostHardware(FieldText(hostId, 40), hardware);
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

int32_t CUINodeMgr::IsHostReady(const char16_t* hostId)
{
    try {
        // There is no error code to return, so 0 covers a null id, a missing cache and an
        // exception as well as a computer that is not ready.
        if (hostId == nullptr || m_cache == nullptr) {
            return 0;
        }
        return m_cache->IsHostReady(FieldText(hostId, 40));
    } catch (...) {
        return 0;
    }
}

CUINodeMgr* CUINodeMgr::TakeInstance()
{
    try {
        // An existing facade gets one more reference for this caller. A new one is returned
        // without AddRef because its first reference, from construction, is the caller's.
        if (s_instance != nullptr) {
            s_instance->AddRef();
            return s_instance;
        }
        CNetCallBack* callBack = new CNetCallBack();
        CUINodeMgr* mgr = new (std::nothrow) CUINodeMgr();
        if (mgr == nullptr) {
            callBack->Release();
            return nullptr;
        }
        // The two pointers are set only once both objects exist, so a failed attempt leaves them
        // null and a later call can try again.
        s_callBack = callBack;
        s_instance = mgr;
        return mgr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace console

// The process-wide console facade: made on the first call, shared afterwards.
extern "C" __attribute__((visibility("default"))) void* GetNodeMgrImp()
{
    console::CUINodeMgr* mgr = console::CUINodeMgr::TakeInstance();
    // CUINodeMgr has two interface bases and the result is an untyped pointer, so it must be
    // converted to IUINodeMgr first. The caller has to read it back as exactly that type.
    return mgr != nullptr ? static_cast<IUINodeMgr*>(mgr) : nullptr;
}
