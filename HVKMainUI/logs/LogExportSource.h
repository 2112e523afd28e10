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

// Writes the header and every entry the parts select with its detail (read through log, a
// block of entries a call on several threads; one call per entry from a service that does
// not serve that), in the list's order. In the service's own order (the list does not sort)
// the entries are read and written a chunk of about 3,000 at a time as the pages come, so
// that memory holds one chunk whatever the size of the log. A sorted list's order needs
// every entry first: each record then waits in an unnamed temporary file (532 bytes an
// entry, in the temporary folder) while memory holds per entry its place and the index of
// its sort text, each different text once. An older service without paged queries is read
// whole into memory, as its list holds it. A cancel or a failing page leaves no file; a
// temporary file that cannot be written ends the export with LOGS_E_EXPORT_SPILL and the
// system's error.
LogExportOutcome ExportLogEntries(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services,
                                  int32_t mode, const QString& path, LogExportProgress& progress);
