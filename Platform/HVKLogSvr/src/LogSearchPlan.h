// How a searched page finds its entries. A text that many entries hold fills a page from the
// first rows it looks at; a rare one would be looked for in every row of the log. The
// entries of one part of a search can also be read from the indexes (the codes it names,
// the computer and task names that hold its text, its time ranges), which costs what that
// part selects instead of what the log holds: so a page is read from the indexes when its
// rarest part selects few entries, or when a window of rows in the page's order did not
// fill it. A window is looked at in steps that end with the page, so that a walk of every
// page tests each entry about once.
#pragma once

#include <cstdint>
#include <string>

#include "Json.h"
#include "LogPageRow.h"
#include "LogQuerySql.h"
#include "interfaces/IHvkDB.h"

// What reading a page cost, for those who measure it: the entries that the page's windows
// tested the search on (added to looked).
struct LogPageCost {
    uint64_t looked = 0;
};

// A page of the query in id order (BuildLogQuerySql's entries) into page. LOG_SEARCH_E_QUERY
// for a query that is not of the documented form (nothing read), a database failure with
// its own code.
constexpr RESULT64 LOG_SEARCH_E_QUERY = 0x470002;
RESULT64 ReadLogPage(IHvkDB* db, const JsonValue& query, PageFill& page, LogPageCost* cost = nullptr);

// A window of rows in a page's order is looked at in steps, each going on where the last one
// stopped: the next step's rows, after looked rows that held matched of the page's capacity,
// as many as the rate of matches so far says the rest of the page needs, an eighth more so
// that it mostly ends the page (twice looked while nothing matched), never past window.
uint32_t LogWindowStep(uint64_t looked, uint64_t matched, uint64_t capacity, uint32_t window);

// For a page in a column's order: when the query's rarest part selects at most limit
// entries, the condition "id in (...)" that selects them by the indexes, the statement's
// beginning (LogNameWalks()) and the condition's values; false (nothing set) otherwise, and
// then every entry is looked at. A failure of the database counts as false.
bool LogSearchCandidates(IHvkDB* db, const JsonValue& query, uint32_t limit, std::u16string& with,
                         std::u16string& cond, DbValues& values);

// For a page in the order of the names the search looks in (task or computer names): when
// the query has one part and that part selects the entries of the names that hold its text
// and at most limit others, those names' entries are its matches in their order, one seek of
// the name's index per name, and only the others need a sort. false (nothing set) otherwise.
struct LogNameMatches {
    std::u16string with;      // the statement's beginning (LogNameWalks())
    std::u16string names;     // "select n from ...": the names that hold the text
    DbValues nameValues;
    std::u16string others;    // the condition of the other entries the part selects (empty: none)
    DbValues otherValues;
};
bool LogSearchNameMatches(IHvkDB* db, const JsonValue& query, LogSearchName name, uint32_t limit,
                          LogNameMatches& matches);
