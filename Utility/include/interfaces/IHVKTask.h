// The task interface: one definition for the task service (HVKTaskSvr, module 99 of the
// console service) and the console-side proxy (HVKTaskCUI), which turns every call into a
// mode-99 call packet. Both export "GetImp"(IMsgCenterImp*) -> IHVKTask*.
//
// The records below travel inside call packets as type-7 parameters: UTF-16LE texts
// terminated inside their fields, little-endian integers, byte layouts fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMsgCenter.h"
#include "OVObject.h"

constexpr uint32_t HVK_TASK_MODULE_ID = 99;

#define HVK_TASK_SERVICE_MODULE "HVKTaskSvr.dll"
#define HVK_TASK_PROXY_MODULE "HVKTaskCUI.dll"

// Bit 31 of a task's type: the task belongs to one computer.
constexpr uint32_t TASKTYPE_SINGLE_MACHINE = 0x80000000u;

// Status bits of a task on a computer; 0 as a whole: not confirmed yet.
constexpr uint32_t TASKSTATE_WAIT_DEPLOY = 0x0;
constexpr uint32_t TASKSTATE_WAIT_UPDATE = 0x1;
constexpr uint32_t TASKSTATE_RUNNING = 0x2;
constexpr uint32_t TASKSTATE_WAITING = 0x4;
constexpr uint32_t TASKSTATE_IDLE = 0x8;

// Flags of a task on a computer.
constexpr uint32_t TASKFLAG_DISABLED = 0x1;
constexpr uint32_t TASKFLAG_SINGLE_MACHINE = 0x2;

// Result kinds of the task service (callers compare code & 0x3FFF).
constexpr uint32_t KIND_TASK_NOT_FOUND = 0x300;       // no such task
constexpr uint32_t KIND_TASK_NO_DEPLOY_ROW = 0x301;   // no deployment row or no computer record
constexpr uint32_t KIND_TASK_NOT_DEPLOYED = 0x302;    // the task is not deployed to that computer
constexpr uint32_t KIND_TASK_IN_USE = 0x303;          // the task id or name is in use
constexpr uint32_t KIND_TASK_NOT_PERMITTED = 0x304;   // the sender may not make this call
constexpr uint32_t KIND_TASK_TOO_MANY_HANDLES = 0x305;  // too many open enumerations on a connection

#pragma pack(push, 4)

// The summary of one task (248 bytes).
struct _tagHVK_TASK_BASE {
    char16_t TaskID[40];
    uint32_t u32Type;
    char16_t szTaskName[80];
    uint32_t u32ZaruvoMode;
};

// The filter of the per-computer enumeration (160 bytes); an empty id adds no condition.
struct _tagTaskStausFilter {
    NETHOSTID PCID;
    NETHOSTID TaskID;
};

// One task on one computer (356 bytes). From a computer ("NotifyStatusChanged") a field of
// all ones means "unchanged".
struct _tagHVK_TASK_STATUS {
    NETHOSTID TaskID;
    NETHOSTID PCID;
    uint32_t u32Type;
    char16_t szTaskName[80];
    uint64_t u64Version;
    uint32_t u32Status;
    uint32_t u32Running;
    uint64_t u64LastExcute;
    uint32_t u32LastResult;
    uint32_t u32Flags;
};

// One task that a computer holds (88 bytes).
struct _tagTaskCheckInfo {
    NETHOSTID TaskID;
    uint64_t u64Version;
};

#pragma pack(pop)

