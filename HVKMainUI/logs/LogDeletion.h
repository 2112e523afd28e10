// Removing log entries one by one through the log service.
#pragma once

#include <cstdint>
#include <vector>

#include "IHVKLog.h"

constexpr RESULT64 LOGS_E_DELETE_NO_LOG = 0xDE0001;  // no log interface: nothing removed

struct LogDeletion {
    RESULT64 result = LOGS_E_DELETE_NO_LOG;  // 0, or the first removal that failed
    std::vector<bool> removed;               // per id, in the order given
};

// One RemoveLogs call per id (filter: flag 0x100 and the id, every other byte zero); a
// failure does not stop the later removals. Only the rows whose removal succeeded leave
// the list, and the first failure is the one to show.
LogDeletion DeleteLogEntries(IHVKLog* log, const std::vector<uint64_t>& ids);
