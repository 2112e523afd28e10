// The database interface of both database modules (HVKDB "HVK.DB" on the console service,
// DeskDB "LOCAL.DB" on an agent), each bound by "GetImp".
//
// Statement texts are constants: every value from a caller or a peer travels as a DbValue,
// bound in order to the "?" marks of the text (across all its statements when the text holds
// several, separated by ";"). Texts are bound as UTF-8; column texts come back as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OVObject.h"

// One bound value: null, a signed 64-bit integer, a floating value or a UTF-16 text.
// Unsigned 64-bit values are stored with their bit pattern (2^64 - 1 reads back as "-1",
// which the typed access parses back into 2^64 - 1).
struct DbValue {
    enum class Type : uint8_t { Null, Integer, Real, Text };

    Type type = Type::Null;
    int64_t integer = 0;
    double real = 0.0;
    std::u16string text;

    DbValue() = default;
    DbValue(int32_t v) : type(Type::Integer), integer(v) {}
    DbValue(uint32_t v) : type(Type::Integer), integer(static_cast<int64_t>(v)) {}
    DbValue(long v) : type(Type::Integer), integer(static_cast<int64_t>(v)) {}
    DbValue(unsigned long v) : type(Type::Integer), integer(static_cast<int64_t>(v)) {}
    DbValue(long long v) : type(Type::Integer), integer(static_cast<int64_t>(v)) {}
    DbValue(unsigned long long v) : type(Type::Integer), integer(static_cast<int64_t>(v)) {}
    DbValue(double v) : type(Type::Real), real(v) {}
    // A null pointer is SQL NULL.
    DbValue(const char16_t* v) : type(v ? Type::Text : Type::Null), text(v ? v : u"") {}
    DbValue(std::u16string v) : type(Type::Text), text(std::move(v)) {}

    static DbValue Null() { return DbValue(); }
};

using DbValues = std::vector<DbValue>;

// One statement of a batch (IHvkDB::ExecBatch): a constant text and its values.
struct DbStatement {
    const char16_t* sql;
    DbValues values;
};
using DbStatements = std::vector<DbStatement>;

// Row call-back of IHvkDB::Query: the caller's context, the number of columns, the column
// values as zero-terminated UTF-8 texts (a NULL column is a null pointer) and the column
// names. Returning 0 goes on with the next row; any other value stops the query, which then
// counts as failed.
typedef int (*DbRowCallback)(void* context, int columnCount, char** columnTexts, char** columnNames);

// A result row of a typed query (IHvkDB::QueryTyped), valid only during its call-back:
// every column read in its own type, nothing turned into text and back.
class IDbRow {
public:
    virtual int ColumnCount() const = 0;
    virtual bool IsNull(int column) const = 0;
    // An integer column as it is stored (an unsigned 64-bit value keeps its bit pattern).
    virtual int64_t Int64(int column) const = 0;
    // A text column as UTF-16 of *units units without terminator (null for NULL).
    virtual const char16_t* Text16(int column, size_t* units) const = 0;
    // A text column as the UTF-8 it is stored in, *bytes bytes without terminator (null for
    // NULL): no conversion and no allocation in the engine.
    virtual const char* Text8(int column, size_t* bytes) const = 0;
    // True when the column holds an integer as it is stored (not a text, real or blob that
    // Int64 would convert).
    virtual bool IsInteger(int column) const = 0;

protected:
    ~IDbRow() = default;
};

// Row call-back of IHvkDB::QueryTyped; 0 goes on, any other value stops the query, which
// then counts as failed.
typedef int (*DbTypedRowCallback)(void* context, const IDbRow& row);

// Result codes of the interface (place << 16 | kind).
constexpr RESULT64 HVKDB_E_EXECASYNC_EMPTY = 0x220002;   // null or empty statement
constexpr RESULT64 HVKDB_E_EXECASYNC_FAILED = 0x2D000C;  // immediate statement failed
constexpr RESULT64 HVKDB_E_EXEC_EMPTY = 0x3A0002;        // null or empty statement
constexpr RESULT64 HVKDB_E_EXEC_TRANSACTION = 0x46000C;  // failed in a transaction (rolled back)
constexpr RESULT64 HVKDB_E_EXEC_FAILED = 0x4B000C;       // statement failed
constexpr RESULT64 HVKDB_E_COMMIT_FAILED = 0x4F000C;     // COMMIT failed (rolled back)
constexpr RESULT64 HVKDB_E_QUERY_ARGUMENT = 0x5B0002;    // statement, call-back or context missing
constexpr RESULT64 HVKDB_E_QUERY_NO_ENGINE = 0x5C0006;   // no engine object
constexpr RESULT64 HVKDB_E_QUERY_ENGINE_GONE = 0x600006; // engine object gone under the lock
constexpr RESULT64 HVKDB_E_QUERY_FAILED = 0x610001;      // statement failed
constexpr RESULT64 HVKDB_E_BATCH_EMPTY = 0x670002;      // a statement of a batch has no text
constexpr RESULT64 HVKDB_E_BATCH_FAILED = 0x68000C;     // a statement of a batch failed (rolled back)
constexpr RESULT64 HVKDB_E_GROUPED_EMPTY = 0x690002;    // a statement of a grouped write has no text
constexpr RESULT64 HVKDB_E_GROUPED_FAILED = 0x6A000C;   // a grouped write failed: none of it written
constexpr RESULT64 HVKDB_E_GROUPED_NOT_WRITTEN = 0x6B000C;  // a grouped write came back unwritten
constexpr uint32_t KIND_STATEMENT_FAILED = 0x0C;

