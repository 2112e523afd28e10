// A QueryLogs page in the order of one column of the console's list ("order" of
// interfaces/LogQuery.h), read from either end of that order and between two entries. The
// order is served by indexes on the columns' keys: every code of a code column (and every
// text a key can take) is one indexed stretch, read in id order, and the stretches are
// merged by their keys; a text or time column is one stretch read by its index. So a page
// costs a few index seeks wherever it lies in the order. A searched page looks for a text
// that many entries hold in those stretches first, and otherwise sorts the matches of the
// search (read by the indexes when they are few: LogSearchPlan.h). In the order of the task
// or computer names, the entries of the names that hold the text are read in that order by
// the column's index, and only the search's few other matches are sorted.
#pragma once

#include <cstdint>

#include "IHVKLog.h"
#include "Json.h"
#include "LogSearchPlan.h"
#include "interfaces/IHvkDB.h"

// Whether the query names an order of its own.
bool LogQueryHasOrder(const JsonValue& query);

// Reads up to capacity entries of the ordered query into items; *read gets their number;
// cost (when given) gets the entries of the column's stretches that a searched page tested.
// LOG_ORDER_E_QUERY for a query that is not of the documented form (nothing read), a
// database failure with its own code.
constexpr RESULT64 LOG_ORDER_E_QUERY = 0x470002;
RESULT64 ReadOrderedLogPage(IHvkDB* db, const JsonValue& query, _tagHVK_LOG_ITEM* items, uint32_t capacity,
                            uint32_t* read, LogPageCost* cost = nullptr);

// Makes the indexes the ordered pages read by, where they are missing (a database of an
// older service gets them once, at its first open by this one).
RESULT64 MakeLogOrderIndexes(IHvkDB* db);
