// The service's database of a benchmark run: N computers written with the registration's own
// statements through the database module, and L operation-log entries written with the log
// service's own statement and columns. Made once per size and kept in a cache folder.
#pragma once

#include <cstdint>
#include <string>

#include "LogTableFill.h"

namespace consolebench {

struct DataSizes {
    uint32_t computers = 0;
    uint64_t logs = 0;
};

// The cached database of these sizes: its path in the cache folder (made by MakeDatabase).
std::string CachedDatabase(const std::string& cacheFolder, const DataSizes& sizes);

// In a process of its own (the database module keeps one database a process): makes the
// database as the service makes it (HVKDB.so under the data folder dataRoot), then writes
// the computers and the log and moves the file to target. False with the reason.
bool MakeDatabase(const std::string& dataRoot, const DataSizes& sizes, const std::string& target, std::string& why);

// Puts the cached database in place of the service's own (the service stopped): a copy of
// it, with the console account of the service's database (made at its first start with this
// run's password). False with the reason.
bool InstallDatabase(const std::string& cached, const std::string& serviceDatabase, std::string& why);

// Adds groups plain groups ("Site group NNN", type 2) to the service's database (the service
// stopped), each of the computers (as MakeDatabase writes them) a member of one of them in
// turn; the default group keeps every computer. False with the reason.
bool AddStaticGroups(const std::string& serviceDatabase, uint32_t groups, uint32_t computers, std::string& why);

// Adds tasks listed tasks ("Site task NNNN", type 1; their ids TaskId(1)...) to the service's
// database (the service stopped), the first deployed to every one of the computers (as
// MakeDatabase writes them), idle, its last run a success. False with the reason.
bool AddTasks(const std::string& serviceDatabase, uint32_t tasks, uint32_t computers, std::string& why);

// The id text of the task numbered n (from 1) that AddTasks writes.
std::string TaskId(uint32_t n);

}  // namespace consolebench