static_assert(sizeof(_tagHVK_TASK_BASE) == 248, "_tagHVK_TASK_BASE is 248 bytes");
static_assert(offsetof(_tagHVK_TASK_BASE, u32Type) == 80, "type at 80");
static_assert(offsetof(_tagHVK_TASK_BASE, szTaskName) == 84, "name at 84");
static_assert(offsetof(_tagHVK_TASK_BASE, u32ZaruvoMode) == 244, "backup mode at 244");
static_assert(sizeof(_tagTaskStausFilter) == 160, "_tagTaskStausFilter is 160 bytes");
static_assert(offsetof(_tagTaskStausFilter, TaskID) == 80, "filter task id at 80");
static_assert(sizeof(_tagHVK_TASK_STATUS) == 356, "_tagHVK_TASK_STATUS is 356 bytes");
static_assert(offsetof(_tagHVK_TASK_STATUS, PCID) == 80, "computer id at 80");
static_assert(offsetof(_tagHVK_TASK_STATUS, u32Type) == 160, "type at 160");
static_assert(offsetof(_tagHVK_TASK_STATUS, szTaskName) == 164, "name at 164");
static_assert(offsetof(_tagHVK_TASK_STATUS, u64Version) == 324, "version at 324");
static_assert(offsetof(_tagHVK_TASK_STATUS, u32Status) == 332, "status at 332");
static_assert(offsetof(_tagHVK_TASK_STATUS, u32Running) == 336, "running at 336");
static_assert(offsetof(_tagHVK_TASK_STATUS, u64LastExcute) == 340, "last run at 340");
static_assert(offsetof(_tagHVK_TASK_STATUS, u32LastResult) == 348, "last result at 348");
static_assert(offsetof(_tagHVK_TASK_STATUS, u32Flags) == 352, "flags at 352");
static_assert(sizeof(_tagTaskCheckInfo) == 88, "_tagTaskCheckInfo is 88 bytes");
static_assert(offsetof(_tagTaskCheckInfo, u64Version) == 80, "version at 80");

// The operations in slot order, after IFuncLocalImp::OnCall. Numbers are in/out where
// they say so: the capacity in records (or bytes) in, the number written out.
class IHVKTask : public IFuncLocalImp {
public:
    IHVKTask() : IFuncLocalImp(HVK_TASK_MODULE_ID) {}

    virtual RESULT64 CreateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, const NETHOSTID* pPCToDeploy,
                                uint32_t u32NumerOfPC) = 0;
    virtual RESULT64 UpdateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, uint64_t u64Version) = 0;
    virtual RESULT64 RemoveTask(NETHOSTID TaskID, bool bRemoveImages) = 0;
    virtual RESULT64 GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks,
                                   uint64_t* pu64Handle) = 0;
    virtual RESULT64 GetNextTasks(uint64_t u64Handle, _tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks) = 0;
    virtual RESULT64 EndGetTask(uint64_t u64Handle) = 0;
    virtual RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo) = 0;
    virtual RESULT64 GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* pu32BytesOfBuffer) = 0;
    virtual RESULT64 CheckTaskName(const char16_t* name, const char16_t* taskID, const char16_t* computerID) = 0;
    virtual RESULT64 ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied,
                                uint32_t u32NumerOfPC) = 0;
    virtual RESULT64 EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC,
                                bool bEnable) = 0;
    virtual RESULT64 Deploy(NETHOSTID TaskID, const NETHOSTID* pPCToDeploy, uint32_t u32NumerOfPC) = 0;
    virtual RESULT64 UnDeploy(const NETHOSTID* pTaskID, const NETHOSTID* pPCToUnDeploy, uint32_t u32NumerOfPC,
                              bool bRemoveImages) = 0;
    virtual RESULT64 GetFisrtTasksOnPC(const _tagTaskStausFilter* pFilter, _tagHVK_TASK_STATUS* pTasks,
                                       uint32_t* pu32TaskNumber, uint64_t* pu64Handle) = 0;
    virtual RESULT64 GetNextTasksOnPC(uint64_t u64Handle, _tagHVK_TASK_STATUS* pTasks,
                                      uint32_t* pu32TaskNumber) = 0;
    virtual RESULT64 EndGetTasksOnPC(uint64_t u64Handle) = 0;
    virtual RESULT64 CheckUpdates(NETHOSTID PCID, const _tagTaskCheckInfo* pTaskCheck, uint32_t u32TaskNumber) = 0;
    virtual RESULT64 NotifyStatusChanged(const _tagHVK_TASK_STATUS* pChanged) = 0;
    // The deployments of many computers in one call (a list refreshes all its rows at once,
    // not with one enumeration per computer): every task on each computer of pPCs, in
    // deployment order. *pu32TaskNumber is the room in records in and the number written
    // out; when the room is too small nothing is written, *pu32TaskNumber is the number
    // needed and the result's kind is KIND_BUFFER_TOO_SMALL.
    virtual RESULT64 GetTasksOnPCs(const NETHOSTID* pPCs, uint32_t u32NumerOfPC, _tagHVK_TASK_STATUS* pTasks,
                                   uint32_t* pu32TaskNumber) = 0;
    // A number that changes whenever a task or a deployment changes (and differs from any
    // that an earlier run of the service gave): a list reads the states again only when it
    // moved.
    virtual RESULT64 GetTaskStatesVersion(uint64_t* pu64Version) = 0;
};
