// Reading the whole operation log into the entry cache, in pages of 100.
#pragma once

#include "IHVKLog.h"
#include "LogSearchRules.h"

constexpr uint32_t LOG_FETCH_PAGE = 100;

// Empties the cache, then reads every entry through log (none without one): the first page
// with an all-zero filter, the next pages while the last one was full, then EndGet. A
// failing first page ends it with the cache empty and no further call; a failing later
// page keeps what was read and still ends the enumeration. A page that answers a count
// above its room counts as full and only its room is read. The caller holds the list's
// lock.
void FetchLogEntries(IHVKLog* log, LogEntryCache& cache);
