/*
 * Builds SQL statements as UTF-16 text from typed values. Literal helpers turn each value into
 * text, and the builders append that text to comma-separated or condition lists held in their
 * members. GetSql then joins the lists into one statement and leaves them as they are, so it can
 * be called again. An empty column name or empty value text is skipped on the way in, which keeps
 * separators and lists well formed.
 */
#include "cmd/SqlBuilder.h"

#include <charconv>
#include <cmath>

namespace {

// Widens unit by unit, which is right for the plain ASCII digits, signs and points that to_chars
// writes.
std::u16string Widen(const char* begin, const char* end) { return std::u16string(begin, end); }

template <class T>
std::u16string IntegerText(T value)
{
    // The longest 64-bit value, the lowest negative one, takes 20 characters, so to_chars can't
    // run out of room and its error code needs no test.
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return Widen(buffer, r.ptr);
}

bool Missing(const char16_t* text) { return !text || !text[0]; }

// Adds the surrounding quotes only. A text with quotes inside must have been through SqlEscapeText
// before it gets here.
std::u16string Quoted(const std::u16string& value, bool quote)
{
    return quote ? u"'" + value + u"'" : value;
}

}  // namespace

// Writes six decimals without an exponent: 1.5 gives 1.500000, and 0.0000001 rounds to 0.000000.
std::u16string SqlDoubleLiteral(double value)
{
    // Infinity and NaN have no plain number literal in SQL, so they are written as null.
    if (!std::isfinite(value)) {
        return u"null";
    }
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, which fit.
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) {
        return u"null";
    }
    return Widen(buffer, r.ptr);
}

// Goes through a signed 32-bit value, so numbers from 2147483648 up come out negative: 4294967295
// is written as -1.
std::u16string SqlU32Literal(uint32_t value) { return IntegerText(static_cast<int32_t>(value)); }

std::u16string SqlI64Literal(int64_t value) { return IntegerText(value); }

// Gives two lowercase digits a byte, high half first: A5 0F becomes a50f. Null bytes or a count of
// 0 give an empty text, which the Add that calls this then drops.
std::u16string SqlHexLiteral(const uint8_t* bytes, size_t count)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    if (!bytes) {
        return out;
    }
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// Doubles each single quote, so it's becomes it''s and the quote can't end the literal early. Null
// gives an empty text.
std::u16string SqlEscapeText(const char16_t* text)
{
    std::u16string out;
    if (!text) {
        return out;
    }
    for (; *text; ++text) {
        out.push_back(*text);
        if (*text == u'\'') {
            out.push_back(u'\'');
        }
    }
    return out;
}

// ---- CSqlInsert ----------------------------------------------------------------------

CSqlInsert::CSqlInsert(CSqlConst table) : m_table(table.c_str(), table.size()) {}

void CSqlInsert::Add(CSqlConst column, double value) { AddValue(column, SqlDoubleLiteral(value), false); }

void CSqlInsert::Add(CSqlConst column, uint16_t value) { AddValue(column, SqlU32Literal(value), false); }

void CSqlInsert::Add(CSqlConst column, uint32_t value) { AddValue(column, SqlU32Literal(value), false); }

void CSqlInsert::Add(CSqlConst column, const uint8_t* bytes, uint32_t count)
{
    AddValue(column, SqlHexLiteral(bytes, count), true);
}

void CSqlInsert::Add(CSqlConst column, int64_t value) { AddValue(column, SqlI64Literal(value), false); }

void CSqlInsert::Add(CSqlConst column, const char16_t* text)
{
    // The column is left out of the statement altogether, so the database gives it its default
    // value.
    if (Missing(text)) {
        return;
    }
    AddValue(column, SqlEscapeText(text), true);
}

// The word goes in unquoted, as the keyword and not as a text of four letters.
void CSqlInsert::AddNull(CSqlConst column) { AddValue(column, u"null", false); }

