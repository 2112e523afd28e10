#include "LogQuerySql.h"

#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "KstString.h"
#include "LogTimeText.h"
#include "interfaces/LogQuery.h"

const char16_t kLogPageColumns[] =
    u"select id, operate, operator, err_type, err_code, zaruvo_mode, start_time, end_time, comupter_id, "
    u"task_id, task_name, host_name, total_size from log";

namespace {

// A member that is absent counts as an empty list; one that is not a list of codes refuses
// the query.
bool ReadCodes(const JsonValue& part, const char16_t* key, std::vector<uint32_t>& codes)
{
    if (!part.contains(JsonKey(key))) {
        return true;
    }
    const JsonValue* list = nullptr;
    if (!JsonMemberArray(part, key, list)) {
        return false;
    }
    if (list->size() > LOG_QUERY_MAX_CODES) {
        return false;
    }
    for (const JsonValue& code : *list) {
        if (!code.is_number_unsigned() || code.get<uint64_t>() > 0xFFFFFFFFull) {
            return false;
        }
        codes.push_back(code.get<uint32_t>());
    }
    return true;
}

bool Flag(const JsonValue& part, const char16_t* key)
{
    bool flag = false;
    JsonMemberBool(part, key, flag);
    return flag;
}

// The members of a part as they are built: each a filter of a row (joined by "or") and the
// same entries as reads of one index.
class PartBuilder {
public:
    explicit PartBuilder(LogSearchPart& part) : m_part(part) {}

    // A member: its filter with its values, and the arms that read the same entries, each
    // a condition on the index's key with the same values.
    void Add(const std::u16string& filter, const DbValues& values, const char16_t* index,
             std::initializer_list<const char16_t*> arms)
    {
        m_terms.push_back(filter);
        m_values.insert(m_values.end(), values.begin(), values.end());
        for (const char16_t* cond : arms) {
            LogSearchArm arm;
            arm.sql = std::u16string(u"select id from log indexed by ") + index + u" where " + cond;
            arm.values = values;
            arm.cond = cond;
            m_part.arms.push_back(std::move(arm));
        }
    }

    // A member that selects the entries of the names (the walk's column) that hold the text:
    // keyCond, then the index's name key among them.
    void AddNames(const std::u16string& filter, const DbValues& values, const char16_t* index, LogSearchName name,
                  const char16_t* keyCond, const char16_t* key, const char16_t* walk, const char16_t* column)
    {
        const std::u16string names = std::u16string(u"select ") + column + u" as n from " + walk + u" where " +
                                     column + u" like ? escape '\\'";
        const std::u16string cond = keyCond + std::u16string(key) + u" in (" + names + u")";
        Add(filter, values, index, {cond.c_str()});
        m_part.arms.back().name = name;
        m_part.arms.back().names = names;
    }

    // A member no index serves.
    void AddUnindexed(const std::u16string& filter, const DbValues& values)
    {
        m_terms.push_back(filter);
        m_values.insert(m_values.end(), values.begin(), values.end());
        m_part.indexed = false;
    }

