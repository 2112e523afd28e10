// The ranges of times a time search names, in this computer's zone: the list writes times
// with the C library's local time, daylight saving included, so the service cannot turn a
// typed date into times with one offset from UTC.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// True when text begins a written time (LogTimeTextSpan): ranges then holds the Unix
// seconds [from, to) whose local written time holds the text, in order and apart (none
// when no time can show it; two where a clock reading comes twice as the clocks go back).
bool LocalTimeRanges(const QString& text, std::vector<std::pair<int64_t, int64_t>>& ranges);
