// Brings a stored task's schedule from the older flat layout (one "scheme" object with the
// values side by side, times in seconds) to the current one: a "scheme" array of schedule
// entries inside "scheme", times of day in minutes since midnight, months as bits 0-11.
//
// Units assumed of the flat layout: "dailytime", "dailytimes", "dailystart", "dailyend",
// "weeklydayoncetime" and "monthlydayoncetime" are seconds since midnight (0-86399);
// "dailyinterval" is seconds; "oncetime" and "eventspecialday" are seconds since 1970 (UTC).
// Written: times of day in minutes (seconds / 60, at most 1439); the interval in whole
// minutes (at least 1), as hours (unit 1) when it is a whole number of hours, else as
// minutes (unit 0); every month (4095); dates in the local calendar "yyyy/MM/dd".
#pragma once

#include "JBuilder.h"

// *changed is true only when a conversion was completed. The document is always written
// out at the end (nulls removed, text and byte size rebuilt).
void UpgradeTaskScheme(CJBuilder& document, bool* changed);

// "yyyy/MM/dd" of seconds since 1970 in the local time zone; empty when out of range.
std::u16string TimeToLocalDate(int64_t seconds);
