#include "LogExportSource.h"

#include <algorithm>
#include <numeric>

#include "LogCells.h"
#include "LogDetailBatch.h"
#include "LogDetailText.h"
#include "LogFetch.h"
#include "LogSearchRules.h"

RESULT64 CollectLogEntries(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services,
                           const std::atomic<bool>& cancel, std::vector<_tagHVK_LOG_ITEM>& out)
{
    out.clear();
    LogPageCursor cursor;
    LogEntryCache page;
    std::vector<uint64_t> arrived;
    LogPageKind kind = LogPageKind::Newest;
    do {
        if (cancel.load())
            return 0;
        const RESULT64 r = FetchLogPage(log, query.parts, query.utcOffset, kind, cursor, page, &arrived, query.pageSize);
        kind = LogPageKind::Older;
        if (ResultKind(r) == LOG_KIND_NOT_SERVED && out.empty()) {
            // An older service: its whole log, kept here as the list keeps it.
            FetchLogEntries(log, page);
            FilterLogEntries(page, query.parts, services);
            for (auto entry = page.crbegin(); entry != page.crend(); ++entry)
                out.push_back(entry->second);
            return 0;
        }
        if (r != 0)
            return r;
        for (uint64_t id : arrived)
            out.push_back(page[id]);
        page.clear();
        arrived.clear();
    } while (cursor.more);
    return 0;
}

std::vector<int> LogExportPositions(const std::vector<_tagHVK_LOG_ITEM>& entries, const LogExportOrder& order,
                                    const LogTextServices& services)
{
    std::vector<int> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0);
    if (!order.sorted)
        return positions;
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const _tagHVK_LOG_ITEM& entry : entries)
        keys.push_back(LogRowCell(entry, order.column, services));
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        return order.descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
    });
    return positions;
}

LogExportOutcome ExportLogEntries(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services,
                                  int32_t mode, const QString& path, LogExportProgress& progress)
{
    LogExportOutcome outcome;
    if (path.isEmpty())
        return outcome;
    std::vector<_tagHVK_LOG_ITEM> entries;
    outcome.result = CollectLogEntries(log, query, services, progress.cancel, entries);
    if (progress.cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (ResultKind(outcome.result) != 0)
        return outcome;
    const std::vector<int> positions = LogExportPositions(entries, query.order, services);
    const int count = static_cast<int>(entries.size());
    if (count > 0 && LogDetailsServed(log, entries[positions[0]])) {
        // One call answers the details of a block of rows.
        auto makeBlock = [&](int first, int n) {
            std::vector<const _tagHVK_LOG_ITEM*> block;
            block.reserve(n);
            for (int i = first; i < first + n; ++i)
                block.push_back(&entries[positions[i]]);
            const std::vector<QString> texts = ReadLogDetailTexts(log, block, services);
            std::vector<QStringList> rows;
            rows.reserve(n);
            for (int k = 0; k < n; ++k)
                rows.push_back(LogRowCells(*block[k], services) << texts[k]);
            return rows;
        };
        return StreamLogExportBlocks(LogHeaderLabels(), count, static_cast<int>(query.detailBlock), makeBlock, mode,
                                     path, &progress);
    }
    // An older service: one detail call per row, many at once.
    auto rowAt = [&](int i) {
        const _tagHVK_LOG_ITEM& entry = entries[positions[i]];
        return LogRowCells(entry, services) << ReadLogDetailText(log, entry, services);
    };
    return StreamLogExportRows(LogHeaderLabels(), count, rowAt, mode, path, &progress);
}
