// The task service of the console service: keeps the backup tasks in "HVK.DB", answers the
// mode-99 call packets of consoles and managed computers, and posts task calls to the
// computers. One object per process (export "GetImp").
//
// Who may call what: the console calls are served only on connections that hold the console
// login mark (NodeMgr's "CheckConsoleLogin"); "CheckUpdates" and "NotifyStatusChanged" act
// only for the computer whose peer name sent them. In-process calls (connection 0, not
// through OnCall) are trusted.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBAccess.h"
#include "HandleMgr.h"
#include "TaskOpLog.h"
#include "interfaces/IHVKTask.h"

class CCmdReceiver;

class CTaskConnWatch;

class CHVKTaskSvr : public IHVKTask {
public:
    // Binds the database from "HVKDB.dll"; empty when it cannot be bound.
    CHVKTaskSvr();
    // Adopts the given database reference (may be null).
    explicit CHVKTaskSvr(IHvkDB* database);
    ~CHVKTaskSvr() override;

    RESULT64 Init(IMsgCenterImp* centre);

    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t jsonBytes,
                    char16_t* reply, uint32_t* replyBytes) override;

    RESULT64 CreateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, const NETHOSTID* pPCToDeploy,
                        uint32_t u32NumerOfPC) override;
    RESULT64 UpdateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, uint64_t u64Version) override;
    RESULT64 RemoveTask(NETHOSTID TaskID, bool bRemoveImages) override;
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks, uint64_t* pu64Handle) override;
    RESULT64 GetNextTasks(uint64_t u64Handle, _tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks) override;
    RESULT64 EndGetTask(uint64_t u64Handle) override;
    RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo) override;
    RESULT64 GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* pu32BytesOfBuffer) override;
    RESULT64 CheckTaskName(const char16_t* name, const char16_t* taskID, const char16_t* computerID) override;
    RESULT64 ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied,
                        uint32_t u32NumerOfPC) override;
    RESULT64 EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC, bool bEnable) override;
    RESULT64 Deploy(NETHOSTID TaskID, const NETHOSTID* pPCToDeploy, uint32_t u32NumerOfPC) override;
    RESULT64 UnDeploy(const NETHOSTID* pTaskID, const NETHOSTID* pPCToUnDeploy, uint32_t u32NumerOfPC,
                      bool bRemoveImages) override;
    RESULT64 GetFisrtTasksOnPC(const _tagTaskStausFilter* pFilter, _tagHVK_TASK_STATUS* pTasks,
                               uint32_t* pu32TaskNumber, uint64_t* pu64Handle) override;
    RESULT64 GetNextTasksOnPC(uint64_t u64Handle, _tagHVK_TASK_STATUS* pTasks, uint32_t* pu32TaskNumber) override;
    RESULT64 EndGetTasksOnPC(uint64_t u64Handle) override;
    RESULT64 CheckUpdates(NETHOSTID PCID, const _tagTaskCheckInfo* pTaskCheck, uint32_t u32TaskNumber) override;
    RESULT64 NotifyStatusChanged(const _tagHVK_TASK_STATUS* pChanged) override;
    RESULT64 GetTasksOnPCs(const NETHOSTID* pPCs, uint32_t u32NumerOfPC, _tagHVK_TASK_STATUS* pTasks,
                           uint32_t* pu32TaskNumber) override;
    RESULT64 GetTaskStatesVersion(uint64_t* pu64Version) override;

    // Workers, shared by the operations (and reachable by the tests).
    RESULT64 WriteTask(const uint8_t* pTask, uint32_t u32BytesOfTask, bool push);
    RESULT64 CheckTaskConflict(const char16_t* taskID, const char16_t* name, const char16_t* computerID, bool isNew);
    // The task document as the console and the computers receive it: secrets decoded.
    // *bytes 0: size query (KIND_BUFFER_TOO_SMALL with the size); version may be null.
    RESULT64 ReadTaskDetail(NETHOSTID taskID, uint8_t* buffer, uint32_t* bytes, uint64_t* version);
    RESULT64 QueryTaskPage(CTaskGetHandle* handle, _tagHVK_TASK_BASE* records, uint32_t* count);
    RESULT64 QueryAllTaskPage(CTaskGetHandle* handle, _tagHVK_TASK_BASE* records, uint32_t* count);
    // The statement that writes a task's deployment rows for these computers.
    static DbStatement DeployRowsStatement(NETHOSTID taskId, const NETHOSTID* computers, uint32_t count);
    RESULT64 AddDeployRows(NETHOSTID taskId, const NETHOSTID* computers, uint32_t count, CTaskOpLog* record);
    RESULT64 PushTaskToPC(NETHOSTID taskId, const NETHOSTID* computers, uint32_t count, bool skipCurrent,
                          CTaskOpLog* record);
    RESULT64 PushTaskToAllPCs(NETHOSTID taskId);
    RESULT64 RemoveDeployRows(const NETHOSTID* taskId, const NETHOSTID* computers, uint32_t count,
                              bool bRemoveImages);
    RESULT64 ForwardExcute(NETHOSTID taskID, uint32_t mode, const NETHOSTID* computer, uint32_t count);
    RESULT64 ForwardEnable(NETHOSTID taskID, const NETHOSTID* computer, uint32_t count, bool enable);
    RESULT64 QueryTaskStates(CTaskOnPcGetHandle* handle, _tagHVK_TASK_STATUS* records, uint32_t* count);
    RESULT64 BroadcastStatus(const _tagTaskStausFilter* which);
    RESULT64 LoadTasks();

    // Settings for tests and hosts: the log module bound for operation-log records, and the
    // console-login check (default: NodeMgr's "CheckConsoleLogin").
    void SetLogModule(const std::string& module) { m_logModule = module; }
    void SetConsoleCheck(std::function<bool(uint64_t)> check) { m_consoleCheck = std::move(check); }
    CHandleMgr& Handles() { return *m_handles; }
    IHvkDB* Database() const { return m_db.Get(); }
    // Frees the enumerations of a connection that closed.
    void OnConnectionClosed(uint64_t connection) { m_handles->RemoveOwner(connection); }

