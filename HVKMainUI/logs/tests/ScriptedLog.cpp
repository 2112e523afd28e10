#include "ScriptedLog.h"

#include <algorithm>
#include <cstring>

_tagHVK_LOG_ITEM MakeEntry(uint64_t id, uint32_t operate, uint32_t source, uint32_t result, const std::u16string& task,
                           const std::u16string& computer, uint32_t mode, uint64_t start, uint64_t end)
{
    _tagHVK_LOG_ITEM item;
    std::memset(&item, 0, sizeof item);
    item.u64LogId = id;
    item.u32Operate = operate;
    item.u32Source = source;
    item.u32Result = result;
    std::memcpy(item.szTaskName, task.data(), std::min<size_t>(task.size(), 80) * 2);
    std::memcpy(item.szComputerName, computer.data(), std::min<size_t>(computer.size(), 80) * 2);
    item.u32BackupMode = mode;
    item.u64StartTime = start;
    item.u64EndTime = end;
    return item;
}

uint32_t ScriptedLog::Page(_tagHVK_LOG_ITEM* logs, uint32_t room)
{
    uint32_t n = 0;
    while (n < room && m_next < entries.size()) {
        logs[n++] = entries[m_next++];
    }
    return n;
}

RESULT64 ScriptedLog::GetFirstLogs(uint64_t* handle, _tagHVK_LOG_ITEM* logs, uint32_t* counts,
                                   const _tagHVK_LOG_FILTER* filter)
{
    calls.push_back("first " + std::to_string(*counts));
    static const _tagHVK_LOG_FILTER zero{};
    firstFilterAllZero = filter && std::memcmp(filter, &zero, sizeof zero) == 0;
    if (firstResult != 0) {
        return firstResult;
    }
    m_next = 0;
    m_nextCalls = 0;
    *handle = 7;
    const uint32_t n = Page(logs, *counts);
    *counts = firstAnswerCount ? firstAnswerCount : n;
    return 0;
}

RESULT64 ScriptedLog::GetNextLogs(uint64_t handle, _tagHVK_LOG_ITEM* logs, uint32_t* counts)
{
    calls.push_back("next " + std::to_string(*counts));
    if (handle != 7 || m_nextCalls++ == failingNext) {
        return MakeResult(1, KIND_FAILED);
    }
    *counts = Page(logs, *counts);
    return 0;
}

RESULT64 ScriptedLog::EndGet(uint64_t handle)
{
    calls.push_back("end");
    return handle == 7 ? 0 : MakeResult(2, KIND_BAD_ARGUMENT);
}

RESULT64 ScriptedLog::GetLogDetail(uint64_t id, void* buffer, uint32_t* length)
{
    calls.push_back("detail " + std::to_string(id) + " " + std::to_string(*length));
    if (onDetail) {
        onDetail(id);
    }
    if (detailResult != 0) {
        return detailResult;
    }
    auto it = details.find(id);
    if (it == details.end()) {
        return MakeResult(3, KIND_NOT_ONE_ROW);
    }
    const uint32_t needed = static_cast<uint32_t>((it->second.size() + 1) * 2);
    if (*length < needed) {
        *length = needed;
        return MakeResult(4, KIND_BUFFER_TOO_SMALL);
    }
    std::memcpy(buffer, it->second.c_str(), needed);
    *length = detailLengthAnswer ? detailLengthAnswer : needed;
    return 0;
}

RESULT64 ScriptedLog::RemoveLogs(const _tagHVK_LOG_FILTER* filter)
{
    removalFilters.push_back(*filter);
    const uint64_t id = filter->u64LogId;
    calls.push_back("remove " + std::to_string(id));
    if (failingRemovals.count(id)) {
        return MakeResult(0x777, KIND_FAILED);
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const _tagHVK_LOG_ITEM& entry) { return entry.u64LogId == id; }),
                  entries.end());
    return 0;
}
