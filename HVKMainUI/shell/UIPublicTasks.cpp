// Tasks, through the task interface: the list, one task's state, deploying and undeploying
// with their usage records, and the console's record of computers that were not ready.
#include <functional>
#include <vector>

#include "TaskOpLog.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "UsageTracker.h"

namespace {

NETHOSTID MakeId(const QString& text)
{
    NETHOSTID id;
    CopyToField(id.id, text);
    return id;
}

}  // namespace

QList<_tagHVK_TASK_BASE> CUIPublic::GetAllTasks()
{
    QList<_tagHVK_TASK_BASE> tasks;
    if (!m_task) {
        return tasks;
    }
    // A page of tasks per call: a site of a thousand tasks is read in a few round trips, not
    // one per task. A page answered with the end code still holds its records; any other
    // failure ends the list with what was read.
    std::vector<_tagHVK_TASK_BASE> page(kTasksPerPage);
    uint32_t count = kTasksPerPage;
    uint64_t handle = 0;
    RESULT64 code = m_task->GetFirstTasks(page.data(), &count, &handle);
    while (code == 0 || ResultKind(code) == KIND_NO_MORE) {
        for (uint32_t i = 0; i < count && i < kTasksPerPage; ++i) {
            tasks << page[i];
        }
        // An empty page ends the list whatever its code (it would be asked for again forever).
        if (code != 0 || count == 0) {
            break;
        }
        count = kTasksPerPage;
        code = m_task->GetNextTasks(handle, page.data(), &count);
    }
    return tasks;
}

RESULT64 CUIPublic::QueryTaskInfo(const QString& taskId, _tagHVK_TASK_BASE* record)
{
    if (record == nullptr || !m_task) {
        return UIPUBLIC_E_TASK_INFO;
    }
    return m_task->GetTaskInfo(MakeId(taskId), record);
}

namespace {

// Every state record of the filter, one per call, to visit; the code that ended the rows.
RESULT64 ForEachTaskState(IHVKTask* task, const _tagTaskStausFilter& filter,
                          const std::function<void(const _tagHVK_TASK_STATUS&)>& visit)
{
    _tagHVK_TASK_STATUS page{};
    uint32_t count = 1;
    uint64_t handle = 0;
    RESULT64 code = task->GetFisrtTasksOnPC(&filter, &page, &count, &handle);
    while (true) {
        if (count > 0 && (ResultKind(code) == 0 || ResultKind(code) == KIND_NO_MORE)) {
            visit(page);
        }
        if (ResultKind(code) != 0) {
            return code;
        }
        page = _tagHVK_TASK_STATUS{};
        count = 1;
        code = task->GetNextTasksOnPC(handle, &page, &count);
    }
}

}  // namespace

RESULT64 CUIPublic::GetTaskStatusOnPc(const QString& taskId, const QString& hostId, _tagHVK_TASK_STATUS* record)
{
    if (record == nullptr || !m_task) {
        return UIPUBLIC_E_TASK_STATUS;
    }
    _tagTaskStausFilter filter{};
    filter.PCID = MakeId(hostId);
    filter.TaskID = MakeId(taskId);
    // Each call fills a page of its own, so the record keeps the last row delivered.
    bool delivered = false;
    const RESULT64 code = ForEachTaskState(m_task.Get(), filter, [&](const _tagHVK_TASK_STATUS& row) {
        *record = row;
        delivered = true;
    });
    // The end of the rows is success only when a row came.
    if (ResultKind(code) == KIND_NO_MORE && delivered) {
        return 0;
    }
    return code;
}

QStringList CUIPublic::GetTaskNamesOnPc(const QString& hostId)
{
    QStringList names;
    if (!m_task || hostId.isEmpty()) {
        return names;
    }
    _tagTaskStausFilter filter{};
    filter.PCID = MakeId(hostId);
    ForEachTaskState(m_task.Get(), filter, [&](const _tagHVK_TASK_STATUS& row) {
        names << FieldText(row.szTaskName);
    });
    return names;
}

RESULT64 CUIPublic::DeployTask(const QStringList& hostIds, const QString& taskId)
{
    if (hostIds.isEmpty()) {
        return HVK_RAISE_CODE(UIPUBLIC_E_DEPLOY_NO_HOSTS);
    }
    if (!m_task || !m_nodeMgr) {
        return UIPUBLIC_E_DEPLOY;
    }
    QStringList ready, notReady;
    SplitHostsByReady(hostIds, ready, notReady);
    if (ready.isEmpty()) {
        return UIPUBLIC_E_DEPLOY_NONE_READY;
    }
    std::vector<NETHOSTID> hosts;
    for (const QString& id : ready) {
        hosts.push_back(MakeId(id));
    }
    const CUsageStopwatch stopwatch;
    const RESULT64 code = m_task->Deploy(MakeId(taskId), hosts.data(), static_cast<uint32_t>(hosts.size()));
    const uint64_t elapsed = stopwatch.ElapsedMs();

    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_DEPLOY_TASK);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(code));
    usage.SetText(USAGE_KEY_DETAIL, QString::number(ready.size()));
    usage.SetValue(USAGE_KEY_ELAPSED, elapsed);
    usage.SetValue(USAGE_KEY_RESULT, code);
    usage.Commit();

    if (ResultKind(code) == 0 && !notReady.isEmpty()) {
        WriteDeployLog(notReady, taskId);
    }
    return code;
}

RESULT64 CUIPublic::UndeployTask(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t hostCount, bool removeImages)
{
    if (!m_task) {
        return UIPUBLIC_E_UNDEPLOY;
    }
    const CUsageStopwatch stopwatch;
    const RESULT64 code = m_task->UnDeploy(taskId, hosts, hostCount, removeImages);
    const uint64_t elapsed = stopwatch.ElapsedMs();

    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_UNDEPLOY_TASK);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(code));
    usage.SetText(USAGE_KEY_DETAIL,
                  removeImages ? QStringLiteral("Delete image") : QStringLiteral("No delete image"));
    usage.SetValue(USAGE_KEY_ELAPSED, elapsed);
    usage.SetValue(USAGE_KEY_RESULT, code);
    usage.Commit();
    return code;
}

void CUIPublic::WriteDeployLog(const QStringList& notReadyHostIds, const QString& taskId)
{
    // Through the log proxy: the record is stored by the service, never in this process.
    CTaskOpLog record(LOG_OP_DEPLOY_TASK, 0, m_msgCenter.Get(), HVK_LOG_PROXY_MODULE);
    JsonSetString(record[u"taskid"], MakeId(taskId).id);
    _tagHVK_TASK_STATUS status{};
    if (ResultKind(GetTaskStatusOnPc(taskId, QString(), &status)) == 0) {
        JsonSetString(record[u"taskname"], FieldText(status.szTaskName).toStdU16String());
    }
    record.SetResult(UIPUBLIC_E_DEPLOY_LOG);
    int index = 0;
    for (const QString& hostId : notReadyHostIds) {
        CJsonRef entry = record[u"deploypclist"][index++];
        JsonSetString(entry[u"pcname"], GetHostName(hostId).left(128).toStdU16String());
        JsonSetInt64(entry[u"result"], static_cast<int64_t>(UIPUBLIC_E_HOST_NOT_READY));
    }
    JsonSetUInt(record[u"result"], OPLOG_RESULT_PARTIAL);
}
