#include "LogSearchPlan.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "LogQuerySql.h"

namespace {

// Rows looked at in the page's order first: a text that many entries hold fills its page
// there, for less than counting its entries would cost.
constexpr uint32_t kFirstWindow = 1000;
// A part that selects at most this many entries is then read from the indexes at once.
constexpr uint32_t kFewEntries = 2000;
// Otherwise rows looked at in the page's order before the page is read from the indexes.
constexpr uint32_t kWindow = 20000;

int OnCount(void* context, const IDbRow& row)
{
    auto* counts = static_cast<std::vector<int64_t>*>(context);
    for (int c = 0; c < row.ColumnCount(); ++c) {
        counts->push_back(row.Int64(c));
    }
    return 0;
}

// The part's arms, each between the ids, joined by join; with a limit, each arm gives only
// its first entries in the page's order.
void Arms(const LogSearchPart& part, const LogIdBounds& bounds, const char16_t* join, uint32_t limit,
          std::u16string& sql, DbValues& values)
{
    for (size_t a = 0; a < part.arms.size(); ++a) {
        const LogSearchArm& arm = part.arms[a];
        sql += a ? join : u"";
        if (limit) {
            sql += u"select id from (";
        }
        sql += arm.sql + u" and id < ? and id > ?";
        values.insert(values.end(), arm.values.begin(), arm.values.end());
        values.emplace_back(bounds.below);
        values.emplace_back(bounds.above);
        if (limit) {
            sql += bounds.oldestFirst ? u" order by id limit ?)" : u" order by id desc limit ?)";
            values.emplace_back(limit);
        }
    }
}

// The entries the part's arms select between the ids, counted up to limit + 1 (one entry
// selected by two arms counts twice); more than limit when a walk of the names would not be
// whole (past LOG_MAX_NAMES names each costs a seek, which is then what a look at every row
// costs).
int64_t CountArms(IHvkDB* db, const LogSearchPart& part, const LogIdBounds& bounds, uint32_t limit)
{
    std::u16string sql = LogNameWalks();
    sql += u"select (select count(*) from log_hosts where h is not null), (select count(*) from log_tasks where t "
           u"is not null), ";
    DbValues values;
    if (part.arms.empty()) {
        sql += u"0";
    } else {
        sql += u"(select count(*) from (";
        Arms(part, bounds, u" union all ", 0, sql, values);
        sql += u" limit ?))";
        values.emplace_back(limit + 1);
    }
    std::vector<int64_t> counts;
    if (db->QueryTyped(sql.c_str(), &OnCount, &counts, values) != 0 || counts.size() != 3 ||
        counts[0] > LOG_MAX_NAMES || counts[1] > LOG_MAX_NAMES) {
        return std::numeric_limits<int64_t>::max();
    }
    return counts[2];
}

// The indexed part that selects the fewest entries between the ids (counted up to limit + 1),
// -1 for none; count gets its number.
int RarestPart(IHvkDB* db, const std::vector<LogSearchPart>& parts, const LogIdBounds& bounds, uint32_t limit,
               int64_t& count)
{
    int rarest = -1;
    count = std::numeric_limits<int64_t>::max();
    for (size_t p = 0; p < parts.size(); ++p) {
        if (!parts[p].indexed) {
            continue;
        }
        const int64_t n = CountArms(db, parts[p], bounds, limit);
        if (rarest < 0 || n < count) {
            rarest = static_cast<int>(p);
            count = n;
        }
    }
    return rarest;
}

// The page of the query with the ids read from the driving part's arms; every part still
// tests each entry, so the page holds exactly what the plain statement selects. With one
// part, its arms select its matches and nothing else: only each arm's first page of ids is
// needed.
RESULT64 ReadByArms(IHvkDB* db, const JsonValue& query, const std::vector<LogSearchPart>& parts, size_t driver,
                    const LogIdBounds& bounds, PageFill& page)
{
    const char16_t* order = bounds.oldestFirst ? u" order by id limit ?" : u" order by id desc limit ?";
    std::u16string sql = LogNameWalks();
    sql += kLogPageColumns;
    sql += u" where id in (";
    DbValues values;
    if (parts.size() == 1) {
        sql += u"select id from (";
        Arms(parts[driver], bounds, u" union ", page.capacity, sql, values);
        sql += u")";
        sql += order;
        values.emplace_back(page.capacity);
    } else {
        Arms(parts[driver], bounds, u" union all ", 0, sql, values);
    }
    sql += u") and id < ? and id > ?";
    values.emplace_back(bounds.below);
    values.emplace_back(bounds.above);
    if (!BuildLogSearchTerms(query, sql, values)) {
        return LOG_SEARCH_E_QUERY;
    }
    sql += order;
    values.emplace_back(page.capacity);
    return db->QueryTyped(sql.c_str(), &OnPageRow, &page, values);
}

RESULT64 ReadPlain(IHvkDB* db, const JsonValue& query, PageFill& page)
{
    std::u16string sql;
    DbValues values;
    if (!BuildLogQuerySql(query, page.capacity, sql, values)) {
        return LOG_SEARCH_E_QUERY;
    }
    page.count = 0;
    return db->QueryTyped(sql.c_str(), &OnPageRow, &page, values);
}

// The rows of the id range looked at so far in the page's direction: the range still ahead
// (bounds), their number, and whether the range ended among them.
struct Window {
    LogIdBounds bounds;
    uint32_t looked = 0;
    bool ended = false;
};

// A step's rows: each counted, the search's matches into the page, the last one's id kept.
struct Step {
    PageFill* page;
    uint32_t looked = 0;
    long long last = 0;
};

int OnStepRow(void* context, const IDbRow& row)
{
    auto* step = static_cast<Step*>(context);
    ++step->looked;
    step->last = row.Int64(0);
    const int match = row.ColumnCount() - 1;
    return !row.IsNull(match) && row.Int64(match) != 0 ? OnPageRow(step->page, row) : 0;
}

// Looks at the rows of the range ahead in steps, each entry tested by the search once, until
// the page is full, the range ends or window rows in all were looked at.
RESULT64 ReadWindow(IHvkDB* db, const JsonValue& query, PageFill& page, Window& at, uint32_t window,
                    LogPageCost* cost)
{
    uint32_t rows = at.looked ? LogWindowStep(at.looked, page.count, page.capacity, window)
                              : std::min(window, page.capacity);
    while (page.count < page.capacity && !at.ended && at.looked < window) {
        std::u16string sql;
        DbValues values;
        if (!BuildLogStepSql(query, at.bounds, rows, sql, values)) {
            return LOG_SEARCH_E_QUERY;
        }
        Step step{&page};
        const RESULT64 r = db->QueryTyped(sql.c_str(), &OnStepRow, &step, values);
        if (r != 0) {
            return r;
        }
        at.looked += step.looked;
        if (cost) {
            cost->looked += step.looked;
        }
        at.ended = step.looked < rows;
        if (step.looked > 0) {
            (at.bounds.oldestFirst ? at.bounds.above : at.bounds.below) = step.last;
        }
        rows = LogWindowStep(at.looked, page.count, page.capacity, window);
    }
    return 0;
}

}  // namespace

