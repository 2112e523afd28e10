// The statement of one QueryLogs page: the query (interfaces/LogQuery.h) becomes a fixed
// statement text with a "?" for every value; the search texts travel only as bound values,
// in LIKE patterns whose wildcards are escaped.
#pragma once

#include <cstdint>
#include <string>

#include "Json.h"
#include "interfaces/IHvkDB.h"

// The columns a page reads, in the order of the log entry's fields that OnPageRow fills.
extern const char16_t kLogPageColumns[];

// False for a query that is not an object of the documented form (or names too much).
bool BuildLogQuerySql(const JsonValue& query, uint32_t capacity, std::u16string& sql, DbValues& values);

// Appends to sql " and (...)" for every part of the query's search, its values to values.
// False for a search that is not of the documented form.
bool BuildLogSearchTerms(const JsonValue& query, std::u16string& sql, DbValues& values);

// text with every '\', '%' and '_' escaped by '\', between two '%'.
std::u16string LogLikePattern(const std::u16string& text);
