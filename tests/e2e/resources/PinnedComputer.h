// A managed computer of a real hvk-service, played by a test: stored in the service's
// database as a computer stored before keys were pinned, so that its first check-in pins the
// key it shows and its connection is trusted (frames of up to 32 MiB) from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "TlsTestClient.h"

namespace res_e2e {

// Runs sql on the database of the service whose data folder is folder; why: the error.
bool ExecInDatabase(const std::string& folder, const std::string& sql, std::string& why);

// The first column of the first row of query on that database, as text ("" when none).
std::string ValueInDatabase(const std::string& folder, const std::string& query);

// Stores the computer name (id and name alike) in that database.
bool StoreComputer(const std::string& folder, const std::string& name, std::string& why);

// A check-in or state post of the computer name that is bytes long on the wire (UTF-16
// JSON): its members, and a padding array of zeros (what costs a parser most per byte).
std::string ReportOfSize(const std::string& name, size_t bytes);

// Checks in as name (a report of the usual size) on a client that said hello as name: true
// when the service answered 0, its key then pinned. sequence: the frame's number.
bool PinByCheckIn(hvkmc_test::TlsTestClient& client, const std::string& name, uint64_t sequence);

}  // namespace res_e2e
