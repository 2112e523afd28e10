// The console side of the benchmark: logs in to the service, walks the log through the
// log proxy in pages of 100 and, beside every page, runs the service's own page statement
// directly on the database file at the same cursor.
#pragma once

#include <cstdint>
#include <string>

namespace logsbench {

struct WalkOptions {
    std::string server;    // the service's address
    std::string password;  // the console account's password
    std::string database;  // the service's HVK.DB
    uint64_t rows = 0;     // entries in the log
    int rounds = 3;        // whole walks
    int window = 25;       // pages measured around each depth
    bool exportsOnly = false;  // only the walks of every page as an export reads them, rounds times
};

// Prints the median page times at the depths 0, half-way and the last full page, and their
// ratio; then the Logs page's own reads (QueryCases.h). With exportsOnly, only the export
// walks (WalkExports), rounds times. The exit status (0, or 1 with the reason on standard error).
int WalkAndCompare(const WalkOptions& options);

}  // namespace logsbench