uint32_t LogWindowStep(uint64_t looked, uint64_t matched, uint64_t capacity, uint32_t window)
{
    if (looked >= window) {
        return 0;
    }
    uint64_t rows = looked;
    if (matched > 0) {
        const uint64_t needed = (capacity - std::min(matched, capacity)) * looked / matched;
        rows = needed + needed / 8 + 64;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(rows, 1), window - looked));
}

RESULT64 ReadLogPage(IHvkDB* db, const JsonValue& query, PageFill& page, LogPageCost* cost)
{
    std::vector<LogSearchPart> parts;
    LogIdBounds bounds;
    if (!ReadLogIdBounds(query, bounds) || !ReadLogSearchParts(query, parts)) {
        return LOG_SEARCH_E_QUERY;
    }
    page.count = 0;
    bool indexed = false;
    for (const LogSearchPart& part : parts) {
        indexed = indexed || part.indexed;
    }
    if (!indexed) {
        return ReadPlain(db, query, page);
    }
    Window at{bounds};
    RESULT64 r = ReadWindow(db, query, page, at, kFirstWindow, cost);
    if (r != 0 || page.count == page.capacity || at.ended) {
        return r;
    }
    int64_t count = 0;
    const int driver = RarestPart(db, parts, bounds, kFewEntries, count);
    if (count <= kFewEntries) {
        page.count = 0;
        return ReadByArms(db, query, parts, static_cast<size_t>(driver), bounds, page);
    }
    if (count == std::numeric_limits<int64_t>::max()) {
        return ReadPlain(db, query, page);  // too many names to walk
    }
    // Many entries: they may well fill the page from the first rows, where the first
    // window stopped.
    r = ReadWindow(db, query, page, at, kWindow, cost);
    if (r != 0 || page.count == page.capacity || at.ended) {
        return r;
    }
    page.count = 0;
    return ReadByArms(db, query, parts, static_cast<size_t>(driver), bounds, page);
}

bool LogSearchCandidates(IHvkDB* db, const JsonValue& query, uint32_t limit, std::u16string& with,
                         std::u16string& cond, DbValues& values)
{
    std::vector<LogSearchPart> parts;
    if (!ReadLogSearchParts(query, parts) || parts.empty()) {
        return false;
    }
    LogIdBounds all;
    all.below = std::numeric_limits<int64_t>::max();
    int64_t count = 0;
    const int driver = RarestPart(db, parts, all, limit, count);
    if (driver < 0 || count > limit) {
        return false;
    }
    with = LogNameWalks();
    cond = u"id in (";
    values.clear();
    Arms(parts[static_cast<size_t>(driver)], all, u" union all ", 0, cond, values);
    cond += u")";
    return true;
}

bool LogSearchNameMatches(IHvkDB* db, const JsonValue& query, LogSearchName name, uint32_t limit,
                          LogNameMatches& matches)
{
    std::vector<LogSearchPart> parts;
    if (name == LogSearchName::None || !ReadLogSearchParts(query, parts) || parts.size() != 1 || !parts[0].indexed) {
        return false;
    }
    const LogSearchArm* byName = nullptr;
    LogSearchPart others;
    for (const LogSearchArm& arm : parts[0].arms) {
        if (arm.name == name && !byName) {
            byName = &arm;
        } else {
            others.arms.push_back(arm);
        }
    }
    LogIdBounds all;
    all.below = std::numeric_limits<int64_t>::max();
    // The count is over limit as well when a walk of the names would not be whole.
    if (!byName || CountArms(db, others, all, limit) > limit) {
        return false;
    }
    matches.with = LogNameWalks();
    matches.names = byName->names;
    matches.nameValues = byName->values;
    matches.others.clear();
    matches.otherValues.clear();
    if (!others.arms.empty()) {
        // Each entry once: those of the names are read with them.
        matches.others = u"id in (";
        Arms(others, all, u" union all ", 0, matches.others, matches.otherValues);
        matches.others += u") and not (" + byName->cond + u")";
        matches.otherValues.insert(matches.otherValues.end(), byName->values.begin(), byName->values.end());
    }
    return true;
}
