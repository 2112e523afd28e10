// The Logs page's own reads of a large log (IHVKLog::QueryLogs, as the page sends it: its
// first page, the far end, and searches), each beside its floor: the statement the log
// service builds for that query, run directly on the same database file with the rows copied
// as the service copies them.
#pragma once

#include <string>

class IHVKLog;

namespace logsbench {

// Prints one line a case (through the proxy; the floor, alone and with roundTripMs, the
// transport of a call whose reply has a page's room; the ratio to the latter; the rows the
// statement passed over) and, for a search, the part of its floor that the bare walk over
// those rows takes; the exit status (0, or 1 with the reason on standard error).
int CompareQueries(IHVKLog* log, const std::string& database, int rounds, double roundTripMs);

}  // namespace logsbench
