// One connection to a SQLite file: prepared statements, several per text, bound values.
#pragma once

#include <sqlite3.h>

#include <string>

#include "interfaces/ISQLite3.h"

class CSQLite3Imp : public ISQLite3Imp {
public:
    CSQLite3Imp() = default;
    ~CSQLite3Imp() override;

    bool Open(const char* utf8Path, int create) override;
    bool Exec(const char* utf8Sql, DbRowCallback callBack, void* context,
              const DbValue* values, size_t valueCount) override;
    int LastError(char* message, size_t capacity) override;
    bool SetBusyTimeout(int milliseconds) override;
    bool IsAutocommit() override;

private:
    bool Fail(int code, const std::string& message);
    bool Fail(int code);
    bool Bind(sqlite3_stmt* statement, const DbValue* values, size_t valueCount, size_t* next);
    bool RunStatements(const char* utf8Sql, DbRowCallback callBack, void* context,
                       const DbValue* values, size_t valueCount);

    sqlite3* m_db = nullptr;
    int m_lastCode = 0;
    std::string m_lastMessage;
};
