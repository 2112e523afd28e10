// The service's database of the benchmark: "HVK.DB" made by the database module (schema
// and console account), then its `log` table filled directly.
#pragma once

#include <cstdint>
#include <string>

namespace logsbench {

// Makes HVK.DB below HVK_COMMON_APPDATA through HVKDB.so (the console account's password
// from HVK_CONSOLE_PASSWORD_FILE) and closes it again; false with a reason.
bool MakeDatabase(std::string& why);

// Every fifth entry is a backup of this task, so that a search for it finds a fifth of the log.
constexpr char kSearchedTask[] = "Weekly archive";

// Adds rows entries to the log table of the file at path with the log service's own
// statement, each column read from its detail record as the service reads it (size and
// checksum of the detail included): operations 0 to 12, console entries without a backup
// mode, backups with one; one transaction, the statement prepared once. False with a reason.
bool FillLogTable(const std::string& path, uint64_t rows, std::string& why);

}  // namespace logsbench
