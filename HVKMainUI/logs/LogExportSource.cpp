#include "LogExportSource.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

#include <unistd.h>

#include "LogCells.h"
#include "LogDetailBatch.h"
#include "LogDetailText.h"
#include "LogFetch.h"
#include "LogRowPrefetch.h"
#include "LogSearchRules.h"

namespace {

// Entries of the search held at once by an export in the service's order (plus one page).
constexpr size_t kExportChunk = 3000;
// Threads making a chunk's rows, at most (fewer on a computer with fewer cores).
constexpr int kChunkThreads = 6;

// The rows of entries (cells and detail), the details read a block of entries a call (or
// one call per entry from a service that does not serve that).
class LogRowMaker {
public:
    LogRowMaker(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services)
        : m_log(log), m_query(query), m_services(services)
    {
    }
    // Asks the service once whether it answers a block of details a call.
    void Probe(const _tagHVK_LOG_ITEM& entry)
    {
        if (!m_probed) {
            m_batched = LogDetailsServed(m_log, entry);
            m_probed = true;
        }
    }
    // The rows of entries [first, first + n), entryAt(i) answering entry i; on the calling
    // thread (any, once Probe ran).
    std::vector<QStringList> Block(int first, int n, const std::function<_tagHVK_LOG_ITEM(int)>& entryAt) const
    {
        std::vector<_tagHVK_LOG_ITEM> entries;
        entries.reserve(n);
        for (int i = first; i < first + n; ++i)
            entries.push_back(entryAt(i));
        std::vector<QStringList> rows;
        rows.reserve(n);
        if (m_batched) {
            std::vector<const _tagHVK_LOG_ITEM*> block;
            for (const _tagHVK_LOG_ITEM& entry : entries)
                block.push_back(&entry);
            const std::vector<QString> texts = ReadLogDetailTexts(m_log, block, m_services);
            for (int k = 0; k < n; ++k)
                rows.push_back(LogRowCells(entries[k], m_services) << texts[k]);
        } else {
            for (const _tagHVK_LOG_ITEM& entry : entries)
                rows.push_back(LogRowCells(entry, m_services) << ReadLogDetailText(m_log, entry, m_services));
        }
        return rows;
    }
    // The rows of count entries, their blocks made on several threads.
    std::vector<QStringList> Rows(int count, const std::function<_tagHVK_LOG_ITEM(int)>& entryAt)
    {
        std::vector<QStringList> rows(count);
        if (count == 0)
            return rows;
        Probe(entryAt(0));
        const int block = m_batched ? static_cast<int>(m_query.detailBlock) : 1;
        // One call per entry mostly waits for the service: those calls keep their number.
        const int threads = m_batched ? LogRowPrefetch::BlockThreads(kChunkThreads) : kChunkThreads;
        LogRowPrefetch made(
            count, block, [&](int first, int n) { return Block(first, n, entryAt); }, threads,
            m_batched ? threads * 2 : threads * 8);
        for (int i = 0; i < count; ++i)
            rows[i] = made.Take(i);
        return rows;
    }
    bool Batched() const { return m_batched; }

private:
    IHVKLog* m_log;
    const LogExportQuery& m_query;
    const LogTextServices& m_services;
    bool m_probed = false;
    bool m_batched = false;
};

// The entries of the search, newest first, a chunk at a time from the service's pages.
class LogEntryWalk {
public:
    LogEntryWalk(IHVKLog* log, const LogExportQuery& query, const std::atomic<bool>& cancel)
        : m_log(log), m_query(query), m_cancel(cancel)
    {
        m_order.on = query.order.sorted;
        m_order.column = query.order.column;
        m_order.descending = query.order.descending;
    }
    // In the list's order from the service (a sorted list), or by id.
    bool Ordered() const { return m_order.on; }
    // A service that does not page in the order: by id from the start.
    void DropOrder()
    {
        m_order = LogPageOrder();
        m_cursor = LogPageCursor();
        m_kind = LogPageKind::Newest;
        m_done = false;
    }
    // The next entries (at least kExportChunk while there are more; none at the end or on a
    // cancel). A failing page answers its result; LOG_KIND_NOT_SERVED from an older service
    // comes only with the first page.
    RESULT64 Next(std::vector<_tagHVK_LOG_ITEM>& out)
    {
        out.clear();
        while (!m_done && out.size() < kExportChunk) {
            if (m_cancel.load())
                return 0;
            LogEntryCache page;
            std::vector<uint64_t> arrived;
            const RESULT64 r = FetchLogPage(m_log, m_query.parts, m_query.utcOffset, m_kind, m_cursor, page, &arrived,
                                            m_query.pageSize, m_order);
            m_kind = LogPageKind::Older;
            if (r != 0)
                return r;
            for (uint64_t id : arrived)
                out.push_back(page[id]);
            m_done = !m_cursor.more;
        }
        return 0;
    }

private:
    IHVKLog* m_log;
    const LogExportQuery& m_query;
    const std::atomic<bool>& m_cancel;
    LogPageOrder m_order;
    LogPageCursor m_cursor;
    LogPageKind m_kind = LogPageKind::Newest;
    bool m_done = false;
};

// The entries of a sorted export: each record goes to an unnamed temporary file as it
// arrives, and memory keeps per entry only the index of its sort text (each different text
// once) and, once ordered, its place in the file.
class LogSortSpill {
public:
    bool Open()
    {
        // Unnamed at once: gone with the descriptor, whatever ends the export.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/hvk-log-export-XXXXXX"));
        m_fd = mkstemp(pattern.data());
        if (m_fd < 0)
            return false;
        unlink(pattern.constData());
        return true;
    }
    ~LogSortSpill()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Add(const _tagHVK_LOG_ITEM& entry, const QString& key)
    {
        const off_t at = static_cast<off_t>(m_keys.size()) * static_cast<off_t>(sizeof entry);
        if (pwrite(m_fd, &entry, sizeof entry, at) != static_cast<ssize_t>(sizeof entry))
            return false;
        auto found = m_index.find(key);
        if (found == m_index.end()) {
            found = m_index.insert(key, static_cast<uint32_t>(m_texts.size()));
            m_texts.push_back(key);
        }
        m_keys.push_back(found.value());
        return true;
    }
    int Count() const { return static_cast<int>(m_keys.size() + m_places.size()); }  // one is empty
    // The places of the entries in the list's order: a stable sort of their texts, so that
    // equal texts stay newest first. The texts are let go.
    void Order(bool descending)
    {
        std::vector<uint32_t> byText(m_texts.size());
        std::iota(byText.begin(), byText.end(), 0u);
        std::sort(byText.begin(), byText.end(),
                  [&](uint32_t a, uint32_t b) { return m_texts[a].compare(m_texts[b]) < 0; });
        std::vector<uint32_t> rank(m_texts.size());
        for (size_t r = 0; r < byText.size(); ++r)
            rank[byText[r]] = static_cast<uint32_t>(r);
        m_index.clear();
        m_texts = std::vector<QString>();
        for (uint32_t& key : m_keys)
            key = rank[key];
        m_places.resize(m_keys.size());
        std::iota(m_places.begin(), m_places.end(), 0u);
        std::stable_sort(m_places.begin(), m_places.end(), [&](uint32_t a, uint32_t b) {
            return descending ? m_keys[b] < m_keys[a] : m_keys[a] < m_keys[b];
        });
        m_keys = std::vector<uint32_t>();
    }
    // Entry i of the list's order into entry. False when the file does not give it whole
    // (error: the system's error, 0 for a file cut short).
    bool Read(int i, _tagHVK_LOG_ITEM& entry, int& error) const
    {
        const off_t at = static_cast<off_t>(m_places[i]) * static_cast<off_t>(sizeof entry);
        const ssize_t got = pread(m_fd, &entry, sizeof entry, at);
        if (got == static_cast<ssize_t>(sizeof entry))
            return true;
        error = got < 0 ? errno : 0;
        return false;
    }

private:
    int m_fd = -1;
    QHash<QString, uint32_t> m_index;
    std::vector<QString> m_texts;
    std::vector<uint32_t> m_keys;
    std::vector<uint32_t> m_places;
};

}  // namespace

