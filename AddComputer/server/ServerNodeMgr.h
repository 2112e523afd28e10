// The server role of NodeMgr: the handler of module 5 in the console service. It tracks
// the peers that connect, dispatches the host-management messages of consoles and managed
// computers, and keeps the computers, groups and the console account in "HVK.DB".
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Json.h"
#include "Locks.h"
#include "NodeMsg.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"
#include "interfaces/INetWire.h"
#include "server/BoardCastServer.h"
#include "server/DataBase.h"
#include "server/GroupMgr.h"
#include "server/HostKeyStore.h"
#include "server/LoginThrottle.h"
#include "server/RequestLimits.h"

// Fixed codes of the manager.
constexpr RESULT64 SRV_E_WRONG_MODULE = 0x170002;
constexpr RESULT64 SRV_E_NO_HANDLER = NODE_E_TYPE_NOT_SERVED;
constexpr RESULT64 SRV_E_NO_STORED_REPLY = 0x1250002;
constexpr RESULT64 SRV_E_NO_ADAPTER_MGR = 0x5b60014;
constexpr RESULT64 SRV_E_SETPORT_NULL = 0x6fc0002;
constexpr RESULT64 SRV_E_GETPORT_NULL = 0x5e60002;
constexpr RESULT64 SRV_E_GETPORT_NONE = 0x5e90002;
// The message centre cannot tell who is on a connection (its "GetTrustImp" is missing).
constexpr RESULT64 SRV_E_NO_TRUST = 0x7120006;
// The connection of a registration holds no key that could be pinned.
constexpr RESULT64 SRV_E_NO_PEER_KEY = 0x7130005;

// How long a prepared two-step reply stays fetchable, and how many one connection may
// hold at once (the oldest goes first).
constexpr std::chrono::seconds SRV_STORED_REPLY_AGE{600};
constexpr size_t SRV_STORED_REPLIES_PER_CONNECTION = 32;

class CServerNodeMgr : public IFuncLocalImp, public INetHostStateCallBack {
public:
    // db: the store to use (null: bind "HVKDB.dll").
    CServerNodeMgr(IMsgCenterImp* msgCenter, std::shared_ptr<CDatabase> db = nullptr);
    ~CServerNodeMgr() override;

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                    uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes) override;
    void OnConnect(NETHOSTCONN conn) override;
    void OnDisconnect(NETHOSTCONN conn) override;
    void OnFinalRelease() override;

    // True when the connection holds a console login mark.
    bool HasConsoleLogin(uint64_t connection);

    // Who may call a route: a logged-in console, a managed computer, or any peer.
    enum class Gate { Console, Agent, Open };
    // What the route table tells of one host-management call: its message type, who may call
    // it and the longest request text it takes. Every route the dispatcher serves is listed,
    // so that what walks them all (the tools that probe the service) meets a new one too.
    struct RouteFacts {
        uint32_t type;
        Gate gate;
        uint32_t maxTextBytes;
    };
    static std::vector<RouteFacts> Routes();

    CGroupMgr& GroupMgr() { return m_groupMgr; }
    CLoginThrottle& LoginThrottle() { return m_loginThrottle; }
    CBoardCastServer& Announcer() { return m_boardcast; }

