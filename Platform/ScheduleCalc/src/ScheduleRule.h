// One schedule entry, read and checked once, and the next wall time at which it runs.
// Dates are day numbers (days since 1970-01-01 of the proleptic Gregorian calendar), wall
// times wall seconds (WallClock.h).
#pragma once

#include <cstdint>

#include "Json.h"

namespace schedulecalc {

struct ScheduleRule {
    int32_t type = 0;        // 1 one-time, 2 daily, 3 weekly, 4 monthly, 5 upon event
    int64_t onceDay = 0;     // type 1
    int64_t startDay = 0;    // types 2-5
    int64_t lastDay = 0;     // the last day that runs (types 2-5)
    int32_t period = 1;      // days (2) or weeks (3)
    uint32_t weekDays = 0;   // bits 0-6, Sunday first (3, and 4 in weekday mode)
    uint32_t months = 0;     // bits 0-11 (4)
    bool dayMode = false;    // 4: monthDays, else weekNumbers with weekDays
    uint32_t monthDays = 0;  // bit n-1 day n, bit 31 the last day
    uint32_t weekNumbers = 0;  // bits 0-4 first to fifth, bit 5 last
    int32_t event = 0;       // 5
    bool fixedTime = true;   // one time of day, else the interval window
    int32_t firstMinute = 0; // the time of day, or the window's start
    int32_t lastMinute = 0;  // the window's end
    int32_t step = 1;        // the interval in minutes
};

// False when the entry is not an object, is of another type, or holds a value outside the
// document's ranges (see IScheduleCalc.h).
bool ReadScheduleRule(const JsonValue& entry, ScheduleRule& rule);

// The first wall time after `after` at which a time entry (types 1-4) runs; false when there
// is none within the search horizon.
bool NextWallAfter(const ScheduleRule& rule, int64_t after, int64_t& wall);

// The day number of a "yyyy/MM/dd" text; false when it has another form or names no day.
bool ParseScheduleDate(const std::u16string& text, int64_t& day);

}  // namespace schedulecalc