private:
    struct DeployRow;
    // After every write of a task or a deployment: consoles see the version move.
    void NoteStatesChanged() { ++m_statesVersion; }
    bool IsConsoleCall(const char16_t* function) const;
    bool SenderIs(const NETHOSTID& computer) const;
    // A computer's call (before it is unpacked): 0 when the computer its inputs name is the
    // one on the connection, else the call's not-the-sender code.
    RESULT64 CheckComputerSender(uint64_t connection, const CCmdReceiver& receiver, const char16_t* function) const;
    uint64_t CallerConnection() const;
    // Tells the consoles of one computer's state of one task.
    void PostStatus(const _tagHVK_TASK_STATUS& record);
    RESULT64 PostRemoveTask(const NETHOSTID& computer, const NETHOSTID& task, bool removeImages);
    RESULT64 ReadStoredDocument(const NETHOSTID& taskID, std::vector<uint8_t>& document, uint64_t* version,
                                bool* found);
    std::unique_ptr<CTaskOpLog> OpenRecord(uint32_t operate);

    CDBAccess m_db;
    COvAutoPtr<IMsgCenterImp> m_centre;
    std::string m_logModule = "HVKLogSvr.dll";
    std::function<bool(uint64_t)> m_consoleCheck;
    std::shared_ptr<CHandleMgr> m_handles;
    CTaskConnWatch* m_watch = nullptr;
    // Starts at the start time in microseconds, so that no later run repeats a number that
    // a console still holds from an earlier one.
    std::atomic<uint64_t> m_statesVersion{StartVersion()};
    static uint64_t StartVersion();
};

// Fills a NETHOSTID from a text (cut at 39 units).
NETHOSTID MakeHostId(const std::u16string& text);
std::u16string HostIdText(const NETHOSTID& id);
bool HostIdEmpty(const NETHOSTID* id);
