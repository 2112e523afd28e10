// The calculator's core: the next run of a schedule document at a given instant, in the
// process's local time zone. Tests call it directly; the module's export reads the clock.
#pragma once

#include <cstdint>

#include "IScheduleCalc.h"
#include "Json.h"

namespace schedulecalc {

struct NextRun {
    int32_t kind = HVK_NEXTRUN_NONE;
    HVK_SYSTEMTIME time{};  // kind 0
    int32_t event = 0;      // kind 1
};

// document: the SchemeDoc root; now: seconds since 1970 (UTC). False when the root is not
// an object; otherwise run holds the answer (the rules of IScheduleCalc.h).
bool ComputeNextRun(const JsonValue& document, int64_t now, NextRun& run);

}  // namespace schedulecalc
