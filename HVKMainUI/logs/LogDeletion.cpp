/*
 * Deletes log entries by id, recording each outcome separately so that a partial failure can be
 * shown accurately.
 */
#include "LogDeletion.h"

LogDeletion DeleteLogEntries(IHVKLog* log, const std::vector<uint64_t>& ids)
{
    LogDeletion outcome;
    outcome.removed.assign(ids.size(), false);
    if (!log) {
        return outcome;
    }
    // From here an empty id list counts as success.
    outcome.result = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        _tagHVK_LOG_FILTER filter{};
        filter.u32Flags = HVK_LOG_FILTER_BY_ID;
        filter.u64LogId = ids[i];
        const RESULT64 r = log->RemoveLogs(&filter);
        if (ResultKind(r) == 0) {
            outcome.removed[i] = true;
        } else if (outcome.result == 0) {
            outcome.result = r;
        }
    }
    return outcome;
}