// The value is taken as it stands. With quote set, quotes inside it must already be doubled by the
// caller.
void CSqlInsert::AddRaw(CSqlConst column, CSqlConst value, bool quote)
{
    AddValue(column, std::u16string(value.c_str(), value.size()), quote);
}

// Column and value are appended together or not at all, so the nth name always belongs to the nth
// value. Adding a = 1 and then b = 'x' leaves "a, b" in one list and "1, 'x'" in the other.
void CSqlInsert::AddValue(CSqlConst column, const std::u16string& value, bool quote)
{
    if (column.empty() || value.empty()) {
        return;
    }
    if (!m_columns.empty()) {
        m_columns += u", ";
        m_values += u", ";
    }
    m_columns.append(column.c_str(), column.size());
    m_values += Quoted(value, quote);
}

// Replaces whatever out held. The example of AddValue gives: insert into t (a, b ) values (1, 'x'
// ).
void CSqlInsert::GetSql(std::u16string& out) const
{
    out = u"insert into " + m_table;
    if (!m_columns.empty()) {
        out += u" (" + m_columns + u" )";
    }
    if (!m_values.empty()) {
        out += u" values (" + m_values + u" )";
    }
}

// ---- CSqlUpdate ----------------------------------------------------------------------

void CSqlUpdate::AddRaw(CSqlConst column, CSqlConst value, bool quote)
{
    AddValue(column, std::u16string(value.c_str(), value.size()), quote);
}

void CSqlUpdate::AddValue(CSqlConst column, const std::u16string& value, bool quote)
{
    if (column.empty() || value.empty()) {
        return;
    }
    if (!m_columns.empty()) {
        m_columns += u", ";
    }
    m_columns.append(column.c_str(), column.size());
    m_columns += u" = ";
    m_columns += Quoted(value, quote);
}

// All comparisons with a value end up here. The joiner goes in front only when the list already
// has a condition, so a list never starts or ends with one.
void CSqlUpdate::Condition(std::u16string& list, const char16_t* joiner, CSqlConst column, const char16_t* op,
                           const std::u16string& value, bool quote)
{
    if (column.empty() || value.empty() || Missing(op)) {
        return;
    }
    if (!list.empty()) {
        list += joiner;
    }
    list.append(column.c_str(), column.size());
    list += u" ";
    list += op;
    list += u" ";
    list += Quoted(value, quote);
}

void CSqlUpdate::And(CSqlConst column, double value, CSqlConst op)
{
    Condition(m_and, u" and ", column, op.c_str(), SqlDoubleLiteral(value), false);
}

void CSqlUpdate::And(CSqlConst column, int64_t value, CSqlConst op)
{
    Condition(m_and, u" and ", column, op.c_str(), SqlI64Literal(value), false);
}

// A null or empty text becomes an is null test, which fits the insert side, where such a text
// leaves its column out.
void CSqlUpdate::And(CSqlConst column, const char16_t* text, CSqlConst op)
{
    if (Missing(text)) {
        AndIsNull(column);
        return;
    }
    Condition(m_and, u" and ", column, op.c_str(), SqlEscapeText(text), true);
}

// A missing pattern adds no condition at all. The percent sign and the underscore in the text keep
// their wildcard meaning, as only quotes are escaped.
void CSqlUpdate::AndLike(CSqlConst column, const char16_t* text)
{
    if (Missing(text)) {
        return;
    }
    Condition(m_and, u" and ", column, u"like", SqlEscapeText(text), true);
}

void CSqlUpdate::And(CSqlConst column, CSqlConst value, CSqlConst op, bool quote)
{
    Condition(m_and, u" and ", column, op.c_str(), std::u16string(value.c_str(), value.size()), quote);
}

// Doesn't go through Condition, since the test has no value and Condition skips empty ones.
void CSqlUpdate::AndIsNull(CSqlConst column)
{
    if (column.empty()) {
        return;
    }
    if (!m_and.empty()) {
        m_and += u" and ";
    }
    m_and.append(column.c_str(), column.size());
    m_and += u" is null";
}

