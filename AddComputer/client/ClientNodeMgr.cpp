// The agent object: construction and teardown, its two threads, the handler of module 5,
// the tracking of the server connection, the connection operations and the notices to the
// other modules of this computer.
#include "client/ClientNodeMgr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "KstString.h"
#include "ModuleBinding.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "client/ClientReply.h"
#include "client/ServerInfo.h"
#include "common/NodeMsg.h"

using namespace nodeclient;

namespace {

constexpr RESULT64 JOIN_E_PARSE = 0x140002;
constexpr RESULT64 JOIN_E_NO_IP = 0x1a0002;
constexpr RESULT64 JOIN_E_NO_USER = 0x1c0002;
constexpr RESULT64 JOIN_E_NO_PASSWORD = 0x1d0002;
constexpr RESULT64 JOIN_E_NO_PORT = 0x1e0002;
constexpr RESULT64 JOIN_E_NO_SERVER_NAME = 0x1f0002;
constexpr RESULT64 JOIN_E_NO_SERVER_ID = 0x200002;
constexpr RESULT64 JOIN_E_NO_NETWIRE = 0x420014;
constexpr RESULT64 VERIFY_E_NO_USER = 0x880002;
constexpr RESULT64 VERIFY_E_NO_PASSWORD = 0x890002;
constexpr RESULT64 CONNECT_E_NO_INIT = 0x41c0004;
constexpr RESULT64 CONNECT_E_NO_BUILDER = 0x41f0004;
constexpr RESULT64 CONNECT_E_NO_CENTRE = 0x4250004;
constexpr RESULT64 CONNECT_E_CANCELLED = 0x4370011;
constexpr RESULT64 CLOSE_E_NO_INIT = 0x45b0004;
constexpr RESULT64 CLOSE_E_NO_BUILDER = 0x45e0004;
constexpr RESULT64 SETUP_E_KEY = 0x2d10001;
constexpr RESULT64 SETUP_E_BUSY = 0x1690001;
constexpr RESULT64 JOIN_E_LOGON = 0x17f001c;
// A join, forget or account check from a peer that is not a server.
constexpr uint32_t CLIENT_PLACE_NOT_SERVER = 0x3ea;
// The place sits above the low 16 bits and the kind is or-ed in below it: 0x3ea shifted by 16
// gives 0x3ea0000. ResultPlace takes the place back out when OnCall logs a refusal.
constexpr RESULT64 CLIENT_E_NOT_SERVER = (static_cast<RESULT64>(CLIENT_PLACE_NOT_SERVER) << 16) | KIND_NODE_ACCESS_DENIED;
// A refused candidate's connection is closed this long after its answer.
constexpr long kRefusedCloseGraceMs = 1000;

// Guards g_client, the one agent of the process. The pointer holds no reference of its own;
// OnFinalRelease clears it when the agent goes.
std::mutex g_clientLock;
CClientNodeMgr* g_client = nullptr;

// Accepts a setting only when the whole text is a decimal number of at least minimum. "250ms"
// stops at the m and gives the default, as does "0" when the minimum is 1. A bad value is
// therefore replaced without a message and not clamped to the minimum.
long EnvNumber(const char* name, long defaultValue, long minimum)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) {
        return defaultValue;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < minimum) {
        return defaultValue;
    }
    return value;
}

RESULT64 Raised(const char* file, int line, RESULT64 code)
{
    return RaiseFailure(file, static_cast<uint32_t>(line), code);
}

// Closes a connection of this process's centre at once (on the calling thread).
void DisconnectNow(uint64_t connection, bool quietWhenGone)
{
    if (connection == 0) {
        // No connection of the centre has id 0: nothing to close.
        WriteLog(u"CloseConnection: connection id 0\n");
        return;
    }
    COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp")));
    if (!init) {
        HVK_RAISE_CODE(CLOSE_E_NO_INIT);
        return;
    }
    COvAutoPtr<INetBuilder> builder(init->GetNetBuilder());
    if (!builder) {
        HVK_RAISE_CODE(CLOSE_E_NO_BUILDER);
        return;
    }
    RESULT64 r = builder->Disconnect(connection);
    // Callers that close a refused candidate pass quietWhenGone, since such a peer may have left
    // by itself; only that one kind of failure is kept out of the log. CloseConnection passes
    // false and logs it too.
    if (r != 0 && !(quietWhenGone && IsKind(r, KIND_MC_NO_PEER))) {
        WriteLog(u"Disconnect %I64d failed, err = 0x%I64x\n", static_cast<long long>(connection),
                 static_cast<unsigned long long>(r));
    }
}

}  // namespace

