// One connection to a SQLite file: prepared statements, several per text, bound values.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "interfaces/ISQLite3.h"

class CSQLite3Imp : public ISQLite3Imp {
public:
    CSQLite3Imp() = default;
    ~CSQLite3Imp() override;

    bool Open(const char* utf8Path, int create) override;
    bool Exec(const char* utf8Sql, DbRowCallback callBack, void* context,
              const DbValue* values, size_t valueCount) override;
    bool ExecTyped(const char* utf8Sql, DbTypedRowCallback callBack, void* context,
                   const DbValue* values, size_t valueCount) override;
    int LastError(char* message, size_t capacity) override;
    bool SetBusyTimeout(int milliseconds) override;
    bool IsAutocommit() override;
    void Interrupt() override;

private:
    bool Fail(int code, const std::string& message);
    bool Fail(int code);
    bool Bind(sqlite3_stmt* statement, const DbValue* values, size_t valueCount, size_t* next);
    // A statement prepared before for this exact text, idle, or null.
    sqlite3_stmt* CachedStatement(const char* utf8Sql, size_t length);
    // False when the text already has a kept statement (that one is busy).
    bool KeepStatement(const char* utf8Sql, size_t length, sqlite3_stmt* statement);
    void DropCache();
    // Where the rows of a run go: as texts, typed, or nowhere (both null).
    struct RowSink {
        DbRowCallback text = nullptr;
        DbTypedRowCallback typed = nullptr;
        void* context = nullptr;
    };
    bool Step(sqlite3_stmt* statement, const RowSink& sink);
    bool RunStatements(const char* utf8Sql, const RowSink& sink, const DbValue* values, size_t valueCount);
    bool Run(const char* utf8Sql, const RowSink& sink, const DbValue* values, size_t valueCount);

    sqlite3* m_db = nullptr;
    // Single-statement texts run again and again (the write-behind queue repeats its
    // inserts), so their prepared statements are kept.
    // The key views the text owned by its entry.
    struct Kept {
        std::unique_ptr<std::string> text;
        sqlite3_stmt* statement;
    };
    std::unordered_map<std::string_view, Kept> m_cache;
    int m_lastCode = 0;
    std::string m_lastMessage;
};
