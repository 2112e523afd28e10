/*
 * Answers the task interface from tables in memory that a test fills, and keeps a text line for
 * many of the calls so that the test can compare them. Both enumerations work alike: the first
 * call makes a handle, then fetches its page through the method that serves the later pages. The
 * task list keeps just a position per handle, while the enumeration of the computers' tasks keeps
 * its own copy of the matches. Planted failures come back as result codes. The methods that touch
 * the tables take one non-recursive mutex, so a test holding it must not call them.
 */
#include "FakeTask.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "TextBuffers.h"

namespace uifakes {

_tagHVK_TASK_STATUS TaskOnPc(const QString& taskId, const QString& hostId, const QString& name, uint32_t status,
                             uint32_t lastResult, uint32_t flags)
{
    _tagHVK_TASK_STATUS record;
    // Fields not set below read as 0. GetTaskStatesVersion hashes the raw bytes of these records,
    // so leftover bytes would change its number.
    std::memset(&record, 0, sizeof record);
    CopyToField(record.TaskID.id, taskId);
    CopyToField(record.PCID.id, hostId);
    CopyToField(record.szTaskName, name);
    record.u32Status = status;
    record.u32LastResult = lastResult;
    record.u32Flags = flags;
    return record;
}

_tagHVK_TASK_BASE FakeTask::Task(const QString& id, const QString& name)
{
    _tagHVK_TASK_BASE task;
    std::memset(&task, 0, sizeof task);
    CopyToField(task.TaskID, id);
    CopyToField(task.szTaskName, name);
    return task;
}

void FakeTask::SetTasks(const std::vector<std::pair<QString, QString>>& idsAndNames)
{
    std::lock_guard<std::mutex> guard(lock);
    // Positions in m_listed are not reset: an enumeration under way goes on at its old index in
    // the new list.
    tasks.clear();
    for (const auto& [id, name] : idsAndNames) {
        tasks.push_back(Task(id, name));
    }
}


std::vector<std::string> FakeTask::Calls()
{
    // Returns a copy, which the caller can walk without the lock while other threads still record
    // calls.
    std::lock_guard<std::mutex> guard(lock);
    return m_calls;
}

void FakeTask::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    m_calls.clear();
}

RESULT64 FakeTask::GetFirstTasks(_tagHVK_TASK_BASE* pTasks, uint32_t* count, uint64_t* handle)
{
    {
        // The lock must end with this block, because GetNextTasks takes the same mutex. Handles
        // start at 1 and share their counter with GetFisrtTasksOnPC, so the two never give out the
        // same number.
        std::lock_guard<std::mutex> guard(lock);
        *handle = ++m_nextHandle;
        m_listed[*handle] = 0;
    }
    return GetNextTasks(*handle, pTasks, count);
}

RESULT64 FakeTask::GetNextTasks(uint64_t handle, _tagHVK_TASK_BASE* pTasks, uint32_t* count)
{
    std::lock_guard<std::mutex> guard(lock);
    ++taskPages;
    // A reference, so the loop moves the stored position itself. A handle not seen before gets an
    // entry at position 0.
    size_t& position = m_listed[handle];
    uint32_t written = 0;
    // With 5 tasks and room for 2, the pages hold 2, 2 and 1. With 4 tasks the second page is full
    // and returns 0, so it takes a third, empty page to get the end code.
    while (written < *count && position < tasks.size()) {
        pTasks[written++] = tasks[position++];
    }
    // As the service: a short page is the last one, answered with the end code.
    const bool shortPage = written < *count;
    *count = written;
    return shortPage ? MakeResult(0x7f9, KIND_NO_MORE) : 0;
}

RESULT64 FakeTask::GetTaskInfo(NETHOSTID taskID, _tagHVK_TASK_BASE* pTaskInfo)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = FieldText(taskID.id);
    for (const _tagHVK_TASK_BASE& task : tasks) {
        if (FieldText(task.TaskID) == id) {
            *pTaskInfo = task;
            return 0;
        }
    }
    // Not in the list: the first computer's record with this id serves, and the answer carries its
    // id, name and type, with the rest 0.
    for (const auto& list : tasksOnPc) {
        for (const _tagHVK_TASK_STATUS& task : list) {
            if (FieldText(task.TaskID.id) == id) {
                std::memset(pTaskInfo, 0, sizeof *pTaskInfo);
                CopyToField(pTaskInfo->TaskID, id);
                std::memcpy(pTaskInfo->szTaskName, task.szTaskName, sizeof task.szTaskName);
                pTaskInfo->u32Type = task.u32Type;
                return 0;
            }
        }
    }
    return MakeResult(0x7fa, KIND_TASK_NOT_FOUND);
}

