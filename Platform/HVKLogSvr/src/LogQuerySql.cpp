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

std::u16string TimeTerm(const char16_t* column)
{
    std::u16string term = kTimeText;
    term.replace(term.find(u"@column"), 7, column);
    return term;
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
            for (const char16_t* column : {u"start_time", u"end_time"}) {
                terms.push_back(TimeTerm(column));
                values.emplace_back(static_cast<long long>(offset));
                values.push_back(pattern);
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
