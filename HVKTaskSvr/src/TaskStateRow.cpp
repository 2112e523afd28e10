#include "TaskStateRow.h"

#include <cstring>

#include "DBAccess.h"
#include "TaskRows.h"

const char16_t kStateColumns[] =
    u"select task_deploy.id, task_deploy.task_id, task_deploy.comupter_id, task_deploy.version, "
    u"task_deploy.status, task_deploy.last_excute, task_deploy.last_result, task_deploy.running, task.name2, "
    u"task.type, task.version, task_deploy.state_svr from task_deploy, task where ";

void StateRow::SetColumns(int count, char** texts)
{
    if (!texts || count < 12) {
        return;
    }
    GetColumnValue(texts[0], id);
    GetColumnValue(texts[1], taskId);
    GetColumnValue(texts[2], computerId);
    GetColumnValue(texts[3], version);
    GetColumnValue(texts[4], status);
    GetColumnValue(texts[5], lastExcute);
    GetColumnValue(texts[6], lastResult);
    GetColumnValue(texts[7], running);
    GetColumnValue(texts[8], name);
    GetColumnValue(texts[9], type);
    GetColumnValue(texts[10], taskVersion);
    GetColumnValue(texts[11], stateSvr);
}

void FillStatus(const StateRow& row, _tagHVK_TASK_STATUS& record)
{
    std::memset(&record, 0, sizeof record);
    CopyToField(record.TaskID.id, row.taskId);
    CopyToField(record.PCID.id, row.computerId);
    record.u32Type = row.type & ~TASKTYPE_SINGLE_MACHINE;
    CopyToField(record.szTaskName, row.name);
    record.u64Version = row.version;
    if (row.version == 0) {
        record.u32Status = TASKSTATE_WAIT_DEPLOY;
    } else {
        record.u32Status = row.status;
        if (row.version < row.taskVersion) {
            record.u32Status |= TASKSTATE_WAIT_UPDATE;
        }
    }
    record.u32Running = row.running;
    record.u64LastExcute = row.lastExcute;
    record.u32LastResult = row.lastResult;
    record.u32Flags = (row.stateSvr == 1 ? TASKFLAG_DISABLED : 0) |
                      ((row.type & TASKTYPE_SINGLE_MACHINE) ? TASKFLAG_SINGLE_MACHINE : 0);
}
