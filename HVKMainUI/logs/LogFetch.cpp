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

namespace {

LogPageRange RangeOf(LogPageKind kind, const LogPageCursor& cursor)
{
    switch (kind) {
    case LogPageKind::Newest:
        return LogPageRange{};
    case LogPageKind::Older:
        return LogPageRange{cursor.below, cursor.tail ? cursor.above : 0, false};
    case LogPageKind::FarEnd:
        return LogPageRange{cursor.below, 0, true};
    case LogPageKind::Newer:
        return LogPageRange{cursor.below, cursor.above, true};
    }
    return LogPageRange{};
}

}  // namespace

RESULT64 FetchLogPage(IHVKLog* log, const QStringList& parts, int64_t utcOffset, LogPageKind kind,
                      LogPageCursor& cursor, LogEntryCache& cache, std::vector<uint64_t>* arrived,
                      uint32_t pageSize)
{
    if (!log) {
        return LOG_E_QUERY_NOT_SERVED;
    }
    const LogPageRange range = RangeOf(kind, cursor);
    const QString text = LogQueryText(parts, range, utcOffset);
    std::vector<_tagHVK_LOG_ITEM> page(pageSize);
    uint32_t count = pageSize;
    const RESULT64 r = log->QueryLogs(text.utf16(), static_cast<uint32_t>((text.size() + 1) * 2), page.data(), &count);
    if (r != 0) {
        return r;
    }
    const uint32_t read = count < pageSize ? count : pageSize;
    uint64_t lowest = 0, highest = 0;
    for (uint32_t i = 0; i < read; ++i) {
        const uint64_t id = page[i].u64LogId;  // packed: read by value
        // A service that knows only the newest end answers a far end with the newest page.
        if (range.oldestFirst && (id <= highest || (range.below && id >= range.below))) {
            return LOG_E_FAR_END_NOT_SERVED;
        }
        lowest = i == 0 || id < lowest ? id : lowest;
        highest = id > highest ? id : highest;
    }
    for (uint32_t i = 0; i < read; ++i) {
        const uint64_t id = page[i].u64LogId;
        const bool fresh = cache.emplace(id, page[i]).second;
        if (fresh && arrived) {
            arrived->push_back(id);
        }
    }
    // The head moves down to the lowest id read, the tail up to the highest; a short page
    // leaves nothing unread between them (or below the head).
    if (kind == LogPageKind::Newest) {
        cursor = LogPageCursor();
    }
    if (kind == LogPageKind::FarEnd) {
        cursor.tail = read != 0;
    }
    const bool head = kind == LogPageKind::Newest || kind == LogPageKind::Older;
    if (read) {
        (head ? cursor.below : cursor.above) = head ? lowest : highest;
    }
    cursor.more = read == pageSize;
    return 0;
}
