// The console service's database "HVK.DB" in the product's data folder.
#pragma once

#include <string>

#include "SQlBase.h"

class CHvkDb : public CSQlBase {
public:
    CHvkDb() = default;
    ~CHvkDb() override;

    RESULT64 Open() override;
    RESULT64 CreateSchema() override;

private:
    // Computer, group and account tables; a failing create ends the chain.
    void BuildPCTable();
    // Remote-installation tables; a failing create ends the chain.
    void BuildSetupTable();
    void BuildTaskTables();
    // Writes "<source>(<line>): <what> failed: <engine error>".
    void LogSchemaFailure(const char* source, int line, const char* what);
};

// The login hash of the built-in console account (see IHvkDB.h): lowercase hex MD5 of
// user, salt, password. Empty when the digest cannot be computed.
std::string ConsoleLoginHash(const std::u16string& user, const std::u16string& password);

// The built-in account's settings from HVKDB.ini beside this module: the user name in lower
// case, and the default password (empty when not configured).
std::u16string ConsoleAccountUser();
std::u16string ConsoleAccountDefaultPassword();
