// The log service's page statement, run directly on a database file: the bare cost of a
// page, without the service and the transport.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "interfaces/IHVKLog.h"

namespace logsbench {

constexpr uint32_t kLogPage = 100;

// The statement as the service runs it for a console (bind the cursor and the page size).
extern const char kLogPageStatement[];

// One page of the prepared statement after the cursor, copied into records as the service
// fills a page; the number of records.
uint32_t StatementPage(sqlite3_stmt* page, int64_t after, _tagHVK_LOG_ITEM* items);

}  // namespace logsbench