class IHvkDB : public virtual IOVObject {
public:
    // Queue a statement for the flush thread (run at once before the thread has started).
    virtual RESULT64 ExecAsync(const char16_t* sql, const DbValues& values = DbValues()) = 0;
    // Run now; with inTransaction between "begin" and "commit" ("rollback" on failure).
    virtual RESULT64 Exec(const char16_t* sql, bool inTransaction,
                          const DbValues& values = DbValues()) = 0;
    // Run and hand each result row to callBack(context, ...). callBack and context must be set.
    virtual RESULT64 Query(const char16_t* sql, DbRowCallback callBack, void* context,
                           const DbValues& values = DbValues()) = 0;
    // Write the queue now when more than threshold statements wait; 0 writes whatever waits.
    virtual RESULT64 Flush(uint32_t threshold) = 0;
    // Run the statements in order inside one transaction and one hold of the database
    // ("rollback" at the first failure, so either all of them are written or none). A text
    // that is one statement and repeats is prepared once and run again with each row's
    // values: a list of rows costs one preparation, whatever its length.
    virtual RESULT64 ExecBatch(const DbStatements& statements) = 0;
    // Makes the statement that runs now fail (its transaction is rolled back); what runs
    // after it runs as usual. A flush writing the queue is not ended: queued statements are
    // written whatever their length. Callable from any thread, without waiting for the
    // database: a stop request uses it so that it does not wait for a long query.
    virtual void InterruptRunning() = 0;
    // As Query, with each row handed over typed. callBack and context must be set.
    virtual RESULT64 QueryTyped(const char16_t* sql, DbTypedRowCallback callBack, void* context,
                                const DbValues& values = DbValues()) = 0;
    // Write the statements now and come back once they are committed: they go through the
    // write-behind queue, so writers that call at the same moment share one transaction and
    // one commit (whoever flushes first writes what all of them queued). Each caller's
    // statements are all or none: when one of them fails by itself, that caller's others
    // are undone too (without undoing any other caller's) and the call answers
    // HVKDB_E_GROUPED_FAILED; when the shared transaction fails as a whole (COMMIT, another
    // connection's lock), what it held of them is not written and every caller in it gets
    // that failure. Never answers success before the commit.
    virtual RESULT64 ExecGrouped(const DbStatements& statements) = 0;
    // As ExecGrouped for several parts of one caller at once, all waiting for the same
    // commit: each part is all or none on its own (a failing part does not undo another)
    // and results[i] is part i's answer (0: committed). Returns 0 once every part is
    // answered, or the failure of an argument (then nothing was written).
    virtual RESULT64 ExecGroupedParts(const std::vector<DbStatements>& parts, std::vector<RESULT64>& results) = 0;
};

// The built-in console account of "HVK.DB" (table UIUser, row 1). Its name and default
// password are settings in the file HVKDB_SETTINGS_FILE in the folder of the modules
// (beside HVKDB.so). The name is stored lower-cased, as consoles send it. The password is
// stored in the form of ConsolePassword.h; HVKDB_LOGIN_SALT belongs to its older form.
constexpr char HVKDB_SETTINGS_FILE[] = "HVKDB.ini";
constexpr char16_t HVKDB_ACCOUNT_SECTION[] = u"ConsoleAccount";
constexpr char16_t HVKDB_ACCOUNT_USER_KEY[] = u"UserName";
constexpr char16_t HVKDB_ACCOUNT_PASSWORD_KEY[] = u"DefaultPassword";
constexpr char16_t HVKDB_ACCOUNT_DEFAULT_USER[] = u"admin";
constexpr char HVKDB_LOGIN_SALT[] = "OrvaneHVK";
