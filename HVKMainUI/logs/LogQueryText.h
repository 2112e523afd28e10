// The query of one page of the log list as the log service reads it (interfaces/LogQuery.h):
// each part of the search text with the codes whose texts, as this console shows them,
// hold it, so that the service selects what the console's own rules would keep.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Which ids a page is read from: below and above bound them (0: no bound); oldestFirst
// reads the oldest end of that range, otherwise the newest.
struct LogPageRange {
    uint64_t below = 0;
    uint64_t above = 0;
    bool oldestFirst = false;
};

// utcOffset: this console's offset from UTC in seconds, in which it writes times.
QString LogQueryText(const QStringList& parts, const LogPageRange& range, int64_t utcOffset);