LogExportOutcome ExportLogEntries(IHVKLog* log, const LogExportQuery& query, const LogTextServices& services,
                                  int32_t mode, const QString& path, LogExportProgress& progress)
{
    LogExportOutcome outcome;
    if (path.isEmpty())
        return outcome;
    LogEntryWalk walk(log, query, progress.cancel);
    std::vector<_tagHVK_LOG_ITEM> chunk;
    RESULT64 r = walk.Next(chunk);
    if (r == LOG_E_ORDER_NOT_SERVED) {
        // Sorted here, as the list sorts what it read.
        walk.DropOrder();
        r = walk.Next(chunk);
    }
    // An older service: its whole log, read and kept here as the list keeps it.
    const bool older = ResultKind(r) == LOG_KIND_NOT_SERVED;
    std::vector<_tagHVK_LOG_ITEM> whole;
    if (older) {
        LogEntryCache cache;
        FetchLogEntries(log, cache);
        FilterLogEntries(cache, query.parts, services);
        for (auto entry = cache.crbegin(); entry != cache.crend(); ++entry)
            whole.push_back(entry->second);
        r = 0;
    }
    size_t wholeAt = 0;
    // The next entries: the service's next pages, or the older service's next slice.
    auto next = [&]() -> RESULT64 {
        if (!older)
            return walk.Next(chunk);
        const size_t end = std::min(whole.size(), wholeAt + kExportChunk);
        chunk.assign(whole.begin() + static_cast<std::ptrdiff_t>(wholeAt), whole.begin() + static_cast<std::ptrdiff_t>(end));
        wholeAt = end;
        return 0;
    };
    if (older)
        next();
    if (progress.cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (ResultKind(r) != 0) {
        outcome.result = r;
        return outcome;
    }
    LogRowMaker maker(log, query, services);
    if (!query.order.sorted || walk.Ordered()) {
        // The service's order (by id, or the list's column): written a chunk at a time as
        // the pages come, never the whole search in memory.
        bool first = true;
        return StreamLogExportBatches(
            LogHeaderLabels(),
            [&](std::vector<QStringList>& rows) -> RESULT64 {
                if (!first) {
                    const RESULT64 failed = next();
                    if (ResultKind(failed) != 0)
                        return failed;
                }
                first = false;
                rows = maker.Rows(static_cast<int>(chunk.size()), [&](int i) { return chunk[i]; });
                return 0;
            },
            mode, path, &progress);
    }
    // Sorted: every entry is read before the first row; the records wait in the spill's file.
    LogSortSpill spill;
    auto spillFailed = [&] {
        outcome.lastError = errno;
        outcome.result = LOGS_E_EXPORT_SPILL;
        return outcome;
    };
    if (!spill.Open())
        return spillFailed();
    while (!chunk.empty()) {
        for (const _tagHVK_LOG_ITEM& entry : chunk) {
            if (!spill.Add(entry, LogRowCell(entry, query.order.column, services)))
                return spillFailed();
        }
        r = next();
        if (ResultKind(r) != 0) {
            outcome.result = r;
            return outcome;
        }
    }
    if (progress.cancel.load()) {
        outcome.cancelled = true;
        return outcome;
    }
    whole = std::vector<_tagHVK_LOG_ITEM>();
    spill.Order(query.order.descending);
    // Read back a chunk at a time: an entry the file does not give whole ends the export
    // with the spill's failure (and no file), never as an empty row.
    const int count = spill.Count();
    progress.total.store(count + 1);
    int readUpTo = 0;
    int readError = 0;
    std::vector<_tagHVK_LOG_ITEM> entries;
    outcome = StreamLogExportBatches(
        LogHeaderLabels(),
        [&](std::vector<QStringList>& rows) -> RESULT64 {
            entries.resize(std::min(kExportChunk, static_cast<size_t>(count - readUpTo)));
            for (size_t k = 0; k < entries.size(); ++k) {
                if (!spill.Read(readUpTo + static_cast<int>(k), entries[k], readError))
                    return LOGS_E_EXPORT_SPILL;
            }
            readUpTo += static_cast<int>(entries.size());
            rows = maker.Rows(static_cast<int>(entries.size()), [&](int i) { return entries[i]; });
            return 0;
        },
        mode, path, &progress);
    if (outcome.result == LOGS_E_EXPORT_SPILL)
        outcome.lastError = readError;
    return outcome;
}
