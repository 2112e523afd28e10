/*
 * Forwards task operations to a remote service through CCmdProxy's Target(), apart from
 * CheckTaskName, which answers on the spot. A method first checks the pointers it must read
 * itself, then passes its arguments by name with a direction flag and returns the code of the
 * call. Array lengths go through ArrayBytes, so a count whose byte length needs more than 32 bits
 * is refused before anything is sent. Long listings take several calls: a first call hands out a
 * handle, next calls continue with it, and a matching end call takes it last. The methods here
 * keep no state of their own between calls.
 */
#include "HVKTaskCUI.h"

#include "cmd/CmdRequest.h"

namespace {

// count x size bytes, or false when that does not fit a packet's 32-bit size.
bool ArrayBytes(uint64_t count, uint64_t size, uint32_t* bytes)
{
    // The product is formed in 64 bits, which cannot wrap for the callers' 32-bit counts and small
    // record sizes. In 32 bits, 0x20000001 records of 8 bytes would wrap to 8 and pass the test
    // below.
    const uint64_t total = count * size;
    // With 8-byte records, 0x1FFFFFFF of them give 0xFFFFFFF8 and fit, while 0x20000000 give
    // 0x100000000 and are refused. A refusal leaves *bytes untouched. A count of 0 passes with 0
    // bytes, so methods that need at least one record test for that themselves.
    if (total > 0xFFFFFFFFull) {
        return false;
    }
    *bytes = static_cast<uint32_t>(total);
    return true;
}

}  // namespace

// The three codes are matched by position: wrong mode, bad packet, not served. They must stay in
// the order CmdProxyCodes expects.
CHVKTaskCUI::CHVKTaskCUI()
    : CCmdProxy(HVK_TASK_MODULE_ID, CmdProxyCodes{TASKCUI_E_WRONG_MODE, TASKCUI_E_BAD_PACKET, TASKCUI_E_NOT_SERVED})
{
}

