// Reading the whole operation log into the entry cache, in pages of 100.
#pragma once

#include "IHVKLog.h"
#include "LogSearchRules.h"

#include <QStringList>

#include <vector>

constexpr uint32_t LOG_FETCH_PAGE = 100;

// Empties the cache, then reads every entry through log (none without one): the first page
// with an all-zero filter, the next pages while the last one was full, then EndGet. A
// failing first page ends it with the cache empty and no further call; a failing later
// page keeps what was read and still ends the enumeration. A page that answers a count
// above its room counts as full and only its room is read. The caller holds the list's
// lock.
void FetchLogEntries(IHVKLog* log, LogEntryCache& cache);

// Where a paged list stands: the id its next page continues below, and whether the last
// page was full (so that more may follow).
struct LogPageCursor {
    uint64_t below = 0;
    bool more = false;
};

// One page of pageSize entries through IHVKLog::QueryLogs for the query text (a search's
// parts, LogQueryText) below cursor.below; the entries are added to the cache and their ids
// appended to arrived (when given), and the cursor moves past them. A failure
// (LOG_KIND_NOT_SERVED from an older service) leaves cache and cursor as they were.
RESULT64 FetchLogPage(IHVKLog* log, const QStringList& parts, int64_t utcOffset, LogPageCursor& cursor,
                      LogEntryCache& cache, std::vector<uint64_t>* arrived, uint32_t pageSize = LOG_FETCH_PAGE);
