/*
 * Reads one number from an SQLite database opened read-only: the first column of the query's first
 * row, or -1 when a step fails or no row comes.
 */
#include "hvktest/DatabaseCount.h"

#include <sqlite3.h>

namespace hvktest {

long long DatabaseCount(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Another process may hold a lock; SQLite retries for up to two seconds.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace hvktest
