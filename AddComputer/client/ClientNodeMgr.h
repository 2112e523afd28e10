// The managed-computer role of NodeMgr: the agent's handler of module 5. It joins a server
// when the server tells it to, registers itself, keeps the binding in "ServerInfo.ini",
// reconnects and checks in, answers the server's LAN announcement and tells the other
// modules of its computer when the server is reachable or lost.
//
// Only the server whose key is pinned may forget this computer, probe an account or be
// its server; a "{server}" peer with another key may only ask to join, and its join
// changes nothing of the agent unless the account it gives logs on here (ServerTrust.h).
#pragma once

#include <condition_variable>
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
#include "client/CheckPool.h"
#include "client/LateClose.h"
#include "client/RefusedJoins.h"
#include "client/ServerTrust.h"
#include "server/LoginThrottle.h"
#include "interfaces/IMsgCenter.h"
#include "interfaces/IMsgCenterTrust.h"
#include "interfaces/INetWire.h"
#include "interfaces/IPushInstall.h"

// Intervals of the agent. The defaults are the product's; tests shorten them through the
// environment (HVK_AGENT_CHECKIN_MS, HVK_AGENT_FILE_RETRY_MS, HVK_AGENT_BACKUP_TRIES,
// HVK_AGENT_BACKUP_PAUSE_MS, HVK_AGENT_RECONNECT_POLL_MS).
struct ClientTimings {
    long checkInMs = 300000;      // periodic check-in
    long fileRetryMs = 5000;      // retry of the file deletion
    int backupTries = 12;         // queries of the backup program
    long backupPauseMs = 5000;    // pause after each failed query
    long reconnectPollMs = 100;   // polls of a connection being made

    static ClientTimings FromEnvironment();
};

class CClientNodeMgr : public IFuncLocalImp, public INetBroadCastSink, public INetHostStateCallBack {
public:
    // trust: who is on a connection (the centre's "GetTrustImp"); without it no peer is
    // served as a server.
    CClientNodeMgr(IMsgCenterImp* msgCenter, IMsgCenterTrust* trust,
                   const ClientTimings& timings = ClientTimings::FromEnvironment());

    // IFuncLocalImp: types 7, 26 and 30; always 0.
    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                    uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes) override;
    // INetHostStateCallBack: server peer tracking.
    void OnConnect(NETHOSTCONN conn) override;
    void OnDisconnect(NETHOSTCONN conn) override;
    // INetBroadCastSink: the LAN announcement.
    RESULT64 OnBroadCast(uint64_t senderId, const char16_t* senderAddress, INetBroadCastData* data) override;
    RESULT64 OnBroadCastError(RESULT64 code, const char16_t* address, uint64_t reserved1,
                              uint64_t reserved2) override;
    void OnFinalRelease() override;

    // Registration and check-in.
    RESULT64 AddSelf(uint64_t connection, const char16_t* ip, const char16_t* user, const char16_t* password,
                     int32_t* status);
    void CheckThread();
    RESULT64 CheckAuthSimple();
    RESULT64 CheckAuth(const std::u16string& version, int32_t* release, const std::u16string& hardwareId,
                       int32_t* netstate, std::u16string& userName, std::u16string& password, bool full);
    RESULT64 ReportNetState(int32_t netstate, const std::u16string& userName, const std::u16string& password,
                            int32_t* newState);
    // cancellable: the pauses end early when the check pool's running call is cancelled
    // or the agent stops.
    RESULT64 QueryZaruvoVersion(int32_t* release, std::u16string& version, std::u16string& hardwareId,
                                bool cancellable = false);
    RESULT64 VerifyLocal(const std::u16string& account, const std::u16string& password);
    RESULT64 GetLocalInfo(LS_LOCAL_INFO* info, LS_OS_INFO* os, std::vector<LS_CPU_INFO>& cpus);
    static void BuildCpuList(const std::vector<LS_CPU_INFO>& cpus, JsonValue& out);
    static RESULT64 GetMacText(INetAdapterMgr* adapters, char16_t* text);

    // Connections and notices.
    RESULT64 ConnectServer(const std::u16string& address, uint16_t port, uint64_t* connection);
    RESULT64 CloseConnection(uint64_t connection);
    void CancelCheck();
    void NotifyNetStatus();
    void NotifyServerLost();
    RESULT64 SendLocalIP(const char16_t* address);

    // LAN announcement.
    RESULT64 RegisterBroadCast();
    void UnregisterBroadCast();
    RESULT64 ReplyBroadCast(uint64_t senderId, const char16_t* senderAddress, INetBroadCastData* data);

    // File deletion asked for by an outside program.
    RESULT64 RemoveSetupFile();

    // State, for the host program's diagnostics and the tests.
    int32_t Status();
    int32_t ServerConnections();

private:
    ~CClientNodeMgr() override = default;

    // candidate: the peer's key is not the pinned one.
    RESULT64 Join(uint64_t connection, bool candidate, const char16_t* json, uint32_t bytes, char16_t* reply,
                  uint32_t* replyBytes);
    void Forget();
    void VerifyAccount(const char16_t* json, uint32_t bytes, char16_t* reply, uint32_t* replyBytes);
    // The join's account logs on here: the server's key becomes the pinned one. Fails only
    // when a candidate could not be made the server.
    RESULT64 PinServer(uint64_t connection, bool candidate);
    void ScheduleCheck();
    void CheckInLoop();
    void FileDeletionLoop();
    // Waits up to ms on the stop signal; true when the agent stops.
    bool WaitStop(long ms);
    void PostLocal(uint32_t module, uint32_t type, const void* data, uint32_t bytes);

    IMsgCenterImp* m_msgCenter = nullptr;
    bool m_callbackRegistered = false;
    const ClientTimings m_timings;

    int32_t m_status = -1;
    int32_t m_serverConnections = 0;
    CCriticalSection m_lock;
    COvAutoPtr<INetBroadCast> m_broadcast;
    std::map<std::u16string, uint32_t> m_announcements;
    std::u16string m_serverPeer;
    uint64_t m_serverConnection = UINT64_MAX;
    std::set<uint64_t> m_closedConnections;
    // A candidate being made the server: it replaces the known server even under the same
    // name (a service whose key was replaced).
    uint64_t m_promoting = UINT64_MAX;
    nodeclient::CServerTrust m_trust;

    // The stop signal ends both threads (manual reset: it stays set).
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stop = false;
    std::thread m_checkInThread;
    std::thread m_fileThread;
    std::unique_ptr<CCheckPool> m_checkPool;
    // Candidates whose join was refused.
    std::unique_ptr<CLateClose> m_lateClose;
    // A candidate's join checks an account: slowed down per source address as the
    // service's console logins are; one join at a time per connection, and none after a
    // refused one (RefusedJoins.h).
    CLoginThrottle m_joinThrottle{CLoginThrottle::JoinScheduleFromEnvironment(), "joins"};
    CRefusedJoins m_joins{[this](uint64_t connection) { return !SourceOf(connection).empty(); }};
    std::string SourceOf(uint64_t connection);
    bool m_stopping = false;  // under m_lock: no new checks, connections closed in line
};

// Folded to ASCII upper case, for the "{server}" prefix test.
bool HasServerPrefix(const std::u16string& peerName);
