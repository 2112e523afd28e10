/*
 * Turns a row of task_deploy joined with its task into the status record sent to consoles. A query
 * built on kStateColumns yields twelve texts, SetColumns parses them by position, and FillStatus
 * derives the record's status and flags from the parsed fields. The select list and the argument
 * order in SetColumns have to change together.
 */
#include "TaskStateRow.h"

#include <cstring>

#include "DBAccess.h"
#include "TaskRows.h"

// Both tables are listed without a join condition, so the text appended after "where " has to tie
// task to task_deploy.
const char16_t kStateColumns[] =
    u"select task_deploy.id, task_deploy.task_id, task_deploy.comupter_id, task_deploy.version, "
    u"task_deploy.status, task_deploy.last_excute, task_deploy.last_result, task_deploy.running, task.name2, "
    u"task.type, task.version, task_deploy.state_svr from task_deploy, task where ";

namespace {

// The column texts into the fields, in their order (fewer texts than fields: nothing).
template <class... Fields>
void ReadColumns(int count, char** texts, Fields&... fields)
{
    if (!texts || count < static_cast<int>(sizeof...(Fields))) {
        return;
    }
    int column = 0;
    (GetColumnValue(texts[column++], fields), ...);
}

}  // namespace

void StateRow::SetColumns(int count, char** texts)
{
    ReadColumns(count, texts, id, taskId, computerId, version, status, lastExcute, lastResult, running, name, type,
                taskVersion, stateSvr);
}

void FillStatus(const StateRow& row, _tagHVK_TASK_STATUS& record)
{
    // Clears padding and the tails of the text fields too, so that records filled from equal rows
    // match byte for byte.
    std::memset(&record, 0, sizeof record);
    CopyToField(record.TaskID.id, row.taskId);
    CopyToField(record.PCID.id, row.computerId);
    record.u32Type = row.type & ~TASKTYPE_SINGLE_MACHINE;
    CopyToField(record.szTaskName, row.name);
    record.u64Version = row.version;
    // Version 0 outranks the stored status: a row with version 0 and status 8 is reported as
    // waiting for deployment, and the 8 is dropped.
    if (row.version == 0) {
        record.u32Status = TASKSTATE_WAIT_DEPLOY;
    } else {
        record.u32Status = row.status;
        // Deployed version 1 against task version 2 with status 8 gives 8 | TASKSTATE_WAIT_UPDATE.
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
