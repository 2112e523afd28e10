#include "DBAccess.h"

#include <cstring>
#include <limits>

#include "KstString.h"

namespace {

// _atoi64 over [text, end): leading white space, an optional sign, decimal digits up to the
// first other character (0 when there are none); out of range saturates.
int64_t ParseInt64(const char* text, const char* end)
{
    const char* p = text;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                    : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (overflow || magnitude > (limit - digit) / 10) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (overflow)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (negative)
        return magnitude == limit ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

int64_t ParseInt64(const char* text) { return ParseInt64(text, text + std::strlen(text)); }

// A column of a typed row as GetColumnValue reads its text: an integer as stored needs no
// text, anything else (a real, a number-like text, a blob) goes through the text SQLite
// gives for it.
int64_t ColumnInt64(const IDbRow& row, int column)
{
    if (row.IsInteger(column))
        return row.Int64(column);
    size_t bytes = 0;
    const char* text = row.Text8(column, &bytes);
    return text ? ParseInt64(text, text + bytes) : 0;
}

}  // namespace

void GetColumnValue(const char* text, uint32_t& value)
{
    if (text)
        value = static_cast<uint32_t>(static_cast<uint64_t>(ParseInt64(text)));
}

void GetColumnValue(const char* text, uint64_t& value)
{
    if (text)
        value = static_cast<uint64_t>(ParseInt64(text));
}

void GetColumnValue(const char* text, std::u16string& value)
{
    if (text)
        AnsiToWide(text, std::strlen(text), value);
}

void GetColumnValue(const char* text, std::string& value)
{
    if (!text)
        return;
    // Through UTF-16 into the code page, as every narrow text of the system is made.
    const std::u16string wide = Utf8ToUtf16(std::string(text));
    value = WideToAnsi(wide.data(), wide.size());
}

void ReadColumn(const IDbRow& row, int column, uint32_t& value)
{
    value = static_cast<uint32_t>(static_cast<uint64_t>(ColumnInt64(row, column)));
}

void ReadColumn(const IDbRow& row, int column, uint64_t& value)
{
    value = static_cast<uint64_t>(ColumnInt64(row, column));
}

void ReadColumn(const IDbRow& row, int column, std::u16string& value)
{
    size_t bytes = 0;
    const char* text = row.Text8(column, &bytes);
    // Up to its first zero, as the column's C text reads.
    const void* zero = text ? std::memchr(text, 0, bytes) : nullptr;
    if (zero)
        bytes = static_cast<size_t>(static_cast<const char*>(zero) - text);
    AnsiToWide(text, text ? bytes : 0, value);
}

CDBAccess::CDBAccess(const char* databaseModule)
    : m_db(databaseModule ? static_cast<IHvkDB*>(LoadImp(databaseModule, "GetImp")) : nullptr)
{
}

CDBAccess::CDBAccess(IHvkDB* db) : m_db(db) {}

RESULT64 CDBAccess::NoDatabase(RESULT64 code)
{
    return HVK_RAISE_CODE(code);
}

RESULT64 CDBAccess::QueryTyped(const char16_t* sql, DbTypedRowCallback callBack, void* context,
                               const DbValues& values)
{
    if (!m_db)
        return NoDatabase(DBACCESS_E_QUERY_NO_DB);
    return m_db->QueryTyped(sql, callBack, context, values);
}

RESULT64 CDBAccess::Exec(const char16_t* sql, bool inTransaction, const DbValues& values)
{
    if (!m_db)
        return NoDatabase(DBACCESS_E_EXEC_NO_DB);
    return m_db->Exec(sql, inTransaction, values);
}

RESULT64 CDBAccess::ExecBatch(const DbStatements& statements)
{
    if (!m_db)
        return NoDatabase(DBACCESS_E_BATCH_NO_DB);
    return m_db->ExecBatch(statements);
}

RESULT64 CDBAccess::ExecGrouped(const DbStatements& statements)
{
    if (!m_db)
        return NoDatabase(DBACCESS_E_GROUPED_NO_DB);
    return m_db->ExecGrouped(statements);
}

RESULT64 CDBAccess::ExecGroupedParts(const std::vector<DbStatements>& parts, std::vector<RESULT64>& results)
{
    if (!m_db)
        return NoDatabase(DBACCESS_E_GROUPED_NO_DB);
    return m_db->ExecGroupedParts(parts, results);
}
