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
    // The account row: written when missing; a warning while it holds the published
    // default password.
    void BuildConsoleAccount();
    // Remote-installation tables; a failing create ends the chain.
    void BuildSetupTable();
    void BuildTaskTables();
    // Writes "<source>(<line>): <what> failed: <engine error>".
    void LogSchemaFailure(const char* source, int line, const char* what);
};

// Names a file whose first line is the built-in account's default password, in place of
// the DefaultPassword setting (a demonstration or test gives its service its own password
// without touching the settings beside the modules).
constexpr char HVKDB_PASSWORD_FILE_VARIABLE[] = "HVK_CONSOLE_PASSWORD_FILE";

// The built-in account's settings from HVKDB.ini beside this module: the user name in lower
// case, and the DefaultPassword setting (empty when not configured).
std::u16string ConsoleAccountUser();
std::u16string ConsoleAccountSettingsPassword();
// The password the account row gets when it is first written: from the file named by
// HVKDB_PASSWORD_FILE_VARIABLE when set, else the DefaultPassword setting. False when there
// is none (or the file cannot be read).
bool ConsoleAccountDefaultPassword(std::u16string& password);
