#include "DBAccess.h"

#include <cstring>
#include <limits>

#include "KstString.h"

namespace {

// _atoi64: leading white space, an optional sign, decimal digits up to the first other
// character (0 when there are none); out of range saturates.
int64_t ParseInt64(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                    : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; *p >= '0' && *p <= '9'; ++p) {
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
        value = Utf8ToUtf16(std::string(text));
}

void GetColumnValue(const char* text, std::string& value)
{
    if (!text)
        return;
    // Through UTF-16 into the code page, as every narrow text of the system is made.
    const std::u16string wide = Utf8ToUtf16(std::string(text));
    value = WideToAnsi(wide.data(), wide.size());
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