RESULT64 CHVKTaskCUI::CreateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, const NETHOSTID* pPCToDeploy,
                                 uint32_t u32NumerOfPC)
{
    // The try block also covers the building of the arguments, not just the call.
    try {
        uint32_t computers = 0;
        // A null list is sized as zero bytes whatever the count says, so the size check cannot
        // refuse it.
        if (!ArrayBytes(pPCToDeploy ? u32NumerOfPC : 0, sizeof(NETHOSTID), &computers)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        // The task's length is already a 32-bit byte count and needs no ArrayBytes; the computer
        // list is given as a number of records and has to be turned into bytes first.
        return Target().Call(u"CreateTask", CCmdArg::Bytes(u"pTask", pTask, CMD_FLAG_IN, u32BytesOfTask),
                             CCmdArg(u"u32BytesOfTask", u32BytesOfTask, CMD_FLAG_IN),
                             CCmdArg::Records(u"pPCToDeploy", pPCToDeploy, CMD_FLAG_IN, computers),
                             CCmdArg(u"u32NumerOfPC", u32NumerOfPC, CMD_FLAG_IN));
    } catch (...) {
        // Exceptions end here as a result code, so callers of the interface need no handler of
        // their own. The other forwarding methods do the same.
        return HVK_RAISE(KIND_FAILED);
    }
}

// u64Version goes along exactly as the caller gave it; this side neither compares nor raises it.
RESULT64 CHVKTaskCUI::UpdateTask(const uint8_t* pTask, uint32_t u32BytesOfTask, uint64_t u64Version)
{
    try {
        return Target().Call(u"UpdateTask", CCmdArg::Bytes(u"pTask", pTask, CMD_FLAG_IN, u32BytesOfTask),
                             CCmdArg(u"u32BytesOfTask", u32BytesOfTask, CMD_FLAG_IN),
                             CCmdArg(u"u64Version", u64Version, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKTaskCUI::RemoveTask(NETHOSTID TaskID, bool bRemoveImages)
{
    try {
        return Target().Call(u"RemoveTask", CCmdArg(u"TaskID", TaskID, CMD_FLAG_IN),
                             CCmdArg(u"bRemoveImages", bRemoveImages, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Starts a listing. On entry *pu32NumberOfTasks is the room in pTasks, counted in records and not
// in bytes. It is an in-and-out argument, so set it to the array's capacity again before the next
// call that reuses it.
RESULT64 CHVKTaskCUI::GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks, uint64_t* pu64Handle)
{
    try {
        uint32_t bytes = 0;
        // The null tests must stay in front: || stops at the first true one, so the count is read
        // only through a valid pointer. A count of 0 is refused because there would be no room for
        // a record.
        if (!pTasks || !pu32NumberOfTasks || *pu32NumberOfTasks == 0 ||
            !ArrayBytes(*pu32NumberOfTasks, sizeof(_tagHVK_TASK_BASE), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        // The handle is optional here: a null pu64Handle is passed with length 0, otherwise with
        // 8, the size of a uint64_t.
        return Target().Call(
            u"GetFirstTasks", CCmdArg::Records(u"pTasks", pTasks, CMD_FLAG_OUT, bytes),
            CCmdArg(u"pu32NumberOfTasks", *pu32NumberOfTasks, CMD_FLAG_INOUT),
            CCmdArg(u"pu64Handle", pu64Handle, CMD_FLAG_OUT, pu64Handle ? 8 : 0, CMD_TYPE_U64));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Continues a listing with the handle that GetFirstTasks gave. The handle is not examined here,
// while the array and its count follow the same rules as in the first call.
RESULT64 CHVKTaskCUI::GetNextTasks(uint64_t u64Handle, _tagHVK_TASK_BASE* pTasks, uint32_t* pu32NumberOfTasks)
{
    try {
        uint32_t bytes = 0;
        if (!pTasks || !pu32NumberOfTasks || *pu32NumberOfTasks == 0 ||
            !ArrayBytes(*pu32NumberOfTasks, sizeof(_tagHVK_TASK_BASE), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"GetNextTasks", CCmdArg(u"u64Handle", u64Handle, CMD_FLAG_IN),
                             CCmdArg::Records(u"pTasks", pTasks, CMD_FLAG_OUT, bytes),
                             CCmdArg(u"pu32NumberOfTasks", *pu32NumberOfTasks, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Takes a handle from GetFirstTasks. Listings begun with GetFisrtTasksOnPC are ended by
// EndGetTasksOnPC instead, so the two kinds of handle must not be mixed.
RESULT64 CHVKTaskCUI::EndGetTask(uint64_t u64Handle)
{
    try {
        return Target().Call(u"EndGetTask", CCmdArg(u"u64Handle", u64Handle, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKTaskCUI::GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo)
{
    try {
        return Target().Call(u"GetTaskInfo", CCmdArg(u"taskID", taskID, CMD_FLAG_IN),
                             CCmdArg::Records(u"pTaskInfo", pTaskInfo, CMD_FLAG_OUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Serves two steps of one exchange: a call with a null pTask asks for the size, and a second call
// with a buffer fetches the data. pu32BytesOfBuffer is needed in both, as it carries the size each
// way.
RESULT64 CHVKTaskCUI::GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* pu32BytesOfBuffer)
{
    try {
        if (!pu32BytesOfBuffer) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        // The room offered for the reply is the caller's size only when there is a buffer. With
        // 4096 in *pu32BytesOfBuffer, a real buffer gives 4096; a null one gives 0, and the
        // caller's 4096 is then overwritten with 0.
        const uint32_t room = pTask ? *pu32BytesOfBuffer : 0;
        if (!pTask) {
            *pu32BytesOfBuffer = 0;  // no buffer: ask for the size
        }
        return Target().Call(u"GetTaskDetail", CCmdArg(u"taskID", taskID, CMD_FLAG_IN),
                             CCmdArg::Bytes(u"pTask", pTask, CMD_FLAG_OUT, room),
                             CCmdArg(u"pu32BytesOfBuffer", *pu32BytesOfBuffer, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Returns 0 for any arguments, null included, and sends nothing. A 0 from here therefore does not
// prove that the name is free; the caller still has to handle a refusal from CreateTask.
RESULT64 CHVKTaskCUI::CheckTaskName(const char16_t*, const char16_t*, const char16_t*)
{
    // A name in use is refused by CreateTask itself.
    return 0;
}

// u32Mode is handed on without being interpreted or range-checked here. The computer list follows
// the same sizing rule as in CreateTask.
RESULT64 CHVKTaskCUI::ExcuteTask(NETHOSTID taskID, uint32_t u32Mode, const NETHOSTID* pPCDeploied,
                                 uint32_t u32NumerOfPC)
{
    try {
        uint32_t bytes = 0;
        if (!ArrayBytes(pPCDeploied ? u32NumerOfPC : 0, sizeof(NETHOSTID), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"ExcuteTask", CCmdArg(u"taskID", taskID, CMD_FLAG_IN),
                             CCmdArg(u"u32Mode", u32Mode, CMD_FLAG_IN),
                             CCmdArg::Records(u"pPCDeploied", pPCDeploied, CMD_FLAG_IN, bytes),
                             CCmdArg(u"u32NumerOfPC", u32NumerOfPC, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// One call serves both directions: bEnable tells whether the task is switched on or off for the
// listed computers.
RESULT64 CHVKTaskCUI::EnableTask(NETHOSTID taskID, const NETHOSTID* pPCDeploied, uint32_t u32NumerOfPC, bool bEnable)
{
    try {
        uint32_t bytes = 0;
        if (!ArrayBytes(pPCDeploied ? u32NumerOfPC : 0, sizeof(NETHOSTID), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"EnableTask", CCmdArg(u"taskID", taskID, CMD_FLAG_IN),
                             CCmdArg::Records(u"pPCDeploied", pPCDeploied, CMD_FLAG_IN, bytes),
                             CCmdArg(u"u32NumerOfPC", u32NumerOfPC, CMD_FLAG_IN),
                             CCmdArg(u"bEnable", bEnable, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKTaskCUI::Deploy(NETHOSTID TaskID, const NETHOSTID* pPCToDeploy, uint32_t u32NumerOfPC)
{
    try {
        uint32_t bytes = 0;
        if (!ArrayBytes(pPCToDeploy ? u32NumerOfPC : 0, sizeof(NETHOSTID), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"Deploy", CCmdArg(u"TaskID", TaskID, CMD_FLAG_IN),
                             CCmdArg::Records(u"pPCToDeploy", pPCToDeploy, CMD_FLAG_IN, bytes),
                             CCmdArg(u"u32NumerOfPC", u32NumerOfPC, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Unlike Deploy, the task is given by pointer and travels as a record argument, not as a plain
// value.
RESULT64 CHVKTaskCUI::UnDeploy(const NETHOSTID* pTaskID, const NETHOSTID* pPCToUnDeploy, uint32_t u32NumerOfPC,
                               bool bRemoveImages)
{
    try {
        uint32_t bytes = 0;
        if (!ArrayBytes(pPCToUnDeploy ? u32NumerOfPC : 0, sizeof(NETHOSTID), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"UnDeploy", CCmdArg::Records(u"pTaskID", pTaskID, CMD_FLAG_IN),
                             CCmdArg::Records(u"pPCToUnDeploy", pPCToUnDeploy, CMD_FLAG_IN, bytes),
                             CCmdArg(u"u32NumerOfPC", u32NumerOfPC, CMD_FLAG_IN),
                             CCmdArg(u"bRemoveImages", bRemoveImages, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The per-computer counterpart of GetFirstTasks, with a filter in front. The array and its count
// are required and the handle is optional, as there.
RESULT64 CHVKTaskCUI::GetFisrtTasksOnPC(const _tagTaskStausFilter* pFilter, _tagHVK_TASK_STATUS* pTasks,
                                        uint32_t* pu32TaskNumber, uint64_t* pu64Handle)
{
    try {
        uint32_t bytes = 0;
        if (!pTasks || !pu32TaskNumber || *pu32TaskNumber == 0 ||
            !ArrayBytes(*pu32TaskNumber, sizeof(_tagHVK_TASK_STATUS), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        // The filter goes without a byte length because it is a single structure, while pTasks
        // needs the length computed from its count.
        return Target().Call(
            u"GetFisrtTasksOnPC", CCmdArg::Records(u"pFilter", pFilter, CMD_FLAG_IN),
            CCmdArg::Records(u"pTasks", pTasks, CMD_FLAG_OUT, bytes),
            CCmdArg(u"pu32TaskNumber", *pu32TaskNumber, CMD_FLAG_INOUT),
            CCmdArg(u"pu64Handle", pu64Handle, CMD_FLAG_OUT, pu64Handle ? 8 : 0, CMD_TYPE_U64));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// u64Handle must come from GetFisrtTasksOnPC; a handle of the plain task listing belongs to
// GetNextTasks.
RESULT64 CHVKTaskCUI::GetNextTasksOnPC(uint64_t u64Handle, _tagHVK_TASK_STATUS* pTasks, uint32_t* pu32TaskNumber)
{
    try {
        uint32_t bytes = 0;
        if (!pTasks || !pu32TaskNumber || *pu32TaskNumber == 0 ||
            !ArrayBytes(*pu32TaskNumber, sizeof(_tagHVK_TASK_STATUS), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"GetNextTasksOnPC", CCmdArg(u"u64Handle", u64Handle, CMD_FLAG_IN),
                             CCmdArg::Records(u"pTasks", pTasks, CMD_FLAG_OUT, bytes),
                             CCmdArg(u"pu32TaskNumber", *pu32TaskNumber, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// Fetches the states for a given set of computers in one call, so there is no handle to continue
// or to end.
RESULT64 CHVKTaskCUI::GetTasksOnPCs(const NETHOSTID* pPCs, uint32_t u32NumerOfPC, _tagHVK_TASK_STATUS* pTasks,
                                    uint32_t* pu32TaskNumber)
{
    try {
        uint32_t pcBytes = 0;
        uint32_t taskBytes = 0;
        // Here the computer list is required as well: a null or empty one is refused, where Deploy
        // or EnableTask would let it through. The two arrays are sized separately because their
        // record types differ.
        if (!pPCs || u32NumerOfPC == 0 || !ArrayBytes(u32NumerOfPC, sizeof(NETHOSTID), &pcBytes) || !pTasks ||
            !pu32TaskNumber || *pu32TaskNumber == 0 ||
            !ArrayBytes(*pu32TaskNumber, sizeof(_tagHVK_TASK_STATUS), &taskBytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"GetTasksOnPCs", CCmdArg::Records(u"pPCs", pPCs, CMD_FLAG_IN, pcBytes),
                             CCmdArg(u"u32NumerOfPC", u32NumerOfPC, CMD_FLAG_IN),
                             CCmdArg::Records(u"pTasks", pTasks, CMD_FLAG_OUT, taskBytes),
                             CCmdArg(u"pu32TaskNumber", *pu32TaskNumber, CMD_FLAG_INOUT));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKTaskCUI::GetTaskStatesVersion(uint64_t* pu64Version)
{
    try {
        // The version is the sole result of this call, so a null pointer is refused instead of
        // being passed with length 0 like the optional handles.
        if (!pu64Version) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"GetTaskStatesVersion",
                             CCmdArg(u"pu64Version", pu64Version, CMD_FLAG_OUT, 8, CMD_TYPE_U64));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKTaskCUI::EndGetTasksOnPC(uint64_t u64Handle)
{
    try {
        return Target().Call(u"EndGetTasksOnPC", CCmdArg(u"u64Handle", u64Handle, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// pTaskCheck is optional and may be null, in which case it is sized as zero bytes.
RESULT64 CHVKTaskCUI::CheckUpdates(NETHOSTID PCID, const _tagTaskCheckInfo* pTaskCheck, uint32_t u32TaskNumber)
{
    try {
        uint32_t bytes = 0;
        if (!ArrayBytes(pTaskCheck ? u32TaskNumber : 0, sizeof(_tagTaskCheckInfo), &bytes)) {
            return HVK_RAISE_CODE(TASKCUI_E_ARGS);
        }
        return Target().Call(u"CheckUpdates", CCmdArg(u"PCID", PCID, CMD_FLAG_IN),
                             CCmdArg::Records(u"pTaskCheck", pTaskCheck, CMD_FLAG_IN, bytes),
                             CCmdArg(u"u32TaskNumber", u32TaskNumber, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CHVKTaskCUI::NotifyStatusChanged(const _tagHVK_TASK_STATUS* pChanged)
{
    try {
        return Target().Call(u"NotifyStatusChanged", CCmdArg::Records(u"pChanged", pChanged, CMD_FLAG_IN));
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// C linkage keeps the exported name unmangled and the default visibility keeps it in the library's
// symbol table, so a loader can find it by the plain name "GetImp".
extern "C" __attribute__((visibility("default"))) void* GetImp(void* centreArg)
{
    return CCmdProxy<IHVKTask>::GetImp<CHVKTaskCUI>(centreArg, TASKCUI_E_NO_CENTRE);
}