// Starts from the defaults of the struct and lets the environment override each one. Only the
// pause between backup tries may be 0; the other values must be at least 1, which keeps the
// waiting loops from spinning without a pause.
ClientTimings ClientTimings::FromEnvironment()
{
    ClientTimings t;
    t.checkInMs = EnvNumber("HVK_AGENT_CHECKIN_MS", t.checkInMs, 1);
    t.fileRetryMs = EnvNumber("HVK_AGENT_FILE_RETRY_MS", t.fileRetryMs, 1);
    t.backupTries = static_cast<int>(EnvNumber("HVK_AGENT_BACKUP_TRIES", t.backupTries, 1));
    t.backupPauseMs = EnvNumber("HVK_AGENT_BACKUP_PAUSE_MS", t.backupPauseMs, 0);
    t.reconnectPollMs = EnvNumber("HVK_AGENT_RECONNECT_POLL_MS", t.reconnectPollMs, 1);
    return t;
}

// Folds only the ASCII capitals of the peer name and compares with the prefix as it stands, so the
// prefix constant has to be in lower case. A name shorter than the prefix never matches; one equal
// to it does.
bool HasServerPrefix(const std::u16string& peerName)
{
    static const std::u16string prefix = NODE_SERVER_PEER_PREFIX;
    if (peerName.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = peerName[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// ---- construction and teardown -----------------------------------------------------------

CClientNodeMgr::CClientNodeMgr(IMsgCenterImp* msgCenter, IMsgCenterTrust* trust, const ClientTimings& timings)
    : IFuncLocalImp(NODE_MODULE_ID), m_timings(timings), m_trust(trust)
{
    if (msgCenter != nullptr) {
        m_msgCenter = msgCenter;
        m_msgCenter->AddRef();
        if (m_msgCenter->RegisterHostStateCallBack(static_cast<INetHostStateCallBack*>(this)) == 0) {
            m_callbackRegistered = true;
            // The registration keeps a reference of its own; only the creator's counts.
            Release();
        }
    }
    if (!m_trust.Available()) {
        WriteLog(u"the message centre cannot tell who is on a connection: no server is served\n");
    }
    // The pin reaches the centre before the first link to the server is made.
    m_trust.LoadPin();
    m_lateClose = std::make_unique<CLateClose>([](uint64_t connection) { DisconnectNow(connection, true); },
                                               kRefusedCloseGraceMs);
    // ScheduleCheck does nothing while m_checkPool is empty, so the pool has to exist before the
    // first check is queued.
    m_checkPool = std::make_unique<CCheckPool>();
    ScheduleCheck();
    m_checkInThread = std::thread([this] { CheckInLoop(); });
    m_fileThread = std::thread([this] { FileDeletionLoop(); });
    // With a null address SendLocalIP looks the address up from the adapters itself.
    SendLocalIP(nullptr);
    RESULT64 r = RegisterBroadCast();
    // A failure here costs only the answers to announcements; the agent goes on with its threads
    // and its handler.
    if (r != 0) {
        WriteLog(u"LAN announcements are not answered, err = 0x%I64x\n", static_cast<unsigned long long>(r));
    }
}

// Ends the work in dependency order: first no new checks and no new closing threads, then the two
// loops, the check pool, the broadcast sink and the late closes, and the message centre last. The
// threads and pool calls use this object without a reference, so they must have ended before it is
// destroyed.
void CClientNodeMgr::OnFinalRelease()
{
    {
        // Uses the same lock as GetClientMgrImp. The comparison leaves g_client alone when it does
        // not point to this object.
        std::lock_guard<std::mutex> guard(g_clientLock);
        if (g_client == this) {
            g_client = nullptr;
        }
    }
    {
        // From here on ScheduleCheck queues nothing and CloseConnection closes on the calling
        // thread without taking a reference.
        CAutoLock lock(&m_lock);
        m_stopping = true;
    }
    {
        // Set under the mutex that WaitStop waits on; otherwise a loop could test m_stop, miss the
        // notify and sleep through its whole interval.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopCv.notify_all();
    if (m_checkInThread.joinable()) {
        m_checkInThread.join();
    }
    if (m_fileThread.joinable()) {
        m_fileThread.join();
    }
    if (m_checkPool) {
        // Cancel interrupts a check that is polling in ConnectServer and waits for it to return;
        // only then is the worker ended and the pool freed.
        CancelCheck();
        m_checkPool->Shutdown();
        m_checkPool.reset();
    }
    UnregisterBroadCast();
    if (m_lateClose) {
        // A late close still pending works through the message centre, so this comes before that
        // reference is given up.
        m_lateClose->Shutdown();
    }
    if (m_msgCenter != nullptr) {
        if (m_callbackRegistered) {
            // The centre drops the registration's reference here; the count it was taken
            // from is already spent, so that release deletes nothing.
            m_msgCenter->UnregisterHostStateCallBack(static_cast<INetHostStateCallBack*>(this));
            m_callbackRegistered = false;
        }
        m_msgCenter->Release();
        m_msgCenter = nullptr;
    }
}

int32_t CClientNodeMgr::Status()
{
    CAutoLock lock(&m_lock);
    return m_status;
}

int32_t CClientNodeMgr::ServerConnections()
{
    CAutoLock lock(&m_lock);
    return m_serverConnections;
}

// ---- threads -----------------------------------------------------------------------------

bool CClientNodeMgr::WaitStop(long ms)
{
    // Sleeps for up to ms and returns true as soon as the teardown sets m_stop, so the loops end
    // promptly even when their interval is long.
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

// The first check comes after one full interval, not at once; the constructor queues its own check
// for the start. An exception is swallowed so that one bad round does not end the thread, and with
// it the process.
void CClientNodeMgr::CheckInLoop()
{
    while (!WaitStop(m_timings.checkInMs)) {
        try {
            CheckAuthSimple();
        } catch (...) {
        }
    }
}

// Tries until RemoveSetupFile reports success and then ends the thread for good. An exception
// counts as a failed try, so the loop goes on after the next pause.
void CClientNodeMgr::FileDeletionLoop()
{
    while (!WaitStop(m_timings.fileRetryMs)) {
        RESULT64 r = 0;
        try {
            r = RemoveSetupFile();
        } catch (...) {
            r = HVK_RAISE(KIND_FAILED);
        }
        if (ResultKind(r) == 0) {
            return;
        }
    }
}

RESULT64 CClientNodeMgr::RemoveSetupFile()
{
    std::u16string path;
    if (!ReadSetupFilePath(path)) {
        return 0;
    }
    const std::string file = Utf16ToUtf8(path);
    // A file that is already gone counts as removed, so the stored path is deleted in both cases.
    // If only that deletion fails, the failure is raised but 0 is returned, because the file
    // itself needs no further try. A file that is there and cannot be removed gives SETUP_E_BUSY,
    // which keeps FileDeletionLoop going.
    if (::access(file.c_str(), F_OK) != 0 || std::remove(file.c_str()) == 0) {
        if (!DeleteSetupFilePath()) {
            HVK_RAISE_CODE(SETUP_E_KEY);
        }
        return 0;
    }
    return HVK_RAISE_CODE(SETUP_E_BUSY);
}

void CClientNodeMgr::ScheduleCheck()
{
    // Held across Schedule, so that the teardown cannot set m_stopping between the test and the
    // queueing.
    CAutoLock lock(&m_lock);
    if (m_stopping || !m_checkPool) {
        return;
    }
    // No reference is taken: the teardown ends the pool before the object goes.
    m_checkPool->Schedule([this] { CheckThread(); });
}

// Takes the pool pointer under m_lock but cancels without it. Cancel waits for the running check,
// and that check may need m_lock to finish, as ConnectServer does on each round of its polling;
// holding the lock here would block both.
void CClientNodeMgr::CancelCheck()
{
    CCheckPool* pool = nullptr;
    {
        CAutoLock lock(&m_lock);
        pool = m_checkPool.get();
    }
    if (pool != nullptr) {
        pool->Cancel();
    }
}

// ---- the handler of module 5 -------------------------------------------------------------

RESULT64 CClientNodeMgr::OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t* json,
                                uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        // Other message types are ignored with 0 and leave the reply buffer untouched.
        if (type != NODEMSG_CLIENT_ADD_HOST && type != NODEMSG_REMOVE_HOST && type != NODEMSG_VERIFY_ACCOUNT) {
            return 0;
        }
        // A reply needs both pointers and a size above 0. If one is lacking, both are nulled, so
        // the later steps see one single form of "no reply wanted" while the request itself still
        // runs.
        if (reply == nullptr || replyBytes == nullptr || *replyBytes == 0) {
            reply = nullptr;
            replyBytes = nullptr;
        }
        // Only the pinned server may unbind or probe this computer; another "{server}" peer
        // may ask to join.
        const PeerRole role = m_trust.RoleOf(connection);
        // A candidate is let in for a join and for nothing else; with either of the other two
        // types it falls into the refusal below.
        const bool candidate = role == PeerRole::Candidate && type == NODEMSG_CLIENT_ADD_HOST;
        if (role != PeerRole::Server && !candidate) {
            // Anyone may call: the refusal's line is counted per source address.
            RaiseRefusal(__FILE__, ResultPlace(CLIENT_E_NOT_SERVER), CLIENT_E_NOT_SERVER,
                         ConnectionSource(m_msgCenter, connection));
            // A remove request gets no JSON answer, refused or not, so there is none to write
            // here.
            if (type != NODEMSG_REMOVE_HOST) {
                JsonValue doc = JsonValue::object();
                doc["ErrorCode"] = CLIENT_E_NOT_SERVER;
                WriteJsonReply(doc, reply, replyBytes);
            }
            return 0;
        }
        switch (type) {
        case NODEMSG_CLIENT_ADD_HOST:
            if (!candidate) {
                // A join from the pinned server skips the m_joins bookkeeping, which only limits
                // candidates.
                Join(connection, candidate, json, jsonBytes, reply, replyBytes);
            } else if (m_joins.MayRun(connection)) {
                const RESULT64 joined = Join(connection, candidate, json, jsonBytes, reply, replyBytes);
                // Runs after a successful join as well, so that the entry opened by MayRun is
                // settled with its outcome.
                if (!m_joins.Ended(connection, joined != 0)) {
                    DisconnectNow(connection, true);  // no place to keep its refusal: it goes now
                }
            }
            // else: dropped unanswered, behind a join still running or refused
            break;
        case NODEMSG_REMOVE_HOST:
            Forget();
            break;
        default:
            VerifyAccount(json, jsonBytes, reply, replyBytes);
            break;
        }
    } catch (...) {
        // Failures travel inside the JSON answer; the return value stays 0 even after an
        // exception.
        HVK_RAISE(KIND_FAILED);
    }
    return 0;
}

// Passes through fixed stages, each entered only while result is 0: read the fields, check a
// candidate's account, find the server's address, pin its key, register with AddSelf, save the
// state. The passwords are wiped and the answer is written whatever stage failed. The result is
// also returned, since OnCall needs it for the candidate bookkeeping.
RESULT64 CClientNodeMgr::Join(uint64_t connection, bool candidate, const char16_t* json, uint32_t bytes,
                              char16_t* reply, uint32_t* replyBytes)
{
    // A candidate changes nothing of the agent before its account logs on here.
    if (!candidate) {
        CancelCheck();
    }
    WriteLog(u"{ADD_COMPUTER}Enter Client AddHost.\n");
    RESULT64 result = 0;
    JsonValue request;
    std::u16string ip, user, password, serverName, serverId, serverAddress;
    int64_t serverPort = 0;
    bool registered = false;
    int32_t addStatus = 0;
    if (!ParseRequest(json, bytes, request)) {
        result = HVK_RAISE_CODE(JOIN_E_PARSE);
    } else {
        WriteLog(u"{ADD_COMPUTER}Recv Msg Parse Success.\n");
        // The first unusable field decides the error code. The port has to be a JSON integer from
        // 1 to 65535, so a quoted number, a fraction, 0 and 65536 all give JOIN_E_NO_PORT.
        if (!JsonMemberString(request, u"ip", ip)) {
            result = HVK_RAISE_CODE(JOIN_E_NO_IP);
        } else if (!JsonMemberString(request, u"user", user)) {
            result = HVK_RAISE_CODE(JOIN_E_NO_USER);
        } else if (!JsonMemberString(request, u"password", password)) {
            result = HVK_RAISE_CODE(JOIN_E_NO_PASSWORD);
        } else if (!request["serverPort"].is_number_integer() ||
                   !JsonMemberInt64(request, u"serverPort", serverPort) || serverPort <= 0 ||
                   serverPort > 65535) {
            // A port that no connection can use would only break every later reconnection.
            result = HVK_RAISE_CODE(JOIN_E_NO_PORT);
        } else if (!JsonMemberString(request, u"serverName", serverName)) {
            result = HVK_RAISE_CODE(JOIN_E_NO_SERVER_NAME);
        } else if (!JsonMemberString(request, u"serverID", serverId)) {
            result = HVK_RAISE_CODE(JOIN_E_NO_SERVER_ID);
        } else {
            WriteLog(u"{ADD_COMPUTER}Recv Msg protocol OK.\n");
        }
    }
    if (result == 0 && candidate) {
        // An account check for a peer no one vouched for: a source that keeps failing gets
        // one check per slot, and its answer leaves only at its slot (a timer of the centre).
        // A join refused unchecked is answered as throttled, never as a wrong account.
        CLoginThrottle::Ticket ticket = m_joinThrottle.Admit(SourceOf(connection));
        // Holds the throttled result for a join that gets no check; when the ticket allows one,
        // the next step overwrites it.
        RESULT64 checked = LoginThrottledResult(ticket.waitSeconds);
        if (ticket.check) {
            // Whatever reason VerifyLocal gives, the candidate is told only JOIN_E_LOGON.
            checked = VerifyLocal(user, password) == 0 ? 0 : JOIN_E_LOGON;
            m_joinThrottle.Finish(ticket, checked);
        }
        // Called for checked and unchecked joins alike, so the time of the answer follows the
        // ticket and not the outcome.
        m_joinThrottle.DelayAnswer(ticket);
        if (checked != 0) {
            if (ticket.check) {
                result = HVK_RAISE_CODE(JOIN_E_LOGON);
                WriteLog(u"{ADD_COMPUTER}a server with an unknown key gave an account that does not log on here\n");
            } else {
                result = checked;  // not logged one by one: the throttle logged the address once
            }
        } else {
            // The account is accepted, so the running check is stopped now, as a join from the
            // pinned server does at its start. It has to end before the pin and the saved server
            // change under it.
            CancelCheck();
        }
    }
    if (result == 0) {
        char16_t address[18] = {};
        // The address the connection really comes from is preferred. The name from the request is
        // resolved only when the centre gives none, because the saved address is the one meant for
        // later reconnections.
        if (m_msgCenter != nullptr && m_msgCenter->QueryIPByConn(connection, address) == 0 && address[0] != 0) {
            address[17] = 0;
            serverAddress = address;
        } else {
            WriteLog(u"QueryIPByConn failed,sid:%I64d!,parse ip by name!\n", static_cast<long long>(connection));
            COvAutoPtr<INetAdapterMgr> adapters(
                static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
            if (!adapters) {
                result = HVK_RAISE_CODE(JOIN_E_NO_NETWIRE);
            } else {
                int32_t out = 0;
                result = adapters->Init(&out);
                if (result == 0) {
                    // QueryIPByConn may have written part of the buffer before it failed, so it is
                    // cleared before the name is resolved into it.
                    std::memset(address, 0, sizeof address);
                    result = adapters->ResolveName(serverName.c_str(), address);
                    if (result != 0) {
                        WriteLog(u"parse ip by name failed.server name = %s. err = 0x%I64x\n", serverName.c_str(),
                                 static_cast<unsigned long long>(result));
                    } else {
                        address[17] = 0;
                        serverAddress = address;
                    }
                } else {
                    Raised(__FILE__, __LINE__, result);
                }
                adapters->UnInit(&out);
            }
        }
    }
    if (result == 0) {
        WriteLog(u"{ADD_COMPUTER}Get Server's Ip Success.IP = %s, Name = %s,connID = %I64d\n",
                 serverAddress.c_str(), serverName.c_str(), static_cast<long long>(connection));
        // The account logs on here: whoever gave it speaks for this computer, so its key
        // becomes the pinned one now (its registration below then travels on a connection
        // of the server).
        result = PinServer(connection, candidate);
    }
    if (result == 0) {
        result = AddSelf(connection, ip.c_str(), user.c_str(), password.c_str(), &addStatus);
        // Set even when AddSelf failed: it marks that the registration was tried, and the status
        // below depends on that.
        registered = true;
    }
    if (registered) {
        CAutoLock lock(&m_lock);
        // Reached only after AddSelf was called. A join that failed earlier leaves m_status and
        // the saved server as they were, while a failed registration sets the status to -1.
        if (result != 0) {
            m_status = -1;
        } else {
            // The status from AddSelf is taken over only from -1. With m_status at 0 and addStatus
            // at 1, m_status stays 0 and 0 is what gets saved; with m_status at -1 it becomes 1.
            if (m_status == -1) {
                m_status = addStatus;
            }
            SaveServerInfo(serverAddress, static_cast<uint32_t>(serverPort), m_status, user);
            WriteLog(u"Save sever IP = %s.\n", serverAddress.c_str());
        }
    }
    Wipe(password);
    if (request.is_object() && request.contains("password") && request["password"].is_string()) {
        // The parsed request holds its own copy of the password. get_ref yields the string inside
        // the document, so the fill overwrites that copy and not a temporary one.
        std::string& secret = request["password"].get_ref<std::string&>();
        std::fill(secret.begin(), secret.end(), '\0');
    }
    JsonValue doc = JsonValue::object();
    NETHOSTID self{};
    if (m_msgCenter != nullptr && m_msgCenter->GetLocalHostId(&self) == 0) {
        doc["id"] = JsonFromWide(FieldText(self.id, 40));
    } else {
        doc["id"] = "";
    }
    // Carries 0 on success, so the sender finds the outcome in the same member either way.
    doc["ErrorCode"] = result;
    WriteJsonReply(doc, reply, replyBytes);
    if (candidate && result != 0 && m_lateClose) {
        m_lateClose->Schedule(connection);
    }
    return result;
}

// Gives the throttle its key for a peer: the address of the connection, not a name the peer chose
// itself.
std::string CClientNodeMgr::SourceOf(uint64_t connection)
{
    char16_t address[18] = {};
    if (m_msgCenter == nullptr || ResultKind(m_msgCenter->QueryIPByConn(connection, address)) != 0) {
        return std::string();  // every such join shares one entry
    }
    address[17] = 0;
    return Utf16ToUtf8(address);
}

// Pins the key behind the connection and prepares the peer tracking for what PinJoin sets off. For
// the server already pinned, a failure is not passed on; for a candidate it ends the join.
RESULT64 CClientNodeMgr::PinServer(uint64_t connection, bool candidate)
{
    // The server being replaced loses its connection when the pin changes; that loss must
    // not start a reconnection to it.
    uint64_t replaced = UINT64_MAX;
    {
        CAutoLock lock(&m_lock);
        if (candidate && m_serverConnection != UINT64_MAX && m_serverConnection != connection) {
            replaced = m_serverConnection;
            // Recorded before PinJoin, since the old connection may drop while that call is
            // running. OnDisconnect then finds the id in m_closedConnections and schedules no
            // check.
            m_closedConnections.insert(replaced);
        }
        if (candidate) {
            // Lets OnConnect take this connection as the server's even when its peer name equals
            // the one already tracked, which would otherwise only raise the count.
            m_promoting = connection;
        }
    }
    const RESULT64 r = m_trust.PinJoin(connection, candidate);
    {
        // The promotion announced the connection before PinJoin returned.
        CAutoLock lock(&m_lock);
        m_promoting = UINT64_MAX;
    }
    if (r == 0 || !candidate) {
        // A pinned server stays the server even when its pin file could not be written.
        return 0;
    }
    if (replaced != UINT64_MAX) {
        CAutoLock lock(&m_lock);
        // The pin did not change, so a later loss of the old server must again start a
        // reconnection.
        m_closedConnections.erase(replaced);
    }
    return r;
}

// Drops the saved server and the pin first, then tells the local modules, and closes the
// connection last. Closing goes through CloseConnection, which records the id, so the loss that
// follows does not start a reconnection to the server just forgotten.
void CClientNodeMgr::Forget()
{
    WriteLog(u"Remove Host by server....\n");
    ClearServerInfo();
    m_trust.ClearPin();
    NotifyServerLost();
    uint64_t connection = 0;
    if (m_msgCenter != nullptr && m_msgCenter->GetDefaultConnection(&connection) == 0) {
        CloseConnection(connection);
    }
    CAutoLock lock(&m_lock);
    // A negative status means not joined: NotifyNetStatus stays silent, and the next successful
    // join may set the status again.
    m_status = -1;
}

void CClientNodeMgr::VerifyAccount(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue request;
    // The parse result is not looked at on its own; the field lookups below decide the error code.
    ParseRequest(json, bytes, request);
    std::u16string user, password;
    RESULT64 result;
    if (!JsonMemberString(request, u"UserName", user)) {
        result = HVK_RAISE_CODE(VERIFY_E_NO_USER);
    } else if (!JsonMemberString(request, u"Password", password)) {
        result = HVK_RAISE_CODE(VERIFY_E_NO_PASSWORD);
    } else {
        result = VerifyLocal(user, password);
    }
    // Runs after both the failing and the successful paths, so the local copy does not outlive the
    // check.
    Wipe(password);
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = result;
    WriteJsonReply(doc, reply, replyBytes);
}

// ---- server peer tracking ----------------------------------------------------------------

void CClientNodeMgr::OnConnect(NETHOSTCONN conn)
{
    try {
        const std::u16string name = FieldText(conn.host.id, 40);
        // Peers without the server prefix are not tracked: they touch neither the tracked name nor
        // the count.
        if (HasServerPrefix(name)) {
            // Comes before the tracking and outside m_lock, so the trust object is not called with
            // that lock held.
            m_trust.PinFirstLink(conn.connection);
            uint64_t replaced = UINT64_MAX;
            {
                CAutoLock lock(&m_lock);
                if (m_serverPeer.empty()) {
                    m_serverPeer = name;
                    m_serverConnection = conn.connection;
                    // The count starts again with a first server; the increment below makes it 1,
                    // which is what triggers the notice.
                    m_serverConnections = 0;
                } else if (m_serverPeer != name || conn.connection == m_promoting) {
                    // Reached for another server name, or for the connection that PinServer is
                    // promoting. A further link under the same name comes in neither branch:
                    // m_serverConnection stays on the first link and only the count grows.
                    replaced = m_serverConnection;
                    m_serverPeer = name;
                    m_serverConnection = conn.connection;
                }
            }
            if (replaced != UINT64_MAX) {
                // A second server replaces the first.
                CloseConnection(replaced);
            }
            CAutoLock lock(&m_lock);
            ++m_serverConnections;
        }
        CAutoLock lock(&m_lock);
        // A first link takes the count from 0 to 1 and gives the notice. A server replacing
        // another takes it from 1 to 2, so no notice goes out then. NotifyNetStatus takes m_lock
        // again on this thread, so the lock has to be one that its owner can re-enter.
        if (m_serverConnections == 1) {
            NotifyNetStatus();
        }
    } catch (...) {
    }
}

void CClientNodeMgr::OnDisconnect(NETHOSTCONN conn)
{
    try {
        const std::u16string name = FieldText(conn.host.id, 40);
        if (!HasServerPrefix(name)) {
            return;
        }
        bool known = false;
        bool closedByUs = false;
        {
            CAutoLock lock(&m_lock);
            // Both name and id must match. When a replaced server's old link finally drops, the
            // tracked server is already the new one, so it stays in place.
            known = name == m_serverPeer && conn.connection == m_serverConnection;
            auto it = m_closedConnections.find(conn.connection);
            if (it != m_closedConnections.end()) {
                // Each recorded id is used up by its own disconnect, so the set does not keep it.
                m_closedConnections.erase(it);
                closedByUs = true;
            }
            if (known) {
                m_serverPeer.clear();
                m_serverConnection = UINT64_MAX;
            }
        }
        // Only the unexpected loss of the tracked server restarts the check. The old one is
        // cancelled first, because the pool runs one call at a time and a check still polling
        // would hold up the new one. Both calls are made without m_lock, which the cancelled check
        // may need.
        if (known && !closedByUs) {
            CancelCheck();
            ScheduleCheck();
        }
        CAutoLock lock(&m_lock);
        // Stops at 0: OnConnect may have restarted the count while older links were still open, so
        // more links can drop than were counted.
        if (m_serverConnections > 0) {
            --m_serverConnections;
        }
    } catch (...) {
    }
}

// ---- connections -------------------------------------------------------------------------

RESULT64 CClientNodeMgr::ConnectServer(const std::u16string& address, uint16_t port, uint64_t* connection)
{
    // Waits until the centre confirms the new connection, or until the check is cancelled. The
    // early returns leave *connection untouched; after the wait it receives the id, or UINT64_MAX
    // on failure.
    RESULT64 result = 0;
    uint64_t id = UINT64_MAX;
    {
        COvAutoPtr<IHVKInitImp> init(static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp")));
        if (!init) {
            return HVK_RAISE_CODE(CONNECT_E_NO_INIT);
        }
        COvAutoPtr<INetBuilder> builder(init->GetNetBuilder());
        if (!builder) {
            return HVK_RAISE_CODE(CONNECT_E_NO_BUILDER);
        }
        NETHOSTID peer{};
        result = builder->ConnectToServer(address.c_str(), port, &peer, &id);
        if (result != 0) {
            return Raised(__FILE__, __LINE__, result);
        }
        COvAutoPtr<IMsgCenterImp> centre(builder->GetMsgCenter());
        if (!centre) {
            result = HVK_RAISE_CODE(CONNECT_E_NO_CENTRE);
        } else {
            // There is no time limit here: the loop ends only by success or by a cancel. Cancel
            // signals only while a pool call is running, so this has to run on the pool's worker
            // to be interruptible.
            for (;;) {
                if (ResultKind(centre->CheckConnection(id, &peer)) == 0) {
                    result = 0;
                    break;
                }
                CCheckPool* pool = nullptr;
                {
                    CAutoLock lock(&m_lock);
                    // Read afresh on each round under the lock, and the wait happens without it,
                    // so other threads can use m_lock during the pause.
                    pool = m_checkPool.get();
                }
                if (pool == nullptr || pool->WaitCancelled(m_timings.reconnectPollMs)) {
                    result = CONNECT_E_CANCELLED;
                    break;
                }
            }
        }
    }
    if (ResultKind(result) != 0) {
        HVK_RAISE_CODE(result);
        // A connection that was opened but never confirmed is closed again. CloseConnection
        // records the id, so its loss is taken as our own.
        CloseConnection(id);
        id = UINT64_MAX;
    }
    if (connection != nullptr) {
        *connection = id;
    }
    return result;
}

RESULT64 CClientNodeMgr::CloseConnection(uint64_t connection)
{
    // UINT64_MAX stands for "no connection" throughout the tracking, so callers may pass it
    // unchecked.
    if (connection == UINT64_MAX) {
        return 0;
    }
    bool inLine = false;
    {
        CAutoLock lock(&m_lock);
        // Recorded before the close begins, because OnDisconnect may run on another thread before
        // Disconnect has returned.
        m_closedConnections.insert(connection);
        inLine = m_stopping;
        if (!inLine) {
            // Taken under the same lock that gives m_stopping. The reference belongs to the
            // detached thread and keeps the agent alive until the close is done.
            AddRef();
        }
    }
    // Captures the id alone, so the close itself does not touch the agent.
    auto close = [connection] { DisconnectNow(connection, false); };
    if (inLine) {
        // While the agent goes away no thread may hold a reference to it.
        close();
        return 0;
    }
    try {
        // Closing on a thread of its own lets callers such as OnConnect, which runs as a callback
        // of the centre, return without waiting for Disconnect.
        std::thread([this, close] {
            close();
            Release();
        }).detach();
    } catch (...) {
        // No thread could be started: the close is done here, and the reference meant for the
        // thread is given back.
        close();
        Release();
    }
    return 0;
}

// ---- notices to the modules of this computer ---------------------------------------------

void CClientNodeMgr::PostLocal(uint32_t module, uint32_t type, const void* data, uint32_t bytes)
{
    if (m_msgCenter == nullptr) {
        return;
    }
    NETHOSTID self{};
    // The local id serves as both sender and receiver, so without it the notice is dropped
    // silently.
    if (m_msgCenter->GetLocalHostId(&self) != 0) {
        return;
    }
    m_msgCenter->PostMsg(module, type, &self, &self, data, bytes);
}

void CClientNodeMgr::NotifyNetStatus()
{
    CAutoLock lock(&m_lock);
    // Readiness needs both a joined computer, with a status of 0 or more, and at least one counted
    // server link.
    if (m_status < 0 || m_serverConnections <= 0) {
        return;
    }
    PostLocal(LOCAL_NOTICE_MODULE, NODE_NOTICE_NET_READY, nullptr, 0);
    WriteLog(u"Notify other model Net Status.\n");
}

void CClientNodeMgr::NotifyServerLost() { PostLocal(LOCAL_NOTICE_MODULE, NODE_NOTICE_SERVER_LOST, nullptr, 0); }

// Posts the given address or, for null, that of the first adapter that carries the agent flag and
// has an address. The notice is a best effort: failures are logged and the result is 0 in each
// case.
RESULT64 CClientNodeMgr::SendLocalIP(const char16_t* addressIn)
{
    std::u16string address;
    if (addressIn != nullptr) {
        address = addressIn;
    } else {
        COvAutoPtr<INetAdapterMgr> adapters(static_cast<INetAdapterMgr*>(LoadImp("NetWire.dll", "GetNetAdapterMgr")));
        if (!adapters) {
            WriteLog(u"[SendLocalIP] Load INetAdapterMgr failed.\n");
            return 0;
        }
        int32_t out = 0;
        RESULT64 r = adapters->Init(&out);
        if (r != 0) {
            WriteLog(u"[SendLocalIP] Init INetAdapterMgr failed. err = 0x%I64x.\n", static_cast<unsigned long long>(r));
            return 0;
        }
        uint32_t count = 0;
        INetAdapterList* list = nullptr;
        r = adapters->GetAdapters(&count, &list);
        if (r != 0 || list == nullptr) {
            WriteLog(u"[SendLocalIP] GetNetAdaptersInfo failed. err = 0x%I64x.\n", static_cast<unsigned long long>(r));
            adapters->UnInit(&out);
            return 0;
        }
        const NET_ADAPTER_INFO* records = list->GetAdapters();
        const uint32_t n = list->GetCount();
        for (uint32_t i = 0; records != nullptr && i < n; ++i) {
            if (records[i].flag == NET_ADAPTER_FLAG_AGENT && records[i].addressCount > 0) {
                // The length is bounded by the field, so an address that fills the whole array
                // without a terminator is not read past its end.
                size_t len = strnlen(records[i].address, sizeof records[i].address);
                address = AnsiToWide(records[i].address, len);
                break;
            }
        }
        // The address was copied into a string of its own before the list and its records are
        // released.
        list->Release();
        adapters->UnInit(&out);
        if (address.empty()) {
            WriteLog(u"[SendLocalIP] can not find property ip.\n");
        }
    }
    if (!address.empty()) {
        // The size is in bytes and leaves out the terminator: an address of 8 characters is posted
        // as 16 bytes.
        PostLocal(LOCAL_LOG_MODULE, NODE_NOTICE_LOCAL_IP, address.data(), static_cast<uint32_t>(address.size() * 2));
    }
    return 0;
}

// ---- export ------------------------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) void* GetClientMgrImp(IMsgCenterImp* msgCenter)
{
    try {
        // Held while the agent is constructed, so that two callers at the same moment cannot
        // create two agents.
        std::lock_guard<std::mutex> guard(g_clientLock);
        if (g_client != nullptr) {
            // Each later caller gets a reference of its own to the same agent and has to release
            // it. The msgCenter it passes is not used, since the agent keeps the one given at its
            // creation.
            g_client->AddRef();
        } else {
            COvAutoPtr<IMsgCenterTrust> trust(
                static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp")));
            g_client = new CClientNodeMgr(msgCenter, trust.Get());
        }
        // The cast to IFuncLocalImp comes first because the class has several bases: the void
        // pointer must hold the address of that base, and the caller has to cast it back to the
        // same type.
        return static_cast<void*>(static_cast<IFuncLocalImp*>(g_client));
    } catch (...) {
        // No exception may cross the C interface, so a failed construction shows as null. g_client
        // was not assigned then, and a later call tries again.
        return nullptr;
    }
}
