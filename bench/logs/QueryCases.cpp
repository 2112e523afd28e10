/*
 * Times the log service's answers to a table of searches and sort orders and prints them beside
 * the cost of running its SQL directly on the file. CompareQueries opens the database read-only,
 * derives its search dates from the log, and hands each case to TimeQuery, which alternates a
 * fetch through the proxy with a Floor page. The medians become one printed line per case. If no
 * case fails, it goes on to a cold and warm search, WalkExports, and a search typed key by key.
 * The proxy and the SQLite handle are shared by all of these steps, which run one after the other,
 * since each leaves the page cache changed for the next.
 */
#include "QueryCases.h"

#include <sqlite3.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "KstString.h"
#include "LogFetch.h"
#include "LogPage.h"
#include "LogQuerySql.h"
#include "LogQueryText.h"
#include "interfaces/IHVKLog.h"

namespace logsbench {

namespace {

using Clock = std::chrono::steady_clock;
// Used for the proxy's page, the statement's limit and the size of the row buffer alike, so that
// both sides read the same page and Floor::Page stays inside its buffer.
constexpr uint32_t kPage = LOG_FETCH_PAGE;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because it sorts, which leaves the caller's list in the order of its rounds;
// CompareQueries still needs the first call from it. An even count gives the mean of the middle
// two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5. An empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The service's statement for one query, prepared once on the file.
class Floor {
public:
    // Goes from query text to JSON to SQL and its bound values. A failure at any of these steps
    // leaves m_statement null, so Ready() must be asked before Page().
    Floor(sqlite3* db, const QString& query) : m_db(db)
    {
        JsonValue json;
        std::u16string sql;
        if (!JsonParse(json, reinterpret_cast<const char16_t*>(query.utf16()), static_cast<size_t>(query.size())) ||
            !BuildLogQuerySql(json, kPage, sql, m_values))
            return;
        m_sql = Utf16ToUtf8(sql);
        if (sqlite3_prepare_v2(db, m_sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK) m_statement = nullptr;
    }
    ~Floor() { sqlite3_finalize(m_statement); }
    bool Ready() const { return m_statement != nullptr; }
    // SQLite keeps this text per connection, not per statement, so read it before another call on
    // the same handle replaces it.
    const char* Error() const { return sqlite3_errmsg(m_db); }

    // One page into items; the number of rows.
    uint32_t Page(std::vector<_tagHVK_LOG_ITEM>& items)
    {
        // A statement that has been stepped refuses new bindings until it is reset, so this comes
        // before the loop. It also starts the next round from the first row again.
        sqlite3_reset(m_statement);
        for (size_t i = 0; i < m_values.size(); ++i) {
            const DbValue& v = m_values[i];
            // SQLite numbers its parameters from 1, the vector from 0.
            const int at = static_cast<int>(i) + 1;
            if (v.type == DbValue::Type::Integer) {
                sqlite3_bind_int64(m_statement, at, v.integer);
            } else if (v.type == DbValue::Type::Text) {
                const std::string text = Utf16ToUtf8(v.text);
                // SQLITE_TRANSIENT makes SQLite take its own copy; text is gone at the end of this
                // block, before the first step reads the parameter.
                sqlite3_bind_text(m_statement, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(m_statement, at);
            }
        }
        uint32_t count = 0;
        // The count is tested before the step, so a full page ends without asking for one more row
        // and items is never indexed at kPage. items must already hold kPage elements.
        while (count < kPage && sqlite3_step(m_statement) == SQLITE_ROW)
            ReadLogRow(m_statement, items[count++]);
        return count;
    }

private:
    sqlite3* m_db;
    std::string m_sql;
    DbValues m_values;
    sqlite3_stmt* m_statement = nullptr;
};

// The bare walk over the ids [low, high], newest first, reading nothing but the id: what
// a statement that passes over those rows pays before any term is tested.
double WalkMs(sqlite3* db, int64_t low, int64_t high)
{
    // Returns -1 when the statement cannot be prepared. The time covers the stepping alone, not
    // the preparation.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "select id from log where id <= ? and id >= ? order by id desc", -1, &s, nullptr) !=
        SQLITE_OK)
        return -1;
    // The first parameter is the upper bound and the second the lower; swapped, the range would be
    // empty for any low below high.
    sqlite3_bind_int64(s, 1, high);
    sqlite3_bind_int64(s, 2, low);
    const auto t0 = Clock::now();
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    const double ms = Ms(Clock::now() - t0);
    sqlite3_finalize(s);
    return ms;
}

// Gives 0 when the statement fails, has no row or yields NULL. On an empty table max() and min()
// return one row holding NULL, which SQLite reads as 0.
int64_t Scalar(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    int64_t value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return value;
}

// The UTC day of a FILETIME as the search box takes it ("2024-01-18").
QString DayOf(int64_t fileTime)
{
    // A FILETIME counts 100-nanosecond ticks from 1601, so 10,000,000 make a second, and
    // 11,644,473,600 seconds lie between 1601 and the Unix epoch. For example 116444736000000000
    // becomes 0, which prints as "1970-01-01".
    const time_t seconds = static_cast<time_t>(fileTime / 10000000 - 11644473600LL);
    std::tm day{};
    gmtime_r(&seconds, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return QString::fromLatin1(text);
}

// The table in CompareQueries fills these by position, so the order of the fields matters. A case
// that leaves out the last one is read in the usual order.
struct Case {
    std::string label;
    QStringList parts;
    LogPageKind kind;
    LogPageOrder order = LogPageOrder();
};

// The leading true switches the column order on; TimeQuery and CompareQueries test that flag to
// leave out the statement's side.
LogPageOrder OrderBy(int column, bool descending) { return LogPageOrder{true, column, descending}; }

// Every page of a search, from the newest page on, in pages of 1,000 as an export reads them
// (LogExportQuery's page): the time of the whole walk through the proxy and the entries it
// brought.
constexpr uint32_t kExportPage = 1000;
// After a failure the time and the entries cover the walk up to that point, and pages includes the
// call that failed.
struct PageWalkTime {
    double ms = 0;
    size_t entries = 0;
    int pages = 0;
    RESULT64 failure = 0;
};

// The cursor and the cache live across the calls: the cursor tells the next call where to go on
// and whether there is more, and the cache gathers the entries whose number is reported.
PageWalkTime WalkEveryPage(IHVKLog* log, const QStringList& parts, const LogPageOrder& order)
{
    PageWalkTime out;
    LogPageCursor cursor;
    LogEntryCache cache;
    const auto t0 = Clock::now();
    LogPageKind kind = LogPageKind::Newest;
    do {
        const RESULT64 r = FetchLogPage(log, parts, 0, kind, cursor, cache, nullptr, kExportPage, order);
        ++out.pages;
        if (r != 0) {
            out.failure = r;
            break;
        }
        // Only the first call asks for the newest page; every later one continues below the
        // cursor. With 200,000 matches and full pages, that makes 200 calls.
        kind = LogPageKind::Older;
    } while (cursor.more);
    out.ms = Ms(Clock::now() - t0);
    out.entries = cache.size();
    return out;
}

// Drops the database file's pages from the page cache, as after a start on a busy computer.
void DropFromPageCache(const std::string& database)
{
    const int fd = open(database.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // POSIX_FADV_DONTNEED leaves pages that are not yet written to the disk, so they are flushed
    // first. The length 0 in the next call means up to the end of the file.
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

}  // namespace

// The proxy's page and the statement's page are timed in turn within each round. Rows, lowest and
// the page read are the same kind of result each round, and the last round's values are the ones
// kept.
QueryTimes TimeQuery(IHVKLog* log, sqlite3* db, const QStringList& parts, bool farEnd, int rounds,
                     const LogPageOrder& order)
{
    QueryTimes out;
    const LogPageKind kind = farEnd ? LogPageKind::FarEnd : LogPageKind::Newest;
    LogPageCursor start;
    start.more = true;  // the far end is read below the newest entry
    LogPageRange range;
    range.oldestFirst = farEnd;
    // The 0 is the UTC offset and matches the one given to FetchLogPage below, so both sides
    // select by the same clock.
    Floor floor(db, LogQueryText(parts, range, 0));
    // A sorted page never runs the statement, so only the usual order needs it to be ready.
    if (!order.on && !floor.Ready()) {
        out.failure = std::string("the service's statement does not run: ") + floor.Error();
        return out;
    }
    std::vector<_tagHVK_LOG_ITEM> items(kPage);
    for (int round = 0; round < rounds && out.failure.empty(); ++round) {
        for (int side = 0; side < 2; ++side) {
            // True for the proxy's turn. In round 0 side 0 is the proxy and side 1 the statement;
            // in round 1 side 0 is the statement and side 1 the proxy. Neither one always profits
            // from pages the other has just read.
            if ((side == 0) == (round % 2 == 0)) {
                // A fresh cursor and cache each time, so that every round fetches the same page
                // instead of going on from the last one.
                LogPageCursor cursor = start;
                LogEntryCache cache;
                const auto t0 = Clock::now();
                const RESULT64 r = FetchLogPage(log, parts, 0, kind, cursor, cache, nullptr, kPage, order);
                out.proxy.push_back(Ms(Clock::now() - t0));
                if (r != 0) {
                    char code[32];
                    std::snprintf(code, sizeof code, "0x%llx", static_cast<unsigned long long>(r));
                    out.failure = std::string("QueryLogs answered ") + code;
                }
                out.rows = static_cast<uint32_t>(cache.size());
                out.lowest = cache.empty() ? 0 : cache.begin()->first;
            } else if (!order.on) {
                const auto t0 = Clock::now();
                // Binding, stepping and copying the rows are timed; the preparation was done once,
                // in the constructor.
                floor.Page(items);
                out.statement.push_back(Ms(Clock::now() - t0));
            }
        }
    }
    return out;
}

int WalkExports(IHVKLog* log, const std::string& database)
{
    // What an export of a frequent text costs the service: every page of its 200,000
    // matches, in the usual order and sorted by name, with the file out of the page
    // cache and then in it.
    const QStringList weekly{QStringLiteral("Weekly archive")};
    for (const bool sorted : {false, true}) {
        const LogPageOrder order = sorted ? OrderBy(0, false) : LogPageOrder();
        DropFromPageCache(database);
        // The cold walk must come first: reading the file brings it back into the page cache,
        // which the warm walk then relies on.
        const PageWalkTime cold = WalkEveryPage(log, weekly, order);
        const PageWalkTime warm = WalkEveryPage(log, weekly, order);
        if (cold.failure != 0 || warm.failure != 0) {
            std::fprintf(stderr, "bench_logs: the walk of every page failed: 0x%llx\n",
                         static_cast<unsigned long long>(cold.failure ? cold.failure : warm.failure));
            return 1;
        }
        std::printf("every page of \"Weekly archive\" as an export reads them, %s: %zu entries in %d pages, "
                    "%.0f ms with the file out of the page cache, %.0f ms in it\n",
                    sorted ? "sorted by name" : "usual order", warm.entries, warm.pages, cold.ms, warm.ms);
        // Output to a file or pipe is held in a buffer, so this shows the first order's line
        // before the second order's long walks begin.
        std::fflush(stdout);
    }
    return 0;
}

int CompareQueries(IHVKLog* log, const std::string& database, int rounds, double roundTripMs)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_logs: cannot open %s\n", database.c_str());
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(db);
        return 1;
    }
    // Lets a read wait up to five seconds for a lock held by another connection instead of failing
    // at once.
    sqlite3_busy_timeout(db, 5000);
    const int64_t newest = Scalar(db, "select max(id) from log");
    const QString oldDay = DayOf(Scalar(db, "select min(start_time) from log") + 864000000000LL);  // a day on
    const QString recentDay = DayOf(Scalar(db, "select max(start_time) from log"));
    // Searches match the beginning of a written time. With the day "2024-01-18" these are
    // "2024-01-18 10:" and "2024-01-18 10:3", and the shorter cases below cut the day to "2024",
    // "2024-01" and "2024-01-1".
    const QString oldHour = oldDay + QStringLiteral(" 10:"), oldMinute = oldDay + QStringLiteral(" 10:3");
    // The order of the cases matters for the "first (ms)" column: each case finds the caches as
    // the earlier ones left them.
    const std::vector<Case> cases = {
        {"first page, no search", {}, LogPageKind::Newest},
        {"far end (oldest page), no search", {}, LogPageKind::FarEnd},
        {"frequent text \"Weekly archive\" (1 in 5)", {"Weekly archive"}, LogPageKind::Newest},
        {"computer name \"PC-1235\" (1 in 2,000)", {"PC-1235"}, LogPageKind::Newest},
        {"rare text \"ZQ-absent\" (none: the whole log)", {"ZQ-absent"}, LogPageKind::Newest},
        {"date near the oldest end \"" + oldDay.toStdString() + "\"", {oldDay}, LogPageKind::Newest},
        {"recent date \"" + recentDay.toStdString() + "\"", {recentDay}, LogPageKind::Newest},
        {"year \"" + oldDay.left(4).toStdString() + "\"", {oldDay.left(4)}, LogPageKind::Newest},
        {"month \"" + oldDay.left(7).toStdString() + "\"", {oldDay.left(7)}, LogPageKind::Newest},
        {"day prefix \"" + oldDay.left(9).toStdString() + "\"", {oldDay.left(9)}, LogPageKind::Newest},
        {"date and hour \"" + oldHour.toStdString() + "\"", {oldHour}, LogPageKind::Newest},
        {"minute \"" + oldMinute.toStdString() + "\"", {oldMinute}, LogPageKind::Newest},
        {"sorted by start time, ascending: first page", {}, LogPageKind::Newest, OrderBy(4, false)},
        {"sorted by start time, ascending: far end", {}, LogPageKind::FarEnd, OrderBy(4, false)},
        {"sorted by name, ascending: first page", {}, LogPageKind::Newest, OrderBy(0, false)},
        {"sorted by name, ascending: far end", {}, LogPageKind::FarEnd, OrderBy(0, false)},
        {"sorted by operation source, descending: far end", {}, LogPageKind::FarEnd, OrderBy(1, true)},
        {"sorted by task name: far end", {}, LogPageKind::FarEnd, OrderBy(2, false)},
        {"sorted by result: far end", {}, LogPageKind::FarEnd, OrderBy(6, false)},
        {"sorted by name, searching \"PC-1235\"", {"PC-1235"}, LogPageKind::Newest, OrderBy(0, false)},
        {"sorted by name, searching \"PC-1235\": far end", {"PC-1235"}, LogPageKind::FarEnd, OrderBy(0, false)},
        {"sorted by start time, searching \"" + oldHour.toStdString() + "\"", {oldHour}, LogPageKind::Newest,
         OrderBy(4, true)},
        {"sorted by task name, searching \"Weekly archive\"", {"Weekly archive"}, LogPageKind::Newest,
         OrderBy(2, false)},
        {"... descending, searching \"Weekly archive\": far end", {"Weekly archive"}, LogPageKind::FarEnd,
         OrderBy(2, true)},
        {"sorted by name, searching \"ZQ-absent\"", {"ZQ-absent"}, LogPageKind::Newest, OrderBy(0, false)},
    };
    std::printf("\nQueryLogs as the Logs page sends it (pages of %u, UTC offset 0), %d rounds, medians:\n", kPage,
                rounds);
    std::printf("%-50s %10s %10s %12s %6s %8s %9s %10s\n", "case", "proxy (ms)", "statement", "+ trip (ms)", "ratio",
                "rows", "walk (ms)", "first (ms)");
    int status = 0;
    double sortedSearch = 0;  // the slowest sorted page with a search text
    for (const Case& c : cases) {
        const QueryTimes times = TimeQuery(log, db, c.parts, c.kind == LogPageKind::FarEnd, rounds, c.order);
        // The first failing case ends the table, and the status of 1 skips every later section,
        // but the handle is still closed at the end.
        if (!times.failure.empty()) {
            std::fprintf(stderr, "bench_logs: \"%s\": %s\n", c.label.c_str(), times.failure.c_str());
            status = 1;
            break;
        }
        const std::vector<double>& proxy = times.proxy;
        const std::vector<double>& bare = times.statement;
        const uint32_t rows = times.rows;
        const uint64_t lowest = times.lowest;
        if (status != 0) break;
        const double p = Median(proxy), f = Median(bare);
        if (c.order.on) {
            if (!c.parts.isEmpty()) sortedSearch = std::max(sortedSearch, p);
            // No statement of its own: the page is a merge of indexed stretches.
            std::printf("%-50s %10.3f %10s %12s %6s %8u %9s %10.3f\n", c.label.c_str(), p, "-", "-", "-", rows, "-",
                        proxy.front());
            continue;
        }
        // The rows the statement passed over: from the newest down to the page's last match
        // (the whole log when the page is short); the far end reads the oldest rows only.
        const int64_t low = rows == kPage ? static_cast<int64_t>(lowest) : 1;
        // A span of ids, with both ends counted. With the newest id 1,000,000, a full page whose
        // lowest id is 999,501 gives 500; a short page takes low as 1 and gives 1,000,000.
        const int64_t passed = c.kind == LogPageKind::FarEnd ? rows : newest - low + 1;
        const double walk = c.parts.isEmpty() ? 0 : WalkMs(db, low, newest);
        char walkText[32] = "-";
        if (!c.parts.isEmpty()) std::snprintf(walkText, sizeof walkText, "%.1f", walk);
        const double floorMs = f + roundTripMs;
        // A median of 3 ms against a statement of 2 ms and a trip of 0.5 ms gives 3 / 2.5 = 1.20.
        // A floor of 0 prints a ratio of 0 instead of dividing by it.
        std::printf("%-50s %10.3f %10.3f %12.3f %6.2f %8lld %9s %10.3f\n", c.label.c_str(), p, f, floorMs,
                    floorMs > 0 ? p / floorMs : 0, static_cast<long long>(passed), walkText, proxy.front());
    }
    if (status == 0)
        std::printf("sorted pages with a search text: the slowest %.1f ms (median of its rounds); goal <= 300 ms a "
                    "page: %s\n",
                    sortedSearch, sortedSearch <= 300 ? "met" : "MISSED");
    std::printf("statement = the service's plain statement for the query (its text built by the service's code: "
                "every row looked at in id order until the page is full; for a rare search the service reads its "
                "matches from the indexes instead, so a ratio below 1 is what that saves), "
                "run on the same file with the rows copied as the service copies them; + trip = that plus %.3f ms, "
                "a call through the proxy whose reply has a page's room and no rows (the floor; ratio = proxy / "
                "floor); rows = the entries the statement passed over for the page; walk = the bare walk over those "
                "rows reading only the id (the rest of the statement's time is the terms tested on every row: LIKE "
                "on the task and computer names, and for a text of digits, '-', ':' and blanks that begins no "
                "written time strftime() on both times); first = the case's first call, the first of its kind since "
                "the service started; sorted = pages in a column's order (no statement of their own: stretches of "
                "indexes merged); goal <= 300 ms a page, <= 1 s a search\n",
                roundTripMs);
    if (status == 0) {
        // A search right after the file left the page cache (a service started on a busy
        // computer reads its log from the disk): the same text cold, then warm.
        const int fd = open(database.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            fdatasync(fd);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
            // With a single round the proxy goes first, so its time is the one that meets the cold
            // file; the statement's run comes after it and is not printed here.
            const QueryTimes cold = TimeQuery(log, db, {"ZQ-absent"}, false, 1);
            const QueryTimes warm = TimeQuery(log, db, {"ZQ-absent"}, false, 1);
            std::printf("\"ZQ-absent\" with the file out of the page cache: %.1f ms, at once again: %.1f ms\n",
                        cold.proxy.empty() ? 0 : cold.proxy.front(), warm.proxy.empty() ? 0 : warm.proxy.front());
        }
        status = WalkExports(log, database);
    }
    if (status == 0) {
        // Typed key by key: every prefix of the date and hour is a search of its own, each
        // the newest page of what it selects; what a typist waits at most is their sum.
        double sum = 0, most = 0;
        std::string slowest;
        // One search per typed character: "2024-01-18 10:" has 14, so the loop asks for "2", "20",
        // "202" and so on up to the whole text.
        for (int n = 1; n <= oldHour.size(); ++n) {
            const QueryTimes times = TimeQuery(log, db, {oldHour.left(n)}, false, 1);
            const double ms = times.proxy.empty() ? 0 : times.proxy.front();
            sum += ms;
            if (ms > most) {
                most = ms;
                slowest = oldHour.left(n).toStdString();
            }
        }
        std::printf("typed \"%s\" key by key (%d searches, one round each): %.1f ms in all, the slowest %.1f ms "
                    "(\"%s\"); goal <= 1000 ms a search\n",
                    oldHour.toStdString().c_str(), static_cast<int>(oldHour.size()), sum, most, slowest.c_str());
    }
    // Closing succeeds only once every statement is finalized; each Floor lives inside TimeQuery
    // and has finalized its own by now.
    sqlite3_close(db);
    return status;
}

}  // namespace logsbench
