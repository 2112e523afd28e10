// The query of one page of the log list as the log service reads it (interfaces/LogQuery.h):
// each part of the search text with the codes whose texts, as this console shows them,
// hold it, so that the service selects what the console's own rules would keep.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// below: the page continues below that log id (0: from the newest). utcOffset: this
// console's offset from UTC in seconds, in which it writes times.
QString LogQueryText(const QStringList& parts, uint64_t below, int64_t utcOffset);
