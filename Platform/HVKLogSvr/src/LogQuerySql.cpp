#include "LogQuerySql.h"

#include <limits>
#include <vector>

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

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// A whole date "YYYY-MM-DD" (1970 or later, a day the calendar has) can stand in a time's
// text "YYYY-MM-DD HH:MM:SS" only as its date: such a search is the range of the stored
// times (100 ns since 1601, shifted by the console's offset) whose date it is. The range
// compares numbers where the text form formats every row's time, which is most of the cost
// of a search whose matches lie far from the end the pages are read from. False for any
// other text, which is then matched against the formatted time.
bool DateRange(const std::u16string& text, int64_t offset, int64_t& from, int64_t& to)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') {
        return false;
    }
    int64_t parts[3] = {};
    const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (text[i] < u'0' || text[i] > u'9') {
                return false;
            }
            parts[p] = parts[p] * 10 + (text[i] - u'0');
        }
    }
    const int64_t year = parts[0], month = parts[1], day = parts[2];
    if (year < 1970 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int64_t monthDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > monthDays[month - 1]) {
        return false;
    }
    // The statement's seconds are (stored / 10^7) - 11644473600 + offset; the bounds below
    // are in stored units, and only where they stay positive and far inside 64 bits (an
    // offset of a few days at most is real).
    constexpr int64_t kUnitsPerSecond = 10000000, kEpochShift = 11644473600;
    constexpr int64_t kMaxOffset = 7 * 86400;
    if (offset < -kMaxOffset || offset > kMaxOffset) {
        return false;
    }
    const int64_t firstSecond = DaysFromCivil(year, month, day) * 86400 + kEpochShift - offset;
    if (firstSecond <= 0 || firstSecond > 300000000000) {
        return false;
    }
    from = firstSecond * kUnitsPerSecond;
    to = (firstSecond + 86400) * kUnitsPerSecond;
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

bool BuildLogQuerySql(const JsonValue& query, uint32_t capacity, std::u16string& sql, DbValues& values)
{
    if (!query.is_object()) {
        return false;
    }
    uint64_t below = 0, above = 0;
    int64_t offset = 0;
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
    if (query.contains(JsonKey(LOG_QUERY_UTC_OFFSET)) && !JsonMemberInt64(query, LOG_QUERY_UTC_OFFSET, offset)) {
        return false;
    }
    const JsonValue* parts = nullptr;
    if (query.contains(JsonKey(LOG_QUERY_PARTS)) &&
        (!JsonMemberArray(query, LOG_QUERY_PARTS, parts) || parts->size() > LOG_QUERY_MAX_PARTS)) {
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
            int64_t from = 0, to = 0;
            const bool date = DateRange(text, offset, from, to);
            for (const char16_t* column : {u"start_time", u"end_time"}) {
                if (date) {
                    terms.push_back(TimeTerm(kTimeRange, column));
                    values.emplace_back(static_cast<long long>(from));
                    values.emplace_back(static_cast<long long>(to));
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
    sql += oldestFirst ? u" order by id limit ?" : u" order by id desc limit ?";
    values.emplace_back(capacity);
    return true;
}