    void Finish()
    {
        m_part.filter = u" and (";
        for (size_t i = 0; i < m_terms.size(); ++i) {
            m_part.filter += i ? u" or " + m_terms[i] : m_terms[i];
        }
        m_part.filter += u")";
        m_part.filterValues = std::move(m_values);
        if (!m_part.indexed) {
            m_part.arms.clear();
        }
    }

private:
    LogSearchPart& m_part;
    std::vector<std::u16string> m_terms;
    DbValues m_values;
};

// "column in (?, ?)" with the codes bound, read by index; nothing for no code.
void CodesTerm(PartBuilder& part, const char16_t* column, const char16_t* index, const std::vector<uint32_t>& codes)
{
    if (codes.empty()) {
        return;
    }
    std::u16string term = column;
    term += u" in (";
    DbValues values;
    for (size_t i = 0; i < codes.size(); ++i) {
        term += i ? u", ?" : u"?";
        values.emplace_back(codes[i]);
    }
    term += u")";
    part.Add(term, values, index, {term.c_str()});
}

constexpr char16_t kTimeText[] = u"strftime('%Y-%m-%d %H:%M:%S', ifnull(@column, 0) / 10000000 - 11644473600 + ?, "
                                 u"'unixepoch') like ? escape '\\'";

constexpr char16_t kTimeRange[] = u"(ifnull(@column, 0) >= ? and ifnull(@column, 0) < ?)";

std::u16string TimeTerm(const char16_t* form, const char16_t* column)
{
    std::u16string term = form;
    for (size_t at = term.find(u"@column"); at != std::u16string::npos; at = term.find(u"@column", at)) {
        term.replace(at, 7, column);
    }
    return term;
}

// The stored times (100 ns since 1601) of the Unix seconds [from, to); false where they would
// not stay far inside 64 bits.
bool StoredRange(int64_t from, int64_t to, int64_t& storedFrom, int64_t& storedTo)
{
    constexpr int64_t kUnitsPerSecond = 10000000, kEpochShift = 11644473600, kLimit = 300000000000;
    if (from < -kEpochShift - kLimit || from > kLimit || to < -kEpochShift - kLimit || to > kLimit) {
        return false;
    }
    storedFrom = (from + kEpochShift) * kUnitsPerSecond;
    storedTo = (to + kEpochShift) * kUnitsPerSecond;
    return true;
}

// The ranges of stored times a time search stands for, in place of writing every entry's
// time (most of the cost of a search whose matches lie far from the end the pages are read
// from). The reader's own ranges ("timeranges": its zone's rules, daylight saving included)
// when it sends them; otherwise, for a text that names a span of clock readings, that span
// at the reader's fixed offset, which is what the written form of the statement matches.
// False: the text is matched against the written time.
bool TimeRanges(const JsonValue& part, const std::u16string& text, int64_t offset,
                std::vector<std::pair<int64_t, int64_t>>& ranges)
{
    ranges.clear();
    const JsonValue* given = nullptr;
    if (part.contains(JsonKey(LOG_QUERY_TIME_RANGES))) {
        if (!JsonMemberArray(part, LOG_QUERY_TIME_RANGES, given) || given->size() > LOG_QUERY_MAX_RANGES) {
            return false;
        }
        for (const JsonValue& range : *given) {
            int64_t stored[2] = {};
            if (!range.is_array() || range.size() != 2 || !range[0].is_number_integer() ||
                !range[1].is_number_integer() ||
                !StoredRange(range[0].get<int64_t>(), range[1].get<int64_t>(), stored[0], stored[1])) {
                ranges.clear();
                return false;
            }
            if (stored[0] < stored[1]) {
                ranges.emplace_back(stored[0], stored[1]);
            }
        }
        return true;
    }
    // An offset of more than a few days is no time zone.
    constexpr int64_t kMaxOffset = 7 * 86400;
    LogClockSpan span;
    if (offset < -kMaxOffset || offset > kMaxOffset || !LogTimeTextSpan(text, span)) {
        return false;
    }
    int64_t from = 0, to = 0;
    if (!StoredRange(span.from - offset, span.to - offset, from, to)) {
        return false;
    }
    if (from < to) {
        ranges.emplace_back(from, to);
    }
    return true;
}

}  // namespace

std::u16string LogLikePattern(const std::u16string& text)
{
    std::u16string pattern = u"%";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'%' || c == u'_') {
            pattern += u'\\';
        }
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

std::u16string LogNameWalks()
{
    const std::u16string limit = Utf8ToUtf16(std::to_string(LOG_MAX_NAMES + 2));
    return u"with recursive log_hosts(h) as (select (select ifnull(host_name, '') from log indexed by log_by_source "
           u"where ifnull(operator, 0) = 1 order by ifnull(host_name, '') limit 1) union all select (select "
           u"ifnull(host_name, '') from log indexed by log_by_source where ifnull(operator, 0) = 1 and "
           u"ifnull(host_name, '') > h order by ifnull(host_name, '') limit 1) from log_hosts where h is not null "
           u"limit " + limit + u"), "
           u"log_tasks(t) as (select (select ifnull(task_name, '') from log indexed by log_by_task order by "
           u"ifnull(task_name, '') limit 1) union all select (select ifnull(task_name, '') from log indexed by "
           u"log_by_task where ifnull(task_name, '') > t order by ifnull(task_name, '') limit 1) from log_tasks "
           u"where t is not null limit " + limit + u") ";
}

