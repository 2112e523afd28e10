// What the two usage modules (uxmeter and UsageGather) share: the folder of their files
// below the data folder, one JSON report a line, and whether the user takes part.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace usagereports {

// "<data folder>/<name>", made 0700 when missing; empty when the data root is gone or the
// folder may not be used.
std::string UsageFolder(const std::string& name);

// Appends the report with its "time" (FILETIME) as one line to "<folder>/reports.log"
// (folder from UsageFolder); false when nothing was written.
bool AppendReport(const std::string& folderName, const nlohmann::json& report);

// True when "uxmeter.ini" beside the module that holds this code says
// [UserExperience] "JOIN" is true ("true" in any case, or a number other than 0).
// Read afresh on every call: the settings window may change it while the program runs.
bool UserTakesPart();

}  // namespace usagereports
