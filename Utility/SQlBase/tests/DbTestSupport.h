// Helpers of the database tests: a private data folder, a raw SQLite connection to check
// what reached the file, and the sqlite3 command-line program holding a lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

namespace dbtest {

using hvktest::DataRoot;
using hvktest::TempFolder;

// A second connection straight to the file (no module involved).
class RawDb {
public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    // Runs sql; each row as its column texts joined by "|" (NULL as "NULL").
    std::vector<std::string> Rows(const std::string& sql);
    std::string One(const std::string& sql);
    bool Exec(const std::string& sql);
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// The output of the sqlite3 program for the file with one dot command (".schema", ".dump").
std::string SqliteCli(const std::string& path, const std::string& command);

std::string ReadFile(const std::string& path);
unsigned FileMode(const std::string& path);

// The sqlite3 program holding a lock on the file: lockSql runs (e.g. "BEGIN; SELECT ...;"
// or "BEGIN IMMEDIATE;") and the program keeps it until Release or destruction.
class CliLock {
public:
    CliLock(const std::string& path, const std::string& lockSql);
    ~CliLock();
    bool Held() const { return m_held; }
    void Release();

private:
    hvktest::ChildProcess m_cli;
    bool m_held = false;
};

// A query that holds the database from inside its row call-back until Go: the writers that
// call meanwhile queue behind the one flush waiting for the database.
class HeldQuery {
public:
    using RowCallback = int (*)(void* context, int columnCount, char** columnTexts, char** columnNames);
    // Starts run(callBack, context) (a query of one row) on a thread of its own and
    // returns once the call-back holds the database.
    explicit HeldQuery(const std::function<uint64_t(RowCallback callBack, void* context)>& run);
    // Lets a query still held go.
    ~HeldQuery();
    HeldQuery(const HeldQuery&) = delete;
    HeldQuery& operator=(const HeldQuery&) = delete;
    // Lets the query go and waits for its end.
    void Go();

private:
    static int Hold(void* context, int, char**, char**);

    std::promise<void> m_held;
    std::promise<void> m_go;
    std::shared_future<void> m_goFuture;
    std::future<uint64_t> m_query;
    bool m_gone = false;
};

// Lets a held query go when the scope ends. Declared after the futures of writers that
// wait for the query, it is destroyed before them: an assertion that returns early then
// frees the writers instead of leaving their futures' destructors waiting for ever.
class GoOnExit {
public:
    explicit GoOnExit(HeldQuery& query) : m_query(query) {}
    ~GoOnExit() { m_query.Go(); }
    GoOnExit(const GoOnExit&) = delete;
    GoOnExit& operator=(const GoOnExit&) = delete;

private:
    HeldQuery& m_query;
};

}  // namespace dbtest
