// Reading the whole operation log into the entry cache, in pages of 100.
#pragma once

#include "IHVKLog.h"
#include "LogQueryText.h"
#include "LogSearchRules.h"

#include <QStringList>

#include <vector>

constexpr uint32_t LOG_FETCH_PAGE = 100;

// A far end that came back from the newest end (a service that reads only from there): the
// list then walks toward the far end a page at a time, as before. Never shown.
constexpr RESULT64 LOG_E_FAR_END_NOT_SERVED = 0x3C0003;
// An ordered first page from a service that pages only by id (it selects nothing for the
// order's query while the log holds entries): the list then sorts what it read, as before.
// Never shown.
constexpr RESULT64 LOG_E_ORDER_NOT_SERVED = 0x3D0003;

// Empties the cache, then reads every entry through log (none without one): the first page
// with an all-zero filter, the next pages while the last one was full, then EndGet. A
// failing first page ends it with the cache empty and no further call; a failing later
// page keeps what was read and still ends the enumeration. A page that answers a count
// above its room counts as full and only its room is read. The caller holds the list's
// lock.
void FetchLogEntries(IHVKLog* log, LogEntryCache& cache);

// Where a paged list stands. It holds the newest entries down to the head's lowest id and,
// once the user jumped to the far end, the oldest entries up to the tail's highest id;
// entries not read yet lie between the two (below the head while there is no tail).
// In an order of the service, the head ends at its last entry and the tail begins at its
// first, each with its key in the order.
struct LogPageCursor {
    uint64_t below = 0;  // the head's lowest id (0: no page yet); ordered: its last entry
    uint64_t above = 0;  // the tail's highest id (with tail); ordered: its first entry
    QString belowKey, aboveKey;  // ordered: the keys of those entries
    bool tail = false;   // the far end was read
    bool more = false;   // entries not read yet may lie below the head
};

// The pages of a paged list: the newest (a new search), the next older one below the head,
// the far end (the oldest entries, below the head), the next newer one above the tail.
enum class LogPageKind { Newest, Older, FarEnd, Newer };

// One page of pageSize entries through IHVKLog::QueryLogs for the query text (a
// search's parts, LogQueryText), by id or in the given order (its far end is then the end
// of that order); Older, FarEnd and Newer only while cursor.more. The
// entries are added to the cache, the ids of those it did not hold yet appended to arrived
// (when given), and the cursor moves past them; a short page closes the gap. A failure
// (LOG_KIND_NOT_SERVED from an older service; LOG_E_FAR_END_NOT_SERVED when a far end comes
// back newest first, as from a service that reads only from the newest end;
// LOG_E_ORDER_NOT_SERVED for an order the service does not know) leaves cache and cursor
// as they were.
RESULT64 FetchLogPage(IHVKLog* log, const QStringList& parts, int64_t utcOffset, LogPageKind kind,
                      LogPageCursor& cursor, LogEntryCache& cache, std::vector<uint64_t>* arrived,
                      uint32_t pageSize = LOG_FETCH_PAGE, const LogPageOrder& order = LogPageOrder());