bool ReadLogSearchParts(const JsonValue& query, std::vector<LogSearchPart>& out)
{
    out.clear();
    int64_t offset = 0;
    if (query.contains(JsonKey(LOG_QUERY_UTC_OFFSET)) && !JsonMemberInt64(query, LOG_QUERY_UTC_OFFSET, offset)) {
        return false;
    }
    const JsonValue* parts = nullptr;
    if (query.contains(JsonKey(LOG_QUERY_PARTS)) &&
        (!JsonMemberArray(query, LOG_QUERY_PARTS, parts) || parts->size() > LOG_QUERY_MAX_PARTS)) {
        return false;
    }
    for (size_t p = 0; parts && p < parts->size(); ++p) {
        const JsonValue& part = (*parts)[p];
        std::u16string text;
        if (!part.is_object() || !JsonMemberString(part, LOG_QUERY_TEXT, text)) {
            return false;
        }
        if (text.empty()) {
            continue;  // matches every entry
        }
        std::vector<uint32_t> operates, sources, modes, results;
        if (!ReadCodes(part, LOG_QUERY_OPERATE, operates) || !ReadCodes(part, LOG_QUERY_SOURCE, sources) ||
            !ReadCodes(part, LOG_QUERY_MODE, modes) || !ReadCodes(part, LOG_QUERY_RESULT, results)) {
            return false;
        }
        out.emplace_back();
        PartBuilder terms(out.back());
        const DbValue pattern(LogLikePattern(text));
        // Every "not in" and "not between" as the ranges of the key around the codes: the
        // same values, text and fractions included, each a seek of the index.
        CodesTerm(terms, u"ifnull(operate, 0)", u"log_by_operate", operates);
        if (Flag(part, LOG_QUERY_OPERATE_OTHER)) {
            terms.Add(u"ifnull(operate, 0) not between 0 and 12", {}, u"log_by_operate",
                      {u"ifnull(operate, 0) < 0", u"ifnull(operate, 0) > 12"});
        }
        CodesTerm(terms, u"ifnull(operator, 0)", u"log_by_source", sources);
        terms.AddNames(u"(ifnull(operator, 0) = 1 and ifnull(host_name, '') like ? escape '\\')", {pattern},
                       u"log_by_source", LogSearchName::Computer, u"ifnull(operator, 0) = 1 and ",
                       u"ifnull(host_name, '')", u"log_hosts", u"h");
        if (Flag(part, LOG_QUERY_SOURCE_OTHER)) {
            terms.Add(u"ifnull(operator, 0) not in (0, 1, 2)", {}, u"log_by_source",
                      {u"ifnull(operator, 0) < 0", u"ifnull(operator, 0) > 0 and ifnull(operator, 0) < 1",
                       u"ifnull(operator, 0) > 1 and ifnull(operator, 0) < 2", u"ifnull(operator, 0) > 2"});
        }
        terms.AddNames(u"ifnull(task_name, '') like ? escape '\\'", {pattern}, u"log_by_task", LogSearchName::Task,
                       u"", u"ifnull(task_name, '')", u"log_tasks", u"t");
        if (Flag(part, LOG_QUERY_EMPTY_TASK)) {
            terms.Add(u"ifnull(task_name, '') = ''", {}, u"log_by_task", {u"ifnull(task_name, '') = ''"});
        }
        CodesTerm(terms, u"zaruvo_mode", u"log_by_mode", modes);
        if (Flag(part, LOG_QUERY_MODE_OTHER)) {
            terms.Add(u"(zaruvo_mode is null or zaruvo_mode not in (0, 1, 2))", {}, u"log_by_mode",
                      {u"zaruvo_mode is null", u"zaruvo_mode < 0", u"zaruvo_mode > 0 and zaruvo_mode < 1",
                       u"zaruvo_mode > 1 and zaruvo_mode < 2", u"zaruvo_mode > 2"});
        }
        CodesTerm(terms, u"ifnull(err_type, 0)", u"log_by_result", results);
        if (Flag(part, LOG_QUERY_TIME)) {
            std::vector<std::pair<int64_t, int64_t>> ranges;
            const bool spans = TimeRanges(part, text, offset, ranges);
            for (const char16_t* column : {u"start_time", u"end_time"}) {
                const char16_t* index = column[0] == u's' ? u"log_by_start" : u"log_by_end";
                if (spans) {
                    // No range: no time shows the text.
                    for (const auto& range : ranges) {
                        const std::u16string term = TimeTerm(kTimeRange, column);
                        terms.Add(term, {DbValue(static_cast<long long>(range.first)),
                                         DbValue(static_cast<long long>(range.second))},
                                  index, {term.c_str()});
                    }
                } else {
                    terms.AddUnindexed(TimeTerm(kTimeText, column), {DbValue(static_cast<long long>(offset)), pattern});
                }
            }
        }
        terms.Finish();
    }
    return true;
}

