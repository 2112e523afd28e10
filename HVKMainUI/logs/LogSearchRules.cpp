/*
 * Splits a search text into parts and removes the cached entries whose cells miss one of them.
 */
#include "LogSearchRules.h"

#include "LogCells.h"

QStringList SplitLogSearchText(const QString& text)
{
    // "a AND " gives "a" and an empty part.
    return text.split(QStringLiteral(" AND "), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

bool LogCellsMatch(const QStringList& cells, const QStringList& parts)
{
    // Without parts, every row matches.
    for (const QString& part : parts) {
        bool found = false;
        for (const QString& cell : cells) {
            if (cell.contains(part, Qt::CaseInsensitive)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

void FilterLogEntries(LogEntryCache& cache, const QStringList& parts, const LogTextServices& services)
{
    for (auto it = cache.begin(); it != cache.end();) {
        if (LogCellsMatch(LogRowCells(it->second, services), parts)) {
            ++it;
        } else {
            // erase returns the next entry, so the loop advances itself only past kept ones.
            it = cache.erase(it);
        }
    }
}