private:
    struct StoredReply {
        std::u16string text;
        uint64_t connection;
        std::chrono::steady_clock::time_point created;
    };
    using Handler = RESULT64 (CServerNodeMgr::*)(uint64_t, const char16_t*, uint32_t, char16_t*,
                                                 uint32_t*);
    struct Route {
        Handler handler;
        RESULT64 missingCode;  // 0: not refused
        bool needText;
        bool needBuffer;
        Gate gate;
        // Longer texts are refused before they are parsed; a route that needs more than the
        // default names its own limit (RequestLimits.h).
        uint32_t maxTextBytes = nodesrv::kMaxRequestBytes;
    };
    struct RouteEntry {
        uint32_t type;
        Route route;
    };
    // The dispatcher's table: every route the manager serves.
    static const RouteEntry* RouteTable(size_t& count);
    static const Route* FindRoute(uint32_t type);

    RESULT64 Handle(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                    uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes);

    // Peers and connections.
    std::u16string PeerName(uint64_t connection);
    // Whether the connection is the computer's own link. A link that came up while the
    // service was starting, before this manager was told of connections, is taken on here
    // once the centre vouches for its name.
    bool IsConnectionOf(uint64_t connection, const std::u16string& hostId);
    bool IsHostConnected(const std::u16string& hostId);
    void NotifyHostChanged(const std::u16string& hostId, bool hardware);

    // Two-step transfer.
    RESULT64 StoreListReply(uint64_t connection, const JsonValue& doc, const char* lengthKey,
                            char16_t* reply, uint32_t* replyBytes);
    // The reply of a list message: the failure r alone, or "ErrorCode" 0 with array under
    // listKey, stored for the two-step transfer.
    RESULT64 ListReply(uint64_t connection, RESULT64 r, JsonValue& array, const char* listKey,
                       const char* lengthKey, char16_t* reply, uint32_t* replyBytes);
    RESULT64 FetchReply(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);

    // Settings and bound modules.
    RESULT64 InitAdapterMgr(COvAutoPtr<INetAdapterMgr>& out);
    void ReleaseAdapterMgr();
    static uint32_t ReadServerPort();
    static uint32_t ReadClientPort();
    // The port agents are told to reach this server on: the one the centre listens on when
    // the environment overrides the settings file, else the file's.
    static uint32_t ReadAdvertisedPort();
    RESULT64 SetInputPort(uint32_t port, const std::u16string& hostId);
    RESULT64 GetInputPort(const std::u16string& hostId, uint32_t& port);
    void CountGroupUsage();

    // Keys of managed computers and console marks, kept in the message centre.
    void BindTrust();
    void LoadPins();
    // The key of a registration's connection (read before anything is stored), then its pin
    // for the computer the registration stored.
    RESULT64 ReadAgentKey(uint64_t connection, std::string& fingerprint);
    RESULT64 PinAgentKey(const std::u16string& hostId, const std::string& fingerprint);
    void ForgetAgentPin(const std::u16string& hostId);
    // A check-in from a pinned key passes; a stored computer without a pin is pinned by it.
    RESULT64 CheckAgentKey(uint64_t connection, const std::u16string& hostId);
    // Before a computer's report is parsed: the connection is a trusted computer's, or an
    // unpinned one of a stored computer (its first check-in pins it); never an add's or a
    // console's.
    bool MayReportAsComputer(uint64_t connection);
    // Sets or drops the login mark of a console connection, here and in the centre; a mark
    // the centre refuses is dropped here too and its code returned.
    RESULT64 MarkConsoleLogin(uint64_t connection, bool loggedIn);

    // Login (console account).
    RESULT64 ConsoleLogin(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ChangePassword(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ConsoleLogout(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    // The store's check, slowed down for a source address that keeps failing.
    RESULT64 CheckLoginOfSource(uint64_t connection, const std::u16string& user,
                                const std::u16string& password);
    // The connection's remote IPv4 address text; empty when unknown.
    std::string SourceAddress(uint64_t connection);
    // RaiseFailure for a request refused to a peer that nothing vouches for (yet): its line
    // is written for the first refusal of the code from the connection's address and then
    // once per thousand (RefusalLog.h), so that a flood cannot rotate older lines away.
    RESULT64 RaiseRefusalOf(uint64_t connection, const char* file, uint32_t place, RESULT64 code);

    // Adding and removing computers.
    RESULT64 UIAddHosts(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 RunAddHost(JsonValue& request, const std::u16string& ip, uint32_t port,
                        char16_t* reply, uint32_t* replyBytes);
    RESULT64 ClientAddHosts(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 DeleteHost(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);

    // Check-in, state, hardware, accounts.
    RESULT64 CheckAuth(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 OnHostState(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 QueryHostInfo(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 QueryHostHD(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 SetHostAccount(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 SaveStationHardware(const std::u16string& hostId, const JsonValue& request);

    // Groups.
    RESULT64 CreateGroup(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 AddGroupMember(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 RemoveGroupMember(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ListGroups(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ListGroupHosts(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ListGroupHostsPacked(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ListGroupsHostsPacked(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ModifyGroup(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 DeleteGroup(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 GetGroupHosts(uint32_t groupId, JsonValue& array);
    // The net state a host list shows for a computer's stored one.
    uint32_t ShownNetState(const std::u16string& hostId, uint32_t stored);
    // "GroupId" of a list request; false when it has none.
    bool RequestGroupId(const char16_t* json, uint32_t bytes, uint32_t& groupId);

    // LAN lists.
    RESULT64 ListNetHosts(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 ListNetGroups(uint64_t, const char16_t*, uint32_t, char16_t*, uint32_t*);
    RESULT64 GetNetHosts(const std::u16string& workgroup, JsonValue& array);
    RESULT64 GetNetGroupName(JsonValue& array);

    uint32_t m_replyCounter = 0;
    std::mutex m_adapterLock;
    COvAutoPtr<INetAdapterMgr> m_adapterMgr;
    CBoardCastServer m_boardcast;
    std::shared_ptr<CDatabase> m_db;
    CGroupMgr m_groupMgr;
    std::map<uint32_t, StoredReply> m_replies;
    IMsgCenterImp* m_msgCenter = nullptr;
    COvAutoPtr<IMsgCenterTrust> m_trust;
    CHostKeyStore m_pins;
    bool m_callbackRegistered = false;
    std::map<std::u16string, int32_t> m_connectionCounts;
    std::map<std::u16string, int32_t> m_onlineMarks;
    std::map<std::u16string, uint32_t> m_inputPorts;
    std::map<uint64_t, std::u16string> m_connectionNames;
    // Connections that logged in as a console.
    std::set<uint64_t> m_loginMarks;
    CLoginThrottle m_loginThrottle;
    // Connections opened by a running add, with the peer id they reached.
    std::map<uint64_t, std::u16string> m_pendingAdds;
    CCriticalSection m_lock;
    // Builds the default group's list as the service starts; joined when the manager ends.
    std::thread m_listWarmUp;
};
