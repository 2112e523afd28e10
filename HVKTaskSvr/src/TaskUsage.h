// Usage counters of new tasks (the uxmeter module's "SpyIncrement").
#pragma once

#include <cstdint>

#include "JBuilder.h"

void CountUsage(uint32_t id);
// Counts a newly created task: backup kind, destination kind, schedule type, clean-up kind.
void ReportTaskUsage(CJBuilder& document);