RESULT64 FakeTask::GetTaskDetail(NETHOSTID taskID, uint8_t* pTask, uint32_t* bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString id = FieldText(taskID.id);
    // Recorded before the lookup, so size queries and unknown ids leave an entry too.
    m_calls.push_back("GetTaskDetail " + id.toStdString());
    if (!details.contains(id)) {
        return MakeResult(0x7fb, KIND_TASK_NOT_FOUND);
    }
    const QString& text = details[id];
    // Bytes of the UTF-16 text with its terminating zero: a text of 10 units needs 22. A null or
    // short buffer gets this size back and no text.
    const uint32_t needed = static_cast<uint32_t>((text.size() + 1) * 2);
    if (!pTask || *bytes < needed) {
        *bytes = needed;
        return MakeResult(0x7fc, KIND_BUFFER_TOO_SMALL);
    }
    std::memcpy(pTask, text.utf16(), needed);
    *bytes = needed;
    // Keeps the caller's pointer, not a copy of the text, so it can be read only while the
    // caller's buffer still exists.
    detailBuffers.emplace_back(pTask, needed);
    return 0;
}

RESULT64 FakeTask::EnableTask(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count, bool enable)
{
    std::lock_guard<std::mutex> guard(lock);
    RESULT64 result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QString pc = FieldText(pcs[i].id);
        m_calls.push_back(std::string(enable ? "EnableTask " : "DisableTask ") + FieldText(taskID.id).toStdString() +
                          " " + pc.toStdString());
        // A planted failure leaves this computer's records alone, but the loop goes on. If only
        // the first of three computers fails, the other two are still switched and the first one's
        // code is returned.
        if (failures.contains(pc)) {
            result = failures[pc];
            continue;
        }
        for (_tagHVK_TASK_STATUS& task : tasksOnPc[pc]) {
            if (FieldText(task.TaskID.id) == FieldText(taskID.id)) {
                task.u32Flags = enable ? (task.u32Flags & ~TASKFLAG_DISABLED) : (task.u32Flags | TASKFLAG_DISABLED);
            }
        }
    }
    return result;
}

RESULT64 FakeTask::ExcuteTask(NETHOSTID taskID, uint32_t, const NETHOSTID* pcs, uint32_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    // One entry for the whole call, where EnableTask records one per computer. Planted failures
    // are not looked at here.
    std::string call = "ExcuteTask " + FieldText(taskID.id).toStdString();
    for (uint32_t i = 0; i < count; ++i) {
        call += (i == 0 ? " " : ",") + FieldText(pcs[i].id).toStdString();
    }
    m_calls.push_back(call);
    return 0;
}

RESULT64 FakeTask::Deploy(NETHOSTID taskID, const NETHOSTID* pcs, uint32_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    // Gives "Deploy t1 pc1,pc2", or just "Deploy t1" when count is 0. No record is added to
    // tasksOnPc.
    std::string call = "Deploy " + FieldText(taskID.id).toStdString();
    for (uint32_t i = 0; i < count; ++i) {
        call += (i == 0 ? " " : ",") + FieldText(pcs[i].id).toStdString();
    }
    m_calls.push_back(call);
    return 0;
}

RESULT64 FakeTask::UnDeploy(const NETHOSTID* taskID, const NETHOSTID* pcs, uint32_t count, bool removeImages)
{
    std::lock_guard<std::mutex> guard(lock);
    RESULT64 result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QString pc = FieldText(pcs[i].id);
        // A null taskID is written as "*", as in "UnDeploy * pc1 keep". The records in tasksOnPc
        // stay as they are.
        m_calls.push_back("UnDeploy " + (taskID ? FieldText(taskID->id).toStdString() : std::string("*")) + " " +
                          pc.toStdString() + (removeImages ? " images" : " keep"));
        result = failures.contains(pc) ? failures[pc] : 0;
    }
    return result;
}

RESULT64 FakeTask::GetFisrtTasksOnPC(const _tagTaskStausFilter* filter, _tagHVK_TASK_STATUS* pTasks, uint32_t* count,
                                     uint64_t* handle)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // An empty id, or no filter at all, leaves that side unrestricted; when both ids are
        // given, a record must match both.
        const QString pc = filter ? FieldText(filter->PCID.id) : QString();
        const QString task = filter ? FieldText(filter->TaskID.id) : QString();
        m_calls.push_back("GetFisrtTasksOnPC " + pc.toStdString());
        std::vector<_tagHVK_TASK_STATUS> found;
        for (auto it = tasksOnPc.begin(); it != tasksOnPc.end(); ++it) {
            if (!pc.isEmpty() && it.key() != pc) {
                continue;
            }
            for (const _tagHVK_TASK_STATUS& record : it.value()) {
                if (task.isEmpty() || FieldText(record.TaskID.id) == task) {
                    found.push_back(record);
                }
            }
        }
        *handle = ++m_nextHandle;
        // The matches are copied, so later edits of tasksOnPc do not disturb the pages of this
        // handle. An empty result is stored too, otherwise the next call would take the handle for
        // an unknown one.
        m_open[*handle] = {found, 0};
    }
    return GetNextTasksOnPC(*handle, pTasks, count);
}

