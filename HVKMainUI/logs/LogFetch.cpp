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

LogPageRange RangeOf(LogPageKind kind, const LogPageCursor& cursor, const LogPageOrder& order)
{
    LogPageRange range;
    if (order.on) {
        range.order = order;
        const LogOrderBound head{cursor.below, cursor.belowKey};
        const LogOrderBound tail = cursor.tail ? LogOrderBound{cursor.above, cursor.aboveKey} : LogOrderBound{};
        if (kind != LogPageKind::Newest)
            range.after = head;
        if (kind == LogPageKind::Older || kind == LogPageKind::Newer)
            range.before = tail;
        range.oldestFirst = kind == LogPageKind::FarEnd || kind == LogPageKind::Newer;
        return range;
    }
    switch (kind) {
    case LogPageKind::Newest:
        break;
    case LogPageKind::Older:
        range.below = cursor.below;
        range.above = cursor.tail ? cursor.above : 0;
        break;
    case LogPageKind::FarEnd:
        range.below = cursor.below;
        range.oldestFirst = true;
        break;
    case LogPageKind::Newer:
        range.below = cursor.below;
        range.above = cursor.above;
        range.oldestFirst = true;
        break;
    }
    return range;
}

// An ordered page came back empty: a service that knows the order answers the order's first
// entry when asked without a search, and an older one answers nothing while the log holds
// entries (asked by id, as before). An empty log is empty either way.
bool OrderServed(IHVKLog* log, int64_t utcOffset, const LogPageOrder& order)
{
    auto any = [&](const LogPageRange& range) {
        const QString text = LogQueryText(QStringList(), range, utcOffset);
        _tagHVK_LOG_ITEM entry{};
        uint32_t count = 1;
        return log->QueryLogs(text.utf16(), static_cast<uint32_t>((text.size() + 1) * 2), &entry, &count) == 0 &&
               count > 0;
    };
    LogPageRange ordered;
    ordered.order = order;
    return any(ordered) || !any(LogPageRange());
}

}  // namespace

RESULT64 FetchLogPage(IHVKLog* log, const QStringList& parts, int64_t utcOffset, LogPageKind kind,
                      LogPageCursor& cursor, LogEntryCache& cache, std::vector<uint64_t>* arrived,
                      uint32_t pageSize, const LogPageOrder& order)
{
    if (!log) {
        return LOG_E_QUERY_NOT_SERVED;
    }
    const LogPageRange range = RangeOf(kind, cursor, order);
    const QString text = LogQueryText(parts, range, utcOffset);
    std::vector<_tagHVK_LOG_ITEM> page(pageSize);
    uint32_t count = pageSize;
    const RESULT64 r = log->QueryLogs(text.utf16(), static_cast<uint32_t>((text.size() + 1) * 2), page.data(), &count);
    if (r != 0) {
        return r;
    }
    const uint32_t read = count < pageSize ? count : pageSize;
    if (order.on && kind == LogPageKind::Newest && read == 0 && !OrderServed(log, utcOffset, order)) {
        return LOG_E_ORDER_NOT_SERVED;
    }
    uint64_t lowest = 0, highest = 0;
    for (uint32_t i = 0; i < read && !order.on; ++i) {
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
    if (read && order.on) {
        // The last entry read: the head's end, or (read backwards) the tail's beginning.
        const _tagHVK_LOG_ITEM& last = page[read - 1];
        (head ? cursor.below : cursor.above) = last.u64LogId;
        (head ? cursor.belowKey : cursor.aboveKey) = LogOrderKey(last, order.column);
    } else if (read) {
        (head ? cursor.below : cursor.above) = head ? lowest : highest;
    }
    cursor.more = read == pageSize;
    return 0;
}
