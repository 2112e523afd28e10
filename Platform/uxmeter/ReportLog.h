// Usage reports and named actions, one JSON object a line in
// "<data folder>/uxmeter/reports.log".
#pragma once

#include <nlohmann/json.hpp>

namespace uxmeter {

bool AppendReport(const nlohmann::json& report);

}  // namespace uxmeter
