// The agent's task module (module 99 on a managed computer): serves the task service's posts
// "UpdateTask", "RemoveTask", "ExcuteTask" and "EnableTask" by keeping the tasks in
// "LOCAL.DB", calls "CheckUpdates" whenever the connection to the server comes up, and
// reports every change of a task's state with "NotifyStatusChanged".
//
// Only the server's connections are served, and of them only one whose key is the pinned
// server key (the message centre says so). The pushed document carries the account the
// task runs under; it is handed on to nothing and never stored: "LOCAL.DB" keeps the task's
// id, name, version and state. Running the backup belongs to the backup program; here a run
// is recorded as started and finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "DBAccess.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IMsgCenterTrust.h"

class CAgentServerWatch;

class CAgentTasks : public IFuncLocalImp {
public:
    explicit CAgentTasks(IHvkDB* database);
    ~CAgentTasks() override;

    // trust: who is on a connection; without it no call is served.
    RESULT64 Init(IMsgCenterImp* centre, IMsgCenterTrust* trust);

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    // The calls the server posts.
    RESULT64 UpdateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, uint64_t u64Version);
    RESULT64 RemoveTask(NETHOSTID TaskID, bool bRemoveImages);
    RESULT64 ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC);
    RESULT64 EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC, bool bEnable);

    // Called by the connection watch.
    void ServerConnected(uint64_t connection, const NETHOSTID& server);
    void ConnectionClosed(uint64_t connection);
    // Posts "CheckUpdates" with every task of "LOCAL.DB" to the server.
    RESULT64 SendCheckUpdates(const NETHOSTID* server);
    // Asks the checker to send "CheckUpdates" once the server link is usable.
    void RequestCheck();

private:
    bool FromServer(uint64_t connection);
    bool HoldsServerKey(uint64_t connection);
    RESULT64 Notify(const std::u16string& taskId);

    CDBAccess m_db;
    IMsgCenterImp* m_centre = nullptr;
    IMsgCenterTrust* m_trust = nullptr;
    CAgentServerWatch* m_watch = nullptr;
    NETHOSTID m_self{};
    std::mutex m_lock;
    std::set<uint64_t> m_serverConnections;

    // The connect call-back runs before the link carries messages, so the check is sent
    // from a thread of its own once the server is the usable default peer.
    void CheckerLoop();
    std::condition_variable m_checkWake;
    bool m_checkPending = false;
    bool m_stopping = false;
    std::thread m_checker;
};
