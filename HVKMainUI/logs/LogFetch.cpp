#include "LogFetch.h"

#include <vector>

#include "LogQueryText.h"

void FetchLogEntries(IHVKLog* log, LogEntryCache& cache)
{
    cache.clear();
    if (!log) {
        return;
    }
    std::vector<_tagHVK_LOG_ITEM> page(LOG_FETCH_PAGE);
    _tagHVK_LOG_FILTER filter{};
    uint64_t handle = 0;
    uint32_t count = LOG_FETCH_PAGE;
    if (log->GetFirstLogs(&handle, page.data(), &count, &filter) != 0) {
        return;
    }
    for (;;) {
        // The answer names the entries written: never more than the page holds.
        const uint32_t read = count < LOG_FETCH_PAGE ? count : LOG_FETCH_PAGE;
        for (uint32_t i = 0; i < read; ++i) {
            const uint64_t id = page[i].u64LogId;  // packed: read by value
            cache[id] = page[i];
        }
        if (count < LOG_FETCH_PAGE) {
            break;
        }
        count = LOG_FETCH_PAGE;
        if (log->GetNextLogs(handle, page.data(), &count) != 0) {
            break;
        }
    }
    log->EndGet(handle);
}

RESULT64 FetchLogPage(IHVKLog* log, const QStringList& parts, int64_t utcOffset, LogPageCursor& cursor,
                      LogEntryCache& cache, std::vector<uint64_t>* arrived, uint32_t pageSize)
{
    if (!log) {
        return LOG_E_QUERY_NOT_SERVED;
    }
    const QString text = LogQueryText(parts, cursor.below, utcOffset);
    std::vector<_tagHVK_LOG_ITEM> page(pageSize);
    uint32_t count = pageSize;
    const RESULT64 r = log->QueryLogs(text.utf16(), static_cast<uint32_t>((text.size() + 1) * 2), page.data(), &count);
    if (r != 0) {
        return r;
    }
    const uint32_t read = count < pageSize ? count : pageSize;
    for (uint32_t i = 0; i < read; ++i) {
        const uint64_t id = page[i].u64LogId;  // packed: read by value
        cache[id] = page[i];
        if (arrived) {
            arrived->push_back(id);
        }
        if (cursor.below == 0 || id < cursor.below) {
            cursor.below = id;
        }
    }
    cursor.more = read == pageSize;
    return 0;
}
