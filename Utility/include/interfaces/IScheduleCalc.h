// The schedule calculator ScheduleCalc ("ScheduleCalc.dll", the file ScheduleCalc.so): the
// next run of a task from its schedule document. It keeps no state and starts no thread,
// so a window may load it when it opens and unload it when it closes.
//
// "GetTaskNextRunInfo" (GetTaskNextRunInfoProc):
//   text, bytes   the task's SchemeDoc as UTF-16 JSON; bytes counts the terminating zero unit
//                 (2 x characters + 2). Nothing beyond bytes is read.
//   kind, time, event   outputs, written only when the result is 0.
// Result 0: the outputs hold the answer (every output is written: kind always, time zeroed
// unless kind is 0, event 0 unless kind is 1). A non-zero result leaves all three untouched:
//   HVK_SCHEDULE_BAD_ARGUMENT  a null pointer; bytes below 2 or odd; no zero unit within bytes
//   HVK_SCHEDULE_BAD_DOCUMENT  the text does not parse, or its root is not an object
//
// Kinds:
//   0  time holds the earliest run at or after now, as local wall-clock time, over all time
//      entries (types 1 to 4); seconds and milliseconds are 0.
//   1  no time entry runs again; event holds the "eventtype" of the first upon-event entry
//      (type 5) that has not expired.
//   2  nothing runs: an empty scheme, only the type-6 placeholder, everything expired or
//      invalid, or a "scheme" member that is not an array.
//
// The entries are those of the schedule entry document: times of day in minutes 0-1439,
// months as bits 0-11, the interval in unit 0 (minutes) or 1 (hours), dates "yyyy/MM/dd".
// Members are read as every reader of the document reads them (a missing integer is 0, the
// 32-bit members use the low 32 bits of the stored number; bits beyond a set's names are
// ignored). An entry with a value outside the document's ranges (a period or interval
// outside 1-999, a weekday, month, occurrence or day set without any of its bits, a time of
// day outside 0-1439, an interval window that ends before it starts, a unit other than 0 or
// 1, an event other than 1, 2, 4, 8 or 32, a date that does not parse or does not exist, or
// lies outside the years 1400-9999) is skipped; no value can divide by zero or make the
// search loop.
//
// Choices made where the document leaves them open:
//   - "Every N days" counts calendar days from "timestart": it runs on timestart,
//     timestart + N, timestart + 2N ...
//   - "Every N weeks" counts Sunday-first weeks from the week that holds "timestart": the
//     weeks 0, N, 2N ... after it run on their chosen weekdays; days of the first week
//     before "timestart" do not run.
//   - "timeexpire" is the last day that runs (an upon-event entry has expired once today's
//     date is after it). A start after the expiry runs never.
//   - Interval mode runs at dailystart + k x interval, counted in wall-clock minutes, while
//     that time is not after dailyend.
//   - Day n of a month that has no day n does not run (only bit 31 means the month's last
//     day); a day chosen twice (day 31 and the last day) runs once. The same holds for the
//     fifth weekday of a month that has only four, and for "fifth" together with "last".
//   - A wall time inside a spring-forward gap runs at the first minute after the gap. A wall
//     time that occurs twice runs once, at its first occurrence.
//   - Searching ends after the longest period (999 weeks) plus a 28-year calendar cycle from
//     the first day the entry could run; an entry with no run by then never runs (for
//     example the 30th of February).
//   - The local time zone is the process's (TZ); now is read from the system clock.
#pragma once

#include <cstddef>
#include <cstdint>

// The Windows SYSTEMTIME layout: 16 bytes, day of week 0 = Sunday.
struct HVK_SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;  // 1-12
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(HVK_SYSTEMTIME) == 16, "HVK_SYSTEMTIME is the 16-byte SYSTEMTIME record");
static_assert(offsetof(HVK_SYSTEMTIME, wDayOfWeek) == 4 && offsetof(HVK_SYSTEMTIME, wDay) == 6 &&
                  offsetof(HVK_SYSTEMTIME, wMilliseconds) == 14,
              "HVK_SYSTEMTIME keeps the SYSTEMTIME field order");

enum : int32_t {
    HVK_NEXTRUN_TIME = 0,
    HVK_NEXTRUN_EVENT = 1,
    HVK_NEXTRUN_NONE = 2,
};

enum : int {
    HVK_SCHEDULE_OK = 0,
    HVK_SCHEDULE_BAD_ARGUMENT = 1,
    HVK_SCHEDULE_BAD_DOCUMENT = 2,
};

extern "C" {
using GetTaskNextRunInfoProc = int (*)(const char16_t* text, uint32_t bytes, int32_t* kind,
                                       HVK_SYSTEMTIME* time, int32_t* event);
}
