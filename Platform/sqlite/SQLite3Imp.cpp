#include "SQLite3Imp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Finalises a prepared statement (or resets a kept one) on every way out.
struct StatementGuard {
    sqlite3_stmt* statement = nullptr;
    sqlite3_stmt* reset = nullptr;
    ~StatementGuard()
    {
        sqlite3_finalize(statement);
        if (reset)
            sqlite3_reset(reset);  // every run binds all its marks anew
    }
};

constexpr size_t kCacheLimit = 64;

// A new database file is created here, private to its owner, before SQLite opens it
// (SQLite itself would create it with the umask's permissions; its journals copy the
// file's mode).
bool CreatePrivateFile(const char* path)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

}  // namespace

CSQLite3Imp::~CSQLite3Imp()
{
    DropCache();
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool CSQLite3Imp::Fail(int code, const std::string& message)
{
    m_lastCode = code;
    m_lastMessage = message;
    return false;
}

bool CSQLite3Imp::Fail(int code)
{
    return Fail(code, m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
}

bool CSQLite3Imp::Open(const char* utf8Path, int create)
{
    try {
        if (!utf8Path || !*utf8Path)
            return Fail(SQLITE_MISUSE, "no database path");
        DropCache();
        if (m_db) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
        // One connection is used by one thread at a time (the database modules hold their
        // lock around every call), so SQLite's own connection mutex is not needed.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
        if (create) {
            if (!CreatePrivateFile(utf8Path))
                return Fail(SQLITE_CANTOPEN, std::string("cannot create ") + utf8Path + ": " +
                                                 std::strerror(errno));
            flags |= SQLITE_OPEN_CREATE;
        }
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(utf8Path, &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            return Fail(rc, message);
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, SQLITE3_DEFAULT_BUSY_TIMEOUT_MS);
        m_db = db;
        m_lastCode = 0;
        m_lastMessage.clear();
        return true;
    } catch (...) {
        return Fail(SQLITE_NOMEM, "out of memory");
    }
}

bool CSQLite3Imp::Bind(sqlite3_stmt* statement, const DbValue* values, size_t valueCount,
                       size_t* next)
{
    const int marks = sqlite3_bind_parameter_count(statement);
    for (int index = 1; index <= marks; ++index) {
        if (*next >= valueCount)
            return Fail(SQLITE_RANGE, "fewer values than \"?\" marks");
        const DbValue& value = values[(*next)++];
        int rc = SQLITE_OK;
        switch (value.type) {
        case DbValue::Type::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case DbValue::Type::Integer:
            rc = sqlite3_bind_int64(statement, index, value.integer);
            break;
        case DbValue::Type::Real:
            rc = sqlite3_bind_double(statement, index, value.real);
            break;
        case DbValue::Type::Text: {
            // SQLite keeps UTF-16 texts as given; the files hold UTF-8 (sqlite's default
            // encoding), so it converts them itself. Unpaired surrogates are replaced.
            const std::u16string& text = value.text;
            if (text.size() > static_cast<size_t>(INT_MAX / 2))
                return Fail(SQLITE_TOOBIG, "bound text too long");
            rc = sqlite3_bind_text16(statement, index, text.data(),
                                     static_cast<int>(text.size() * sizeof(char16_t)),
                                     SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            return Fail(rc);
    }
    return true;
}

sqlite3_stmt* CSQLite3Imp::CachedStatement(const char* utf8Sql, size_t length)
{
    auto it = m_cache.find(std::string_view(utf8Sql, length));
    if (it == m_cache.end() || sqlite3_stmt_busy(it->second.statement))
        return nullptr;  // a row call-back may run the same text again while it steps
    return it->second.statement;
}

bool CSQLite3Imp::KeepStatement(const char* utf8Sql, size_t length, sqlite3_stmt* statement)
{
    if (m_cache.size() >= kCacheLimit) {
        // Statements that are stepping (an outer query's) stay.
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (sqlite3_stmt_busy(it->second.statement)) {
                ++it;
            } else {
                sqlite3_finalize(it->second.statement);
                it = m_cache.erase(it);
            }
        }
    }
    if (m_cache.count(std::string_view(utf8Sql, length)))
        return false;
    auto text = std::make_unique<std::string>(utf8Sql, length);
    const std::string_view key(*text);
    m_cache.emplace(key, Kept{std::move(text), statement});
    return true;
}

void CSQLite3Imp::DropCache()
{
    for (auto& entry : m_cache)
        sqlite3_finalize(entry.second.statement);
    m_cache.clear();
}

namespace {

// The current row of a stepped statement, read in the columns' own types.
class CStatementRow final : public IDbRow {
public:
    explicit CStatementRow(sqlite3_stmt* statement) : m_statement(statement) {}

    int ColumnCount() const override { return sqlite3_column_count(m_statement); }
    bool IsNull(int column) const override { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    int64_t Int64(int column) const override { return sqlite3_column_int64(m_statement, column); }
    const char16_t* Text16(int column, size_t* units) const override
    {
        const void* text = sqlite3_column_text16(m_statement, column);
        if (units)
            *units = text ? static_cast<size_t>(sqlite3_column_bytes16(m_statement, column)) / 2 : 0;
        return static_cast<const char16_t*>(text);
    }
    const char* Text8(int column, size_t* bytes) const override
    {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        if (bytes)
            *bytes = text ? static_cast<size_t>(sqlite3_column_bytes(m_statement, column)) : 0;
        return reinterpret_cast<const char*>(text);
    }
    bool IsInteger(int column) const override { return sqlite3_column_type(m_statement, column) == SQLITE_INTEGER; }

private:
    sqlite3_stmt* m_statement;
};

}  // namespace

bool CSQLite3Imp::Step(sqlite3_stmt* statement, const RowSink& sink)
{
    std::vector<char*> texts;
    std::vector<char*> names;
    const CStatementRow row(statement);
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return Fail(rc);
        if (sink.typed) {
            if (sink.typed(sink.context, row) != 0)
                return Fail(SQLITE_ABORT, "the row call-back stopped the query");
            continue;
        }
        if (!sink.text)
            continue;
        // Read after the step: a kept statement is prepared again when the schema changed.
        const int columns = sqlite3_column_count(statement);
        texts.resize(static_cast<size_t>(columns));
        names.resize(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            texts[c] = sqlite3_column_type(statement, c) == SQLITE_NULL
                           ? nullptr
                           : const_cast<char*>(reinterpret_cast<const char*>(
                                 sqlite3_column_text(statement, c)));
            names[c] = const_cast<char*>(sqlite3_column_name(statement, c));
        }
        if (sink.text(sink.context, columns, texts.data(), names.data()) != 0)
            return Fail(SQLITE_ABORT, "the row call-back stopped the query");
    }
}

bool CSQLite3Imp::RunStatements(const char* utf8Sql, const RowSink& sink, const DbValue* values,
                                size_t valueCount)
{
    const size_t length = std::strlen(utf8Sql);
    if (length >= static_cast<size_t>(INT_MAX))
        return Fail(SQLITE_TOOBIG, "statement text too long");
    const char* tail = utf8Sql;
    const char* end = utf8Sql + length;
    size_t next = 0;
    while (tail < end) {
        StatementGuard guard;
        sqlite3_stmt* statement = tail == utf8Sql ? CachedStatement(utf8Sql, length) : nullptr;
        bool cached = statement != nullptr;
        if (!statement) {
            const char* rest = nullptr;
            // The length counts the terminator, so SQLite parses the text where it lies; a
            // length without it makes SQLite copy the whole rest of the text before each
            // statement, which costs the square of the statement count.
            const int rc = sqlite3_prepare_v3(m_db, tail, static_cast<int>(end - tail) + 1,
                                              SQLITE_PREPARE_PERSISTENT, &statement, &rest);
            if (rc != SQLITE_OK)
                return Fail(rc);
            if (!statement)  // only blanks or a comment were left
                break;
            // A text that is one statement alone is kept for its next run.
            if (tail == utf8Sql && rest == end)
                cached = KeepStatement(utf8Sql, length, statement);
            tail = rest;
        } else {
            tail = end;
        }
        if (cached)
            guard.reset = statement;  // cached statements are reset, never finalised here
        else
            guard.statement = statement;
        if (!Bind(statement, values, valueCount, &next))
            return false;
        if (!Step(statement, sink))
            return false;
    }
    if (next != valueCount)
        return Fail(SQLITE_RANGE, "more values than \"?\" marks");
    m_lastCode = 0;
    m_lastMessage.clear();
    return true;
}

bool CSQLite3Imp::Exec(const char* utf8Sql, DbRowCallback callBack, void* context,
                       const DbValue* values, size_t valueCount)
{
    RowSink sink;
    sink.text = callBack;
    sink.context = context;
    return Run(utf8Sql, sink, values, valueCount);
}

bool CSQLite3Imp::ExecTyped(const char* utf8Sql, DbTypedRowCallback callBack, void* context,
                            const DbValue* values, size_t valueCount)
{
    RowSink sink;
    sink.typed = callBack;
    sink.context = context;
    return Run(utf8Sql, sink, values, valueCount);
}

bool CSQLite3Imp::Run(const char* utf8Sql, const RowSink& sink, const DbValue* values, size_t valueCount)
{
    try {
        if (!m_db)
            return Fail(SQLITE_MISUSE, "no database is open");
        if (!utf8Sql)
            return Fail(SQLITE_MISUSE, "no statement");
        if (valueCount && !values)
            return Fail(SQLITE_MISUSE, "no values");
        return RunStatements(utf8Sql, sink, values, valueCount);
    } catch (...) {
        return Fail(SQLITE_NOMEM, "out of memory");
    }
}

int CSQLite3Imp::LastError(char* message, size_t capacity)
{
    if (message && capacity) {
        size_t n = std::min(capacity - 1, m_lastMessage.size());
        std::memcpy(message, m_lastMessage.data(), n);
        message[n] = '\0';
    }
    return m_lastCode;
}

bool CSQLite3Imp::SetBusyTimeout(int milliseconds)
{
    return m_db && sqlite3_busy_timeout(m_db, milliseconds) == SQLITE_OK;
}

void CSQLite3Imp::Interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

bool CSQLite3Imp::IsAutocommit()
{
    return !m_db || sqlite3_get_autocommit(m_db) != 0;
}