bool BuildLogSearchTerms(const JsonValue& query, std::u16string& sql, DbValues& values)
{
    std::vector<LogSearchPart> parts;
    if (!ReadLogSearchParts(query, parts)) {
        return false;
    }
    for (const LogSearchPart& part : parts) {
        sql += part.filter;
        values.insert(values.end(), part.filterValues.begin(), part.filterValues.end());
    }
    return true;
}

bool ReadLogIdBounds(const JsonValue& query, LogIdBounds& bounds)
{
    if (!query.is_object()) {
        return false;
    }
    uint64_t below = 0, above = 0;
    bool oldestFirst = false;
    if (query.contains(JsonKey(LOG_QUERY_BELOW)) && !JsonMemberUInt64(query, LOG_QUERY_BELOW, below)) {
        return false;
    }
    if (query.contains(JsonKey(LOG_QUERY_ABOVE)) && !JsonMemberUInt64(query, LOG_QUERY_ABOVE, above)) {
        return false;
    }
    if (query.contains(JsonKey(LOG_QUERY_OLDEST_FIRST)) && !JsonMemberBool(query, LOG_QUERY_OLDEST_FIRST, oldestFirst)) {
        return false;
    }
    // Ids are positive: "below" 0 and anything past the signed range start at the newest;
    // "above" past the signed range selects nothing.
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    bounds.below = below == 0 || below > kMax ? std::numeric_limits<int64_t>::max() : static_cast<long long>(below);
    bounds.above = above > kMax ? std::numeric_limits<int64_t>::max() : static_cast<long long>(above);
    bounds.oldestFirst = oldestFirst;
    return true;
}

bool BuildLogQuerySql(const JsonValue& query, uint32_t capacity, std::u16string& sql, DbValues& values)
{
    LogIdBounds bounds;
    if (!ReadLogIdBounds(query, bounds)) {
        return false;
    }
    const char16_t* order = bounds.oldestFirst ? u" order by id limit ?" : u" order by id desc limit ?";
    sql = kLogPageColumns;
    // Both bounds always, so that the statement's text is one of two whatever is asked: a
    // range of the primary key, read from either end.
    sql += u" where id < ? and id > ?";
    values.clear();
    values.emplace_back(bounds.below);
    values.emplace_back(bounds.above);
    if (!BuildLogSearchTerms(query, sql, values)) {
        return false;
    }
    sql += order;
    values.emplace_back(capacity);
    return true;
}

bool BuildLogStepSql(const JsonValue& query, const LogIdBounds& bounds, uint32_t rows, std::u16string& sql,
                     DbValues& values)
{
    std::u16string search;
    values.clear();
    if (!BuildLogSearchTerms(query, search, values)) {
        return false;
    }
    sql = kLogPageColumns;
    sql.insert(sql.rfind(u" from log"), u", (1" + search + u") as search_match");
    sql += u" where id < ? and id > ?";
    sql += bounds.oldestFirst ? u" order by id limit ?" : u" order by id desc limit ?";
    values.emplace_back(bounds.below);
    values.emplace_back(bounds.above);
    values.emplace_back(rows);
    return true;
}
