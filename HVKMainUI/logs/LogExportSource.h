// The export of a list that has not shown every page yet: every entry its search selects,
// read page by page from the log service on the export's worker (the list's own tree is
// left as it is), put in the order the list sorts its rows by, and written with each
// entry's detail.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <vector>

#include "IHVKLog.h"
#include "LogExport.h"
#include "LogTextServices.h"

// How the list orders its rows: by the text of one column, as its tree compares them.
struct LogExportOrder {
    bool sorted = false;
    int column = 0;
    bool descending = false;
};

// What the list selects and how it shows it.
struct LogExportQuery {
    QStringList parts;      // the search's parts (SplitLogSearchText)
    int64_t utcOffset = 0;  // the console's, for times in the search
    LogExportOrder order;
    // Entries a page: far fewer calls than the list's pages of 100, each reply still small.
    uint32_t pageSize = 1000;
    // Rows whose details one call answers (at most LOG_DETAILS_MAX_IDS).
    uint32_t detailBlock = 500;
};

// Every entry the parts select, newest first: the pages of IHVKLog::QueryLogs one after
// another, or, from a service that does not serve it, the whole log kept by the parts as
// the list keeps it. A set cancel stops the walk (and answers 0 with out incomplete). A failing page ends the walk with its result.
RESULT64 CollectLogEntries(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services,
                           const std::atomic<bool>& cancel, std::vector<_tagHVK_LOG_ITEM>& out);

// The positions of the entries in the list's order: a stable sort of their cell texts of
// the column (case-sensitive, as the tree compares them), so that equal texts stay newest
// first; the given order when the list does not sort.
std::vector<int> LogExportPositions(const std::vector<_tagHVK_LOG_ITEM>& entries, const LogExportOrder& order,
                                    const LogTextServices& services);

// Collects, orders and writes the header and every entry with its detail (read through
// log, a block of entries a call; one call per entry from a service that does not serve
// that). A cancel or a failing page leaves no file.
LogExportOutcome ExportLogEntries(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services,
                                  int32_t mode, const QString& path, LogExportProgress& progress);
