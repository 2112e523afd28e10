/*
 * Splits the computers into calls of at most 500, lets the calling thread and up to three helpers
 * draw call numbers from one shared counter, and sorts the outcome into three answers. Each call
 * writes only to its own slot of the results and of perCall, so the slots need no lock; a shared
 * failure flag keeps calls not yet started from going out. The outcome is judged once the helpers
 * are joined.
 */
#include "TaskStatesRead.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "PageServices.h"
#include "WriteLog.h"
#include "facelib/Util.h"

namespace {

// One call: the computers ids[first, end) and what the service answered for them.
RESULT64 ReadCall(IHVKTask* task, const std::vector<QString>& ids, size_t first, size_t end,
                  std::vector<_tagHVK_TASK_STATUS>& records)
{
    std::vector<NETHOSTID> pcs(end - first, NETHOSTID{});
    for (size_t i = first; i < end; ++i)
        CopyToHostId(ids[i], &pcs[i - first]);
    records.assign(static_cast<size_t>(kStatesPcsPerCall), _tagHVK_TASK_STATUS{});
    uint32_t count = static_cast<uint32_t>(records.size());
    RESULT64 result = task->GetTasksOnPCs(pcs.data(), static_cast<uint32_t>(pcs.size()), records.data(), &count);
    // Asks again only when the service names a larger size within the limit. There is one retry:
    // if the list outgrows the new room as well, the error stays in result.
    if (ResultKind(result) == KIND_BUFFER_TOO_SMALL && count > records.size() && count <= kMaxStatesPerCall) {
        // The room the answer needs, for a second call.
        records.resize(count);
        result = task->GetTasksOnPCs(pcs.data(), static_cast<uint32_t>(pcs.size()), records.data(), &count);
    }
    // A failed call leaves no records, and count is capped at the room that was given.
    records.resize(result == 0 ? std::min<size_t>(count, records.size()) : 0);
    return result;
}

}  // namespace

bool TaskCallNotServed(RESULT64 result)
{
    return result == kTaskCallUnknown || ResultKind(result) == KIND_MC_NO_HANDLER;
}

StatesRead ReadTaskStatesInCalls(IHVKTask* task, const std::vector<QString>& ids,
                                 std::vector<std::vector<_tagHVK_TASK_STATUS>>& perCall)
{
    // Rounds up: 1200 computers give (1200 + 499) / 500 = 3 calls, the last one for 200 computers.
    const size_t calls = (ids.size() + kStatesPcsPerCall - 1) / kStatesPcsPerCall;
    perCall.assign(calls, {});
    if (calls == 0)
        return StatesRead::Whole;
    std::vector<RESULT64> results(calls, 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto run = [&] {
        for (size_t call = next++; call < calls; call = next++) {
            // The first call always goes out: its answer tells a service without the call.
            if ((call != 0 && failed.load()) || Util::IsExitExe()) {
                // A skipped call must carry an error: its slot started as 0, which would count as
                // answered.
                results[call] = MakeResult(__LINE__, KIND_FAILED);
                failed = true;
                continue;
            }
            const size_t first = call * kStatesPcsPerCall;
            try {
                results[call] = ReadCall(task, ids, first, std::min(ids.size(), first + kStatesPcsPerCall),
                                         perCall[call]);
            } catch (...) {
                // No room for the call's records: it counts as failed, on whichever thread.
                results[call] = MakeResult(__LINE__, KIND_FAILED);
            }
            if (results[call] != 0)
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    const size_t helpersWanted = std::min<size_t>(calls, kStatesCallsAtOnce) - 1;
    for (size_t i = 0; i < helpersWanted; ++i) {
        try {
            helpers.emplace_back(run);
        } catch (...) {
            break;  // no thread: the calling thread makes the calls left
        }
    }
    run();
    // run refers to this function's locals, and results is read below without a lock, so the
    // helpers have to end first.
    for (std::thread& helper : helpers)
        helper.join();
    // Comes before the general scan, which would report this same nonzero code as Partial.
    if (TaskCallNotServed(results[0])) {
        WriteLog(u"task states: the service does not serve the batched call (err = 0x%I64x); "
                 u"each of %u computers is asked alone\n",
                 static_cast<unsigned long long>(results[0]), static_cast<uint32_t>(ids.size()));
        return StatesRead::NotServed;
    }
    for (const RESULT64 result : results) {
        if (result != 0) {
            WriteLog(u"task states: not read (err = 0x%I64x); the rows keep theirs until the next refresh\n",
                     static_cast<unsigned long long>(result));
            return StatesRead::Partial;
        }
    }
    return StatesRead::Whole;
}
