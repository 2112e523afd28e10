// The task interface the console's window tests put in place of the plug-in: the task list,
// the tasks of each computer with their documents, and the calls that enable, deploy and
// undeploy them, recorded.
#pragma once

#include <QMap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/IHVKTask.h"

namespace uifakes {

_tagHVK_TASK_STATUS TaskOnPc(const QString& taskId, const QString& hostId, const QString& name, uint32_t status,
                             uint32_t lastResult, uint32_t flags = 0);

class FakeTask : public IHVKTask {
public:
    // Everything below is read and written under lock by the fake.
    std::mutex lock;
    // Tasks in the order GetFirstTasks / GetNextTasks give them, as many a page as asked for;
    // taskPages counts those calls.
    std::vector<_tagHVK_TASK_BASE> tasks;
    std::atomic<int> taskPages{0};
    void SetTasks(const std::vector<std::pair<QString, QString>>& idsAndNames);
    static _tagHVK_TASK_BASE Task(const QString& id, const QString& name);
    // The tasks of each computer, in order.
    QMap<QString, std::vector<_tagHVK_TASK_STATUS>> tasksOnPc;
    // The documents of the tasks (UTF-16 JSON text).
    QMap<QString, QString> details;
    // Results of the operations by computer id (UnDeploy, EnableTask).
    QMap<QString, RESULT64> failures;
    std::vector<std::string> Calls();
    void ClearCalls();
    // Texts of the detail buffers handed out, to check that the reader wiped them.
    std::vector<std::pair<uint8_t*, uint32_t>> detailBuffers;

    RESULT64 OnCall(uint64_t, uint32_t, uint32_t, const char16_t*, uint32_t, char16_t*, uint32_t*) override
    {
        return Unused();
    }
    RESULT64 CreateTask(const uint8_t*, uint32_t, const NETHOSTID*, uint32_t) override { return Unused(); }
    RESULT64 UpdateTask(const uint8_t*, uint32_t, uint64_t) override { return Unused(); }
    RESULT64 RemoveTask(NETHOSTID, bool) override { return Unused(); }
    RESULT64 GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* count, uint64_t* handle) override;
    RESULT64 GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* pTasks, uint32_t* count) override;
    RESULT64 EndGetTask(uint64_t) override { return 0; }
    // A task of the list, else one of a computer's.
    RESULT64 GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo) override;
    RESULT64 GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* pu32BytesOfBuffer) override;
    RESULT64 CheckTaskName(const char16_t*, const char16_t*, const char16_t*) override { return Unused(); }
    // Recorded as "ExcuteTask <task> <computer>,<computer>...".
    RESULT64 ExcuteTask(NETHOSTID taskID, uint32_t mode, const NETHOSTID* pcs, uint32_t count) override;
    RESULT64 EnableTask(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count, bool enable) override;
    RESULT64 Deploy(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count) override;
    RESULT64 UnDeploy(const NETHOSTID* taskID, const NETHOSTID* pcs, uint32_t count, bool removeImages) override;
    RESULT64 GetFisrtTasksOnPC(const _tagTaskStausFilter* filter, _tagHVK_TASK_STATUS* pTasks, uint32_t* count,
                               uint64_t* handle) override;
    RESULT64 GetNextTasksOnPC(uint64_t handle, _tagHVK_TASK_STATUS* pTasks, uint32_t* count) override;
    // Calls of the state enumeration (GetFisrtTasksOnPC and GetNextTasksOnPC) and the records
    // they handed out.
    std::atomic<int> statePages{0};
    std::atomic<long long> statesHanded{0};
    // When set, the call of the state enumeration that would be this one (statePages + 1) fails
    // with failCallCode, once (then it is cleared).
    int failStatePage = 0;
    RESULT64 EndGetTasksOnPC(uint64_t handle) override;
    RESULT64 CheckUpdates(NETHOSTID, const _tagTaskCheckInfo*, uint32_t) override { return Unused(); }
    RESULT64 NotifyStatusChanged(const _tagHVK_TASK_STATUS*) override { return Unused(); }
    // All the deployments of the listed computers; room as the service counts it.
    RESULT64 GetTasksOnPCs(const NETHOSTID* pcs, uint32_t count, _tagHVK_TASK_STATUS* pTasks,
                           uint32_t* taskCount) override;
    // A GetTasksOnPCs call that lists this computer fails with failCallCode, once (then it is
    // cleared).
    QString failCallListing;
    RESULT64 failCallCode = MakeResult(0x7fa, KIND_FAILED);
    // When n > 0, every GetTasksOnPCs call waits until n calls are inside at once (or ten
    // seconds went by); mostCallsAtOnce is the most that were.
    int holdUntilCallsAtOnce = 0;
    int mostCallsAtOnce = 0;
    // A number that follows tasksOnPc and statesVersion; a failure when versionFails.
    RESULT64 GetTaskStatesVersion(uint64_t* version) override;
    uint64_t statesVersion = 1;
    bool versionFails = false;

    static RESULT64 Unused() { return MakeResult(0x7f8, KIND_FAILED); }

private:
    std::vector<std::string> m_calls;
    int m_callsInside = 0;
    std::condition_variable m_callsMoved;
    uint64_t m_nextHandle = 0;
    std::map<uint64_t, size_t> m_listed;  // positions in tasks
    std::map<uint64_t, std::pair<std::vector<_tagHVK_TASK_STATUS>, size_t>> m_open;
};

}  // namespace uifakes
