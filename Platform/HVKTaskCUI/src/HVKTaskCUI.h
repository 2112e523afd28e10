// The console-side task interface: every IHVKTask call becomes one named-argument call of
// mode 99 to the console service's task service, over the message centre's default peer,
// waiting up to 180 seconds; parameter names, types and directions are those the service
// binds. CheckTaskName is answered here. One object per process, made by "GetImp".
#pragma once

#include "cmd/CmdProxy.h"
#include "interfaces/IHVKTask.h"

constexpr RESULT64 TASKCUI_E_NO_CENTRE = 0x300002;    // GetImp with a null centre
constexpr RESULT64 TASKCUI_E_ARGS = 0x310002;         // a count or length that no packet can carry
constexpr RESULT64 TASKCUI_E_WRONG_MODE = 0x320003;   // OnCall: not mode 99
constexpr RESULT64 TASKCUI_E_BAD_PACKET = 0x330054;   // OnCall: the packet fails the checks
constexpr RESULT64 TASKCUI_E_NOT_SERVED = 0x330003;   // OnCall: the proxy serves no call

class CHVKTaskCUI : public CCmdProxy<IHVKTask> {
public:
    CHVKTaskCUI();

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
};
