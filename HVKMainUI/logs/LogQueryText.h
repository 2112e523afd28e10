// The query of one page of the log list as the log service reads it (interfaces/LogQuery.h):
// each part of the search text with the codes whose texts, as this console shows them,
// hold it, so that the service selects what the console's own rules would keep.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "IHVKLog.h"

// The order the list shows its rows in when the service pages in it (on: any order but the
// usual one, which is the order of the ids): a column, ties by id in the same direction.
struct LogPageOrder {
    bool on = false;
    int column = 0;
    bool descending = false;
};

// An entry that bounds a page of an ordered list: its id and its key in the order.
struct LogOrderBound {
    uint64_t id = 0;  // 0: no bound
    QString key;
};

// Which ids a page is read from: below and above bound them (0: no bound); oldestFirst
// reads the oldest end of that range, otherwise the newest. In an order, the page lies
// after one entry and before another, and oldestFirst reads it backwards from the far end.
struct LogPageRange {
    uint64_t below = 0;
    uint64_t above = 0;
    bool oldestFirst = false;
    LogPageOrder order;
    LogOrderBound after, before;
};

// The key of an entry in an order of the column: the shown text, or the stored time in
// decimal for a time column.
QString LogOrderKey(const _tagHVK_LOG_ITEM& entry, int column);

// utcOffset: this console's offset from UTC in seconds, in which it writes times.
QString LogQueryText(const QStringList& parts, const LogPageRange& range, int64_t utcOffset);