RESULT64 FakeTask::GetNextTasksOnPC(uint64_t handle, _tagHVK_TASK_STATUS* pTasks, uint32_t* count)
{
    std::lock_guard<std::mutex> guard(lock);
    // The count is at least 1 after the increment, so a failStatePage of 0 never matches. A
    // planted failure also drops the handle: asking again with it gives KIND_FAILED, not the
    // missing page.
    if (++statePages == failStatePage) {
        failStatePage = 0;
        m_open.erase(handle);
        *count = 0;
        return failCallCode;
    }
    auto it = m_open.find(handle);
    if (it == m_open.end()) {
        *count = 0;
        return MakeResult(0x7fd, KIND_FAILED);
    }
    uint32_t written = 0;
    auto& [list, position] = it->second;
    while (written < *count && position < list.size()) {
        pTasks[written++] = list[position++];
    }
    const bool shortPage = written < *count;
    *count = written;
    statesHanded += written;
    return shortPage ? MakeResult(0x7fe, KIND_NO_MORE) : 0;
}

RESULT64 FakeTask::GetTasksOnPCs(const NETHOSTID* pcs, uint32_t count, _tagHVK_TASK_STATUS* pTasks,
                                 uint32_t* taskCount)
{
    std::unique_lock<std::mutex> guard(lock);
    m_calls.push_back("GetTasksOnPCs " + std::to_string(count));
    ++m_callsInside;
    // A high-water mark that is not lowered here. Once it has reached holdUntilCallsAtOnce, later
    // calls pass without waiting.
    mostCallsAtOnce = std::max(mostCallsAtOnce, m_callsInside);
    m_callsMoved.notify_all();
    if (holdUntilCallsAtOnce > 0) {
        // Waiting releases the lock, which is what lets other calls come inside. With a hold of 3,
        // two calls sleep here until the third raises the mark to 3 and wakes them.
        m_callsMoved.wait_for(guard, std::chrono::seconds(10),
                              [this] { return mostCallsAtOnce >= holdUntilCallsAtOnce; });
    }
    --m_callsInside;
    for (uint32_t i = 0; i < count && !failCallListing.isEmpty(); ++i) {
        if (FieldText(pcs[i].id) == failCallListing) {
            failCallListing.clear();
            return failCallCode;
        }
    }
    std::vector<_tagHVK_TASK_STATUS> found;
    for (uint32_t i = 0; i < count; ++i) {
        // A constant lookup, so asking for an unknown computer adds no empty entry, which would
        // change the number GetTaskStatesVersion computes.
        const auto it = tasksOnPc.constFind(FieldText(pcs[i].id));
        if (it != tasksOnPc.constEnd()) {
            found.insert(found.end(), it.value().begin(), it.value().end());
        }
    }
    // Too little room copies nothing and reports the full number of records, so the caller can
    // come back with a larger array.
    if (found.size() > *taskCount) {
        *taskCount = static_cast<uint32_t>(found.size());
        return MakeResult(0x7fc, KIND_BUFFER_TOO_SMALL);
    }
    std::copy(found.begin(), found.end(), pTasks);
    *taskCount = static_cast<uint32_t>(found.size());
    return 0;
}

RESULT64 FakeTask::GetTaskStatesVersion(uint64_t* version)
{
    std::lock_guard<std::mutex> guard(lock);
    m_calls.push_back("GetTaskStatesVersion");
    // As the service's: it moves whenever a deployment changes (here: the tests' edits).
    uint64_t content = 0;
    for (auto it = tasksOnPc.cbegin(); it != tasksOnPc.cend(); ++it) {
        content = content * 31 + qHash(it.key());
        // Hashing the record bytes lets a test edit tasksOnPc directly and still see the number
        // move, without touching statesVersion.
        content = content * 31 + qHashBits(it.value().data(), it.value().size() * sizeof(_tagHVK_TASK_STATUS));
    }
    *version = statesVersion + content;
    return versionFails ? MakeResult(0x7fb, KIND_FAILED) : 0;
}

RESULT64 FakeTask::EndGetTasksOnPC(uint64_t handle)
{
    std::lock_guard<std::mutex> guard(lock);
    // Erasing an unknown handle does nothing, so closing one that a planted failure already
    // dropped still returns 0.
    m_open.erase(handle);
    return 0;
}

}  // namespace uifakes
