#include "LogQuerySql.h"

#include <limits>
#include <utility>
#include <vector>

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

// "column in (?, ?)" with the codes bound; nothing for no code.
void CodesTerm(const char16_t* column, const std::vector<uint32_t>& codes, std::vector<std::u16string>& terms,
               DbValues& values)
{
    if (codes.empty()) {
        return;
    }
    std::u16string term = column;
    term += u" in (";
    for (size_t i = 0; i < codes.size(); ++i) {
        term += i ? u", ?" : u"?";
        values.emplace_back(codes[i]);
    }
    term += u")";
    terms.push_back(std::move(term));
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

bool BuildLogSearchTerms(const JsonValue& query, std::u16string& sql, DbValues& values)
{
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
        const DbValue pattern(LogLikePattern(text));
        std::vector<std::u16string> terms;
        CodesTerm(u"ifnull(operate, 0)", operates, terms, values);
        if (Flag(part, LOG_QUERY_OPERATE_OTHER)) {
            terms.push_back(u"ifnull(operate, 0) not between 0 and 12");
        }
        CodesTerm(u"ifnull(operator, 0)", sources, terms, values);
        terms.push_back(u"(ifnull(operator, 0) = 1 and ifnull(host_name, '') like ? escape '\\')");
        values.push_back(pattern);
        if (Flag(part, LOG_QUERY_SOURCE_OTHER)) {
            terms.push_back(u"ifnull(operator, 0) not in (0, 1, 2)");
        }
        terms.push_back(u"ifnull(task_name, '') like ? escape '\\'");
        values.push_back(pattern);
        if (Flag(part, LOG_QUERY_EMPTY_TASK)) {
            terms.push_back(u"ifnull(task_name, '') = ''");
        }
        CodesTerm(u"zaruvo_mode", modes, terms, values);
        if (Flag(part, LOG_QUERY_MODE_OTHER)) {
            terms.push_back(u"(zaruvo_mode is null or zaruvo_mode not in (0, 1, 2))");
        }
        CodesTerm(u"ifnull(err_type, 0)", results, terms, values);
        if (Flag(part, LOG_QUERY_TIME)) {
            std::vector<std::pair<int64_t, int64_t>> ranges;
            const bool spans = TimeRanges(part, text, offset, ranges);
            for (const char16_t* column : {u"start_time", u"end_time"}) {
                if (spans) {
                    // No range: no time shows the text.
                    for (const auto& range : ranges) {
                        terms.push_back(TimeTerm(kTimeRange, column));
                        values.emplace_back(static_cast<long long>(range.first));
                        values.emplace_back(static_cast<long long>(range.second));
                    }
                } else {
                    terms.push_back(TimeTerm(kTimeText, column));
                    values.emplace_back(static_cast<long long>(offset));
                    values.push_back(pattern);
                }
            }
        }
        sql += u" and (";
        for (size_t i = 0; i < terms.size(); ++i) {
            sql += i ? u" or " + terms[i] : terms[i];
        }
        sql += u")";
    }
    return true;
}

bool BuildLogQuerySql(const JsonValue& query, uint32_t capacity, std::u16string& sql, DbValues& values)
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

    sql = kLogPageColumns;
    // Both bounds always, so that the statement's text is one of two whatever is asked: a
    // range of the primary key, read from either end.
    sql += u" where id < ? and id > ?";
    values.clear();
    // Ids are positive: "below" 0 and anything past the signed range start at the newest;
    // "above" past the signed range selects nothing.
    const bool fromNewest = below == 0 || below > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    values.emplace_back(static_cast<long long>(fromNewest ? std::numeric_limits<int64_t>::max()
                                                          : static_cast<int64_t>(below)));
    values.emplace_back(static_cast<long long>(above > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                                   ? std::numeric_limits<int64_t>::max()
                                                   : static_cast<int64_t>(above)));
    if (!BuildLogSearchTerms(query, sql, values)) {
        return false;
    }
    sql += oldestFirst ? u" order by id limit ?" : u" order by id desc limit ?";
    values.emplace_back(capacity);
    return true;
}
