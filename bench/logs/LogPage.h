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

// The current row of a statement of the service's page columns (id, operate, operator,
// err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id, task_id, task_name,
// host_name, total_size) into a cleared record, its texts copied as the service copies them:
// ASCII unit by unit, only a text with other characters decoded.
void ReadLogRow(sqlite3_stmt* row, _tagHVK_LOG_ITEM& item);

// One page of the prepared statement after the cursor, copied into records as the service
// fills a page; the number of records.
uint32_t StatementPage(sqlite3_stmt* page, int64_t after, _tagHVK_LOG_ITEM* items);

}  // namespace logsbench
