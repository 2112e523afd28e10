// The Logs page's own reads of a large log (IHVKLog::QueryLogs, as the page sends it: its
// first page, the far end, and searches), each beside its floor: the statement the log
// service builds for that query, run directly on the same database file with the rows copied
// as the service copies them.
#pragma once

#include <sqlite3.h>

#include <QStringList>

#include "LogQueryText.h"

#include <cstdint>
#include <string>
#include <vector>

class IHVKLog;

namespace logsbench {

struct QueryTimes {
    std::vector<double> proxy;      // QueryLogs through the proxy, as the page reads it, ms
    std::vector<double> statement;  // the service's statement for the same query on db, ms
    uint32_t rows = 0;              // entries on the page
    uint64_t lowest = 0;            // the lowest id on the page (0: none)
    std::string failure;            // not empty: what went wrong
};

// One page of the Logs page's query for the search's parts (UTC offset 0), its newest page
// or its far end, through log and as the service's statement on db; the two alternate which
// goes first, rounds times each.
// In an order of a column (order.on), there is no statement of its own to compare with:
// statement stays empty.
QueryTimes TimeQuery(IHVKLog* log, sqlite3* db, const QStringList& parts, bool farEnd, int rounds,
                     const LogPageOrder& order = LogPageOrder());

// Prints one line a case (through the proxy; the floor, alone and with roundTripMs, the
// transport of a call whose reply has a page's room; the ratio to the latter; the rows the
// statement passed over) and, for a search, the part of its floor that the bare walk over
// those rows takes; the exit status (0, or 1 with the reason on standard error).
int CompareQueries(IHVKLog* log, const std::string& database, int rounds, double roundTripMs);

// Every page of "Weekly archive" as an export reads them (pages of 1,000), in the usual order
// and sorted by name, each with the file out of the page cache and then in it; prints the
// times; the exit status (0, or 1 with the reason on standard error).
int WalkExports(IHVKLog* log, const std::string& database);

}  // namespace logsbench
