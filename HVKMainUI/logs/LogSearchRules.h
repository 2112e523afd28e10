// Which log entries a search text keeps: the text is split at every " AND " (exactly so,
// empty parts kept, and an empty part matches everything); an entry matches when every
// part is contained, without regard to case, in at least one of its seven cells. The
// detail text is never searched.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

#include "IHVKLog.h"
#include "LogTextServices.h"

using LogEntryCache = std::map<uint64_t, _tagHVK_LOG_ITEM>;

QStringList SplitLogSearchText(const QString& text);

bool LogCellsMatch(const QStringList& cells, const QStringList& parts);

// Removes every entry of the cache that does not match the parts.
void FilterLogEntries(LogEntryCache& cache, const QStringList& parts, const LogTextServices& services);