void CSqlUpdate::AndLike(CSqlConst column, CSqlConst value, bool quote)
{
    Condition(m_and, u" and ", column, u"like", std::u16string(value.c_str(), value.size()), quote);
}

void CSqlUpdate::Or(CSqlConst column, double value, CSqlConst op)
{
    Condition(m_or, u" or ", column, op.c_str(), SqlDoubleLiteral(value), false);
}

void CSqlUpdate::Or(CSqlConst column, int64_t value, CSqlConst op)
{
    Condition(m_or, u" or ", column, op.c_str(), SqlI64Literal(value), false);
}

void CSqlUpdate::Or(CSqlConst column, const char16_t* text, CSqlConst op)
{
    if (Missing(text)) {
        OrIsNull(column);
        return;
    }
    Condition(m_or, u" or ", column, op.c_str(), SqlEscapeText(text), true);
}

void CSqlUpdate::OrLike(CSqlConst column, const char16_t* text)
{
    if (Missing(text)) {
        return;
    }
    Condition(m_or, u" or ", column, u"like", SqlEscapeText(text), true);
}

void CSqlUpdate::Or(CSqlConst column, CSqlConst value, CSqlConst op, bool quote)
{
    Condition(m_or, u" or ", column, op.c_str(), std::u16string(value.c_str(), value.size()), quote);
}

void CSqlUpdate::OrIsNull(CSqlConst column)
{
    if (column.empty()) {
        return;
    }
    if (!m_or.empty()) {
        m_or += u" or ";
    }
    m_or.append(column.c_str(), column.size());
    m_or += u" is null";
}

void CSqlUpdate::OrLike(CSqlConst column, CSqlConst value, bool quote)
{
    Condition(m_or, u" or ", column, u"like", std::u16string(value.c_str(), value.size()), quote);
}

// The lists are joined without brackets, and SQL binds and tighter than or. With a and b in one
// list and c in the other, the text is "a and b or c", which selects rows that meet both a and b,
// or c alone. Without conditions nothing is written, and the statement then applies to every row
// of the table.
void CSqlUpdate::WhereTo(std::u16string& out) const
{
    if (m_and.empty() && m_or.empty()) {
        return;
    }
    out += u" where ";
    out += m_and;
    if (!m_or.empty()) {
        if (!m_and.empty()) {
            out += u" or ";
        }
        out += m_or;
    }
}

void CSqlUpdate::GetSql(std::u16string& out) const
{
    out = u"update " + m_table;
    if (!m_columns.empty()) {
        out += u" set " + m_columns;
    }
    WhereTo(out);
}

// ---- CSqlDelete, CSqlQuery -----------------------------------------------------------

void CSqlDelete::GetSql(std::u16string& out) const
{
    // The or-conditions belong to the where part here too: dropping them would widen a
    // delete to rows the caller never selected.
    out = u"delete from " + m_table;
    WhereTo(out);
}

void CSqlQuery::AddColumn(CSqlConst column)
{
    if (column.empty()) {
        return;
    }
    if (!m_select.empty()) {
        m_select += u", ";
    }
    m_select.append(column.c_str(), column.size());
}

void CSqlQuery::OrderBy(CSqlConst column, bool ascending)
{
    if (column.empty()) {
        return;
    }
    m_order += u" order by ";
    m_order.append(column.c_str(), column.size());
    m_order += ascending ? u" asc " : u" desc ";
}

// Replaces an earlier limit. A count of 0 is still written, as limit 0, because only an empty
// m_limit means that there is none.
void CSqlQuery::SetLimit(int32_t count) { m_limit = IntegerText(count); }

// With no column added it selects all of them. SQL fixes the order of the parts: where, then order
// by, then limit.
void CSqlQuery::GetSql(std::u16string& out) const
{
    out = m_select.empty() ? u"select * from " : u"select " + m_select + u" from ";
    out += m_table;
    WhereTo(out);
    out += m_order;
    if (!m_limit.empty()) {
        out += u" limit " + m_limit;
    }
}
