// Searches of the operation log look for their text in the times the console writes as
// "YYYY-MM-DD HH:MM:SS". A text that is the start of such a time ("2024", "2024-01-1",
// "2024-01-18 10:") names one stretch of clock readings; the console and the log service
// turn that stretch into a range of stored times instead of writing every entry's time.
#pragma once

#include <cstdint>
#include <string>

// Clock readings, counted in seconds as if the reading were UTC: [from, to).
struct LogClockSpan {
    int64_t from = 0;
    int64_t to = 0;
};

// True when text is the start of a written time (the whole year at least, years 1601 to
// 9999) and so names one span of readings: the times whose written form holds the text are
// exactly those inside it. A field cut after its first digit names every value that digit
// begins ("2024-01-1": days 10 to 19). A text no time can show ("2024-13") gives an empty
// span (from == to). False for every other text, which stays a match of the written form.
bool LogTimeTextSpan(const std::u16string& text, LogClockSpan& span);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t LogDaysFromCivil(int64_t year, int64_t month, int64_t day);
