// The statement of one QueryLogs page: the query (interfaces/LogQuery.h) becomes a fixed
// statement text with a "?" for every value; the search texts travel only as bound values,
// in LIKE patterns whose wildcards are escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Json.h"
#include "interfaces/IHvkDB.h"

// The columns a page reads, in the order of the log entry's fields that OnPageRow fills.
extern const char16_t kLogPageColumns[];

// False for a query that is not an object of the documented form (or names too much).
bool BuildLogQuerySql(const JsonValue& query, uint32_t capacity, std::u16string& sql, DbValues& values);

// The ids a page lies between ("below" 0 as the highest id) and the end it is read from.
struct LogIdBounds {
    long long below = 0;
    long long above = 0;
    bool oldestFirst = false;
};
bool ReadLogIdBounds(const JsonValue& query, LogIdBounds& bounds);

// One step of a page's look at its range: the next `rows` entries between the bounds in
// their direction, matches or not, each with whether the query's search holds it as a last
// column (after kLogPageColumns'), so that each entry is tested once. False for a search that
// is not of the documented form.
bool BuildLogStepSql(const JsonValue& query, const LogIdBounds& bounds, uint32_t rows, std::u16string& sql,
                     DbValues& values);

// Appends to sql " and (...)" for every part of the query's search, its values to values.
// False for a search that is not of the documented form.
bool BuildLogSearchTerms(const JsonValue& query, std::u16string& sql, DbValues& values);

// The names a search text is looked for in: the computer names of the entries a computer
// reported, and the task names.
enum class LogSearchName { None, Computer, Task };

// One read of an index: "select id from log indexed by ... where ..." (a statement that reads
// it begins with LogNameWalks()), with its values. An arm that selects the entries of the
// names holding the text also gives its condition alone and "select n from ..." of those
// names (the same values).
struct LogSearchArm {
    std::u16string sql;
    DbValues values;
    LogSearchName name = LogSearchName::None;
    std::u16string cond;
    std::u16string names;
};

// One part of a search that is not empty: " and (...)" as BuildLogSearchTerms appends it,
// and the same entries as the union of reads of the log's indexes (none when a member is
// matched against a written time, which no index holds).
struct LogSearchPart {
    std::u16string filter;
    DbValues filterValues;
    bool indexed = true;
    std::vector<LogSearchArm> arms;
};

// The query's parts that select something; false for a search that is not of the documented
// form.
bool ReadLogSearchParts(const JsonValue& query, std::vector<LogSearchPart>& parts);

// "with recursive log_hosts(h) as (...), log_tasks(t) as (...) ": every computer name of an
// entry a computer reported, and every task name, each found with one seek of its index (a
// site has far fewer names than entries), then a NULL; the arms look for the text among
// them. Each walk stops after LOG_MAX_NAMES + 2 rows: it is whole while it holds at most
// LOG_MAX_NAMES names.
constexpr uint32_t LOG_MAX_NAMES = 20000;
std::u16string LogNameWalks();

// text with every '\', '%' and '_' escaped by '\', between two '%'.
std::u16string LogLikePattern(const std::u16string& text);
