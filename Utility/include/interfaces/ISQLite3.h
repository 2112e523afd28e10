// The engine object of the sqlite module ("sqlite.dll", export "sqlite3_opdb": no argument,
// returns a new ISQLite3Imp that the caller owns). One object is one connection; it is not
// meant for use by several threads at once (the database modules serialise their calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "IHvkDB.h"

class ISQLite3Imp : public virtual IOVObject {
public:
    // Opens (create != 0: creates, mode 0600) the database file at the UTF-8 path.
    virtual bool Open(const char* utf8Path, int create) = 0;
    // Runs every statement of the text in turn as a prepared statement; values (count of
    // them, null/0 when none) are bound in order to the "?" marks across the statements,
    // texts as UTF-8. callBack (when given) gets each result row; a non-zero answer stops
    // the run, which then fails. Fails at the first statement that fails, when the values
    // do not match the marks, or when nothing is open.
    virtual bool Exec(const char* utf8Sql, DbRowCallback callBack, void* context,
                      const DbValue* values, size_t valueCount) = 0;
    // As Exec, each result row handed to callBack typed (IDbRow).
    virtual bool ExecTyped(const char* utf8Sql, DbTypedRowCallback callBack, void* context,
                           const DbValue* values, size_t valueCount) = 0;
    // The SQLite (extended) result code and message of the last failure (0 and "" after a
    // success). The message is copied into message (capacity bytes, always terminated).
    virtual int LastError(char* message, size_t capacity) = 0;
    // How long a statement waits for another connection's lock before it fails.
    virtual bool SetBusyTimeout(int milliseconds) = 0;
    // True when no transaction is open (SQLite may roll one back by itself after an error).
    virtual bool IsAutocommit() = 0;
    // Makes the statement that runs now fail (SQLITE_INTERRUPT); statements begun after it
    // has ended run as usual. The one operation that may be called from another thread
    // while a statement runs.
    virtual void Interrupt() = 0;
};

// The export "sqlite3_opdb".
typedef ISQLite3Imp* (*PFN_SQLITE3_OPDB)();

// Busy time-out of a new engine object.
constexpr int SQLITE3_DEFAULT_BUSY_TIMEOUT_MS = 5000;
