// The service's database of the benchmark: "HVK.DB" made by the database module (schema
// and console account), then its `log` table filled directly.
#pragma once

#include <cstdint>
#include <string>

namespace logsbench {

// Makes HVK.DB below HVK_COMMON_APPDATA through HVKDB.so (the console account's password
// from HVK_CONSOLE_PASSWORD_FILE) and closes it again; false with a reason.
bool MakeDatabase(std::string& why);

// Adds rows entries to the log table of the file at path, as the log service would have
// stored them: operations 0 to 12, console entries without a backup mode, backups with
// one, each with its detail record; false with a reason.
bool FillLogTable(const std::string& path, uint64_t rows, std::string& why);

}  // namespace logsbench
